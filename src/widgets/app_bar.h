// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QToolButton;

// The title bar at the top of each screen: a leading button (menu or back),
// the title, and trailing action buttons.
class AppBar : public QWidget
{
    Q_OBJECT
public:
    enum class Leading { None, Menu, Back };
    explicit AppBar(const QString &title, Leading leading = Leading::Back, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    QToolButton *addAction(const QString &glyph, const QString &toolTip, std::function<void()> onTriggered,
                           const QString &objectName = {});
    QToolButton *leadingButton() const { return m_leading; }
    // Plain text at the trailing end (the exam countdown); hidden while empty.
    void setTrailingText(const QString &text);
    QString trailingText() const;

signals:
    void menuRequested();
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *makeButton(const QString &glyph, const QString &toolTip);
    void refreshColors();
    void elideTitle();
    QString m_fullTitle;
    Leading m_kind;
    QToolButton *m_leading = nullptr;
    QLabel *m_title;
    QLabel *m_trailing = nullptr;
    QHBoxLayout *m_layout;
    QList<QPair<QToolButton *, QString>> m_buttons;
};
