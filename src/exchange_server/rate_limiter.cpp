// SPDX-License-Identifier: GPL-3.0-or-later
#include "rate_limiter.h"

#include <algorithm>

namespace {
// This caps the address table, so a flood of distinct addresses cannot grow it without end.
constexpr size_t kMaxBuckets = 100000;
}

void RateLimiter::setPerHour(int perHour)
{
    std::lock_guard lock(m_mutex);
    m_perHour = perHour;
    // Buckets filled at the old rate are dropped, so every address starts again under the new
    // limit.
    m_buckets.clear();
}

void RateLimiter::refill(Bucket &bucket, Clock::time_point now) const
{
    const double hours = std::chrono::duration<double, std::ratio<3600>>(now - bucket.updated).count();
    // Example: at 60 an hour, 30 minutes idle adds 0.5 × 60 = 30 tokens, capped at 60.
    bucket.tokens = std::min<double>(m_perHour, bucket.tokens + hours * m_perHour);
    bucket.updated = now;
}

bool RateLimiter::admit(const std::string &address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_perHour <= 0)
        return true;
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kMaxBuckets) {
            for (auto b = m_buckets.begin(); b != m_buckets.end();) {
                refill(b->second, now);
                b = b->second.tokens >= m_perHour ? m_buckets.erase(b) : std::next(b);
            }
            // Still full: many addresses are busy at once; start over rather than grow.
            if (m_buckets.size() >= kMaxBuckets)
                m_buckets.clear();
        }
        // A new address starts with a full bucket, so its first `perHour` requests pass at once.
        it = m_buckets.emplace(address, Bucket{double(m_perHour), now}).first;
    }
    refill(it->second, now);
    // Fractional tokens do not admit a request; at least one whole token is needed.
    if (it->second.tokens < 1)
        return false;
    it->second.tokens -= 1;
    return true;
}

ByteBudget::Reservation::~Reservation()
{
    if (m_budget)
        m_budget->release(m_bytes);
}

void ByteBudget::setTotal(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_total = bytes;
}

qint64 ByteBudget::total() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

ByteBudget::Reservation ByteBudget::reserve(qint64 bytes, std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // Clamping lets a request larger than the total still pass once nothing else is held, and
    // turns a negative request into 0.
    bytes = std::clamp<qint64>(bytes, 0, m_total);
    if (!m_freed.wait_for(lock, wait, [&] { return m_used + bytes <= m_total; }))
        return {};
    m_used += bytes;
    return Reservation(this, bytes);
}

void ByteBudget::release(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    // Waiters are woken after the lock is dropped, and each one re-checks its predicate against
    // the new m_used.
    m_freed.notify_all();
}
