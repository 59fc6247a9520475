// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/table_details_editor_screen.h"

#include "screens/app_context.h"
#include "services/error_log_service.h"
#include "utils/boundary.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/card.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Minimum width in pixels given to every grid column, column title field and cell field, so a
// table with many columns grows wider than the window and scrolls sideways.
constexpr int kCellWidth = 170;


// The second field is set when the text holds "<tts" in any letter case, e.g. "Say <TTS>hi" gives
// true and "Say hi" gives false; each typed change recomputes it.
TableCell cellFromText(const QString &text)
{
    return TableCell{text, text.contains(QLatin1String("<tts"), Qt::CaseInsensitive)};
}

// numberedTitle(2) gives "Column 2"; used for the titles of new tables and of added columns.
QString numberedTitle(int number)
{
    return QStringLiteral("Column ") + QString::number(number);
}

} // namespace

TableDetailsEditorScreen::TableDetailsEditorScreen(AppContext &context, LessonPtr lesson, QString locale, Table table,
                                                   bool inCollection, bool isNew, QWidget *parent)
    : EditorScreen(context, QStringLiteral("Edit Table: ") + table.title, parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_opened(std::move(table)), m_inCollection(inCollection), m_isNew(isNew),
      m_title(new LabeledField(QStringLiteral("Table Title"), this)), m_gridScroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("tableDetailsEditorScreen"));
    if (m_isNew) {
        m_numRows = 3;
        m_numCols = 3;
        // Three rows of three default cells each, all empty.
        m_tableData = QList<QList<TableCell>>(3, QList<TableCell>(3));
        m_columnTitles = {numberedTitle(1), numberedTitle(2), numberedTitle(3)};
    } else {
        // Copies keep the text; the speakable-word mark is set again by typing.
        for (const QList<TableCell> &row : m_opened.data) {
            QList<TableCell> copy;
            for (const TableCell &cell : row)
                copy.append(TableCell{cell.content, false});
            m_tableData.append(copy);
        }
        // Sizes come from the data: the column count is read from the first row only, and
        // rebuildGrid shows each row with its own number of cells, so rows of 2 and 3 cells give
        // m_numCols 2 while the second row still shows 3 fields.
        m_numRows = int(m_tableData.size());
        m_numCols = m_tableData.isEmpty() ? 0 : int(m_tableData.first().size());
        m_columnTitles = m_opened.columns;
        // Each column gets a title slot; extra titles beyond the column count are kept, and
        // rebuildGrid shows a title field for every one.
        while (m_columnTitles.size() < m_numCols)
            m_columnTitles.append(QString());
    }

    // Hidden until selectRow gets a row; deleteSelectedRow acts on m_selectedRow.
    m_deleteRow = appBar()->addAction(QStringLiteral("delete"), QStringLiteral("Delete Row"),
                                      [this] { deleteSelectedRow(); }, QStringLiteral("deleteRowButton"));
    // A click on it must not take the focus from the row it deletes.
    m_deleteRow->setFocusPolicy(Qt::TabFocus);
    m_deleteRow->hide();

    m_title->setObjectName(QStringLiteral("tableTitleField"));
    m_title->lineEdit()->setText(m_opened.title);
    form()->addWidget(m_title);
    watch(m_title->lineEdit());

    auto *counters = new Card(this, 12);
    counters->setObjectName(QStringLiteral("countersCard"));
    auto *countersRow = new QHBoxLayout(counters);
    countersRow->setContentsMargins(16, 8, 16, 8);
    // Builds a label, minus button, count label and plus button and writes the new widgets back
    // through the reference parameters, so the member pointers below are set before they are named
    // and connected.
    const auto counter = [&](const QString &name, QToolButton *&minus, QLabel *&count, QToolButton *&plus,
                             const QString &minusTip, const QString &plusTip) {
        auto *box = new QHBoxLayout;
        QLabel *label = makePlainLabel(name, counters);
        QFont f = label->font();
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        minus = makeIconButton(context.theme, QStringLiteral("remove"), minusTip, false, counters);
        plus = makeIconButton(context.theme, QStringLiteral("add"), plusTip, false, counters);
        count = makePlainLabel({}, counters);
        count->setMinimumWidth(28);
        count->setAlignment(Qt::AlignCenter);
        box->addWidget(label);
        box->addWidget(minus);
        box->addWidget(count);
        box->addWidget(plus);
        countersRow->addLayout(box);
    };
    counter(QStringLiteral("Rows"), m_rowsMinus, m_rowsCount, m_rowsPlus, QStringLiteral("Remove Row"),
            QStringLiteral("Add Row"));
    // Pushes the Columns group to the far side of the card.
    countersRow->addStretch(1);
    counter(QStringLiteral("Columns"), m_colsMinus, m_colsCount, m_colsPlus, QStringLiteral("Remove Last Column"),
            QStringLiteral("Add Column"));
    m_rowsMinus->setObjectName(QStringLiteral("rowsMinusButton"));
    m_rowsPlus->setObjectName(QStringLiteral("rowsPlusButton"));
    m_colsMinus->setObjectName(QStringLiteral("columnsMinusButton"));
    m_colsPlus->setObjectName(QStringLiteral("columnsPlusButton"));
    m_rowsCount->setObjectName(QStringLiteral("rowCount"));
    m_colsCount->setObjectName(QStringLiteral("columnCount"));
    form()->addWidget(counters);
    connect(m_rowsMinus, &QToolButton::clicked, this, [this] {
        // The minus button never takes the table below one row; updateTableDimensions rebuilds
        // both data and grid.
        if (m_numRows > 1)
            updateTableDimensions(m_numRows - 1);
    });
    connect(m_rowsPlus, &QToolButton::clicked, this, [this] { updateTableDimensions(m_numRows + 1); });
    // removeColumn itself keeps at least one column.
    connect(m_colsMinus, &QToolButton::clicked, this, &TableDetailsEditorScreen::removeColumn);
    connect(m_colsPlus, &QToolButton::clicked, this, &TableDetailsEditorScreen::addColumn);

    // A grid wider than the window scrolls sideways; the page scrolls it up and down.
    m_gridScroll->setObjectName(QStringLiteral("tableGridScroll"));
    // Its cells take the focus, and scroll themselves into view.
    m_gridScroll->setFocusPolicy(Qt::NoFocus);
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    m_gridScroll->setWidgetResizable(true);
    // No vertical scrolling here: rebuildGrid fixes the height to the whole grid plus the
    // horizontal bar, so the page does the vertical scrolling.
    m_gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_gridScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    form()->addWidget(m_gridScroll);
    form()->addStretch(1);

    // Application-wide focus changes drive row selection; the connection is kept so the destructor
    // can cut it.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, &TableDetailsEditorScreen::onFocusChanged);
    addSaveButton([this] { saveTable(); });
    // Comes last because it writes into the counter labels and the grid scroll area built above.
    rebuildGrid();
}

TableDetailsEditorScreen::~TableDetailsEditorScreen()
{
    // The fields die after this part of the screen, and the focus leaving
    // them must not reach it.
    disconnect(m_focusWatch);
}

QLineEdit *TableDetailsEditorScreen::cell(int row, int column) const
{
    // QList::value gives a default for any index out of range, so a missing row or column yields
    // nullptr, e.g. cell(5, 0) on a three-row table.
    return m_cells.value(row).value(column);
}

QString TableDetailsEditorScreen::cellLabel(int row, int column) const
{
    // An out-of-range cell has no label and gives an empty string.
    const QLabel *label = m_cellLabels.value(row).value(column);
    return label ? label->text() : QString();
}

// Throws away every grid widget and builds them again from m_tableData and m_columnTitles, so
// pointers handed out earlier by cell() or columnTitle() stop being valid after any size change.
void TableDetailsEditorScreen::rebuildGrid()
{
    m_rowsCount->setText(QString::number(m_numRows));
    m_colsCount->setText(QString::number(m_numCols));
    m_columnEdits.clear();
    m_cells.clear();
    m_cellLabels.clear();
    // The old grid goes with its fields (and their focus); the selection is
    // the screen's, not the focus's, so it outlives them.
    m_grid = nullptr;
    // takeWidget releases the scroll area's ownership; deleteLater defers the delete to the event
    // loop, so the old fields still exist while the current event finishes.
    if (QWidget *old = m_gridScroll->takeWidget())
        old->deleteLater();
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("tableGrid"));
    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    // Columns wider than both the title list and the column count get a minimum width, e.g. 4
    // titles over 3 columns size 4 grid columns.
    const int width = int(qMax<qsizetype>(m_columnTitles.size(), m_numCols));
    for (int c = 0; c < width; ++c)
        grid->setColumnMinimumWidth(c, kCellWidth);

    for (int c = 0; c < m_columnTitles.size(); ++c) {
        auto *field = new LabeledField(QStringLiteral("Column"), m_grid);
        field->setObjectName(QStringLiteral("columnTitleField"));
        field->lineEdit()->setMinimumWidth(kCellWidth);
        field->lineEdit()->setText(m_columnTitles[c]);
        // Captures the column index by value; the bound check keeps a late signal from writing
        // past a title list that has since shrunk, and every cell label is refreshed.
        connect(field->lineEdit(), &QLineEdit::textChanged, this, [this, c](const QString &text) {
            if (c < m_columnTitles.size())
                m_columnTitles[c] = text;
            updateCellLabels();
        });
        watch(field->lineEdit());
        grid->addWidget(field, 0, c);
        m_columnEdits.append(field->lineEdit());
    }
    // Row count is bounded by both m_numRows and the data, so a mismatch can never index past
    // m_tableData.
    for (int r = 0; r < m_numRows && r < m_tableData.size(); ++r) {
        QList<QLineEdit *> edits;
        QList<QLabel *> labels;
        for (int c = 0; c < m_tableData[r].size(); ++c) {
            auto *box = new QWidget(m_grid);
            auto *layout = new QVBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(4);
            QLabel *label = makePlainLabel({}, box);
            label->setProperty("role", "fieldLabel");
            auto *edit = new QLineEdit(box);
            edit->setObjectName(QStringLiteral("cellField"));
            edit->setMinimumWidth(kCellWidth);
            edit->setText(m_tableData[r][c].content);
            // Read back by rowOf to map a focused field to its row.
            edit->setProperty("row", r);
            label->setBuddy(edit);
            layout->addWidget(label);
            layout->addWidget(edit);
            // Each keystroke replaces the whole cell through cellFromText, so the speakable-word
            // mark follows the text.
            connect(edit, &QLineEdit::textChanged, this, [this, r, c](const QString &text) {
                if (r < m_tableData.size() && c < m_tableData[r].size())
                    m_tableData[r][c] = cellFromText(text);
            });
            watch(edit);
            grid->addWidget(box, r + 1, c);
            edits.append(edit);
            labels.append(label);
        }
        m_cells.append(edits);
        m_cellLabels.append(labels);
    }
    m_gridScroll->setWidget(m_grid);
    updateCellLabels();
    m_grid->adjustSize();
    // Adds the horizontal bar's height so that, when it appears, it does not cover the last row of
    // cells.
    m_gridScroll->setFixedHeight(m_grid->sizeHint().height() + m_gridScroll->horizontalScrollBar()->sizeHint().height());
}

// Each cell's label and accessible name is its column's title; a column without a title slot gets
// "Col" with its 1-based number, e.g. index 3 with three titles gives "Col 4". An empty title
// stays empty.
void TableDetailsEditorScreen::updateCellLabels()
{
    for (int r = 0; r < m_cellLabels.size(); ++r)
        for (int c = 0; c < m_cellLabels[r].size(); ++c) {
            const QString title = m_columnTitles.value(c);
            const QString text = c < m_columnTitles.size() ? title : QStringLiteral("Col ") + QString::number(c + 1);
            m_cellLabels[r][c]->setText(text);
            m_cells[r][c]->setAccessibleName(text);
        }
}

// Builds a fresh rows × m_numCols grid, copying the text of cells that existed and leaving new
// ones empty; every mark is cleared. Going from 3 to 4 rows adds an empty last row, from 3 to 2
// drops the last row.
void TableDetailsEditorScreen::updateTableDimensions(int rows)
{
    QList<QList<TableCell>> resized;
    for (int r = 0; r < rows; ++r) {
        QList<TableCell> row;
        for (int c = 0; c < m_numCols; ++c) {
            const bool had = r < m_tableData.size() && c < m_tableData[r].size();
            row.append(TableCell{had ? m_tableData[r][c].content : QString(), false});
        }
        resized.append(row);
    }
    m_tableData = resized;
    m_numRows = rows;
    // Titles are padded or cut to exactly the column count, e.g. 5 titles over 3 columns keep the
    // first 3.
    while (m_columnTitles.size() < m_numCols)
        m_columnTitles.append(numberedTitle(int(m_columnTitles.size()) + 1));
    while (m_columnTitles.size() > m_numCols)
        m_columnTitles.removeLast();
    // Drops the selection when its row no longer exists.
    if (m_selectedRow >= m_numRows)
        selectRow(-1);
    setDirty(true);
    rebuildGrid();
}

// Appends an empty cell to every row and a title numbered by the new count, e.g. the fourth column
// is "Column 4".
void TableDetailsEditorScreen::addColumn()
{
    ++m_numCols;
    m_columnTitles.append(numberedTitle(m_numCols));
    for (QList<TableCell> &row : m_tableData)
        row.append(TableCell{});
    setDirty(true);
    rebuildGrid();
}

// Always takes the last column, both its title and the last cell of each row, and never goes below
// one column.
void TableDetailsEditorScreen::removeColumn()
{
    if (m_numCols <= 1)
        return;
    --m_numCols;
    if (!m_columnTitles.isEmpty())
        m_columnTitles.removeLast();
    for (QList<TableCell> &row : m_tableData)
        if (!row.isEmpty())
            row.removeLast();
    setDirty(true);
    rebuildGrid();
}

// Unlike the Rows minus button, this can empty the table: the row count follows the data, so
// deleting the only row leaves zero rows.
void TableDetailsEditorScreen::deleteSelectedRow()
{
    if (m_selectedRow < 0 || m_selectedRow >= m_tableData.size())
        return;
    m_tableData.removeAt(m_selectedRow);
    m_numRows = int(m_tableData.size());
    selectRow(-1);
    setDirty(true);
    rebuildGrid();
}

// -1 means no row; the Delete Row action is visible only while a row is selected.
void TableDetailsEditorScreen::selectRow(int row)
{
    m_selectedRow = row;
    m_deleteRow->setVisible(row >= 0);
    // Tab from the row's last cell reaches "Delete Row" (it sits in the
    // title bar, far from the cells, and hides once the row is left).
    if (row >= 0 && row < m_cells.size() && !m_cells.at(row).isEmpty())
        QWidget::setTabOrder(m_cells.at(row).last(), m_deleteRow);
}

// Only cell fields inside the current grid count; column title fields, other widgets, null, or
// anything while no grid exists give -1.
int TableDetailsEditorScreen::rowOf(const QWidget *widget) const
{
    if (!widget || !m_grid || !m_grid->isAncestorOf(widget) || widget->objectName() != QLatin1String("cellField"))
        return -1;
    return widget->property("row").toInt();
}

void TableDetailsEditorScreen::onFocusChanged(QWidget *old, QWidget *now)
{
    // Focus reaching a cell selects its row, including a move straight from one row to another.
    const int gained = rowOf(now);
    if (gained >= 0) {
        selectRow(gained);
        return;
    }
    // Focus moving to Delete Row keeps the selection, so its click deletes the row just left.
    if (now == m_deleteRow)
        return;
    const int lost = rowOf(old);
    // Leaving the selected row for anything else clears the selection; leaving another row changes
    // nothing.
    if (lost >= 0 && lost == m_selectedRow)
        selectRow(-1);
}

void TableDetailsEditorScreen::saveTable()
{
    // Titles are trimmed and blank ones dropped, so the saved titles can be fewer than the cell
    // columns, e.g. "A", " ", "C " saves as "A", "C".
    QStringList columns;
    for (const QString &title : std::as_const(m_columnTitles))
        if (!title.trimmed().isEmpty())
            columns.append(title.trimmed());
    const Table table = m_opened.copyWith(m_title->text(), columns, m_tableData);
    // A missing list counts as empty.
    QList<Table> list = (m_inCollection ? m_lesson->tableCollection : m_lesson->tables).value_or(QList<Table>());
    // New tables are always appended; an opened one is found by equality with the table as it was
    // opened and replaced, and is appended if no entry equals it.
    const qsizetype at = m_isNew ? -1 : list.indexOf(m_opened);
    if (at < 0)
        list.append(table);
    else
        list[at] = table;
    Lesson::Changes changes;
    (m_inCollection ? changes.tableCollection : changes.tables) = list;
    LessonPtr stored;
    const bool written = runWrite([&] {
        stored = EditorLessons::write(m_ctx.localization, m_lesson->copyWith(changes), m_locale);
    });
    // A failed write returns here, leaving the screen open with its edits and m_lesson unchanged.
    if (!written) {
        return;
    }
    m_lesson = stored;
    showMessage(QStringLiteral("Table saved successfully!"));
    // The screen is left before saved() carries the stored lesson out.
    leave();
    emit saved(stored);
}
