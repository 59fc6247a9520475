// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/table_view.h"

#include "widgets/content_view.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>

void paintTableCard(QPainter &painter, const QRectF &rect, const ThemeColors &colors, bool hovered)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal radius = 12;
    // A soft shadow under the card: two rings growing downwards.
    if (!colors.dark) {
        painter.setPen(Qt::NoPen);
        for (int i = 2; i >= 1; --i) {
            painter.setBrush(QColor(0, 0, 0, i == 2 ? 8 : 14));
            painter.drawRoundedRect(rect.adjusted(-i + 1, -i + 2, i - 1, i), radius + i, radius + i);
        }
    }
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    QColor background = colors.surface;
    if (hovered)
        background = colors.dark ? background.lighter(118) : background.darker(103);
    painter.fillPath(path, background);
    painter.setPen(QPen(colors.dark ? colors.divider.lighter(115) : colors.divider, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

namespace {

constexpr int kCellHPad = 12;
constexpr int kCellVPad = 7;
constexpr int kHeaderVPad = 10;
constexpr int kHeaderMinHeight = 44;
constexpr int kRowMinHeight = 38;
constexpr int kCellMaxHeight = 50; // the most of a cell's content that is shown
constexpr int kMinColumn = 56;
constexpr int kMaxColumn = 320;    // wider content wraps
constexpr qreal kGridRadius = 8;

// The heading row's tint: blue at alpha 26 of 255.
const QColor kHeadingTint(0x21, 0x96, 0xF3, 26);

} // namespace

// The data table itself: one header per column, one cell per column in each
// row, laid out by hand (a grid layout asks every cell for its height far
// more often than this does).
class TableGrid : public QWidget
{
public:
    TableGrid(Theme &theme, TableView::ContentWiring wireContent, const Table &table, QWidget *parent)
        : QWidget(parent), m_theme(theme), m_wireContent(std::move(wireContent)), m_columns(int(table.columns.size())), m_rows(int(table.data.size()))
    {
    }

    // Creates the headers and cells. Done once the grid sits where it will
    // stay: moving a widget to another parent restyles everything on it, which
    // for hundreds of cells costs more than making them.
    void populate(const Table &table, TableView::Headers headers)
    {
        m_headers.reserve(m_columns);
        for (const QString &header : table.columns) {
            if (headers == TableView::Headers::Rendered) {
                m_headers.append(makeView(ContentContext::TableColumnHeader, header));
            } else {
                auto *label = new QLabel(header, this);
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                // The size of the rendered cells below it.
                QFont bold = label->font();
                bold.setPixelSize(16);
                bold.setWeight(QFont::Bold);
                label->setFont(bold);
                m_headers.append(label);
            }
        }
        m_cells.reserve(qsizetype(m_rows) * m_columns);
        for (const QList<TableCell> &row : table.data) {
            // Short rows are filled up with empty cells.
            for (int c = 0; c < m_columns; ++c)
                m_cells.append(makeView(ContentContext::TableCell, c < row.size() ? row.at(c).content : QString()));
        }
    }

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }
    QWidget *header(int column) const { return column >= 0 && column < m_columns ? m_headers.at(column) : nullptr; }
    ContentView *cell(int row, int column) const
    {
        if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
            return nullptr;
        return m_cells.at(qsizetype(row) * m_columns + column);
    }

    // The width the columns want, before any stretching.
    int naturalWidth() const
    {
        measureColumns();
        int sum = 0;
        for (int w : m_natural)
            sum += w;
        return sum;
    }

    int heightFor(int width) const { return layoutFor(width).height; }

    QPair<int, int> rowSpan(int row) const
    {
        const Layout &l = layoutFor(width());
        const int index = row + 1;
        if (index < 0 || index >= l.rowY.size())
            return {0, 0};
        return {l.rowY.at(index), l.rowH.at(index)};
    }

    // Called when the size of some header or cell changed after the fact
    // (an image arrived, the content was replaced).
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

    bool event(QEvent *event) override
    {
        // A header or cell asks for another size: measure everything anew.
        if (event->type() == QEvent::LayoutRequest) {
            m_natural.clear();
            m_layout = Layout{};
            if (m_onChanged)
                m_onChanged();
            place();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (m_columns == 0)
            return;
        const ThemeColors &colors = m_theme.colors();
        const Layout &l = layoutFor(width());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outline = QRectF(0, 0, width(), l.height).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath frame;
        frame.addRoundedRect(outline, kGridRadius, kGridRadius);
        p.save();
        p.setClipPath(frame);
        p.fillRect(QRectF(0, 0, width(), l.rowH.at(0)), kHeadingTint);
        p.restore();

        QColor line = colors.divider;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(line, 1));
        for (int r = 1; r < l.rowY.size(); ++r)
            p.drawLine(QPointF(1, l.rowY.at(r)), QPointF(width() - 2, l.rowY.at(r)));
        QColor faint = line;
        faint.setAlpha(colors.dark ? 150 : 170);
        p.setPen(QPen(faint, 1));
        for (int c = 1; c < m_columns; ++c)
            p.drawLine(QPointF(l.colX.at(c), 1), QPointF(l.colX.at(c), l.height - 2));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(line, 1));
        p.drawPath(frame);
    }

private:
    ContentView *makeView(ContentContext context, const QString &html)
    {
        auto *view = new ContentView(context, this);
        // Text without any tag has nothing to speak, play or load: most cells
        // of a grammar table are such, and skip the wiring.
        if (html.contains(QLatin1Char('<')) && m_wireContent)
            m_wireContent(view);
        view->setHtml(html);
        return view;
    }

    struct Layout
    {
        QList<int> colW;      // the widths the layout was computed for (its key)
        QList<int> colX;
        QList<int> rowY;      // index 0 is the heading row
        QList<int> rowH;
        QList<int> contentH;  // per header and cell, row-major after the headers
        QList<int> rowTop;    // where the row's content starts
        int height = 0;
    };

    static int naturalWidthOf(const QWidget *widget)
    {
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            return label->fontMetrics()
                       .boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, label->text())
                       .width()
                   + 1;
        return widget->sizeHint().width();
    }

    void measureColumns() const
    {
        if (m_natural.size() == m_columns)
            return;
        m_natural.clear();
        for (int c = 0; c < m_columns; ++c) {
            int w = naturalWidthOf(m_headers.at(c));
            for (int r = 0; r < m_rows; ++r)
                w = qMax(w, naturalWidthOf(cell(r, c)));
            m_natural.append(qBound(kMinColumn, w + 2 * kCellHPad, kMaxColumn));
        }
    }

    // Column widths for `width`: the natural ones, with what is left over
    // shared out evenly so that the table fills the space it is given.
    QList<int> columnWidths(int width) const
    {
        measureColumns();
        QList<int> widths = m_natural;
        const int extra = width - naturalWidth();
        if (extra > 0 && m_columns > 0) {
            for (int c = 0; c < m_columns; ++c)
                widths[c] += extra / m_columns + (c >= m_columns - extra % m_columns ? 1 : 0);
        }
        return widths;
    }

    const Layout &layoutFor(int width) const
    {
        QList<int> widths = columnWidths(width);
        if (widths == m_layout.colW && !m_layout.rowY.isEmpty())
            return m_layout;
        Layout l;
        l.colW = std::move(widths);
        int x = 0;
        for (int w : std::as_const(l.colW)) {
            l.colX.append(x);
            x += w;
        }
        if (m_columns == 0) {
            m_layout = l;
            return m_layout;
        }
        l.contentH.reserve(qsizetype(m_rows + 1) * m_columns);
        int y = 0;
        for (int r = -1; r < m_rows; ++r) {
            int tallest = 0;
            for (int c = 0; c < m_columns; ++c) {
                const int inner = qMax(1, l.colW.at(c) - 2 * kCellHPad);
                int h = 0;
                if (r < 0)
                    h = m_headers.at(c)->heightForWidth(inner);
                else
                    h = qMin(kCellMaxHeight, cell(r, c)->heightForWidth(inner));
                if (h < 0)
                    h = (r < 0 ? m_headers.at(c) : cell(r, c))->sizeHint().height();
                l.contentH.append(h);
                tallest = qMax(tallest, h);
            }
            const int rowHeight = r < 0 ? qMax(kHeaderMinHeight, tallest + 2 * kHeaderVPad)
                                        : qMax(kRowMinHeight, tallest + 2 * kCellVPad);
            l.rowY.append(y);
            l.rowH.append(rowHeight);
            l.rowTop.append(y + (rowHeight - tallest) / 2);
            y += rowHeight;
        }
        l.height = y;
        m_layout = std::move(l);
        return m_layout;
    }

    void place()
    {
        if (m_columns == 0)
            return;
        const Layout &l = layoutFor(width());
        for (int r = -1; r < m_rows; ++r) {
            const int index = r + 1;
            for (int c = 0; c < m_columns; ++c) {
                QWidget *w = r < 0 ? m_headers.at(c) : cell(r, c);
                const int h = l.contentH.at(qsizetype(index) * m_columns + c);
                // The contents of a row start on one line, the tallest of them
                // centred in the row, so that first lines read across (a line
                // with a speech element is taller than one without). Each is as
                // tall as its content: a cell at most kCellMaxHeight, the rest
                // is cut.
                w->setGeometry(l.colX.at(c) + kCellHPad, l.rowTop.at(index), qMax(1, l.colW.at(c) - 2 * kCellHPad),
                               h);
            }
        }
    }

    Theme &m_theme;
    TableView::ContentWiring m_wireContent;
    int m_columns;
    int m_rows;
    QList<QWidget *> m_headers;
    QList<ContentView *> m_cells; // row-major, m_columns per row
    mutable QList<int> m_natural;
    mutable Layout m_layout;
    std::function<void()> m_onChanged;
};

TableView::TableView(Theme &theme, ContentWiring wireContent, const Table &table, Headers headers, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_title(new ContentView(ContentContext::TableTitle, this))
{
    setObjectName(QStringLiteral("tableView"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_title->setObjectName(QStringLiteral("tableTitle"));
    if (wireContent)
        wireContent(m_title);
    m_title->setHtml(table.title);

    if (!table.columns.isEmpty()) {
        m_area = new QScrollArea(this);
        m_area->setObjectName(QStringLiteral("tableData"));
        // The one stop of a wide table for the keyboard: arrows scroll it.
        m_area->setAccessibleName(m_title->plainText().trimmed().isEmpty() ? QStringLiteral("Table")
                                                                            : m_title->plainText().trimmed());
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setWidgetResizable(false);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_area->setAutoFillBackground(false);
        m_area->viewport()->setAutoFillBackground(false);
        m_grid = new TableGrid(m_theme, std::move(wireContent), table, m_area);
        m_area->setWidget(m_grid);
        // The card shows through (setWidget turns filling on).
        m_grid->setAutoFillBackground(false);
        m_grid->populate(table, headers);
        m_grid->setOnChanged([this] {
            updateGeometry();
            relayout();
        });
    }
    connect(&m_theme, &Theme::changed, this, [this] {
        update();
        if (m_grid)
            m_grid->update();
    });
}

TableView::~TableView() = default;

int TableView::columnCount() const
{
    return m_grid ? m_grid->columnCount() : 0;
}

int TableView::rowCount() const
{
    return m_grid ? m_grid->rowCount() : 0;
}

QWidget *TableView::headerWidget(int column) const
{
    return m_grid ? m_grid->header(column) : nullptr;
}

ContentView *TableView::cellView(int row, int column) const
{
    return m_grid ? m_grid->cell(row, column) : nullptr;
}

QPair<int, int> TableView::rowSpan(int row) const
{
    return m_grid ? m_grid->rowSpan(row) : QPair<int, int>(0, 0);
}

int TableView::titleHeight(int inner) const
{
    const int h = m_title->heightForWidth(qMax(1, inner));
    return h >= 0 ? h : m_title->sizeHint().height();
}

int TableView::dataHeight(int inner) const
{
    if (!m_grid)
        return 0;
    const int natural = m_grid->naturalWidth();
    const int gridHeight = m_grid->heightFor(qMax(inner, natural));
    const int bar = natural > inner ? m_area->horizontalScrollBar()->sizeHint().height() + 2 : 0;
    return gridHeight + bar;
}

int TableView::heightForWidth(int width) const
{
    const int inner = innerWidth(width);
    int h = 2 * kMargin + 2 * kPadding + titleHeight(inner);
    if (m_grid)
        h += kTitleGap + dataHeight(inner);
    return h;
}

QSize TableView::sizeHint() const
{
    // The height at the width we have, once we have one: a height at any
    // other width would lay every cell out once more.
    const int natural = m_grid ? m_grid->naturalWidth() : m_title->sizeHint().width();
    const int width = qBound(200, natural + 2 * kPadding, 720);
    return {width, heightForWidth(testAttribute(Qt::WA_Resized) && this->width() > 0 ? this->width() : width)};
}

QSize TableView::minimumSizeHint() const
{
    // The height follows the width (heightForWidth); any width will do.
    return {2 * kPadding + kMinColumn, 0};
}

void TableView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintTableCard(p, QRectF(rect()).adjusted(0.5, kMargin + 0.5, -0.5, -kMargin - 0.5), m_theme.colors());
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool TableView::event(QEvent *event)
{
    // The title asks for another size.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        relayout();
        return true;
    }
    return QWidget::event(event);
}

void TableView::relayout()
{
    const int inner = innerWidth(width());
    int y = kMargin + kPadding;
    const int th = titleHeight(inner);
    m_title->setGeometry(kPadding, y, inner, th);
    y += th;
    if (!m_grid)
        return;
    y += kTitleGap;
    const int natural = m_grid->naturalWidth();
    const int gridWidth = qMax(inner, natural);
    m_area->setGeometry(kPadding, y, inner, dataHeight(inner));
    m_grid->resize(gridWidth, m_grid->heightFor(gridWidth));
}
