// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/table_list_screen.h"

#include "screens/table_exercise_setup_screen.h"

#include "screens/app_context.h"
#include "screens/table_details_screen.h"
#include "content/content_markup.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/theme.h"
#include "widgets/navigator.h"
#include "widgets/table_view.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

void TableCardModel::setTables(QList<const Table *> tables)
{
    // The reset makes attached views drop every old row; the pointers point into a list the caller
    // keeps, which has to outlive this model.
    beginResetModel();
    m_tables = std::move(tables);
    endResetModel();
}

const Table *TableCardModel::tableAt(int row) const
{
    // Out-of-range rows give null, which data() turns into an empty QVariant.
    return row >= 0 && row < m_tables.size() ? m_tables.at(row) : nullptr;
}

int TableCardModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_tables.size());
}

QVariant TableCardModel::data(const QModelIndex &index, int role) const
{
    const Table *table = tableAt(index.row());
    if (!table)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    // Views and assistive tools get the title without its markup; TitleMarkupRole keeps the raw
    // string.
    case Qt::AccessibleTextRole: return markup::stripHtmlTags(table->title);
    case TitleMarkupRole: return table->title;
    default: return {};
    }
}

TableCardDelegate::TableCardDelegate(Theme &theme, int cardHeight, QObject *parent)
    : QStyledItemDelegate(parent), m_theme(theme), m_cardHeight(cardHeight)
{
}

namespace {

QRectF cardRect(const QRect &rowRect)
{
    // Insets the row by 16 on each side and 5 above and below: a 400 by 78 row at the origin gives
    // a card at (16, 5), 368 by 68.
    return QRectF(rowRect).adjusted(16, 5, -16, -5);
}

QRectF iconRect(const QRectF &card)
{
    // A kIconSize square 18 pixels in from the card's left edge, centred vertically on the card.
    return {card.left() + 18, card.center().y() - TableCardDelegate::kIconSize / 2.0, qreal(TableCardDelegate::kIconSize),
            qreal(TableCardDelegate::kIconSize)};
}

} // namespace

QRect TableCardDelegate::playRect(const QRect &rowRect)
{
    const QRectF card = cardRect(rowRect);
    // Static so the list's hit test uses the same geometry the painting does. Continuing the 400
    // by 78 example, the card's right edge is 384, so the 36 by 36 button sits at (330, 21).
    return QRectF(card.right() - 18 - 36, card.center().y() - 18, 36, 36).toAlignedRect();
}

QRect TableCardDelegate::titleRect(const QRect &rowRect) const
{
    const QRectF card = cardRect(rowRect);
    const QRectF icon = iconRect(card);
    const qreal right = playRect(rowRect).left() - 12;
    // The title runs from 16 pixels after the icon to 12 before the play button, inset 8 at top
    // and bottom.
    const QRectF title(icon.right() + 16, card.top() + 8, right - (icon.right() + 16), card.height() - 16);
    return title.toAlignedRect();
}

QSize TableCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row has the fixed height given to the constructor (78 in the list screen) and the
    // view's full width.
    return {option.rect.width(), m_cardHeight};
}

QPixmap TableCardDelegate::cardPixmap(const QSize &rowSize, bool hovered, qreal dpr) const
{
    const ThemeColors &colors = m_theme.colors();
    // The cache is keyed on row size, pixel ratio and the dark flag; a change in any one drops
    // both drawings, which are then remade on demand.
    if (m_cache.rowSize != rowSize || m_cache.dpr != dpr || m_cache.dark != colors.dark) {
        m_cache = CardCache{rowSize, dpr, colors.dark, {}, {}};
    }
    QPixmap &pixmap = hovered ? m_cache.hovered : m_cache.normal;
    if (pixmap.isNull()) {
        // The pixmap is sized in device pixels and then tagged with the ratio: a 400 by 78 row at
        // a ratio of 2 gives 800 by 156 pixels drawn at 400 by 78.
        pixmap = QPixmap(rowSize * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const QRectF card = cardRect(QRect(QPoint(), rowSize));
        paintTableCard(p, card, colors, hovered);
        IconFont::paint(&p, iconRect(card), IconRef{QStringLiteral("table_chart"), IconStyle::Outlined},
                        colors.primary);
        // The play glyph is drawn 3 pixels inside its click area on every side.
        const QRectF play = QRectF(playRect(QRect(QPoint(), rowSize))).adjusted(3, 3, -3, -3);
        IconFont::paint(&p, play, IconRef{QStringLiteral("play_circle"), IconStyle::Filled}, colors.primary);
    }
    return pixmap;
}

void TableCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ThemeColors &colors = m_theme.colors();
    // Hover state reaches the option only because the list sets WA_Hover on its viewport.
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = option.state & QStyle::State_HasFocus;
    painter->save();
    // Every card looks the same but for its title: one drawing serves all
    // (painting the raised card afresh for each row costs more than the rest).
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(option.rect.topLeft(), cardPixmap(option.rect.size(), hovered, dpr));
    if (focused)
        Theme::paintFocusRing(*painter, cardRect(option.rect), 12, colors.focusRing);
    // Only the title is drawn per row, on top of the shared card drawing.
    paintTitle(painter, titleRect(option.rect), option, index);
    painter->restore();
}

void TableCardDelegate::paintTitle(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QFont font = option.font;
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    const QFontMetrics fm(font);
    painter->setFont(font);
    painter->setPen(m_theme.colors().text);
    // One line: line breaks written into the title count as spaces here.
    QString title = index.data(Qt::DisplayRole).toString();
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A title too long for its space is cut with an ellipsis at the right.
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(title, Qt::ElideRight, rect.width()));
}

TableCardList::TableCardList(QWidget *parent) : ReadingListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    // Rows are all one height, so uniform sizes hold; scrolling is by pixel, in steps of 24.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    // Hover on the viewport is what lets the delegate draw the hovered card.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(false);
    setSpacing(0);
    setVerticalMargins(6, 6);
}

void TableCardList::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Only a left press on a row is remembered; anything else stores -1, so its release activates
    // nothing.
    m_pressedRow = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    ReadingListView::mousePressEvent(event);
}

void TableCardList::mouseReleaseEvent(QMouseEvent *event)
{
    // exchange() clears the press at every release, whichever way this returns.
    const int pressed = std::exchange(m_pressedRow, -1);
    ReadingListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Press and release must be on the same row, so dragging from one card to another opens
    // neither.
    if (!index.isValid() || index.row() != pressed)
        return;
    // The play area is tested first, so a click there drills the table and never opens it.
    if (TableCardDelegate::playRect(visualRect(index)).contains(pos)) {
        emit playActivated(pressed);
        return;
    }
    // An installed click filter can take the click by returning true, and then no card opens.
    if (m_clickFilter && m_clickFilter(pressed, pos))
        return;
    emit cardActivated(pressed);
}

void TableCardList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            emit cardActivated(currentIndex().row());
            event->accept();
            return;
        }
        break;
    case Qt::Key_T:
        // T drills only with no modifier held, leaving shortcuts such as Ctrl+T to the base view.
        if (currentIndex().isValid() && event->modifiers() == Qt::NoModifier) {
            emit playActivated(currentIndex().row());
            event->accept();
            return;
        }
        break;
    default: break;
    }
    // Other keys, and these ones with no current row, go to the base view.
    ReadingListView::keyPressEvent(event);
}

TableListScreen::TableListScreen(AppContext &context, QList<Table> tables, LessonPtr lesson, QWidget *parent)
    : Screen(parent), m_ctx(context), m_tables(std::move(tables)), m_lesson(std::move(lesson)),
      m_model(new TableCardModel(this)), m_list(new TableCardList(this))
{
    setObjectName(QStringLiteral("tableListScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Tables"), AppBar::Leading::Back, this);
    connect(bar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });
    layout->addWidget(bar);

    // The rows point into m_tables, which is not changed after this, so the pointers stay valid
    // for the screen's lifetime.
    QList<const Table *> rows;
    rows.reserve(m_tables.size());
    // std::as_const keeps the loop from detaching the implicitly shared list, so the addresses
    // taken are those of the list this screen owns.
    for (const Table &table : std::as_const(m_tables))
        rows.append(&table);
    m_model->setTables(std::move(rows));

    m_list->setObjectName(QStringLiteral("tableList"));
    m_list->setAccessibleName(bar->title());
    m_list->setModel(m_model);
    // Each card is 78 pixels high; the delegate belongs to the list and is deleted with it.
    m_list->setItemDelegate(new TableCardDelegate(m_ctx.theme, 78, m_list));
    layout->addWidget(m_list, 1);
    connect(m_list, &TableCardList::cardActivated, this, &TableListScreen::openTable);
    connect(m_list, &TableCardList::playActivated, this, &TableListScreen::tryTable);
    m_list->setToolTip(QStringLiteral("Enter opens a table; T or its play button drills it"));
    m_focus = new FocusKeeper(this, m_list);
    // A theme change repaints the cards; the delegate's cached drawings are rebuilt when the dark
    // flag differs.
    connect(&m_ctx.theme, &Theme::changed, m_list->viewport(), qOverload<>(&QWidget::update));
}

void TableListScreen::openTable(int index)
{
    if (index < 0 || index >= m_tables.size())
        return;
    // The details screen gets the whole list and the index, so it can page through every table
    // from the one clicked.
    m_ctx.shell.navigator().push(new TableDetailsScreen(m_ctx, m_tables, index, m_lesson));
}

void TableListScreen::tryTable(int index)
{
    // Out-of-range indexes are ignored; the exam check is left to showTableExerciseSetup.
    if (index >= 0 && index < m_tables.size())
        ExerciseInitiationService::showTableExerciseSetup(m_ctx, m_lesson, m_tables[index]);
}

void TableListScreen::onShown()
{
    // The cards take the keys; back from a table, the focus is where it was.
    m_focus->restore();
}
