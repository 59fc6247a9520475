#include "screens/exercise_screen.h"

#include "providers/exam_provider.h"
#include "screens/app_context.h"
#include "screens/media.h"
#include "services/exercise_judging.h"
#include "services/exercise_session.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/content_document.h"
#include "utils/diagnostics.h"
#include "utils/icon_font.h"
#include "utils/timer_source.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/content_view.h"
#include "widgets/flow_layout.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QNetworkRequest>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const kItemMime = "application/x-wordmere-match-item";

const QColor kCorrect(0x2E, 0x7D, 0x32);   // green 800: white text reaches AA
const QColor kIncorrect(0xC6, 0x28, 0x28); // red 800
const QColor kCheck(0x2E, 0x7D, 0x32);
const QColor kNext(0x00, 0x79, 0x6B);      // teal 700
const QColor kPurple500(0x67, 0x3A, 0xB7);
const QColor kPurple700(0x51, 0x2D, 0xA8);

QString filledStyle(const QColor &background, const QColor &text, const QColor &ring, int radius, int fontPx,
                    bool bold = true)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                          " padding: 10px 18px; font-size: %4px; font-weight: %5; }"
                          "QPushButton:disabled { background: %6; color: %7; }"
                          "QPushButton:focus { border: 3px solid %8; padding: 7px 15px; }")
        .arg(background.name(QColor::HexArgb), text.name(), QString::number(radius), QString::number(fontPx),
             bold ? QStringLiteral("bold") : QStringLiteral("normal"), QColor(0x9E, 0x9E, 0x9E).name(),
             QColor(Qt::white).name(), ring.name());
}

// Style sheets cost a restyle of the widget even when unchanged: set only news.
void setSheet(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// Focus moves to the enabled entry nearest to `index` (the one just used
// may have been rebuilt or disabled); false when none is enabled.
template <typename W>
bool focusNearestEnabled(const QList<W *> &widgets, int index)
{
    for (int d = 0; d < widgets.size(); ++d) {
        for (int i : {index + d, index - d}) {
            if (i >= 0 && i < widgets.size() && widgets[i]->isEnabled()) {
                widgets[i]->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
    }
    return false;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QColor kindColor(bool dark)
{
    return dark ? kPurple500 : kPurple700;
}

// A right item of the match pool: dragged with the mouse, picked with Space.
class MatchChip : public QPushButton
{
public:
    MatchChip(const QString &item, ExerciseScreen *screen, QWidget *parent)
        : QPushButton(plainButtonText(item), parent), m_item(item), m_screen(screen)
    {
        setAccessibleName(item);
        setCursor(Qt::OpenHandCursor);
        setMinimumHeight(40);
    }
    bool placeholder = false;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressPos = event->position().toPoint();
        QPushButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !isEnabled()
            || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            QPushButton::mouseMoveEvent(event);
            return;
        }
        setDown(false);
        QPointer<ExerciseScreen> screen = m_screen;
        // The raised copy under the pointer: the chip at 80% opacity.
        const QPixmap shot = grab();
        QPixmap copy(shot.size());
        copy.setDevicePixelRatio(shot.devicePixelRatio());
        copy.fill(Qt::transparent);
        {
            QPainter p(&copy);
            p.setOpacity(0.8);
            p.drawPixmap(0, 0, shot);
        }
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(kItemMime), m_item.toUtf8());
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(copy);
        drag->setHotSpot(m_pressPos);
        placeholder = true;
        update();
        screen->setDragPosition(event->globalPosition().toPoint());
        QPointer<MatchChip> self(this);
        drag->exec(Qt::MoveAction);
        if (screen)
            screen->setDragPosition(std::nullopt);
        if (self) {
            placeholder = false;
            update();
        }
    }
    void paintEvent(QPaintEvent *event) override
    {
        if (!placeholder) {
            QPushButton::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor blue(0x21, 0x96, 0xF3);
        blue.setAlphaF(0.1f);
        QPainterPath path;
        const QRectF r = QRectF(QPointF(0, 0), QSizeF(std::min(width(), 100), 40)).translated(
            (width() - std::min(width(), 100)) / 2.0, (height() - 40) / 2.0);
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, blue);
    }

private:
    QString m_item;
    QPointer<ExerciseScreen> m_screen;
    QPoint m_pressPos;
};

} // namespace

ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise *exercise)
{
    switch (exercise->type) {
    case ExerciseType::Fill: return new FillInTheBlankExerciseScreen(context, lesson, exercise);
    case ExerciseType::Hearing: return new HearingExerciseScreen(context, lesson, exercise);
    case ExerciseType::Options: return new MultipleChoiceExerciseScreen(context, lesson, exercise);
    case ExerciseType::Rearrange: return new RearrangeExerciseScreen(context, lesson, exercise);
    case ExerciseType::Match: return new MatchExerciseScreen(context, lesson, exercise);
    }
    return nullptr;
}

ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise &generated)
{
    if (generated.type == ExerciseType::Options)
        return new MultipleChoiceExerciseScreen(context, lesson, generated);
    return new FillInTheBlankExerciseScreen(context, lesson, generated);
}

ExerciseScreen::ExerciseScreen(AppContext &context, LessonPtr lesson, const Exercise *exercise, QWidget *parent)
    : ExerciseScreen(context, lesson, *exercise, ExerciseSession::indexOf(*lesson, exercise), parent)
{
}

ExerciseScreen::ExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, QWidget *parent)
    : ExerciseScreen(context, std::move(lesson), std::move(exercise), -1, parent)
{
}

ExerciseScreen::ExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index, QWidget *parent)
    : Screen(parent), m_ctx(context), m_appBar(new AppBar(exercise.title, AppBar::Leading::Back, this)),
      m_banner(new QWidget(this)), m_bannerIcon(new QLabel(m_banner)),
      m_bannerText(new QLabel(m_banner)), m_scroll(new PageScrollArea(this))
{
    setObjectName(QStringLiteral("exerciseScreen"));
    ExerciseSession::Hooks hooks;
    hooks.speak = [this](const QString &text) { media::speak(m_ctx, text); };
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
    if (!m_ctx.timers)
        m_ownTimers = std::make_unique<QtTimerSource>();
    TimerSource &timers = m_ctx.timers ? *m_ctx.timers : *m_ownTimers;
    m_session = new ExerciseSession(std::move(lesson), std::move(exercise), index, timers, m_ctx.exam, hooks, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });

    // The feedback banner, fixed above the scrolling column.
    m_banner->setObjectName(QStringLiteral("feedbackBanner"));
    m_banner->setAutoFillBackground(false);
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

    // Each question's column goes into the page's reading column.
    auto *pageLayout = new QVBoxLayout(m_scroll->column());
    pageLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll, 1);
    installPageKeys(this, m_scroll);

    connect(m_session, &ExerciseSession::questionShown, this, [this] { buildQuestion(); });
    connect(m_session, &ExerciseSession::changed, this, [this] { refresh(); });
    connect(m_session, &ExerciseSession::finished, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_ctx.shell.navigator().contains(this))
                m_ctx.shell.navigator().popScreen(this);
        });
    });
    if (m_ctx.exam)
        connect(m_ctx.exam, &ExamProvider::changed, this, [this] { refreshTitle(); });
    if (m_session->type() == ExerciseType::Match) {
        m_ticker = new QTimer(this);
        m_ticker->setInterval(16);
        connect(m_ticker, &QTimer::timeout, this, [this] { _handleTick(); });
        m_ticker->start();
    }
    m_session->start();
    refreshTitle();
}

ExerciseScreen::~ExerciseScreen() = default;

void ExerciseScreen::onShown()
{
    focusFirstControl();
}

void ExerciseScreen::refreshTitle()
{
    m_appBar->setTrailingText(m_session->examActive() ? ExamProvider::formatCountdown(m_ctx.exam->remainingSeconds())
                                                      : QString());
}

QPushButton *ExerciseScreen::actionButton(const QString &glyph, const QString &text, const QColor &color)
{
    auto *button = new QPushButton(plainButtonText(text), m_column);
    button->setIcon(IconFont::icon(glyph, Qt::white));
    button->setIconSize(QSize(22, 22));
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(filledStyle(color, Qt::white, m_ctx.theme.colors().focusRing, 10, 19));
    button->setMinimumHeight(48);
    return button;
}

QWidget *ExerciseScreen::buildImage(const QString &image)
{
    if (image.isEmpty())
        return nullptr;
    const content::ImageSource source =
        content::resolveImageSource(image, &m_ctx.localization.assets(), m_ctx.localization.customBasePath());
    auto *label = new QLabel(m_column);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(150);
    auto show = [label](const QByteArray &bytes) {
        QPixmap pixmap;
        if (pixmap.loadFromData(bytes))
            label->setPixmap(pixmap.scaledToHeight(150, Qt::SmoothTransformation));
    };
    switch (source.kind) {
    case content::ImageSource::Kind::Web: {
        auto *network = new QNetworkAccessManager(label);
        QNetworkRequest request((QUrl(source.location)));
        request.setTransferTimeout(30000);
        QNetworkReply *reply = network->get(request);
        connect(reply, &QNetworkReply::finished, label, [reply, show] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError)
                show(reply->read(20 * 1024 * 1024));
        });
        break;
    }
    case content::ImageSource::Kind::Asset:
        try {
            show(m_ctx.localization.assets().loadBytes(source.location));
        } catch (const std::exception &) {
            return nullptr;
        }
        break;
    case content::ImageSource::Kind::File: {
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

QWidget *ExerciseScreen::buildQuestionCard()
{
    const Exercise &e = m_session->exercise();
    const Question &q = m_session->question();
    if (!e.title.isEmpty()) {
        // The title is the same for every question: rendered once, moved
        // into each new column.
        if (!m_heading) {
            m_heading = new ContentView(ContentContext::LessonMain, this);
            m_heading->setObjectName(QStringLiteral("exerciseHeading"));
            media::attach(m_heading, m_ctx);
            m_heading->setHtml(QStringLiteral("<h3>") + e.title + QStringLiteral("</h3>"));
        }
        m_columnLayout->addWidget(m_heading);
        m_heading->show();
    }
    auto *card = new Card(m_column, 12);
    card->setObjectName(QStringLiteral("questionCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    if (e.showSpeakerIcon.value_or(false) && judging::hasSpeakerButton(e.type)) {
        auto *speaker = new QPushButton(card);
        speaker->setObjectName(QStringLiteral("speakerButton"));
        speaker->setIcon(IconFont::icon(QStringLiteral("volume_up"), QColor(0x19, 0x76, 0xD2)));
        speaker->setIconSize(QSize(48, 48));
        speaker->setFlat(true);
        speaker->setAutoDefault(true);
        speaker->setAccessibleName(QStringLiteral("Speak the question"));
        speaker->setToolTip(speaker->accessibleName());
        speaker->setCursor(Qt::PointingHandCursor);
        connect(speaker, &QPushButton::clicked, this, [this] { speakQuestion(); });
        layout->addWidget(speaker, 0, Qt::AlignHCenter);
    }
    if (QWidget *image = buildImage(q.image.value_or(QString())))
        layout->addWidget(image);
    if (e.type != ExerciseType::Hearing) {
        auto *text = plainLabel(q.question, card);
        text->setObjectName(QStringLiteral("questionText"));
        text->setAlignment(Qt::AlignCenter);
        QFont big = text->font();
        big.setPixelSize(24);
        text->setFont(big);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }
    if (!q.hint.isEmpty()) {
        auto *hint = plainLabel(m_ctx.localization.getString(QStringLiteral("hint_prefix")) + q.hint, card);
        hint->setAlignment(Qt::AlignCenter);
        QFont italic = hint->font();
        italic.setItalic(true);
        hint->setFont(italic);
        hint->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(hint);
    }
    m_answerLine = plainLabel(QString(), card);
    m_answerLine->setObjectName(QStringLiteral("answerLine"));
    m_answerLine->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_answerLine);
    return card;
}

void ExerciseScreen::buildQuestion()
{
    // The whole column is built anew per question; changes within a question
    // only update what they touch (refresh), so focus stays where it is.
    m_choiceButtons.clear();
    m_bankButtons.clear();
    m_sentenceButtons.clear();
    m_slotWidgets.clear();
    m_chipWidgets.clear();
    m_pickedItem.reset();
    m_answerLine = nullptr;
    m_answerField = nullptr;
    m_answerBox = nullptr;
    m_checkButton = nullptr;
    m_nextButton = nullptr;
    m_reviewLine = nullptr;
    // The heading outlives the column it stood in.
    if (m_heading) {
        m_heading->hide();
        m_heading->setParent(this);
    }
    // The old column may hold the button whose press led here: it goes once
    // that press is over.
    if (m_column) {
        m_column->hide();
        m_column->deleteLater();
    }
    m_column = new QWidget(m_scroll->column());
    m_column->setObjectName(QStringLiteral("exerciseColumn"));
    m_scroll->column()->layout()->addWidget(m_column);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(16, 16, 16, 16);
    m_columnLayout->setSpacing(0);

    if (!m_session->hasQuestions()) {
        auto *empty = plainLabel(QStringLiteral("This exercise has no questions yet."), m_column);
        empty->setObjectName(QStringLiteral("emptyExercise"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("font-size: 18px;"));
        m_columnLayout->addSpacing(32);
        m_columnLayout->addWidget(empty);
        m_columnLayout->addStretch();
        return;
    }

    switch (m_session->type()) {
    case ExerciseType::Fill:
    case ExerciseType::Hearing: buildTyped(); break;
    case ExerciseType::Options: buildChoices(); break;
    case ExerciseType::Rearrange: buildRearrange(); break;
    case ExerciseType::Match: buildMatch(); break;
    }
    m_nextButton = actionButton(QStringLiteral("arrow_forward"),
                                m_ctx.localization.getString(QStringLiteral("next_question_button")), kNext);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setLayoutDirection(Qt::RightToLeft);
    connect(m_nextButton, &QPushButton::clicked, this, [this] { m_session->next(); });
    placeActionButtons();
    m_columnLayout->addSpacing(50);
    m_columnLayout->addStretch();
    m_scroll->verticalScrollBar()->setValue(0);
    refresh();
    if (isVisible())
        focusFirstControl();
}

void ExerciseScreen::placeActionButtons()
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    if (m_checkButton)
        row->addWidget(m_checkButton);
    row->addWidget(m_nextButton);
    row->addStretch();
    m_columnLayout->addSpacing(24);
    m_columnLayout->addLayout(row);
}

void ExerciseScreen::buildTyped()
{
    m_columnLayout->addWidget(buildQuestionCard());
    m_columnLayout->addSpacing(32);
    m_answerBox = new QWidget(m_column);
    auto *box = new QVBoxLayout(m_answerBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    auto *label = plainLabel(m_ctx.localization.getString(QStringLiteral("your_answer_label")), m_answerBox);
    label->setStyleSheet(QStringLiteral("font-size: 13px; color: palette(placeholder-text);"));
    box->addWidget(label);
    m_answerField = new QLineEdit(m_answerBox);
    m_answerField->setObjectName(QStringLiteral("answerField"));
    m_answerField->setAlignment(Qt::AlignCenter);
    m_answerField->setAccessibleName(label->text());
    m_answerField->setMinimumHeight(44);
    m_answerField->setStyleSheet(QStringLiteral("font-size: 18px;"));
    label->setBuddy(m_answerField);
    box->addWidget(m_answerField);
    m_columnLayout->addWidget(m_answerBox);
    connect(m_answerField, &QLineEdit::textChanged, this, [this] { refresh(); });
    m_checkButton = actionButton(QStringLiteral("check"), m_ctx.localization.getString(QStringLiteral("check_button")),
                                 kCheck);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        if (!m_answerField->text().trimmed().isEmpty())
            m_session->answerTyped(m_answerField->text());
    });
}

void ExerciseScreen::buildChoices()
{
    m_columnLayout->addWidget(buildQuestionCard());
    m_columnLayout->addSpacing(32);
    auto *area = new QWidget(m_column);
    auto *flow = new FlowLayout(area, 12);
    // 40% of the window, but two to a row within the reading column.
    const int width = std::clamp(int(m_ctx.shell.width() * 0.4), 120, (kReadingWidth - 32 - 12) / 2);
    int n = 0;
    for (const QString &choice : m_session->shownChoices()) {
        auto *button = new QPushButton(plainButtonText(choice), area);
        button->setObjectName(QStringLiteral("choiceButton"));
        button->setAccessibleName(choice);
        button->setToolTip(n < 9 ? QStringLiteral("Key %1").arg(n + 1) : QString());
        button->setFixedWidth(width);
        button->setMinimumHeight(48);
        button->setAutoDefault(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, choice] { m_session->answerChoice(choice); });
        flow->addWidget(button);
        m_choiceButtons.append(button);
        ++n;
    }
    if (m_choiceButtons.isEmpty()) {
        auto *none = plainLabel(QStringLiteral("This question offers no choices."), area);
        flow->addWidget(none);
    }
    m_columnLayout->addWidget(area);
}

void ExerciseScreen::buildRearrange()
{
    auto *prompt = plainLabel(m_session->question().question, m_column);
    prompt->setObjectName(QStringLiteral("questionText"));
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setStyleSheet(QStringLiteral("font-size: 24px; font-style: italic;"));
    m_columnLayout->addWidget(prompt);
    m_columnLayout->addSpacing(32);
    auto *sentenceCard = new Card(m_column, 12);
    sentenceCard->setObjectName(QStringLiteral("sentenceCard"));
    sentenceCard->setMinimumHeight(120);
    auto *cardLayout = new QVBoxLayout(sentenceCard);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    m_sentenceArea = new QWidget(sentenceCard);
    new FlowLayout(m_sentenceArea, 6);
    cardLayout->addWidget(m_sentenceArea);
    m_columnLayout->addWidget(sentenceCard);
    m_columnLayout->addSpacing(32);
    auto *divider = new QFrame(m_column);
    divider->setFrameShape(QFrame::HLine);
    m_columnLayout->addWidget(divider);
    m_columnLayout->addSpacing(24);
    auto *title = plainLabel(m_ctx.localization.getString(QStringLiteral("word_bank_title")), m_column);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 21px;"));
    m_columnLayout->addWidget(title);
    m_columnLayout->addSpacing(16);
    m_bankArea = new QWidget(m_column);
    new FlowLayout(m_bankArea, 8);
    m_columnLayout->addWidget(m_bankArea);
    m_columnLayout->addSpacing(40);
    m_answerLine = plainLabel(QString(), m_column);
    m_answerLine->setObjectName(QStringLiteral("answerLine"));
    m_answerLine->setAlignment(Qt::AlignCenter);
    m_columnLayout->addWidget(m_answerLine);
    m_checkButton = actionButton(QStringLiteral("check"),
                                 m_ctx.localization.getString(QStringLiteral("check_answer_button")), kCheck);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    connect(m_checkButton, &QPushButton::clicked, this, [this] { m_session->checkSentence(); });
    rebuildRearrangeWords();
}

void ExerciseScreen::rebuildRearrangeWords()
{
    // Which word had focus, so that it keeps it after the rebuild.
    const int focusedBank = int(m_bankButtons.indexOf(qobject_cast<QPushButton *>(focusWidget())));
    const int focusedSentence = int(m_sentenceButtons.indexOf(qobject_cast<QPushButton *>(focusWidget())));
    for (QPushButton *b : std::as_const(m_bankButtons))
        delete b;
    for (QPushButton *b : std::as_const(m_sentenceButtons))
        delete b;
    m_bankButtons.clear();
    m_sentenceButtons.clear();
    const RearrangeBoard &board = m_session->rearrange();
    const bool open = m_session->canAnswer();
    const QString pill = QStringLiteral(
        "QPushButton { background: %1; color: %2; border: none; border-radius: 18px; padding: 6px 16px;"
        " font-size: 21px; min-height: 28px; }"
        "QPushButton:focus { border: 3px solid %3; padding: 3px 13px; }");
    const bool dark = AppShell::of(this) && AppShell::of(this)->theme().isDark();
    const QString ring = m_ctx.theme.colors().focusRing.name();
    for (qsizetype i = 0; i < board.sentence().size(); ++i) {
        const QString word = board.sentence()[i];
        auto *button = new QPushButton(plainButtonText(word), m_sentenceArea);
        button->setAccessibleName(word);
        button->setEnabled(open);
        button->setStyleSheet(pill.arg(dark ? "#0D47A1" : "#BBDEFB", dark ? "#FFFFFF" : "#0D1B2A", ring));
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_session->removeWord(i);
        });
        m_sentenceArea->layout()->addWidget(button);
        m_sentenceButtons.append(button);
    }
    int n = 0;
    for (const QString &word : board.bank()) {
        auto *button = new QPushButton(plainButtonText(word), m_bankArea);
        button->setAccessibleName(word);
        const bool available = board.available(word);
        button->setEnabled(open && available);
        button->setToolTip(n < 9 ? QStringLiteral("Key %1").arg(n + 1) : QString());
        button->setStyleSheet(available ? pill.arg(dark ? "#004D40" : "#B2DFDB", dark ? "#FFFFFF" : "#00251A", ring)
                                        : pill.arg("#424242", "#FFFFFF", ring));
        connect(button, &QPushButton::clicked, this, [this, word] { m_session->addWord(word); });
        m_bankArea->layout()->addWidget(button);
        m_bankButtons.append(button);
        ++n;
    }
    // Focus moves to the nearest word that can still be pressed.
    if (focusedBank >= 0 && !focusNearestEnabled(m_bankButtons, focusedBank) && m_checkButton)
        m_checkButton->setFocus(Qt::OtherFocusReason);
    if (focusedSentence >= 0 && !focusNearestEnabled(m_sentenceButtons, focusedSentence))
        focusNearestEnabled(m_bankButtons, 0);
}

void ExerciseScreen::buildMatch()
{
    m_columnLayout->addSpacing(24);
    m_matchRows = new QWidget(m_column);
    auto *rows = new QVBoxLayout(m_matchRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    m_columnLayout->addWidget(m_matchRows);
    m_columnLayout->addSpacing(32);
    auto *title = plainLabel(m_ctx.localization.getString(QStringLiteral("available_words_title")), m_column);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 21px;"));
    m_columnLayout->addWidget(title);
    m_columnLayout->addSpacing(12);
    m_poolArea = new QWidget(m_column);
    new FlowLayout(m_poolArea, 8);
    m_columnLayout->addWidget(m_poolArea);
    m_columnLayout->addSpacing(32);
    m_reviewLine = plainLabel(m_ctx.localization.getString(QStringLiteral("review_correct_matches_message")), m_column);
    m_reviewLine->setAlignment(Qt::AlignCenter);
    m_reviewLine->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 24px;").arg(answerGreen()));
    m_columnLayout->addWidget(m_reviewLine);
    m_checkButton = actionButton(QStringLiteral("done_all"),
                                 m_ctx.localization.getString(QStringLiteral("check_answer_button")), kCheck);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    connect(m_checkButton, &QPushButton::clicked, this, [this] { m_session->checkMatches(); });
    if (m_session->match().missingPartners()) {
        auto *warning = plainLabel(QStringLiteral("This question has fewer answers than items to match, so it "
                                                  "cannot be answered correctly."),
                                   m_column);
        warning->setObjectName(QStringLiteral("matchWarning"));
        warning->setStyleSheet(QStringLiteral("color: #C62828;"));
        m_columnLayout->insertWidget(0, warning);
    }
    rebuildMatchBoard();
}

void ExerciseScreen::rebuildMatchBoard()
{
    QWidget *focused = focusWidget();
    const int focusedSlot = int(m_slotWidgets.indexOf(focused));
    const int focusedChip = int(m_chipWidgets.indexOf(focused));
    auto *rows = static_cast<QVBoxLayout *>(m_matchRows->layout());
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    for (QWidget *chip : std::as_const(m_chipWidgets))
        delete chip;
    m_slotWidgets.clear();
    m_chipWidgets.clear();

    const MatchBoard &board = m_session->match();
    const bool open = m_session->canAnswer();
    const bool revealed = m_session->revealed();
    const QList<bool> verdicts = board.verdicts();
    const bool dark = AppShell::of(this) && AppShell::of(this)->theme().isDark();
    for (qsizetype i = 0; i < board.left().size(); ++i) {
        auto *row = new QWidget(m_matchRows);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *left = plainLabel(board.left()[i], row);
        left->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px; padding: 12px;"
                                           " background: %1; border-radius: 8px;")
                                .arg(dark ? "rgba(66,66,66,0.5)" : "rgba(255,255,255,0.5)"));
        h->addWidget(left, 1);
        const std::optional<QString> placed = board.placed()[i];
        auto *slot = new QPushButton(placed ? plainButtonText(*placed)
                                            : plainButtonText(m_ctx.localization.getString(
                                                  QStringLiteral("drag_item_here_label"))),
                                     row);
        slot->setObjectName(QStringLiteral("matchSlot"));
        slot->setFixedWidth(150);
        slot->setMinimumHeight(44);
        slot->setAcceptDrops(true);
        slot->setAccessibleName(board.left()[i] + QStringLiteral(": ")
                                + placed.value_or(QStringLiteral("empty")));
        slot->installEventFilter(this);
        QString background = QStringLiteral("rgba(158,158,158,0.1)");
        QString color = QStringLiteral("#757575");
        QString decoration = QStringLiteral("none");
        if (placed) {
            background = QStringLiteral("rgba(33,150,243,0.3)");
            color = dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
            if (!m_session->waitingForNext())
                decoration = QStringLiteral("underline");
        }
        if (revealed) {
            background = verdicts.value(i) ? QStringLiteral("rgba(76,175,80,0.2)") : QStringLiteral("rgba(244,67,54,0.2)");
            color = verdicts.value(i) ? (dark ? "#A5D6A7" : "#1B5E20") : (dark ? "#EF9A9A" : "#B71C1C");
        }
        slot->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; text-decoration: %3;"
                                           " font-weight: %4; border: 1px solid #BDBDBD; border-radius: 8px; }"
                                           "QPushButton[hover=\"true\"] { border: 2px solid #FF4081; }"
                                           "QPushButton:focus { border: 3px solid %5; }")
                                .arg(background, color, decoration, placed ? "bold" : "normal",
                                     m_ctx.theme.colors().focusRing.name()));
        connect(slot, &QPushButton::clicked, this, [this, i] {
            if (m_pickedItem)
                placePicked(int(i));
            else
                m_session->removeMatch(i);
        });
        h->addWidget(slot);
        rows->addWidget(row);
        m_slotWidgets.append(slot);
    }
    for (const QString &item : board.pool()) {
        auto *chip = new MatchChip(item, this, m_poolArea);
        const bool draggable = open && board.available(item);
        chip->setEnabled(draggable);
        const bool picked = m_pickedItem && *m_pickedItem == item;
        chip->setStyleSheet(
            draggable ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                       " padding: 8px 14px; font-size: 17px; font-weight: bold; }"
                                       "QPushButton:focus { border: 3px solid %2; padding: 5px 11px; }")
                            .arg(picked ? "#0D47A1" : "#1565C0", m_ctx.theme.colors().focusRingOnBar.name())
                      : QStringLiteral("QPushButton, QPushButton:disabled { background: rgba(158,158,158,0.3);"
                                       " color: %1; border: none; border-radius: 8px; padding: 8px 14px;"
                                       " font-size: 17px; }")
                            .arg(dark ? "#BDBDBD" : "#424242"));
        const QString text = item;
        connect(chip, &QPushButton::clicked, this, [this, text] { pickItem(text); });
        m_poolArea->layout()->addWidget(chip);
        m_chipWidgets.append(chip);
    }
    if (focusedSlot >= 0 && focusedSlot < m_slotWidgets.size())
        m_slotWidgets[focusedSlot]->setFocus(Qt::OtherFocusReason);
    else if (focusedChip >= 0) {
        if (!focusNearestEnabled(m_chipWidgets, focusedChip) && m_checkButton)
            m_checkButton->setFocus(Qt::OtherFocusReason);
    }
}

void ExerciseScreen::pickItem(const QString &item)
{
    if (!m_session->canAnswer() || !m_session->match().available(item))
        return;
    m_pickedItem = item;
    rebuildMatchBoard();
    // The first empty slot is where the item most likely goes.
    for (qsizetype i = 0; i < m_slotWidgets.size(); ++i) {
        if (!m_session->match().placed()[i]) {
            m_slotWidgets[i]->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (!m_slotWidgets.isEmpty())
        m_slotWidgets.first()->setFocus(Qt::TabFocusReason);
}

void ExerciseScreen::placePicked(int slot)
{
    if (!m_pickedItem)
        return;
    const QString item = *m_pickedItem;
    m_pickedItem.reset();
    if (!m_session->dropItem(slot, item))
        rebuildMatchBoard();
}

void ExerciseScreen::refresh()
{
    if (!m_session->hasQuestions())
        return;
    // Disabling the control that was just used moves focus away from the
    // column; it comes back to the Next button when that appears.
    const bool hadFocusInside = m_column && m_column->isAncestorOf(focusWidget());
    const bool open = m_session->canAnswer();
    const bool revealed = m_session->revealed();
    const bool waiting = m_session->waitingForNext();
    const auto feedback = m_session->feedback();
    const ExerciseType type = m_session->type();

    m_banner->setVisible(feedback != ExerciseSession::Feedback::None);
    if (feedback != ExerciseSession::Feedback::None) {
        const bool correct = feedback == ExerciseSession::Feedback::Correct;
        const QColor color = correct ? kCorrect : kIncorrect;
        setSheet(m_banner, QStringLiteral("#feedbackBanner { background: %1; border-bottom-left-radius: 12px;"
                                          " border-bottom-right-radius: 12px; }")
                               .arg(color.name()));
        m_banner->setAttribute(Qt::WA_StyledBackground, true);
        m_bannerIcon->setPixmap(
            IconFont::pixmap(IconRef{correct ? QStringLiteral("check_circle") : QStringLiteral("cancel"),
                                     IconStyle::Filled},
                             28, Qt::white));
        m_bannerText->setText(m_ctx.localization.getString(
            correct ? QStringLiteral("feedback_correct") : judging::incorrectKey(type)));
        m_banner->setAccessibleDescription(m_bannerText->text());
    }

    if (m_answerLine) {
        m_answerLine->setVisible(revealed);
        m_answerLine->setText(m_ctx.localization.getString(QStringLiteral("correct_answer_prefix"))
                              + m_session->answer());
        setSheet(m_answerLine, QStringLiteral("color: %1; font-weight: bold; font-size: 24px;").arg(answerGreen()));
    }
    if (m_reviewLine)
        m_reviewLine->setVisible(revealed);

    bool checkEnabled = false;
    switch (type) {
    case ExerciseType::Fill:
    case ExerciseType::Hearing:
        m_answerField->setEnabled(feedback == ExerciseSession::Feedback::None);
        m_answerField->setReadOnly(!open);
        if (type == ExerciseType::Fill)
            m_answerBox->setVisible(!m_session->timedReveal());
        checkEnabled = !m_answerField->text().trimmed().isEmpty();
        break;
    case ExerciseType::Options: {
        const bool dark = AppShell::of(this) && AppShell::of(this)->theme().isDark();
        for (QPushButton *button : std::as_const(m_choiceButtons)) {
            button->setEnabled(open);
            const bool green = revealed && judging::choiceCorrect(button->accessibleName(), m_session->answer());
            QString sheet = filledStyle(green ? kCorrect : kindColor(dark), Qt::white, m_ctx.theme.colors().focusRing,
                                        10, 18, green);
            if (!open)
                sheet += QStringLiteral("QPushButton:disabled { background: %1; color: white; }")
                             .arg(green ? kCorrect.name() : QColor(kindColor(dark)).lighter(130).name());
            setSheet(button, sheet);
        }
        break;
    }
    case ExerciseType::Rearrange:
        rebuildRearrangeWords();
        checkEnabled = m_session->rearrange().complete();
        break;
    case ExerciseType::Match:
        rebuildMatchBoard();
        checkEnabled = m_session->match().complete();
        break;
    }
    if (m_checkButton) {
        m_checkButton->setVisible(feedback == ExerciseSession::Feedback::None && !waiting);
        m_checkButton->setEnabled(open && checkEnabled);
    }
    m_nextButton->setVisible(waiting);
    if (waiting && (hadFocusInside || !focusWidget() || !focusWidget()->isVisible()))
        m_nextButton->setFocus(Qt::OtherFocusReason);
    else if (open && m_answerField && !m_answerField->hasFocus() && isVisible() && !focusWidget())
        m_answerField->setFocus(Qt::OtherFocusReason);
}

QString ExerciseScreen::answerGreen() const
{
    // Green text readable on the card of either theme.
    return m_ctx.theme.isDark() ? QStringLiteral("#81C784") : QStringLiteral("#2E7D32");
}

void ExerciseScreen::focusFirstControl()
{
    if (!m_session->hasQuestions()) {
        m_appBar->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_answerField && m_answerField->isEnabled())
        m_answerField->setFocus(Qt::OtherFocusReason);
    else if (!m_choiceButtons.isEmpty())
        m_choiceButtons.first()->setFocus(Qt::OtherFocusReason);
    else if (!m_bankButtons.isEmpty())
        m_bankButtons.first()->setFocus(Qt::OtherFocusReason);
    else if (!m_chipWidgets.isEmpty())
        m_chipWidgets.first()->setFocus(Qt::OtherFocusReason);
    else if (m_checkButton)
        m_checkButton->setFocus(Qt::OtherFocusReason);
}

void ExerciseScreen::speakQuestion()
{
    m_session->speakQuestion();
}

void ExerciseScreen::setDragPosition(std::optional<QPoint> global)
{
    m_dragPosition = global;
}

double ExerciseScreen::_handleTick()
{
    if (!m_dragPosition || !m_scroll->isVisible())
        return 0;
    const QPoint top = mapToGlobal(QPoint(0, 0));
    const double y = m_dragPosition->y() - top.y();
    const double h = height();
    double speed = 0;
    if (y < 50)
        speed = -((50 - y) / 50 * 7 + 3);
    else if (y > h - 50)
        speed = (y - (h - 50)) / 50 * 7 + 3;
    else
        return 0;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int target = std::clamp(int(std::lround(bar->value() + speed)), bar->minimum(), bar->maximum());
    if (target != bar->value())
        bar->setValue(target);
    return speed;
}

bool ExerciseScreen::eventFilter(QObject *watched, QEvent *event)
{
    auto *slot = qobject_cast<QPushButton *>(watched);
    const int index = int(m_slotWidgets.indexOf(slot));
    if (index >= 0) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            m_dragPosition = slot->mapToGlobal(drag->position().toPoint());
            if (drag->mimeData()->hasFormat(QString::fromLatin1(kItemMime)) && m_session->canAnswer()) {
                drag->acceptProposedAction();
                if (!slot->property("hover").toBool()) {
                    slot->setProperty("hover", true);
                    slot->style()->unpolish(slot);
                    slot->style()->polish(slot);
                }
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            slot->setProperty("hover", false);
            slot->style()->unpolish(slot);
            slot->style()->polish(slot);
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QString item = QString::fromUtf8(drop->mimeData()->data(QString::fromLatin1(kItemMime)));
            drop->acceptProposedAction();
            // The drag is still running: change the board once it has returned.
            QTimer::singleShot(0, this, [this, index, item] { m_session->dropItem(index, item); });
            return true;
        }
        default: break;
        }
    }
    return Screen::eventFilter(watched, event);
}

void ExerciseScreen::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && !(m_answerField && m_answerField->hasFocus())) {
        const int n = key - Qt::Key_1;
        if (n < m_choiceButtons.size() && m_choiceButtons[n]->isEnabled()) {
            m_choiceButtons[n]->click();
            return;
        }
        if (n < m_bankButtons.size() && m_bankButtons[n]->isEnabled()) {
            m_bankButtons[n]->click();
            return;
        }
    }
    Screen::keyPressEvent(event);
}
