// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QWidget;

// The few duties of the host that differ per operating system.
namespace platform {

// Before QApplication exists: console attachment and COM on Windows; on Unix
// the font configuration starts loading on a thread of its own.
void prepareProcess();
// The system's light/dark setting now, as far as it can be told at once.
// WORDMERE_THEME=dark|light overrides it.
bool systemPrefersDark();
// Calls onChange(dark) when the system's setting changes (and once with the
// real value if the first guess was wrong), for as long as `context` lives.
void watchSystemTheme(QWidget *context, std::function<void(bool dark)> onChange);
// Native title bar in the matching colours (Windows); a no-op elsewhere.
void applyWindowTheme(QWidget *window, bool dark);

} // namespace platform
