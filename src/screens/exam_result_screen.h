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
// names a tutor's address the result is posted to the lesson-exchange server;
// a result that could not be delivered can be sent again from here.
class ExamResultScreen : public Screen
{
    Q_OBJECT
public:
    ExamResultScreen(AppContext &context, ExamResult result, QWidget *parent = nullptr);

    const ExamResult &result() const { return m_result; }
    bool passed() const;
    bool sending() const { return m_sending; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *backButton() const { return m_back; }

    // The end of an exam replaces everything above the lesson list with the
    // results, as long as the screen that ended it is still on the stack.
    static void showResultsWhenExamsEnd(AppContext &context);
    // Sends the results kept from earlier failed tries, quietly; each one the
    // server takes leaves the store.
    static void resendPendingResults(AppContext &context);

    void _sendExamResults();
    void onShown() override;

private:
    void setSending(bool sending);
    static void keepPending(AppContext &context, const QByteArray &body, bool keep);

    AppContext &m_ctx;
    ExamResult m_result;
    bool m_sending = false;
    AppBar *m_appBar;
    QProgressBar *m_progress;
    QPushButton *m_retry;
    QPushButton *m_back;
};
