// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "screens/editor/editor_screen.h"

class ChoiceBox;
class EditorListSection;
class LabeledField;
class QAbstractButton;

// One exercise: its title, kind and settings, and its questions. A change of
// the question list is written at once (with the exercise as it was opened);
// the save button writes title, kind and settings too and closes the screen.
// The exercise is found in the lesson by the title it had when opened.
class ExerciseDetailsEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    ExerciseDetailsEditorScreen(AppContext &context, LessonPtr lesson, QString locale, Exercise exercise,
                                QWidget *parent = nullptr);

    EditorListSection *questionList() const { return m_list; }
    LabeledField *titleField() const { return m_title; }
    ChoiceBox *typeBox() const { return m_type; }
    LabeledField *revealPeriodField() const { return m_revealPeriod; }
    LabeledField *correctAnswerDelayField() const { return m_delay; }
    const QList<Question> &questions() const { return m_questions; }
    ExerciseType selectedType() const { return m_selectedType; }

private:
    void refreshQuestions();
    void addQuestion();
    void editQuestion(int index);
    void deleteQuestion(int index);
    void openQuestion(const Question &question, std::function<void(const Question &)> onSaved);
    // The exercise in the lesson's list in place of the first one titled as
    // opened (else appended), written; false with a message on failure.
    bool storeExercise(const Exercise &exercise);
    bool storeQuestions();
    void saveExercise();

    LessonPtr m_lesson;
    QString m_locale;
    const Exercise m_opened;
    ExerciseType m_selectedType;
    QList<Question> m_questions;
    LabeledField *m_title;
    ChoiceBox *m_type;
    QAbstractButton *m_onMistakeReveal;
    QAbstractButton *m_autoplayTts;
    QAbstractButton *m_onMistakePlayTts;
    QAbstractButton *m_showSpeakerIcon;
    QAbstractButton *m_isXpExercise;
    LabeledField *m_revealPeriod;
    LabeledField *m_delay;
    EditorListSection *m_list;
};
