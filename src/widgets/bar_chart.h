// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// A small column chart drawn with the painter in the theme's colours: one
// bar per value, a label under some bars, the largest value at the top.
//
// Screen readers get the chart as a whole: its accessible name says what it
// shows and its accessible description is the summary in words (the screen
// also shows it as text). The chart takes the focus; Left and Right (Home,
// End) walk the bars, and the bar under focus is named in the description
// and drawn above the chart, so the figures can be read one by one.
class BarChart : public QWidget
{
    Q_OBJECT
public:
    struct Bar
    {
        // Under the bar (may be empty to leave room), and in full for the
        // bar under focus.
        QString label;
        QString spoken;
        int value = 0;
    };

    explicit BarChart(QWidget *parent = nullptr);

    void setBars(QList<Bar> bars, const QString &summary);
    const QList<Bar> &bars() const { return m_bars; }
    const QString &summary() const { return m_summary; }
    // The bar walked to with the keys, or -1.
    int currentBar() const { return m_current; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setCurrent(int index);
    void describe();

    QList<Bar> m_bars;
    QString m_summary;
    int m_current = -1;
};
