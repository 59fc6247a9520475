#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"
#include "widgets/scroll_page.h"

#include <QPointer>
#include <memory>
#include <optional>

class AppBar;
class ContentView;
class ExerciseSession;
class FlowLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QtTimerSource;
struct AppContext;

// One exercise on a screen of its own: a thin view over ExerciseSession. The
// session judges, records and paces; this screen shows the question of the
// exercise's kind, forwards the learner's input and closes when the session
// is finished. Each kind has its named screen class below; they differ only in
// which controls they build.
//
// Keyboard: Tab reaches every control and Space or Enter presses it; number
// keys 1-9 pick a choice or a bank word; in match, Space on a chip selects it
// and Space on a slot places it (the mouse drags instead).
class ExerciseScreen : public Screen
{
    Q_OBJECT
public:
    ExerciseScreen(AppContext &context, LessonPtr lesson, const Exercise *exercise, QWidget *parent = nullptr);
    // A generated exercise that is not in the lesson's list (index -1).
    ExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, QWidget *parent = nullptr);
    ~ExerciseScreen() override;

    ExerciseSession &session() const { return *m_session; }
    AppBar *appBar() const { return m_appBar; }
    QWidget *banner() const { return m_banner; }
    QLineEdit *answerField() const { return m_answerField; }
    QPushButton *checkButton() const { return m_checkButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QList<QPushButton *> choiceButtons() const { return m_choiceButtons; }
    QList<QPushButton *> bankButtons() const { return m_bankButtons; }
    QList<QPushButton *> sentenceButtons() const { return m_sentenceButtons; }
    QList<QWidget *> slotWidgets() const { return m_slotWidgets; }
    QList<QWidget *> chipWidgets() const { return m_chipWidgets; }
    PageScrollArea *scrollArea() const { return m_scroll; }

    // Match: the drag position in global coordinates while a chip is dragged.
    void setDragPosition(std::optional<QPoint> global);
    // One auto-scroll frame; returns the speed used (pixels per frame).
    double _handleTick();
    // The chip picked with the keyboard, waiting for a slot.
    const std::optional<QString> &pickedItem() const { return m_pickedItem; }
    void pickItem(const QString &item);
    void placePicked(int slot);

    void onShown() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ExerciseScreen(AppContext &context, LessonPtr lesson, Exercise exercise, int index, QWidget *parent);
    void buildQuestion();
    void refresh();
    void refreshTitle();
    QWidget *buildQuestionCard();
    void buildTyped();
    void buildChoices();
    void buildRearrange();
    void buildMatch();
    void rebuildRearrangeWords();
    void rebuildMatchBoard();
    QWidget *buildImage(const QString &image);
    QPushButton *actionButton(const QString &glyph, const QString &text, const QColor &color);
    void placeActionButtons();
    void speakQuestion();
    void focusFirstControl();
    QString answerGreen() const;

    AppContext &m_ctx;
    // Real time, when the context brings no timer source of its own.
    std::unique_ptr<QtTimerSource> m_ownTimers;
    ExerciseSession *m_session;
    AppBar *m_appBar;
    QWidget *m_banner;
    QLabel *m_bannerIcon;
    QLabel *m_bannerText;
    PageScrollArea *m_scroll;
    QWidget *m_column = nullptr;
    QPointer<ContentView> m_heading;
    QVBoxLayout *m_columnLayout = nullptr;

    QLabel *m_answerLine = nullptr;
    QLineEdit *m_answerField = nullptr;
    QWidget *m_answerBox = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QList<QPushButton *> m_choiceButtons;
    QWidget *m_sentenceArea = nullptr;
    QWidget *m_bankArea = nullptr;
    QList<QPushButton *> m_bankButtons;
    QList<QPushButton *> m_sentenceButtons;
    QWidget *m_matchRows = nullptr;
    QWidget *m_poolArea = nullptr;
    QLabel *m_reviewLine = nullptr;
    QList<QWidget *> m_slotWidgets;
    QList<QWidget *> m_chipWidgets;
    std::optional<QPoint> m_dragPosition;
    std::optional<QString> m_pickedItem;
    QTimer *m_ticker = nullptr;
};

class FillInTheBlankExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    using ExerciseScreen::ExerciseScreen;
};

class HearingExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    using ExerciseScreen::ExerciseScreen;
};

class MultipleChoiceExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    using ExerciseScreen::ExerciseScreen;
};

class RearrangeExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    using ExerciseScreen::ExerciseScreen;
};

class MatchExerciseScreen : public ExerciseScreen
{
    Q_OBJECT
public:
    using ExerciseScreen::ExerciseScreen;
};

// The screen of an exercise's kind, as the lesson page opens it.
ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise *exercise);
// A generated exercise (table drills).
ExerciseScreen *makeExerciseScreen(AppContext &context, const LessonPtr &lesson, const Exercise &generated);
