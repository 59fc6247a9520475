#include "screens/flashcard_screen.h"
#include "screens/lesson_details_screen.h"
#include "screens/mini_story_screen.h"
#include "screens/table_list_screen.h"
#include "services/audio_player_service.h"
#include "widgets/content_view.h"
#include "widgets/table_view.h"
#include "world_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

class TestLessonDetails : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;

    LessonDetailsScreen *open(const QByteArray &extra)
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru","lesson_content_title":"Lesson"})");
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1, false, extra));
        w->loadSet();
        w->shell->navigator().push(new Screen);
        auto *screen = new LessonDetailsScreen(*w->context, w->localization->lessons().first());
        w->shell->navigator().push(screen);
        w->show();
        return screen;
    }
    QStringList headings(const QWidget *screen) const
    {
        QStringList out;
        for (const QLabel *l : screen->findChildren<QLabel *>(QStringLiteral("sectionHeading")))
            out << l->text();
        return out;
    }

private slots:
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup() { w.reset(); }

    void sectionsFollowWhatTheLessonHolds()
    {
        LessonDetailsScreen *plain = open(R"("main_content_html":"<p>Hi <tts word='privet'>привет</tts></p>")");
        QCOMPARE(headings(plain), (QStringList{QStringLiteral("Lesson"), "practice_exercises_title"}));
        QCOMPARE(plain->findChild<ContentView *>(QStringLiteral("lessonContent"))->plainText().trimmed(),
                 QStringLiteral("Hi привет"));
        QVERIFY(!plain->findChild<QPushButton *>(QStringLiteral("visitTablesButton")));
        QVERIFY(!plain->findChild<QPushButton *>(QStringLiteral("flashcardsButton")));

        w = std::make_unique<UiWorld>();
        LessonDetailsScreen *full = open(
            R"("tables":[{"title":"T","columns":["a","b"],"data":[["1","2"]]}],)"
            R"("table_collection":[{"title":"C","columns":["x"],"data":[["y"]]}],)"
            R"("flash_cards":[{"front":"f","back":"b"}],)"
            R"("mini_stories":[{"title":"Story","lines":[{"speaker":"A","originalText":"Да","translation":"Yes"}]}],)"
            R"("button_list":[{"button_name":"Hello","tts":"привет"}])");
        QCOMPARE(headings(full), (QStringList{"Lesson", "tables_grammar_title", "interactive_vocabulary_title",
                                               "mini_stories_title", "practice_exercises_title"}));
        QCOMPARE(full->findChildren<TableView *>().size(), 1); // the collection is not drawn inline

        QTest::mouseClick(full->findChild<QPushButton *>(QStringLiteral("visitTablesButton")), Qt::LeftButton);
        QVERIFY(qobject_cast<TableListScreen *>(w->shell->navigator().top()));
        w->shell->navigator().pop();
        QTest::mouseClick(full->findChild<QPushButton *>(QStringLiteral("flashcardsButton")), Qt::LeftButton);
        QVERIFY(qobject_cast<FlashcardScreen *>(w->shell->navigator().top()));
        w->shell->navigator().pop();
        full->openMiniStory(0);
        QVERIFY(qobject_cast<MiniStoryScreen *>(w->shell->navigator().top()));
    }

    void pageScrollsWithTheKeyboard()
    {
        QByteArray long_;
        for (int i = 0; i < 80; ++i)
            long_ += "<p>Line</p>";
        LessonDetailsScreen *screen = open(QByteArray("\x22main_content_html\x22:\x22") + long_ + QByteArray("\x22"));
        auto *scroll = screen->findChild<QScrollArea *>();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QTRY_VERIFY(QApplication::focusWidget() && screen->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    }

    void soundButtonsSpeakOrPlay_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("expected");
        QTest::newRow("speech") << QByteArray(R"({"button_name":"Hi","tts":"привет"})")
                                << QStringLiteral("Speaking \"привет\" in language: ru");
        QTest::newRow("empty mp3 speaks") << QByteArray(R"({"button_name":"Hi","tts":"да","mp3":""})")
                                          << QStringLiteral("Speaking \"да\" in language: ru");
        QTest::newRow("mp3 plays") << QByteArray(R"({"button_name":"Hi","tts":"да","mp3":"en/audio/x.mp3"})")
                                   << QStringLiteral("File not found: ");
    }
    void soundButtonsSpeakOrPlay()
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, expected);
        LessonDetailsScreen *screen = open(R"("button_list":[)" + button + "]");
        AudioPlayerService audio(*w->localization);
        w->context->audio = &audio;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(expected)));
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("soundButton")), Qt::LeftButton);
        w->context->audio = nullptr;
    }
};

QTEST_MAIN(TestLessonDetails)
#include "tst_lesson_details.moc"
