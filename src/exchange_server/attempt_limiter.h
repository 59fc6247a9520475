// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Slows down delete-password guessing with two budgets: wrong passwords from
// one client address (whatever the code: each check costs an Argon2 hash),
// and wrong passwords for one code (from every address: a guesser with many
// addresses still gets few tries at one set). Each budget lets `free` wrong
// passwords pass; after that it is refused for a period that doubles with
// every further failure (capped).
//
// An attempt is reserved before its password is checked, under one lock with
// the budget check, so parallel requests cannot all slip through before the
// first failure is counted: N parallel wrong passwords cost at most the
// budget's checks. A reservation ends as a failure or a success; a success
// releases it without counting (the set is gone after a deletion anyway).
//
// The owner behind an address from which others guessed still gets in with
// the right password while both budgets have room: the address budget is
// several times the code budget, so only a guesser who spends the code's own
// budget (then nobody gets in until the pause ends) locks the owner out.
// The tables are bounded: the quietest entries go first.
class AttemptLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct Budget {
        int free = 5;
        std::chrono::seconds firstPause = std::chrono::seconds(30);
        std::chrono::seconds maxPause = std::chrono::hours(1);
    };

    AttemptLimiter() : AttemptLimiter(Budget{20, std::chrono::seconds(30), std::chrono::hours(1)},
                                      Budget{10, std::chrono::seconds(60), std::chrono::hours(6)}) {}
    AttemptLimiter(Budget perAddress, Budget perCode);
    // New budgets; forgets every count.
    void configure(Budget perAddress, Budget perCode);

    // One reserved attempt: end it with failed() or succeeded().
    struct Ticket {
        std::string address;
        std::string code;
    };
    // A ticket when both budgets have room now, else nothing.
    std::optional<Ticket> reserve(const std::string &address, const std::string &code, Clock::time_point now = Clock::now());
    void failed(const Ticket &ticket, Clock::time_point now = Clock::now());
    void succeeded(const Ticket &ticket);
    // The password was never checked (the server was too busy): counts nothing.
    void cancelled(const Ticket &ticket);

private:
    struct Entry {
        int failures = 0;
        int inFlight = 0;
        Clock::time_point blockedUntil{};
        Clock::time_point lastSeen{};
    };
    using Table = std::unordered_map<std::string, Entry>;
    static bool admits(const Entry &entry, const Budget &budget, Clock::time_point now);
    static void fail(Table &table, const std::string &key, const Budget &budget, Clock::time_point now);
    static void release(Table &table, const std::string &key);
    static void prune(Table &table, Clock::time_point now);

    Budget m_perAddress;
    Budget m_perCode;
    std::mutex m_mutex;
    Table m_addresses;
    Table m_codes;
};
