// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QList>
#include <QWidget>
#include <functional>

class ContentView;
class QPainter;
class QScrollArea;
class TableGrid;
class Theme;
struct ThemeColors;

// The slightly raised card that tables, their notes and the table lists are
// drawn on, so that all of them look alike. `hovered` darkens it a little.
void paintTableCard(QPainter &painter, const QRectF &rect, const ThemeColors &colors, bool hovered = false);

// One grammar table on a card: its title, then the data table with a tinted
// heading row. The data table is at least as wide as the card and scrolls
// sideways when its columns need more room. Every row shows exactly one cell
// per column: short rows are filled up with empty cells, long rows are cut.
// A cell shows at most 50 px of its content. A table without columns shows
// its title alone.
//
// Every rendered piece (title, cells, rendered headers) that holds markup is
// handed to `wireContent` before its content is set, which makes its speech
// and sound elements work and its images load (the screens pass
// media::attach); plain text cells skip it.
//
// Sizing is height-for-width; the widths of the columns are measured once,
// and the row heights once per distinct set of column widths, so a wide
// table costs nothing more when the window is resized.
class TableView : public QWidget
{
    Q_OBJECT
public:
    // How the column headers are drawn: as rendered markup (speech elements
    // live), or as the header strings in plain bold text.
    enum class Headers { Rendered, PlainBold };

    using ContentWiring = std::function<void(ContentView *)>;

    TableView(Theme &theme, ContentWiring wireContent, const Table &table, Headers headers = Headers::Rendered,
              QWidget *parent = nullptr);
    ~TableView() override;

    int columnCount() const;
    int rowCount() const;
    ContentView *titleView() const { return m_title; }
    // A ContentView with rendered headers, else a QLabel; null out of range.
    QWidget *headerWidget(int column) const;
    // Null out of range (also for cells cut from a long row).
    ContentView *cellView(int row, int column) const;
    // The sideways-scrolling data table; null for a table without columns.
    QScrollArea *dataArea() const { return m_area; }
    // Top and height of a data row inside the data table (row -1 is the
    // heading row), at the current width.
    QPair<int, int> rowSpan(int row) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Outer margin above and below the card, and the card's padding.
    static constexpr int kMargin = 8;
    static constexpr int kPadding = 12;
    static constexpr int kTitleGap = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Places the title and the data table for the current width.
    void relayout();
    int innerWidth(int width) const { return qMax(0, width - 2 * kPadding); }
    int titleHeight(int inner) const;
    int dataHeight(int inner) const;

    Theme &m_theme;
    ContentView *m_title;
    QScrollArea *m_area = nullptr;
    TableGrid *m_grid = nullptr;
};
