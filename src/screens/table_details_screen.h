// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/scroll_page.h"
#include "widgets/swipe_tracker.h"

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QList>
#include <QPointF>
#include <functional>

class AppBar;
class PageScrollArea;
class QLabel;
class QScrollArea;
class SwipeArea;
class QToolButton;
class QVBoxLayout;
class TableView;
struct AppContext;

// Pages through a list of tables, one at a time: the table, its notes, and a
// bottom bar with Previous, the position and Next (both wrap around). A
// horizontal swipe over the body pages too: ending with a velocity to the
// right shows the previous table, to the left the next; Left and Right keys
// do the same.
class TableDetailsScreen : public Screen
{
    Q_OBJECT
public:
    // `lesson` is the lesson the screen was opened for; it stays the same
    // whichever table is shown.
    TableDetailsScreen(AppContext &context, QList<Table> tables, int index, LessonPtr lesson,
                       QWidget *parent = nullptr);
    ~TableDetailsScreen() override;

    void onShown() override;

    int currentIndex() const { return m_currentIndex; }
    int tableCount() const { return int(m_tables.size()); }
    const QList<Table> &tables() const { return m_tables; }
    const LessonPtr &lesson() const { return m_lesson; }
    // The table on screen, or none when there are no tables.
    const Table *currentTable() const
    {
        return m_currentIndex >= 0 && m_currentIndex < m_tables.size() ? &m_tables.at(m_currentIndex) : nullptr;
    }
    QToolButton *tryItButton() const { return m_tryIt; }

    void _previousTable();
    void _nextTable();
    static QString _stripHtmlTags(const QString &html);

    QString title() const;
    QString positionText() const;
    TableView *tableView() const { return m_tableView; }
    // The card of note lines; null when the table has none.
    QWidget *notesCard() const { return m_notes; }
    PageScrollArea *body() const { return m_body; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    // The time source of swipe velocities (milliseconds).
    void setSwipeClock(SwipeTracker::Clock clock);

private:
    void showTable();
    QWidget *buildNotes(const QStringList &notes, QWidget *parent);
    void refreshIcons();
    void updateTryIt();

    AppContext &m_ctx;
    QList<Table> m_tables;
    int m_currentIndex = 0;
    LessonPtr m_lesson;
    AppBar *m_appBar;
    PageScrollArea *m_body;
    QLabel *m_position;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_tryIt = nullptr;
    QVBoxLayout *m_pages = nullptr; // holds the page shown
    QWidget *m_page = nullptr;
    TableView *m_tableView = nullptr;
    QWidget *m_notes = nullptr;
    QElapsedTimer m_clock;
    SwipeArea *m_swipe;
};
