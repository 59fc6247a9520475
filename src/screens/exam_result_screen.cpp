// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exam_result_screen.h"

#include "screens/app_context.h"
#include "screens/pending_results_dialog.h"
#include "services/exam_result_queue.h"
#include "services/exchange_client.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/diagnostics.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Wrapped, centred plain-text label; each line of the result is built with it.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

ExamResultScreen::ExamResultScreen(AppContext &context, ExamResult result, QWidget *parent)
    : Screen(parent), m_ctx(context), m_result(std::move(result)),
      m_appBar(new AppBar(context.localization.getString(QStringLiteral("exam_results_title"))
                              + (m_result.lesson ? m_result.lesson->lessonName : QString()),
                          AppBar::Leading::None, this)),
      m_progress(new QProgressBar(this)), m_retry(new QPushButton(this)), m_pending(new QPushButton(this)),
      m_back(new QPushButton(this))
{
    setObjectName(QStringLiteral("examResultScreen"));
    const LocalizationService &l = m_ctx.localization;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    m_progress->setObjectName(QStringLiteral("sendingIndicator"));
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(120, 6);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Sending the result"));
    m_progress->hide();
    // The indicator joins the app bar only when the bar's layout is a horizontal box; otherwise it
    // stays hidden and unplaced.
    if (auto *bar = qobject_cast<QHBoxLayout *>(m_appBar->layout()))
        bar->addWidget(m_progress);

    QVBoxLayout *column = addReadingColumn(layout, this, QMargins(16, 16, 16, 16), 0);
    QWidget *body = column->parentWidget();

    auto *student = plainLabel(l.getString(QStringLiteral("exam_results_student")) + m_result.studentName, body);
    student->setObjectName(QStringLiteral("studentLine"));
    student->setStyleSheet(QStringLiteral("font-size: 24px;"));
    column->addWidget(student);
    column->addSpacing(16);

    // Computed once: the colours, icon and mistakes list all follow this one verdict.
    const bool pass = passed();
    const bool dark = m_ctx.theme.isDark();
    // Green and red that read well on either theme's background.
    const QColor verdictColor = pass ? (dark ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32))
                                     : (dark ? QColor(0xEF, 0x9A, 0x9A) : QColor(0xC6, 0x28, 0x28));
    auto *verdictRow = new QHBoxLayout;
    verdictRow->addStretch();
    auto *icon = new QLabel(body);
    icon->setPixmap(IconFont::pixmap(
        IconRef{pass ? QStringLiteral("check_circle") : QStringLiteral("cancel"), IconStyle::Filled}, 48, verdictColor));
    verdictRow->addWidget(icon);
    verdictRow->addSpacing(16);
    auto *verdict = plainLabel(l.getString(pass ? QStringLiteral("exam_results_passed") : QStringLiteral("exam_results_failed")),
                               body);
    verdict->setObjectName(QStringLiteral("verdict"));
    verdict->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold; color: %1;").arg(verdictColor.name()));
    verdictRow->addWidget(verdict);
    verdictRow->addStretch();
    column->addLayout(verdictRow);
    column->addSpacing(16);

    // Without a lesson the total is 0, so the line reads, for example, "7 / 0".
    const int total = m_result.lesson ? m_result.lesson->totalScore() : 0;
    auto *score = plainLabel(l.getString(QStringLiteral("exam_results_your_score")) + QString::number(m_result.score)
                                 + QStringLiteral(" / ") + QString::number(total),
                             body);
    score->setObjectName(QStringLiteral("scoreLine"));
    score->setStyleSheet(QStringLiteral("font-size: 18px;"));
    column->addWidget(score);
    auto *time = plainLabel(l.getString(QStringLiteral("exam_results_time_taken"))
                                + ExamProvider::formatTimeTaken(m_result.timeTaken),
                            body);
    time->setObjectName(QStringLiteral("timeLine"));
    time->setStyleSheet(QStringLiteral("font-size: 18px;"));
    column->addWidget(time);
    column->addSpacing(24);

    // Only a failed result lists its mistakes. A pass adds a stretch instead, which pushes the
    // buttons to the bottom.
    if (!pass) {
        auto *title = plainLabel(l.getString(QStringLiteral("exam_results_mistakes")), body);
        title->setAlignment(Qt::AlignLeft);
        title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
        column->addWidget(title);
        column->addSpacing(8);
        auto *scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("mistakesList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        for (const QString &mistake : std::as_const(m_result.mistakes)) {
            auto *card = new Card(list, 10);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(12, 10, 12, 10);
            auto *error = new QLabel(card);
            error->setPixmap(IconFont::pixmap(IconRef{QStringLiteral("error"), IconStyle::Filled}, 24,
                                              QColor(0xC6, 0x28, 0x28)));
            row->addWidget(error, 0, Qt::AlignTop);
            auto *text = plainLabel(mistake, card);
            text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(text, 1);
            listLayout->addWidget(card);
        }
        listLayout->addStretch();
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
    } else {
        column->addStretch(1);
    }

    // Retry stays hidden until an attempt ends with the result kept by the queue.
    m_retry->setObjectName(QStringLiteral("retrySendButton"));
    m_retry->setText(QStringLiteral("Send the result again"));
    m_retry->setProperty("variant", "text");
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, [this] { _sendExamResults(); });
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_pending->setObjectName(QStringLiteral("pendingResultsButton"));
    m_pending->setProperty("variant", "text");
    m_pending->hide();
    connect(m_pending, &QPushButton::clicked, this, [this] { showPendingExamResults(m_ctx, this); });
    column->addWidget(m_pending, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    m_back->setObjectName(QStringLiteral("backToLessonsButton"));
    m_back->setText(plainButtonText(l.getString(QStringLiteral("exam_results_back_to_lessons"))));
    m_back->setProperty("variant", "raised");
    m_back->setMinimumHeight(48);
    m_back->setDefault(true);
    // Pops every screen but the bottom one of the stack.
    connect(m_back, &QPushButton::clicked, this, [this] {
        Navigator &nav = m_ctx.shell.navigator();
        while (nav.depth() > 1)
            nav.pop();
    });
    column->addWidget(m_back);

    // The queue may be absent. Then no result is sent and the pending button stays hidden.
    if (ExamResultQueue *queue = m_ctx.examResults) {
        // The queue settles the result whether or not this screen is still
        // there; the screen only tells the learner while it is shown.
        connect(queue, &ExamResultQueue::attemptFinished, this,
                [this](quint64 id, ExamResultQueue::Outcome outcome, const ExchangeClient::Reply &reply) {
                    // The queue reports every result it handles; only the one submitted from this
                    // screen is answered here.
                    if (id != m_resultId)
                        return;
                    const LocalizationService &texts = m_ctx.localization;
                    QString message;
                    // A transport failure appends the client's error text, a 200 reply means
                    // success, and any other status appends the server's reply body as UTF-8.
                    if (reply.transportFailed())
                        message = texts.getString(QStringLiteral("exam_results_sent_failed_exception")) + reply.error;
                    else if (reply.status == 200)
                        message = texts.getString(QStringLiteral("exam_results_sent_success"));
                    else
                        message = texts.getString(QStringLiteral("exam_results_sent_failed_body"))
                                  + QString::fromUtf8(reply.body);
                    showAnswer(id, int(outcome), message);
                });
        connect(queue, &ExamResultQueue::changed, this, &ExamResultScreen::updatePendingButton);
    }
    // A result is sent only when the lesson names a tutor's address. Otherwise m_resultId stays 0
    // and nothing reaches the queue.
    if (m_result.lesson && m_result.lesson->examEmail)
        _sendExamResults();
    updatePendingButton();
}

// The busy indicator is cleared even when the screen has left the stack. The snack bar and buttons
// are only touched while it is still there.
void ExamResultScreen::showAnswer(quint64, int outcome, const QString &message)
{
    setSending(false);
    if (!m_ctx.shell.navigator().contains(this))
        return;
    m_ctx.shell.showSnackBar(message);
    // A refusal that will never pass is not offered again.
    m_retry->setVisible(ExamResultQueue::Outcome(outcome) == ExamResultQueue::Outcome::Kept);
    updatePendingButton();
}

// Updates the button's visibility, text and accessible name from the queue's current count.
void ExamResultScreen::updatePendingButton()
{
    const ExamResultQueue *queue = m_ctx.examResults;
    const int count = queue ? queue->pendingCount() : 0;
    // The result being sent right now is not "waiting" yet.
    const bool onlyThisOne = count == 1 && m_resultId && queue->isSending(m_resultId);
    m_pending->setVisible(count > 0 && !onlyThisOne);
    const QString text = m_ctx.localization.getString(QStringLiteral("pending_results_button"),
                                                      QStringLiteral("Results waiting to be sent: %1"))
                             .arg(count);
    m_pending->setText(plainButtonText(text));
    m_pending->setAccessibleName(text);
}

// Meant to be called once per run: each call adds another connection. The shell is the context, so
// the handler lives as long as it does.
void ExamResultScreen::showResultsWhenExamsEnd(AppContext &context)
{
    QObject::connect(context.exam, &ExamProvider::ended, &context.shell,
                     [&context](QObject *from, const ExamResult &result) {
                         Navigator &nav = context.shell.navigator();
                         auto *screen = qobject_cast<Screen *>(from);
                         // An exam ended by a screen that has already been popped shows no
                         // results.
                         if (!screen || !nav.contains(screen))
                             return;
                         while (nav.depth() > 1)
                             nav.pop();
                         nav.push(new ExamResultScreen(context, result));
                     });
}

bool ExamResultScreen::passed() const
{
    // A result with no lesson counts as passed.
    return m_result.lesson ? ExamProvider::passed(*m_result.lesson, m_result.score) : true;
}

void ExamResultScreen::onShown()
{
    m_back->setFocus(Qt::OtherFocusReason);
}

// Starting a send hides Retry. Showing it again is left to showAnswer, which reads the queue's
// outcome.
void ExamResultScreen::setSending(bool sending)
{
    m_sending = sending;
    m_progress->setVisible(sending);
    if (sending)
        m_retry->hide();
}

void ExamResultScreen::_sendExamResults()
{
    ExamResultQueue *queue = m_ctx.examResults;
    // Does nothing with no queue or lesson, or while an attempt is still in flight.
    if (!queue || !m_result.lesson || m_sending)
        return;
    // Later calls resend the same queued entry instead of submitting a duplicate.
    if (m_resultId) {
        // Again: only while the queue still keeps it (the learner may have
        // discarded it, or an earlier try may have got through).
        if (!queue->isKept(m_resultId)) {
            m_retry->hide();
            return;
        }
        setSending(true);
        queue->resend(m_resultId);
        // The indicator follows the queue's own state. If the resend is not in flight once it
        // returns, the indicator goes off again at once.
        setSending(queue->isSending(m_resultId));
        return;
    }
    ExchangeClient::ExamResultPayload payload;
    payload.studentName = m_result.studentName;
    payload.lessonName = m_result.lesson->lessonName;
    payload.score = m_result.score;
    payload.totalScore = m_result.lesson->totalScore();
    payload.timeTaken = m_result.timeTaken;
    payload.mistakes = m_result.mistakes;
    payload.examEmail = m_result.lesson->examEmail.value_or(QString());
    setSending(true);
    // The id returned here is what attemptFinished is matched against and what the pending count
    // excludes while in flight.
    m_resultId = queue->submit(ExchangeClient::examResultJson(payload));
    // Without a server to send to, the result only waits in the queue.
    setSending(queue->isSending(m_resultId));
    // The queue's count has just changed, so the button is updated.
    updatePendingButton();
}
