// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

// A setting that is on or off: its title (and optional subtitle) on the left,
// a switch on the right. The whole row toggles on a click, Space or Enter.
class SwitchRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchRow(const QString &title, QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    const QString &subtitle() const { return m_subtitle; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_subtitle;
};
