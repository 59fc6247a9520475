#include "widgets/app_shell.h"

#include "widgets/dialog.h"
#include "widgets/drawer.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QVBoxLayout>

AppShell::AppShell(Theme &theme, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_navigator(new Navigator(this)), m_drawer(nullptr), m_snackBar(nullptr)
{
    setObjectName(QStringLiteral("appShell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_drawer = new Drawer(this);
    m_snackBar = new SnackBar(this);
    // A new screen closes the side menu beneath it.
    connect(m_navigator, &Navigator::topChanged, this, [this] { m_snackBar->raise(); });
}

AppShell *AppShell::of(const QWidget *widget)
{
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
    m_snackBar->raise();
    if (m_dialogObserver)
        m_dialogObserver(dialog);
}

Dialog *AppShell::currentDialog() const
{
    const QList<Dialog *> dialogs = findChildren<Dialog *>(Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

void AppShell::keyPressEvent(QKeyEvent *event)
{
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
    m_snackBar->reposition();
}
