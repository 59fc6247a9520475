// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/lesson_flashcards_editor_screen.h"

#include "screens/app_context.h"
#include "screens/editor/lesson_parts_common.h"
#include "widgets/dialog.h"
#include "widgets/editor_list.h"
#include "widgets/labeled_field.h"

#include <QLineEdit>

// Edits a lesson's flash cards on a working list, m_flashcards, which starts as the lesson's cards
// (or empty when it has none). Adding, editing, moving and deleting all go through
// lessonparts::changeAndWrite, given the list, a change to make on it, rebuildList to redraw the
// rows and write to store the lesson. write puts the cards into a copy of the lesson and keeps the
// lesson that EditorLessons::write returns. A dialog's confirm callback passes changeAndWrite's
// boolean result back to the dialog, and reports success only when it is true.
LessonFlashcardsEditorScreen::LessonFlashcardsEditorScreen(AppContext &ctx, LessonPtr lesson, QString locale,
                                                           QWidget *parent)
    : EditorScreen(ctx, QStringLiteral("Edit Flashcards"), parent), m_lesson(std::move(lesson)),
      m_locale(std::move(locale)), m_flashcards(m_lesson->flashCards.value_or(QList<Flashcard>{})),
      m_list(new EditorListSection(ctx.theme, QStringLiteral("Flashcards"), QStringLiteral("No flashcards found.")))
{
    setObjectName(QStringLiteral("lessonFlashcardsEditorScreen"));
    lessonparts::addHeading(form(), QStringLiteral("Flashcards for Lesson: "), m_lesson->lessonName);
    form()->addWidget(m_list);
    form()->addStretch(1);
    // -1 is never a valid row, so showCardDialog treats it as a request to add a card.
    connect(m_list, &EditorListSection::addRequested, this, [this] { showCardDialog(-1); });
    connect(m_list, &EditorListSection::editRequested, this, [this](int i) { showCardDialog(i); });
    connect(m_list, &EditorListSection::deleteRequested, this, [this](int i) { deleteCard(i); });
    m_list->setMovable(true);
    connect(m_list, &EditorListSection::moveRequested, this, [this](int from, int to) {
        lessonparts::changeAndWrite(
            m_flashcards, [from, to](QList<Flashcard> &cards) { cards.move(from, to); }, [this] { rebuildList(); },
            [this] { write(); }, this);
    });
    rebuildList();
}

void LessonFlashcardsEditorScreen::rebuildList()
{
    QList<EditorListEntry> entries;
    for (const Flashcard &card : std::as_const(m_flashcards))
        entries.append({card.front, card.back, std::nullopt});
    m_list->setEntries(entries);
}

void LessonFlashcardsEditorScreen::write()
{
    Lesson::Changes changes;
    changes.flashCards = m_flashcards;
    // m_lesson becomes the stored lesson that write returns, so the next copyWith starts from what
    // is stored and not from the lesson the screen opened with.
    m_lesson = EditorLessons::write(m_ctx.localization, m_lesson->copyWith(changes), m_locale);
}

void LessonFlashcardsEditorScreen::showCardDialog(int index)
{
    // Any index outside the list opens an add dialog: with 3 cards, both -1 and 3 add, while 0 to
    // 2 edit that card.
    const bool adding = index < 0 || index >= m_flashcards.size();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *subject = new LabeledField(QStringLiteral("Subject"), content);
    subject->setObjectName(QStringLiteral("subjectField"));
    auto *means = new LabeledField(QStringLiteral("Means"), content);
    means->setObjectName(QStringLiteral("meansField"));
    if (!adding) {
        subject->lineEdit()->setText(m_flashcards[index].front);
        means->lineEdit()->setText(m_flashcards[index].back);
    }
    layout->addWidget(subject);
    layout->addWidget(means);
    const auto confirm = [this, adding, index, subject, means](Dialog *) {
        const QString front = subject->text();
        const QString back = means->text();
        if (front.isEmpty() || back.isEmpty()) {
            showMessage(QStringLiteral("Please enter both subject and means"));
            return false;
        }
        // index was fixed when the dialog opened; if the list has shrunk since then, the dialog
        // closes without writing rather than overwriting some other card.
        if (!adding && index >= m_flashcards.size())
            return true; // the card went away meanwhile
        const bool written = lessonparts::changeAndWrite(
            m_flashcards,
            [&](QList<Flashcard> &cards) {
                if (adding)
                    cards.append(Flashcard{front, back, std::nullopt});
                else
                    cards[index] = cards[index].copyWith(front, back);
            },
            [this] { rebuildList(); }, [this] { write(); }, this);
        if (!written)
            return false;
        showMessage(adding ? QStringLiteral("Flashcard added successfully!")
                           : QStringLiteral("Flashcard updated successfully!"));
        return true;
    };
    lessonparts::askEntryDialog(this, adding, QStringLiteral("Add New Flashcard"), QStringLiteral("Edit Flashcard"),
                                content, confirm);
}

void LessonFlashcardsEditorScreen::deleteCard(int index)
{
    if (index < 0 || index >= m_flashcards.size())
        return;
    // The card is copied so the later confirmation can check that the same card is still at this
    // index.
    const Flashcard card = m_flashcards[index];
    confirmDeletion(this, QStringLiteral("Delete Flashcard"), card.front, this, [this, card, index] {
        // If the list changed while the confirmation was open, nothing is deleted and the dialog
        // just closes, so no other card is removed in its place.
        if (index >= m_flashcards.size() || !(m_flashcards[index] == card))
            return true;
        if (!lessonparts::changeAndWrite(
                m_flashcards, [index](QList<Flashcard> &cards) { cards.removeAt(index); }, [this] { rebuildList(); },
                [this] { write(); }, this))
            return false;
        showMessage(QStringLiteral("Flashcard deleted successfully!"));
        return true;
    });
}
