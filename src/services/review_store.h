// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/review_scheduler.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QVariant>

#include <memory>
#include <optional>

// Where the review store takes the time from. The program uses
// ReviewClock::system(); tests hand in a clock they set.
class ReviewClock
{
public:
    virtual ~ReviewClock() = default;
    virtual QDateTime now() const = 0;
    // The zone whose midnights separate the learner's days (streaks, charts).
    virtual QTimeZone timeZone() const = 0;

    // The system time in the system's time zone.
    static const ReviewClock &system();
};

// Which question a review item stands for. It survives reloads and edits that
// keep the question: it names the lesson set, the lesson, the exercise's
// position and the question's text, never an object.
struct ReviewItemKey
{
    // The lesson set: lessonSetIdentity() of the active set.
    QString lessonSet;
    QString lessonId;
    int exerciseIndex = 0;
    // The question text as the lesson document holds it.
    QString question;
    // Sets apart the items of one question: a match question has one item per
    // pair, named by the pair's left item; "" for every other kind.
    QString part;

    friend bool operator==(const ReviewItemKey &, const ReviewItemKey &) = default;

    // The identity of a lesson set: its folder for a custom set (absolute and
    // cleaned, so two spellings of one folder agree), a fixed name for the
    // built-in set.
    static QString lessonSetIdentity(const std::optional<QString> &customBasePath);
};

struct ReviewItem
{
    qint64 id = 0;
    ReviewItemKey key;
    ReviewScheduler::Memory memory;
    // Whether the latest answer was right; false until answered.
    bool lastAnswerCorrect = false;
    // The latest wrong answer; null when the item was never answered wrong.
    QDateTime lastWrong;
};

// The answers of one local day.
struct ReviewDay
{
    QDate date;
    int answers = 0;
    int correct = 0;
};

struct ReviewAccuracy
{
    int answers = 0;
    int correct = 0;
    // correct / answers; 0 without answers.
    double share() const { return answers == 0 ? 0.0 : double(correct) / double(answers); }
};

struct LessonMastery
{
    QString lessonId;
    int items = 0;
    int mastered = 0;
    double share() const { return items == 0 ? 0.0 : double(mastered) / double(items); }
};

// Review items and the log of every review answer, in tables of their own
// ("review_items", "review_log") inside the preferences store's SQLite file,
// through a connection of their own. Every write is one IMMEDIATE
// transaction, so a failure leaves nothing half written and a second running
// copy of the program never interleaves with it. Failures are Failure (kind
// Storage), passed to the caller.
//
// All queries answer for one lesson set: the items of other sets stay apart.
// Times are stored as milliseconds since the epoch (UTC); local days follow the
// clock's time zone.
class ReviewStore
{
public:
    // databasePath: the preferences store file (StorageService::databasePath()).
    ReviewStore(QString databasePath, const ReviewClock &clock, ReviewScheduler scheduler = ReviewScheduler());
    ~ReviewStore();
    ReviewStore(const ReviewStore &) = delete;
    ReviewStore &operator=(const ReviewStore &) = delete;

    // Opens the file (creating it when missing) and the two tables. Must
    // complete before any other operation.
    void init();
    bool isOpen() const;

    const ReviewScheduler &scheduler() const { return m_scheduler; }
    const ReviewClock &clock() const { return m_clock; }

    // How many items one review session takes at most: the learner's
    // setting, kept with the review history (a reset of the scores leaves it).
    static constexpr int kDefaultSessionSize = 20;
    static constexpr int kMinimumSessionSize = 5;
    static constexpr int kMaximumSessionSize = 100;
    int sessionSize() const;
    // Stores `size`, brought into [kMinimumSessionSize, kMaximumSessionSize].
    void setSessionSize(int size);

    // Records one judged answer given now: the item is created at its first
    // answer, rescheduled with "good" for a right answer and "again" for a
    // wrong one, and the answer logged with the time it took. Answers of an
    // exam are not recorded: the caller leaves them out.
    ReviewItem recordAnswer(const ReviewItemKey &key, bool correct, qint64 durationMs);
    // The same with an explicit rating (hard and easy have no answer of their own yet).
    ReviewItem recordReview(const ReviewItemKey &key, ReviewScheduler::Rating rating, qint64 durationMs);

    std::optional<ReviewItem> item(const ReviewItemKey &key) const;
    int itemCount(const QString &lessonSet) const;

    // Items due at `at`: the ones whose latest answer was wrong first, then the
    // most overdue; at most `limit`.
    QList<ReviewItem> dueItems(const QString &lessonSet, const QDateTime &at, int limit) const;
    int dueCount(const QString &lessonSet, const QDateTime &at) const;
    // Items whose latest answer was wrong, the most recent mistake first, due
    // or not; at most `limit`.
    QList<ReviewItem> recentMistakes(const QString &lessonSet, int limit) const;

    // Items falling due on each of the next `days` local days, today first;
    // today's count includes every overdue item.
    QList<int> dueCountsPerDay(const QString &lessonSet, int days = 14) const;
    // Answers on each of the last `days` local days, oldest first, ending today.
    QList<ReviewDay> answersPerDay(const QString &lessonSet, int days = 30) const;
    // The logged answers of the set since `since` (all of them for a null time).
    ReviewAccuracy accuracy(const QString &lessonSet, const QDateTime &since = {}) const;
    // Consecutive local days with at least one answer, ending today, or
    // yesterday while today has none yet (a streak lasts until a day is missed).
    int currentStreak(const QString &lessonSet) const;
    // Per lesson (in lesson id order): its items, and those mastered now: the
    // latest answer right and the chance of recall at least the desired
    // retention.
    QList<LessonMastery> lessonMastery(const QString &lessonSet) const;

    // The locale whose lesson documents the set's item keys were last checked
    // against (keepOnly): a question's text differs between the locales of
    // one set, so only that locale may drop items. Empty until set.
    QString checkedLocale(const QString &lessonSet) const;
    void setCheckedLocale(const QString &lessonSet, const QString &locale);
    // A fingerprint of the keys the set's items were last checked against,
    // so that an unchanged set is not checked again; 0 until set.
    qint64 checkedKeys(const QString &lessonSet) const;
    void setCheckedKeys(const QString &lessonSet, qint64 fingerprint);

    // Forgets every item and logged answer of the set (a reset of its scores
    // that clears the review history too).
    void forgetLessonSet(const QString &lessonSet);
    // Drops the set's items whose key is not in `kept`, with their log (lessons
    // or questions removed from the set). Returns how many were dropped.
    int keepOnly(const QString &lessonSet, const QList<ReviewItemKey> &kept);

private:
    struct Connection;
    Connection &connection() const;
    void close();
    QDateTime localMidnight(const QDate &date) const;
    double msPerStability() const;
    QVariant setting(const QString &key) const;
    void setSetting(const QString &key, const QVariant &value);

    QString m_path;
    QString m_connectionName;
    const ReviewClock &m_clock;
    ReviewScheduler m_scheduler;
    std::unique_ptr<Connection> m_connection;
};
