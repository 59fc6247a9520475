// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: console attachment for log lines, COM for the thread, the per-user
// light/dark setting from the registry, and the dark title bar that matches it.

#include "platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>
#include <optional>

namespace platform {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDKs do not name it.
constexpr DWORD kImmersiveDarkMode = 20;

std::optional<bool> themeOverride()
{
    const QByteArray value = qgetenv("WORDMERE_THEME").toLower();
    if (value == "dark")
        return true;
    if (value == "light")
        return false;
    return std::nullopt;
}

// AppsUseLightTheme: 0 means dark. Absent or unreadable: no answer.
std::optional<bool> registryPrefersDark()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER,
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value == 0;
}

// Re-reads the setting when Windows announces a change of the colour set.
class ThemeChangeFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    ThemeChangeFilter(std::function<void(bool)> onChange, QObject *parent)
        : QObject(parent), m_onChange(std::move(onChange))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ThemeChangeFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        const bool colourSet = msg->message == WM_SETTINGCHANGE && msg->lParam
                            && lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0;
        if (colourSet || msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
            if (const auto dark = registryPrefersDark(); dark && dark != m_last) {
                m_last = dark;
                m_onChange(*dark);
            }
        }
        return false;
    }

private:
    std::function<void(bool)> m_onChange;
    std::optional<bool> m_last = registryPrefersDark();
};

} // namespace

void prepareProcess()
{
    // Started from a console: write our log lines there. Under a debugger
    // without a console: open one. Started from the desktop: none.
    if (AttachConsole(ATTACH_PARENT_PROCESS) || (IsDebuggerPresent() && AllocConsole())) {
        FILE *stream = nullptr;
        freopen_s(&stream, "CONOUT$", "w", stdout);
        freopen_s(&stream, "CONOUT$", "w", stderr);
        std::ios::sync_with_stdio(true);
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

bool systemPrefersDark()
{
    if (const auto forced = themeOverride())
        return *forced;
    return registryPrefersDark().value_or(false);
}

void watchSystemTheme(QWidget *context, std::function<void(bool dark)> onChange)
{
    if (themeOverride())
        return;
    new ThemeChangeFilter(std::move(onChange), context);
}

void applyWindowTheme(QWidget *window, bool dark)
{
    // With the registry value unreadable the title bar keeps the system default.
    if (!themeOverride() && !registryPrefersDark())
        return;
    const BOOL value = dark ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), kImmersiveDarkMode, &value, sizeof(value));
}

} // namespace platform
