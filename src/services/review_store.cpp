// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/review_store.h"

#include "utils/failure.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

constexpr int kBusyTimeoutMs = 5000;
// Returned by lessonSetIdentity when no custom base path is given.
const QString kBuiltInLessonSet = QStringLiteral(":builtin");

// The default clock gives now in UTC and cuts days in the system's zone. Any other ReviewClock can
// be passed to the constructor instead.
class SystemClock final : public ReviewClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
};

Failure storageFailure(const QString &message)
{
    return Failure(message, Failure::Kind::Storage);
}

// Prefers the driver's own database text and falls back to the whole error text when that is
// empty.
QString errorText(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

qint64 toMs(const QDateTime &time)
{
    return time.toMSecsSinceEpoch();
}

// A null column such as last_review or last_wrong becomes an invalid QDateTime; every other value
// is read back in UTC.
QDateTime fromMs(const QVariant &value)
{
    if (value.isNull())
        return {};
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// The columns every item query selects, in the order readItem() takes them.
const QString kItemColumns = QStringLiteral(
    "id, lesson_set, lesson_id, exercise_index, question, part, state, step, stability, difficulty, "
    "last_review, due, reps, lapses, last_correct, last_wrong");

// Column positions follow kItemColumns, so a change to one needs the same change to the other. Any
// non-zero last_correct reads as true. mastered_until is not read, because it serves only the
// queries.
ReviewItem readItem(const QSqlQuery &query)
{
    ReviewItem item;
    item.id = query.value(0).toLongLong();
    item.key.lessonSet = query.value(1).toString();
    item.key.lessonId = query.value(2).toString();
    item.key.exerciseIndex = query.value(3).toInt();
    item.key.question = query.value(4).toString();
    item.key.part = query.value(5).toString();
    item.memory.state = ReviewScheduler::State(query.value(6).toInt());
    item.memory.step = query.value(7).toInt();
    item.memory.stability = query.value(8).toDouble();
    item.memory.difficulty = query.value(9).toDouble();
    item.memory.lastReview = fromMs(query.value(10));
    item.memory.due = fromMs(query.value(11));
    item.memory.reps = query.value(12).toInt();
    item.memory.lapses = query.value(13).toInt();
    item.lastAnswerCorrect = query.value(14).toInt() != 0;
    item.lastWrong = fromMs(query.value(15));
    return item;
}

// Qt binds a null QString as SQL NULL; the key columns hold texts.
QString text(const QString &value)
{
    // Binding an empty, non-null string satisfies the NOT NULL key columns and makes WHERE compare
    // text with text. A null key part and an empty one therefore address the same row.
    return value.isNull() ? QString(QLatin1StringView("")) : value;
}

} // namespace

// One function-local static clock serves every store built with the default. It is built on the
// first call, and C++ makes that initialisation thread-safe.
const ReviewClock &ReviewClock::system()
{
    static const SystemClock clock;
    return clock;
}

// A missing or empty path means the built-in set. A custom path is made absolute and cleaned, so
// different spellings of one folder (relative, with "..") give the same identity.
QString ReviewItemKey::lessonSetIdentity(const std::optional<QString> &customBasePath)
{
    if (!customBasePath || customBasePath->isEmpty())
        return kBuiltInLessonSet;
    return QDir::cleanPath(QFileInfo(*customBasePath).absoluteFilePath());
}

struct ReviewStore::Connection
{
    explicit Connection(QSqlDatabase database, QString databasePath) : db(std::move(database)), path(std::move(databasePath)) {}

    QSqlDatabase db;
    QString path;

    // Reports the query's own last statement and error, for queries prepared outside run().
    [[noreturn]] void fail(const QSqlQuery &query) const
    {
        throw storageFailure(QStringLiteral("Review store %1: %2 (statement: %3)")
                                 .arg(path, errorText(query.lastError()), query.lastQuery()));
    }

    // Prepares and runs `sql` with positional values.
    QSqlQuery run(const QString &sql, const QVariantList &values = {}) const
    {
        // Forward-only is enough because every caller reads results once, in order.
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            fail(query);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        // The error is taken before finish() releases the statement. The message quotes the sql
        // that was passed in.
        if (!query.exec()) {
            const QSqlError error = query.lastError();
            query.finish();
            throw storageFailure(QStringLiteral("Review store %1: %2 (statement: %3)").arg(path, errorText(error), sql));
        }
        return query;
    }

    // Returns the first column of the first row, or 0 when there is no row, and releases the
    // statement at once.
    qint64 scalar(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query = run(sql, values);
        const qint64 value = query.next() ? query.value(0).toLongLong() : 0;
        query.finish();
        return value;
    }

    // BEGIN IMMEDIATE takes the write lock before the first read, so a
    // read-modify-write never works from a snapshot another copy has changed.
    template <typename Body>
    auto inWriteTransaction(Body &&body)
    {
        // If BEGIN fails, it throws before the try, so no ROLLBACK is sent for a transaction that
        // never opened. A failure in the body or in COMMIT rolls back through a bare query whose
        // own error is ignored, and the original exception propagates. SQLite has no nested
        // transactions, so a body must not call anything that opens one; item() and run() do not.
        run(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                run(QStringLiteral("COMMIT"));
            } else {
                auto result = body();
                run(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            QSqlQuery rollback(db);
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
};

// A unique connection name keeps two stores, even on one file, from sharing or replacing each
// other's QSqlDatabase entry. Nothing is opened until init().
ReviewStore::ReviewStore(QString databasePath, const ReviewClock &clock, ReviewScheduler scheduler)
    : m_path(std::move(databasePath)),
      m_connectionName(QStringLiteral("wordmere-review-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_clock(clock), m_scheduler(std::move(scheduler))
{}

ReviewStore::~ReviewStore()
{
    close();
}

bool ReviewStore::isOpen() const
{
    return m_connection != nullptr;
}

// The Connection and the scoped copy of the handle are both gone before removeDatabase, because Qt
// warns about a connection that is still referenced. The method does nothing when init() never ran
// or the store is already closed.
void ReviewStore::close()
{
    m_connection.reset();
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// A second call on an open store does nothing. Any failure on the way closes the named connection,
// so a later init() can add it afresh.
void ReviewStore::init()
{
    if (m_connection)
        return;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw storageFailure(QStringLiteral("Cannot create the folder %1 for the review store.").arg(folder));
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        if (!db.isValid())
            throw storageFailure(QStringLiteral("Review store %1: the SQLite driver of Qt is not available.").arg(m_path));
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open())
            throw storageFailure(QStringLiteral("Cannot open the review store %1: %2").arg(m_path, errorText(db.lastError())));
        // Connection takes its own copy of the handle. m_connection is set only after the schema
        // is in place, so isOpen() stays false on any failure.
        auto connection = std::make_unique<Connection>(db, m_path);
        connection->run(QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));
        // The preferences store sets WAL on the file already; this is for a
        // store opened before (or without) it. The same durability as the
        // preferences store (StorageService::init): an answer once recorded
        // survives a crash of the program, and no answer waits for the disk.
        connection->run(QStringLiteral("PRAGMA journal_mode = WAL")).finish();
        connection->run(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // The column check and the ALTER below run under the write lock, so two stores opening one
        // file at once cannot both add mastered_until.
        connection->inWriteTransaction([&] {
            // STRICT rejects values of the wrong type. The UNIQUE constraint spans all five key
            // columns, so each part of a question has one row per set.
            connection->run(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS review_items ("
                " id INTEGER PRIMARY KEY,"
                " lesson_set TEXT NOT NULL, lesson_id TEXT NOT NULL, exercise_index INTEGER NOT NULL,"
                " question TEXT NOT NULL, part TEXT NOT NULL,"
                " state INTEGER NOT NULL, step INTEGER NOT NULL, stability REAL NOT NULL, difficulty REAL NOT NULL,"
                " last_review INTEGER, due INTEGER NOT NULL, reps INTEGER NOT NULL, lapses INTEGER NOT NULL,"
                " last_correct INTEGER NOT NULL, last_wrong INTEGER,"
                " UNIQUE (lesson_set, lesson_id, exercise_index, question, part)) STRICT"));
            connection->run(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS review_items_due ON review_items (lesson_set, due)"));
            connection->run(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS review_items_wrong ON review_items (lesson_set, last_wrong)"));
            // Due lists: mistakes and the rest each in due order, read only as
            // far as the limit.
            connection->run(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS review_items_queue ON review_items (lesson_set, last_correct, due)"));
            // Until when an item counts as mastered (see masteredUntil()),
            // kept with the item so that mastery per lesson is read in
            // lesson order from an index alone. A table made before the
            // column existed gets it, filled from the items' memory.
            if (connection->scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('review_items')"
                                                  " WHERE name = 'mastered_until'"))
                == 0) {
                connection->run(QStringLiteral("ALTER TABLE review_items ADD COLUMN mastered_until INTEGER"));
                // Fills mastered_until as recordReview writes it: last_review + stability ×
                // msPerStability for items last answered right, NULL otherwise. For example,
                // stability 2.5 at 86,400,000 ms per unit gives last_review + 216,000,000. CAST
                // truncates like the qint64 cast in recordReview.
                connection->run(QStringLiteral("UPDATE review_items SET mastered_until = CASE WHEN last_correct = 1"
                                               " AND last_review IS NOT NULL THEN last_review + CAST(stability * ?"
                                               " AS INTEGER) END"),
                                {msPerStability()});
            }
            connection->run(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS review_items_mastery ON review_items (lesson_set, lesson_id, mastered_until)"));
            // lesson_set is repeated here so that the charts never join.
            connection->run(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS review_log ("
                " id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL, lesson_set TEXT NOT NULL,"
                " reviewed_at INTEGER NOT NULL, correct INTEGER NOT NULL, rating INTEGER NOT NULL,"
                " duration_ms INTEGER NOT NULL) STRICT"));
            connection->run(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS review_log_day ON review_log (lesson_set, reviewed_at, correct)"));
            connection->run(QStringLiteral("CREATE INDEX IF NOT EXISTS review_log_item ON review_log (item_id)"));
            // Running totals of the log per lesson set, kept in the same
            // transactions as the log, so that the accuracy of a long history
            // is one row away.
            connection->run(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS review_totals ("
                " lesson_set TEXT PRIMARY KEY, answers INTEGER NOT NULL, correct INTEGER NOT NULL) STRICT"));
            // value ANY keeps each setting's own storage type, which sessionSize checks with
            // typeof(value) = 'integer'.
            connection->run(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS review_settings (key TEXT PRIMARY KEY, value ANY NOT NULL) STRICT"));
        });
        m_connection = std::move(connection);
    } catch (...) {
        close();
        throw;
    }
}

// Every query goes through here, so use before init() or after close() raises a storage Failure.
ReviewStore::Connection &ReviewStore::connection() const
{
    if (!m_connection)
        throw storageFailure(QStringLiteral("Review store %1 is used before init().").arg(m_path));
    return *m_connection;
}

// For example, if daysUntilDesiredRetention(1.0) returned 2, one unit of stability would last 2 ×
// 86,400,000 = 172,800,000 ms.
double ReviewStore::msPerStability() const
{
    // R(t) >= r exactly while t <= S * daysUntilDesiredRetention(1): the
    // forgetting curve falls steadily, so an item stays mastered until its
    // last review plus its stability times this.
    return m_scheduler.daysUntilDesiredRetention(1.0) * 24.0 * 60 * 60 * 1000;
}

QDateTime ReviewStore::localMidnight(const QDate &date) const
{
    // The start of the day in the clock's zone (a day that starts with a
    // daylight-saving gap starts at the gap's end).
    return date.startOfDay(m_clock.timeZone());
}

// A missing row or a non-integer value falls back to kDefaultSessionSize. Stored values are
// clamped when read, as they are when written.
int ReviewStore::sessionSize() const
{
    QSqlQuery query = connection().run(
        QStringLiteral("SELECT value FROM review_settings WHERE key = 'session_size' AND typeof(value) = 'integer'"));
    const int size = query.next() ? query.value(0).toInt() : kDefaultSessionSize;
    query.finish();
    return std::clamp(size, kMinimumSessionSize, kMaximumSessionSize);
}

void ReviewStore::setSessionSize(int size)
{
    Connection &c = connection();
    c.inWriteTransaction([&] {
        c.run(QStringLiteral("INSERT INTO review_settings (key, value) VALUES ('session_size', ?)"
                             " ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
              {std::clamp(size, kMinimumSessionSize, kMaximumSessionSize)});
    });
}

// A missing key gives an invalid QVariant. Converted, that is an empty string or 0, which
// checkedLocale and checkedKeys read as never checked.
QVariant ReviewStore::setting(const QString &key) const
{
    QSqlQuery query = connection().run(QStringLiteral("SELECT value FROM review_settings WHERE key = ?"), {key});
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

void ReviewStore::setSetting(const QString &key, const QVariant &value)
{
    Connection &c = connection();
    c.inWriteTransaction([&] {
        c.run(QStringLiteral("INSERT INTO review_settings (key, value) VALUES (?, ?)"
                             " ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
              {key, value});
    });
}

// The prefix plus the set's identity gives each lesson set its own locale and fingerprint rows in
// the one settings table.
QString ReviewStore::checkedLocale(const QString &lessonSet) const
{
    return setting(QStringLiteral("checked_locale:") + lessonSet).toString();
}

void ReviewStore::setCheckedLocale(const QString &lessonSet, const QString &locale)
{
    setSetting(QStringLiteral("checked_locale:") + lessonSet, text(locale));
}

qint64 ReviewStore::checkedKeys(const QString &lessonSet) const
{
    return setting(QStringLiteral("checked_keys:") + lessonSet).toLongLong();
}

void ReviewStore::setCheckedKeys(const QString &lessonSet, qint64 fingerprint)
{
    setSetting(QStringLiteral("checked_keys:") + lessonSet, fingerprint);
}

// A plain right or wrong answer maps to Good or Again, the only two ratings used here.
ReviewItem ReviewStore::recordAnswer(const ReviewItemKey &key, bool correct, qint64 durationMs)
{
    return recordReview(key, correct ? ReviewScheduler::Rating::Good : ReviewScheduler::Rating::Again, durationMs);
}

// Reads the item and writes the item, a log row and the totals in one BEGIN IMMEDIATE transaction,
// so no other store can change the item between the read and the write. A key seen for the first
// time starts from a default ReviewItem. now is taken once and serves the schedule, lastWrong and
// reviewed_at. Every rating except Again counts as correct.
ReviewItem ReviewStore::recordReview(const ReviewItemKey &key, ReviewScheduler::Rating rating, qint64 durationMs)
{
    Connection &c = connection();
    const QDateTime now = m_clock.now().toUTC();
    const bool correct = rating != ReviewScheduler::Rating::Again;
    return c.inWriteTransaction([&] {
        std::optional<ReviewItem> existing = item(key);
        ReviewItem result = existing.value_or(ReviewItem{});
        result.key = key;
        result.memory = m_scheduler.review(result.memory, rating, now);
        result.lastAnswerCorrect = correct;
        // A right answer keeps the earlier lastWrong and only clears last_correct, which is enough
        // to take the item out of recentMistakes.
        if (!correct)
            result.lastWrong = now;
        const ReviewScheduler::Memory &m = result.memory;
        // These values follow the UPDATE's SET list and the INSERT's columns after the five key
        // texts. For example, a review at 1,000,000 ms with stability 3 and 86,400,000 ms per unit
        // gives mastered_until 260,200,000.
        const QVariantList state{int(m.state), m.step, m.stability, m.difficulty, toMs(m.lastReview), toMs(m.due),
                                 m.reps, m.lapses, correct ? 1 : 0,
                                 result.lastWrong.isValid() ? QVariant(toMs(result.lastWrong)) : QVariant(),
                                 correct && m.lastReview.isValid()
                                     ? QVariant(toMs(m.lastReview) + qint64(m.stability * msPerStability()))
                                     : QVariant()};
        if (existing) {
            QVariantList values = state;
            // The id goes last, for WHERE id = ?.
            values << result.id;
            c.run(QStringLiteral("UPDATE review_items SET state = ?, step = ?, stability = ?, difficulty = ?,"
                                 " last_review = ?, due = ?, reps = ?, lapses = ?, last_correct = ?, last_wrong = ?,"
                                 " mastered_until = ? WHERE id = ?"),
                  values);
        } else {
            QVariantList values{text(key.lessonSet), text(key.lessonId), key.exerciseIndex, text(key.question),
                                text(key.part)};
            values << state;
            QSqlQuery insert = c.run(QStringLiteral(
                                         "INSERT INTO review_items (lesson_set, lesson_id, exercise_index, question,"
                                         " part, state, step, stability, difficulty, last_review, due, reps, lapses,"
                                         " last_correct, last_wrong, mastered_until)"
                                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                     values);
            // The new rowid is needed by the log row below.
            result.id = insert.lastInsertId().toLongLong();
        }
        // A negative duration is stored as 0.
        c.run(QStringLiteral("INSERT INTO review_log (item_id, lesson_set, reviewed_at, correct, rating, duration_ms)"
                             " VALUES (?, ?, ?, ?, ?, ?)"),
              {result.id, text(key.lessonSet), toMs(now), correct ? 1 : 0, int(rating), qMax<qint64>(0, durationMs)});
        // The first answer for a set creates its row with one answer. Each later answer adds 1 to
        // answers and 0 or 1 to correct.
        c.run(QStringLiteral("INSERT INTO review_totals (lesson_set, answers, correct) VALUES (?, 1, ?)"
                             " ON CONFLICT (lesson_set) DO UPDATE SET answers = answers + 1,"
                             " correct = correct + excluded.correct"),
              {text(key.lessonSet), correct ? 1 : 0});
        return result;
    });
}

// Looks the item up through the unique key on the shared connection, so inside recordReview's
// transaction it sees that transaction's state.
std::optional<ReviewItem> ReviewStore::item(const ReviewItemKey &key) const
{
    QSqlQuery query = connection().run(
        QStringLiteral("SELECT %1 FROM review_items WHERE lesson_set = ? AND lesson_id = ? AND exercise_index = ?"
                       " AND question = ? AND part = ?")
            .arg(kItemColumns),
        {text(key.lessonSet), text(key.lessonId), key.exerciseIndex, text(key.question), text(key.part)});
    std::optional<ReviewItem> result;
    if (query.next())
        result = readItem(query);
    query.finish();
    return result;
}

int ReviewStore::itemCount(const QString &lessonSet) const
{
    return int(connection().scalar(QStringLiteral("SELECT count(*) FROM review_items WHERE lesson_set = ?"),
                                   {text(lessonSet)}));
}

// Runs one query per group, each limited to what is left of limit. For example, limit 10 with 4
// due mistakes reads those 4 and then at most 6 others. A limit of 0 or less returns an empty list
// before any query runs.
QList<ReviewItem> ReviewStore::dueItems(const QString &lessonSet, const QDateTime &at, int limit) const
{
    QList<ReviewItem> items;
    // Mistakes (last_correct 0) first, then the rest; each group in due order.
    for (const int lastCorrect : {0, 1}) {
        if (items.size() >= limit)
            break;
        QSqlQuery query = connection().run(
            QStringLiteral("SELECT %1 FROM review_items WHERE lesson_set = ? AND last_correct = ? AND due <= ?"
                           " ORDER BY due ASC, id ASC LIMIT ?")
                .arg(kItemColumns),
            {text(lessonSet), lastCorrect, toMs(at), limit - int(items.size())});
        while (query.next())
            items.append(readItem(query));
        query.finish();
    }
    return items;
}

// Counts both groups together, with no limit.
int ReviewStore::dueCount(const QString &lessonSet, const QDateTime &at) const
{
    return int(connection().scalar(QStringLiteral("SELECT count(*) FROM review_items WHERE lesson_set = ? AND due <= ?"),
                                   {text(lessonSet), toMs(at)}));
}

// The newest mistake comes first, with ties broken by id. An item answered right since then no
// longer qualifies.
QList<ReviewItem> ReviewStore::recentMistakes(const QString &lessonSet, int limit) const
{
    QList<ReviewItem> items;
    if (limit <= 0)
        return items;
    QSqlQuery query = connection().run(
        QStringLiteral("SELECT %1 FROM review_items WHERE lesson_set = ? AND last_correct = 0"
                       " AND last_wrong IS NOT NULL ORDER BY last_wrong DESC, id ASC LIMIT ?")
            .arg(kItemColumns),
        {text(lessonSet), limit});
    while (query.next())
        items.append(readItem(query));
    query.finish();
    return items;
}

// Index 0 counts everything due before tomorrow's local midnight, overdue items included. Index i
// counts what falls due on local day today+i, so days 3 gives [overdue and today, tomorrow, the
// day after]. A day across a clock change can last 23 or 25 hours.
QList<int> ReviewStore::dueCountsPerDay(const QString &lessonSet, int days) const
{
    QList<int> counts;
    if (days <= 0)
        return counts;
    const QDate today = m_clock.now().toTimeZone(m_clock.timeZone()).date();
    Connection &c = connection();
    for (int i = 0; i < days; ++i) {
        const qint64 end = toMs(localMidnight(today.addDays(i + 1)));
        if (i == 0) {
            counts.append(int(c.scalar(QStringLiteral("SELECT count(*) FROM review_items WHERE lesson_set = ? AND due < ?"),
                                       {text(lessonSet), end})));
        } else {
            const qint64 start = toMs(localMidnight(today.addDays(i)));
            counts.append(int(c.scalar(
                QStringLiteral("SELECT count(*) FROM review_items WHERE lesson_set = ? AND due >= ? AND due < ?"),
                {text(lessonSet), start, end})));
        }
    }
    return counts;
}

// Lists days from the oldest to today. Each day starts where the previous one ended, so the ranges
// touch and every log row in them is counted once.
QList<ReviewDay> ReviewStore::answersPerDay(const QString &lessonSet, int days) const
{
    QList<ReviewDay> result;
    if (days <= 0)
        return result;
    const QDate today = m_clock.now().toTimeZone(m_clock.timeZone()).date();
    Connection &c = connection();
    // One range count per local day: the covering index answers each without
    // touching the log rows, however long the history.
    QDateTime start = localMidnight(today.addDays(-(days - 1)));
    for (int i = 0; i < days; ++i) {
        const QDate date = today.addDays(-(days - 1) + i);
        const QDateTime end = localMidnight(date.addDays(1));
        QSqlQuery query = c.run(QStringLiteral("SELECT count(*), coalesce(sum(correct), 0) FROM review_log"
                                               " WHERE lesson_set = ? AND reviewed_at >= ? AND reviewed_at < ?"),
                                {text(lessonSet), toMs(start), toMs(end)});
        ReviewDay day{date, 0, 0};
        if (query.next()) {
            day.answers = query.value(0).toInt();
            day.correct = query.value(1).toInt();
        }
        query.finish();
        result.append(day);
        start = end;
    }
    return result;
}

// An invalid since reads the running totals, which gives the whole history without scanning the
// log. A set with no totals row leaves result as default-constructed.
ReviewAccuracy ReviewStore::accuracy(const QString &lessonSet, const QDateTime &since) const
{
    QSqlQuery query = since.isValid()
                        ? connection().run(QStringLiteral("SELECT count(*), coalesce(sum(correct), 0) FROM review_log"
                                                          " WHERE lesson_set = ? AND reviewed_at >= ?"),
                                           {text(lessonSet), toMs(since)})
                        : connection().run(QStringLiteral("SELECT answers, correct FROM review_totals WHERE lesson_set = ?"),
                                           {text(lessonSet)});
    ReviewAccuracy result;
    if (query.next()) {
        result.answers = query.value(0).toInt();
        result.correct = query.value(1).toInt();
    }
    query.finish();
    return result;
}

// Prepares the statement once and re-binds it for each day. For example, answers yesterday and the
// day before but none today give 2; no answers today or yesterday give 0.
int ReviewStore::currentStreak(const QString &lessonSet) const
{
    const QDate today = m_clock.now().toTimeZone(m_clock.timeZone()).date();
    Connection &c = connection();
    QSqlQuery query(c.db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM review_log WHERE lesson_set = ?"
                                      " AND reviewed_at >= ? AND reviewed_at < ?)")))
        c.fail(query);
    const auto practised = [&](const QDate &date) {
        query.bindValue(0, text(lessonSet));
        query.bindValue(1, toMs(localMidnight(date)));
        query.bindValue(2, toMs(localMidnight(date.addDays(1))));
        if (!query.exec())
            c.fail(query);
        const bool found = query.next() && query.value(0).toInt() != 0;
        query.finish();
        return found;
    };
    // Nothing yet today leaves yesterday's streak standing; one indexed look-up
    // per day of the streak.
    QDate day = practised(today) ? today : today.addDays(-1);
    int streak = 0;
    while (practised(day)) {
        ++streak;
        day = day.addDays(-1);
    }
    return streak;
}

// A NULL compare yields NULL, which sum skips, and coalesce turns an all-NULL group into 0. Only
// lessons that have items appear, sorted by lesson_id.
QList<LessonMastery> ReviewStore::lessonMastery(const QString &lessonSet) const
{
    // mastered_until is null unless the latest answer was right.
    QSqlQuery query = connection().run(
        QStringLiteral("SELECT lesson_id, count(*), coalesce(sum(mastered_until >= ?), 0)"
                       " FROM review_items WHERE lesson_set = ? GROUP BY lesson_id ORDER BY lesson_id"),
        {toMs(m_clock.now()), text(lessonSet)});
    QList<LessonMastery> result;
    while (query.next())
        result.append(LessonMastery{query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt()});
    query.finish();
    return result;
}

// Clears all three tables for the set in one transaction. Its settings rows, such as locale and
// fingerprint, stay.
void ReviewStore::forgetLessonSet(const QString &lessonSet)
{
    Connection &c = connection();
    c.inWriteTransaction([&] {
        c.run(QStringLiteral("DELETE FROM review_log WHERE lesson_set = ?"), {text(lessonSet)});
        c.run(QStringLiteral("DELETE FROM review_items WHERE lesson_set = ?"), {text(lessonSet)});
        c.run(QStringLiteral("DELETE FROM review_totals WHERE lesson_set = ?"), {text(lessonSet)});
    });
}

// Returns how many items were dropped and ignores keys of other sets. The answers of each dropped
// item are taken off the totals before its log rows go, so the totals keep counting only the log
// rows that remain.
int ReviewStore::keepOnly(const QString &lessonSet, const QList<ReviewItemKey> &kept)
{
    // Keys by hash: no text is copied, and two keys that share a hash only
    // keep an item that could have gone, never drop one that is kept.
    const auto hashOf = [](const QString &lessonId, int index, const QString &question, const QString &part) {
        return qHashMulti(0, lessonId, index, question, part);
    };
    QSet<size_t> keep;
    keep.reserve(kept.size());
    for (const ReviewItemKey &key : kept) {
        if (key.lessonSet == lessonSet)
            keep.insert(hashOf(key.lessonId, key.exerciseIndex, key.question, key.part));
    }
    Connection &c = connection();
    return c.inWriteTransaction([&] {
        QList<qint64> drop;
        QSqlQuery query = c.run(
            QStringLiteral("SELECT id, lesson_id, exercise_index, question, part FROM review_items WHERE lesson_set = ?"),
            {text(lessonSet)});
        // Ids are gathered first and the deletes run after finish(), so no row changes while the
        // select is being read.
        while (query.next()) {
            if (!keep.contains(hashOf(query.value(1).toString(), query.value(2).toInt(), query.value(3).toString(),
                                      query.value(4).toString())))
                drop.append(query.value(0).toLongLong());
        }
        query.finish();
        for (const qint64 id : drop) {
            QSqlQuery counts = c.run(
                QStringLiteral("SELECT count(*), coalesce(sum(correct), 0) FROM review_log WHERE item_id = ?"), {id});
            const qint64 answers = counts.next() ? counts.value(0).toLongLong() : 0;
            const qint64 correct = answers > 0 ? counts.value(1).toLongLong() : 0;
            counts.finish();
            c.run(QStringLiteral("UPDATE review_totals SET answers = answers - ?, correct = correct - ?"
                                 " WHERE lesson_set = ?"),
                  {answers, correct, text(lessonSet)});
            c.run(QStringLiteral("DELETE FROM review_log WHERE item_id = ?"), {id});
            c.run(QStringLiteral("DELETE FROM review_items WHERE id = ?"), {id});
        }
        return int(drop.size());
    });
}
