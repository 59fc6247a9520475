#pragma once

#include <QString>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <string>

// Slows down password guessing: per client address, `freeAttempts` wrong
// passwords pass; after that the address is refused for a period that doubles
// with every further failure (capped), before any password is checked. A
// success clears the address. Refusing instead of sleeping keeps the worker
// threads free. The table is bounded: the oldest entries go first.
class AttemptLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    explicit AttemptLimiter(int freeAttempts = 5, std::chrono::seconds firstPause = std::chrono::seconds(30),
                            std::chrono::seconds maxPause = std::chrono::hours(1));

    // True when `address` may try now.
    bool allowed(const std::string &address, Clock::time_point now = Clock::now());
    void failed(const std::string &address, Clock::time_point now = Clock::now());
    void succeeded(const std::string &address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point blockedUntil{};
        Clock::time_point lastSeen{};
    };
    void prune(Clock::time_point now);

    int m_freeAttempts;
    std::chrono::seconds m_firstPause;
    std::chrono::seconds m_maxPause;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};
