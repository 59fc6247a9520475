// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <random>

// The answer state of the two kinds that are built piece by piece. Both keep
// one count per distinct text, shared by every entry with that text, so that
// for each text: remaining + placed = occurrences in the question.

// Rearrange: a word bank shuffled from text_to_scramble, and the sentence
// built from it.
class RearrangeBoard
{
public:
    RearrangeBoard() = default;
    // Splits at every single space (two spaces give an empty word between them);
    // an absent text gives no words.
    RearrangeBoard(const std::optional<QString> &textToScramble, std::mt19937 &random);

    const QStringList &bank() const { return m_bank; }
    const QStringList &sentence() const { return m_sentence; }
    int remaining(const QString &word) const { return m_remaining.value(word); }
    // True when the word can still be placed.
    bool available(const QString &word) const { return remaining(word) > 0; }

    // Appends the word when one of its occurrences is left; false otherwise.
    bool add(const QString &word);
    // Takes the word at `position` out of the sentence; false when out of range.
    bool removeAt(qsizetype position);
    // Every word placed (at once when there are none).
    bool complete() const;
    // The sentence's words joined with single spaces.
    QString built() const { return m_sentence.join(QLatin1Char(' ')); }

private:
    QStringList m_bank;
    QStringList m_sentence;
    QHash<QString, int> m_remaining;
};

// Match: left items with a slot each, and a shuffled pool of right items.
// Surplus right items are distractors; a left item without a right partner
// (fewer right items than left ones) can never be matched correctly.
class MatchBoard
{
public:
    MatchBoard() = default;
    MatchBoard(const std::optional<QStringList> &leftItems, const std::optional<QStringList> &rightItems,
               std::mt19937 &random);

    const QStringList &left() const { return m_left; }
    const QStringList &pool() const { return m_pool; }
    // The item placed at each left position, or none.
    const QList<std::optional<QString>> &placed() const { return m_slots; }
    int remaining(const QString &item) const { return m_remaining.value(item); }
    bool available(const QString &item) const { return remaining(item) > 0; }
    // The right item that belongs at a left position, or none when the
    // question gives no partner for it.
    std::optional<QString> correctAt(qsizetype position) const;
    // True when the question has fewer right items than left ones.
    bool missingPartners() const { return m_right.size() < m_left.size(); }

    // Places an item from the pool; an item already in the slot goes back to
    // the pool first. False when the position or the item is not available.
    bool drop(qsizetype position, const QString &item);
    // Empties a slot; false when it was empty or out of range.
    bool removeAt(qsizetype position);
    // Every slot filled (at once when there are none).
    bool complete() const;
    // Per left position whether the placed item is the right one, exactly.
    QList<bool> verdicts() const;

private:
    QStringList m_left;
    QStringList m_right;
    QStringList m_pool;
    QList<std::optional<QString>> m_slots;
    QHash<QString, int> m_remaining;
};
