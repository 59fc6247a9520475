// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/mini_story_line_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/lesson_parts_common.h"
#include "widgets/labeled_field.h"

#include <QLineEdit>
#include <QToolButton>
#include <QPointer>

// The form is filled from the given line, and m_line itself stays as it was opened; editedLine()
// builds every result from m_line with the current field texts.
MiniStoryLineEditorScreen::MiniStoryLineEditorScreen(AppContext &ctx, MiniStoryLine line, QWidget *parent)
    : EditorScreen(ctx, QStringLiteral("Edit Mini Story Line"), parent), m_line(std::move(line)),
      m_speaker(new LabeledField(QStringLiteral("Speaker")))
{
    setObjectName(QStringLiteral("miniStoryLineEditorScreen"));
    m_speaker->setObjectName(QStringLiteral("speakerField"));
    m_speaker->lineEdit()->setText(m_line.speaker);
    form()->addWidget(m_speaker);
    m_originalText = lessonparts::addMultiLineField(m_ctx.theme, form(), QStringLiteral("Original Text"),
                                                    QStringLiteral("originalTextField"), m_line.originalText);
    m_translation = lessonparts::addMultiLineField(m_ctx.theme, form(), QStringLiteral("Translation"),
                                                   QStringLiteral("translationField"), m_line.translation);
    m_notes = lessonparts::addMultiLineField(m_ctx.theme, form(), QStringLiteral("Notes (Optional)"), QStringLiteral("notesField"),
                                             m_line.notes.value_or(QString()));
    // The remove button under the notes records a removal on m_notes, and editedLine() reads it
    // back through ValueRemoval::isRemoved to tell a removed value from a field that is only
    // empty.
    form()->addWidget(ValueRemoval::makeRemoveButton(m_ctx, m_notes, QStringLiteral("notes"), this), 0, Qt::AlignLeft);
    form()->addStretch(1);
    watch(m_speaker->lineEdit());
    watch(m_originalText);
    watch(m_translation);
    watch(m_notes);
    // The screen starts clean, so filling the fields from the line does not count as an unsaved
    // change.
    setDirty(false);
    addSaveButton([this] {
        const MiniStoryLine edited = editedLine();
        // A handler of lineSaved may delete this screen. The QPointer becomes null in that case,
        // and leave() is skipped.
        QPointer<MiniStoryLineEditorScreen> self(this);
        emit lineSaved(edited);
        if (self)
            leave();
    });
}

MiniStoryLine MiniStoryLineEditorScreen::editedLine() const
{
    const QString notes = m_notes->toPlainText();
    // Notes are dropped only when the field is empty and its value was removed. An empty field on
    // its own passes nullopt, which keeps the stored notes, and typed notes replace them.
    if (notes.isEmpty() && ValueRemoval::isRemoved(m_notes)) {
        MiniStoryLine line = m_line.copyWith(m_speaker->text(), m_originalText->toPlainText(), m_translation->toPlainText());
        line.notes = std::nullopt;
        return line;
    }
    return m_line.copyWith(m_speaker->text(), m_originalText->toPlainText(), m_translation->toPlainText(),
                           notes.isEmpty() ? std::nullopt : std::optional<QString>(notes));
}
