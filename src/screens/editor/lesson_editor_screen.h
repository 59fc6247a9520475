// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

class LabeledField;
class QLabel;
class QPlainTextEdit;
class QWidget;
class SwitchRow;
class CustomHtmlEditor;

// Edits a lesson's own fields (id, name, sort order, icon, description, main
// content, exam settings) and leads to the editors of its parts. Saving
// writes the lesson's document and closes the screen.
class LessonEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    LessonEditorScreen(AppContext &context, LessonPtr lesson, QString locale, QWidget *parent = nullptr);

    void _saveLesson();

    const LessonPtr &currentLesson() const { return m_current; }
    LabeledField *nameField() const { return m_name; }
    LabeledField *idField() const { return m_id; }
    // Shown while the typed id differs from the stored one.
    QLabel *idNote() const { return m_idNote; }
    LabeledField *sortOrderField() const { return m_sortOrder; }
    LabeledField *iconField() const { return m_icon; }
    QPlainTextEdit *shortDescriptionField() const { return m_shortDescription; }
    SwitchRow *examSwitch() const { return m_isExam; }
    LabeledField *examDurationField() const { return m_examDuration; }
    LabeledField *examEmailField() const { return m_examEmail; }
    LabeledField *examPassedScoreField() const { return m_examPassedScore; }
    CustomHtmlEditor *contentEditor() const { return m_content; }
    const QString &mainContentHtml() const { return m_mainContentHtml; }

private:
    void _onLocalizationServiceChanged();
    // Sets the form from `stored`. With `previous` (the lesson the form was
    // last filled from), a field the author has changed keeps its text.
    void fillFromLesson(const Lesson &stored, const Lesson *previous = nullptr);
    // Whether anything in the form differs from the stored lesson.
    bool differsFromStored() const;
    void updateIdNote();
    // Another lesson of the locale that already has `id`, else null.
    LessonPtr lessonWithId(const QString &id) const;
    void updateExamFields();
    void openPartEditor(int part);
    // Where this lesson's document is or will be (also before its first save).
    QString documentPath() const;

    LessonPtr m_opened;
    LessonPtr m_current;
    QString m_locale;
    QString m_mainContentHtml;
    LabeledField *m_name;
    LabeledField *m_id;
    QLabel *m_idNote;
    LabeledField *m_sortOrder;
    LabeledField *m_icon;
    QPlainTextEdit *m_shortDescription;
    CustomHtmlEditor *m_content = nullptr;
    SwitchRow *m_isExam;
    QWidget *m_examBox;
    LabeledField *m_examDuration;
    LabeledField *m_examEmail;
    LabeledField *m_examPassedScore;
};
