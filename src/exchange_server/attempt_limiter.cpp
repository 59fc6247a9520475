// SPDX-License-Identifier: GPL-3.0-or-later
#include "attempt_limiter.h"

#include <QtGlobal>
#include <algorithm>
#include <vector>

namespace {
// Upper bound on keys per table; reserve() prunes only when a new key would be added to a table
// already this full.
constexpr size_t kMaxEntries = 100000;
// A key that stayed quiet this long starts afresh.
constexpr auto kForgetAfter = std::chrono::hours(24);
} // namespace

AttemptLimiter::AttemptLimiter(Budget perAddress, Budget perCode) : m_perAddress(perAddress), m_perCode(perCode)
{
}

void AttemptLimiter::configure(Budget perAddress, Budget perCode)
{
    std::lock_guard lock(m_mutex);
    m_perAddress = perAddress;
    m_perCode = perCode;
    // Both tables are emptied, so the new budgets start from zero counts rather than judging old
    // failures by new limits.
    m_addresses.clear();
    m_codes.clear();
}

// Example with free = 10: failures 9 and none in flight gives 9 < 10, so admitted. Failures 10 and
// none in flight is admitted only once blockedUntil has passed. Failures 9 with one in flight
// gives 10, which is not below 10, and the last rule needs nothing in flight, so it is refused
// until that attempt ends.
bool AttemptLimiter::admits(const Entry &entry, const Budget &budget, Clock::time_point now)
{
    if (entry.failures > 0 && entry.inFlight == 0 && now - entry.lastSeen > kForgetAfter)
        return true;
    if (entry.failures + entry.inFlight < budget.free)
        return true;
    // Spent: one attempt at a time once the pause is over.
    return entry.inFlight == 0 && entry.failures >= budget.free && now >= entry.blockedUntil;
}

std::optional<AttemptLimiter::Ticket> AttemptLimiter::reserve(const std::string &address, const std::string &code,
                                                              Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto a = m_addresses.find(address);
    const auto c = m_codes.find(code);
    // Both budgets are checked before either table is touched, so a refusal changes no count. A
    // key with no entry has no history and is admitted.
    if ((a != m_addresses.end() && !admits(a->second, m_perAddress, now))
        || (c != m_codes.end() && !admits(c->second, m_perCode, now)))
        return std::nullopt;
    for (Table *table : {&m_addresses, &m_codes}) {
        const std::string &key = table == &m_addresses ? address : code;
        // Pruning happens before operator[] inserts the new key, so the table stays near
        // kMaxEntries.
        if (table->size() >= kMaxEntries && !table->count(key))
            prune(*table, now);
        Entry &entry = (*table)[key];
        // This is the same forget rule admits() applied, so an entry admitted only for being stale
        // starts again from zero.
        if (entry.failures > 0 && entry.inFlight == 0 && now - entry.lastSeen > kForgetAfter)
            entry = Entry{};
        ++entry.inFlight;
        entry.lastSeen = now;
    }
    return Ticket{address, code};
}

void AttemptLimiter::fail(Table &table, const std::string &key, const Budget &budget, Clock::time_point now)
{
    Entry &entry = table[key];
    entry.inFlight = std::max(0, entry.inFlight - 1);
    ++entry.failures;
    entry.lastSeen = now;
    // Example with free = 10, firstPause 60 s, maxPause 6 h: the 10th failure gives over 0 and a
    // 60 s pause, the 11th gives 120 s, and the 16th gives 3840 s. The 20th gives 60 × 512 = 30720
    // s, which is capped to 21600 s. The shift is capped at 20, which bounds the multiplier.
    const int over = entry.failures - budget.free;
    if (over >= 0) {
        const auto pause = budget.firstPause * (qint64(1) << std::min(over, 20));
        entry.blockedUntil = now + std::min<std::chrono::seconds>(pause, budget.maxPause);
    }
}

void AttemptLimiter::release(Table &table, const std::string &key)
{
    const auto it = table.find(key);
    if (it == table.end())
        return;
    it->second.inFlight = std::max(0, it->second.inFlight - 1);
    // An entry with no failures and nothing in flight holds nothing worth keeping, so it is erased
    // to keep the table small.
    if (it->second.inFlight == 0 && it->second.failures == 0)
        table.erase(it);
}

void AttemptLimiter::failed(const Ticket &ticket, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    fail(m_addresses, ticket.address, m_perAddress, now);
    fail(m_codes, ticket.code, m_perCode, now);
}

void AttemptLimiter::succeeded(const Ticket &ticket)
{
    std::lock_guard lock(m_mutex);
    release(m_addresses, ticket.address);
    // The set is deleted: its code's count has nothing left to protect.
    m_codes.erase(ticket.code);
}

void AttemptLimiter::cancelled(const Ticket &ticket)
{
    std::lock_guard lock(m_mutex);
    release(m_addresses, ticket.address);
    release(m_codes, ticket.code);
}

void AttemptLimiter::prune(Table &table, Clock::time_point now)
{
    for (auto it = table.begin(); it != table.end();) {
        const Entry &e = it->second;
        // First pass: an entry goes only when it has nothing in flight, is no longer blocked and
        // has been quiet for over ten minutes.
        if (e.inFlight == 0 && now >= e.blockedUntil && now - e.lastSeen > std::chrono::minutes(10))
            it = table.erase(it);
        else
            ++it;
    }
    // Still full (an attack from many addresses): forget the quietest half.
    if (table.size() >= kMaxEntries) {
        std::vector<Clock::time_point> seen;
        seen.reserve(table.size());
        for (const auto &[key, entry] : table)
            seen.push_back(entry.lastSeen);
        // nth_element puts the median lastSeen in the middle without a full sort. Erasing every
        // entry at or before it removes about half, and entries with an attempt in flight are
        // kept.
        std::nth_element(seen.begin(), seen.begin() + qsizetype(seen.size() / 2), seen.end());
        const Clock::time_point median = seen[seen.size() / 2];
        for (auto it = table.begin(); it != table.end();)
            it = it->second.lastSeen <= median && it->second.inFlight == 0 ? table.erase(it) : std::next(it);
    }
}
