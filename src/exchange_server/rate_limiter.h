// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>

// Requests per client address, as a token bucket: `perHour` requests may come
// at once, and the bucket refills at `perHour` an hour. 0 turns the limit off.
// The table is bounded: full buckets (addresses that stayed quiet) go first.
class RateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(int perHour = 0) : m_perHour(perHour) {}
    RateLimiter(const RateLimiter &) = delete;
    RateLimiter &operator=(const RateLimiter &) = delete;

    void setPerHour(int perHour);
    // Takes one token; false when the address has none left.
    bool admit(const std::string &address, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated{};
    };
    void refill(Bucket &bucket, Clock::time_point now) const;

    int m_perHour;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

// Bytes that one kind of costly step may take at once, server-wide: uploads
// being unpacked (what each archive declares), password hashes being computed
// (the memory each takes). A step reserves its bytes first, waits a little
// while others hold the budget, and is refused when the wait runs out.
class ByteBudget
{
public:
    explicit ByteBudget(qint64 bytes) : m_total(bytes) {}
    ByteBudget(const ByteBudget &) = delete;
    ByteBudget &operator=(const ByteBudget &) = delete;

    void setTotal(qint64 bytes);
    qint64 total() const;

    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation &&other) noexcept : m_budget(other.m_budget), m_bytes(other.m_bytes) { other.m_budget = nullptr; }
        Reservation &operator=(Reservation &&) = delete;
        ~Reservation();
        explicit operator bool() const { return m_budget != nullptr; }

    private:
        friend class ByteBudget;
        Reservation(ByteBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        ByteBudget *m_budget = nullptr;
        qint64 m_bytes = 0;
    };
    // `bytes` (at most the total) once they are free, waiting up to `wait`;
    // an empty reservation when they did not come free in time.
    Reservation reserve(qint64 bytes, std::chrono::milliseconds wait);

private:
    void release(qint64 bytes);

    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_total;
    qint64 m_used = 0;
};
