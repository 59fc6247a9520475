// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/choice_box.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWheelEvent>

void ChoiceBox::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier || mods == Qt::AltModifier) {
            showPopup();
            event->accept();
            return;
        }
        break;
    default:
        // Typing on the closed box would choose the matching entry at once.
        if (mods == Qt::NoModifier && !event->text().isEmpty() && event->text().at(0).isPrint()
            && event->key() != Qt::Key_Space) {
            showPopup();
            event->accept();
            return;
        }
        break;
    }
    QComboBox::keyPressEvent(event); // Space, F4, Escape, Tab
}

void ChoiceBox::wheelEvent(QWheelEvent *event)
{
    // Scrolling the page over the box must not change the choice.
    event->ignore();
}
