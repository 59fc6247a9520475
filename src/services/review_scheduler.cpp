// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/review_scheduler.h"

#include <algorithm>
#include <cmath>

namespace {

// The exponent C of R(t, S) = (1 + F t / S) ^ C; being negative, recall falls as t grows.
constexpr double kDecay = -0.5;
// 0.9 ^ (1 / kDecay) - 1 = 19/81: with it R(S, S) = 0.9.
const double kFactor = std::pow(0.9, 1.0 / kDecay) - 1.0;
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

// The enum values 1 to 4 are the grade G of the formulas.
double grade(ReviewScheduler::Rating rating)
{
    return double(int(rating));
}

// Whole days from `from` to `to`, rounded down; 0 when `to` is earlier.
qint64 wholeDaysBetween(const QDateTime &from, const QDateTime &to)
{
    // msecsTo is negative when `to` is earlier. Integer division floors, so 47 hours give 1 day.
    const qint64 ms = from.msecsTo(to);
    return ms <= 0 ? 0 : ms / kMsPerDay;
}

} // namespace

ReviewScheduler::ReviewScheduler() = default;

ReviewScheduler::ReviewScheduler(Parameters parameters) : m_parameters(std::move(parameters)) {}

double ReviewScheduler::initialStability(Rating rating) const
{
    // With the default weights, Again gives w0 = 0.40255 days and Easy gives w3 = 15.69105.
    return m_parameters.weights[size_t(int(rating) - 1)];
}

double ReviewScheduler::initialDifficulty(Rating rating) const
{
    const Weights &w = m_parameters.weights;
    // With default weights, Good gives 7.1949 - e^(0.5345 * 2) + 1 ≈ 5.28 and Easy gives ≈ 3.22.
    // There is no clamp here; review clamps.
    return w[4] - std::exp(w[5] * (grade(rating) - 1.0)) + 1.0;
}

double ReviewScheduler::nextDifficulty(double difficulty, Rating rating) const
{
    const Weights &w = m_parameters.weights;
    // Positive for Again and Hard, which raise the difficulty; zero for Good; negative for Easy.
    const double delta = -w[6] * (grade(rating) - 3.0);
    // Linear damping: the step shrinks as the difficulty nears 10.
    const double damped = difficulty + delta * (10.0 - difficulty) / 9.0;
    // Mean reversion towards the difficulty of an item first rated "easy".
    const double reverted = w[7] * initialDifficulty(Rating::Easy) + (1.0 - w[7]) * damped;
    return std::clamp(reverted, 1.0, 10.0);
}

double ReviewScheduler::retrievabilityAfter(double elapsedDays, double stability)
{
    // A new item has stability 0, and this guard keeps the division below from dividing by zero.
    if (stability <= 0.0)
        return 0.0;
    // Negative elapsed time counts as none, giving 1. At t = S: (1 + 19/81) ^ -0.5 = (100/81) ^
    // -0.5 = 0.9.
    return std::pow(1.0 + kFactor * std::max(0.0, elapsedDays) / stability, kDecay);
}

double ReviewScheduler::retrievability(const Memory &memory, const QDateTime &at) const
{
    if (memory.state == State::New || !memory.lastReview.isValid())
        return 0.0;
    // Uses exact fractional days, unlike review, which floors them.
    return retrievabilityAfter(double(memory.lastReview.msecsTo(at)) / double(kMsPerDay), memory.stability);
}

double ReviewScheduler::daysUntilDesiredRetention(double stability) const
{
    // For r = 0.9: 0.9 ^ -2 - 1 = 100/81 - 1 = 19/81 = F, so the result is S itself.
    return stability / kFactor * (std::pow(m_parameters.desiredRetention, 1.0 / kDecay) - 1.0);
}

int ReviewScheduler::intervalDays(double stability) const
{
    const double days = daysUntilDesiredRetention(stability);
    // Half to even, as the reference implementation rounds.
    const double rounded = std::nearbyint(days);
    // max(1, ...) keeps the clamp's bounds ordered even when the maximum is set below 1. A
    // stability of 0.40255 rounds to 0 and is raised to 1.
    return int(std::clamp(rounded, 1.0, double(std::max(1, m_parameters.maximumIntervalDays))));
}

double ReviewScheduler::nextStability(const Memory &memory, Rating rating, qint64 elapsedWholeDays) const
{
    const Weights &w = m_parameters.weights;
    const double s = memory.stability;
    const double d = memory.difficulty;
    // Computed first because the lapse branch also uses it as a cap.
    const double shortTerm = s * std::exp(w[17] * (grade(rating) - 3.0 + w[18]));
    if (elapsedWholeDays < 1)
        return shortTerm;
    const double r = retrievabilityAfter(double(elapsedWholeDays), s);
    if (rating == Rating::Again) {
        const double longTerm =
            w[11] * std::pow(d, -w[12]) * (std::pow(s + 1.0, w[13]) - 1.0) * std::exp((1.0 - r) * w[14]);
        // The cap means a lapse never leaves more stability than a same-day Again would.
        return std::min(longTerm, shortTerm);
    }
    const double penalty = rating == Rating::Hard ? w[15] : 1.0;
    const double bonus = rating == Rating::Easy ? w[16] : 1.0;
    return s * (1.0 + std::exp(w[8]) * (11.0 - d) * std::pow(s, -w[9]) * (std::exp((1.0 - r) * w[10]) - 1.0)
                          * penalty * bonus);
}

int ReviewScheduler::fuzzed(int days) const
{
    // Fuzz needs the switch, a random source and at least 3 days.
    if (!m_parameters.fuzz || !m_parameters.random || days < 3)
        return days;
    // The published fuzz ranges: 15 % of the part between 2.5 and 7 days, 10 %
    // of the part between 7 and 20, 5 % beyond, plus one day.
    struct Range { double start, end, factor; };
    static constexpr Range ranges[] = {{2.5, 7.0, 0.15}, {7.0, 20.0, 0.1}, {20.0, 1e18, 0.05}};
    double delta = 1.0;
    for (const Range &range : ranges)
        delta += range.factor * std::max(std::min(double(days), range.end) - range.start, 0.0);
    const int maximum = std::max(1, m_parameters.maximumIntervalDays);
    int low = std::max(2, int(std::nearbyint(days - delta)));
    const int high = std::min(int(std::nearbyint(days + delta)), maximum);
    // When the maximum is small, high can fall below low, so low is pulled down to it.
    low = std::min(low, high);
    // Clamping keeps pick * count below count. The min below still bounds the result by high.
    const double pick = std::clamp(m_parameters.random(), 0.0, 0.999999999);
    return std::min(low + int(pick * double(high - low + 1)), high);
}

ReviewScheduler::Memory ReviewScheduler::review(const Memory &memory, Rating rating, const QDateTime &at) const
{
    // The copy carries lapses and step forward unless changed below.
    Memory next = memory;
    next.reps = memory.reps + 1;

    // A first review has no elapsed time, so the initial formulas apply.
    if (memory.state == State::New || !memory.lastReview.isValid()) {
        next.stability = initialStability(rating);
        next.difficulty = std::clamp(initialDifficulty(rating), 1.0, 10.0);
        next.state = State::Learning;
        next.step = 0;
    } else {
        const qint64 elapsed = wholeDaysBetween(memory.lastReview, at);
        next.stability = nextStability(memory, rating, elapsed);
        next.difficulty = nextDifficulty(memory.difficulty, rating);
    }
    next.lastReview = at;

    // Computed once from the new stability. Both leaving the steps and the Review state use it.
    const int days = intervalDays(next.stability);
    const auto inDays = [&](int interval) { return at.addMSecs(qint64(interval) * kMsPerDay); };

    // Learning and relearning walk through their steps; leaving them schedules
    // the item in days.
    const auto throughSteps = [&](const QList<qint64> &steps) -> QDateTime {
        const qsizetype count = steps.size();
        // With no steps, the count is 0 and the first test already leaves. Good leaves on the last
        // step.
        if (next.step >= count || rating == Rating::Easy || (rating == Rating::Good && next.step + 1 == count)) {
            next.state = State::Review;
            next.step = 0;
            return inDays(fuzzed(days));
        }
        qint64 wait = 0;
        if (rating == Rating::Hard) {
            // For steps of 60 and 600 s, Hard on step 0 waits 330 s; on the last step it waits 900
            // s.
            wait = next.step + 1 == count ? steps.at(next.step) * 3 / 2
                                          : (steps.at(next.step) + steps.at(next.step + 1)) / 2;
        } else {
            // Good never reaches here on the last step, so step + 1 stays in range.
            next.step = rating == Rating::Again ? 0 : next.step + 1;
            wait = steps.at(next.step);
        }
        return at.addSecs(wait);
    };

    switch (next.state) {
    case State::New:
    // After a first review, the state is already Learning; New is kept for completeness.
    case State::Learning:
        next.state = State::Learning;
        next.due = throughSteps(m_parameters.learningStepsSeconds);
        break;
    case State::Relearning:
        next.due = throughSteps(m_parameters.relearningStepsSeconds);
        break;
    case State::Review:
        // Without relearning steps, a lapsed item stays in Review and is scheduled in days from
        // its lapse stability.
        if (rating == Rating::Again) {
            ++next.lapses;
            if (!m_parameters.relearningStepsSeconds.isEmpty()) {
                next.state = State::Relearning;
                next.step = 0;
                next.due = at.addSecs(m_parameters.relearningStepsSeconds.first());
                break;
            }
        }
        next.due = inDays(fuzzed(days));
        break;
    }
    return next;
}
