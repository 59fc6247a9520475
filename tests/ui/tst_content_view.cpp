// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/content_view.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// Registers ContentContext with Qt's meta-type system; without it the QTest data columns of type
// ContentContext would not compile.
Q_DECLARE_METATYPE(ContentContext)

namespace {

// A window holding one view, shown and active, so that clicks and keys reach it.
struct Window
{
    // Top-level widget that owns the layout, so the view and the line edit are deleted along with
    // it.
    QWidget window;
    ContentView *view;
    // It is added to the layout after the view, so with Qt's default tab order it follows the
    // view, and Backtab from it lands in the view.
    QLineEdit *after; // the next widget in the tab chain

    // Stacks the view above the line edit, with a stretch below, in a window of the given width
    // and a fixed height of 400. Showing and activating only start the process; the caller must
    // wait with ready().
    explicit Window(ContentContext context, const QString &html, int width = 400)
    {
        auto *layout = new QVBoxLayout(&window);
        view = new ContentView(context);
        view->setHtml(html);
        layout->addWidget(view);
        after = new QLineEdit;
        layout->addWidget(after);
        layout->addStretch();
        window.resize(width, 400);
        window.show();
        window.activateWindow();
    }
    // Returns false if the window does not become active before QTest's timeout. Every test checks
    // this before sending clicks or keys.
    bool ready() { return QTest::qWaitForWindowActive(&window); }
};

} // namespace

class TestContentView : public QObject
{
    Q_OBJECT

private slots:
    // Element indices count the speech and sound elements in document order: in this markup 0 is
    // "Hello!", 1 is "Bye" and 2 is the mp3. A lesson speaks the word attribute, so "Bye", which
    // has none, speaks the empty string. A table title speaks the visible label instead.
    void tapOnElement_data()
    {
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("element");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("played");

        const QString html = QStringLiteral(R"(<p>Say <tts word="hello">Hello!</tts> and <tts>Bye</tts>)"
                                            R"( <mp3 src="ru/audio/a.mp3">listen</mp3></p>)");
        QTest::newRow("lesson: word") << ContentContext::LessonMain << html << 0 << "hello" << "";
        QTest::newRow("lesson: missing word") << ContentContext::LessonMain << html << 1 << "" << "";
        QTest::newRow("lesson: sound") << ContentContext::LessonMain << html << 2 << "" << "ru/audio/a.mp3";
        QTest::newRow("table title: label") << ContentContext::TableTitle << html << 0 << "Hello!" << "";
        // Four hundred unclosed span openers nest the paragraph deeply; a tap must still reach the
        // sound element.
        QString deep;
        for (int i = 0; i < 400; ++i)
            deep += QStringLiteral("<span>");
        QTest::newRow("deep inside 400 spans") << ContentContext::LessonMain << deep + html << 2 << "" << "ru/audio/a.mp3";
        // An element in the second cell of a table is still element 0, because the plain text in
        // the first cell is not an element.
        QTest::newRow("cell inside a table") << ContentContext::LessonMain
                                             << R"(<table><tr><td>x</td><td><tts word="w">in</tts></td></tr></table>)"
                                             << 0 << "w" << "";
    }
    void tapOnElement()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        QFETCH(int, element);
        QFETCH(QString, spoken);
        QFETCH(QString, played);

        Window w(context, html);
        QVERIFY(w.ready());
        QSignalSpy speak(w.view, &ContentView::speakRequested);
        QSignalSpy play(w.view, &ContentView::playRequested);
        QSignalSpy background(w.view, &ContentView::backgroundClicked);

        // elementRect is in view coordinates, so checking that it lies inside rect() shows the
        // centre click lands on visible content.
        const QRect rect = w.view->elementRect(element);
        QVERIFY(w.view->rect().contains(rect));
        QTest::mouseClick(w.view, Qt::LeftButton, {}, rect.center());
        // Exactly one of the two signals must fire. The argument is then checked against whichever
        // one fired.
        QCOMPARE(speak.size() + play.size(), 1);
        if (speak.size())
            QCOMPARE(speak.at(0).at(0).toString(), spoken);
        else
            QCOMPARE(play.at(0).at(0).toString(), played);
        // A tap on an element must neither count as a background click nor leave a text selection
        // behind.
        QCOMPARE(background.size(), 0);
        QVERIFY(w.view->selectedText().isEmpty());
    }

    // An empty speech element draws no label, and a tap on it still speaks.
    void tapOnEmptyElement_data()
    {
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("spoken");
        // Each context gets two rows: an element that is empty, and an element holding only an
        // empty bold tag. Both expect the word attribute to be spoken.
        const QList<QPair<const char *, ContentContext>> contexts{
            {"lesson", ContentContext::LessonMain},          {"table cell", ContentContext::TableCell},
            {"column header", ContentContext::TableColumnHeader}, {"table note", ContentContext::TableNote},
            {"flash card face", ContentContext::FlashcardFace}, {"flash card note", ContentContext::FlashcardNote},
            {"flash card list", ContentContext::FlashcardListEntry}, {"table list", ContentContext::TableListEntry},
            {"mini story", ContentContext::MiniStoryNote},  {"editor preview", ContentContext::EditorPreview}};
        for (const auto &[name, context] : contexts) {
            QTest::addRow("%s, alone", name) << context << R"(<tts word="x"></tts>)" << "x";
            QTest::addRow("%s, in text", name) << context << R"(one <tts word="x"><b></b></tts> two)" << "x";
        }
        // A table title speaks the label, here the empty text.
        QTest::newRow("table title") << ContentContext::TableTitle << R"(<p><tts word="x"> </tts></p>)" << "";
    }
    void tapOnEmptyElement()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        QFETCH(QString, spoken);

        Window w(context, html);
        QVERIFY(w.ready());
        QSignalSpy speak(w.view, &ContentView::speakRequested);
        QSignalSpy background(w.view, &ContentView::backgroundClicked);
        QCOMPARE(w.view->elementCount(), 1);
        const QRect rect = w.view->elementRect(0);
        // On failure, prints the element's geometry as x,y widthxheight. The rectangle must not be
        // empty even though no label is drawn.
        QVERIFY2(!rect.isEmpty() && w.view->rect().contains(rect),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
        QTest::mouseClick(w.view, Qt::LeftButton, {}, rect.center());
        QCOMPARE(speak.size(), 1);
        QCOMPARE(speak.at(0).at(0).toString(), spoken);
        QCOMPARE(background.size(), 0);
    }

    // On a flash card, elementCount of 1 shows the mp3 tag does not become an element.
    void tapBesideElements()
    {
        // On a flash card the sound element is text like any other: a tap on
        // it, as on the rest, is a tap on the card.
        Window w(ContentContext::FlashcardFace, R"(<tts word="w">Word</tts><br><mp3 src="a.mp3">sound</mp3>)");
        QVERIFY(w.ready());
        QCOMPARE(w.view->elementCount(), 1);
        QSignalSpy speak(w.view, &ContentView::speakRequested);
        QSignalSpy play(w.view, &ContentView::playRequested);
        QSignalSpy background(w.view, &ContentView::backgroundClicked);

        const QRect word = w.view->elementRect(0);
        // Clicks 12 pixels below the word's rectangle and then near the top-left corner. Both
        // clicks must count as background clicks, with no speech or sound.
        QTest::mouseClick(w.view, Qt::LeftButton, {}, QPoint(word.center().x(), word.bottom() + 12));
        QTest::mouseClick(w.view, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(background.size(), 2);
        QCOMPARE(speak.size() + play.size(), 0);
    }

    // The drag starts left of the text, pauses two pixels before the element, then crosses it to
    // near the right edge. The selection must hold the label's text without its bold markup, and
    // neither a tap nor a speech request may result.
    void dragSelectsAndCopiesLabels()
    {
        Window w(ContentContext::LessonMain, R"(<p>Say <tts word="hello"><b>Hello</b> there</tts> now</p>)");
        QVERIFY(w.ready());
        QSignalSpy background(w.view, &ContentView::backgroundClicked);
        QSignalSpy speak(w.view, &ContentView::speakRequested);
        const QRect element = w.view->elementRect(0);
        const int y = element.center().y();

        QTest::mousePress(w.view, Qt::LeftButton, {}, QPoint(1, y));
        QTest::mouseMove(w.view, QPoint(element.left() - 2, y));
        QTest::mouseMove(w.view, QPoint(w.view->width() - 2, y));
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, QPoint(w.view->width() - 2, y));
        QCOMPARE(w.view->selectedText(), QStringLiteral("Say Hello there now"));
        QCOMPARE(background.size(), 0);
        QCOMPARE(speak.size(), 0);

        // The clipboard is cleared first, so the comparison proves the copy itself wrote the text.
        QApplication::clipboard()->clear();
        QTest::keySequence(w.view, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Say Hello there now"));
        // The selection covered the whole paragraph, so it equals the view's full plain text.
        QCOMPARE(w.view->plainText(), QStringLiteral("Say Hello there now"));

        // A click elsewhere drops the selection without counting as a tap;
        // the next one is a tap again.
        QTest::mouseClick(w.view, Qt::LeftButton, {}, QPoint(1, y));
        QVERIFY(w.view->selectedText().isEmpty());
        QCOMPARE(background.size(), 0);
        // Once the selection is gone, the same click counts as a background click.
        QTest::mouseClick(w.view, Qt::LeftButton, {}, QPoint(1, y));
        QCOMPARE(background.size(), 1);
    }

    // Ten paragraphs are far taller than 50 pixels at width 200. heightForWidth, sizeHint and the
    // laid-out height must all stay at or below 50.
    void tableCellNeverTallerThan50()
    {
        QString tall;
        for (int i = 0; i < 10; ++i)
            tall += QStringLiteral(R"(<p>line <tts word="w">%1</tts></p>)").arg(i);
        Window w(ContentContext::TableCell, tall, 200);
        QVERIFY(w.ready());
        QVERIFY(w.view->heightForWidth(200) <= 50);
        QVERIFY(w.view->sizeHint().height() <= 50);
        QVERIFY(w.view->height() <= 50);

        // Short content keeps its own height.
        ContentView small(ContentContext::TableCell);
        small.setHtml(QStringLiteral("x"));
        // A single character stays under 40 pixels, which shows that the 50-pixel cap does not
        // force a fixed height.
        QVERIFY(small.heightForWidth(200) < 40);
    }

    // There are three elements: speech "one", sound "two.mp3" and speech "three". Backtab from the
    // line edit enters the view at the last element. Each further Backtab moves back one element.
    // Return, Space and Enter each activate the element that has focus.
    void keyboardWalksAndActivatesElements()
    {
        Window w(ContentContext::LessonMain,
                 R"(<tts word="one">1</tts> text <mp3 src="two.mp3">2</mp3> <tts word="three">3</tts>)");
        QVERIFY(w.ready());
        QSignalSpy speak(w.view, &ContentView::speakRequested);
        QSignalSpy play(w.view, &ContentView::playRequested);
        w.after->setFocus(Qt::OtherFocusReason);

        // Back from the next widget: the view takes focus at its last element.
        QTest::keyClick(w.after, Qt::Key_Backtab);
        QVERIFY(w.view->hasFocus());
        QTest::keyClick(w.view, Qt::Key_Return);
        // takeFirst removes the emission it reads, so each later check sees only new signals.
        QCOMPARE(speak.takeFirst().at(0).toString(), QStringLiteral("three"));
        QTest::keyClick(w.view, Qt::Key_Backtab);
        QTest::keyClick(w.view, Qt::Key_Space);
        QCOMPARE(play.takeFirst().at(0).toString(), QStringLiteral("two.mp3"));
        QTest::keyClick(w.view, Qt::Key_Backtab);
        QTest::keyClick(w.view, Qt::Key_Enter);
        QCOMPARE(speak.takeFirst().at(0).toString(), QStringLiteral("one"));
        // Forward through the rest, then out of the view.
        QTest::keyClick(w.view, Qt::Key_Tab);
        QTest::keyClick(w.view, Qt::Key_Tab);
        QVERIFY(w.view->hasFocus());
        QTest::keyClick(w.view, Qt::Key_Tab);
        QVERIFY(w.after->hasFocus());
        QCOMPARE(speak.size() + play.size(), 0);
    }

    // Sets Highlight to a distinctive red after the view is built. More than ten pixels of exactly
    // that colour inside the element show that drawing uses the current palette.
    void followsPaletteChanges()
    {
        Window w(ContentContext::LessonMain, R"(<tts word="w">WWWWWW</tts>)");
        QVERIFY(w.ready());
        const auto countColour = [&](const QColor &colour) {
            // grab renders the whole view, so the pixel coordinates match elementRect.
            const QImage image = w.view->grab().toImage();
            const QRect rect = w.view->elementRect(0);
            int n = 0;
            // The loops use inclusive bounds because QRect's right and bottom are inclusive.
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    n += image.pixelColor(x, y) == colour;
            return n;
        };
        QPalette palette = w.view->palette();
        palette.setColor(QPalette::Highlight, QColor(0xE0, 0x10, 0x10));
        w.view->setPalette(palette);
        QVERIFY(countColour(QColor(0xE0, 0x10, 0x10)) > 10);
    }
};

// Creates the application object and runs every private slot as a test function.
QTEST_MAIN(TestContentView)
#include "tst_content_view.moc"
