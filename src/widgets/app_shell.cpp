// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/app_shell.h"

#include "widgets/dialog.h"
#include "widgets/drawer.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// Enter presses the focused button, as Space does, everywhere in the program
// (Qt leaves Enter to default buttons of dialogs only). Installed once on the
// application, so every screen's buttons and our own painted ones follow it.
class KeyboardActivation : public QObject
{
public:
    using QObject::QObject;

protected:
    // Installed on the application, this filter sees key presses for every object before the
    // object's own handler.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked out so keypad Enter counts; any other modifier, such as
        // Ctrl+Enter, passes through untouched.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // Only a focused, enabled QAbstractButton is pressed; every other target gets the key as
        // usual.
        if (!button || !button->hasFocus() || !button->isEnabled())
            return false;
        // Auto-repeats are still consumed but do not click, so holding Enter presses once;
        // returning true keeps the button from seeing the key too.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

void installKeyboardActivation()
{
    // QPointer clears itself if the filter is destroyed with its application, so a later
    // application instance gets a fresh one; without an application nothing is installed.
    static QPointer<KeyboardActivation> installed;
    if (installed || !QCoreApplication::instance())
        return;
    // Parented to the application so it is deleted with it.
    installed = new KeyboardActivation(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace

AppShell::AppShell(Theme &theme, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_navigator(new Navigator(this)), m_drawer(nullptr), m_snackBar(nullptr)
{
    setObjectName(QStringLiteral("appShell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_drawer = new Drawer(this);
    m_snackBar = new SnackBar(this);
    // Each new top screen is raised above its siblings, so the snack bar is raised again to stay
    // visible over it.
    connect(m_navigator, &Navigator::topChanged, this, [this] { m_snackBar->raise(); });
    // Layers that keep colours take the new ones; the rest read them when
    // they paint.
    connect(&m_theme, &Theme::changed, this, [this] {
        m_snackBar->refreshColors();
        update();
    });
    // Every shell calls this, but the static guard installs the filter only once.
    installKeyboardActivation();
}

AppShell *AppShell::of(const QWidget *widget)
{
    // The search starts at the widget itself, so called on the shell it returns the shell; nullptr
    // when no ancestor is an AppShell.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *shell = qobject_cast<AppShell *>(const_cast<QWidget *>(w)))
            return shell;
    return nullptr;
}

void AppShell::showSnackBar(const QString &text)
{
    m_snackBar->showMessage(text);
}

void AppShell::notifyDialogOpened(Dialog *dialog)
{
    // A newly opened dialog would cover the snack bar, so the bar is raised first; the observer,
    // if set, sees the dialog afterwards.
    m_snackBar->raise();
    if (m_dialogObserver)
        m_dialogObserver(dialog);
}

Dialog *AppShell::currentDialog() const
{
    // Only direct children count; the last visible one in child order is taken as the top dialog.
    const QList<Dialog *> dialogs = findChildren<Dialog *>(Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

void AppShell::keyPressEvent(QKeyEvent *event)
{
    // Escape and Alt+Left share one meaning: close the open drawer, or else go back one screen;
    // either way the key is consumed.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        if (m_drawer->isOpen())
            m_drawer->close();
        else
            m_navigator->back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The snack bar is placed by hand, so it is moved after every resize of the shell.
    m_snackBar->reposition();
}
