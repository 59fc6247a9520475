// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeyEvent>
#include <QWidget>
#include <functional>

// A painted widget that acts like a button without being one: Space or Enter
// while it has the focus taps it, and it repaints when the focus comes or
// goes so that it can draw its focus ring. Mouse taps stay the widget's own
// business (some tell taps from swipes).
template <typename Base>
class TapTarget : public Base
{
public:
    TapTarget(std::function<void()> onTap, QWidget *parent) : Base(parent), m_onTap(std::move(onTap)) {}

protected:
    void tap() { m_onTap(); }

    void keyPressEvent(QKeyEvent *event) override
    {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            tap();
            event->accept();
            return;
        }
        Base::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        Base::focusInEvent(event);
        this->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        Base::focusOutEvent(event);
        this->update();
    }

private:
    std::function<void()> m_onTap;
};
