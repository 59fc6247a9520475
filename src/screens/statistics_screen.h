// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/screen.h"

class AppBar;
class BarChart;
class PageScrollArea;
class QLabel;
class QVBoxLayout;
struct AppContext;

// The learner's progress in the active lesson set, read from the review
// history each time the screen is shown: answers per day over the last 30
// days, accuracy, the current streak, the items due on each of the next 14
// days and, per lesson, how many of its items are mastered. Every chart has
// its figures in words beside it; nothing answered yet shows a note instead.
class StatisticsScreen : public Screen
{
    Q_OBJECT
public:
    explicit StatisticsScreen(AppContext &context, QWidget *parent = nullptr);

    void onShown() override;
    // Reads the figures again and redraws.
    void refresh();

    QLabel *emptyNote() const { return m_empty; }
    QLabel *accuracyText() const { return m_accuracy; }
    QLabel *streakText() const { return m_streak; }
    BarChart *answersChart() const { return m_answersChart; }
    QLabel *answersSummary() const { return m_answersSummary; }
    BarChart *dueChart() const { return m_dueChart; }
    QLabel *dueSummary() const { return m_dueSummary; }
    // One label per lesson with items, in lesson order.
    QList<QLabel *> masteryRows() const;

private:
    QLabel *heading(const QString &text);

    AppContext &m_ctx;
    AppBar *m_appBar;
    PageScrollArea *m_scroll;
    QWidget *m_figures;
    QLabel *m_empty;
    QLabel *m_accuracy;
    QLabel *m_streak;
    BarChart *m_answersChart;
    QLabel *m_answersSummary;
    BarChart *m_dueChart;
    QLabel *m_dueSummary;
    QWidget *m_mastery;
    QVBoxLayout *m_masteryLayout;
};
