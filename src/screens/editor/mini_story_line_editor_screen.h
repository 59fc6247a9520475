// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

class LabeledField;
class QPlainTextEdit;

// One line of a mini story. The save button closes the screen and hands the
// changed line to lineSaved; the back button hands back nothing.
class MiniStoryLineEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    MiniStoryLineEditorScreen(AppContext &ctx, MiniStoryLine line, QWidget *parent = nullptr);

    LabeledField *speakerField() const { return m_speaker; }
    QPlainTextEdit *originalTextField() const { return m_originalText; }
    QPlainTextEdit *translationField() const { return m_translation; }
    QPlainTextEdit *notesField() const { return m_notes; }

    // The line with the texts as typed; empty notes keep the stored notes.
    MiniStoryLine editedLine() const;

signals:
    void lineSaved(const MiniStoryLine &line);

private:
    MiniStoryLine m_line;
    LabeledField *m_speaker;
    QPlainTextEdit *m_originalText;
    QPlainTextEdit *m_translation;
    QPlainTextEdit *m_notes;
};
