// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/scroll_page.h"

#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

// Half of what is left beyond kReadingWidth goes to each side, and it never goes below zero: 1000
// px gives (1000 - 800) / 2 = 100, while 600 px gives a negative value that is clamped to 0, so a
// narrow window uses its full width.
int readingInset(int available)
{
    return qMax(0, (available - kReadingWidth) / 2);
}

// The body widget is capped at kReadingWidth and sits alone in a horizontal row. Stretch factor 1
// gives that row all of the spare height in `outer`. The returned layout belongs to `body`, so
// what the caller adds ends up inside the capped column.
QVBoxLayout *addReadingColumn(QBoxLayout *outer, QWidget *parent, const QMargins &margins, int spacing)
{
    auto *body = new QWidget(parent);
    body->setMaximumWidth(kReadingWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    auto *centre = new QHBoxLayout;
    centre->addWidget(body);
    outer->addLayout(centre, 1);
    return column;
}

// Any modifier other than the keypad one lets the key pass, so Ctrl+Home or Shift+PageDown still
// reach the focused widget. A null area also passes every key, so the caller may accept only when
// this returns true.
bool scrollPageByKey(QAbstractScrollArea *area, const QKeyEvent *event)
{
    if (!area || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QScrollBar *bar = area->verticalScrollBar();
    // triggerAction moves the bar the way a user action on it would, so anything listening to the
    // bar follows along.
    switch (event->key()) {
    case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); return true;
    case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); return true;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    default: return false;
    }
}

PageScrollArea::PageScrollArea(QWidget *parent) : QScrollArea(parent), m_column(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    // With a resizable widget the centre widget always spans the viewport width, and that is what
    // lets the column be centred inside it.
    setWidgetResizable(true);
    // The column is never wider than the viewport, so a horizontal bar would have nothing to
    // scroll.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // NoFocus keeps Tab off the area itself and lets it move between the controls in the column
    // instead.
    setFocusPolicy(Qt::NoFocus);
    // Each arrow key or wheel step moves the page 24 px.
    verticalScrollBar()->setSingleStep(24);
    m_column->setObjectName(QStringLiteral("pageColumn"));
    m_column->setMaximumWidth(kReadingWidth);
    auto *center = new QWidget;
    center->setObjectName(QStringLiteral("pageCenter"));
    auto *centerLayout = new QHBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->addWidget(m_column);
    setWidget(center);
}

// Only the four page keys are handled here; arrows and everything else go to QScrollArea's own
// handling.
void PageScrollArea::keyPressEvent(QKeyEvent *event)
{
    if (scrollPageByKey(this, event)) {
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

ReadingListView::ReadingListView(QWidget *parent) : QListView(parent) {}

// The values are kept so that every later resize can apply them again together with the side
// insets.
void ReadingListView::setVerticalMargins(int top, int bottom)
{
    m_top = top;
    m_bottom = bottom;
    updateMargins();
}

// The margins are updated before the base resize runs, so the viewport is laid out with the new
// insets.
void ReadingListView::resizeEvent(QResizeEvent *event)
{
    updateMargins();
    QListView::resizeEvent(event);
}

void ReadingListView::updateMargins()
{
    // The scroll bar's room is left out, so the column sits where a page's
    // column would.
    const int bar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    // For example, a width of 1016 with a 16 px bar gives readingInset(1000) = 100 on each side.
    const int inset = readingInset(width() - bar);
    const QMargins wanted(inset, m_top, inset, m_bottom);
    // Margins are set only when they change, which avoids a relayout of the viewport on every
    // resize.
    if (viewportMargins() != wanted)
        setViewportMargins(wanted);
}

// The keeper is a child of the screen, so it is destroyed together with it.
FocusKeeper::FocusKeeper(QWidget *screen, QWidget *fallback)
    : QObject(screen), m_screen(screen), m_fallback(fallback)
{
    screen->installEventFilter(this);
}

bool FocusKeeper::eventFilter(QObject *watched, QEvent *event)
{
    // The screen is hidden when another screen covers it. Only focus strictly inside the screen is
    // recorded, never the screen itself. The event is then passed on, so the screen still sees its
    // Hide.
    if (watched == m_screen && event->type() == QEvent::Hide) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus != m_screen && m_screen->isAncestorOf(focus))
            m_last = focus;
    }
    return QObject::eventFilter(watched, event);
}

// This must run after the screen is shown again, because it tests whether the current focus is
// visible.
void FocusKeeper::restore()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != m_screen && m_screen->isAncestorOf(focus) && focus->isVisible())
        return; // already somewhere to be seen
    // m_last is a QPointer, so a remembered widget that was deleted reads as null and the fallback
    // is used. isVisibleTo checks against the screen rather than the window.
    QWidget *target = m_last && m_last->isVisibleTo(m_screen) && m_last->isEnabled() ? m_last.data() : m_fallback.data();
    // The remembered widget is cleared so that a later restore cannot jump back to an old place.
    // When both the remembered widget and the fallback are null, the focus is left as it is.
    m_last = nullptr;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

namespace {

// Takes the page keys that reach the screen itself (the focus is on the
// title bar, or on nothing) to the page.
class PageKeys : public QObject
{
public:
    PageKeys(QAbstractScrollArea *area, QObject *parent) : QObject(parent), m_area(area) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true stops the key at the screen, so it is not passed on further.
        if (event->type() == QEvent::KeyPress && scrollPageByKey(m_area, static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractScrollArea *m_area;
};

} // namespace

void installPageKeys(QWidget *screen, QAbstractScrollArea *area)
{
    // The filter's parent is the screen, so it lives exactly as long as the screen does.
    screen->installEventFilter(new PageKeys(area, screen));
}

ScrollPage buildScrollPage(Screen *screen, const QString &title, const QMargins &margins, int spacing)
{
    ScrollPage page;
    auto *outer = new QVBoxLayout(screen);
    // Zero margins and spacing let the title bar and the page reach the edges of the screen.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    page.bar = new AppBar(title, AppBar::Leading::Back, screen);
    // The back button asks the screen first, as Escape does.
    QObject::connect(page.bar, &AppBar::backRequested, screen, [screen] {
        if (screen->handleBack())
            return;
        // Without an AppShell above the screen, the back button does nothing.
        if (AppShell *shell = AppShell::of(screen))
            shell->navigator().popScreen(screen);
    });
    outer->addWidget(page.bar);

    page.scroll = new PageScrollArea(screen);
    page.column = page.scroll->column();
    // The caller's layout is put on the column, so everything added to it stays within
    // kReadingWidth.
    page.layout = new QVBoxLayout(page.column);
    page.layout->setContentsMargins(margins);
    page.layout->setSpacing(spacing);
    outer->addWidget(page.scroll, 1);
    // Page keys are installed on the screen as well, for key presses that no widget inside takes.
    installPageKeys(screen, page.scroll);
    return page;
}
