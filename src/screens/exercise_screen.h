// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "services/review_steps.h"
#include "widgets/screen.h"
#include "widgets/scroll_page.h"

#include <QPointer>
#include <functional>
#include <memory>

class AppBar;
class ContentView;
class ExerciseSession;
class ExerciseView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QtTimerSource;
struct ReviewAnswer;
struct AppContext;

// One exercise on a screen of its own: the frame every kind shares over one
// ExerciseSession. The session judges, records and paces; the frame shows the
// title bar, the feedback banner, the question counter, the question card of
// the kinds that have one, the Next button and the closing summary; the
// kind's ExerciseView (screens/exercises) shows and takes the answer.
//
// Keyboard: Tab runs through the answer controls, then the check button, then
// Next; focus follows the learner's next step (the check button once a board
// is complete, the first control of each new question, the feedback while a
// judged question pauses, never the title bar's Back).
class ExerciseScreen : public Screen
{
    Q_OBJECT
public:
    using ViewFactory = std::function<ExerciseView *(ExerciseScreen &screen)>;

    ~ExerciseScreen() override;

    // A review session: the steps' questions one after another, each in its
    // own lesson and kind (the view changes with the kind), then one summary.
    // Its answers go to review only: no score, best score or XP changes.
    static ExerciseScreen *makeReview(AppContext &context, QList<review::Step> steps, const QString &title);

    ExerciseSession &session() const { return *m_session; }
    AppContext &context() const { return m_ctx; }
    ExerciseView &view() const { return *m_view; }
    AppBar *appBar() const { return m_appBar; }
    QWidget *banner() const { return m_banner; }
    QLabel *counter() const { return m_counter; }
    QPushButton *checkButton() const;
    QPushButton *nextButton() const { return m_nextButton; }
    PageScrollArea *scrollArea() const { return m_scroll; }
    // The end-of-exercise summary, while it is shown (outside exams).
    QWidget *summary() const { return m_summary; }
    QPushButton *retryButton() const { return m_retryButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    // True while the questions answered wrongly are being tried again: such a
    // run stores no score and changes no XP.
    bool isRetry() const { return m_run == Run::Retry; }
    bool isReview() const { return m_run == Run::Review; }
    // The review step shown (from 0), while isReview().
    int reviewStep() const { return m_step; }

    // The line that shows the correct answer while it is revealed; the kinds
    // with a question card get it there, the others place it themselves.
    // An empty `fixedText` shows the answer prefix and the answer.
    QLabel *makeRevealLine(QWidget *parent, const QString &fixedText = QString());
    // The kind's check button, made once: it stays from question to question
    // beside Next, below the question's column.
    QPushButton *addCheckButton(const QString &glyph, const QString &text);
    // A UI text of the lesson set, or `defaultText` for a key it lacks.
    QString text(const char *key) const;
    QString text(const char *key, const QString &defaultText) const;
    bool darkTheme() const;
    // Puts the tab order and focus in line with the controls after the view
    // rebuilt some of them within a question.
    void controlsRebuilt();

    void onShown() override;
    bool handleBack() override;

signals:
    // Something a screen reader is told at once (the verdict, the revealed
    // answer, the summary), besides its colour and place on the screen.
    void announced(const QString &text);

protected:
    ExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index, const ViewFactory &makeView,
                   QWidget *parent);
    void keyPressEvent(QKeyEvent *event) override;

private:
    // A lesson's exercise, a second try of its wrong answers, or a review.
    enum class Run { Lesson, Retry, Review };
    ExerciseScreen(AppContext &context, const QString &title, QWidget *parent);
    void startSession(LessonPtr lesson, Exercise exercise, int index, Run run);
    void nextReviewStep();
    void recordForReview(const ReviewAnswer &answer);
    void buildQuestion();
    void refresh();
    void refreshTitle();
    void buildQuestionCard();
    void fixTabOrder();
    void focusFirstControl();
    void showSummary();
    void retryWrongOnes();
    void clearColumn();
    void announce(QWidget *widget, const QString &text);

    AppContext &m_ctx;
    // Real time, when the context brings no timer source of its own.
    std::unique_ptr<QtTimerSource> m_ownTimers;
    ExerciseSession *m_session = nullptr;
    ExerciseView *m_view = nullptr;
    Run m_run = Run::Lesson;
    QList<review::Step> m_steps;
    QString m_reviewTitle;
    int m_step = 0;
    // The summary lines of the review steps answered wrongly.
    QStringList m_reviewWrongLines;
    AppBar *m_appBar;
    QWidget *m_banner;
    QLabel *m_bannerIcon;
    QLabel *m_bannerText;
    QLabel *m_counter;
    PageScrollArea *m_scroll;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_headingBox = nullptr;
    QPointer<ContentView> m_heading;
    QLabel *m_revealLine = nullptr;
    QString m_revealFixedText;
    QWidget *m_actions = nullptr;
    QHBoxLayout *m_actionsLayout = nullptr;
    QPushButton *m_nextButton = nullptr;
    QWidget *m_summary = nullptr;
    QPushButton *m_retryButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    // What was last announced for the current question, so that a redraw
    // does not repeat it.
    int m_announcedFeedback = 0;
    bool m_announcedReveal = false;
    bool m_wasComplete = false;
};

// The screen of an exercise's kind, as the lesson page opens it.
ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise *exercise);
// A generated exercise that is not in the lesson's list (index -1): table drills.
ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise &generated);
