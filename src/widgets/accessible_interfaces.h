// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>

class QWidget;

// What screen readers are told about the widgets we paint ourselves. Qt
// knows its own widgets; ours need saying what they are and what text they
// show.
namespace accessibility {

// Registers our interfaces with Qt (once; later calls do nothing): lesson
// markup views read out their text.
void installInterfaces();

// Announces `widget` as `role` (a painted card that turns on Space is a
// Button) instead of a bare pane. Its name stays its accessibleName. Set it
// before the widget is first shown: readers keep what they were first told.
// A Button's press action is Space, as the keyboard presses it.
void setRole(QWidget *widget, QAccessible::Role role);

} // namespace accessibility
