// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/all_mini_stories_screen.h"
#include "screens/mini_story_screen.h"
#include "widgets/chat_bubble.h"
#include "widgets/content_view.h"
#include "world_fixture.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

// A story with one line per letter of `speakers`, each letter a speaker.
MiniStory storyOf(const QString &speakers, const QStringList &notes = {})
{
    MiniStory story{QStringLiteral("Talk"), {}};
    for (int i = 0; i < speakers.size(); ++i) {
        MiniStoryLine line{QString(speakers.at(i)), QStringLiteral("line %1").arg(i), QStringLiteral("t %1").arg(i),
                           std::nullopt};
        if (i < notes.size() && !notes.at(i).isNull())
            line.notes = notes.at(i);
        story.lines.append(line);
    }
    return story;
}

// One letter per bubble in display order, for example "LRL" for left, right, left.
QString sidesOf(const MiniStoryScreen &screen)
{
    QString sides;
    for (const ChatBubble *bubble : screen.bubbles())
        sides += bubble->side() == ChatBubble::Side::Left ? QLatin1Char('L') : QLatin1Char('R');
    return sides;
}

} // namespace

class TestMiniStories : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    QPointer<MiniStoryScreen> screen;

    void open(const MiniStory &story)
    {
        screen = new MiniStoryScreen(*w->context, story);
        w->shell->navigator().push(screen);
        w->show();
    }

private slots:
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup() { w.reset(); }

    // The first speaker to appear sits left, the second right, and any other speaker left. "AACB"
    // gives "LLRL" because C appears second and takes the right side.
    void sides_data()
    {
        QTest::addColumn<QString>("speakers");
        QTest::addColumn<QString>("sides");
        QTest::newRow("two alternating") << "ABAB" << "LRLR";
        QTest::newRow("third speaker sits with the first") << "ABCABC" << "LRLLRL";
        QTest::newRow("a late first line keeps its side") << "AACB" << "LLRL";
        QTest::newRow("one speaker") << "AAA" << "LLL";
    }
    void sides()
    {
        QFETCH(QString, speakers);
        QFETCH(QString, sides);
        open(storyOf(speakers));
        // Opening the story reveals only its first line.
        QCOMPARE(screen->revealedLines().size(), 1);
        // Each reveal adds one bubble and never moves the earlier ones.
        for (int shown = 1; shown <= speakers.size(); ++shown) {
            QCOMPARE(sidesOf(*screen), sides.left(shown));
            // The continue button shows only while lines remain.
            QCOMPARE(screen->continueButton()->isVisible(), shown < speakers.size());
            if (shown < speakers.size())
                QTest::mouseClick(screen->continueButton(), Qt::LeftButton);
        }
        // Revealing past the last line adds no bubble.
        screen->_revealNextLine();
        QCOMPARE(screen->bubbles().size(), speakers.size());

        // Names only on the left, as written.
        for (int i = 0; i < speakers.size(); ++i) {
            auto *name = screen->bubbles().at(i)->findChild<QLabel *>(QStringLiteral("speakerName"));
            // Left bubbles carry a speakerName label with the speaker's letter. Right bubbles have
            // no label.
            QCOMPARE(name != nullptr, sides.at(i) == QLatin1Char('L'));
            if (name)
                QCOMPARE(name->text(), QString(speakers.at(i)));
        }
    }

    void oneLineStoryHasNoContinue()
    {
        open(storyOf(QStringLiteral("A")));
        QCOMPARE(screen->bubbles().size(), 1);
        // A one-line story starts fully shown, so continue is hidden from the start, though its
        // text is still set.
        QVERIFY(!screen->continueButton()->isVisible());
        QCOMPARE(screen->continueButton()->text(), QStringLiteral("Continue Conversation"));
    }

    void enterContinues()
    {
        open(storyOf(QStringLiteral("ABA")));
        // Return and Enter both reveal the next line. The first line is shown on open, two presses
        // show the rest, and the third press past the end changes nothing.
        QTest::keyClick(screen, Qt::Key_Return);
        QTest::keyClick(screen, Qt::Key_Enter);
        QTest::keyClick(screen, Qt::Key_Return);
        QCOMPARE(screen->revealedLines().size(), 3);
        QCOMPARE(screen->nextLineIndex(), 3);
    }

    void scrollsToNewestLine()
    {
        // A short window and twelve lines make the content overflow, so the scroll bar has a
        // non-zero maximum.
        w->shell->resize(700, 420);
        open(storyOf(QStringLiteral("ABABABABABAB")));
        QScrollBar *bar = screen->scrollArea()->verticalScrollBar();
        while (screen->nextLineIndex() < screen->story().lines.size())
            screen->_revealNextLine();
        QCOMPARE(screen->scrollAnimation()->duration(), 300);
        // Waits until the 300 ms animation has stopped at the bottom, so the newest line is in
        // view.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum()
                    && screen->scrollAnimation()->state() == QAbstractAnimation::Stopped);
    }

    void bubblesStayWithinThreeQuarters()
    {
        MiniStory story = storyOf(QStringLiteral("AB"));
        // Sixty x's become sixty "word " pieces, 300 characters, long enough to make both bubbles
        // wrap.
        story.lines[0].originalText = QString(60, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word "));
        story.lines[1].originalText = story.lines[0].originalText;
        open(story);
        screen->_revealNextLine();
        for (ChatBubble *bubble : screen->bubbles())
            QTRY_VERIFY(bubble->width() > 0 && bubble->width() <= screen->width() * 3 / 4);
        // The second speaker's bubble hugs the right edge of the column.
        const ChatBubble *right = screen->bubbles().at(1);
        const QWidget *column = screen->scrollArea()->widget()->findChild<QWidget *>(QStringLiteral("pageColumn"));
        QVERIFY(column);
        QTRY_VERIFY(right->mapTo(screen, QPoint(right->width(), 0)).x()
                    >= column->mapTo(screen, QPoint(column->width(), 0)).x() - 30);
    }

    void notes()
    {
        open(storyOf(QStringLiteral("ABA"), {QString(), QStringLiteral(""), QStringLiteral("<b>А</b> means and")}));
        screen->_revealNextLine();
        screen->_revealNextLine();
        const QList<ChatBubble *> bubbles = screen->bubbles();
        auto helpOf = [](ChatBubble *b) { return b->findChild<QToolButton *>(QStringLiteral("notesButton")); };
        QVERIFY(!helpOf(bubbles[0])); // absent
        QVERIFY(!helpOf(bubbles[1])); // empty
        QVERIFY(helpOf(bubbles[2]));

        QTest::mouseClick(helpOf(bubbles[2]), Qt::LeftButton);
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Notes"));
        auto *view = dialog->findChild<ContentView *>();
        QVERIFY(view);
        QCOMPARE(view->context(), ContentContext::MiniStoryNote);
        // The notes dialog shows the HTML unchanged in a ContentView set to the mini story note
        // context.
        QCOMPARE(view->html(), QStringLiteral("<b>А</b> means and"));
        UiWorld::press(dialog, QStringLiteral("Close"));
        QTRY_VERIFY(!w->shell->currentDialog());
    }

    // Pixels of a painted bubble: inside the body, inside the tail, and in
    // the gaps beside them.
    void bubbleGeometry_data()
    {
        QTest::addColumn<bool>("left");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("filled");
        // The same 200 by 60 size as the image painted in bubbleGeometry. Points near the tail are
        // given from the bottom edge h.
        const int width = 200, h = 60;
        QTest::newRow("right: body") << false << QPoint(100, 30) << true;
        QTest::newRow("right: body top left corner cut") << false << QPoint(0, 0) << false;
        QTest::newRow("right: beside the body, above the tail") << false << QPoint(width - 3, 5) << false;
        // The right bubble's tail is at the bottom right, so (194, 57) is filled while (197, 45)
        // above its slope is empty.
        QTest::newRow("right: tail") << false << QPoint(width - 6, h - 3) << true;
        QTest::newRow("right: above the tail's slope") << false << QPoint(width - 3, h - 15) << false;
        QTest::newRow("left: body") << true << QPoint(100, 30) << true;
        QTest::newRow("left: body top right corner cut") << true << QPoint(width - 1, 0) << false;
        QTest::newRow("left: beside the body, above the tail") << true << QPoint(3, 5) << false;
        // The left bubble's tail is at the left: (3, 43) is inside it, while (3, 57) lies below
        // its slope.
        QTest::newRow("left: tail") << true << QPoint(3, h - 17) << true;
        QTest::newRow("left: below the tail's slope") << true << QPoint(3, h - 3) << false;
    }
    void bubbleGeometry()
    {
        QFETCH(bool, left);
        QFETCH(QPoint, point);
        QFETCH(bool, filled);
        // Filled pixels must equal this colour exactly, so the sample points are kept away from
        // antialiased edges.
        const QColor color(0x21, 0x96, 0xF3);
        ChatBubble bubble(left ? ChatBubble::Side::Left : ChatBubble::Side::Right, color);
        QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // The bubble is painted straight onto a transparent image, outside any layout, so
            // pixels map one to one.
            bubble.paint(painter, QSizeF(image.size()));
        }
        const QColor pixel = image.pixelColor(point);
        if (filled)
            QCOMPARE(pixel, color);
        else
            QCOMPARE(pixel.alpha(), 0);
    }

    void allMiniStories()
    {
        w->writeSetFile(QStringLiteral("en/b.json"),
                        lessonDoc(QStringLiteral("b"), 2, 0, 0, false,
                                  R"("mini_stories":[{"title":"Third","lines":[{"speaker":"A","originalText":"o","translation":"t"}]}])"));
        w->writeSetFile(QStringLiteral("en/a.json"),
                        lessonDoc(QStringLiteral("a"), 1, 0, 0, false,
                                  R"("mini_stories":[{"title":"First","lines":[]},{"title":"Second","lines":[]}])"));
        // Lesson c has no mini stories and adds no entry.
        w->writeSetFile(QStringLiteral("en/c.json"), lessonDoc(QStringLiteral("c"), 3, 0, 0));
        w->loadSet();
        auto *all = new AllMiniStoriesScreen(*w->context);
        w->shell->navigator().push(all);
        w->show();
        QStringList titles;
        for (QAbstractButton *entry : all->entries())
            titles << entry->text();
        // Stories of the sort order 1 lesson come before those of sort order 2, and keep their
        // order within a lesson.
        QCOMPARE(titles, (QStringList{"First", "Second", "Third"}));
        QVERIFY(!all->findChild<QLabel *>(QStringLiteral("emptyText")));

        // Opening an entry pushes a story screen with its first line already shown.
        QTest::mouseClick(all->entries().at(2), Qt::LeftButton);
        auto *story = qobject_cast<MiniStoryScreen *>(w->shell->navigator().top());
        QVERIFY(story);
        QCOMPARE(story->story().title, QStringLiteral("Third"));
        QCOMPARE(story->bubbles().size(), 1);
    }

    void allMiniStoriesEmpty()
    {
        // The set has a lesson but no mini stories.
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->loadSet();
        AllMiniStoriesScreen all(*w->context);
        QVERIFY(all.entries().isEmpty());
        auto *empty = all.findChild<QLabel *>(QStringLiteral("emptyText"));
        QVERIFY(empty);
        // With no stories, the screen shows an emptyText label instead of entries.
        QCOMPARE(empty->text(), QStringLiteral("No mini stories found."));
    }
};

QTEST_MAIN(TestMiniStories)
#include "tst_mini_stories.moc"
