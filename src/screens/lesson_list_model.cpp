// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/lesson_list_model.h"
#include "screens/lesson_list_screen.h"

#include "utils/icon_font.h"
#include "utils/icon_mapper.h"
#include "widgets/app_shell.h"
#include "widgets/theme.h"
#include "widgets/progress_line.h"
#include "widgets/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

LessonListModel::LessonListModel(QObject *parent) : QAbstractListModel(parent) {}

// beginResetModel and endResetModel bracket the swap, so attached views drop every old index and
// ask again for the row count and data. Use this when the list of lessons itself changes.
void LessonListModel::reset(const QList<LessonPtr> &lessons, const QList<int> &sums, const QString &scoreLabel)
{
    beginResetModel();
    m_lessons = lessons;
    m_sums = sums;
    m_scoreLabel = scoreLabel;
    endResetModel();
}

// Keeps the rows and signals dataChanged from row 0 to the last row, so views repaint every tile
// with the new sums and label and with the lessons' current locked and XP values. With no lessons
// there is no valid range, and nothing is emitted.
void LessonListModel::refresh(const QList<int> &sums, const QString &scoreLabel)
{
    m_sums = sums;
    m_scoreLabel = scoreLabel;
    if (!m_lessons.isEmpty())
        emit dataChanged(index(0), index(int(m_lessons.size()) - 1));
}

LessonPtr LessonListModel::lessonAt(int row) const
{
    // Rows outside the list, including -1 from an invalid index, give a null pointer. data() and
    // openTile treat that as no lesson.
    return row >= 0 && row < m_lessons.size() ? m_lessons.at(row) : nullptr;
}

int LessonListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_lessons.size());
}

QVariant LessonListModel::data(const QModelIndex &index, int role) const
{
    const LessonPtr lesson = lessonAt(index.row());
    if (!lesson)
        return {};
    // When the sums list is shorter than the lessons, a tile shows 0 instead of reading past the
    // list.
    const int sum = index.row() < m_sums.size() ? m_sums.at(index.row()) : 0;
    switch (role) {
    case Qt::DisplayRole: return lesson->lessonName;
    case Qt::ToolTipRole: return lesson->shortDescription.isEmpty() ? QVariant() : lesson->shortDescription;
    case Qt::AccessibleTextRole: return lesson->lessonName;
    // Worked case: an unlocked lesson with description "Greetings", label "Score:", sum 3, total
    // 10 and 20 XP gives "Greetings. Score: 3 / 10. XP: 20". A locked lesson gives the description
    // and the locked text only. The score part reuses ScoreTextRole through a recursive data()
    // call.
    case Qt::AccessibleDescriptionRole: {
        // What the tile paints besides the name, in its order.
        QStringList parts;
        if (!lesson->shortDescription.isEmpty())
            parts << lesson->shortDescription;
        if (lesson->locked) {
            parts << LessonListScreen::lockedLessonText();
        } else {
            parts << data(index, ScoreTextRole).toString();
            if (lesson->xp > 0)
                parts << QStringLiteral("XP: ") + QString::number(lesson->xp);
        }
        return parts.join(QStringLiteral(". "));
    }
    // The raw pointer is valid only while some LessonPtr keeps the lesson alive; the delegate
    // casts it back to read the lesson directly.
    case LessonRole: return QVariant::fromValue(static_cast<void *>(lesson.get()));
    case SumRole: return sum;
    case TotalRole: return lesson->storableScore();
    case LockedRole: return lesson->locked;
    case XpRole: return lesson->xp;
    case ExamRole: return lesson->exam();
    case ScoreTextRole:
        // The text is the label, a space, the sum, " / " and storableScore(); the same total is
        // served by TotalRole.
        return QString(m_scoreLabel + QLatin1Char(' ') + QString::number(sum) + QStringLiteral(" / ")
                       + QString::number(lesson->storableScore()));
    default: return {};
    }
}

QSize LessonTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every tile has the same fixed height and takes its width from the row rectangle the view
    // passes in.
    return QSize(option.rect.width(), kTileHeight);
}

void LessonTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A null lesson paints nothing.
    const auto *lesson = static_cast<const Lesson *>(index.data(LessonListModel::LessonRole).value<void *>());
    if (!lesson)
        return;
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const AppShell *shell = view ? AppShell::of(view) : nullptr;
    // Colours come from the view's AppShell; without a view or shell the light colours are used.
    const ThemeColors colors = shell ? shell->theme().colors() : ThemeColors::light();

    const bool locked = lesson->locked;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = option.state & QStyle::State_HasFocus;
    const int sum = index.data(LessonListModel::SumRole).toInt();
    const int total = index.data(LessonListModel::TotalRole).toInt();
    // Worked case: sum 3 of total 10 gives a progress of 0.3. A total below 1 gives 0, which
    // avoids a division by zero.
    const double progress = total >= 1 ? double(sum) / total : 0.0;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Insets of 16 px at the sides and 5 px at the top and bottom make a 94 px card inside the 104
    // px tile.
    const QRectF card = QRectF(option.rect).adjusted(16, 5, -16, -5);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    // A locked tile uses the lowest surface colour and never takes the hover tint. Only unlocked
    // tiles on a light theme get an outline.
    QColor background = locked ? colors.surfaceLowest : colors.surface;
    if (!locked && hovered)
        background = colors.dark ? background.lighter(118) : background.darker(103);
    painter->fillPath(path, background);
    if (!colors.dark && !locked) {
        painter->setPen(QPen(colors.divider, 1));
        painter->drawPath(path);
    }
    if (focused)
        Theme::paintFocusRing(*painter, card, 12, colors.focusRing);

    // Leading icon.
    const QRectF iconRect(card.left() + 18, card.center().y() - 20, 40, 40);
    QColor iconColor = lesson->exam() ? colors.exam : colors.primary;
    if (locked)
        iconColor = colors.secondaryText;
    IconFont::paint(painter, iconRect, IconMapper::getIcon(lesson->iconName), iconColor);

    // Trailing: score and XP chip, or a lock.
    QFont base = option.font;
    QFont small = base;
    small.setPointSizeF(base.pointSizeF() * 0.95);
    // Trailing items are placed from right to left, starting 18 px inside the card: the XP chip
    // first, then the score 10 px to its left. trailingLeft records where the text column has to
    // end.
    const qreal right = card.right() - 18;
    qreal trailingLeft = right;
    if (locked) {
        const QRectF lockRect(right - 26, card.center().y() - 13, 26, 26);
        IconFont::paint(painter, lockRect, IconRef{QStringLiteral("lock"), IconStyle::Filled}, colors.secondaryText);
        trailingLeft = lockRect.left() - 12;
    } else {
        const QString score = index.data(LessonListModel::ScoreTextRole).toString();
        painter->setFont(small);
        const QFontMetricsF fm(small);
        const qreal scoreWidth = fm.horizontalAdvance(score);
        qreal x = right;
        if (lesson->xp > 0) {
            const QString xp = QStringLiteral("XP: ") + QString::number(lesson->xp);
            QFont chipFont = small;
            chipFont.setWeight(QFont::DemiBold);
            const QFontMetricsF cfm(chipFont);
            // The chip is the text width plus 20 px, which is 10 px of padding on each side, and
            // 26 px tall; a radius of 13 gives it fully round ends.
            const QRectF chip(x - cfm.horizontalAdvance(xp) - 20, card.center().y() - 13,
                              cfm.horizontalAdvance(xp) + 20, 26);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.xpChip);
            painter->drawRoundedRect(chip, 13, 13);
            painter->setPen(colors.xpChipText);
            painter->setFont(chipFont);
            painter->drawText(chip, Qt::AlignCenter, xp);
            x = chip.left() - 10;
        }
        painter->setFont(small);
        painter->setPen(colors.secondaryText);
        const QRectF scoreRect(x - scoreWidth, card.top(), scoreWidth, card.height());
        painter->drawText(scoreRect, Qt::AlignVCenter | Qt::AlignRight, score);
        trailingLeft = scoreRect.left() - 16;
    }

    // Title, description, progress.
    const qreal textLeft = iconRect.right() + 18;
    // The text column is at least 40 px wide, so titles still draw on very narrow tiles even if
    // they overlap the trailing items.
    const qreal textWidth = qMax<qreal>(40, trailingLeft - textLeft);
    QFont titleFont = base;
    titleFont.setPointSizeF(base.pointSizeF() * 1.12);
    titleFont.setWeight(QFont::Bold);
    const QFontMetricsF tfm(titleFont);
    const QFontMetricsF dfm(base);
    // The block is title, 4 px gap, description, 10 px gap and the 5 px progress bar, and it is
    // centred vertically in the card.
    const qreal blockHeight = tfm.height() + 4 + dfm.height() + 10 + 5;
    qreal y = card.center().y() - blockHeight / 2;
    painter->setFont(titleFont);
    painter->setPen(locked ? colors.secondaryText : colors.text);
    painter->drawText(QRectF(textLeft, y, textWidth, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      tfm.elidedText(lesson->lessonName, Qt::ElideRight, textWidth));
    y += tfm.height() + 4;
    painter->setFont(base);
    painter->setPen(colors.secondaryText);
    painter->drawText(QRectF(textLeft, y, textWidth, dfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      dfm.elidedText(lesson->shortDescription, Qt::ElideRight, textWidth));
    y += dfm.height() + 10;
    // The bar turns to the success colour above 0.99, that is, when the lesson is complete.
    paintProgressLine(*painter, QRectF(textLeft, y, textWidth, 5), progress, colors.trackColor,
                      progress > 0.99 ? colors.success : colors.primary);
    painter->restore();
}
