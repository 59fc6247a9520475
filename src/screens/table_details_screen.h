#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <functional>

class AppBar;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TableView;
struct AppContext;

// Tells a horizontal swipe from other drags by where the pointer went, and
// measures its velocity at release over the last moments of the drag: a
// pointer that stopped before it was let go ends at rest.
class SwipeTracker
{
public:
    // Milliseconds from any fixed point.
    using Clock = std::function<qint64()>;
    explicit SwipeTracker(Clock clock) : m_clock(std::move(clock)) {}
    void setClock(Clock clock) { m_clock = std::move(clock); }

    void press(const QPointF &globalPos);
    void move(const QPointF &globalPos);
    // Ends the drag: its velocity in pixels per second, positive to the
    // right; 0 when it was no horizontal swipe or ended (nearly) at rest.
    qreal release(const QPointF &globalPos);
    void cancel() { m_active = false; }

    static constexpr qreal kSlop = 18;         // px before a drag has a direction
    static constexpr qreal kMinVelocity = 50;  // px/s below which a swipe is at rest
    static constexpr qint64 kWindowMs = 100;   // the samples the velocity is taken from
    static constexpr qint64 kStoppedMs = 40;   // no movement for this long: at rest

private:
    struct Sample
    {
        qint64 time;
        QPointF pos;
    };
    void add(const QPointF &pos);

    Clock m_clock;
    QList<Sample> m_samples;
    QPointF m_start;
    bool m_active = false;
    enum class Axis { Undecided, Horizontal, Other } m_axis = Axis::Undecided;
};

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

    void _previousTable();
    void _nextTable();
    static QString _stripHtmlTags(const QString &html);

    QString title() const;
    QString positionText() const;
    TableView *tableView() const { return m_tableView; }
    // The card of note lines; null when the table has none.
    QWidget *notesCard() const { return m_notes; }
    QScrollArea *body() const { return m_body; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    // The time source of swipe velocities (milliseconds).
    void setSwipeClock(SwipeTracker::Clock clock) { m_swipe.setClock(std::move(clock)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTable();
    QWidget *buildNotes(const QStringList &notes, QWidget *parent);
    void watch(QWidget *widget);
    void refreshIcons();

    AppContext &m_ctx;
    QList<Table> m_tables;
    int m_currentIndex = 0;
    LessonPtr m_lesson;
    AppBar *m_appBar;
    QScrollArea *m_body;
    QLabel *m_position;
    QToolButton *m_previous;
    QToolButton *m_next;
    QVBoxLayout *m_pages = nullptr; // holds the page shown
    QWidget *m_page = nullptr;
    TableView *m_tableView = nullptr;
    QWidget *m_notes = nullptr;
    QElapsedTimer m_clock;
    SwipeTracker m_swipe;
};
