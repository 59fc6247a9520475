// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

// Transient messages at the bottom of the window, above any button there. A
// new message replaces the one on screen; each stays for `duration` and then
// fades away.
class SnackBar : public QWidget
{
    Q_OBJECT
public:
    explicit SnackBar(QWidget *parent);

    void showMessage(const QString &text);
    // The message on screen, or "" when none.
    QString currentMessage() const;
    void setDuration(int ms) { m_timer.setInterval(ms); }
    void dismiss();

    // Keeps the bar at the bottom centre of its parent, clear of its buttons.
    void reposition();
    // Takes the text colour of the current theme.
    void refreshColors();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_label;
    QTimer m_timer;
    // While shown, the bar keeps clear of buttons that appear under it.
    QTimer m_follow;
};
