// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QPointer>
#include <optional>

class AppBar;
class Dialog;
class ExerciseSquares;
class PageScrollArea;
class QPushButton;
class QVBoxLayout;
struct AppContext;

// The page of one lesson: its content, grammar tables, sound buttons, the
// way into its table collection, flash cards and mini stories.
class LessonDetailsScreen : public Screen
{
    Q_OBJECT
public:
    LessonDetailsScreen(AppContext &context, LessonPtr lesson, std::optional<QString> studentName = std::nullopt,
                        QWidget *parent = nullptr);
    ~LessonDetailsScreen() override;

    const LessonPtr &lesson() const { return m_lesson; }
    const std::optional<QString> &studentName() const { return m_studentName; }

    // A sound button: plays its MP3 when it names one, else speaks its text.
    void pressButton(const Button &button);
    void openTables();
    void openFlashcards();
    void openMiniStory(int index);

    // Opens an exercise: starts the exam's countdown when due, resets the
    // stored score and shows the exercise's screen; redraws when it closes.
    void _navigateToExercise(int index);
    bool _canGenerateTableExercise() const;
    ExerciseSquares *exerciseSquares() const { return m_squares; }

    void onShown() override;
    // While an exam's countdown runs, back asks before leaving.
    bool handleBack() override;

private:
    void build();
    void addHeading(QVBoxLayout *layout, const QString &text);
    QWidget *_buildTables();
    QWidget *_buildButtons();
    QWidget *buildCollectionRow();
    QWidget *buildMiniStories();
    QWidget *_buildExercises();
    void refreshExam();
    void closeLeaveDialog();
    void leave();
    void push(Screen *screen);

    AppContext &m_ctx;
    LessonPtr m_lesson;
    std::optional<QString> m_studentName;
    AppBar *m_appBar = nullptr;
    PageScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_column = nullptr;
    ExerciseSquares *m_squares = nullptr;
    // The table drills' buttons, hidden while an exam runs.
    QList<QPushButton *> m_tryItButtons;
    bool m_examStarted = false;
    QPointer<Dialog> m_leaveDialog;
};
