// SPDX-License-Identifier: GPL-3.0-or-later
// Linux and other Unix desktops: the light/dark setting comes from the desktop
// portal (org.freedesktop.appearance color-scheme: 1 dark, 2 light), with the
// palette of the platform theme as a fallback.

#include "platform.h"

#include "beside_start.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <dlfcn.h>

namespace platform {

namespace {

std::optional<bool> themeOverride()
{
    const QByteArray value = qgetenv("WORDMERE_THEME").toLower();
    if (value == "dark")
        return true;
    if (value == "light")
        return false;
    return std::nullopt;
}

// A color-scheme value, possibly wrapped in variants as the portal sends it.
std::optional<bool> darkFromVariant(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt; // no preference
}

// Receives the portal's SettingChanged signal.
class PortalListener : public QObject
{
    Q_OBJECT
public:
    PortalListener(std::function<void(bool)> onChange, QObject *parent)
        : QObject(parent), m_onChange(std::move(onChange))
    {
    }

public slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
    {
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            if (const auto dark = darkFromVariant(value.variant()))
                m_onChange(*dark);
    }

private:
    std::function<void(bool)> m_onChange;
};

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

} // namespace

// Fontconfig reads its configuration (dozens of XML files) when the first
// text is measured, on the interface thread, in the middle of building the
// first screen. Qt's font database calls FcInit() then, which finds the
// configuration ready if this thread has made it (FcInit is thread-safe: two
// threads racing both finish, one result is kept). The thread starts before
// QApplication, so it overlaps the toolkit's start, the preferences store and
// the loading of the lesson set. Looked up at run time: Qt Gui has already
// loaded fontconfig if it uses it, and nothing happens otherwise.
void prepareProcess()
{
    using FcInitFunction = int (*)();
    const auto fcInit = reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!fcInit)
        return;
    // Joined when the process ends, so that exit never meets it half done.
    static const BesideStart warmUp([fcInit] { fcInit(); });
}

bool systemPrefersDark()
{
    if (const auto forced = themeOverride())
        return *forced;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}

void watchSystemTheme(QWidget *context, std::function<void(bool dark)> onChange)
{
    if (themeOverride())
        return;
    // Without a session bus there is no portal; do not let D-Bus autolaunch one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *listener = new PortalListener(onChange, context);
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener, [onChange](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError())
            if (const auto dark = darkFromVariant(reply.value()))
                onChange(*dark);
        w->deleteLater();
    });
}

void applyWindowTheme(QWidget *, bool) {}

} // namespace platform

#include "platform_unix.moc"
