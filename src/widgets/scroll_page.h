// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QString>

class AppBar;
class QBoxLayout;
class QAbstractScrollArea;
class QKeyEvent;
class QVBoxLayout;
class QWidget;
class Screen;

// The widest that the reading column of a screen grows (margins included):
// on a wide window the content stays together in the middle instead of
// spreading out to the edges.
constexpr int kReadingWidth = 800;

// How far the reading column stands in from each side of `available` pixels.
int readingInset(int available);

// A column of `parent`, at most kReadingWidth wide, centred in `outer` (for
// screens whose body does not scroll as a whole); the caller fills the
// returned layout.
QVBoxLayout *addReadingColumn(QBoxLayout *outer, QWidget *parent, const QMargins &margins, int spacing);

// The keys that move a page: Page Up and Page Down by a screenful, Home and
// End to either end. True when `event` was one of them.
bool scrollPageByKey(QAbstractScrollArea *area, const QKeyEvent *event);

// Lets the page keys that reach `screen` itself (the focus is on its title
// bar, or on nothing) scroll `area`.
void installPageKeys(QWidget *screen, QAbstractScrollArea *area);

// A vertically scrolling page whose content is one column, centred and at
// most kReadingWidth wide. It scrolls with the page keys wherever the focus
// is on it; it is no tab stop of its own (the controls on it are).
class PageScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit PageScrollArea(QWidget *parent = nullptr);

    QWidget *column() const { return m_column; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_column;
};

// A list whose items stand in the reading column: the viewport is narrowed
// to kReadingWidth and centred, the scroll bar stays at the edge.
class ReadingListView : public QListView
{
    Q_OBJECT
public:
    explicit ReadingListView(QWidget *parent = nullptr);
    // Extra room above and below the items.
    void setVerticalMargins(int top, int bottom);
    // How far the column stands in from the left edge.
    int columnInset() const { return viewportMargins().left(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateMargins();
    int m_top = 0;
    int m_bottom = 0;
};

// Keeps the keyboard focus of a screen across the screens pushed over it:
// remembers where it was when the screen was covered, and restore() (from
// onShown) puts it back there, or on `fallback` when there is nowhere to
// go back to. The focus never stays on the bare screen, where nobody sees it.
class FocusKeeper : public QObject
{
public:
    FocusKeeper(QWidget *screen, QWidget *fallback);
    void setFallback(QWidget *fallback) { m_fallback = fallback; }
    void restore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_screen;
    QPointer<QWidget> m_fallback;
    QPointer<QWidget> m_last;
};

// The frame most screens share: a title bar with a back button that pops the
// screen, over a page (PageScrollArea) whose column the caller fills through
// `layout`. The page keys scroll it from anywhere on the screen.
struct ScrollPage
{
    AppBar *bar = nullptr;
    PageScrollArea *scroll = nullptr;
    QWidget *column = nullptr;
    QVBoxLayout *layout = nullptr;
};

ScrollPage buildScrollPage(Screen *screen, const QString &title, const QMargins &margins = QMargins(16, 16, 16, 24),
                           int spacing = 10);
