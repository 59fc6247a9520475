// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/overlay.h"

#include <QPointer>

class QPropertyAnimation;
class QScrollArea;

// The side menu: a panel that slides in from the left over a scrim. The owner
// screen sets its content (and sets it again whenever it rebuilds).
class Drawer : public Overlay
{
    Q_OBJECT
public:
    explicit Drawer(QWidget *parent);

    // Takes ownership; the previous content is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    void open();
    void close();
    bool isOpen() const { return m_open; }
    static constexpr int kWidth = 304;

signals:
    void openChanged(bool open);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPanel();
    QWidget *m_panel;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_content;
    QPropertyAnimation *m_slide;
    bool m_open = false;
};
