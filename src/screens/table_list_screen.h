// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"
#include "widgets/scroll_page.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>

class AppBar;
class Theme;
struct AppContext;

// The rows of a list of table cards: one per table, in order. The tables are
// borrowed: whoever sets them keeps them alive and unchanged meanwhile.
class TableCardModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { TitleMarkupRole = Qt::UserRole + 1 }; // the raw title markup

    using QAbstractListModel::QAbstractListModel;

    void setTables(QList<const Table *> tables);
    const Table *tableAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    // DisplayRole and AccessibleTextRole: the title with its tags stripped.
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<const Table *> m_tables;
};

// Paints a table card: the table icon and the title, the title as plain bold
// text cut with an ellipsis. Subclasses may draw the title otherwise.
class TableCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TableCardDelegate(Theme &theme, int cardHeight, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the title goes inside a row of `rowRect`.
    QRect titleRect(const QRect &rowRect) const;
    // The play button at the trailing end of a card ("try it").
    static QRect playRect(const QRect &rowRect);
    static constexpr int kIconSize = 40;

protected:
    virtual void paintTitle(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const;
    Theme &theme() const { return m_theme; }

private:
    // The card with its icon, without the title, for a row of `rowSize`.
    QPixmap cardPixmap(const QSize &rowSize, bool hovered, qreal dpr) const;

    Theme &m_theme;
    int m_cardHeight;
    struct CardCache
    {
        QSize rowSize;
        qreal dpr = 0;
        bool dark = false;
        QPixmap normal;
        QPixmap hovered;
    };
    mutable CardCache m_cache;
};

// A list of table cards: tapping a card (or Enter / Space on the current one)
// activates it; its play button (or T on the current card) asks to drill it. Before a tap counts, `clickFilter` may take it for itself (a
// speech element in the title); it gets the row and the viewport position.
class TableCardList : public ReadingListView
{
    Q_OBJECT
public:
    explicit TableCardList(QWidget *parent = nullptr);
    void setClickFilter(std::function<bool(int row, const QPoint &pos)> filter) { m_clickFilter = std::move(filter); }

signals:
    void cardActivated(int row);
    void playActivated(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<bool(int, const QPoint &)> m_clickFilter;
    int m_pressedRow = -1;
};

// The tables of one lesson's collection as cards; a tap on one opens the
// details screen that pages through all of them.
class TableListScreen : public Screen
{
    Q_OBJECT
public:
    TableListScreen(AppContext &context, QList<Table> tables, LessonPtr lesson, QWidget *parent = nullptr);

    TableCardList *listView() const { return m_list; }
    const QList<Table> &tables() const { return m_tables; }
    void onShown() override;
    void openTable(int index);
    void tryTable(int index);

private:
    AppContext &m_ctx;
    QList<Table> m_tables;
    LessonPtr m_lesson;
    TableCardModel *m_model;
    TableCardList *m_list;
    FocusKeeper *m_focus = nullptr;
};
