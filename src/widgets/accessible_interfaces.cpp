// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/accessible_interfaces.h"

#include "widgets/content_view.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>

namespace accessibility {
namespace {

// Name of the widget property that setRole() fills with an int QAccessible::Role; factory() checks
// it before the class name, so a role set on a ContentView would win over ContentViewInterface.
const char *const kRoleProperty = "wordmereAccessibleRole";

// Lesson markup is painted, not a Qt text widget: its reader text is what a
// learner sees (element labels included), unless the screen gave a name.
class ContentViewInterface : public QAccessibleWidget
{
public:
    // StaticText makes a reader treat the painted lesson as read-only text, not as an empty pane.
    explicit ContentViewInterface(ContentView *view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        // The static_cast holds because factory() builds this interface only when Qt names the
        // class "ContentView".
        const auto *view = static_cast<const ContentView *>(widget());
        if (t == QAccessible::Name) {
            const QString name = view->accessibleName();
            return name.isEmpty() ? view->plainText().trimmed() : name;
        }
        return QAccessibleWidget::text(t);
    }
};

class RoleInterface : public QAccessibleWidget
{
public:
    RoleInterface(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override
    {
        // The press action goes to the front of whatever the base class already offers, and only
        // while the role is Button.
        QStringList names = QAccessibleWidget::actionNames();
        if (role() == QAccessible::Button)
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &action) override
    {
        // Any other action, or a press asked of a widget whose role is not Button, goes to the
        // base class unchanged.
        if (action != pressAction() || role() != QAccessible::Button) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // A Space press and release are sent straight to the widget, so it reacts through its own
        // key handling exactly as when the keyboard presses it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(widget(), &press);
        QApplication::sendEvent(widget(), &release);
    }
};

// Qt asks this factory for each object that needs an interface; returning nullptr leaves the
// object to Qt's default interfaces.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Only widgets can get a role or be a ContentView, so other objects are refused before the
    // cast below.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (const QVariant role = widget->property(kRoleProperty); role.isValid())
        return new RoleInterface(widget, QAccessible::Role(role.toInt()));
    if (className == QLatin1String("ContentView"))
        return new ContentViewInterface(static_cast<ContentView *>(widget));
    return nullptr;
}

} // namespace

void installInterfaces()
{
    // A function-local static runs its initialiser once, so the factory is registered a single
    // time however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    // setRole installs the factory itself, so callers need no separate installInterfaces() call.
    installInterfaces();
    widget->setProperty(kRoleProperty, int(role));
}

} // namespace accessibility
