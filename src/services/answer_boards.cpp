// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/answer_boards.h"

#include <algorithm>

RearrangeBoard::RearrangeBoard(const std::optional<QString> &textToScramble, std::mt19937 &random)
{
    // An absent text leaves the bank empty, so complete() holds at once; each split piece, empty
    // ones included, counts as a word.
    if (textToScramble)
        m_bank = textToScramble->split(QLatin1Char(' '));
    for (const QString &word : std::as_const(m_bank))
        ++m_remaining[word];
    // The counts were taken before the shuffle, which only reorders the bank.
    std::shuffle(m_bank.begin(), m_bank.end(), random);
}

bool RearrangeBoard::add(const QString &word)
{
    // find() rather than operator[] so that asking for an unknown word does not insert a zero
    // count.
    auto it = m_remaining.find(word);
    if (it == m_remaining.end() || it.value() < 1)
        return false;
    --it.value();
    m_sentence.append(word);
    return true;
}

bool RearrangeBoard::removeAt(qsizetype position)
{
    if (position < 0 || position >= m_sentence.size())
        return false;
    // takeAt both removes the word and yields it, so its occurrence goes back to the count and can
    // be added again.
    ++m_remaining[m_sentence.takeAt(position)];
    return true;
}

bool RearrangeBoard::complete() const
{
    // For "a a b" the counts start at a:2, b:1; after adding a, a, b both are 0 and the board is
    // complete.
    return std::all_of(m_remaining.cbegin(), m_remaining.cend(), [](int n) { return n < 1; });
}

MatchBoard::MatchBoard(const std::optional<QStringList> &leftItems, const std::optional<QStringList> &rightItems,
                       std::mt19937 &random)
    : m_left(leftItems.value_or(QStringList())), m_right(rightItems.value_or(QStringList())), m_pool(m_right)
{
    m_slots.resize(m_left.size());
    for (const QString &item : std::as_const(m_pool))
        ++m_remaining[item];
    std::shuffle(m_pool.begin(), m_pool.end(), random);
}

std::optional<QString> MatchBoard::correctAt(qsizetype position) const
{
    if (position < 0 || position >= m_left.size() || position >= m_right.size())
        return std::nullopt;
    return m_right[position];
}

bool MatchBoard::drop(qsizetype position, const QString &item)
{
    if (position < 0 || position >= m_slots.size())
        return false;
    auto it = m_remaining.find(item);
    if (it == m_remaining.end() || it.value() < 1)
        return false;
    // The displaced item's count goes back before the new one's goes down; an item already in this
    // slot with no other copy left fails the check above.
    if (m_slots[position])
        ++m_remaining[*m_slots[position]];
    --m_remaining[item];
    m_slots[position] = item;
    return true;
}

bool MatchBoard::removeAt(qsizetype position)
{
    if (position < 0 || position >= m_slots.size() || !m_slots[position])
        return false;
    ++m_remaining[*m_slots[position]];
    m_slots[position].reset();
    return true;
}

bool MatchBoard::complete() const
{
    return std::all_of(m_slots.cbegin(), m_slots.cend(), [](const auto &slot) { return slot.has_value(); });
}

QList<bool> MatchBoard::verdicts() const
{
    QList<bool> result;
    result.reserve(m_slots.size());
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        const std::optional<QString> correct = correctAt(i);
        // A slot with no partner in the question is always false, whatever it holds.
        result.append(correct && m_slots[i] && *m_slots[i] == *correct);
    }
    return result;
}
