// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exercises/match_exercise.h"

#include "screens/app_context.h"
#include "services/exercise_judging.h"
#include "services/exercise_session.h"
#include "widgets/flow_layout.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

using namespace exercise_look;

namespace {

// Builds the Match exercise: one row per left item, each with a slot button, and a flowing pool of
// MatchChip buttons for the right items. Every refresh() deletes and rebuilds the rows and chips
// from the session's MatchBoard, restoring focus by index. An item reaches a slot by mouse drag,
// carried as UTF-8 under this private MIME format, or by a keyboard pick held in m_picked; both
// end in session().dropItem. Filters on the screen and on each slot follow the drag pointer, and a
// 16 ms timer scrolls the page while it is near the top or bottom edge.
const char *const kItemMime = "application/x-wordmere-match-item";

bool carriesItem(const QDropEvent *event)
{
    // Also rejects events that carry no MIME data at all.
    return event->mimeData() && event->mimeData()->hasFormat(QString::fromLatin1(kItemMime));
}

// A right item of the pool: dragged with the mouse, picked with Space.
class MatchChip : public QPushButton
{
public:
    // The button text goes through plainButtonText, but the accessible name keeps the raw item;
    // cancelPending finds the picked chip by comparing accessible names with the item.
    MatchChip(const QString &item, MatchView *view, QWidget *parent)
        : QPushButton(plainButtonText(item), parent), m_item(item), m_view(view)
    {
        setAccessibleName(item);
        setCursor(Qt::OpenHandCursor);
        setMinimumHeight(40);
    }
    // While true, paintEvent draws a faint rounded box instead of the button, so the chip's place
    // stays visible during its own drag.
    bool placeholder = false;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Kept both to measure the drag distance and to serve as the hot spot of the drag image.
        m_pressPos = event->position().toPoint();
        QPushButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A drag starts only with the left button held on an enabled chip and a Manhattan travel
        // of at least the start distance; with a distance of 10, a move of (6,5) starts it while
        // (4,5) stays a button move.
        if (!(event->buttons() & Qt::LeftButton) || !isEnabled()
            || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            QPushButton::mouseMoveEvent(event);
            return;
        }
        // Releases the pressed look so the chip is not drawn down while dragged.
        setDown(false);
        // The view is held weakly because drag->exec() runs its own event loop, during which the
        // view may go away.
        QPointer<MatchView> view = m_view;
        // The raised copy under the pointer: the chip at 80% opacity.
        const QPixmap shot = grab();
        QPixmap copy(shot.size());
        copy.setDevicePixelRatio(shot.devicePixelRatio());
        copy.fill(Qt::transparent);
        {
            QPainter p(&copy);
            p.setOpacity(0.8);
            p.drawPixmap(0, 0, shot);
        }
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(kItemMime), m_item.toUtf8());
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(copy);
        drag->setHotSpot(m_pressPos);
        placeholder = true;
        update();
        if (view)
            view->setDragPosition(event->globalPosition().toPoint());
        // The chip itself may be deleted while exec() runs its loop, so placeholder and update()
        // are touched only if it still exists.
        QPointer<MatchChip> self(this);
        // Blocks until the item is dropped or the drag is cancelled.
        drag->exec(Qt::MoveAction);
        // Dropped or not, the drag is over: the page stops scrolling.
        if (view)
            view->setDragPosition(std::nullopt);
        if (self) {
            placeholder = false;
            update();
        }
    }
    void paintEvent(QPaintEvent *event) override
    {
        if (!placeholder) {
            QPushButton::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor blue(0x21, 0x96, 0xF3);
        blue.setAlphaF(0.1f);
        QPainterPath path;
        // The placeholder is at most 100 by 40 and centred: a chip of 160 by 44 gets a box of 100
        // by 40 at (30, 2).
        const QRectF r = QRectF(QPointF(0, 0), QSizeF(std::min(width(), 100), 40))
                             .translated((width() - std::min(width(), 100)) / 2.0, (height() - 40) / 2.0);
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, blue);
    }

private:
    QString m_item;
    QPointer<MatchView> m_view;
    QPoint m_pressPos;
};

// Slots style themselves through the [hover="true"] selector; a dynamic property change only
// restyles after unpolish and polish, and the early return skips that work when nothing changed.
void setHover(QWidget *slot, bool on)
{
    if (slot->property("hover").toBool() == on)
        return;
    slot->setProperty("hover", on);
    slot->style()->unpolish(slot);
    slot->style()->polish(slot);
}

} // namespace

MatchView::MatchView(ExerciseScreen &screen) : ExerciseView(screen), m_ticker(new QTimer(this))
{
    // The whole screen takes part in a drag, so that the pointer is followed
    // over the title bar, the items and the pool alike, not only over slots.
    screen.setAcceptDrops(true);
    screen.installEventFilter(this);
    // Ticks only while a drag is followed: a screen at rest wakes nothing.
    m_ticker->setInterval(16);
    // At 16 ms the timer fires about 62 times a second while it runs.
    connect(m_ticker, &QTimer::timeout, this, [this] { _handleTick(); });
}

// Only forgets the previous question's slots, chips and pick; no widgets are deleted here.
void MatchView::build(QWidget *column, QVBoxLayout *layout)
{
    m_slots.clear();
    m_chips.clear();
    m_picked.reset();
    // The warning comes first, above the rows, in the error red.
    if (session().match().missingPartners()) {
        auto *warning = plainLabel(QStringLiteral("This question has fewer answers than items to match, so it "
                                                  "cannot be answered correctly."),
                                   column);
        warning->setObjectName(QStringLiteral("matchWarning"));
        warning->setStyleSheet(QStringLiteral("color: #C62828;"));
        layout->addWidget(warning);
    }
    layout->addSpacing(24);
    m_rows = new QWidget(column);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    layout->addWidget(m_rows);
    layout->addSpacing(32);
    auto *title = plainLabel(text("available_words_title"), column);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 21px;"));
    layout->addWidget(title);
    layout->addSpacing(12);
    m_pool = new QWidget(column);
    m_pool->setAccessibleName(title->text());
    (new FlowLayout(m_pool, 8))->setContentsMargins(4, 4, 4, 4); // room for the focus outline
    layout->addWidget(m_pool);
    layout->addSpacing(12);
    // Starts empty; refreshHint sets its text and visibility.
    m_hint = plainLabel(QString(), column);
    m_hint->setObjectName(QStringLiteral("keyboardHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_hint);
    layout->addSpacing(20);
    layout->addWidget(screen().makeRevealLine(column, text("review_correct_matches_message")));
    // The check button is created and connected once per view, so later builds reuse it without a
    // second connection.
    if (!m_check) {
        m_check = screen().addCheckButton(QStringLiteral("done_all"), text("check_answer_button"));
        connect(m_check, &QPushButton::clicked, this, [this] { session().checkMatches(); });
    }
}

void MatchView::refresh()
{
    // Focus is remembered as an index into the old slots or chips, because those widgets are about
    // to be deleted.
    QWidget *focused = m_rows->window()->focusWidget();
    const int focusedSlot = int(m_slots.indexOf(focused));
    const int focusedChip = int(m_chips.indexOf(focused));
    // The focused slot or chip is deleted below: park the focus on the pool
    // meanwhile, so that Qt does not hand it down the chain to Back.
    if (focusedSlot >= 0 || focusedChip >= 0) {
        m_pool->setFocusPolicy(Qt::ClickFocus);
        m_pool->setFocus(Qt::OtherFocusReason);
    }
    // The cast holds because build gives m_rows a QVBoxLayout.
    auto *rows = static_cast<QVBoxLayout *>(m_rows->layout());
    // Deleting each row widget also deletes its label and slot, which are its children.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Deleting a chip also takes it out of the pool's layout, so the pool is empty before new
    // chips are added.
    qDeleteAll(m_chips);
    m_slots.clear();
    m_chips.clear();
    // A keyboard pick is dropped once the question no longer takes answers.
    if (m_picked && !session().canAnswer())
        m_picked.reset();

    const MatchBoard &board = session().match();
    const bool open = session().canAnswer();
    const bool revealed = session().revealed();
    const QList<bool> verdicts = board.verdicts();
    const bool isDark = dark();
    for (qsizetype i = 0; i < board.left().size(); ++i) {
        auto *row = new QWidget(m_rows);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 4, 4); // room for the focus outline of the slot
        auto *left = plainLabel(board.left()[i], row);
        left->setObjectName(QStringLiteral("leftItem"));
        left->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px; padding: 12px;"
                                           " background: %1; border-radius: 8px;")
                                .arg(isDark ? "rgba(66,66,66,0.5)" : "rgba(255,255,255,0.5)"));
        h->addWidget(left, 1);
        // An empty entry means nothing is placed yet, so the slot shows the drag hint instead.
        const std::optional<QString> placed = board.placed()[i];
        auto *slot = new QPushButton(placed ? plainButtonText(*placed)
                                            : plainButtonText(text("drag_item_here_label")),
                                     row);
        slot->setObjectName(QStringLiteral("matchSlot"));
        slot->setFixedWidth(150);
        slot->setMinimumHeight(44);
        slot->setAcceptDrops(true);
        // The reader hears what the slot shows: its item, or the hint.
        slot->setAccessibleName(board.left()[i] + QStringLiteral(": ")
                                + placed.value_or(text("drag_item_here_label")));
        slot->installEventFilter(this);
        const ThemeColors &colors = context().theme.colors();
        const QColor &fill = colors.dropHintFill;
        QString background = QStringLiteral("rgba(%1,%2,%3,%4)")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alphaF(), 0, 'f', 3);
        QString color = colors.dropHint.name();
        QString decoration = QStringLiteral("none");
        // Placed colours replace the empty-slot hint colours; the underline is left off while the
        // session waits for Next.
        if (placed) {
            background = QStringLiteral("rgba(33,150,243,0.3)");
            color = isDark ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
            if (!session().waitingForNext())
                decoration = QStringLiteral("underline");
        }
        if (revealed) {
            // Revealed verdicts override the colours but keep the decoration; value(i) gives false
            // past the end of the list, so a missing verdict shows as wrong.
            background =
                verdicts.value(i) ? QStringLiteral("rgba(76,175,80,0.2)") : QStringLiteral("rgba(244,67,54,0.2)");
            color = verdicts.value(i) ? (isDark ? "#A5D6A7" : "#1B5E20") : (isDark ? "#EF9A9A" : "#B71C1C");
        }
        slot->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; text-decoration: %3;"
                                           " font-weight: %4; border: 1px solid #BDBDBD; border-radius: 8px; }"
                                           "QPushButton[hover=\"true\"] { border: 2px solid #FF4081; }"
                                           "QPushButton:focus { border: 3px solid %5; }")
                                .arg(background, color, decoration, placed ? "bold" : "normal", focusRing()));
        // With a pick pending, pressing a slot places it there; otherwise pressing empties the
        // slot.
        connect(slot, &QPushButton::clicked, this, [this, i] {
            if (m_picked)
                placePicked(int(i));
            else
                session().removeMatch(i);
        });
        h->addWidget(slot);
        rows->addWidget(row);
        row->show(); // at once, not after the event loop: focus and Tab may come to it now
        m_slots.append(slot);
    }
    for (const QString &item : board.pool()) {
        auto *chip = new MatchChip(item, this, m_pool);
        // A chip is enabled only while answers are open and the board reports its item as
        // available.
        const bool draggable = open && board.available(item);
        chip->setEnabled(draggable);
        // The picked chip gets the darker blue fill so it stands out in the pool.
        const bool picked = m_picked && *m_picked == item;
        // A white outline inside the blue chip shows on the white page and
        // on the dark one alike.
        chip->setStyleSheet(
            draggable ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                       " padding: 8px 14px; font-size: 17px; font-weight: bold; }"
                                       "QPushButton:focus { border: 3px solid white; padding: 5px 11px; }")
                            .arg(picked ? "#0D47A1" : "#1565C0")
                      : QStringLiteral("QPushButton, QPushButton:disabled { background: rgba(158,158,158,0.3);"
                                       " color: %1; border: none; border-radius: 8px; padding: 8px 14px;"
                                       " font-size: 17px; }")
                            .arg(isDark ? "#BDBDBD" : "#424242"));
        connect(chip, &QPushButton::clicked, this, [this, item] { pickItem(item); });
        m_pool->layout()->addWidget(chip);
        chip->show();
        m_chips.append(chip);
    }
    // The slot at the same index takes focus back if it still exists; a chip hands focus to the
    // nearest enabled one, so with chip 3 now disabled the search tries 3, 4, 2, 5, 1 and so on.
    if (focusedSlot >= 0 && focusedSlot < m_slots.size())
        m_slots[focusedSlot]->setFocus(Qt::OtherFocusReason);
    else if (focusedChip >= 0)
        focusNearestEnabled(m_chips, focusedChip);
    refreshHint();
}

void MatchView::refreshHint()
{
    // Guards calls made before build has created the label.
    if (!m_hint)
        return;
    // The hint shows only while answering is open and the pool has chips.
    m_hint->setVisible(session().canAnswer() && !m_chips.isEmpty());
    if (m_picked)
        m_hint->setText(text("match_place_hint", QStringLiteral("Now choose a slot for \u201C%1\u201D with Space. "
                                                                "Esc puts it back."))
                            .replace(QStringLiteral("%1"), *m_picked));
    else
        m_hint->setText(text("match_keyboard_hint",
                             QStringLiteral("Keyboard: pick a word with Space, then choose its slot with Space.")));
}

bool MatchView::canCheck() const
{
    // Checking is possible once the board reports itself complete.
    return session().match().complete();
}

QList<QWidget *> MatchView::controls() const
{
    // Slots come before chips, matching the reading order Tab follows.
    QList<QWidget *> all = m_slots;
    all.append(m_chips);
    return all;
}

bool MatchView::cancelPending()
{
    // With no pick pending, Esc falls through to closing the screen.
    if (!m_picked)
        return false;
    const QString item = *m_picked;
    m_picked.reset();
    // The screen is told that the controls changed before focus is moved.
    screen().controlsRebuilt();
    // Back to the chip that was picked.
    for (QWidget *chip : std::as_const(m_chips)) {
        if (chip->accessibleName() == item && chip->isEnabled()) {
            chip->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    return true;
}

QString MatchView::revealedText() const
{
    const Question &q = session().question();
    // When no mistake speech is available, only the message and a trailing space are read.
    const QString pairs = judging::mistakeSpeech(ExerciseType::Match, q).value_or(QString());
    return text("review_correct_matches_message") + QLatin1Char(' ') + pairs;
}

QString MatchView::summaryLine(const Question &question) const
{
    // Pairs run by index up to the shorter list: left a, b, c with right x, y give "a = x, b = y".
    const QStringList left = question.leftItems.value_or(QStringList());
    const QStringList right = question.rightItems.value_or(QStringList());
    QStringList pairs;
    for (qsizetype i = 0; i < left.size() && i < right.size(); ++i)
        pairs.append(left[i] + QStringLiteral(" = ") + right[i]);
    return pairs.join(QStringLiteral(", "));
}

void MatchView::pickItem(const QString &item)
{
    // Ignored when answering is closed or the item is not available.
    if (!session().canAnswer() || !session().match().available(item))
        return;
    m_picked = item;
    screen().controlsRebuilt();
    // The first empty slot is where the item most likely goes.
    QWidget *target = m_slots.isEmpty() ? nullptr : m_slots.first();
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        if (!session().match().placed()[i]) {
            target = m_slots[i];
            break;
        }
    }
    if (target)
        target->setFocus(Qt::TabFocusReason);
}

// The pick is cleared before dropping, so a rejected drop does not leave it pending.
void MatchView::placePicked(int slot)
{
    if (!m_picked)
        return;
    const QString item = *m_picked;
    m_picked.reset();
    // When dropItem returns false the screen is still told that the controls changed, so the
    // cleared pick shows.
    if (!session().dropItem(slot, item))
        screen().controlsRebuilt();
}

void MatchView::setDragPosition(std::optional<QPoint> global)
{
    m_dragPosition = global;
    // The timer is started only when idle, so steady DragMove events do not keep restarting its
    // interval.
    if (!global)
        m_ticker->stop();
    else if (!m_ticker->isActive())
        m_ticker->start();
}

// Speed grows linearly across 50px bands at the top and bottom of the screen, from 3 at the band's
// inner edge to 10 at the screen edge: y = 25 gives -(25/50*7+3) = -6.5, and with h = 800, y = 790
// gives (40/50*7+3) = 8.6. A pointer beyond the edge gives more. The result is rounded and clamped
// to the scroll bar's range.
double MatchView::_handleTick()
{
    PageScrollArea *scroll = screen().scrollArea();
    if (!m_dragPosition || !scroll->isVisible())
        return 0;
    const QPoint top = screen().mapToGlobal(QPoint(0, 0));
    const double y = m_dragPosition->y() - top.y();
    const double h = screen().height();
    double speed = 0;
    if (y < 50)
        speed = -((50 - y) / 50 * 7 + 3);
    else if (y > h - 50)
        speed = (y - (h - 50)) / 50 * 7 + 3;
    else
        return 0;
    QScrollBar *bar = scroll->verticalScrollBar();
    const int target = std::clamp(int(std::lround(bar->value() + speed)), bar->minimum(), bar->maximum());
    if (target != bar->value())
        bar->setValue(target);
    return speed;
}

bool MatchView::handleSlotEvent(int index, QWidget *slot, QEvent *event)
{
    // Every drag event on a slot is consumed, so the slot's own handling never runs.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Slot coordinates are mapped to global ones so the auto-scroll works from the same point
        // as the screen's filter.
        setDragPosition(slot->mapToGlobal(drag->position().toPoint()));
        // Only chip items are accepted, and only while answers are open; ignore() tells the drag
        // that this slot takes no drop.
        if (carriesItem(drag) && session().canAnswer()) {
            drag->acceptProposedAction();
            setHover(slot, true);
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        setHover(slot, false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // The item text is decoded from the UTF-8 bytes the chip put into the MIME data.
        const QString item = QString::fromUtf8(drop->mimeData()->data(QString::fromLatin1(kItemMime)));
        drop->acceptProposedAction();
        // The drag is still running: change the board once it has returned.
        QTimer::singleShot(0, this, [this, index, item] { session().dropItem(index, item); });
        return true;
    }
    default: return false;
    }
}

bool MatchView::eventFilter(QObject *watched, QEvent *event)
{
    // Slot events are matched first, by their index in m_slots.
    if (auto *slot = qobject_cast<QWidget *>(watched)) {
        const int index = int(m_slots.indexOf(slot));
        if (index >= 0)
            return handleSlotEvent(index, slot, event);
    }
    // Any other watched object keeps its normal handling.
    if (watched != &screen())
        return false;
    // Anywhere else on the screen the drag is only followed: the pointer's
    // height drives the auto-scroll, and nothing is dropped there.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Drags that carry no chip item are left to Qt.
        if (!carriesItem(drag))
            return false;
        setDragPosition(screen().mapToGlobal(drag->position().toPoint()));
        if (event->type() == QEvent::DragEnter)
            drag->accept(); // keeps the moves coming while over the screen
        else
            drag->ignore(); // but nothing lands here
        return true;
    }
    case QEvent::Drop:
        // A drop outside the slots is refused, so the chip stays in the pool.
        static_cast<QDropEvent *>(event)->ignore();
        return true;
    default: return false;
    }
}

namespace {
// The factory the screen calls to create its MatchView.
ExerciseView *makeMatchView(ExerciseScreen &screen)
{
    return new MatchView(screen);
}
} // namespace

MatchExerciseScreen::MatchExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                                         QWidget *parent)
    : ExerciseScreen(context, std::move(lesson), std::move(exercise), index, &makeMatchView, parent)
{
}
