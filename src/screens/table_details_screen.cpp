// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/table_details_screen.h"

#include "providers/exam_provider.h"
#include "screens/table_exercise_setup_screen.h"
#include "services/table_exercise_generator.h"

#include "screens/app_context.h"
#include "screens/media.h"
#include "content/content_markup.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/content_view.h"
#include "widgets/navigator.h"
#include "widgets/scroll_page.h"
#include "widgets/table_view.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A card painted like the table's own.
class NotesCard : public QWidget
{
public:
    // The card holds on to the theme and repaints whenever it signals a change, so the card
    // follows the theme's colours without being rebuilt; the theme has to outlive the card.
    NotesCard(Theme &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
    {
        connect(&m_theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The half-pixel inset keeps a one-pixel outline on pixel centres and inside the widget,
        // so no edge of the card's border is clipped.
        paintTableCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_theme.colors());
    }

private:
    Theme &m_theme;
};

// The bar at the bottom: the surface colour with a line above it.
class BottomBar : public QWidget
{
public:
    // It repaints on every theme change, the same way as the notes card, so the surface and
    // divider colours follow the theme.
    BottomBar(Theme &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
    {
        connect(&m_theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const ThemeColors &c = m_theme.colors();
        p.fillRect(rect(), c.surface);
        p.setPen(c.divider);
        // The divider runs the full width along the top edge (y = 0), separating the bar from the
        // scrolling body above it.
        p.drawLine(0, 0, width(), 0);
    }

private:
    Theme &m_theme;
};

// Builds a round 48 by 48 button with a 26 pixel icon; the radius of 24 is half the side, which
// makes it a circle. The tool tip doubles as the accessible name, and StrongFocus lets both Tab
// and a click give it the focus.
QToolButton *makeNavButton(const QString &toolTip, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(48, 48);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 24px; background: transparent; }"
        "QToolButton:hover, QToolButton:focus { background: rgba(33,150,243,0.12); }"
        "QToolButton:pressed { background: rgba(33,150,243,0.24); }"));
    return button;
}

} // namespace

TableDetailsScreen::TableDetailsScreen(AppContext &context, QList<Table> tables, int index, LessonPtr lesson,
                                       QWidget *parent)
    : Screen(parent), m_ctx(context), m_tables(std::move(tables)), m_lesson(std::move(lesson)),
      m_appBar(new AppBar(QString(), AppBar::Leading::Back, this)), m_body(new PageScrollArea(this)),
      m_position(new QLabel(this)), m_previous(nullptr), m_next(nullptr), m_swipe(nullptr)
{
    setObjectName(QStringLiteral("tableDetailsScreen"));
    m_clock.start();
    // Clamps the starting index into range: with 5 tables, 9 becomes 4 and -2 becomes 0. An empty
    // list gives 0, which currentTable() then treats as no table because 0 is not below the size.
    m_currentIndex = m_tables.isEmpty() ? 0 : qBound(0, index, int(m_tables.size()) - 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Back pops this screen off the navigator.
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });
    layout->addWidget(m_appBar);

    m_body->setObjectName(QStringLiteral("tableBody"));
    // Both the scroll area and its viewport are left unfilled so the screen's own background shows
    // through behind the pages.
    m_body->setAutoFillBackground(false);
    m_body->viewport()->setAutoFillBackground(false);
    QWidget *container = m_body->column();
    container->setObjectName(QStringLiteral("tablePages"));
    m_pages = new QVBoxLayout(container);
    m_pages->setContentsMargins(0, 0, 0, 0);
    installPageKeys(this, m_body);
    // A swipe over the body pages; a drag that selects a cell's text or
    // moves a scroll bar does not.
    m_swipe = new SwipeArea(m_body, SwipeArea::TextDrags::Select, this);
    // Swipe velocities are measured against this screen's timer, in milliseconds since it was
    // built; setSwipeClock can swap in another source.
    m_swipe->setClock([this] { return m_clock.elapsed(); });
    connect(m_swipe, &SwipeArea::swiped, this, [this](qreal velocity) {
        // A positive velocity (ending to the right) goes back; zero or negative goes forward, so a
        // swipe with no velocity still moves to the next table.
        if (velocity > 0)
            _previousTable();
        else
            _nextTable();
    });
    layout->addWidget(m_body, 1);

    auto *bar = new BottomBar(m_ctx.theme, this);
    bar->setObjectName(QStringLiteral("tableBottomBar"));
    bar->setFixedHeight(64);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    m_previous = makeNavButton(QStringLiteral("Previous"), QStringLiteral("previousButton"), bar);
    m_next = makeNavButton(QStringLiteral("Next"), QStringLiteral("nextButton"), bar);
    m_tryIt = makeNavButton(QStringLiteral("Try it"), QStringLiteral("tryItButton"), bar);
    // The label was made with the screen as its parent and is moved into the bar here so the bar's
    // layout can place it.
    m_position->setParent(bar);
    m_position->setObjectName(QStringLiteral("tablePosition"));
    QFont pf = m_position->font();
    pf.setPixelSize(16);
    pf.setWeight(QFont::DemiBold);
    m_position->setFont(pf);
    m_position->setAlignment(Qt::AlignCenter);
    // Spaced evenly: equal room before, between and after.
    barLayout->addStretch(1);
    barLayout->addWidget(m_previous);
    barLayout->addStretch(1);
    barLayout->addWidget(m_tryIt);
    barLayout->addStretch(1);
    barLayout->addWidget(m_position);
    barLayout->addStretch(1);
    barLayout->addWidget(m_next);
    barLayout->addStretch(1);
    layout->addWidget(bar);

    connect(m_previous, &QToolButton::clicked, this, &TableDetailsScreen::_previousTable);
    connect(m_next, &QToolButton::clicked, this, &TableDetailsScreen::_nextTable);
    // Drills the table on screen, for the lesson of the entry that was opened.
    connect(m_tryIt, &QToolButton::clicked, this, [this] {
        // currentTable() is null on an empty list, and then the click does nothing.
        if (const Table *table = currentTable())
            ExerciseInitiationService::showTableExerciseSetup(m_ctx, m_lesson, *table);
    });
    auto *left = new QShortcut(QKeySequence(Qt::Key_Left), this);
    // WidgetWithChildrenShortcut makes the arrows fire only while the focus is inside this screen,
    // so screens stacked above or below it are not paged by them.
    left->setContext(Qt::WidgetWithChildrenShortcut);
    connect(left, &QShortcut::activated, this, &TableDetailsScreen::_previousTable);
    auto *right = new QShortcut(QKeySequence(Qt::Key_Right), this);
    right->setContext(Qt::WidgetWithChildrenShortcut);
    connect(right, &QShortcut::activated, this, &TableDetailsScreen::_nextTable);
    connect(&m_ctx.theme, &Theme::changed, this, &TableDetailsScreen::refreshIcons);
    // The exam provider is optional; when there is one, each change to it re-decides whether Try
    // it is shown.
    if (m_ctx.exam)
        connect(m_ctx.exam, &ExamProvider::changed, this, &TableDetailsScreen::updateTryIt);

    // Both calls come after every button exists: refreshIcons sets all three icons and showTable
    // reaches m_tryIt through updateTryIt.
    refreshIcons();
    showTable();
}

void TableDetailsScreen::updateTryIt()
{
    // No drills while an exam runs: they are not part of it.
    const Table *current = currentTable();
    const bool examRunning = m_ctx.exam && m_ctx.exam->isExamActive();
    // Try it shows only with a table on screen, no exam active and a table the generator can
    // drill; any one failing hides it.
    m_tryIt->setVisible(current && !examRunning && TableExerciseGenerator::canGenerateExercises(*current));
}

TableDetailsScreen::~TableDetailsScreen() = default;

void TableDetailsScreen::setSwipeClock(SwipeTracker::Clock clock)
{
    // m_swipe is always set by the constructor, so this can be called any time after construction.
    m_swipe->setClock(std::move(clock));
}

void TableDetailsScreen::onShown()
{
    // The page keys scroll the table from anywhere; Left and Right page.
}

QString TableDetailsScreen::_stripHtmlTags(const QString &html)
{
    // Static so it can be used without a screen; the app bar title goes through it so markup in a
    // table title is not shown as text.
    return markup::stripHtmlTags(html);
}

QString TableDetailsScreen::title() const
{
    return m_appBar->title();
}

QString TableDetailsScreen::positionText() const
{
    return m_position->text();
}

void TableDetailsScreen::_previousTable()
{
    const int n = tableCount();
    if (n == 0)
        return;
    // Adding n before subtracting keeps the operand non-negative, so the wrap works: with 3
    // tables, index 0 gives (0 + 3 - 1) % 3 = 2.
    const int index = (m_currentIndex + n - 1) % n;
    if (index == m_currentIndex)
        return; // one table: it stays as it is
    m_currentIndex = index;
    showTable();
}

void TableDetailsScreen::_nextTable()
{
    const int n = tableCount();
    if (n == 0)
        return;
    // Wraps forward: with 3 tables, index 2 gives (2 + 1) % 3 = 0.
    const int index = (m_currentIndex + 1) % n;
    if (index == m_currentIndex)
        return; // one table: it stays as it is
    m_currentIndex = index;
    showTable();
}

void TableDetailsScreen::refreshIcons()
{
    const ThemeColors &c = m_ctx.theme.colors();
    // On a dark theme the primary colour is lightened by a quarter (lighter(125)) so the icons
    // keep their contrast against the dark bar.
    const QColor color = c.dark ? c.primary.lighter(125) : c.primary;
    m_previous->setIcon(IconFont::icon(QStringLiteral("arrow_back"), color));
    m_next->setIcon(IconFont::icon(QStringLiteral("arrow_forward"), color));
    m_tryIt->setIcon(IconFont::icon(QStringLiteral("play_circle"), color));
}

void TableDetailsScreen::showTable()
{
    const int n = tableCount();
    // Shows a one-based position, for example "2 / 5", or "0 / 0" with no tables. Previous and
    // Next are disabled only when the list is empty; with a single table they stay enabled and do
    // nothing.
    m_position->setText(QString::number(n == 0 ? 0 : m_currentIndex + 1) + QStringLiteral(" / ") + QString::number(n));
    m_previous->setEnabled(n > 0);
    m_next->setEnabled(n > 0);
    updateTryIt();

    // The page being replaced may be the one whose event is being handled
    // (a swipe ends on it): it goes away once that event is done. Pages are
    // made on the container and never moved to another parent: that would
    // restyle every cell of the table.
    // Focus on the page going away moves on to a control that stays.
    const bool focusOnPage = m_page && m_page->isAncestorOf(QApplication::focusWidget());
    if (m_page) {
        m_pages->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    // Cleared before the new page is built, so tableView() and notesCard() return null when this
    // table has no view (empty list) or no notes.
    m_tableView = nullptr;
    m_notes = nullptr;
    auto *page = new QWidget(m_body->column());
    m_page = page;
    page->setObjectName(QStringLiteral("tablePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(8);
    if (n > 0) {
        const Table &table = m_tables.at(m_currentIndex);
        m_appBar->setTitle(_stripHtmlTags(table.title));
        // Every content view inside the table gets media attached through this callback, as the
        // note views do in buildNotes.
        m_tableView = new TableView(m_ctx.theme, [this](ContentView *v) { media::attach(v, m_ctx); }, table,
                                    TableView::Headers::Rendered, page);
        layout->addWidget(m_tableView);
        // The strings are optional: the notes card is made only when they exist and are non-empty,
        // otherwise notesCard() stays null.
        if (table.strings && !table.strings->isEmpty()) {
            m_notes = buildNotes(*table.strings, page);
            layout->addWidget(m_notes);
        }
    } else {
        m_appBar->setTitle(QString());
    }
    layout->addStretch(1);
    m_pages->addWidget(page);
    // Each newly shown table starts scrolled to the top, rather than at the previous table's
    // offset.
    m_body->verticalScrollBar()->setValue(0);
    if (focusOnPage)
        m_next->setFocus(Qt::OtherFocusReason);
}

// Builds one row per note: a bullet label and a ContentView that takes the note's HTML and every
// spare pixel of width; an empty list gives a card with no rows.
QWidget *TableDetailsScreen::buildNotes(const QStringList &notes, QWidget *parent)
{
    auto *card = new NotesCard(m_ctx.theme, parent);
    card->setObjectName(QStringLiteral("tableNotes"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(4);
    for (const QString &note : notes) {
        auto *line = new QWidget(card);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *bullet = new QLabel(QStringLiteral("• "), line);
        QFont bf = bullet->font();
        bf.setPixelSize(16);
        bullet->setFont(bf);
        bullet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *view = new ContentView(ContentContext::TableNote, line);
        view->setObjectName(QStringLiteral("tableNote"));
        media::attach(view, m_ctx);
        view->setHtml(note);
        // Top alignment keeps the bullet beside the first line when a note wraps over several
        // lines.
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(view, 1);
        layout->addWidget(line);
    }
    return card;
}
