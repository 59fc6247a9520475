// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/exam_provider.h"
#include "widgets/screen.h"

class AppBar;
class QLabel;
class QProgressBar;
class QPushButton;
struct AppContext;

// The end of an exam: the student's name, pass or fail against the lesson's
// pass mark, score, time taken and, when failed, the mistakes. When the lesson
// names a tutor's address the result goes to the exam result queue, which
// posts it to the lesson-exchange server and keeps it when it may pass later;
// such a result can be sent again from here, and every kept result can be
// seen and discarded.
class ExamResultScreen : public Screen
{
    Q_OBJECT
public:
    ExamResultScreen(AppContext &context, ExamResult result, QWidget *parent = nullptr);

    const ExamResult &result() const { return m_result; }
    bool passed() const;
    bool sending() const { return m_sending; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *pendingButton() const { return m_pending; }
    QPushButton *backButton() const { return m_back; }

    // The end of an exam replaces everything above the lesson list with the
    // results, as long as the screen that ended it is still on the stack.
    static void showResultsWhenExamsEnd(AppContext &context);

    void _sendExamResults();
    void onShown() override;

private:
    void setSending(bool sending);
    void showAnswer(quint64 id, int outcome, const QString &message);
    void updatePendingButton();

    AppContext &m_ctx;
    ExamResult m_result;
    bool m_sending = false;
    AppBar *m_appBar;
    QProgressBar *m_progress;
    QPushButton *m_retry;
    QPushButton *m_pending;
    QPushButton *m_back;
    // This result's place in the queue; 0 until it was submitted.
    quint64 m_resultId = 0;
};
