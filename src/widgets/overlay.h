#pragma once

#include <QWidget>

// A layer over the whole window that dims what lies beneath (the scrim) and
// takes every click. A click on the scrim itself (beside the content) emits
// dismissed(); Escape does the same.
class Overlay : public QWidget
{
    Q_OBJECT
public:
    explicit Overlay(QWidget *parent);

    // The area that counts as content: clicks there are not dismissals.
    void setContent(QWidget *content) { m_content = content; }
    void setScrimOpacity(qreal opacity);

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab cycle inside the overlay, never to what lies beneath.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *m_content = nullptr;
    qreal m_opacity = 1.0;
};
