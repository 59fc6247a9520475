// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/all_flashcards_screen.h"
#include "screens/flashcard_screen.h"
#include "widgets/content_view.h"
#include "world_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Builds `count` cards whose sides carry their index ("front 0" / "back 0", "front 1" / "back 1"
// and so on) and no note, so expectShown can tell which card is on screen; a count of 0 gives an
// empty list.
QList<Flashcard> makeCards(int count)
{
    QList<Flashcard> cards;
    for (int i = 0; i < count; ++i)
        cards.append(Flashcard{QStringLiteral("front %1").arg(i), QStringLiteral("back %1").arg(i), std::nullopt});
    return cards;
}

} // namespace

// Drives the flashcard screen and the all-flashcards list with clicks, keys and timed drags; init
// builds a fresh UiWorld for every test function, so nothing carries over between them.
class TestFlashcards : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // A QPointer, because the navigator holds the pushed screen; it reads null once that screen is
    // deleted rather than dangling.
    QPointer<FlashcardScreen> screen;

    // Pushes the screen and shows the world before any input, so the widgets have geometry and can
    // take focus; each test calls it at most once.
    void open(const QList<Flashcard> &cards)
    {
        screen = new FlashcardScreen(*w->context, cards);
        w->shell->navigator().push(screen);
        w->show();
    }
    // The visible side, as the screen shows it.
    void expectShown(int index, bool back)
    {
        // The face view must hold exactly the side's raw text, so card text reaches the view
        // unchanged, and the label counts from 1: index 1 of 3 cards expects "2 / 3".
        const Flashcard &card = screen->cards().at(index);
        QCOMPARE(screen->currentIndex(), index);
        QCOMPARE(screen->showingBack(), back);
        QCOMPARE(screen->faceView()->html(), back ? card.back : card.front);
        QCOMPARE(screen->positionLabel()->text(),
                 QString::number(index + 1) + QStringLiteral(" / ") + QString::number(screen->cards().size()));
    }
    // A drag of `dx` pixels in four steps `stepMs` apart, released `restMs`
    // after the last step (event time stamps only; nothing waits).
    static void drag(QWidget *target, int dx, int stepMs, int restMs)
    {
        // The press starts dx/2 before the centre so the drag is centred on the widget: for dx =
        // -160 it starts 80 px right of centre and ends 80 px left of it.
        const QPoint start = target->rect().center() - QPoint(dx / 2, 0);
        QTest::mousePress(target, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(target, start + QPoint(dx * step / 4, step % 2), stepMs);
        // The release lands exactly dx from the press on the starting row; only restMs differs
        // between a fling (16 in the swipe rows) and a drag that ends at rest (400).
        QTest::mouseRelease(target, Qt::LeftButton, {}, start + QPoint(dx, 0), restMs);
    }

private slots:
    // A new world per test function gives each one its own set, shell and navigator.
    void init() { w = std::make_unique<UiWorld>(); }
    // Dropping the world before the next init keeps the tests apart.
    void cleanup() { w.reset(); }

    // F: tap the card's margin, N/P: the arrow buttons, R/L/S: the Right,
    // Left and Space keys.
    void navigation_data()
    {
        // Number of cards, the action letters played in order, then the index and side expected at
        // the end.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("back");
        QTest::newRow("tap turns the card") << 3 << "F" << 0 << true;
        QTest::newRow("second tap turns it back") << 3 << "FF" << 0 << false;
        // Paging from a turned card shows the next card's front, not its back.
        QTest::newRow("next after turning shows the next front") << 3 << "FN" << 1 << false;
        // N goes to 1, F turns it, P returns to 0 and shows its front.
        QTest::newRow("previous after turning shows the front") << 3 << "NFP" << 0 << false;
        // With 3 cards N runs 0 → 1 → 2 → 0.
        QTest::newRow("next wraps to the first") << 3 << "NNN" << 0 << false;
        QTest::newRow("previous wraps to the last") << 3 << "P" << 2 << false;
        // With one card there is nowhere to page, yet N still turns the turned card back to its
        // front.
        QTest::newRow("one card: next only turns it back") << 1 << "FN" << 0 << false;
        QTest::newRow("one card: previous only turns it back") << 1 << "FP" << 0 << false;
        // Right to 1, Right to 2, Space turns it, Left goes to 1 and shows its front.
        QTest::newRow("keys page and turn") << 3 << "RRSL" << 1 << false;
        // With 2 cards Left wraps from 0 to 1, then Space turns that card.
        QTest::newRow("space turns") << 2 << "LS" << 1 << true;
    }
    void navigation()
    {
        QFETCH(int, count);
        QFETCH(QString, actions);
        QFETCH(int, index);
        QFETCH(bool, back);
        // Every row starts on the first card's front, so the final state comes from the actions
        // alone.
        open(makeCards(count));
        expectShown(0, false);
        for (const QChar action : actions) {
            // Letters outside the six handled here are skipped without failing the row.
            switch (action.toLatin1()) {
            // The tap lands at (6, 6), near the card's corner, away from the face text, so it
            // reaches the card itself.
            case 'F': QTest::mouseClick(screen->card(), Qt::LeftButton, {}, QPoint(6, 6)); break;
            case 'N': QTest::mouseClick(screen->nextButton(), Qt::LeftButton); break;
            case 'P': QTest::mouseClick(screen->previousButton(), Qt::LeftButton); break;
            // Keys go to the screen widget, not the card, so paging does not depend on which child
            // has focus.
            case 'R': QTest::keyClick(screen, Qt::Key_Right); break;
            case 'L': QTest::keyClick(screen, Qt::Key_Left); break;
            case 'S': QTest::keyClick(screen, Qt::Key_Space); break;
            }
        }
        expectShown(index, back);
    }

    void arrowsAndPositionAreLabelled()
    {
        open(makeCards(4));
        QCOMPARE(screen->previousButton()->toolTip(), QStringLiteral("Previous"));
        QCOMPARE(screen->nextButton()->toolTip(), QStringLiteral("Next"));
        QCOMPARE(screen->positionLabel()->text(), QStringLiteral("1 / 4"));
        // A short card keeps the 3 : 2 shape, whatever its scale.
        QVERIFY(qAbs(screen->card()->width() * 2 - screen->card()->height() * 3) <= 3);
        QVERIFY(screen->card()->width() >= 300);
    }

    void noteShowsOnBothSides()
    {
        // The first card has an empty back and a note; the second has a back and no note.
        open({Flashcard{QStringLiteral("Ы ы"), QString(), QStringLiteral("Rarely <b>first</b>.")},
              Flashcard{QStringLiteral("Ж ж"), QStringLiteral("zh"), std::nullopt}});
        QVERIFY(screen->noteView()->isVisible());
        QCOMPARE(screen->noteView()->html(), QStringLiteral("Rarely <b>first</b>."));
        // Calls the screen's slots directly, so this test is about the note, not input.
        screen->_flipCard();
        // An empty back is an empty face; the note stays.
        expectShown(0, true);
        QVERIFY(screen->noteView()->isVisible());
        screen->_nextCard();
        // The second card's note is nullopt, so after paging the note view is hidden, not left
        // empty.
        QVERIFY(!screen->noteView()->isVisible());
    }

    void speechElementSpeaksWithoutTurning()
    {
        // The set's "teaching" value picks the speech language that the expected log line names.
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru"})");
        w->loadSet();
        open({Flashcard{QStringLiteral(R"(<tts word="hello">Hello!</tts>)"), QStringLiteral("b"), std::nullopt}});
        ContentView *face = screen->faceView();
        // Polled, since the face may count its elements only after it has laid out its content.
        QTRY_COMPARE(face->elementCount(), 1);
        QSignalSpy spoken(face, &ContentView::speakRequested);
        // Also makes the test fail if that exact info line is never logged.
        QTest::ignoreMessage(QtInfoMsg, R"(Speaking "hello" in language: ru)");
        QTest::mouseClick(face, Qt::LeftButton, {}, face->elementRect(0).center());
        QCOMPARE(spoken.size(), 1);
        // The signal carries the word attribute, "hello", not the visible text "Hello!".
        QCOMPARE(spoken.at(0).at(0).toString(), QStringLiteral("hello"));
        QVERIFY(!screen->showingBack());

        // Beside the element, the face is part of the card: a tap turns it,
        // once.
        const QRect element = face->elementRect(0);
        // Tries 12 px right of the element; if that falls outside the face (right edge 290 in a
        // 300-wide face gives 302 ≥ 300), it tries 12 px left, kept at x ≥ 1.
        QPoint beside(element.right() + 12, element.center().y());
        if (beside.x() >= face->width())
            beside = QPoint(qMax(1, element.left() - 12), element.center().y());
        QTest::mouseClick(face, Qt::LeftButton, {}, beside);
        QVERIFY(screen->showingBack());
        // Still one request: the tap beside the element turned the card without speaking.
        QCOMPARE(spoken.size(), 1);
    }

    void swipe_data()
    {
        // The widget the drag starts on, the signed distance (positive drags right), the rest
        // before release, and the index expected.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("restMs");
        QTest::addColumn<int>("index");
        // Every row starts on card 1 (swipe calls _nextCard), so the previous card is 0, the next
        // is 2, and no paging leaves 1.
        QTest::newRow("page: fling right shows the previous card") << "page" << 160 << 16 << 0;
        QTest::newRow("page: fling left shows the next card") << "page" << -160 << 16 << 2;
        QTest::newRow("page: ending at rest does nothing") << "page" << -160 << 400 << 1;
        QTest::newRow("card: fling left shows the next card") << "card" << -120 << 16 << 2;
        QTest::newRow("card: ending at rest neither pages nor turns") << "card" << 120 << 400 << 1;
        QTest::newRow("face: fling right shows the previous card") << "face" << 120 << 16 << 0;
    }
    void swipe()
    {
        QFETCH(QString, target);
        QFETCH(int, dx);
        QFETCH(int, restMs);
        QFETCH(int, index);
        open(makeCards(3));
        screen->_nextCard();
        // Maps the row's target name to a widget; any name other than "page" or "card" takes the
        // face view.
        QWidget *widget = target == QLatin1String("page")   ? screen->page()
                          : target == QLatin1String("card") ? screen->card()
                                                            : static_cast<QWidget *>(screen->faceView());
        drag(widget, dx, 16, restMs);
        // The side is expected to be the front in every row, so a swipe never turns the card.
        expectShown(index, false);
    }

    // A swipe that starts on the text of the card pages, and leaves the text
    // as it was: nothing selected, no press under way, so that the next tap
    // turns the card.
    void swipeOverTextLeavesNoSelection()
    {
        QList<Flashcard> cards;
        // Twelve repeats fill the face with words, so the drag starts on text rather than a
        // margin.
        const QString words = QStringLiteral("many words fill this face ").repeated(12);
        for (int i = 0; i < 3; ++i)
            cards.append(Flashcard{QString::number(i) + QLatin1Char(' ') + words, QStringLiteral("back"), std::nullopt});
        open(cards);
        ContentView *face = screen->faceView();
        // A left fling with a 16 ms rest pages from card 0 to card 1.
        drag(face, -160, 16, 16);
        QCOMPARE(screen->currentIndex(), 1);
        QCOMPARE(face->selectedText(), QString());
        // The pointer wanders over the text with no button held: it selects
        // nothing, and a tap turns the card.
        const QPoint center = face->rect().center();
        // Plain moves carry no button, so a text view that still thought the press was under way
        // would select here.
        QTest::mouseMove(face, center - QPoint(60, 0));
        QTest::mouseMove(face, center + QPoint(60, 0));
        QCOMPARE(face->selectedText(), QString());
        // A tap at the centre of the face, on text, turns the card.
        QTest::mouseClick(face, Qt::LeftButton, {}, center);
        QVERIFY(screen->showingBack());
    }

    void keyboardAlone()
    {
        open(makeCards(3));
        // Polled, because focus reaches the card only after the shown window is activated.
        QTRY_VERIFY(screen->card()->hasFocus());
        // Return turns the card and Space turns it back; both go to the focused card.
        QTest::keyClick(screen->card(), Qt::Key_Return);
        QVERIFY(screen->showingBack());
        QTest::keyClick(screen->card(), Qt::Key_Space);
        QVERIFY(!screen->showingBack());
        // Tab walks from the card to the arrows; each shows where it is.
        QTest::keyClick(screen->card(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen->previousButton());
        QTest::keyClick(screen->previousButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), screen->nextButton());
        // Space on the focused arrow presses it, paging to card 1.
        QTest::keyClick(screen->nextButton(), Qt::Key_Space);
        QCOMPARE(screen->currentIndex(), 1);
        QVERIFY(screen->focusPolicy() == Qt::NoFocus); // the screen is no stop of its own
        // The card says that it turns.
        QVERIFY(screen->hintLabel()->isVisible());
        // The hint is checked only for containing "turn", so its wording can change around that
        // word.
        QVERIFY(screen->hintLabel()->text().contains(QStringLiteral("turn")));
    }

    void allFlashcardsInLessonOrder()
    {
        // Lesson b is written first and a second, yet a's cards come first: the list follows the
        // lessons, not the order the files were written.
        w->writeSetFile(QStringLiteral("en/b.json"),
                        lessonDoc(QStringLiteral("b"), 2, 0, 0, false,
                                  R"("flash_cards":[{"front":"b1","back":"B1","note":"n <tts word='x'>x</tts>"}])"));
        w->writeSetFile(QStringLiteral("en/a.json"),
                        lessonDoc(QStringLiteral("a"), 1, 0, 0, false,
                                  R"("flash_cards":[{"front":"a1","back":"A1"},{"front":"a2","back":"A2"}])"));
        // Lesson c has no flash_cards key and adds no entries.
        w->writeSetFile(QStringLiteral("en/c.json"), lessonDoc(QStringLiteral("c"), 3, 0, 0));
        w->loadSet();
        auto *all = new AllFlashcardsScreen(*w->context);
        w->shell->navigator().push(all);
        w->show();
        QStringList fronts;
        for (const Flashcard &card : all->cards())
            fronts << card.front;
        QCOMPARE(fronts, (QStringList{"a1", "a2", "b1"}));

        const QList<QWidget *> entries = all->entries();
        QCOMPARE(entries.size(), 3);
        // Returns the named view's HTML, or nullopt when the entry has no view of that name, so a
        // note that is absent means no view at all rather than an empty one.
        auto html = [](QWidget *entry, const char *name) {
            auto *view = entry->findChild<ContentView *>(QLatin1String(name));
            return view ? std::optional<QString>(view->html()) : std::nullopt;
        };
        // The front is shown wrapped in <p><b>…</b></p> and the back in <p>…</p>.
        QCOMPARE(html(entries[0], "entryFront"), std::optional<QString>("<p><b>a1</b></p>"));
        QCOMPARE(html(entries[0], "entryBack"), std::optional<QString>("<p>A1</p>"));
        QCOMPARE(html(entries[0], "entryNote"), std::nullopt);
        // The note keeps its tts element inside its paragraph.
        QCOMPARE(html(entries[2], "entryNote"), std::optional<QString>("<p>n <tts word='x'>x</tts></p>"));
        QCOMPARE(entries[2]->findChild<ContentView *>(QStringLiteral("entryNote"))->context(),
                 ContentContext::FlashcardListEntry);
    }

    // The shared scrolling page moves with the page keys from anywhere on it.
    void allFlashcardsPageKeys()
    {
        QByteArray cards;
        // Forty cards joined by commas (none before the first) give a page taller than the window.
        for (int i = 0; i < 40; ++i)
            cards += QByteArray(i ? "," : "") + R"({"front":"f","back":"b"})";
        w->writeSetFile(QStringLiteral("en/a.json"),
                        lessonDoc(QStringLiteral("a"), 1, 0, 0, false, R"("flash_cards":[)" + cards + "]"));
        w->loadSet();
        auto *all = new AllFlashcardsScreen(*w->context);
        w->shell->navigator().push(all);
        w->show();
        // The first scroll area found on the screen is the shared page.
        QScrollBar *bar = all->findChild<QScrollArea *>()->verticalScrollBar();
        // Polled until layout has given the bar a range.
        QTRY_VERIFY(bar->maximum() > 0);
        // Keys are sent to the screen widget, not the scroll area, so they work from anywhere on
        // it.
        QTest::keyClick(all, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(all, Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
        QTest::keyClick(all, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(all, Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
        // The column stays readable on a wide window.
        w->shell->resize(1900, 700);
        // Polled, since the entries get their width only after the resize is laid out.
        QTRY_VERIFY(all->entries().first()->width() <= 800);
    }

    void allFlashcardsEmpty()
    {
        // A lesson with no flash_cards key: the list has nothing to show.
        w->writeSetFile(QStringLiteral("en/a.json"), lessonDoc(QStringLiteral("a"), 1, 1, 1));
        w->loadSet();
        // Built on the stack and never pushed or shown; both lists are checked straight after
        // construction.
        AllFlashcardsScreen all(*w->context);
        QVERIFY(all.cards().isEmpty());
        QVERIFY(all.entries().isEmpty());
    }
};

// Creates the application object that the widget tests need.
QTEST_MAIN(TestFlashcards)
#include "tst_flashcards.moc"
