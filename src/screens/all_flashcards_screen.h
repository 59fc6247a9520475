// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "widgets/screen.h"

#include <QList>

class QVBoxLayout;
struct AppContext;

// Every flash card of the loaded lesson set in one list, in lesson order:
// front, back and note of each, with speakable words.
class AllFlashcardsScreen : public Screen
{
    Q_OBJECT
public:
    explicit AllFlashcardsScreen(AppContext &context, QWidget *parent = nullptr);

    const QList<Flashcard> &cards() const { return m_cards; }
    // The list entries, one per card, in order.
    QList<QWidget *> entries() const;

    // A text as one paragraph of an entry (the front in bold).
    static QString _buildHtmlContent(const QString &text, bool bold = false);

private:
    void _loadAllFlashcards();
    QWidget *buildEntry(const Flashcard &card);
    void rebuild();

    AppContext &m_ctx;
    QList<Flashcard> m_cards;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};
