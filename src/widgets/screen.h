// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A full-window page of the program. Screens are pushed over each other by the
// Navigator and popped when done; a screen is "shown" while it is on the stack.
class Screen : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Called each time the screen becomes the top of the stack (after it was
    // pushed, and after the screen above it was popped).
    virtual void onShown() {}
    // Escape and the back button: return true when the screen handled it
    // itself (the default pops the screen).
    virtual bool handleBack() { return false; }
};
