// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/locale_item_delegate.h"

#include "utils/icon_font.h"
#include "widgets/theme.h"

#include <QPainter>

// Only a reference to the theme is kept, so the theme must outlive the delegate.
LocaleItemDelegate::LocaleItemDelegate(Theme &theme, QObject *parent) : QStyledItemDelegate(parent), m_theme(theme) {}

void LocaleItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Colours are read on each paint, so a theme change shows at the next repaint.
    const ThemeColors &c = m_theme.colors();
    const bool available = index.data(AvailableRole).toBool();
    painter->save();
    // The highlighted entry (the keyboard's) in the selection colours, as in
    // every drop-down; an entry under the mouse only tinted.
    const bool selected = option.state & QStyle::State_Selected;
    // Selection wins over hover: an entry that is both gets only the selection colour.
    if (selected) {
        painter->fillRect(option.rect, c.selection);
    } else if (option.state & QStyle::State_MouseOver) {
        QColor hover = c.primary;
        hover.setAlphaF(0.14f);
        painter->fillRect(option.rect, hover);
    }
    // Text colour priority is selected, then available, then normal. An available entry under the
    // keyboard highlight uses onSelection, not green.
    const QColor fg = selected ? c.onSelection : available ? c.successText : c.text;
    painter->setPen(fg);
    QFont f = option.font;
    if (available)
        f.setWeight(QFont::DemiBold);
    painter->setFont(f);
    // There is a 12 px inset on both sides of the text.
    const QRect textRect = option.rect.adjusted(12, 0, -12, 0);
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    if (available) {
        // The width is measured with the same DemiBold font the text was drawn in, so the check
        // lands 8 px after its last glyph. The 16 px icon's top is 8 px above the row's centre,
        // which centres it vertically.
        const int x = textRect.left() + QFontMetrics(f).horizontalAdvance(text) + 8;
        IconFont::paint(painter, QRectF(x, option.rect.center().y() - 8, 16, 16),
                        IconRef{QStringLiteral("check_circle"), IconStyle::Filled}, fg);
    }
    painter->restore();
}

QSize LocaleItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows are at least 36 px tall; the width comes from the base delegate.
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(0, 36));
}
