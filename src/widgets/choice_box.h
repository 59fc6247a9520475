// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

// A drop-down whose value changes only by a choice made in its open list (a
// click on an entry, or Enter on it). On the closed box the arrow keys, Enter,
// typing and the mouse wheel open the list instead of stepping through the
// entries, so activated() means "the user chose this".
class ChoiceBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
