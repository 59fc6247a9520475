#include "attempt_limiter.h"

#include <algorithm>

namespace {
constexpr size_t kMaxEntries = 100000;
// An address that stayed quiet this long starts afresh.
constexpr auto kForgetAfter = std::chrono::hours(24);
} // namespace

AttemptLimiter::AttemptLimiter(int freeAttempts, std::chrono::seconds firstPause, std::chrono::seconds maxPause)
    : m_freeAttempts(freeAttempts), m_firstPause(firstPause), m_maxPause(maxPause)
{
}

bool AttemptLimiter::allowed(const std::string &address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(address);
    return it == m_entries.end() || now >= it->second.blockedUntil;
}

void AttemptLimiter::failed(const std::string &address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxEntries && !m_entries.count(address))
        prune(now);
    Entry &entry = m_entries[address];
    if (entry.failures > 0 && now - entry.lastSeen > kForgetAfter)
        entry = Entry{};
    ++entry.failures;
    entry.lastSeen = now;
    const int over = entry.failures - m_freeAttempts;
    if (over >= 0) {
        auto pause = m_firstPause * (qint64(1) << std::min(over, 20));
        entry.blockedUntil = now + std::min<std::chrono::seconds>(pause, m_maxPause);
    }
}

void AttemptLimiter::succeeded(const std::string &address)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(address);
}

void AttemptLimiter::prune(Clock::time_point now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (now >= it->second.blockedUntil && now - it->second.lastSeen > std::chrono::minutes(10))
            it = m_entries.erase(it);
        else
            ++it;
    }
    // Still full (an attack from many addresses): forget the quietest half.
    if (m_entries.size() >= kMaxEntries) {
        std::vector<Clock::time_point> seen;
        seen.reserve(m_entries.size());
        for (const auto &[address, entry] : m_entries)
            seen.push_back(entry.lastSeen);
        std::nth_element(seen.begin(), seen.begin() + qsizetype(seen.size() / 2), seen.end());
        const Clock::time_point median = seen[seen.size() / 2];
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = it->second.lastSeen <= median ? m_entries.erase(it) : std::next(it);
    }
}
