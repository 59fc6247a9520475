#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/drawer.h"
#include "widgets/navigator.h"
#include "widgets/screen.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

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

    void navigatorRunsTheCloseHandlerOnceAfterThePop()
    {
        Navigator &nav = m_shell->navigator();
        auto *home = new Screen;
        nav.push(home);
        int closed = 0;
        QPointer<Screen> second = new Screen;
        nav.push(second, [&] {
            ++closed;
            QCOMPARE(nav.top(), home); // the screen is gone when the handler runs
        });
        QCOMPARE(nav.depth(), 2);
        QVERIFY(nav.contains(second));
        nav.pop();
        QCOMPARE(closed, 1);
        QVERIFY(!nav.contains(second));
        QTRY_VERIFY(!second); // deleted later
        nav.pop(); // the home screen is never popped
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(closed, 1);
    }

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

    void escapeGoesBackAndClosesTheDrawerFirst()
    {
        Navigator &nav = m_shell->navigator();
        nav.push(new Screen);
        auto *top = new Screen;
        nav.push(top);
        m_shell->drawer().setContent(new QLabel(QStringLiteral("menu")));
        m_shell->drawer().open();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_shell.get(), Qt::Key_Escape);
        QVERIFY(!m_shell->drawer().isOpen());
        QCOMPARE(nav.depth(), 2);
        QTest::keyClick(top, Qt::Key_Escape);
        QCOMPARE(nav.depth(), 1);
    }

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
        m_shell->setDialogObserver([&](Dialog *d) { observed = d; });
        Dialog *dialog = Dialog::askText(screen, QStringLiteral("Title"), QStringLiteral("Text"),
                                         {{QStringLiteral("No"), false}, {QStringLiteral("Yes"), true}}, screen,
                                         [&](const QVariant &a) { answers << a; });
        QCOMPARE(observed, dialog);
        QCOMPARE(m_shell->currentDialog(), dialog);
        if (how == QLatin1String("beside"))
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->button(how), Qt::LeftButton);
        QCOMPARE(answers, QList<QVariant>{expected});
        QCOMPARE(m_shell->currentDialog(), nullptr);
        QCOMPARE(m_shell->navigator().depth(), 1); // Escape closed the dialog, not the screen
    }

    void validationKeepsTheDialogOpen()
    {
        auto *screen = new Screen;
        m_shell->navigator().push(screen);
        auto *field = new QLineEdit;
        int answered = 0;
        Dialog *dialog = Dialog::ask(screen, QStringLiteral("Name"), field,
                                     {{QStringLiteral("OK"), true, Dialog::ButtonKind::Raised,
                                       [field](Dialog *) { return !field->text().isEmpty(); }}},
                                     screen, [&](const QVariant &) { ++answered; });
        QCOMPARE(QApplication::focusWidget(), field); // the first field has the focus
        QTest::mouseClick(dialog->button(QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(answered, 0);
        QTest::keyClicks(field, QStringLiteral("Ann"));
        QTest::mouseClick(dialog->button(QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(answered, 1);
    }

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

    void snackBarShowsTheNewestMessageAndGoesAway()
    {
        SnackBar &bar = m_shell->snackBar();
        bar.setDuration(50);
        m_shell->showSnackBar(QStringLiteral("first"));
        m_shell->showSnackBar(QStringLiteral("second"));
        QCOMPARE(bar.currentMessage(), QStringLiteral("second"));
        QVERIFY(bar.geometry().bottom() < m_shell->height());
        QTRY_COMPARE(bar.currentMessage(), QString());
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
