// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>

#include <array>
#include <functional>
#include <optional>

// Spaced-review scheduling with FSRS-5, the free spaced repetition scheduler
// (version 5, 19 weights), with its published default weights.
//
// The memory of one review item is modelled by its stability S (days until
// the chance of recalling it falls to 90 %), its difficulty D (1 to 10) and
// its retrievability R, the chance of recall t days after the last review:
//     R(t, S) = (1 + F * t / S) ^ C,   C = -0.5,  F = 0.9 ^ (1 / C) - 1 = 19/81
// The next review falls when R would reach the desired retention r:
//     I(r, S) = S / F * (r ^ (1 / C) - 1)         (I = S for r = 0.9)
// rounded to whole days (half to even) and kept within [1, maximum] days.
// After a review with rating G (1 again, 2 hard, 3 good, 4 easy):
//   first review:   S = w[G-1],  D0(G) = w4 - e^(w5 (G-1)) + 1
//   difficulty:     D' = D - w6 (G-3) (10-D)/9,  then D'' = w7 D0(4) + (1-w7) D', in [1, 10]
//   same day (less than one whole day since the last review):
//                   S' = S e^(w17 (G-3+w18))
//   recall (G > 1): S' = S (1 + e^w8 (11-D) S^-w9 (e^(w10 (1-R)) - 1) p),
//                   p = w15 for hard, w16 for easy, else 1
//   lapse (G = 1):  S' = min(w11 D^-w12 ((S+1)^w13 - 1) e^(w14 (1-R)),  S e^(w17 (w18-2)))
// Elapsed time counts whole days (the floor), as the reference implementation
// does; retrievability() for display takes the exact elapsed time.
//
// Optional learning steps (short waits, in seconds, before an item is first
// scheduled in days) and relearning steps (after a lapse) follow the usual
// FSRS scheduler: "again" goes back to the first step, "hard" waits the mean of
// the current and next step (1.5 times the last one), "good" moves on and
// leaves the steps after the last one, "easy" leaves them at once. The program
// uses none by default: answering in a lesson is the learning, so every item
// is scheduled in days from its first answer.
//
// Pure: no clock, no storage. The same state, rating and time always give the
// same result unless fuzz is switched on.
class ReviewScheduler
{
public:
    enum class Rating { Again = 1, Hard = 2, Good = 3, Easy = 4 };
    // The stored codes; do not renumber.
    enum class State { New = 0, Learning = 1, Review = 2, Relearning = 3 };

    static constexpr int kWeightCount = 19;
    using Weights = std::array<double, kWeightCount>;

    // The published FSRS-5 default weights w0 ... w18.
    static constexpr Weights kDefaultWeights = {
        0.40255, 1.18385, 3.173,  15.69105, 7.1949, 0.5345,  1.4604, 0.0046,  1.54575, 0.1192,
        1.01925, 1.9395, 0.11,   0.29605,  2.2698, 0.2315,  2.9898, 0.51655, 0.6621,
    };

    struct Parameters
    {
        Weights weights = kDefaultWeights;
        // The chance of recall at which an item falls due, in (0, 1).
        double desiredRetention = 0.9;
        int maximumIntervalDays = 36500;
        QList<qint64> learningStepsSeconds;
        QList<qint64> relearningStepsSeconds;
        // Spreads intervals of three days and more a little (the published fuzz
        // ranges), so items learnt together do not stay together for ever.
        bool fuzz = false;
        // A uniform number in [0, 1) for the fuzz; required when fuzz is on.
        std::function<double()> random;
    };

    // The memory of one item. A new item has no stability, difficulty or last
    // review yet (zeros and a null time).
    struct Memory
    {
        State state = State::New;
        double stability = 0.0;
        double difficulty = 0.0;
        QDateTime lastReview;
        QDateTime due;
        // The current learning or relearning step.
        int step = 0;
        int reps = 0;
        // How often a scheduled (Review-state) item was forgotten.
        int lapses = 0;
    };

    ReviewScheduler();
    explicit ReviewScheduler(Parameters parameters);

    const Parameters &parameters() const { return m_parameters; }
    double desiredRetention() const { return m_parameters.desiredRetention; }

    // The memory after a review at `at` (UTC or with an offset; any QDateTime
    // that names an instant). `at` before the last review counts as no time.
    Memory review(const Memory &memory, Rating rating, const QDateTime &at) const;

    // The chance of recalling the item at `at`; 0 for an item never reviewed.
    double retrievability(const Memory &memory, const QDateTime &at) const;

    // The formulas, for the tests and for screens that explain a schedule.
    double initialStability(Rating rating) const;
    double initialDifficulty(Rating rating) const;
    double nextDifficulty(double difficulty, Rating rating) const;
    // Retrievability after `elapsedDays` (may be fractional).
    static double retrievabilityAfter(double elapsedDays, double stability);
    // The exact time, in days after a review, at which the chance of recall
    // falls to the desired retention: S / F * (r^(1/C) - 1).
    double daysUntilDesiredRetention(double stability) const;
    // Whole days until the next review for this stability (before fuzz).
    int intervalDays(double stability) const;

private:
    double nextStability(const Memory &memory, Rating rating, qint64 elapsedWholeDays) const;
    int fuzzed(int days) const;

    Parameters m_parameters;
};
