// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

// A layer over the whole window that dims what lies beneath (the scrim) and
// takes every click. A click on the scrim itself (beside the content) emits
// dismissed(); Escape does the same.
//
// Keyboard focus: a layer takes the focus when it opens (takeFocus) and gives
// it back to the widget that had it when it closes (returnFocus, also run by
// hiding the layer), or to the screen on top when that widget is gone. The
// layer itself is never a tab stop; Tab and the arrow keys move between the
// controls inside it.
class Overlay : public QWidget
{
    Q_OBJECT
public:
    explicit Overlay(QWidget *parent);

    // The area that counts as content: clicks there are not dismissals.
    void setContent(QWidget *content) { m_content = content; }
    void setScrimOpacity(qreal opacity);

    void setVisible(bool visible) override;

signals:
    void dismissed();

protected:
    // Remembers where the focus was and moves it to `target`, else to the
    // first control inside the layer.
    void takeFocus(QWidget *target = nullptr);
    void returnFocus();
    QWidget *firstTabStop() const;
    // The controls inside the layer that Tab reaches, in focus order.
    QList<QWidget *> tabStops() const;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab cycle inside the overlay, never to what lies beneath.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_returnFocus;
    qreal m_opacity = 1.0;
};
