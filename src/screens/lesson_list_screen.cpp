// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/lesson_list_screen.h"

#include "screens/about_screen.h"
#include "screens/all_flashcards_screen.h"
#include "screens/all_mini_stories_screen.h"
#include "screens/all_tables_screen.h"
#include "screens/app_context.h"
#include "screens/dictionary_screen.h"
#include "screens/editor/lesson_list_editor_screen.h"
#include "screens/error_dialog.h"
#include "screens/exercise_screen.h"
#include "screens/guarded_step.h"
#include "screens/lesson_list_model.h"
#include "screens/settings_screen.h"
#include "screens/statistics_screen.h"
#include "services/error_log_service.h"
#include "services/exam_result_queue.h"
#include "services/lesson_package.h"
#include "services/lesson_progress.h"
#include "services/lesson_set_swap.h"
#include "services/lesson_set_files.h"
#include "services/localization_service.h"
#include "services/review_steps.h"
#include "services/review_store.h"
#include "services/storage_service.h"
#include "utils/background_task.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "utils/icon_mapper.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/drawer.h"
#include "widgets/drawer_items.h"
#include "widgets/labeled_field.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/progress_line.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QHBoxLayout>
#include <QVBoxLayout>

// The card at the top: the lesson set's icon, title and description, and the
// overall progress with XP.
class LessonListHeader : public QWidget
{
public:
    LessonListHeader(ReadingListView *list, QWidget *parent) : QWidget(parent), m_list(list)
    {
        setObjectName(QStringLiteral("lessonListHeader"));
        // Fixed at 178 px. The list view is held so the card can line up with the view's column
        // inset.
        setFixedHeight(178);
    }

    // Stores the values and repaints. The accessible name joins the title and the progress text,
    // because the card is painted rather than built from labels.
    void setContent(const QString &icon, const QString &title, const QString &description,
                    const QString &progressText, const QString &xpText, double progress, bool complete)
    {
        m_icon = icon;
        m_title = title;
        m_description = description;
        m_progressText = progressText;
        m_xpText = xpText;
        m_progress = progress;
        m_complete = complete;
        setAccessibleName(title + QLatin1Char(' ') + progressText);
        update();
    }
    const QString &progressText() const { return m_progressText; }
    const QString &xpText() const { return m_xpText; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppShell *shell = AppShell::of(this);
        const ThemeColors c = shell ? shell->theme().colors() : ThemeColors::light();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // In line with the tiles below.
        const int inset = m_list->columnInset();
        // The card sits at the list's column inset plus 16 px on each side, the same 16 px the
        // tile delegate leaves, so its edges line up with the tiles'.
        const QRectF card = QRectF(rect()).adjusted(inset + 16, 16, -inset - 16, -8);
        QPainterPath path;
        path.addRoundedRect(card, 14, 14);
        p.fillPath(path, c.surface);
        if (!c.dark) {
            p.setPen(QPen(c.divider, 1));
            p.drawPath(path);
        }
        const QRectF iconRect(card.left() + 28, card.top() + 26, 52, 52);
        QPainterPath circle;
        // A halo of the primary colour at 12 percent opacity, 6 px larger than the 52 px icon box
        // on every side; the glyph itself is drawn 8 px inside that box.
        circle.addEllipse(iconRect.adjusted(-6, -6, 6, 6));
        QColor halo = c.primary;
        halo.setAlphaF(0.12f);
        p.fillPath(circle, halo);
        IconFont::paint(&p, iconRect.adjusted(8, 8, -8, -8), IconMapper::getIcon(m_icon), c.primary);

        const qreal left = iconRect.right() + 24;
        // The text column runs from 24 px right of the icon to 24 px inside the card's right edge.
        const qreal width = card.right() - 24 - left;
        QFont titleFont = font();
        titleFont.setPointSizeF(font().pointSizeF() * 1.5);
        titleFont.setWeight(QFont::Bold);
        const QFontMetricsF tfm(titleFont);
        p.setFont(titleFont);
        p.setPen(c.text);
        p.drawText(QRectF(left, card.top() + 24, width, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tfm.elidedText(m_title, Qt::ElideRight, width));
        const QFontMetricsF dfm(font());
        p.setFont(font());
        p.setPen(c.secondaryText);
        // The description gets two word-wrapped lines below the title.
        p.drawText(QRectF(left, card.top() + 28 + tfm.height(), width, dfm.height() * 2 + 2),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_description);

        // The bar sits 22 px plus a text line plus 14 px above the card's bottom edge. The
        // progress and XP row starts 14 px below the bar and spans the card minus 22 px on each
        // side.
        const qreal barY = card.bottom() - 22 - dfm.height() - 14;
        paintProgressLine(p, QRectF(card.left() + 22, barY, card.width() - 44, 6), m_progress, c.trackColor,
                          m_complete ? c.success : c.primary);
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        p.setFont(bold);
        p.setPen(c.text);
        const QRectF textRow(card.left() + 22, barY + 14, card.width() - 44, dfm.height() + 4);
        p.drawText(textRow, Qt::AlignLeft | Qt::AlignVCenter, m_progressText);
        // An empty XP text, given when no XP has been earned, is not drawn. Otherwise it is
        // right-aligned in the xpChip colour on dark themes and in the exam colour on light ones.
        if (!m_xpText.isEmpty()) {
            p.setPen(c.dark ? c.xpChip : c.exam);
            p.drawText(textRow, Qt::AlignRight | Qt::AlignVCenter, m_xpText);
        }
    }

private:
    ReadingListView *m_list;
    QString m_icon, m_title, m_description, m_progressText, m_xpText;
    double m_progress = 0;
    bool m_complete = false;
};

// The header is given the list view so it can follow the view's column inset.
LessonListScreen::LessonListScreen(AppContext &context, QWidget *parent)
    : Screen(parent), m_ctx(context),
      m_appBar(new AppBar(context.localization.appTitle(), AppBar::Leading::Menu, this)),
      m_view(new ReadingListView(this)), m_header(new LessonListHeader(m_view, this)),
      m_reviewBar(new QWidget(this)), m_reviewButton(new QPushButton(m_reviewBar)),
      m_mistakesButton(new QPushButton(m_reviewBar)), m_model(new LessonListModel(this))
{
    setObjectName(QStringLiteral("lessonListScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    layout->addWidget(m_header);

    // Review, between the overall progress and the lessons.
    m_reviewBar->setObjectName(QStringLiteral("reviewBar"));
    // Review row: the buttons are centred between two stretches. The bar stays hidden until
    // refreshReview finds due items or mistakes.
    auto *reviewRow = new QHBoxLayout(m_reviewBar);
    reviewRow->setContentsMargins(16, 4, 16, 4);
    reviewRow->setSpacing(12);
    reviewRow->addStretch();
    m_reviewButton->setObjectName(QStringLiteral("reviewButton"));
    m_reviewButton->setIcon(IconFont::icon(QStringLiteral("replay"), m_ctx.theme.colors().primary));
    m_reviewButton->setAutoDefault(true);
    m_reviewButton->setCursor(Qt::PointingHandCursor);
    m_mistakesButton->setObjectName(QStringLiteral("practiceMistakesButton"));
    m_mistakesButton->setIcon(IconFont::icon(QStringLiteral("error_outline"), m_ctx.theme.colors().primary));
    m_mistakesButton->setAutoDefault(true);
    m_mistakesButton->setCursor(Qt::PointingHandCursor);
    reviewRow->addWidget(m_reviewButton);
    reviewRow->addWidget(m_mistakesButton);
    reviewRow->addStretch();
    m_reviewBar->hide();
    layout->addWidget(m_reviewBar);
    // Each review action runs through guardedStep under a step name.
    connect(m_reviewButton, &QPushButton::clicked, this, [this] {
        guardedStep(m_ctx, QStringLiteral("opening the review"), [this] { openReview(); });
    });
    connect(m_mistakesButton, &QPushButton::clicked, this, [this] {
        guardedStep(m_ctx, QStringLiteral("opening the mistakes"), [this] { openMistakes(); });
    });

    m_view->setObjectName(QStringLiteral("lessonList"));
    m_view->setAccessibleName(m_ctx.localization.getString(QStringLiteral("lesson_list_accessible_name"),
                                                           QStringLiteral("Lessons")));
    // Uniform item sizes match the delegate's fixed tile height. NoSelection is used because a
    // click opens a lesson rather than selecting it, and mouse tracking with hover on the viewport
    // feeds State_MouseOver to the delegate's hover tint.
    m_view->setModel(m_model);
    m_view->setItemDelegate(new LessonTileDelegate(m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    m_view->setSpacing(0);
    m_view->setVerticalMargins(4, 12);
    // The viewport filter catches resizes and the view filter catches keys; both are handled in
    // eventFilter.
    m_view->viewport()->installEventFilter(this);
    layout->addWidget(m_view, 1);

    connect(m_appBar, &AppBar::menuRequested, this, &LessonListScreen::openDrawer);
    // Clicks go through openTile, which ignores rows without a lesson and explains locked ones.
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) { openTile(index.row()); });
    m_view->installEventFilter(this);
    connect(&m_ctx.localization, &LocalizationService::changed, this, [this] {
        guardedStep(m_ctx, QStringLiteral("refreshing the lesson list"), [this] { _onLocalizationServiceChange(); });
    });
    // A new lesson set (import, reset, installation, however started): the
    // list takes it at once, so that it is right when the learner comes back.
    connect(&m_ctx.localization, &LocalizationService::loaded, this, [this] {
        // Before the first frame, loaded is ignored, because firstFrame reads the lessons itself.
        if (m_started)
            guardedStep(m_ctx, QStringLiteral("refreshing the lesson list"), [this] { takeLoadedLessonSet(); });
    });
    // The delegate reads the colours when it paints, so a theme change needs only a repaint of the
    // tiles. The drawer is rebuilt only if it has ever been given content, so that its palette and
    // icons take the new colours.
    connect(&m_ctx.theme, &Theme::changed, this, [this] {
        m_view->viewport()->update();
        if (m_ctx.shell.drawer().content())
            _buildDrawer();
    });

    // The FocusKeeper keeps the view's focus so that onShown can restore it.
    m_focus = new FocusKeeper(this, m_view);
    // One shot, 500 ms after the first frame; openCatalogue checks again whether the catalogue
    // still applies.
    m_catalogueTimer.setSingleShot(true);
    m_catalogueTimer.setInterval(500);
    connect(&m_catalogueTimer, &QTimer::timeout, this, &LessonListScreen::openCatalogue);
    // Fills the title and the header card, with zero progress until firstFrame computes the
    // scores.
    rebuild();
}

bool LessonListScreen::isShown() const
{
    // True while this screen is anywhere on the navigator's stack, not only on top; isOnTop checks
    // the top.
    return m_ctx.shell.navigator().contains(this);
}

void LessonListScreen::openTile(int row)
{
    // A row of -1, as when there is no current index, gives no lesson and nothing happens.
    const LessonPtr lesson = m_model->lessonAt(row);
    if (!lesson)
        return;
    if (lesson->locked) {
        // A locked tile opens nothing, but says why.
        m_ctx.shell.showSnackBar(lockedLessonText());
        return;
    }
    _navigateToLesson(lesson);
}

QString LessonListScreen::lockedLessonText()
{
    // Static, so the snack bar and the model's accessible description use the same sentence.
    return QStringLiteral("This lesson is locked. Complete the previous lesson to unlock it.");
}

void LessonListScreen::onShown()
{
    // The tiles take the keys; back from a lesson, the focus is where it was.
    m_focus->restore();
    // A lesson-set swap that ended while another screen was on top.
    guardedStep(m_ctx, QStringLiteral("showing the lesson list"), [this] { showPendingReport(); });
    // Answers given since the list was last shown move the due count.
    refreshReview();
    // Everything from here on runs only the first time this screen is shown.
    if (m_started)
        return;
    m_started = true;
    // The first frame is on screen once the event loop has painted us.
    QTimer::singleShot(0, this, [this] {
        guardedStep(m_ctx, QStringLiteral("showing the lesson list"), [this] { firstFrame(); });
    });
}

void LessonListScreen::firstFrame()
{
    // Nothing is done if the screen was popped before the deferred call ran.
    if (!isShown())
        return;
    m_lessons = m_ctx.localization.lessons();
    // _calculateScores writes the locked flags and XP into the lesson objects and fills m_sums
    // before the model reset, so the tiles read fresh values. Pruning comes before refreshReview,
    // so the due counts leave out dropped items.
    _calculateScores();
    _checkContents();
    m_model->reset(m_lessons, m_sums, m_ctx.localization.getString(QStringLiteral("score_display")));
    pruneReviewItems();
    refreshReview();
    // Load errors are shown once and then cleared, so a later report does not repeat them.
    if (!m_ctx.errorLog.getErrors().isEmpty()) {
        _showErrorDialog();
        m_ctx.errorLog.clearErrors();
    }
    m_catalogueTimer.start();
}

void LessonListScreen::openCatalogue()
{
    // No catalogue is offered while a custom lesson set is loaded, when the screen has gone within
    // the 500 ms, or when the context has no catalogue factory.
    if (!isShown() || m_ctx.localization.customBasePath())
        return;
    if (m_ctx.makeCatalogueScreen)
        pushScreen(m_ctx.makeCatalogueScreen());
}

void LessonListScreen::_onLocalizationServiceChange()
{
    // Skipped while the screen is off the stack. Unlike takeLoadedLessonSet, this does not prune
    // review items.
    if (!isShown())
        return;
    m_lessons = m_ctx.localization.lessons();
    _calculateScores();
    _checkContents();
    m_model->reset(m_lessons, m_sums, m_ctx.localization.getString(QStringLiteral("score_display")));
    rebuild();
}

void LessonListScreen::_calculateScores()
{
    // progress.lessons is indexed in the same order as m_lessons. Locked flags and XP are written
    // into the shared lesson objects, so the model and delegate see them through the same
    // LessonPtr.
    const LessonProgress::Summary progress = LessonProgress::compute(m_lessons, m_ctx.storage);
    m_earned = progress.earned;
    m_possible = progress.possible;
    m_totalXp = progress.totalXp;
    m_sums.clear();
    m_sums.reserve(m_lessons.size());
    for (qsizetype i = 0; i < m_lessons.size(); ++i) {
        const LessonProgress::Lesson &lesson = progress.lessons.at(i);
        m_lessons.at(i)->xp = lesson.xp;
        m_lessons.at(i)->locked = lesson.locked;
        m_sums.append(lesson.sum);
    }
    // The model refresh and header rebuild happen only while the screen is shown. Callers that
    // reset the model next get the same values from m_sums.
    if (!isShown())
        return;
    m_model->refresh(m_sums, m_ctx.localization.getString(QStringLiteral("score_display")));
    rebuild();
}

void LessonListScreen::_checkContents()
{
    // Outlines know these too: the lesson list needs no lesson's content.
    auto some = [this](bool (Lesson::*has)() const) {
        // some() applies the given member predicate to each lesson and stops at the first true. An
        // empty list gives false for all three flags, which decide the "All ..." drawer entries.
        return std::any_of(m_lessons.begin(), m_lessons.end(), [&](const LessonPtr &l) { return ((*l).*has)(); });
    };
    m_hasTables = some(&Lesson::hasTables);
    m_hasFlashcards = some(&Lesson::hasFlashcards);
    m_hasMiniStories = some(&Lesson::hasMiniStories);
    const auto text = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    diag(QStringLiteral("Flags updated: Tables: ") + text(m_hasTables) + QStringLiteral(", Flashcards: ")
         + text(m_hasFlashcards) + QStringLiteral(", MiniStories: ") + text(m_hasMiniStories));
}

void LessonListScreen::rebuild()
{
    LocalizationService &loc = m_ctx.localization;
    m_appBar->setTitle(loc.appTitle());
    // Worked case: earned 12 of 40 possible shows "12 / 40" with a 0.3 bar. The set counts as
    // complete only when possible is above 0 and earned equals it, so an empty set never shows
    // complete, and no XP leaves the XP text empty.
    const double progress = m_possible > 0 ? double(m_earned) / m_possible : 0.0;
    m_header->setContent(loc.appIcon(), loc.getString(QStringLiteral("app_title")), loc.appDescription(),
                         loc.getString(QStringLiteral("overall_progress")) + QLatin1Char(' ')
                             + QString::number(m_earned) + QStringLiteral(" / ") + QString::number(m_possible),
                         m_totalXp > 0 ? QStringLiteral("XP: ") + QString::number(m_totalXp) : QString(), progress,
                         m_possible > 0 && m_earned == m_possible);
    m_view->viewport()->update();
    // An open drawer is rebuilt so that its total progress follows.
    if (m_ctx.shell.drawer().isOpen())
        _buildDrawer();
}

void LessonListScreen::pushScreen(Screen *screen, std::function<void()> onClosed)
{
    // A null screen, for example from a factory that makes none, is not pushed.
    if (screen)
        m_ctx.shell.navigator().push(screen, std::move(onClosed));
}

void LessonListScreen::_openDictionaryScreen()
{
    m_ctx.shell.drawer().close();
    pushScreen(new DictionaryScreen(m_ctx));
}

void LessonListScreen::openDrawer()
{
    // Rebuilt before each opening, so the entries reflect the current flags, lock and services.
    _buildDrawer();
    m_ctx.shell.drawer().open();
}

void LessonListScreen::takeLessons()
{
    // The lessons are this screen, so taking them only closes the drawer.
    m_ctx.shell.drawer().close();
}

void LessonListScreen::_buildDrawer()
{
    // Builds a new content widget on every call and hands it to the drawer with setContent.
    LocalizationService &loc = m_ctx.localization;
    const ThemeColors colors = m_ctx.theme.colors();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("drawerContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(2);

    auto *header = new QWidget(content);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, colors.drawerHeader);
    hp.setColor(QPalette::WindowText, colors.drawerHeaderText);
    header->setPalette(hp);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(24, 36, 24, 20);
    header->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colors.drawerHeaderText.name()));
    auto *title = makePlainLabel(loc.getString(QStringLiteral("app_title")), header);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.6);
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    title->setWordWrap(true);
    auto *total = new QLabel(QStringLiteral("Total Progress: ") + QString::number(m_earned) + QStringLiteral(" / ")
                                 + QString::number(m_possible),
                             header);
    total->setObjectName(QStringLiteral("drawerTotalProgress"));
    headerLayout->addWidget(title);
    headerLayout->addSpacing(6);
    headerLayout->addWidget(total);
    layout->addWidget(header);
    layout->addSpacing(8);

    // Makes a drawer entry with its glyph, text and object name, and connects its click to onClick
    // in this screen's context. The colour defaults to an invalid QColor.
    auto entry = [&](const QString &glyph, const QString &text, const QString &name, auto onClick,
                     QColor color = {}) {
        auto *e = new DrawerEntry(glyph, text, content, color);
        e->setObjectName(name);
        connect(e, &QPushButton::clicked, this, onClick);
        return e;
    };
    layout->addWidget(entry(QStringLiteral("school"), loc.getString(QStringLiteral("take_lessons_button")),
                            QStringLiteral("drawerTakeLessons"), [this] { takeLessons(); }));
    // Turns a screen factory into a click handler that closes the drawer and then pushes the new
    // screen; the factory runs only on click.
    auto opener = [this](auto make) {
        return [this, make] {
            m_ctx.shell.drawer().close();
            pushScreen(make());
        };
    };
    layout->addWidget(entry(QStringLiteral("menu_book"), loc.getString(QStringLiteral("dictionary_title_drawer")),
                            QStringLiteral("drawerDictionary"), [this] { _openDictionaryScreen(); }));
    if (m_ctx.review)
        layout->addWidget(entry(QStringLiteral("insights"),
                                loc.getString(QStringLiteral("statistics_title"), QStringLiteral("Statistics")),
                                QStringLiteral("drawerStatistics"), opener([this] { return new StatisticsScreen(m_ctx); })));
    if (m_ctx.makeCatalogueScreen)
        layout->addWidget(entry(QStringLiteral("cloud_download"), QStringLiteral("Get Lessons"),
                                QStringLiteral("drawerGetLessons"), opener([this] { return m_ctx.makeCatalogueScreen(); })));
    if (m_hasTables)
        layout->addWidget(entry(QStringLiteral("table_chart"), QStringLiteral("All Tables"), QStringLiteral("drawerAllTables"),
                                opener([this] { return new AllTablesScreen(m_ctx); })));
    if (m_hasFlashcards)
        layout->addWidget(entry(QStringLiteral("style"), QStringLiteral("All Flashcards"),
                                QStringLiteral("drawerAllFlashcards"),
                                opener([this] { return new AllFlashcardsScreen(m_ctx); })));
    if (m_hasMiniStories)
        layout->addWidget(entry(QStringLiteral("forum"), QStringLiteral("All Mini Stories"),
                                QStringLiteral("drawerAllMiniStories"),
                                opener([this] { return new AllMiniStoriesScreen(m_ctx); })));
    // A lock that cannot be read counts as set: the editor and export stay hidden.
    bool hideExport = true;
    try {
        // A Failure from the lock read is swallowed, leaving hideExport true.
        hideExport = loc.hideExport();
    } catch (const Failure &) {
    }
    if (!hideExport)
        layout->addWidget(entry(QStringLiteral("edit"), QStringLiteral("Lesson Editor"), QStringLiteral("drawerLessonEditor"),
                                opener([this] { return new LessonListEditorScreen(m_ctx); })));
    layout->addWidget(entry(QStringLiteral("settings"), QStringLiteral("Settings"), QStringLiteral("drawerSettings"),
                            [this] {
                                m_ctx.shell.drawer().close();
                                pushScreen(new SettingsScreen(m_ctx));
                            }));
    layout->addSpacing(6);
    layout->addWidget(makeDrawerDivider(content));
    layout->addSpacing(6);

    auto *group = new DrawerGroup(QStringLiteral("tune"), loc.getString(QStringLiteral("lesson_options_title")), content);
    group->setObjectName(QStringLiteral("drawerLessonOptions"));
    // Turns a member function into a click handler that runs it through guardedStep under the
    // given step name.
    auto guarded = [this](const QString &step, void (LessonListScreen::*operation)()) {
        return [this, step, operation] { guardedStep(m_ctx, step, [this, operation] { (this->*operation)(); }); };
    };
    group->addEntry(entry(QStringLiteral("folder_open"), loc.getString(QStringLiteral("load_lesson_sets_title")),
                          QStringLiteral("drawerLoadLessonSets"),
                          guarded(QStringLiteral("loading a lesson set"), &LessonListScreen::_loadLessonSets)));
    if (!hideExport)
        group->addEntry(entry(QStringLiteral("archive"), loc.getString(QStringLiteral("export_lessonsets_title")),
                              QStringLiteral("drawerExportLessonSets"),
                              guarded(QStringLiteral("exporting the lesson set"), &LessonListScreen::_exportLessonSets)));
    // Unloading is offered only while a custom lesson set is loaded.
    if (loc.customBasePath())
        group->addEntry(entry(QStringLiteral("delete_forever"), loc.getString(QStringLiteral("unload_lessons_title")),
                              QStringLiteral("drawerUnloadLessons"),
                              guarded(QStringLiteral("resetting the lesson set"), &LessonListScreen::_unloadCustomLessons),
                              colors.danger));
    // Restore is offered only with a swap service and a restorable copy in the lesson-sets folder,
    // as found when the drawer is built.
    if (m_ctx.lessonSetSwap && LessonSetSwap::hasRestorableCopy(m_ctx.lessonSetsFolder))
        group->addEntry(entry(QStringLiteral("history"),
                              loc.getString(QStringLiteral("restore_lesson_set_title"),
                                            QStringLiteral("Restore previous lesson set")),
                              QStringLiteral("drawerRestoreLessonSet"),
                              guarded(QStringLiteral("restoring the previous lesson set"),
                                      &LessonListScreen::restorePreviousLessonSet)));
    // Resetting the scores runs directly; its dialog handles the storage failure itself.
    group->addEntry(entry(QStringLiteral("restart_alt"), loc.getString(QStringLiteral("reset_scores_title")),
                          QStringLiteral("drawerResetScores"), [this] { _resetAllScores(); }, colors.warning));
    layout->addWidget(group);
    layout->addSpacing(6);
    layout->addWidget(makeDrawerDivider(content));
    layout->addSpacing(6);
    layout->addWidget(entry(QStringLiteral("info"), loc.getString(QStringLiteral("about_screen_title")),
                            QStringLiteral("drawerAbout"), [this] {
                                m_ctx.shell.drawer().close();
                                pushScreen(new AboutScreen(m_ctx));
                            }));
    layout->addStretch(1);
    m_ctx.shell.drawer().setContent(content);
}

void LessonListScreen::_navigateToLesson(const LessonPtr &lesson)
{
    // Opens the lesson through the context's factory, doing nothing without one. When the lesson
    // screen closes and this list is still on the stack, the scores are computed again so that the
    // progress shows.
    auto open = [this, lesson](const std::optional<QString> &studentName) {
        if (!m_ctx.makeLessonScreen)
            return;
        pushScreen(m_ctx.makeLessonScreen(lesson, studentName), [this] {
            if (isShown())
                guardedStep(m_ctx, QStringLiteral("refreshing the lesson list"), [this] { _calculateScores(); });
        });
    };
    // Lessons that are not exams open without a student name; exams first ask for a name in a
    // dialog.
    if (!lesson->exam()) {
        open(std::nullopt);
        return;
    }

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *text = new QLabel(QStringLiteral("This is an exam. Your performance will be recorded."), content);
    text->setObjectName(QStringLiteral("examText"));
    text->setWordWrap(true);
    // A warning: in the exam colour of the theme, bold.
    m_ctx.theme.follow(text, [text](const ThemeColors &colors) {
        QPalette warningPalette = text->palette();
        warningPalette.setColor(QPalette::WindowText, colors.examWarning);
        text->setPalette(warningPalette);
    });
    QFont warningFont = text->font();
    warningFont.setWeight(QFont::DemiBold);
    text->setFont(warningFont);
    layout->addWidget(text);
    if (lesson->examEmail) {
        auto *mail = new QLabel(QStringLiteral("Your tutor will be emailed your performance on end."), content);
        mail->setWordWrap(true);
        layout->addWidget(mail);
    }
    auto *name = new LabeledField(m_ctx.localization.getString(QStringLiteral("student_name_input_label")), content);
    name->setObjectName(QStringLiteral("studentName"));
    name->lineEdit()->setObjectName(QStringLiteral("studentNameField"));
    name->errorLabel()->setObjectName(QStringLiteral("studentNameError"));
    layout->addSpacing(4);
    layout->addWidget(name);

    // With an empty name, the validator shows an error and returns false. Any non-empty text
    // passes, including spaces only.
    auto validate = [name](Dialog *) {
        if (!name->text().isEmpty())
            return true;
        name->setError(QStringLiteral("Please enter your name"));
        return false;
    };
    Dialog::ask(this, QStringLiteral("Exam: ") + lesson->lessonName, content,
                {{QStringLiteral("Cancel"), false},
                 {QStringLiteral("Take it"), true, Dialog::ButtonKind::Raised, validate, QStringLiteral("takeItButton"),
                  Dialog::ButtonRole::Default}},
                this, [open, name = QPointer<LabeledField>(name)](const QVariant &answer) {
                    if (answer.isValid() && answer.toBool() && name)
                        open(name->text());
                });
}

void LessonListScreen::_resetAllScores()
{
    LocalizationService &loc = m_ctx.localization;
    // Exam results waiting to be sent are a student's work, not scores: the
    // reset offers to drop them too, and leaves them unless asked.
    const int pendingResults = m_ctx.examResults ? m_ctx.examResults->pendingCount() : 0;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel *text = makePlainLabel(loc.getString(QStringLiteral("reset_scores_confirm_content")), content);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    // Held as QPointers, so the callback reads a box only while it exists; a missing box counts as
    // unchecked. The results box is shown only when results are waiting, labelled with their
    // count, for example "(2)".
    QPointer<QCheckBox> dropResults;
    if (pendingResults > 0) {
        const QString label = loc.getString(QStringLiteral("reset_scores_discard_pending_results"),
                                            QStringLiteral("Also discard the exam results waiting to be sent (%1)"))
                                  .arg(pendingResults);
        dropResults = new QCheckBox(plainButtonText(label), content);
        dropResults->setObjectName(QStringLiteral("discardPendingResultsBox"));
        dropResults->setAccessibleName(label);
        column->addSpacing(8);
        column->addWidget(dropResults);
    }
    // The review history is the learner's record of practice: kept unless asked.
    QPointer<QCheckBox> forgetReview;
    if (m_ctx.review) {
        const QString label = loc.getString(QStringLiteral("reset_scores_clear_review_history"),
                                            QStringLiteral("Also clear the review history"));
        forgetReview = new QCheckBox(plainButtonText(label), content);
        forgetReview->setObjectName(QStringLiteral("clearReviewHistoryBox"));
        forgetReview->setAccessibleName(label);
        column->addSpacing(8);
        column->addWidget(forgetReview);
    }
    Dialog::ask(this, loc.getString(QStringLiteral("reset_scores_confirm_title")), content,
                {{loc.getString(QStringLiteral("unload_lessons_confirm_dialog_cancel")), false},
                 {loc.getString(QStringLiteral("reset_scores_confirm_confirm")), true, Dialog::ButtonKind::Raised, {},
                  QStringLiteral("resetScoresButton"), Dialog::ButtonRole::Destructive}},
                this, [this, dropResults, forgetReview](const QVariant &answer) {
                    // Cancel or dismissal only closes the drawer.
                    if (!(answer.isValid() && answer.toBool())) {
                        m_ctx.shell.drawer().close();
                        return;
                    }
                    const bool dropThem = dropResults && dropResults->isChecked();
                    const bool forgetThem = forgetReview && forgetReview->isChecked();
                    // A storage failure stops here, leaving pending results and the review history
                    // untouched.
                    try {
                        m_ctx.storage.resetAllScores();
                    } catch (const Failure &e) {
                        m_ctx.shell.showSnackBar(e.toString());
                        m_ctx.shell.drawer().close();
                        return;
                    }
                    if (dropThem && m_ctx.examResults)
                        m_ctx.examResults->discardAll();
                    // A failure to clear the review history is reported, but the score reset
                    // stands and the list is still refreshed.
                    if (forgetThem && m_ctx.review) {
                        try {
                            m_ctx.review->forgetLessonSet(reviewLessonSet());
                        } catch (const std::exception &e) {
                            m_ctx.shell.showSnackBar(QString::fromUtf8(e.what()));
                        }
                    }
                    refreshReview();
                    guardedStep(m_ctx, QStringLiteral("refreshing the lesson list"), [this] { _calculateScores(); });
                    m_ctx.shell.showSnackBar(
                        m_ctx.localization.getString(QStringLiteral("scores_reset_success_snackbar")));
                    m_ctx.shell.drawer().close();
                });
}

namespace {

// The same filter is used for opening and for saving lesson-set archives.
const QString kZipFilter = QStringLiteral("Zip archives (*.zip)");

} // namespace

void LessonListScreen::_loadLessonSets()
{
    m_ctx.shell.drawer().close();
    LocalizationService &loc = m_ctx.localization;
    // Without file dialogs, a swap service or a lesson-sets folder there is nothing to do.
    if (!m_ctx.fileDialogs || !m_ctx.lessonSetSwap || m_ctx.lessonSetsFolder.isEmpty())
        return;
    const std::optional<QString> chosen =
        m_ctx.fileDialogs->openFile(this, loc.getString(QStringLiteral("load_lesson_sets_title")), kZipFilter);
    // The file dialog may stay open while the screen leaves the stack, so that is checked after it
    // returns.
    if (!chosen || !isShown())
        return;
    // Worked case: "french.lessonsets.zip" is accepted, while "french.zip", which the filter also
    // lists, is rejected.
    if (!chosen->endsWith(QLatin1String(".lessonsets.zip"))) {
        m_ctx.shell.showSnackBar(loc.getString(QStringLiteral("invalid_file_snackbar")));
        return;
    }
    // The error log is cleared so that the report after the swap holds only this import's errors.
    m_ctx.errorLog.clearErrors();
    m_ctx.lessonSetSwap->importPackage(m_ctx.lessonSetsFolder, *chosen, this,
                                       [this](const LessonSetSwap::Outcome &outcome) { reportSwap(outcome); });
}

void LessonListScreen::_exportLessonSets()
{
    m_ctx.shell.drawer().close();
    LocalizationService &loc = m_ctx.localization;
    // The strings, the custom path and the assets are read here and captured by value; the work
    // lambda touches nothing of the screen.
    const QString emptyError = loc.getString(QStringLiteral("export_lessonsets_empty_source_error"));
    const QString zipError = loc.getString(QStringLiteral("failed_to_create_zip_error"));
    const std::optional<QString> custom = loc.customBasePath();
    const AssetBundle assets = loc.assets();
    runInBackground<QByteArray>(
        this,
        [custom, assets, emptyError, zipError](const auto &) {
            // A private staging folder of this export's own, gone when it ends.
            QTemporaryDir staging(QDir::tempPath() + QStringLiteral("/export_lessonsets_source-XXXXXX"));
            if (!staging.isValid())
                throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot create directory, path = '%1' (%2)")
                                              .arg(QDir::tempPath(), staging.errorString()));
            // A custom set is exported from its folder, and the built-in set from the bundled
            // assets.
            if (custom)
                _copyDirectory(*custom, staging.path());
            else
                LessonSetFiles::copyAssets(assets, staging.path());
            if (LessonPackage::packageEntries(staging.path()).isEmpty())
                throw Failure(emptyError);
            QByteArray package;
            // A package error is logged and leaves the package empty, which then fails with the
            // zip error.
            try {
                package = LessonPackage::buildArchive(staging.path());
            } catch (const LessonPackage::PackageError &e) {
                diag(QStringLiteral("Export: ") + e.message());
            }
            if (package.isEmpty())
                throw Failure(zipError);
            return package;
        },
        [this](QFuture<QByteArray> outcome) {
            // When the screen has left the stack, the result is dropped silently.
            if (!isShown())
                return;
            QByteArray package;
            // A failure in the work reaches this point as an exception from result() and ends in a
            // failure snack bar.
            try {
                package = outcome.result();
            } catch (const std::exception &e) {
                m_ctx.shell.showSnackBar(
                    m_ctx.localization.getString(QStringLiteral("export_lessonsets_failed_snackbar")) + LessonPackage::failureText(e));
                return;
            }
            guardedStep(m_ctx, QStringLiteral("exporting the lesson set"), [&] { saveExport(package); });
        });
}

void LessonListScreen::saveExport(const QByteArray &package)
{
    LocalizationService &loc = m_ctx.localization;
    // With no file dialog service, the result is the same as a cancelled dialog. The suggested
    // name ends in ".lessonsets.zip", the suffix that _loadLessonSets accepts.
    const std::optional<QString> path =
        m_ctx.fileDialogs ? m_ctx.fileDialogs->saveFile(this, loc.getString(QStringLiteral("export_lessonsets_title")),
                                                        QStringLiteral("exported_lessonsets.lessonsets.zip"), kZipFilter)
                          : std::nullopt;
    if (!isShown())
        return;
    if (!path) {
        m_ctx.shell.showSnackBar(loc.getString(QStringLiteral("export_lessonsets_no_path_snackbar")));
        return;
    }
    const QString target = *path;
    runInBackground<void>(
        this,
        [package, target](const auto &) {
            // The file the user picked is whole or as it was, never half written.
            QSaveFile out(target);
            // A short write counts as a failure, just like a failed open or commit.
            if (!out.open(QIODevice::WriteOnly) || out.write(package) != package.size() || !out.commit())
                throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot write file, path = '%1' (%2)")
                                              .arg(target, out.errorString()));
        },
        [this, target](QFuture<void> outcome) {
            if (!isShown())
                return;
            LocalizationService &strings = m_ctx.localization;
            try {
                // waitForFinished hands over the work's failure as an exception, which the catch
                // below turns into a snack bar.
                outcome.waitForFinished();
                m_ctx.shell.showSnackBar(strings.getString(QStringLiteral("export_lessonsets_success_snackbar")) + target);
            } catch (const std::exception &e) {
                m_ctx.shell.showSnackBar(strings.getString(QStringLiteral("export_lessonsets_failed_snackbar")) + LessonPackage::failureText(e));
            }
        });
}

void LessonListScreen::_unloadCustomLessons()
{
    m_ctx.shell.drawer().close();
    // The drawer closes first; without a swap service or a folder nothing follows.
    if (!m_ctx.lessonSetSwap || m_ctx.lessonSetsFolder.isEmpty())
        return;
    LocalizationService &loc = m_ctx.localization;
    Dialog::askText(this, loc.getString(QStringLiteral("reset_lessonsets_confirm_dialog_title")),
                    loc.getString(QStringLiteral("reset_lessonsets_confirm_dialog_content")),
                    {{loc.getString(QStringLiteral("unload_lessons_confirm_dialog_cancel")), false},
                     {loc.getString(QStringLiteral("reset_lessonsets_confirm_dialog_confirm")), true,
                      Dialog::ButtonKind::Raised, {}, QStringLiteral("resetLessonSetsButton"),
                      Dialog::ButtonRole::Destructive}},
                    this, [this](const QVariant &answer) {
                        if (answer.isValid() && answer.toBool())
                            guardedStep(m_ctx, QStringLiteral("resetting the lesson set"), [this] { resetToBuiltIn(); });
                    });
}

void LessonListScreen::resetToBuiltIn()
{
    m_ctx.errorLog.clearErrors();
    // Relies on _unloadCustomLessons having checked for the swap service before its dialog.
    m_ctx.lessonSetSwap->resetToBuiltIn(m_ctx.lessonSetsFolder, this,
                                        [this](const LessonSetSwap::Outcome &outcome) { reportSwap(outcome); });
}

void LessonListScreen::restorePreviousLessonSet()
{
    m_ctx.shell.drawer().close();
    // Same preconditions as unloading; the restore itself runs only after confirmation, through
    // guardedStep.
    if (!m_ctx.lessonSetSwap || m_ctx.lessonSetsFolder.isEmpty())
        return;
    LocalizationService &loc = m_ctx.localization;
    Dialog::askText(
        this,
        loc.getString(QStringLiteral("restore_lesson_set_confirm_title"), QStringLiteral("Restore the previous lesson set?")),
        loc.getString(QStringLiteral("restore_lesson_set_confirm_content"),
                      QStringLiteral("The lesson set you had before the last import, reset or installation comes back, "
                                     "and the one it replaced is kept so that you can switch back. All scores are reset.")),
        {{loc.getString(QStringLiteral("unload_lessons_confirm_dialog_cancel")), false},
         {loc.getString(QStringLiteral("restore_lesson_set_confirm"), QStringLiteral("Restore")), true,
          Dialog::ButtonKind::Raised, {}, QStringLiteral("restoreLessonSetButton"), Dialog::ButtonRole::Destructive}},
        this, [this](const QVariant &answer) {
            if (!(answer.isValid() && answer.toBool()))
                return;
            guardedStep(m_ctx, QStringLiteral("restoring the previous lesson set"), [this] {
                m_ctx.errorLog.clearErrors();
                m_ctx.lessonSetSwap->restorePrevious(
                    m_ctx.lessonSetsFolder, this, [this](const LessonSetSwap::Outcome &outcome) { reportSwap(outcome); });
            });
        });
}

void LessonListScreen::reportSwap(const LessonSetSwap::Outcome &outcome)
{
    // The swap and its follow-up steps are done, and the lesson list has
    // taken the new lessons (loaded()); what is left is telling the learner.
    LocalizationService &strings = m_ctx.localization;
    // Only a successful swap shows the collected load errors. Every failure is logged and becomes
    // the snack bar text. A failed restore is checked before Invalid, so it always gets the
    // restore wording, and a failed reset or import appends outcome.failureText to its own
    // message.
    const bool reset = outcome.operation == LessonSetSwap::Operation::Reset;
    const bool restore = outcome.operation == LessonSetSwap::Operation::Restore;
    PendingReport report;
    if (outcome.ok()) {
        report.showErrors = true;
        report.snackBar = restore ? strings.getString(QStringLiteral("restore_lesson_set_success_snackbar"),
                                                      QStringLiteral("The previous lesson set is back."))
                                  : strings.getString(reset ? QStringLiteral("reset_lessonsets_success_snackbar")
                                                            : QStringLiteral("lesson_set_loaded_snackbar"));
    } else if (restore) {
        report.snackBar = strings.getString(QStringLiteral("failed_to_restore_lesson_set_snackbar"),
                                            QStringLiteral("The previous lesson set could not be restored: "))
                        + outcome.failureText;
        m_ctx.errorLog.logError(report.snackBar);
    } else if (outcome.result == LessonSetSwap::Outcome::Result::Invalid) {
        report.snackBar = strings.getString(QStringLiteral("invalid_lesson_set_snackbar"));
        m_ctx.errorLog.logError(report.snackBar);
    } else {
        report.snackBar = strings.getString(reset ? QStringLiteral("failed_to_reset_lesson_set_snackbar")
                                                  : QStringLiteral("failed_to_load_lesson_set_snackbar"))
                        + outcome.failureText;
        m_ctx.errorLog.logError(report.snackBar);
    }
    // The report waits for this screen to be on top; otherwise onShown shows it later.
    m_pendingReport = report;
    if (isOnTop())
        showPendingReport();
}

void LessonListScreen::showPendingReport()
{
    if (!m_pendingReport)
        return;
    // Copied and cleared before anything is shown, so a second call does not repeat the report.
    const PendingReport report = *m_pendingReport;
    m_pendingReport.reset();
    if (report.showErrors && !m_ctx.errorLog.getErrors().isEmpty()) {
        _showErrorDialog();
        m_ctx.errorLog.clearErrors();
    }
    m_ctx.shell.showSnackBar(report.snackBar);
}

bool LessonListScreen::isOnTop() const
{
    return m_ctx.shell.navigator().top() == this;
}

void LessonListScreen::takeLoadedLessonSet()
{
    // A full refresh, including review pruning and the header, for a set that has just loaded.
    m_lessons = m_ctx.localization.lessons();
    _calculateScores();
    _checkContents();
    m_model->reset(m_lessons, m_sums, m_ctx.localization.getString(QStringLiteral("score_display")));
    pruneReviewItems();
    refreshReview();
    rebuild();
}

QString LessonListScreen::reviewLessonSet() const
{
    // Review items are grouped under this identity of the loaded set, derived from its custom base
    // path.
    return ReviewItemKey::lessonSetIdentity(m_ctx.localization.customBasePath());
}

void LessonListScreen::pruneReviewItems()
{
    // A set that loaded no lessons (a broken folder) keeps its history for
    // the day it loads again.
    if (!m_ctx.review || m_lessons.isEmpty())
        return;
    const QString set = reviewLessonSet();
    const QList<LessonPtr> lessons = m_lessons;
    // dropped is the number of items removed. -1 means they were kept because they were checked in
    // another locale, and kNeedsContent means the check needs full lesson content, which is then
    // done below.
    const auto report = [](int dropped) {
        if (dropped > 0)
            diag(QStringLiteral("Review: %1 items of removed questions dropped").arg(dropped));
        else if (dropped == -1)
            diag(QStringLiteral("Review items of this set kept: they were checked in another locale"));
    };
    try {
        const int dropped = review::tidyOnLoad(*m_ctx.review, set, m_ctx.localization.currentLocale(), lessons);
        report(dropped);
        if (dropped != review::kNeedsContent)
            return;
    } catch (const std::exception &e) {
        diag(QStringLiteral("Review items not tidied: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The questions changed while the list holds outlines: the keys the set
    // has now need every lesson's questions, read off the interface thread.
    // Only this load's lessons are checked; a set loaded meanwhile has its own turn.
    m_ctx.localization.whenContentLoaded(this, [this, set, lessons, report] {
        // The lessons and the set are compared with the copies taken before, so a content load
        // that ends after a newer set loaded does nothing.
        if (m_lessons != lessons || reviewLessonSet() != set)
            return;
        const int dropped = review::tidyOnLoad(*m_ctx.review, set, m_ctx.localization.currentLocale(), lessons);
        report(dropped);
        if (dropped > 0)
            refreshReview();
    });
}

void LessonListScreen::refreshReview()
{
    // If reading fails, due stays 0 and mistakes false, which hides the bar.
    int due = 0;
    bool mistakes = false;
    if (m_ctx.review) {
        const QString set = reviewLessonSet();
        try {
            due = m_ctx.review->dueCount(set, m_ctx.review->clock().now());
            // A limit of 1 only asks whether there is any mistake.
            mistakes = !m_ctx.review->recentMistakes(set, 1).isEmpty();
        } catch (const std::exception &e) {
            diag(QStringLiteral("Review counts not read: ") + QString::fromUtf8(e.what()));
        }
    }
    LocalizationService &loc = m_ctx.localization;
    const QString reviewText =
        loc.getString(QStringLiteral("review_due_button"), QStringLiteral("Review (%1 due)")).arg(due);
    m_reviewButton->setText(plainButtonText(reviewText));
    m_reviewButton->setAccessibleName(reviewText);
    m_reviewButton->setVisible(due > 0);
    const QString mistakesText = loc.getString(QStringLiteral("practice_mistakes_button"), QStringLiteral("Practice mistakes"));
    m_mistakesButton->setText(plainButtonText(mistakesText));
    m_mistakesButton->setAccessibleName(mistakesText);
    m_mistakesButton->setVisible(mistakes);
    m_reviewBar->setVisible(due > 0 || mistakes);
}

void LessonListScreen::openReview()
{
    if (!m_ctx.review)
        return;
    const QString set = reviewLessonSet();
    // Opens at most one session's worth of the items due now.
    openReviewOf(m_ctx.review->dueItems(set, m_ctx.review->clock().now(), m_ctx.review->sessionSize()));
}

void LessonListScreen::openMistakes()
{
    if (!m_ctx.review)
        return;
    openReviewOf(m_ctx.review->recentMistakes(reviewLessonSet(), m_ctx.review->sessionSize()));
}

void LessonListScreen::openReviewOf(const QList<ReviewItem> &items)
{
    // The lessons the items come from are read now if the list holds only
    // their outlines: one document each.
    QSet<QString> ids;
    // Only the lessons the items name, and only those still in outline form, have their content
    // read.
    for (const ReviewItem &item : items)
        ids.insert(item.key.lessonId);
    for (const LessonPtr &lesson : m_ctx.localization.lessons()) {
        if (lesson && !lesson->hasContent() && ids.contains(lesson->lessonId))
            m_ctx.localization.loadContent(lesson);
    }
    QList<review::Step> steps = review::stepsFor(m_ctx.localization.lessons(), items);
    // No steps, as when no item matches a current question, just updates the counts.
    if (steps.isEmpty()) {
        refreshReview();
        return;
    }
    const QString title = m_ctx.localization.getString(QStringLiteral("review_title"), QStringLiteral("Review"));
    // When the review closes and this screen is still on the stack, the due counts are read again.
    pushScreen(ExerciseScreen::makeReview(m_ctx, std::move(steps), title), [this] {
        if (isShown())
            guardedStep(m_ctx, QStringLiteral("refreshing the lesson list"), [this] { refreshReview(); });
    });
}

void LessonListScreen::_copyDirectory(const QString &source, const QString &target)
{
    LessonSetFiles::copyDirectory(source, target);
}

QString LessonListScreen::_stripFilePathFromError(const QString &message)
{
    return stripFilePathFromError(message);
}

void LessonListScreen::_showErrorDialog()
{
    showLoadingErrorsDialog(m_ctx, this, this);
}

bool LessonListScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return, Enter and Space open the current tile and are consumed. With no current index
        // the row is -1 and nothing opens.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            openTile(m_view->currentIndex().row());
            return true;
        }
    }
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        m_header->update(); // the column may have moved
    return Screen::eventFilter(watched, event);
}

QListView *LessonListScreen::lessonView() const
{
    return m_view;
}
