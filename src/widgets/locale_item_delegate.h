// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

class Theme;

// Locales with a readable ui.json are written in green with a check after
// them; an item says so with `true` under AvailableRole.
class LocaleItemDelegate : public QStyledItemDelegate
{
public:
    static constexpr int AvailableRole = Qt::UserRole + 1;

    LocaleItemDelegate(Theme &theme, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    Theme &m_theme;
};
