// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/drawer.h"
#include "widgets/drawer_items.h"
#include "widgets/navigator.h"
#include "widgets/screen.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

class TestAppShell : public QObject
{
    Q_OBJECT

    Theme m_theme;
    std::unique_ptr<AppShell> m_shell;

private slots:
    void init()
    {
        m_shell = std::make_unique<AppShell>(m_theme);
        m_shell->resize(800, 600);
        m_shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_shell.get()));
    }
    void cleanup() { m_shell.reset(); }

    // A screen with two buttons; the first has the focus.
    Screen *screenWithButtons(QPushButton **first, QPushButton **second)
    {
        auto *screen = new Screen;
        auto *layout = new QVBoxLayout(screen);
        *first = new QPushButton(QStringLiteral("First"), screen);
        *second = new QPushButton(QStringLiteral("Second"), screen);
        layout->addWidget(*first);
        layout->addWidget(*second);
        m_shell->navigator().push(screen);
        (*first)->setFocus(Qt::TabFocusReason);
        return screen;
    }
    static QWidget *focused() { return QApplication::focusWidget(); }

    // The handler given to push runs on pop, only after the screen has left the stack, so top()
    // inside it is already home; it runs once, and the screen itself is deleted later.
    void navigatorRunsTheCloseHandlerOnceAfterThePop()
    {
        Navigator &nav = m_shell->navigator();
        auto *home = new Screen;
        nav.push(home);
        int closed = 0;
        // QPointer turns null once the Screen is destroyed, which lets the QTRY_VERIFY below see
        // the deferred deletion.
        QPointer<Screen> second = new Screen;
        nav.push(second, [&] {
            ++closed;
            // A failing QCOMPARE here only returns from the lambda, but the failure is still
            // recorded for the test.
            QCOMPARE(nav.top(), home); // the screen is gone when the handler runs
        });
        QCOMPARE(nav.depth(), 2);
        QVERIFY(nav.contains(second));
        nav.pop();
        QCOMPARE(closed, 1);
        QVERIFY(!nav.contains(second));
        QTRY_VERIFY(!second); // deleted later
        // With depth 1 the pop does nothing, so neither the depth nor the handler count moves.
        nav.pop(); // the home screen is never popped
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(closed, 1);
    }

    // replaceAll leaves fresh as the only screen, and the close handlers of the dropped screens
    // are not called, so closed stays 0.
    void replaceAllDropsEveryScreenWithoutHandlers()
    {
        Navigator &nav = m_shell->navigator();
        nav.push(new Screen);
        int closed = 0;
        nav.push(new Screen, [&] { ++closed; });
        auto *fresh = new Screen;
        nav.replaceAll(fresh);
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.top(), fresh);
        QCOMPARE(closed, 0);
    }

    // An open side menu that has finished sliding in paints nothing more
    // until something changes: it must not keep a core busy.
    void openDrawerIsIdle()
    {
        Drawer &drawer = m_shell->drawer();
        drawer.setContent(new QLabel(QStringLiteral("menu")));
        drawer.open();
        auto *panel = drawer.findChild<QWidget *>(QStringLiteral("drawerPanel"));
        QVERIFY(panel);
        // Waits until the panel has slid fully in, with its left edge at x 0.
        QTRY_COMPARE(panel->x(), 0);

        // Counts only the Paint events sent to the drawer widget itself; returning false lets
        // every event through unchanged.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        drawer.installEventFilter(&counter);
        // The frame of the finished slide may still be due; after that, quiet.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // The three passes above may still deliver the last slide frame, so the count starts from
        // zero only after them; the next 20 passes must bring no paint at all.
        counter.paints = 0;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
        QVERIFY(drawer.isOpen());
    }

    // The first Escape only closes the drawer and leaves both screens; the second Escape, sent to
    // the top screen, pops it back to depth 1.
    void escapeGoesBackAndClosesTheDrawerFirst()
    {
        Navigator &nav = m_shell->navigator();
        nav.push(new Screen);
        auto *top = new Screen;
        nav.push(top);
        m_shell->drawer().setContent(new QLabel(QStringLiteral("menu")));
        m_shell->drawer().open();
        // Falls back to the shell when no widget has the focus, so the key still lands inside the
        // window.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_shell.get(), Qt::Key_Escape);
        QVERIFY(!m_shell->drawer().isOpen());
        QCOMPARE(nav.depth(), 2);
        QTest::keyClick(top, Qt::Key_Escape);
        QCOMPARE(nav.depth(), 1);
    }

    // Each row names a way to close the dialog and the single answer it must give: the button's
    // value for a button, and an invalid QVariant when the dialog is dismissed beside it or by
    // Escape.
    void dialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("yes button") << QStringLiteral("Yes") << QVariant(true);
        QTest::newRow("no button") << QStringLiteral("No") << QVariant(false);
        QTest::newRow("tap beside") << QStringLiteral("beside") << QVariant();
        QTest::newRow("escape") << QStringLiteral("escape") << QVariant();
    }
    void dialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(QVariant, expected);
        auto *screen = new Screen;
        m_shell->navigator().push(screen);
        QList<QVariant> answers;
        Dialog *observed = nullptr;
        // The observer is called while askText is still running, so observed already equals the
        // returned dialog at the check below.
        m_shell->setDialogObserver([&](Dialog *d) { observed = d; });
        // The screen is the dialog's parent and also the context object;
        // answerIsDroppedWhenItsContextIsGone shows that the answer is dropped once the context is
        // deleted.
        Dialog *dialog = Dialog::askText(screen, QStringLiteral("Title"), QStringLiteral("Text"),
                                         {{QStringLiteral("No"), false}, {QStringLiteral("Yes"), true}}, screen,
                                         [&](const QVariant &a) { answers << a; });
        QCOMPARE(observed, dialog);
        QCOMPARE(m_shell->currentDialog(), dialog);
        // A click at 3,3 in the dialog's own coordinates, near its top-left corner, counts as a
        // tap beside.
        if (how == QLatin1String("beside"))
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->button(how), Qt::LeftButton);
        // Every way out gives exactly one answer, and currentDialog is cleared afterwards.
        QCOMPARE(answers, QList<QVariant>{expected});
        QCOMPARE(m_shell->currentDialog(), nullptr);
        QCOMPARE(m_shell->navigator().depth(), 1); // Escape closed the dialog, not the screen
    }

    // The OK validator returns false while the field is empty, so the first click neither answers
    // nor closes the dialog; after "Ann" is typed, the second click answers once.
    void validationKeepsTheDialogOpen()
    {
        auto *screen = new Screen;
        m_shell->navigator().push(screen);
        auto *field = new QLineEdit;
        int answered = 0;
        // ask takes a content widget where askText takes text; the button entry gives label,
        // value, kind and validator.
        Dialog *dialog = Dialog::ask(screen, QStringLiteral("Name"), field,
                                     {{QStringLiteral("OK"), true, Dialog::ButtonKind::Raised,
                                       [field](Dialog *) { return !field->text().isEmpty(); }}},
                                     screen, [&](const QVariant &) { ++answered; });
        // Opening the dialog moves the focus to its first field.
        QCOMPARE(QApplication::focusWidget(), field); // the first field has the focus
        QTest::mouseClick(dialog->button(QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(answered, 0);
        QTest::keyClicks(field, QStringLiteral("Ann"));
        QTest::mouseClick(dialog->button(QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(answered, 1);
    }

    // The dialog's parent is the shell, but its context is a separate object; deleting that object
    // before finish means the callback never runs.
    void answerIsDroppedWhenItsContextIsGone()
    {
        auto *context = new QObject;
        int answered = 0;
        Dialog *dialog = Dialog::askText(m_shell.get(), QStringLiteral("T"), QStringLiteral("x"),
                                         {{QStringLiteral("OK"), true}}, context, [&](const QVariant &) { ++answered; });
        delete context;
        dialog->finish(true);
        QCOMPARE(answered, 0);
    }

    // Two layers times three ways of closing make six rows. For the drawer, "entry" falls to the
    // Return branch below, which presses the focused entry wired to close.
    void focusComesBackWhenALayerCloses_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("how");
        QTest::newRow("menu, Escape") << "drawer" << "escape";
        QTest::newRow("menu, click beside") << "drawer" << "beside";
        QTest::newRow("menu, entry that stays") << "drawer" << "entry";
        QTest::newRow("dialog, Escape") << "dialog" << "escape";
        QTest::newRow("dialog, click beside") << "dialog" << "beside";
        QTest::newRow("dialog, Enter on its button") << "dialog" << "enter";
    }
    void focusComesBackWhenALayerCloses()
    {
        QFETCH(QString, layer);
        QFETCH(QString, how);
        QPushButton *first = nullptr, *second = nullptr;
        Screen *screen = screenWithButtons(&first, &second);
        QCOMPARE(focused(), first);
        Overlay *overlay = nullptr;
        if (layer == QLatin1String("drawer")) {
            auto *content = new QWidget;
            auto *layout = new QVBoxLayout(content);
            auto *entry = new DrawerEntry(QStringLiteral("school"), QStringLiteral("Stay"), content);
            // Pressing the entry closes the drawer, so the "entry" row closes the layer from
            // inside it.
            connect(entry, &QPushButton::clicked, &m_shell->drawer(), &Drawer::close);
            layout->addWidget(entry);
            m_shell->drawer().setContent(content);
            m_shell->drawer().open();
            overlay = &m_shell->drawer();
            QCOMPARE(focused(), entry); // the menu's first entry
        } else {
            // An empty callback: only the focus matters here, not the answer.
            overlay = Dialog::askText(screen, QStringLiteral("T"), QStringLiteral("x"), {{QStringLiteral("OK"), true}},
                                      screen, {});
            QVERIFY(overlay->isAncestorOf(focused()));
        }
        if (how == QLatin1String("escape"))
            QTest::keyClick(focused(), Qt::Key_Escape);
        else if (how == QLatin1String("beside"))
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(overlay->width() - 5, overlay->height() - 5));
        else
            QTest::keyClick(focused(), Qt::Key_Return);
        // For the drawer it is enough that it reports closed, even if the widget is still visible;
        // the dialog must be hidden.
        QTRY_VERIFY(!overlay->isVisible() || (layer == QLatin1String("drawer") && !m_shell->drawer().isOpen()));
        // Focus goes back to the button that held it before the layer opened.
        QCOMPARE(focused(), first);
        // And the keyboard works on at once.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), second);
    }

    // The widget that had the focus is deleted while the dialog is open, so on finish the focus
    // falls back to the screen itself, and Tab from there reaches the remaining button.
    void focusGoesToTheScreenWhenItsWidgetIsGone()
    {
        QPushButton *first = nullptr, *second = nullptr;
        Screen *screen = screenWithButtons(&first, &second);
        Dialog *dialog = Dialog::askText(screen, QStringLiteral("T"), QStringLiteral("x"), {{QStringLiteral("OK"), true}},
                                         screen, {});
        delete first;
        dialog->finish(true);
        QCOMPARE(focused(), screen);
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), second);
    }

    // The focus moved to second, not the first button's initial focus, is what must come back when
    // the covering screen is popped.
    void focusComesBackAfterAScreenIsPopped()
    {
        QPushButton *first = nullptr, *second = nullptr;
        screenWithButtons(&first, &second);
        second->setFocus(Qt::TabFocusReason);
        m_shell->navigator().push(new Screen);
        QVERIFY(focused() != second);
        m_shell->navigator().pop();
        QCOMPARE(focused(), second);
    }

    // Dialog and drawer are NoFocus, so Tab never stops on the layer itself; four Tabs over two
    // buttons prove the focus cycles only between A and B inside the dialog.
    void layersAreNoTabStopsAndKeepTabInside()
    {
        auto *screen = new Screen;
        m_shell->navigator().push(screen);
        Dialog *dialog = Dialog::askText(screen, QStringLiteral("T"), QStringLiteral("x"),
                                         {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}}, screen, {});
        QCOMPARE(dialog->focusPolicy(), Qt::NoFocus);
        QCOMPARE(m_shell->drawer().focusPolicy(), Qt::NoFocus);
        QSet<QWidget *> seen;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            seen.insert(focused());
        }
        QCOMPARE(seen, (QSet<QWidget *>{dialog->button(QStringLiteral("A")), dialog->button(QStringLiteral("B"))}));
        // The arrows move between the buttons too.
        QTest::keyClick(focused(), Qt::Key_Down);
        QVERIFY(seen.contains(focused()));
    }

    // Opening the drawer focuses its first entry; Down and Up then move one entry at a time in
    // layout order.
    void drawerEntriesFollowTheArrowKeys()
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        QList<DrawerEntry *> entries;
        for (const char *name : {"One", "Two", "Three"}) {
            entries << new DrawerEntry(QStringLiteral("info"), QString::fromLatin1(name), content);
            layout->addWidget(entries.last());
        }
        m_shell->navigator().push(new Screen);
        m_shell->drawer().setContent(content);
        m_shell->drawer().open();
        QCOMPARE(focused(), entries[0]);
        QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(focused(), entries[1]);
        QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(focused(), entries[2]);
        QTest::keyClick(focused(), Qt::Key_Up);
        QCOMPARE(focused(), entries[1]);
    }

    // Six button kinds times three keys make 18 rows, named for example "tool, keypad Enter";
    // Key_Return is the main Enter key and Key_Enter the keypad one.
    void enterAndSpacePressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        for (const char *kind : {"plain", "text", "raised", "tool", "drawer entry", "menu button"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, Enter").arg(QLatin1String(kind)))) << kind << int(Qt::Key_Return);
            QTest::newRow(qPrintable(QStringLiteral("%1, keypad Enter").arg(QLatin1String(kind))))
                << kind << int(Qt::Key_Enter);
            QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(QLatin1String(kind)))) << kind << int(Qt::Key_Space);
        }
    }
    // Every kind must emit clicked exactly once for Enter, keypad Enter and Space, not only for
    // Space.
    void enterAndSpacePressTheFocusedButton()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        auto *screen = new Screen;
        auto *layout = new QVBoxLayout(screen);
        QAbstractButton *button = nullptr;
        if (kind == QLatin1String("tool")) {
            button = new QToolButton(screen);
            // StrongFocus lets the tool button take the focus set below like the other kinds.
            button->setFocusPolicy(Qt::StrongFocus);
        } else if (kind == QLatin1String("drawer entry")) {
            button = new DrawerEntry(QStringLiteral("info"), QStringLiteral("Entry"), screen);
        } else if (kind == QLatin1String("menu button")) {
            auto *bar = new AppBar(QStringLiteral("Title"), AppBar::Leading::Menu, screen);
            layout->addWidget(bar);
            button = bar->leadingButton();
        } else {
            button = new QPushButton(QStringLiteral("Button"), screen);
            // Only the text and raised kinds get the variant property; the plain kind keeps none.
            if (kind != QLatin1String("plain"))
                button->setProperty("variant", kind);
        }
        // The menu button already sits inside the AppBar added above, so only stand-alone buttons
        // are added to the layout.
        if (!button->parentWidget()->inherits("AppBar"))
            layout->addWidget(button);
        m_shell->navigator().push(screen);
        button->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(clicked.size(), 1);
    }

    // The Destructive role keeps Reset from being the default, so both the default and the first
    // focus go to Cancel, and Return answers false.
    void dialogsDefaultToTheSafeButton()
    {
        auto *screen = new Screen;
        m_shell->navigator().push(screen);
        QList<QVariant> answers;
        Dialog *dialog = Dialog::askText(
            screen, QStringLiteral("Reset?"), QStringLiteral("All scores go."),
            {{QStringLiteral("Cancel"), false},
             {QStringLiteral("Reset"), true, Dialog::ButtonKind::Raised, {}, {}, Dialog::ButtonRole::Destructive}},
            screen, [&](const QVariant &a) { answers << a; });
        QCOMPARE(dialog->defaultButton(), dialog->button(QStringLiteral("Cancel")));
        QCOMPARE(focused(), dialog->button(QStringLiteral("Cancel")));
        QTest::keyClick(focused(), Qt::Key_Return);
        QCOMPARE(answers, QList<QVariant>{false});
    }

    // The Default role makes OK the default button even while the field has the focus. Return in
    // the field runs the validator once (pressed 1), and it refuses the empty text. Keypad Enter
    // after "Ann" runs it again (pressed 2) and answers true, so a key never presses the button
    // twice.
    void enterInAFieldPressesTheDefaultButtonOnce()
    {
        auto *screen = new Screen;
        m_shell->navigator().push(screen);
        auto *field = new QLineEdit;
        int pressed = 0;
        QList<QVariant> answers;
        Dialog *dialog = Dialog::ask(screen, QStringLiteral("Name"), field,
                                     {{QStringLiteral("Cancel"), false},
                                      {QStringLiteral("OK"), true, Dialog::ButtonKind::Raised,
                                       [&](Dialog *) {
                                           ++pressed;
                                           return !field->text().isEmpty();
                                       },
                                       {}, Dialog::ButtonRole::Default}},
                                     screen, [&](const QVariant &a) { answers << a; });
        QCOMPARE(dialog->defaultButton(), dialog->button(QStringLiteral("OK")));
        QCOMPARE(focused(), field);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(pressed, 1);
        QVERIFY(answers.isEmpty());
        QTest::keyClicks(field, QStringLiteral("Ann"));
        QTest::keyClick(field, Qt::Key_Enter);
        QCOMPARE(pressed, 2);
        QCOMPARE(answers, QList<QVariant>{true});
    }

    void snackBarShowsTheNewestMessageAndGoesAway()
    {
        SnackBar &bar = m_shell->snackBar();
        // A 50 ms duration lets QTRY_COMPARE see the bar clear well within its timeout.
        bar.setDuration(50);
        m_shell->showSnackBar(QStringLiteral("first"));
        m_shell->showSnackBar(QStringLiteral("second"));
        // The second message replaces the first at once, and the bar's bottom edge stays inside
        // the shell.
        QCOMPARE(bar.currentMessage(), QStringLiteral("second"));
        QVERIFY(bar.geometry().bottom() < m_shell->height());
        QTRY_COMPARE(bar.currentMessage(), QString());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
