// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class LocalizationService;

// The lesson tiles: one row per lesson of the list it is given, with the sums
// of stored scores computed by the lesson list screen.
class LessonListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        LessonRole = Qt::UserRole + 1, // LessonPtr (as a raw pointer in a QVariant)
        SumRole,                       // sum of the stored scores
        TotalRole,                     // totalScore
        LockedRole,
        XpRole,
        ExamRole,
        ScoreTextRole,                 // "Score: 3 / 10" as shown
    };

    explicit LessonListModel(QObject *parent = nullptr);

    // `scoreLabel` is the UI string shown before the score.
    void reset(const QList<LessonPtr> &lessons, const QList<int> &sums, const QString &scoreLabel);
    // Locked flags, XP and sums changed (same lessons).
    void refresh(const QList<int> &sums, const QString &scoreLabel);
    LessonPtr lessonAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<LessonPtr> m_lessons;
    QList<int> m_sums;
    QString m_scoreLabel;
};

// Paints a lesson tile: icon, title, description, progress, score or lock.
class LessonTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static constexpr int kTileHeight = 104;
};
