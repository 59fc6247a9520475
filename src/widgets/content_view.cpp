// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/content_view.h"

#include "widgets/accessible_interfaces.h"

#include "content/content_document.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace {

// Without a width to wrap to, a view asks for no more than a comfortable line.
constexpr int kPreferredWidth = 480;

} // namespace

// Holds the document with its size caches, and the press and selection state the mouse and key
// handlers share.
struct ContentView::Private
{
    explicit Private(ContentContext context) : document(context) {}

    // Paint, hit tests and size queries all use this one document; each rewraps it, so every
    // handler lays it out to width() before asking it anything.
    mutable content::ContentDocument document; // laid out to whatever width is asked about
    // Laying out is the expensive part: remember heights per width, and the
    // width the text needs unwrapped, until the content changes.
    mutable QHash<int, int> heights;
    // -1 means the unwrapped width has not been measured since the last change.
    mutable int naturalWidth = -1;

    // Document position where a drag selection starts; -1 when the press hit a live element or no
    // text position.
    int anchor = -1;         // selection anchor while the button is down
    int selectionFrom = 0;
    int selectionTo = 0;
    int pressedElement = -1; // live element under the press
    bool pressed = false;
    bool selecting = false;
    // Lets the release after such a press tell it apart from a plain background click.
    bool clearedSelection = false; // the press only dropped a selection
    QPointF pressPoint;

    void layoutTo(int width) const
    {
        // A width of 0 or less lays the text out unwrapped.
        document.setTextWidth(width > 0 ? width : -1);
    }
    // Heights are cached per width; computing one leaves the document laid out at that width,
    // which is why callers lay out again before using it.
    int height(int width) const
    {
        if (const auto it = heights.constFind(width); it != heights.cend())
            return *it;
        layoutTo(width);
        // The laid-out height is rounded up, then capped by the style's maxHeight: 123.4 becomes
        // 124, and with a limit of 100 it becomes 100.
        int h = int(std::ceil(document.document()->size().height()));
        if (const int limit = document.style().maxHeight; limit > 0)
            h = std::min(h, limit);
        heights.insert(width, h);
        return h;
    }
    void invalidate()
    {
        // Every content, root or theme change calls this, since both cached sizes depend on the
        // layout.
        heights.clear();
        naturalWidth = -1;
    }
    // A selection exists only when selectionTo is past selectionFrom; equal bounds mean none.
    bool hasSelection() const { return selectionTo > selectionFrom; }
};

ContentView::ContentView(ContentContext context, QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>(context))
{
    // Screen readers read the painted text.
    accessibility::installInterfaces();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets layouts ask heightForWidth() for each width they try.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Tracking lets mouseMoveEvent switch the hover cursor without a button held.
    setMouseTracking(true);
    // The same limit caps the cached heights and clips painting.
    if (const int limit = d->document.style().maxHeight; limit > 0)
        setMaximumHeight(limit);
    d->document.setTheme(content::ContentTheme::fromPalette(palette(), font()));
    // Any layout change from the document drops both caches and asks the parent layout to measure
    // again.
    connect(&d->document, &content::ContentDocument::layoutChanged, this, [this] {
        d->invalidate();
        updateGeometry();
        update();
    });
    // Until content with live elements arrives, Tab skips the view and only a click focuses it.
    setFocusPolicy(Qt::ClickFocus);
}

ContentView::~ContentView() = default;

ContentContext ContentView::context() const
{
    return d->document.context();
}

void ContentView::setHtml(const QString &fragment)
{
    // Setting identical markup returns early, keeping the selection and focus policy.
    if (fragment == d->document.html())
        return;
    d->document.setHtml(fragment);
    // Old selection positions and the pressed element refer to the old text, so they are cleared.
    d->selectionFrom = d->selectionTo = 0;
    d->pressedElement = -1;
    d->invalidate();
    // Tab stops only where there is something to activate.
    setFocusPolicy(d->document.elementCount() > 0 ? Qt::StrongFocus : Qt::ClickFocus);
    updateGeometry();
    update();
}

QString ContentView::html() const
{
    return d->document.html();
}

void ContentView::setLessonSetRoot(const AssetBundle *assets, const std::optional<QString> &customBasePath)
{
    // A new root can change the text, so selection and caches are reset just as with new markup.
    d->document.setLessonSetRoot(assets, customBasePath);
    d->selectionFrom = d->selectionTo = 0;
    d->invalidate();
    updateGeometry();
    update();
}

void ContentView::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    d->document.setNetworkAccessManager(manager);
}

int ContentView::elementCount() const
{
    return d->document.elementCount();
}

QRect ContentView::elementRect(int index) const
{
    // Laid out to the current width first, because a height query may have left the document at
    // another.
    d->layoutTo(width());
    return d->document.elementRect(index).toAlignedRect();
}

QString ContentView::plainText() const
{
    return d->document.plainText();
}

QString ContentView::selectedText() const
{
    if (!d->hasSelection())
        return {};
    return d->document.text(d->selectionFrom, d->selectionTo);
}

QMimeData *ContentView::createMimeDataFromSelection() const
{
    // The caller owns the returned object; the clipboard takes it in this file's uses.
    auto *mime = new QMimeData;
    mime->setText(selectedText());
    return mime;
}

// A live element counts anywhere in its rect; other points count only on an exact text hit, so
// blank margins are not text.
bool ContentView::isOnText(const QPointF &pos) const
{
    d->layoutTo(width());
    if (d->document.elementAt(pos) >= 0)
        return true;
    return d->document.document()->documentLayout()->hitTest(pos, Qt::ExactHit) >= 0;
}

// Ends a press without emitting anything; a selection dragged or double-clicked during it is
// dropped, while one cleared by the press stays cleared.
void ContentView::cancelPress()
{
    if (!d->pressed)
        return;
    d->pressed = false;
    d->pressedElement = -1;
    d->anchor = -1;
    if (d->selecting && d->hasSelection()) {
        d->selectionFrom = d->selectionTo = 0;
        d->document.setSelection(0, 0);
        update();
    }
    d->selecting = false;
    d->clearedSelection = false;
}

bool ContentView::isPressed() const
{
    return d->pressed;
}

bool ContentView::hasHeightForWidth() const
{
    return true;
}

int ContentView::heightForWidth(int width) const
{
    return d->height(width);
}

QSize ContentView::sizeHint() const
{
    // The unwrapped width is measured once: ideal width plus the document margin on both sides,
    // rounded up.
    if (d->naturalWidth < 0) {
        d->layoutTo(-1);
        d->naturalWidth = int(std::ceil(d->document.document()->idealWidth()
                                        + 2 * d->document.document()->documentMargin()));
    }
    // A natural width of 300 gives 300; one of 900 is capped to 480, with the height taken at 480.
    const int w = std::min(d->naturalWidth, kPreferredWidth);
    return QSize(w, d->height(w));
}

QSize ContentView::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // At most 48 px wide and one line of the widget's font tall, so layouts may squeeze the view
    // hard.
    return QSize(std::min(hint.width(), 48), std::min(hint.height(), fontMetrics().height()));
}

void ContentView::paintEvent(QPaintEvent *event)
{
    // Painting uses the widget's own width, whatever width a size query last left.
    d->layoutTo(width());
    QPainter painter(this);
    painter.setClipRect(event->rect());
    // Text past maxHeight is clipped, matching the capped height.
    if (const int limit = d->document.style().maxHeight; limit > 0)
        painter.setClipRect(QRect(0, 0, width(), limit), Qt::IntersectClip);

    const content::ContentTheme &theme = d->document.theme();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The text colour comes from the content theme, not the palette.
    context.palette.setColor(QPalette::Text, theme.text);
    context.clip = event->rect();
    // A selection is drawn as an extra format over its range, in the theme's highlight colours.
    if (d->hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(d->document.document());
        selection.cursor.setPosition(d->selectionFrom);
        selection.cursor.setPosition(d->selectionTo, QTextCursor::KeepAnchor);
        selection.format.setBackground(theme.highlight);
        selection.format.setForeground(theme.highlightedText);
        context.selections.append(selection);
    }
    d->document.document()->documentLayout()->draw(&painter, context);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The document is rewrapped to the new width before the repaint.
    d->layoutTo(width());
    update();
}

void ContentView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class and leave press state untouched.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    d->layoutTo(width());
    d->pressed = true;
    d->selecting = false;
    d->pressPoint = event->position();
    d->pressedElement = d->document.elementAt(event->position());
    // A press on a live element gets no anchor, so dragging from it never selects; elsewhere the
    // fuzzy hit takes the nearest text position.
    d->anchor = d->pressedElement >= 0
                    ? -1
                    : d->document.document()->documentLayout()->hitTest(event->position(), Qt::FuzzyHit);
    // A press while text is selected only clears that selection; the flag keeps the release from
    // counting as a background click.
    d->clearedSelection = d->hasSelection();
    if (d->clearedSelection) {
        d->selectionFrom = d->selectionTo = 0;
        d->document.setSelection(0, 0);
        update();
    }
    event->accept();
}

void ContentView::mouseMoveEvent(QMouseEvent *event)
{
    d->layoutTo(width());
    if (!d->pressed) {
        if (d->document.elementAt(event->position()) >= 0)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        return;
    }
    // Without a button held, only the hover cursor changes; a press on an element or with no
    // anchor never selects.
    if (d->pressedElement >= 0 || d->anchor < 0)
        return;
    // Moves shorter than the start-drag distance, measured as Manhattan length, keep a jittery
    // click from becoming a selection.
    if (!d->selecting
        && (event->position() - d->pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    d->selecting = true;
    const int position = d->document.document()->documentLayout()->hitTest(event->position(), Qt::FuzzyHit);
    if (position < 0)
        return;
    // The bounds are ordered, so dragging backwards from the anchor selects the same way as
    // forwards.
    d->selectionFrom = std::min(d->anchor, position);
    d->selectionTo = std::max(d->anchor, position);
    d->document.setSelection(d->selectionFrom, d->selectionTo);
    update();
}

void ContentView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !d->pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    d->layoutTo(width());
    d->pressed = false;
    // pressedElement is read and reset to -1 in one step, so no later release acts on it again.
    const int pressedElement = std::exchange(d->pressedElement, -1);
    if (pressedElement >= 0) {
        // A press and release on the same element is a tap on it, and on it alone.
        if (d->document.elementAt(event->position()) == pressedElement) {
            const content::LiveElement &element = d->document.element(pressedElement);
            // Speech elements ask to be spoken; every other kind asks to be played, each with the
            // element's activation value.
            if (element.kind == content::LiveKind::Speech)
                emit speakRequested(element.activation);
            else
                emit playRequested(element.activation);
        }
        return;
    }
    // A background click needs a press that neither dragged, nor left a selection, nor cleared
    // one.
    if (!d->selecting && !d->hasSelection() && !d->clearedSelection)
        emit backgroundClicked();
    d->selecting = false;
}

void ContentView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    d->layoutTo(width());
    const int element = d->document.elementAt(event->position());
    if (element >= 0) {
        // Every tap on an element counts, the second of a double click too.
        d->pressed = true;
        // The release that follows is then handled as a tap on this element, so it emits again.
        d->pressedElement = element;
        return;
    }
    const int position = d->document.document()->documentLayout()->hitTest(event->position(), Qt::FuzzyHit);
    if (position < 0)
        return;
    QTextCursor cursor(d->document.document());
    cursor.setPosition(position);
    // The fuzzy hit position is widened to the whole word under it, which becomes the selection.
    cursor.select(QTextCursor::WordUnderCursor);
    d->pressed = true;
    d->selecting = true; // the release after it is no background click
    d->selectionFrom = cursor.selectionStart();
    d->selectionTo = cursor.selectionEnd();
    d->document.setSelection(d->selectionFrom, d->selectionTo);
    update();
}

void ContentView::keyPressEvent(QKeyEvent *event)
{
    // Copy with nothing selected is still accepted, so the shortcut goes no further.
    if (event == QKeySequence::Copy) {
        if (d->hasSelection())
            QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        d->selectionFrom = 0;
        // characterCount() includes the final paragraph separator, so subtracting one selects all
        // visible text without it.
        d->selectionTo = d->document.document()->characterCount() - 1;
        d->document.setSelection(d->selectionFrom, d->selectionTo);
        update();
        event->accept();
        return;
    }
    // focusedElement() is -1 when no element has keyboard focus; Enter and Space then fall through
    // to the base class.
    const int focused = d->document.focusedElement();
    const bool activate = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                       || event->key() == Qt::Key_Space;
    if (activate && focused >= 0 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const content::LiveElement &element = d->document.element(focused);
        if (element.kind == content::LiveKind::Speech)
            emit speakRequested(element.activation);
        else
            emit playRequested(element.activation);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ContentView::focusInEvent(QFocusEvent *event)
{
    const int count = d->document.elementCount();
    // Tab into the view focuses the first element and Backtab the last; focus by click marks none.
    if (count > 0 && event->reason() == Qt::TabFocusReason)
        d->document.setFocusedElement(0);
    else if (count > 0 && event->reason() == Qt::BacktabFocusReason)
        d->document.setFocusedElement(count - 1);
    QWidget::focusInEvent(event);
    update();
}

void ContentView::focusOutEvent(QFocusEvent *event)
{
    // Leaving the view drops the element focus, so no element stays marked as focused.
    d->document.setFocusedElement(-1);
    QWidget::focusOutEvent(event);
    update();
}

bool ContentView::focusNextPrevChild(bool next)
{
    // Tab walks through the live elements first; past the last one the
    // focus moves on to the next widget as usual.
    const int count = d->document.elementCount();
    if (hasFocus() && count > 0) {
        const int focused = d->document.focusedElement();
        // With three elements: none focused and Tab gives 0, element 2 and Tab gives 3, out of
        // range, so the focus clears and moves on to the next widget.
        const int target = focused < 0 ? (next ? 0 : count - 1) : focused + (next ? 1 : -1);
        if (target >= 0 && target < count) {
            d->document.setFocusedElement(target);
            update();
            return true;
        }
        d->document.setFocusedElement(-1);
        update();
    }
    // Also reached when the view lacks focus or has no elements.
    return QWidget::focusNextPrevChild(next);
}

void ContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // The content theme is rebuilt from the current palette and font and compared with the one
        // in use.
        const content::ContentTheme theme = content::ContentTheme::fromPalette(palette(), font());
        if (theme == d->document.theme())
            return; // polishing sends such events without a change
        d->document.setTheme(theme);
        // A new theme relays the text, so the selection is cleared along with the caches.
        d->selectionFrom = d->selectionTo = 0;
        d->invalidate();
        updateGeometry();
        update();
    }
}

void ContentView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"));
    // Copy is enabled only with a selection, which the Copy branch below relies on.
    copy->setEnabled(d->hasSelection());
    QAction *all = menu.addAction(QStringLiteral("Select All"));
    // exec() blocks until the menu closes and returns nullptr when it is dismissed, so neither
    // branch runs.
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen == copy) {
        QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
    } else if (chosen == all) {
        d->selectionFrom = 0;
        d->selectionTo = d->document.document()->characterCount() - 1;
        d->document.setSelection(d->selectionFrom, d->selectionTo);
        update();
    }
    event->accept();
}
