// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <thread>
#include <utility>

// Work the start needs that does not need the interface thread, done on a
// thread of its own meanwhile. Joined when it goes out of scope, so the
// process never ends under it.
class BesideStart
{
public:
    template <typename Work>
    explicit BesideStart(Work work) : m_thread(std::move(work))
    {
    }
    ~BesideStart() { m_thread.join(); }
    BesideStart(const BesideStart &) = delete;
    BesideStart &operator=(const BesideStart &) = delete;

private:
    std::thread m_thread;
};
