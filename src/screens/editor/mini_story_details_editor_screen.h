// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

class EditorListSection;
class LabeledField;
class QPlainTextEdit;
class QPushButton;

// One mini story: its title and its lines. Lines are added in a form on the
// screen and changed on a screen of their own; every change of the lines
// writes the story, with the title as typed, into the lesson. A title typed
// since the last line change is not stored yet (leaving asks first).
class MiniStoryDetailsEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    // `storyIndex`: where the story stands in the lesson's list; -1 for a new
    // story, which is appended when first stored.
    MiniStoryDetailsEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale, MiniStory story,
                                 int storyIndex = -1, QWidget *parent = nullptr);

    LabeledField *titleField() const { return m_titleController; }
    EditorListSection *list() const { return m_list; }
    QWidget *newLineForm() const { return m_newLineForm; }
    const QList<MiniStoryLine> &lines() const { return m_lines; }

private:
    void rebuildList();
    void showNewLineForm(bool shown);
    void saveNewLine();
    void editLine(int index);
    void deleteLine(int index);
    // Writes the story as it stands into the lesson; throws when the write fails.
    void storeStory();

    LessonPtr m_lesson;
    QString m_locale;
    MiniStory m_story;     // the story as last stored (or as opened)
    int m_storyIndex;
    QList<MiniStoryLine> m_lines;
    LabeledField *m_titleController;
    EditorListSection *m_list;
    QWidget *m_newLineForm;
    LabeledField *m_newLineSpeakerController;
    QPlainTextEdit *m_newLineOriginalTextController;
    QPlainTextEdit *m_newLineTranslationController;
    QPlainTextEdit *m_newLineNotesController;
};
