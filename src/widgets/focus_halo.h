// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class Theme;

// A keyboard focus outline drawn around (outside) the focused button inside
// `scope` (a widget that lives as long as the halo, the halo's parent), in two
// tones: the theme's focus colour outside, white inside. So
// it shows on the page of either theme and next to any fill (white chips,
// purple choices, green and teal actions), where one colour drawn on the
// button itself vanishes on some of them. It follows the button as it
// moves, and never takes a click or the focus.
class FocusHalo : public QWidget
{
    Q_OBJECT
public:
    FocusHalo(QWidget *scope, Theme &theme);

    // The control the outline stands around, or null while hidden.
    QWidget *target() const { return m_target; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(QWidget *now);
    void place();

    QWidget *m_scope;
    Theme &m_theme;
    QPointer<QWidget> m_target;
};
