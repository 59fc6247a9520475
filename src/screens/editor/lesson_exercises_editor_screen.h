// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "screens/editor/editor_screen.h"

class EditorListSection;
class QLabel;

// The exercises of one lesson: adds (title and kind), deletes and opens them.
// Every change of the list is written to the lesson's document at once; the
// screen keeps working on the lesson as last stored.
class LessonExercisesEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    LessonExercisesEditorScreen(AppContext &context, LessonPtr lesson, QString locale, QWidget *parent = nullptr);

    EditorListSection *list() const { return m_list; }
    const QList<Exercise> &exercises() const { return m_exercises; }
    LessonPtr lesson() const { return m_lesson; }

private:
    void refresh();
    void addExercise();
    void editExercise(int index);
    void deleteExercise(int index);
    // Writes the lesson with `exercises`; on success the screen takes the
    // stored lesson and its list. False (with a message) when the write failed:
    // the screen then stays with what is stored.
    bool writeExercises(const QList<Exercise> &exercises);

    LessonPtr m_lesson;
    QString m_locale;
    QList<Exercise> m_exercises;
    QLabel *m_heading;
    EditorListSection *m_list;
};
