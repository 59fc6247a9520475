// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/editor/editor_screen.h"

class EditorListSection;

// The flash cards of one lesson, added, changed and deleted in dialogs; every
// change is written to the lesson's document at once.
class LessonFlashcardsEditorScreen : public EditorScreen
{
    Q_OBJECT
public:
    LessonFlashcardsEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale, QWidget *parent = nullptr);

    EditorListSection *list() const { return m_list; }
    const QList<Flashcard> &flashcards() const { return m_flashcards; }

private:
    void rebuildList();
    void showCardDialog(int index);
    void deleteCard(int index);
    // Writes the lesson with the current cards; throws when the write fails.
    void write();

    LessonPtr m_lesson;
    QString m_locale;
    QList<Flashcard> m_flashcards;
    EditorListSection *m_list;
};
