// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QList>
#include <QStringList>

class ContentView;
class FocusKeeper;
class QAction;
class QLabel;
class QVBoxLayout;
class QLineEdit;
class TableCardList;
class TableCardModel;
class TitleStampDelegate;
struct AppContext;

// Every table of every lesson's table collection, in lesson order, with a
// search field that narrows the list down as one types. A tap on a card
// opens the details screen over the tables found, for the tapped card's
// lesson. Inline tables of lessons are not listed.
class AllTablesScreen : public Screen
{
    Q_OBJECT
public:
    explicit AllTablesScreen(AppContext &context, QWidget *parent = nullptr);
    ~AllTablesScreen() override;

    void onShown() override;
    // Escape clears a search before it leaves the screen.
    bool handleBack() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

public:

    // Collects the entries from the loaded lessons; the filtered list becomes
    // all of them.
    void _loadAllTables();
    // Keeps the entries whose raw title markup, lower-cased, contains the
    // lower-cased `query`; an empty query keeps all.
    void _filterTables(const QString &query);
    // A title as the card renders it.
    static QString _buildHtmlContent(const QString &title);

    const QList<TableWithLesson> &allTables() const { return m_all; }
    const QList<TableWithLesson> &filteredTables() const { return m_filtered; }
    QLineEdit *searchField() const { return m_search; }
    // Says that nothing was found; hidden while there are cards.
    QLabel *emptyText() const { return m_emptyText; }
    TableCardList *listView() const { return m_list; }
    // Opens the details of the filtered entry at `row`.
    void openTable(int row);
    // Where speech element `element` of the title of the card at `row` is
    // drawn, in the list's viewport; empty when there is none.
    QRect titleElementRect(int row, int element);

private:
    // Lays the stamp out as the title of the card at `row` is drawn; answers
    // where the stamp's top left is in the list's viewport.
    QPoint placeStamp(int row);
    bool clickTitle(int row, const QPoint &pos);
    void refreshIcon();

    AppContext &m_ctx;
    QList<TableWithLesson> m_all;
    QStringList m_lowerTitles; // m_all's titles, lower-cased once
    QList<TableWithLesson> m_filtered;
    QList<int> m_filteredRows; // m_filtered as positions in m_all
    QString m_lastQuery;       // lower-cased, as m_filteredRows were found
    QLineEdit *m_search;
    QAction *m_searchIcon;
    TableCardModel *m_model;
    TableCardList *m_list;
    ContentView *m_stamp;
    TitleStampDelegate *m_delegate;
    QLabel *m_emptyText = nullptr;
    bool m_loaded = false;
    QVBoxLayout *m_searchLayout = nullptr;
    FocusKeeper *m_focus = nullptr;
};
