// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/lesson_details_screen.h"

#include "providers/exam_provider.h"
#include "screens/app_context.h"
#include "screens/exercise_screen.h"
#include "screens/table_exercise_setup_screen.h"
#include "services/storage_service.h"
#include "services/table_exercise_generator.h"
#include "utils/diagnostics.h"
#include "widgets/dialog.h"
#include "widgets/exercise_squares.h"
#include "screens/flashcard_screen.h"
#include "screens/media.h"
#include "screens/mini_story_screen.h"
#include "screens/table_list_screen.h"
#include "services/localization_service.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/content_view.h"
#include "widgets/flow_layout.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/table_view.h"
#include "widgets/divider.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// A card of the mini-story strip: a speech bubble above the story's title.
class StoryCard : public QAbstractButton
{
public:
    // The title is also the accessible name, so screen readers get the whole text even when the
    // painted second line is cut. The fixed 150 by 150 size matches the strip height set in
    // buildMiniStories. WA_Hover makes the card repaint as the mouse enters and leaves, which the
    // hover tint in paintEvent needs.
    StoryCard(const QString &title, Theme &theme, QWidget *parent) : QAbstractButton(parent), m_theme(theme)
    {
        setText(title);
        setAccessibleName(title);
        setFixedSize(150, 150);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = m_theme.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card is inset 4 px on every side, so the 150 px widget paints a 142 px rounded card
        // with a margin around it.
        const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -4);
        QPainterPath path;
        path.addRoundedRect(card, 12, 12);
        QColor background = c.surface;
        // The same tint serves hover and press: lighter(125) brightens by 25 percent on a dark
        // theme, and darker(104) dims by about 4 percent on a light one.
        if (underMouse() || isDown())
            background = c.dark ? background.lighter(125) : background.darker(104);
        p.fillPath(path, background);
        p.setPen(QPen(c.divider, 1));
        p.drawPath(path);
        if (hasFocus())
            Theme::paintFocusRing(p, card, 12, c.focusRing);
        // The 40 px icon is centred across the card, 22 px below its top edge; the text block
        // starts lower, at 72 px.
        IconFont::paint(&p, QRectF(card.center().x() - 20, card.top() + 22, 40, 40),
                        IconRef{QStringLiteral("chat_bubble"), IconStyle::Filled}, c.primary);
        QFont f = font();
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(c.text);
        // Text area with 10 px padding on each side: on the 142 px card it is 122 px wide and 62
        // px high, room for two lines.
        const QRectF textRect(card.left() + 10, card.top() + 72, card.width() - 20, card.height() - 80);
        const QFontMetricsF fm(f);
        // At most two lines, the second cut with an ellipsis.
        QString first = text();
        QString second;
        // Worked case: a title wider than 122 px has cut walk back one character at a time until
        // the prefix fits, never below one character. Cut then moves back to the last space in
        // that prefix so words break whole. The trimmed rest becomes the second line and is elided
        // at the right if it still overflows.
        if (fm.horizontalAdvance(first) > textRect.width()) {
            int cut = int(first.size());
            while (cut > 1 && fm.horizontalAdvance(first.left(cut)) > textRect.width())
                --cut;
            // lastIndexOf gives -1 when the prefix has no space, and a space at position 0 is also
            // ignored, because cutting there would leave an empty first line. In both cases the
            // word is split at the character cut.
            const int space = int(first.left(cut).lastIndexOf(QLatin1Char(' ')));
            if (space > 0)
                cut = space;
            second = fm.elidedText(first.mid(cut).trimmed(), Qt::ElideRight, textRect.width());
            first = first.left(cut);
        }
        // Each line gets one font height and is centred horizontally; the second line is drawn
        // directly below the first.
        p.drawText(QRectF(textRect.left(), textRect.top(), textRect.width(), fm.height()), Qt::AlignHCenter, first);
        if (!second.isEmpty())
            p.drawText(QRectF(textRect.left(), textRect.top() + fm.height(), textRect.width(), fm.height()),
                       Qt::AlignHCenter, second);
    }


private:
    // Held by reference, so the theme must outlive the card. Colours are read on every paint, so a
    // theme change shows at the next repaint.
    Theme &m_theme;
};

// Builds a raised push button whose glyph icon is recoloured through theme.follow with the theme's
// raised-text colour, so the icon matches the button's text in every theme.
QPushButton *makeButton(const QString &glyph, const QString &text, Theme &theme, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", "raised");
    theme.follow(button, [button, glyph](const ThemeColors &c) { button->setIcon(IconFont::icon(glyph, c.raisedText)); });
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LessonDetailsScreen::LessonDetailsScreen(AppContext &context, LessonPtr lesson, std::optional<QString> studentName,
                                         QWidget *parent)
    : Screen(parent), m_ctx(context), m_lesson(std::move(lesson)), m_studentName(std::move(studentName))
{
    setObjectName(QStringLiteral("lessonDetailsScreen"));
    // The lesson list holds outlines of a custom set's lessons: the page shows
    // the content (one document, read at once).
    m_ctx.localization.loadContent(m_lesson);
    // The scroll page takes the lesson name as its title, 16 px margins and no spacing. Its bar,
    // scroll area, column widget and column layout are kept because build() fills the column and
    // refreshExam() writes the countdown into the bar.
    const ScrollPage page = buildScrollPage(this, m_lesson->lessonName, QMargins(16, 16, 16, 16), 0);
    m_appBar = page.bar;
    m_scroll = page.scroll;
    m_scroll->setObjectName(QStringLiteral("lessonScroll"));
    m_page = page.column;
    m_column = page.layout;
    // build() must run before refreshExam() so that m_squares exists when the lesson has
    // exercises. With no exercises it stays null, and refreshExam stops after updating the bar and
    // the buttons.
    build();
    // Without an exam provider there is no connection, and refreshExam treats the lesson as
    // outside any exam.
    if (m_ctx.exam)
        connect(m_ctx.exam, &ExamProvider::changed, this, [this] { refreshExam(); });
    refreshExam();
}

// onShown may run more than once for this screen. m_examStarted keeps startExam to a single call,
// and only an exam lesson opened with a student name and an exam provider starts one; any other
// page only refreshes.
void LessonDetailsScreen::onShown()
{
    // An exam starts once, when its page is first shown with a student's name.
    if (!m_examStarted && m_lesson->exam() && m_studentName && m_ctx.exam) {
        m_examStarted = true;
        m_ctx.exam->startExam(m_lesson, *m_studentName);
    }
    refreshExam();
}

// Called by handleBack when no exam countdown is running. It pops this screen from the navigator
// after the optional reset.
void LessonDetailsScreen::leave()
{
    // Leaving an exam whose countdown has not started abandons it.
    if (m_ctx.exam && m_lesson->exam() && m_ctx.exam->isExamActive() && !m_ctx.exam->isTimerStarted())
        m_ctx.exam->resetExam();
    m_ctx.shell.navigator().popScreen(this);
}

// Back always counts as handled, because the function returns true on every path. With no running
// countdown for this lesson's exam it leaves at once; otherwise it opens a confirmation dialog,
// and further back presses while that dialog is open do nothing more.
bool LessonDetailsScreen::handleBack()
{
    ExamProvider *exam = m_ctx.exam;
    if (!(exam && m_lesson->exam() && exam->isExamActive() && exam->isTimerStarted())) {
        leave();
        return true;
    }
    const LocalizationService &l = m_ctx.localization;
    // m_leaveDialog is a QPointer, so it reads null again once the dialog is gone, and a later
    // back press can ask again.
    if (m_leaveDialog)
        return true;
    // Only the leave button answers true. Cancel answers false, and so does the empty QVariant
    // that closeLeaveDialog sends, so only an explicit choice resets the exam and pops the screen.
    m_leaveDialog = Dialog::askText(this, l.getString(QStringLiteral("exam_leave_dialog_title")),
                    l.getString(QStringLiteral("exam_leave_dialog_content")),
                    {{l.getString(QStringLiteral("exam_leave_dialog_cancel")), false},
                     {l.getString(QStringLiteral("exam_leave_dialog_leave")), true, Dialog::ButtonKind::Raised, {}, {},
                      Dialog::ButtonRole::Destructive}},
                    this, [this](const QVariant &answer) {
                        // The exam may have ended meanwhile; then the results
                        // own the window and there is nothing to leave.
                        ExamProvider *session = m_ctx.exam;
                        // The provider is read again from the context at answer time, rather than
                        // the pointer taken when the dialog opened.
                        if (!answer.toBool() || !session || !session->isExamActive())
                            return;
                        session->resetExam();
                        m_ctx.shell.navigator().popScreen(this);
                    });
    return true;
}

LessonDetailsScreen::~LessonDetailsScreen()
{
    // An open leave dialog is finished with an empty answer, so its callback, which captures this,
    // sees false and returns without acting on the screen being destroyed.
    closeLeaveDialog();
}

void LessonDetailsScreen::closeLeaveDialog()
{
    // data() is null once the dialog is gone, so calling this with no dialog open does nothing.
    if (Dialog *dialog = m_leaveDialog.data())
        dialog->finish(QVariant());
}

// Recomputes everything from the provider's current state, so repeated calls agree: it runs after
// construction, on each changed signal, on every show and when an exercise screen closes. inExam
// means this lesson is the running exam; anyExam means any exam at all is running.
void LessonDetailsScreen::refreshExam()
{
    ExamProvider *exam = m_ctx.exam;
    const bool inExam = exam && m_lesson->exam() && exam->isExamActive();
    // No drills while an exam runs: they are not part of it.
    const bool anyExam = exam && exam->isExamActive();
    for (QPushButton *tryIt : std::as_const(m_tryItButtons))
        tryIt->setHidden(anyExam);
    // The countdown shows only while this lesson's exam timer runs; every other state clears the
    // trailing text.
    m_appBar->setTrailingText(inExam && exam->isTimerStarted() ? ExamProvider::formatCountdown(exam->remainingSeconds())
                                                              : QString());
    // The question "leave the exam?" has no subject once the exam is over
    // (the time ran out under it): it never stays over the results.
    if (!(inExam && exam->isTimerStarted()))
        closeLeaveDialog();
    // m_squares is null when the lesson has no exercises, so there are no squares to update.
    if (!m_squares)
        return;
    QList<ExerciseSquares::State> states;
    // Worked key: for lesson id "L3", exercise 2 counts as completed in the exam when
    // completedExercises contains "L3_2".
    for (int i = 0; i < m_lesson->exercises.size(); ++i) {
        ExerciseSquares::State state;
        state.inExam = inExam;
        state.examCompleted = exam && exam->completedExercises().contains(m_lesson->lessonId + QLatin1Char('_')
                                                                          + QString::number(i));
        // Mastery shows only outside an exam and only for exercises that have questions. An
        // exercise is mastered when its stored score reaches the question count, for example a
        // score of 5 with 5 questions. A storage error is logged and leaves that square unmastered
        // instead of stopping the loop.
        if (!inExam && !m_lesson->exercises[i].questions.isEmpty()) {
            try {
                state.mastered = m_ctx.storage.getExerciseScore(m_lesson->lessonId, i)
                                 >= m_lesson->exercises[i].questions.size();
            } catch (const std::exception &e) {
                diag(QStringLiteral("Could not read an exercise score: ") + QString::fromUtf8(e.what()));
            }
        }
        states.append(state);
    }
    m_squares->setStates(states);
}

// Returns true at the first table of the collection that can generate exercises. It returns false
// with no collection, with an empty one, or when no table qualifies.
bool LessonDetailsScreen::_canGenerateTableExercise() const
{
    if (!m_lesson->tableCollection)
        return false;
    for (const Table &table : *m_lesson->tableCollection) {
        if (TableExerciseGenerator::canGenerateExercises(table))
            return true;
    }
    return false;
}

QWidget *LessonDetailsScreen::_buildExercises()
{
    // The squares widget is built from the lesson's exercise list. Activating square i calls
    // _navigateToExercise(i), which checks the index again.
    m_squares = new ExerciseSquares(m_lesson->exercises, m_ctx.theme);
    connect(m_squares, &ExerciseSquares::squareActivated, this, &LessonDetailsScreen::_navigateToExercise);
    return m_squares;
}

void LessonDetailsScreen::_navigateToExercise(int index)
{
    // Indexes outside the exercise list are ignored.
    if (index < 0 || index >= m_lesson->exercises.size())
        return;
    // In this lesson's exam, the first exercise opened starts the countdown, with this screen
    // passed to startTimer. Later openings find the timer running and skip this.
    if (m_ctx.exam && m_lesson->exam() && m_ctx.exam->isExamActive() && !m_ctx.exam->isTimerStarted())
        m_ctx.exam->startTimer(this);
    // The stored score is cleared before the exercise opens, so mastery afterwards reflects only
    // this attempt. A storage failure is logged and the exercise still opens.
    try {
        m_ctx.storage.resetExerciseScore(m_lesson->lessonId, index);
    } catch (const std::exception &e) {
        diag(QStringLiteral("Could not reset an exercise score: ") + QString::fromUtf8(e.what()));
    }
    Navigator &nav = m_ctx.shell.navigator();
    // Nothing is pushed once this screen is no longer on the navigator's stack.
    if (!nav.contains(this))
        return;
    // The close callback holds a QPointer. If this screen is destroyed before the exercise closes,
    // the callback does nothing, and it also skips the refresh when the screen has left the stack.
    QPointer<LessonDetailsScreen> self(this);
    nav.push(makeExerciseScreen(m_ctx, m_lesson, &m_lesson->exercises[index]), [self] {
        if (self && self->m_ctx.shell.navigator().contains(self))
            self->refreshExam();
    });
}

void LessonDetailsScreen::addHeading(QVBoxLayout *layout, const QString &text)
{
    // Section heading: bold 18 px and word-wrapped, followed by 6 px of space, a divider and 10 px
    // more before the section body.
    auto *heading = makePlainLabel(text);
    heading->setObjectName(QStringLiteral("sectionHeading"));
    QFont f = heading->font();
    f.setPixelSize(18);
    f.setWeight(QFont::Bold);
    heading->setFont(f);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto *divider = new Divider;
    layout->addSpacing(6);
    layout->addWidget(divider);
    layout->addSpacing(10);
}

void LessonDetailsScreen::build()
{
    LocalizationService &loc = m_ctx.localization;
    const Lesson &lesson = *m_lesson;
    QWidget *page = m_page;
    page->setObjectName(QStringLiteral("lessonPage"));
    QVBoxLayout *column = m_column;

    // Sections come in a fixed order: content, grammar tables, sound buttons, collection row, mini
    // stories, exercises. Each optional section appears only when its list exists and is
    // non-empty; 32 px precede each headed section and 20 px the collection row.
    addHeading(column, loc.getString(QStringLiteral("lesson_content_title")));
    auto *content = new ContentView(ContentContext::LessonMain, page);
    content->setObjectName(QStringLiteral("lessonContent"));
    media::attach(content, m_ctx);
    content->setHtml(lesson.mainContentHtml);
    column->addWidget(content);

    if (lesson.tables && !lesson.tables->isEmpty()) {
        column->addSpacing(32);
        addHeading(column, loc.getString(QStringLiteral("tables_grammar_title")));
        column->addWidget(_buildTables());
    }
    if (lesson.buttons && !lesson.buttons->isEmpty()) {
        column->addSpacing(32);
        addHeading(column, loc.getString(QStringLiteral("interactive_vocabulary_title")));
        column->addWidget(_buildButtons());
    }
    // The collection row has no heading. It appears when either the table collection or the flash
    // cards are present, and buildCollectionRow adds only the buttons whose list is non-empty.
    if ((lesson.tableCollection && !lesson.tableCollection->isEmpty())
        || (lesson.flashCards && !lesson.flashCards->isEmpty())) {
        column->addSpacing(20);
        column->addWidget(buildCollectionRow());
    }
    if (lesson.miniStories && !lesson.miniStories->isEmpty()) {
        column->addSpacing(32);
        addHeading(column, loc.getString(QStringLiteral("mini_stories_title")));
        column->addWidget(buildMiniStories());
    }
    if (!lesson.exercises.isEmpty()) {
        column->addSpacing(32);
        addHeading(column, loc.getString(QStringLiteral("practice_exercises_title")));
        column->addWidget(_buildExercises());
    }
    column->addSpacing(32);
    // The final stretch keeps all sections at the top when the page is taller than its content.
    column->addStretch(1);
}

QWidget *LessonDetailsScreen::_buildTables()
{
    // Each table gets a view with plain bold headers and a factory that attaches media handling to
    // every content view the table creates.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const Table &table : *m_lesson->tables) {
        auto *view = new TableView(m_ctx.theme, [this](ContentView *v) { media::attach(v, m_ctx); }, table,
                                   TableView::Headers::PlainBold, box);
        layout->addWidget(view);
        // A table that can generate exercises gets a centred try-it button 16 px below it. The
        // button is registered in m_tryItButtons so that refreshExam can hide it while an exam
        // runs.
        if (TableExerciseGenerator::canGenerateExercises(table)) {
            QPushButton *tryIt = makeButton(QStringLiteral("quiz"),
                                            m_ctx.localization.getString(QStringLiteral("table_try_it_button")), m_ctx.theme, box);
            tryIt->setObjectName(QStringLiteral("tableTryItButton"));
            m_tryItButtons.append(tryIt);
            // The table is captured by value, so each button opens the setup for its own table,
            // whatever the loop does next.
            connect(tryIt, &QPushButton::clicked, this, [this, table] {
                ExerciseInitiationService::showTableExerciseSetup(m_ctx, m_lesson, table);
            });
            layout->addSpacing(16);
            layout->addWidget(tryIt, 0, Qt::AlignHCenter);
        }
    }
    return box;
}

QWidget *LessonDetailsScreen::_buildButtons()
{
    // FlowLayout with spacing 8 wraps the sound buttons onto further rows as the page narrows.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("soundButtons"));
    auto *flow = new FlowLayout(box, 8);
    for (const Button &soundButton : *m_lesson->buttons) {
        // The visible text goes through plainButtonText, while the accessible name keeps the raw
        // button name.
        auto *button = new QPushButton(plainButtonText(soundButton.buttonName), box);
        button->setAccessibleName(soundButton.buttonName);
        button->setObjectName(QStringLiteral("soundButton"));
        button->setProperty("variant", "raised");
        m_ctx.theme.follow(button, [button](const ThemeColors &c) {
            button->setIcon(IconFont::icon(QStringLiteral("volume_up"), c.raisedText));
        });
        button->setIconSize(QSize(20, 20));
        button->setCursor(Qt::PointingHandCursor);
        // The Button is captured by value, so each click plays the data of the button it was built
        // for.
        connect(button, &QPushButton::clicked, this, [this, soundButton] { pressButton(soundButton); });
        flow->addWidget(button);
    }
    return box;
}

void LessonDetailsScreen::pressButton(const Button &button)
{
    // An mp3 entry that is present but empty falls back to speech, the same as one that is absent.
    if (button.mp3 && !button.mp3->isEmpty())
        media::play(m_ctx, *button.mp3);
    else
        media::speak(m_ctx, button.tts);
}

QWidget *LessonDetailsScreen::buildCollectionRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Stretches at both ends keep the buttons centred in the row.
    layout->addStretch(1);
    Theme &theme = m_ctx.theme;
    if (m_lesson->tableCollection && !m_lesson->tableCollection->isEmpty()) {
        QPushButton *tables = makeButton(QStringLiteral("table_chart"), QStringLiteral("Visit Tables"), theme, row);
        tables->setObjectName(QStringLiteral("visitTablesButton"));
        connect(tables, &QPushButton::clicked, this, &LessonDetailsScreen::openTables);
        layout->addWidget(tables);
        // The collection try-it is registered in m_tryItButtons like the per-table ones. It opens
        // the setup with the whole collection instead of a single table.
        if (_canGenerateTableExercise()) {
            QPushButton *tryIt = makeButton(
                QStringLiteral("quiz"), m_ctx.localization.getString(QStringLiteral("table_collection_try_it_button")),
                m_ctx.theme, row);
            tryIt->setObjectName(QStringLiteral("collectionTryItButton"));
            m_tryItButtons.append(tryIt);
            connect(tryIt, &QPushButton::clicked, this, [this] {
                ExerciseInitiationService::showTableExerciseSetup(m_ctx, m_lesson, *m_lesson->tableCollection);
            });
            layout->addWidget(tryIt);
        }
    }
    if (m_lesson->flashCards && !m_lesson->flashCards->isEmpty()) {
        QPushButton *cards = makeButton(QStringLiteral("style"), QStringLiteral("Flashcards"), theme, row);
        cards->setObjectName(QStringLiteral("flashcardsButton"));
        connect(cards, &QPushButton::clicked, this, &LessonDetailsScreen::openFlashcards);
        layout->addWidget(cards);
    }
    layout->addStretch(1);
    return row;
}

QWidget *LessonDetailsScreen::buildMiniStories()
{
    // A horizontal strip with its vertical scroll bar turned off.
    auto *strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("miniStoryStrip"));
    // Its story cards take the focus, and scroll themselves into view.
    strip->setFocusPolicy(Qt::NoFocus);
    strip->setFrameShape(QFrame::NoFrame);
    // The fixed height is the card's 150 px plus 14 px.
    strip->setFixedHeight(150 + 14);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Widget-resizable lets the row fill the viewport. The trailing stretch keeps the cards at the
    // left when there are fewer than the width can hold.
    strip->setWidgetResizable(true);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QList<MiniStory> &stories = *m_lesson->miniStories;
    for (int i = 0; i < stories.size(); ++i) {
        auto *card = new StoryCard(stories.at(i).title, m_ctx.theme, row);
        card->setObjectName(QStringLiteral("miniStoryCard"));
        // Each card captures its own position i in the stories list and opens that story.
        connect(card, &QAbstractButton::clicked, this, [this, i] { openMiniStory(i); });
        layout->addWidget(card);
    }
    layout->addStretch(1);
    strip->setWidget(row);
    return strip;
}

void LessonDetailsScreen::push(Screen *screen)
{
    // Screens pushed here get no close callback, so returning from them does not call refreshExam.
    m_ctx.shell.navigator().push(screen);
}

void LessonDetailsScreen::openTables()
{
    // Dereferences tableCollection. It is reached only from the visit button, which
    // buildCollectionRow creates only when the collection exists and is non-empty.
    push(new TableListScreen(m_ctx, *m_lesson->tableCollection, m_lesson));
}

void LessonDetailsScreen::openFlashcards()
{
    push(new FlashcardScreen(m_ctx, *m_lesson->flashCards));
}

void LessonDetailsScreen::openMiniStory(int index)
{
    // The index comes from a card's loop position, so it lies within the stories list the cards
    // were built from.
    push(new MiniStoryScreen(m_ctx, m_lesson->miniStories->at(index)));
}
