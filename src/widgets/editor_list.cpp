// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/editor_list.h"

#include "utils/icon_font.h"
#include "widgets/card.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A card that edits on a click, or on Enter while focused.
class EntryCard : public Card
{
public:
    using Card::Card;
    // Set by setEntries to emit editRequested for the card's index.
    std::function<void()> activated;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left release inside the card counts. A press dragged off the card and released
        // elsewhere opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && activated)
            activated();
        Card::mouseReleaseEvent(event);
    }
};

} // namespace

// The icon is rebuilt by theme.follow on each theme change. The danger colour is used for
// destructive actions. The tip doubles as the accessible name.
QToolButton *makeIconButton(Theme &theme, const QString &glyph, const QString &tip, bool danger, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    theme.follow(button, [button, glyph, danger](const ThemeColors &c) {
        button->setIcon(IconFont::icon(glyph, danger ? c.danger : c.primaryText));
    });
    return button;
}

EditorListSection::EditorListSection(Theme &theme, const QString &title, const QString &emptyText, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_heading(new QWidget(this)),
      m_add(makeIconButton(theme, QStringLiteral("add_circle"), QStringLiteral("Add"), false, m_heading)),
      m_empty(makePlainLabel(emptyText, this)), m_cardsLayout(new QVBoxLayout), m_indicator(new QWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *heading = new QHBoxLayout(m_heading);
    heading->setContentsMargins(0, 4, 0, 0);
    QLabel *titleLabel = makePlainLabel(title, m_heading);
    QFont f = titleLabel->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setWeight(QFont::DemiBold);
    titleLabel->setFont(f);
    heading->addWidget(titleLabel, 1);
    m_add->setObjectName(QStringLiteral("addButton"));
    // The tip and accessible name carry the section title, e.g. "Add to Words".
    m_add->setToolTip(QStringLiteral("Add to ") + title);
    m_add->setAccessibleName(m_add->toolTip());
    heading->addWidget(m_add);
    layout->addWidget(m_heading);
    m_cardsLayout->setSpacing(8);
    layout->addLayout(m_cardsLayout);
    m_empty->setObjectName(QStringLiteral("emptyListLabel"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(m_empty);
    theme.follow(m_empty, [this](const ThemeColors &c) {
        QPalette p = m_empty->palette();
        p.setColor(QPalette::WindowText, c.secondaryText);
        m_empty->setPalette(p);
    });
    connect(m_add, &QToolButton::clicked, this, &EditorListSection::addRequested);
    // The filter lets FocusIn on the add button be recorded as -2, so restoreFocus returns to it.
    m_add->installEventFilter(this);
    m_indicator->setObjectName(QStringLiteral("dropIndicator"));
    m_indicator->setAutoFillBackground(true);
    // The indicator lets mouse and drop events pass through to the list. It shows only while a
    // card is being dragged.
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indicator->hide();
    theme.follow(m_indicator, [this](const ThemeColors &c) {
        QPalette p = m_indicator->palette();
        p.setColor(QPalette::Window, c.primary);
        m_indicator->setPalette(p);
    });
}

void EditorListSection::setHeadingVisible(bool visible)
{
    m_heading->setVisible(visible);
}

namespace {

// The dragged card's index, as text, travels under this format.
const char *const kEntryMime = "application/x-wordmere-editor-entry";

// Only this list's own cards are dropped here (an entry of another list, or
// of another program, names an index of its own list).
bool fromHere(const QDropEvent *event, const QObject *list)
{
    // Accepts events with no source widget in this process, or whose source is this list.
    return !event->source() || event->source() == list;
}

} // namespace

void EditorListSection::setMovable(bool movable)
{
    m_movable = movable;
    // Drops are taken only while movable. The move buttons and the card filter are added by
    // setEntries, so they appear only on cards built after this call.
    setAcceptDrops(movable);
}

int EditorListSection::cardIndexOf(const QObject *object) const
{
    // Walks up the parents, so a button inside a card maps to that card's index. Returns -1 when
    // the object lies in no card.
    for (int i = 0; i < m_cards.size(); ++i)
        for (const QObject *o = object; o; o = o->parent())
            if (o == m_cards[i])
                return i;
    return -1;
}

void EditorListSection::requestMove(int from, int to)
{
    // Out-of-range and no-op moves are dropped. Alt+Up on the first card asks for -1 and does
    // nothing.
    if (from < 0 || from >= m_cards.size() || to < 0 || to >= m_cards.size() || from == to)
        return;
    // The focus follows the entry to its new place once the list is set again.
    m_lastFocused = to;
    emit moveRequested(from, to);
}

int EditorListSection::gapAt(int y) const
{
    // Counts the cards whose vertical middle lies at or above y. With middles at 20, 60 and 100, y
    // = 70 gives gap 2, between the second and third cards.
    int gap = 0;
    for (const QWidget *card : m_cards) {
        const QPoint top = card->parentWidget()->mapTo(this, card->pos());
        if (y >= top.y() + card->height() / 2)
            ++gap;
    }
    return gap;
}

int EditorListSection::dropIndex(int from, int y) const
{
    // The gap the entry is dropped into, counted in the list as it is, then
    // its place once it has left its old one.
    const int gap = gapAt(y);
    // With from = 0 and gap 2, the result is 1, because the cards after the old place shift up
    // once it is left. With from = 2 and gap 0, the result is 0. A gap of from or from + 1 both
    // give from, a no-op that requestMove ignores.
    return gap > from ? gap - 1 : gap;
}

void EditorListSection::showDropIndicator(int y)
{
    if (m_cards.isEmpty())
        return;
    const int gap = gapAt(y);
    // Midway between the cards around the gap (at the edge of the first or last).
    const QWidget *above = gap > 0 ? m_cards[gap - 1] : nullptr;
    const QWidget *below = gap < m_cards.size() ? m_cards[gap] : nullptr;
    const auto top = [this](const QWidget *card) { return card->parentWidget()->mapTo(this, card->pos()).y(); };
    int at = 0;
    // Between two cards, the bar goes midway between the upper card's bottom and the lower card's
    // top. Before the first card it goes 2 px above; after the last, 2 px below.
    if (above && below)
        at = (top(above) + above->height() + top(below)) / 2;
    else if (above)
        at = top(above) + above->height() + 2;
    else
        at = top(below) - 2;
    const QWidget *card = above ? above : below;
    const int x = card->parentWidget()->mapTo(this, card->pos()).x();
    // A 3 px bar centred on `at`, aligned with the cards' left edge and width.
    m_indicator->setGeometry(x, at - 1, card->width(), 3);
    m_indicator->raise();
    m_indicator->show();
}

void EditorListSection::endDrag()
{
    // Clears the press, the drag flag, the indicator and the drag cursor.
    m_pressed = -1;
    m_dragging = false;
    m_indicator->hide();
    unsetCursor();
}

void EditorListSection::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering and moving are accepted only under the same conditions as the drop, so the cursor
    // shows whether a drop would be taken.
    if (m_movable && event->mimeData()->hasFormat(QLatin1String(kEntryMime)) && fromHere(event, this))
        event->acceptProposedAction();
}

void EditorListSection::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_movable && event->mimeData()->hasFormat(QLatin1String(kEntryMime)) && fromHere(event, this))
        event->acceptProposedAction();
}

void EditorListSection::dropEvent(QDropEvent *event)
{
    if (!m_movable || !event->mimeData()->hasFormat(QLatin1String(kEntryMime)) || !fromHere(event, this))
        return;
    bool ok = false;
    // A payload that is not an integer is ignored. The index range is checked later by
    // requestMove.
    const int from = event->mimeData()->data(QLatin1String(kEntryMime)).toInt(&ok);
    if (!ok)
        return;
    event->acceptProposedAction();
    const int to = dropIndex(from, event->position().toPoint().y());
    // After the drag's own event loop: the owner rebuilds the cards.
    QTimer::singleShot(0, this, [this, from, to] { requestMove(from, to); });
}

bool EditorListSection::eventFilter(QObject *watched, QEvent *event)
{
    if (m_movable) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const int at = cardIndexOf(watched);
            // Only Alt alone counts; Alt+Shift+Up does not move. The key is consumed, so the
            // focused button never sees it.
            if (at >= 0 && key->modifiers() == Qt::AltModifier
                && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
                requestMove(at, key->key() == Qt::Key_Up ? at - 1 : at + 1);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // A press outside any card stores -1, so the move and release branches below stay
                // idle.
                m_pressed = cardIndexOf(watched);
                m_pressAt = mouse->globalPosition().toPoint();
                m_dragging = false;
            }
        } else if (event->type() == QEvent::MouseMove && m_pressed >= 0) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint global = mouse->globalPosition().toPoint();
            // The left button was released without a release reaching this filter, so the drag is
            // abandoned.
            if (!(mouse->buttons() & Qt::LeftButton)) {
                endDrag();
            } else if (m_dragging
                       || (global - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                if (!m_dragging) {
                    m_dragging = true;
                    setCursor(Qt::ClosedHandCursor);
                    // A drag that began on a button is no press of it.
                    if (auto *button = qobject_cast<QAbstractButton *>(watched))
                        button->setDown(false);
                }
                // While dragging, moves are consumed, so buttons under the pointer do not react to
                // them.
                showDropIndicator(mapFromGlobal(global).y());
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease && m_pressed >= 0) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const int from = m_pressed;
            // Read before endDrag, which resets both.
            const bool dropped = m_dragging;
            endDrag();
            // A release without a drag falls through, so the card or button gets its normal click.
            if (dropped) {
                const int to = dropIndex(from, mapFromGlobal(mouse->globalPosition().toPoint()).y());
                // Once the release is through: the owner rebuilds the cards.
                QTimer::singleShot(0, this, [this, from, to] { requestMove(from, to); });
                // The end of a drag is no tap on the card.
                return true;
            }
        }
    }
    // Only filtered objects arrive here: the edit, delete and add buttons always; the cards and
    // move buttons only in movable lists.
    if (event->type() == QEvent::FocusIn) {
        if (auto *w = qobject_cast<QWidget *>(watched)) {
            for (int i = 0; i < m_cards.size(); ++i)
                if (m_cards[i] == w || m_cards[i]->isAncestorOf(w))
                    m_lastFocused = i;
            if (w == m_add)
                m_lastFocused = -2;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool EditorListSection::restoreFocus()
{
    // -1 means no focus has been recorded, so the caller can place the focus elsewhere.
    if (m_lastFocused == -1)
        return false;
    QWidget *target = m_add;
    if (!m_cards.isEmpty() && m_lastFocused != -2)
        target = m_cards.value(qBound(0, m_lastFocused, int(m_cards.size()) - 1))
                     ->findChild<QToolButton *>(QStringLiteral("editButton"));
    if (!target)
        return false;
    if (target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // A card just built shows once the event loop runs: focus it then.
    QPointer<QWidget> later(target);
    // The QPointer skips the call if the button is destroyed first, for example by another
    // rebuild.
    QTimer::singleShot(0, target, [later] {
        if (later && later->isVisible())
            later->setFocus(Qt::OtherFocusReason);
    });
    return true;
}

void EditorListSection::setEntries(const QList<EditorListEntry> &entries)
{
    // The focus on a card that goes away comes back to the card in its place;
    // hiding the old cards moves the focus meanwhile, which must not count.
    // A drag names a card of the old list.
    endDrag();
    // Saved and restored after the rebuild, because hiding the old cards fires FocusIn events that
    // would overwrite it.
    const int lastFocused = m_lastFocused;
    QWidget *focused = QApplication::focusWidget();
    bool hadFocus = false;
    for (QWidget *card : std::as_const(m_cards))
        if (focused && (card == focused || card->isAncestorOf(focused)))
            hadFocus = true;
    for (QWidget *card : std::as_const(m_cards)) {
        card->hide();
        // Deleted later, not now, so a rebuild started from a card's own signal does not destroy
        // the card while its handler is still running.
        card->deleteLater();
    }
    m_cards.clear();
    for (int i = 0; i < entries.size(); ++i) {
        const EditorListEntry &entry = entries[i];
        auto *card = new EntryCard(this, 12);
        card->setObjectName(QStringLiteral("entryCard"));
        card->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 10, 8, 10);
        row->setSpacing(12);
        if (entry.icon) {
            auto *icon = new QLabel(card);
            icon->setFixedSize(40, 40);
            // The reference is copied into the lambda. The pixmap is drawn at the label's device
            // pixel ratio, so it stays sharp on high-density screens.
            m_theme.follow(icon, [icon, ref = *entry.icon](const ThemeColors &c) {
                icon->setPixmap(IconFont::pixmap(ref, 40, c.primary, icon->devicePixelRatioF()));
            });
            row->addWidget(icon);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = makePlainLabel(entry.title, card);
        title->setObjectName(QStringLiteral("entryTitle"));
        QFont tf = title->font();
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        title->setWordWrap(true);
        texts->addWidget(title);
        QLabel *subtitle = makePlainLabel(entry.subtitle, card);
        subtitle->setObjectName(QStringLiteral("entrySubtitle"));
        subtitle->setWordWrap(true);
        // An empty subtitle is hidden so it takes no height.
        subtitle->setVisible(!entry.subtitle.isEmpty());
        m_theme.follow(subtitle, [subtitle](const ThemeColors &c) {
            QPalette p = subtitle->palette();
            p.setColor(QPalette::WindowText, c.secondaryText);
            subtitle->setPalette(p);
        });
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        QToolButton *edit = makeIconButton(m_theme, QStringLiteral("edit"), QStringLiteral("Edit"), false, card);
        edit->setObjectName(QStringLiteral("editButton"));
        QToolButton *remove = makeIconButton(m_theme, QStringLiteral("delete"), QStringLiteral("Delete"), true, card);
        remove->setObjectName(QStringLiteral("deleteButton"));
        if (m_movable) {
            QToolButton *up = makeIconButton(m_theme, QStringLiteral("arrow_upward"), QStringLiteral("Move up (Alt+Up)"),
                                             false, card);
            up->setObjectName(QStringLiteral("moveUpButton"));
            up->setAccessibleName(QStringLiteral("Move up"));
            // The first card cannot move up and the last cannot move down.
            up->setEnabled(i > 0);
            QToolButton *down = makeIconButton(m_theme, QStringLiteral("arrow_downward"),
                                               QStringLiteral("Move down (Alt+Down)"), false, card);
            down->setObjectName(QStringLiteral("moveDownButton"));
            down->setAccessibleName(QStringLiteral("Move down"));
            down->setEnabled(i < entries.size() - 1);
            row->addWidget(up);
            row->addWidget(down);
            up->installEventFilter(this);
            down->installEventFilter(this);
            // Tab goes through the card from left to right.
            QWidget::setTabOrder(up, down);
            QWidget::setTabOrder(down, edit);
            QWidget::setTabOrder(edit, remove);
            // Each lambda captures the index of this build. setEntries builds every card again, so
            // the indexes stay in step with the list.
            connect(up, &QToolButton::clicked, this, [this, i] { requestMove(i, i - 1); });
            connect(down, &QToolButton::clicked, this, [this, i] { requestMove(i, i + 1); });
            // Filtering the card lets presses on its body start a drag, and lets Alt+Up and
            // Alt+Down work while the card itself has the focus.
            card->installEventFilter(this);
        }
        row->addWidget(edit);
        row->addWidget(remove);
        // A click on the card and its edit button both ask to edit the same entry.
        card->activated = [this, i] { emit editRequested(i); };
        edit->installEventFilter(this);
        remove->installEventFilter(this);
        connect(edit, &QToolButton::clicked, this, [this, i] { emit editRequested(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { emit deleteRequested(i); });
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    // The empty-list text shows only when there are no entries.
    m_empty->setVisible(entries.isEmpty());
    m_lastFocused = lastFocused;
    // The focus is restored only when it was inside the old cards, so a rebuild never takes the
    // focus from elsewhere.
    if (hadFocus)
        restoreFocus();
}
