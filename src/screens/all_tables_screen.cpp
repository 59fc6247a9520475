// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/all_tables_screen.h"

#include "screens/table_exercise_setup_screen.h"

#include "screens/app_context.h"
#include "screens/media.h"
#include "screens/table_details_screen.h"
#include "screens/table_list_screen.h"
#include "services/localization_service.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/content_view.h"
#include "widgets/navigator.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QCache>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStringMatcher>
#include <QVBoxLayout>
#include <memory>
#include <numeric>

// Draws each card's title with one off-screen content view (a "stamp") in
// the table list entry look, keeping the recent drawings: only the cards on
// screen are ever rendered, so ten thousand entries cost no more than ten.
class TitleStampDelegate : public TableCardDelegate
{
public:
    // The cache budget is 24 * 1024 * 1024 = 25,165,824 cost units. Since each drawing costs its
    // pixmap's bytes, that is about 24 MiB of title drawings.
    TitleStampDelegate(Theme &theme, ContentView *stamp, QObject *parent)
        : TableCardDelegate(theme, kCardHeight, parent), m_stamp(stamp), m_cache(24 * 1024 * 1024)
    {
    }

    // Every card is drawn at this fixed height of 82 pixels, which is passed to the base delegate.
    static constexpr int kCardHeight = 82;

    // Sets the stamp up for `title` in `rect`: its width is the rect's, and
    // it sits in the middle of the rect (or at its top when taller).
    // Answers the stamp's offset inside the rect.
    QPoint prepare(const QString &title, const QRect &rect) const
    {
        m_stamp->setHtml(AllTablesScreen::_buildHtmlContent(title));
        // At least 1 pixel high, so the stamp never gets an empty size.
        const int h = qMax(1, m_stamp->heightForWidth(rect.width()));
        m_stamp->resize(rect.width(), h);
        // For example, a 300x60 rect and a 40-pixel-high title give an offset of (0, 10). A
        // 100-pixel-high title gives (0, 0) and reaches below the rect.
        return {0, qMax(0, (rect.height() - h) / 2)};
    }

    void clear() { m_cache.clear(); }

protected:
    void paintTitle(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &,
                    const QModelIndex &index) const override
    {
        // An empty title rect has nothing to draw and would make an empty pixmap.
        if (rect.width() <= 0 || rect.height() <= 0)
            return;
        const QString title = index.data(TableCardModel::TitleMarkupRole).toString();
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The key holds everything the drawing depends on: title markup, rect size, pixel ratio
        // and dark flag. A change in any one of them gives a new drawing.
        const Key key{title, rect.size(), dpr, theme().isDark()};
        if (const Drawing *cached = m_cache.object(key)) {
            painter->drawPixmap(rect.topLeft() + cached->offset, cached->pixmap);
            return;
        }
        auto made = std::make_unique<Drawing>();
        made->offset = prepare(title, rect);
        // Only the part inside the rect is rendered. For a 60-pixel rect, offset 0 and a 100-pixel
        // stamp, 60 rows are drawn and the rest of the title is cut off.
        const QSize visible(rect.width(), qMin(m_stamp->height(), rect.height() - made->offset.y()));
        // The pixmap is sized in device pixels: 300x60 at ratio 2 gives 600x120. Setting the ratio
        // then makes it draw at 300x60 logical pixels.
        made->pixmap = QPixmap(visible * dpr);
        made->pixmap.setDevicePixelRatio(dpr);
        // A transparent start lets the card's background show around the title's text.
        made->pixmap.fill(Qt::transparent);
        m_stamp->render(&made->pixmap, QPoint(), QRegion(QRect(QPoint(), visible)), QWidget::DrawChildren);
        painter->drawPixmap(rect.topLeft() + made->offset, made->pixmap);
        // Cost is 4 bytes per device pixel; for 600x120 that is 288,000.
        const qsizetype cost = qsizetype(made->pixmap.width()) * made->pixmap.height() * 4;
        // Drawing happens before the insert, because QCache takes ownership and may delete the
        // drawing at once if it exceeds the budget.
        m_cache.insert(key, made.release(), cost);
    }

private:
    struct Key
    {
        QString title;
        QSize size;
        qreal dpr;
        bool dark;
        friend bool operator==(const Key &, const Key &) = default;
        // Found by argument-dependent lookup, so QCache can hash the key; it mixes the same fields
        // that operator== compares.
        friend size_t qHash(const Key &k, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, k.title, k.size.width(), k.size.height(), k.dpr, k.dark);
        }
    };
    struct Drawing
    {
        QPixmap pixmap;
        QPoint offset;
    };

    ContentView *m_stamp;
    mutable QCache<Key, Drawing> m_cache;
};

AllTablesScreen::AllTablesScreen(AppContext &context, QWidget *parent)
    : Screen(parent), m_ctx(context), m_search(new QLineEdit(this)), m_searchIcon(nullptr),
      m_model(new TableCardModel(this)), m_list(new TableCardList(this)),
      m_stamp(new ContentView(ContentContext::TableListEntry, this)), m_delegate(nullptr)
{
    setObjectName(QStringLiteral("allTablesScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("All Tables"), AppBar::Leading::Back, this);
    connect(bar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });
    layout->addWidget(bar);

    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 14, 16, 6);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    QFont searchFont = m_search->font();
    searchFont.setPixelSize(15);
    m_search->setFont(searchFont);
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_searchLayout = searchLayout;
    searchLayout->addWidget(m_search);
    layout->addWidget(searchRow);

    m_emptyText = new QLabel(this);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setTextFormat(Qt::PlainText); // it repeats the search as typed
    m_emptyText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyText->setWordWrap(true);
    m_emptyText->setContentsMargins(16, 24, 16, 0);
    QFont emptyFont = m_emptyText->font();
    emptyFont.setPixelSize(16);
    m_emptyText->setFont(emptyFont);
    m_emptyText->hide();
    layout->addWidget(m_emptyText);

    // The stamp draws titles and answers taps on their speech elements; it
    // is never shown itself.
    m_stamp->setObjectName(QStringLiteral("titleStamp"));
    m_stamp->hide();
    media::attach(m_stamp, m_ctx);

    // The delegate needs both the stamp and the list, so it is made after them, with the list as
    // its parent.
    m_delegate = new TitleStampDelegate(m_ctx.theme, m_stamp, m_list);
    m_list->setObjectName(QStringLiteral("allTablesList"));
    m_list->setAccessibleName(bar->title());
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Every click reaches clickTitle first, with the row and the position in the viewport.
    m_list->setClickFilter([this](int row, const QPoint &pos) { return clickTitle(row, pos); });
    layout->addWidget(m_list, 1);

    connect(m_search, &QLineEdit::textChanged, this, &AllTablesScreen::_filterTables);
    connect(m_list, &TableCardList::cardActivated, this, &AllTablesScreen::openTable);
    // The row indexes the filtered list, so it is checked against m_filtered before the exercise
    // setup opens.
    connect(m_list, &TableCardList::playActivated, this, [this](int row) {
        if (row >= 0 && row < m_filtered.size())
            ExerciseInitiationService::showTableExerciseSetup(m_ctx, m_filtered.at(row).lesson, *m_filtered.at(row).table);
    });
    m_focus = new FocusKeeper(this, m_search);
    // Cached title drawings are dropped because they were drawn in the old theme's colours. The
    // viewport then repaints, so titles are drawn again.
    connect(&m_ctx.theme, &Theme::changed, this, [this] {
        refreshIcon();
        m_delegate->clear();
        m_list->viewport()->update();
    });
    refreshIcon();
    // Every lesson's tables: a large set's content is read first, off the
    // interface thread; a search typed meanwhile applies once they are there.
    m_ctx.localization.whenContentLoaded(this, [this] { _loadAllTables(); });
}

AllTablesScreen::~AllTablesScreen() = default;

void AllTablesScreen::onShown()
{
    // Ready to type a search; back from a table, on the card that opened it.
    m_focus->restore();
}

void AllTablesScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    // As wide as the cards below it, and in line with them.
    const int inset = m_list->columnInset() > 0 ? m_list->columnInset() : readingInset(width());
    m_searchLayout->setContentsMargins(16 + inset, 14, 16 + inset, 6);
}

// Returns true when the key was used here, that is, when it cleared a search. An empty search
// returns false, so the screen can be left.
bool AllTablesScreen::handleBack()
{
    // Escape takes back the search first, and leaves only then.
    if (m_search->text().isEmpty())
        return false;
    m_search->clear();
    m_search->setFocus(Qt::OtherFocusReason);
    return true;
}

QString AllTablesScreen::_buildHtmlContent(const QString &title)
{
    // Unlike the flash card front, a table title is never bold.
    return QStringLiteral("<p>") + title + QStringLiteral("</p>");
}

void AllTablesScreen::refreshIcon()
{
    m_searchIcon->setIcon(IconFont::icon(QStringLiteral("search"), m_ctx.theme.colors().secondaryText));
    QPalette palette = m_emptyText->palette();
    palette.setColor(QPalette::WindowText, m_ctx.theme.colors().secondaryText);
    m_emptyText->setPalette(palette);
}

// Resets the search state as well, so the next filter scans everything. m_all keeps pointers to
// the lessons' tables along with their lessons, and m_lowerTitles matches m_all index for index.
void AllTablesScreen::_loadAllTables()
{
    m_all.clear();
    m_lowerTitles.clear();
    m_lastQuery.clear();
    m_filteredRows.clear();
    m_loaded = true;
    for (const LessonPtr &lesson : m_ctx.localization.lessons()) {
        if (!lesson->tableCollection)
            continue;
        for (const Table &table : std::as_const(*lesson->tableCollection)) {
            m_all.append(TableWithLesson{&table, lesson});
            m_lowerTitles.append(table.title.toLower());
        }
    }
    // Applies any search typed before loading finished.
    _filterTables(m_search->text());
}

void AllTablesScreen::_filterTables(const QString &query)
{
    // Before loading, nothing is filtered; _loadAllTables applies the search once the tables are
    // there.
    if (!m_loaded)
        return;
    const QString needle = query.toLower();
    // Typing on narrows the list down: only what matched before can match.
    const bool narrowing = !m_lastQuery.isEmpty() && needle.contains(m_lastQuery);
    QList<int> rows;
    // An empty query keeps every row: 0, 1 ... n-1.
    if (needle.isEmpty()) {
        rows.resize(m_all.size());
        std::iota(rows.begin(), rows.end(), 0);
    } else {
        // Both sides are lower-case, so the match ignores case. The matcher is built once per
        // query.
        const QStringMatcher matcher(needle);
        const auto matches = [&](int i) { return matcher.indexIn(m_lowerTitles.at(i)) >= 0; };
        if (narrowing) {
            for (int i : std::as_const(m_filteredRows))
                if (matches(i))
                    rows.append(i);
        } else {
            for (int i = 0; i < int(m_all.size()); ++i)
                if (matches(i))
                    rows.append(i);
        }
    }
    // Stored lower-case, so the next call compares like with like. Both loops keep rows in
    // ascending order.
    m_lastQuery = needle;
    m_filteredRows = std::move(rows);
    m_filtered.clear();
    m_filtered.reserve(m_filteredRows.size());
    QList<const Table *> tables;
    tables.reserve(m_filteredRows.size());
    for (int i : std::as_const(m_filteredRows)) {
        m_filtered.append(m_all.at(i));
        tables.append(m_all.at(i).table);
    }
    // The model gets the tables in the same order as m_filtered, so a row number means the same
    // entry in both.
    m_model->setTables(std::move(tables));
    // An empty list says why it is empty.
    if (m_all.isEmpty())
        m_emptyText->setText(QStringLiteral("No tables found."));
    else if (m_filtered.isEmpty())
        m_emptyText->setText(QStringLiteral("No tables match \u201C") + query + QStringLiteral("\u201D."));
    m_emptyText->setVisible(m_filtered.isEmpty());
}

// Sets the stamp up for the row's title and answers the stamp's top-left in viewport coordinates:
// the title rect's corner plus the offset from prepare.
QPoint AllTablesScreen::placeStamp(int row)
{
    const QModelIndex index = m_model->index(row);
    const QRect rect = m_delegate->titleRect(m_list->visualRect(index));
    return rect.topLeft() + m_delegate->prepare(index.data(TableCardModel::TitleMarkupRole).toString(), rect);
}

// Gives an empty rect for a bad row or element. The stamp is placed first, because its element
// count depends on the markup of this row's title.
QRect AllTablesScreen::titleElementRect(int row, int element)
{
    if (row < 0 || row >= m_filtered.size())
        return {};
    const QPoint origin = placeStamp(row);
    if (element < 0 || element >= m_stamp->elementCount())
        return {};
    return m_stamp->elementRect(element).translated(origin);
}

// For example, with a title rect at (20, 300) and a stamp offset of (0, 10), a click at (50, 320)
// lands at (30, 10) on the stamp. A click outside the title rect returns false.
bool AllTablesScreen::clickTitle(int row, const QPoint &pos)
{
    const QModelIndex index = m_model->index(row);
    if (!m_delegate->titleRect(m_list->visualRect(index)).contains(pos))
        return false;
    const QPoint local = pos - placeStamp(row);
    for (int i = 0; i < m_stamp->elementCount(); ++i) {
        if (!m_stamp->elementRect(i).contains(local))
            continue;
        // The title's own element takes the tap, as it would on screen.
        const QPointF global = m_list->viewport()->mapToGlobal(QPointF(pos));
        // A press and a release are sent straight to the stamp at the local point, with the
        // matching screen position.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_stamp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(m_stamp, &release);
        return true;
    }
    // A click in the title but on no element returns false.
    return false;
}

// Passes copies of every table in the current filtered order, the chosen row and that row's
// lesson. A row out of range does nothing.
void AllTablesScreen::openTable(int row)
{
    if (row < 0 || row >= m_filtered.size())
        return;
    QList<Table> tables;
    tables.reserve(m_filtered.size());
    for (const TableWithLesson &entry : std::as_const(m_filtered))
        tables.append(*entry.table);
    m_ctx.shell.navigator().push(new TableDetailsScreen(m_ctx, std::move(tables), row, m_filtered.at(row).lesson));
}
