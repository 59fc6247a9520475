// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exercise_screen.h"

#include "providers/exam_provider.h"
#include "screens/app_context.h"
#include "screens/exercises/exercise_view.h"
#include "models/exercise_kind.h"
#include "screens/exercises/match_exercise.h"
#include "screens/exercises/multiple_choice_exercise.h"
#include "screens/exercises/rearrange_exercise.h"
#include "screens/exercises/typed_answer_exercise.h"
#include "screens/media.h"
#include "services/exercise_judging.h"
#include "services/exercise_session.h"
#include "services/localization_service.h"
#include "services/review_store.h"
#include "services/storage_service.h"
#include "content/content_document.h"
#include "utils/diagnostics.h"
#include "utils/icon_font.h"
#include "utils/timer_source.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/content_view.h"
#include "widgets/focus_halo.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace exercise_look;

namespace {

// The screen of each kind. A new kind adds its row here and to
// exerciseKinds() in the lesson model.
using ScreenMaker = ExerciseScreen *(*)(AppContext &, LessonPtr, Exercise, int);
template <typename S>
ExerciseScreen *makeScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index)
{
    return new S(context, std::move(lesson), std::move(exercise), index);
}
// makeOfKind searches this table in order. A type with no row gets no screen.
const std::pair<ExerciseType, ScreenMaker> kScreens[] = {
    {ExerciseType::Fill, &makeScreen<FillInTheBlankExerciseScreen>},
    {ExerciseType::Hearing, &makeScreen<HearingExerciseScreen>},
    {ExerciseType::Options, &makeScreen<MultipleChoiceExerciseScreen>},
    {ExerciseType::Rearrange, &makeScreen<RearrangeExerciseScreen>},
    {ExerciseType::Match, &makeScreen<MatchExerciseScreen>},
};

// The view of each kind, for a review that changes kind between questions.
using ViewMaker = ExerciseView *(*)(ExerciseScreen &);
template <typename V>
ExerciseView *makeView(ExerciseScreen &screen)
{
    return new V(screen);
}
// Fill and Hearing share one typed-answer view.
const std::pair<ExerciseType, ViewMaker> kViews[] = {
    {ExerciseType::Fill, &makeView<TypedAnswerView>},
    {ExerciseType::Hearing, &makeView<TypedAnswerView>},
    {ExerciseType::Options, &makeView<MultipleChoiceView>},
    {ExerciseType::Rearrange, &makeView<RearrangeView>},
    {ExerciseType::Match, &makeView<MatchView>},
};

// Returns the view registered for the kind, or a TypedAnswerView when the kind has no row.
ExerciseView *viewOfKind(ExerciseType type, ExerciseScreen &screen)
{
    for (const auto &[kind, make] : kViews) {
        if (kind == type)
            return make(screen);
    }
    return new TypedAnswerView(screen);
}

ExerciseScreen *makeOfKind(AppContext &context, LessonPtr lesson, Exercise exercise, int index)
{
    for (const auto &[type, make] : kScreens) {
        if (type == exercise.type)
            return make(context, std::move(lesson), std::move(exercise), index);
    }
    // Callers get null for an exercise type with no screen and must check for it.
    return nullptr;
}

} // namespace

// Both the lesson and the exercise are dereferenced, so neither may be null. The index is the
// exercise's position in the lesson, as reported by ExerciseSession::indexOf.
ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise *exercise)
{
    return makeOfKind(context, lesson, *exercise, ExerciseSession::indexOf(*lesson, exercise));
}

ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise &generated)
{
    // A generated exercise has no place in the lesson, so its index is -1, as for a retry of wrong
    // answers.
    return makeOfKind(context, lesson, generated, -1);
}

ExerciseScreen::ExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index,
                               const ViewFactory &makeView, QWidget *parent)
    : ExerciseScreen(context, exercise.title, parent)
{
    // The view must exist before startSession: starting the session leads to buildQuestion, which
    // asks the view to build its controls.
    m_view = makeView(*this);
    startSession(std::move(lesson), std::move(exercise), index, Run::Lesson);
}

// Returns null for an empty list. The first step's kind chooses the first view, and nextReviewStep
// swaps views when a later step changes kind.
ExerciseScreen *ExerciseScreen::makeReview(AppContext &context, QList<review::Step> steps, const QString &title)
{
    if (steps.isEmpty())
        return nullptr;
    auto *screen = new ExerciseScreen(context, title, nullptr);
    screen->setObjectName(QStringLiteral("reviewScreen"));
    screen->m_steps = std::move(steps);
    screen->m_reviewTitle = title;
    const review::Step &first = screen->m_steps.first();
    screen->m_view = viewOfKind(first.exercise.type, *screen);
    screen->startSession(first.lesson, first.exercise, first.exerciseIndex, Run::Review);
    return screen;
}

// Builds only the fixed parts: title bar, banner, counter and the scrolling page with its actions
// row. A view and a session must be added before the screen is used.
ExerciseScreen::ExerciseScreen(AppContext &context, const QString &title, QWidget *parent)
    : Screen(parent), m_ctx(context), m_appBar(new AppBar(title, AppBar::Leading::Back, this)),
      m_banner(new QWidget(this)), m_bannerIcon(new QLabel(m_banner)), m_bannerText(new QLabel(m_banner)),
      m_counter(new QLabel(this)), m_scroll(new PageScrollArea(this))
{
    setObjectName(QStringLiteral("exerciseScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });

    // The feedback banner, fixed above the scrolling column. While a judged
    // question pauses it holds the focus, so that the next key press cannot
    // land on a control of the title bar.
    m_banner->setObjectName(QStringLiteral("feedbackBanner"));
    m_banner->setAutoFillBackground(false);
    // ClickFocus keeps the banner out of the Tab chain. refresh still gives it the focus directly
    // while feedback is shown.
    m_banner->setFocusPolicy(Qt::ClickFocus);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(16, 12, 16, 12);
    bannerLayout->addStretch();
    bannerLayout->addWidget(m_bannerIcon);
    bannerLayout->addSpacing(8);
    bannerLayout->addWidget(m_bannerText);
    bannerLayout->addStretch();
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 21px;"));
    m_banner->setAccessibleName(QStringLiteral("Feedback"));
    m_banner->hide();
    layout->addWidget(m_banner);

    // "3 / 10": where the learner is in the exercise.
    m_counter->setObjectName(QStringLiteral("questionCounter"));
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setContentsMargins(16, 8, 16, 0);
    m_counter->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_counter);

    // Each question's column goes into the page's reading column.
    auto *pageLayout = new QVBoxLayout(m_scroll->column());
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    m_headingBox = new QWidget(m_scroll->column());
    auto *headingLayout = new QVBoxLayout(m_headingBox);
    headingLayout->setContentsMargins(16, 16, 16, 0);
    pageLayout->addWidget(m_headingBox);
    // Check and Next stay from question to question, below the question's
    // column: only what differs between questions is built anew.
    m_actions = new QWidget(m_scroll->column());
    m_actions->setObjectName(QStringLiteral("exerciseActions"));
    m_actionsLayout = new QHBoxLayout(m_actions);
    m_actionsLayout->setContentsMargins(16, 24, 16, 50);
    m_actionsLayout->addStretch();
    m_nextButton = actionButton(m_ctx.theme, m_actions, QStringLiteral("arrow_forward"), text("next_question_button"), kNext,
                                Qt::white);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    // Right-to-left places the arrow icon after the button's text.
    m_nextButton->setLayoutDirection(Qt::RightToLeft);
    m_nextButton->hide();
    connect(m_nextButton, &QPushButton::clicked, this, [this] { m_session->next(); });
    m_actionsLayout->addWidget(m_nextButton);
    m_actionsLayout->addStretch();
    pageLayout->addWidget(m_actions);
    pageLayout->addStretch();
    layout->addWidget(m_scroll, 1);
    installPageKeys(this, m_scroll);

    // Context timers are preferred. A private source is made only when the context has none, and
    // startSession picks whichever exists.
    if (!m_ctx.timers)
        m_ownTimers = std::make_unique<QtTimerSource>();
    if (m_ctx.exam)
        connect(m_ctx.exam, &ExamProvider::changed, this, [this] { refreshTitle(); });
    // Inside the page, so that it scrolls with the control it stands around.
    new FocusHalo(m_scroll->column(), m_ctx.theme);
}

ExerciseScreen::~ExerciseScreen() = default;

// Replaces any running session with a new one for this exercise. The run kind decides which store
// writes are hooked and whether the exam provider takes part: only a Lesson run gets both.
void ExerciseScreen::startSession(LessonPtr lesson, Exercise exercise, int index, Run run)
{
    m_run = run;
    ExerciseSession::Hooks hooks;
    hooks.speak = [this](const QString &text) { media::speak(m_ctx, text); };
    if (m_ctx.review) {
        hooks.recordReview = [this](const ReviewAnswer &answer) { recordForReview(answer); };
        hooks.clock = &m_ctx.review->clock();
    }
    // A second try of the wrong answers and a review are practice: the
    // stored score stays the one of the lesson's last run, and no XP changes.
    if (run == Run::Lesson) {
        // Writes are not waited for, and a failed one leaves the screen as it is.
        hooks.setExerciseScore = [this](const QString &lessonId, int i, int score) {
            try {
                m_ctx.storage.setExerciseScore(lessonId, i, score);
            } catch (const std::exception &e) {
                diag(QStringLiteral("Could not store the exercise score: ") + QString::fromUtf8(e.what()));
            }
        };
        hooks.updateLessonXp = [this](const QString &lessonId, int delta) {
            try {
                m_ctx.storage.updateLessonXp(lessonId, delta);
            } catch (const std::exception &e) {
                diag(QStringLiteral("Could not change the lesson's XP: ") + QString::fromUtf8(e.what()));
            }
        };
    }
    TimerSource &timers = m_ctx.timers ? *m_ctx.timers : *m_ownTimers;
    // The old session is disconnected first so that nothing it still emits reaches this screen. It
    // is then deleted through the event loop rather than at once.
    if (m_session) {
        m_session->disconnect(this);
        m_session->deleteLater();
    }
    m_session = new ExerciseSession(std::move(lesson), std::move(exercise), index, timers,
                                    run == Run::Lesson ? m_ctx.exam : nullptr, hooks, this);
    connect(m_session, &ExerciseSession::questionShown, this, [this] { buildQuestion(); });
    connect(m_session, &ExerciseSession::changed, this, [this] { refresh(); });
    connect(m_session, &ExerciseSession::finished, this, [this] {
        // The press that ended the exercise is still running: change the
        // screen once it has returned.
        QTimer::singleShot(0, this, [this] {
            if (!m_ctx.shell.navigator().contains(this))
                return;
            // An exam run returns to the previous screen. A review moves on to its next step, and
            // any other run shows the summary.
            if (m_session->examActive())
                m_ctx.shell.navigator().popScreen(this);
            else if (isReview())
                nextReviewStep();
            else
                showSummary();
        });
    });
    // start() may emit questionShown, which builds the first question. The connections above must
    // be in place before this call.
    m_session->start();
    refreshTitle();
    // A review moves from lesson to lesson: the title says whose question it is.
    if (run == Run::Review)
        m_appBar->setTitle(m_reviewTitle + QStringLiteral(": ") + m_session->lesson().lessonName);
}

void ExerciseScreen::recordForReview(const ReviewAnswer &answer)
{
    // The learner's answer is judged and shown whatever the store does.
    try {
        // The review key combines the lesson set's identity, taken from the custom base path, with
        // the lesson, exercise index, question and part.
        m_ctx.review->recordAnswer(ReviewItemKey{ReviewItemKey::lessonSetIdentity(m_ctx.localization.customBasePath()),
                                                 answer.lessonId, answer.exerciseIndex, answer.question, answer.part},
                                   answer.correct, answer.durationMs);
    } catch (const std::exception &e) {
        diag(QStringLiteral("Could not record the answer for review: ") + QString::fromUtf8(e.what()));
    }
}

// Each review step is one question. A step with any wrong answer adds one line to the summary, and
// the summary's total is the number of steps.
void ExerciseScreen::nextReviewStep()
{
    if (!m_session->wrongQuestions().isEmpty())
        m_reviewWrongLines.append(m_view->summaryLine(m_session->question()));
    // Past the last step the summary is shown. For example, with 5 steps, finishing step index 4
    // makes m_step 5.
    if (++m_step >= m_steps.size()) {
        showSummary();
        return;
    }
    const review::Step &step = m_steps.at(m_step);
    // Each question comes with its own exercise's heading.
    delete m_heading;
    // The view is kept when the next step has the same kind and replaced only when the kind
    // changes.
    if (step.exercise.type != m_session->type()) {
        // The finished question's controls go with the view that built them.
        if (QPushButton *check = m_view->checkButton()) {
            check->hide();
            check->deleteLater();
        }
        clearColumn();
        delete m_view;
        m_view = viewOfKind(step.exercise.type, *this);
    }
    startSession(step.lesson, step.exercise, step.exerciseIndex, Run::Review);
    if (isVisible())
        focusFirstControl();
}

void ExerciseScreen::onShown()
{
    if (m_summary)
        (m_retryButton ? m_retryButton : m_doneButton)->setFocus(Qt::OtherFocusReason);
    else
        focusFirstControl();
}

// Returns true when Esc was taken by the view. On the summary or an empty exercise it is never
// taken.
bool ExerciseScreen::handleBack()
{
    // Esc first undoes a half-made step (a picked match item).
    return !m_summary && m_session->hasQuestions() && m_view->cancelPending();
}

QPushButton *ExerciseScreen::checkButton() const
{
    return m_summary ? nullptr : m_view->checkButton();
}

QString ExerciseScreen::text(const char *key) const
{
    return m_ctx.localization.getString(QString::fromLatin1(key));
}

QString ExerciseScreen::text(const char *key, const QString &defaultText) const
{
    return m_ctx.localization.getString(QString::fromLatin1(key), defaultText);
}

bool ExerciseScreen::darkTheme() const
{
    return m_ctx.theme.isDark();
}

// The countdown shows only while this session runs an active exam; otherwise the trailing text is
// cleared.
void ExerciseScreen::refreshTitle()
{
    const bool exam = m_session && m_session->examActive();
    m_appBar->setTrailingText(exam ? ExamProvider::formatCountdown(m_ctx.exam->remainingSeconds()) : QString());
}

QPushButton *ExerciseScreen::addCheckButton(const QString &glyph, const QString &label)
{
    QPushButton *check = actionButton(m_ctx.theme, m_actions, glyph, label, kCheck, Qt::white);
    check->setObjectName(QStringLiteral("checkButton"));
    // Position 1 puts Check after the row's leading stretch and before Next: stretch, Check, Next,
    // stretch.
    m_actionsLayout->insertWidget(1, check);
    return check;
}

// With an empty fixedText, refresh fills the line with the answer prefix and the session's answer;
// otherwise the line always shows fixedText.
QLabel *ExerciseScreen::makeRevealLine(QWidget *parent, const QString &fixedText)
{
    m_revealLine = plainLabel(QString(), parent);
    m_revealLine->setObjectName(QStringLiteral("answerLine"));
    m_revealLine->setAlignment(Qt::AlignCenter);
    // Font and palette rather than a style sheet: nothing to parse per question.
    QFont font = m_revealLine->font();
    font.setPixelSize(24);
    font.setBold(true);
    m_revealLine->setFont(font);
    QPalette palette = m_revealLine->palette();
    palette.setColor(QPalette::WindowText, QColor(answerGreen(darkTheme())));
    m_revealLine->setPalette(palette);
    m_revealLine->hide();
    m_revealFixedText = fixedText;
    return m_revealLine;
}

// Also emits announced, so listeners get the same text that screen readers receive.
void ExerciseScreen::announce(QWidget *widget, const QString &text)
{
    // Screen readers speak an alert without the focus moving there; the
    // colour of the banner alone tells them nothing.
    widget->setAccessibleName(text);
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    emit announced(text);
}

// The pointers into the old column are cleared first, so refresh and focusFirstControl no longer
// see the summary or the reveal line. The heading box is hidden until buildQuestionCard shows it
// again.
void ExerciseScreen::clearColumn()
{
    m_revealLine = nullptr;
    m_summary = nullptr;
    m_retryButton = nullptr;
    m_doneButton = nullptr;
    m_headingBox->hide();
    // The old column may hold the button whose press led here: it goes once
    // that press is over.
    if (m_column) {
        m_column->hide();
        m_column->deleteLater();
    }
    m_column = new QWidget(m_scroll->column());
    m_column->setObjectName(QStringLiteral("exerciseColumn"));
    // Below the heading, above Check and Next.
    static_cast<QVBoxLayout *>(m_scroll->column()->layout())->insertWidget(1, m_column);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(16, 16, 16, 16);
    m_columnLayout->setSpacing(0);
}

void ExerciseScreen::buildQuestion()
{
    // The whole column is built anew per question; changes within a question
    // only update what they touch (refresh), so focus stays where it is.
    clearColumn();
    // The announcement and completeness flags are per question, so each new question is announced
    // afresh.
    m_announcedFeedback = 0;
    m_announcedReveal = false;
    m_wasComplete = false;
    m_banner->hide();

    // An exercise without questions shows only a message; no counter, Check or Next.
    if (!m_session->hasQuestions()) {
        m_counter->hide();
        m_actions->hide();
        auto *empty = plainLabel(QStringLiteral("This exercise has no questions yet."), m_column);
        empty->setObjectName(QStringLiteral("emptyExercise"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("font-size: 18px;"));
        m_columnLayout->addSpacing(32);
        m_columnLayout->addWidget(empty);
        return;
    }

    // For example, review step index 2 of 5 reads "3 / 5", and question index 0 of a 10-question
    // exercise reads "1 / 10".
    const int number = isReview() ? m_step + 1 : m_session->questionIndex() + 1;
    const int count = isReview() ? int(m_steps.size()) : m_session->questionCount();
    m_counter->show();
    m_counter->setText(QStringLiteral("%1 / %2").arg(number).arg(count));
    m_counter->setAccessibleName(text("question_counter", QStringLiteral("Question %1 of %2"))
                                     .replace(QStringLiteral("%1"), QString::number(number))
                                     .replace(QStringLiteral("%2"), QString::number(count)));

    // Only kinds flagged for a question card get the card; the view then builds its own controls
    // below.
    if (exerciseKind(m_session->type()).questionCard)
        buildQuestionCard();
    m_view->build(m_column, m_columnLayout);
    m_actions->show();
    // Each new question starts at the top of the page.
    m_scroll->verticalScrollBar()->setValue(0);
    refresh();
    if (isVisible())
        focusFirstControl();
}

namespace {

// The question's picture, 150 px high; null when there is none to show.
QWidget *buildImage(AppContext &ctx, QWidget *parent, const QString &image)
{
    // Without an image name there is nothing to show.
    if (image.isEmpty())
        return nullptr;
    const content::ImageSource source =
        content::resolveImageSource(image, &ctx.localization.assets(), ctx.localization.customBasePath());
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(150);
    auto show = [label](const QByteArray &bytes) {
        QPixmap pixmap;
        if (pixmap.loadFromData(bytes))
            label->setPixmap(pixmap.scaledToHeight(150, Qt::SmoothTransformation));
    };
    switch (source.kind) {
    case content::ImageSource::Kind::Web: {
        // The manager belongs to the label, and the label is the context of the finished handler.
        // If the card is gone before the reply arrives, the handler never runs.
        auto *network = new QNetworkAccessManager(label);
        QNetworkRequest request((QUrl(source.location)));
        request.setTransferTimeout(30000);
        QNetworkReply *reply = network->get(request);
        QObject::connect(reply, &QNetworkReply::finished, label, [reply, show] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError)
                show(reply->read(20 * 1024 * 1024));
        });
        break;
    }
    case content::ImageSource::Kind::Asset:
        try {
            show(ctx.localization.assets().loadBytes(source.location));
        } catch (const std::exception &) {
            // An asset that cannot be loaded leaves no picture and no empty space.
            delete label;
            return nullptr;
        }
        break;
    case content::ImageSource::Kind::File: {
        // An unreadable file still returns the empty 150 px label, unlike a missing asset.
        QFile file(source.location);
        if (file.open(QIODevice::ReadOnly))
            show(file.read(20 * 1024 * 1024));
        break;
    }
    case content::ImageSource::Kind::Rejected:
    case content::ImageSource::Kind::Missing:
        delete label;
        return nullptr;
    }
    return label;
}

} // namespace

void ExerciseScreen::buildQuestionCard()
{
    const Exercise &e = m_session->exercise();
    const Question &q = m_session->question();
    const ExerciseKind &kind = exerciseKind(e.type);
    if (!e.title.isEmpty()) {
        // The title is the same for every question: rendered once, above
        // the question's column, which then needs no top margin of its own.
        if (!m_heading) {
            m_heading = new ContentView(ContentContext::LessonMain, m_headingBox);
            m_heading->setObjectName(QStringLiteral("exerciseHeading"));
            media::attach(m_heading, m_ctx);
            m_heading->setHtml(QStringLiteral("<h3>") + e.title + QStringLiteral("</h3>"));
            m_headingBox->layout()->addWidget(m_heading);
        }
        m_headingBox->show();
        // The heading box supplies the top margin, so the column drops its own.
        m_columnLayout->setContentsMargins(16, 0, 16, 16);
    }
    auto *card = new Card(m_column, 12);
    card->setObjectName(QStringLiteral("questionCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    // A question that is only heard can always be heard again.
    if (kind.heard || (e.showSpeakerIcon.value_or(false) && kind.speakerButton)) {
        auto *speaker = new QPushButton(card);
        speaker->setObjectName(QStringLiteral("speakerButton"));
        speaker->setIcon(IconFont::icon(QStringLiteral("volume_up"), QColor(0x19, 0x76, 0xD2)));
        speaker->setIconSize(QSize(48, 48));
        speaker->setFlat(true);
        speaker->setAutoDefault(true);
        speaker->setAccessibleName(kind.heard ? text("play_again_button", QStringLiteral("Play the sound again"))
                                              : text("speak_question_button", QStringLiteral("Speak the question")));
        speaker->setToolTip(speaker->accessibleName());
        speaker->setCursor(Qt::PointingHandCursor);
        connect(speaker, &QPushButton::clicked, this, [this] { m_session->speakQuestion(); });
        layout->addWidget(speaker, 0, Qt::AlignHCenter);
    }
    if (QWidget *image = buildImage(m_ctx, card, q.image.value_or(QString())))
        layout->addWidget(image);
    // A heard question is not also shown as text.
    if (!kind.heard) {
        auto *question = plainLabel(q.question, card);
        question->setObjectName(QStringLiteral("questionText"));
        question->setAlignment(Qt::AlignCenter);
        QFont big = question->font();
        big.setPixelSize(24);
        question->setFont(big);
        question->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(question);
    }
    if (!q.hint.isEmpty()) {
        auto *hint = plainLabel(text("hint_prefix") + q.hint, card);
        hint->setAlignment(Qt::AlignCenter);
        QFont italic = hint->font();
        italic.setItalic(true);
        hint->setFont(italic);
        hint->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(hint);
    }
    layout->addWidget(makeRevealLine(card));
    m_columnLayout->addWidget(card);
}

void ExerciseScreen::controlsRebuilt()
{
    refresh();
}

// Brings the banner, reveal line, view and buttons in line with the session's state without
// rebuilding the column. It then moves the focus only where the step just taken left it, and
// announces the verdict and revealed answer at most once each.
void ExerciseScreen::refresh()
{
    // Nothing to do on the summary, in an empty exercise, or before the first column exists.
    if (m_summary || !m_session->hasQuestions() || !m_column)
        return;
    // Disabling or rebuilding the control that was just used moves focus out
    // of the column; the learner's next step takes it back.
    QWidget *before = QApplication::focusWidget();
    const bool hadFocusInside =
        before && (m_column->isAncestorOf(before) || m_actions->isAncestorOf(before) || before == m_banner);
    const bool open = m_session->canAnswer();
    const bool revealed = m_session->revealed();
    const bool waiting = m_session->waitingForNext();
    const auto feedback = m_session->feedback();

    m_banner->setVisible(feedback != ExerciseSession::Feedback::None);
    if (feedback != ExerciseSession::Feedback::None) {
        const bool correct = feedback == ExerciseSession::Feedback::Correct;
        setSheet(m_banner, QStringLiteral("#feedbackBanner { background: %1; border-bottom-left-radius: 12px;"
                                          " border-bottom-right-radius: 12px; }")
                               .arg((correct ? kCorrect : kIncorrect).name()));
        m_banner->setAttribute(Qt::WA_StyledBackground, true);
        // The icon is redrawn only when the verdict changes; the last verdict is kept as a
        // property on the label.
        if (m_bannerIcon->property("correct") != QVariant(correct)) {
            m_bannerIcon->setProperty("correct", correct);
            m_bannerIcon->setPixmap(IconFont::pixmap(
                IconRef{correct ? QStringLiteral("check_circle") : QStringLiteral("cancel"), IconStyle::Filled}, 28,
                Qt::white));
        }
        m_bannerText->setText(m_ctx.localization.getString(correct ? QStringLiteral("feedback_correct")
                                                                   : judging::incorrectKey(m_session->type())));
    }

    if (m_revealLine) {
        m_revealLine->setVisible(revealed);
        m_revealLine->setText(m_revealFixedText.isEmpty() ? text("correct_answer_prefix") + m_session->answer()
                                                          : m_revealFixedText);
    }

    m_view->refresh();
    const bool complete = m_view->canCheck();
    if (QPushButton *check = m_view->checkButton()) {
        // Check is hidden while feedback shows or Next waits. It is enabled only when the session
        // accepts an answer and the view reports a complete one.
        check->setVisible(feedback == ExerciseSession::Feedback::None && !waiting);
        check->setEnabled(open && complete);
    }
    m_nextButton->setVisible(waiting);
    fixTabOrder();

    if (isVisible()) {
        QWidget *now = QApplication::focusWidget();
        // The focus counts as lost when no widget has it, the screen itself has it, the focused
        // widget is hidden, or the widget lies outside this screen.
        const bool lost = !now || now == this || !now->isVisible() || !isAncestorOf(now);
        const bool inColumn = now && (m_column->isAncestorOf(now) || m_actions->isAncestorOf(now));
        // Waiting for Next takes the focus to Next, and shown feedback takes it to the banner. On
        // an open question, a board answer that has just become complete moves it to Check;
        // otherwise a lost focus returns to the first control.
        if (waiting) {
            if (hadFocusInside || lost || now == m_banner)
                m_nextButton->setFocus(Qt::OtherFocusReason);
        } else if (feedback != ExerciseSession::Feedback::None) {
            if (hadFocusInside || lost)
                m_banner->setFocus(Qt::OtherFocusReason);
        } else if (open) {
            QPushButton *check = m_view->checkButton();
            const bool board = exerciseKind(m_session->type()).input == ExerciseKind::Input::Board;
            // Only the step from incomplete to complete moves the focus. A board answer that stays
            // complete over several refreshes leaves the focus where the learner put it.
            if (board && check && complete && !m_wasComplete && (inColumn || lost || hadFocusInside))
                check->setFocus(Qt::OtherFocusReason);
            else if (lost || now == m_banner)
                focusFirstControl();
        }
    }
    m_wasComplete = complete;

    // What a screen reader hears: the verdict once, the revealed answer once.
    if (feedback != ExerciseSession::Feedback::None && m_announcedFeedback == 0) {
        m_announcedFeedback = feedback == ExerciseSession::Feedback::Correct ? 1 : 2;
        announce(m_banner, m_bannerText->text());
    }
    if (revealed && !m_announcedReveal && m_revealLine) {
        m_announcedReveal = true;
        announce(m_revealLine, m_view->revealedText());
    }
}

// Tab runs through the view's controls, skipping nulls, then Check when present, then Next.
void ExerciseScreen::fixTabOrder()
{
    QList<QWidget *> chain;
    for (QWidget *w : m_view->controls()) {
        if (w)
            chain.append(w);
    }
    if (QPushButton *check = m_view->checkButton())
        chain.append(check);
    chain.append(m_nextButton);
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

// Tries the summary's Retry or Done, then the title bar when the exercise has no questions, a
// visible Next, the view's first control, an enabled Check, and finally the banner.
void ExerciseScreen::focusFirstControl()
{
    if (m_summary) {
        (m_retryButton ? m_retryButton : m_doneButton)->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!m_session->hasQuestions()) {
        m_appBar->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_nextButton && m_nextButton->isVisible()) {
        m_nextButton->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QWidget *first = m_view->firstControl())
        first->setFocus(Qt::OtherFocusReason);
    else if (QPushButton *check = m_view->checkButton(); check && check->isEnabled())
        check->setFocus(Qt::OtherFocusReason);
    else
        m_banner->setFocus(Qt::OtherFocusReason);
}

void ExerciseScreen::showSummary()
{
    // A review counts its steps, an exercise its questions.
    QStringList wrongLines = m_reviewWrongLines;
    if (!isReview()) {
        for (int i : m_session->wrongQuestions())
            wrongLines.append(m_view->summaryLine(m_session->exercise().questions.at(i)));
    }
    // For example, 10 questions with 3 wrong lines read "Right: 7" and "Wrong: 3".
    const int total = isReview() ? int(m_steps.size()) : m_session->questionCount();
    clearColumn();
    m_banner->hide();
    m_counter->hide();
    m_actions->hide();
    // A non-null m_summary marks the summary state, which refresh, handleBack, keyPressEvent and
    // focus handling all check.
    m_summary = m_column;
    m_column->setObjectName(QStringLiteral("exerciseSummary"));

    auto *title = plainLabel(isReview() ? text("review_summary_title", QStringLiteral("Review finished"))
                                        : text("exercise_summary_title", QStringLiteral("Exercise finished")),
                             m_column);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
    m_columnLayout->addWidget(title);
    m_columnLayout->addSpacing(16);
    const QString right = text("exercise_summary_right", QStringLiteral("Right: %1"))
                              .replace(QStringLiteral("%1"), QString::number(total - wrongLines.size()));
    const QString wrongText = text("exercise_summary_wrong", QStringLiteral("Wrong: %1"))
                                  .replace(QStringLiteral("%1"), QString::number(wrongLines.size()));
    auto *counts = new QHBoxLayout;
    counts->addStretch();
    auto *rightLabel = plainLabel(right, m_column);
    rightLabel->setObjectName(QStringLiteral("summaryRight"));
    rightLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                  .arg(answerGreen(darkTheme())));
    auto *wrongLabel = plainLabel(wrongText, m_column);
    wrongLabel->setObjectName(QStringLiteral("summaryWrong"));
    wrongLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;")
                                  .arg(darkTheme() ? QStringLiteral("#EF9A9A") : kIncorrect.name()));
    counts->addWidget(rightLabel);
    counts->addSpacing(32);
    counts->addWidget(wrongLabel);
    counts->addStretch();
    m_columnLayout->addLayout(counts);

    if (!wrongLines.isEmpty()) {
        m_columnLayout->addSpacing(24);
        auto *heading =
            plainLabel(text("exercise_summary_wrong_list", QStringLiteral("Answered wrongly:")), m_column);
        heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
        m_columnLayout->addWidget(heading);
        m_columnLayout->addSpacing(8);
        auto *card = new Card(m_column, 12);
        card->setObjectName(QStringLiteral("summaryWrongList"));
        auto *list = new QVBoxLayout(card);
        list->setContentsMargins(16, 12, 16, 12);
        list->setSpacing(8);
        for (const QString &line : std::as_const(wrongLines)) {
            auto *label = plainLabel(line, card);
            label->setObjectName(QStringLiteral("summaryWrongItem"));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            list->addWidget(label);
        }
        m_columnLayout->addWidget(card);
    }

    m_columnLayout->addSpacing(32);
    auto *row = new QHBoxLayout;
    row->addStretch();
    // Only an exercise, not a review, offers to repeat its wrong questions.
    if (!wrongLines.isEmpty() && !isReview()) {
        m_retryButton = actionButton(m_ctx.theme, m_column, QStringLiteral("replay"),
                                     text("exercise_summary_retry", QStringLiteral("Try the wrong ones again")),
                                     kNext, Qt::white);
        m_retryButton->setObjectName(QStringLiteral("retryWrongButton"));
        connect(m_retryButton, &QPushButton::clicked, this, [this] { retryWrongOnes(); });
        row->addWidget(m_retryButton);
        row->addSpacing(12);
    }
    m_doneButton = actionButton(m_ctx.theme, m_column, QStringLiteral("done"), text("exercise_summary_done", QStringLiteral("Done")),
                                kCheck, Qt::white);
    m_doneButton->setObjectName(QStringLiteral("summaryDoneButton"));
    connect(m_doneButton, &QPushButton::clicked, this, [this] { m_ctx.shell.navigator().popScreen(this); });
    row->addWidget(m_doneButton);
    row->addStretch();
    m_columnLayout->addLayout(row);
    m_scroll->verticalScrollBar()->setValue(0);
    focusFirstControl();

    QString spoken = title->text() + QStringLiteral(". ") + right + QStringLiteral(". ") + wrongText
                     + QStringLiteral(".");
    if (!wrongLines.isEmpty())
        spoken += QLatin1Char(' ') + wrongLines.join(QStringLiteral("; "));
    // A screen reader hears the title, both counts and the wrong lines, joined by semicolons.
    announce(m_column, spoken);
}

// Builds a copy of the exercise that holds only the wrong questions. It earns no XP, is tied to no
// lesson, and runs as Retry with index -1, so no scores are stored.
void ExerciseScreen::retryWrongOnes()
{
    const QList<int> wrong = m_session->wrongQuestions();
    if (wrong.isEmpty())
        return;
    Exercise again = m_session->exercise();
    QList<Question> questions;
    for (int i : wrong)
        questions.append(again.questions.at(i));
    again.questions = questions;
    again.isXpExercise = false;
    again.associatedLessonId.reset();
    // Deferred: the press on the summary's button is still running.
    QTimer::singleShot(0, this, [this, again] {
        m_summary = nullptr;
        startSession(m_session->lessonPtr(), again, -1, Run::Retry);
    });
}

void ExerciseScreen::keyPressEvent(QKeyEvent *event)
{
    // Outside the summary and an empty exercise, the view sees each key first; keys it does not
    // take go to the base screen.
    if (!m_summary && m_session->hasQuestions() && m_view->handleKey(event))
        return;
    Screen::keyPressEvent(event);
}
