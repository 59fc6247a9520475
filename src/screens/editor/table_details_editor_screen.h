// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "screens/editor/editor_screen.h"

class LabeledField;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

// One table as a grid of text fields, with its title, its column titles and
// counters for rows and columns. Saving writes the lesson with the table in
// its list, hands the lesson as stored to saved() and closes the screen.
class TableDetailsEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    // inCollection picks the lesson's table collection over its plain table list as the place to
    // save; isNew starts a 3 × 3 grid and makes saving always append.
    TableDetailsEditorScreen(AppContext &context, LessonPtr lesson, QString locale, Table table, bool inCollection,
                             bool isNew, QWidget *parent = nullptr);
    ~TableDetailsEditorScreen() override;

    LabeledField *titleField() const { return m_title; }
    int rowCount() const { return m_numRows; }
    int columnCount() const { return m_numCols; }
    // -1 while no row is selected.
    int selectedRow() const { return m_selectedRow; }
    // nullptr for a row or column out of range.
    QLineEdit *cell(int row, int column) const;
    QLineEdit *columnTitle(int index) const { return m_columnEdits.value(index); }
    QString cellLabel(int row, int column) const;
    QToolButton *rowsMinusButton() const { return m_rowsMinus; }
    QToolButton *rowsPlusButton() const { return m_rowsPlus; }
    QToolButton *columnsMinusButton() const { return m_colsMinus; }
    QToolButton *columnsPlusButton() const { return m_colsPlus; }
    QToolButton *deleteRowButton() const { return m_deleteRow; }
    QScrollArea *gridScroll() const { return m_gridScroll; }
    const QList<QList<TableCell>> &tableData() const { return m_tableData; }

signals:
    void saved(LessonPtr lesson);

private:
    void rebuildGrid();
    void updateCellLabels();
    void updateTableDimensions(int rows);
    void addColumn();
    void removeColumn();
    void deleteSelectedRow();
    void selectRow(int row);
    void onFocusChanged(QWidget *old, QWidget *now);
    int rowOf(const QWidget *widget) const;
    void saveTable();

    LessonPtr m_lesson;
    QString m_locale;
    // The table as opened: the base for copyWith on save and the value its old entry is found by.
    const Table m_opened;
    const bool m_inCollection;
    const bool m_isNew;
    QStringList m_columnTitles;
    QList<QList<TableCell>> m_tableData;
    // Shown in the counters; the column count follows the first row of data.
    int m_numRows = 0;
    int m_numCols = 0;
    // Set and cleared by focus changes; read by deleteSelectedRow.
    int m_selectedRow = -1;
    LabeledField *m_title;
    QToolButton *m_deleteRow;
    QToolButton *m_rowsMinus;
    QToolButton *m_rowsPlus;
    QToolButton *m_colsMinus;
    QToolButton *m_colsPlus;
    QLabel *m_rowsCount;
    QLabel *m_colsCount;
    QScrollArea *m_gridScroll;
    // nullptr while the grid is being replaced; rowOf checks it.
    QWidget *m_grid = nullptr;
    QList<QLineEdit *> m_columnEdits;
    // Rebuilt with every grid, one list per row of shown cells, matching m_cellLabels.
    QList<QList<QLineEdit *>> m_cells;
    QList<QList<QLabel *>> m_cellLabels;
    // Cut in the destructor so focus leaving dying fields never reaches this screen.
    QMetaObject::Connection m_focusWatch;
};
