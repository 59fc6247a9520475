// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/storage_service.h"

#include "utils/failure.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <limits>

namespace {

const QString kCustomLessonSetPathKey = QStringLiteral("custom_lesson_set_path");
const QString kLocaleOverrideKey = QStringLiteral("locale_override");
// Exam results the server has not taken yet, in ExamResultQueue's form.
const QString kPendingExamResultsKey = QStringLiteral("pending_exam_results");

// How long a write waits for another running copy of the program to finish
// its own transaction before giving up with "database is locked".
constexpr int kBusyTimeoutMs = 5000;

// The storage class SQLite reports for a value (typeof()).
enum class ValueType { Null, Integer, Real, Text, Blob };

ValueType valueType(const QString &sqliteType)
{
    if (sqliteType == QLatin1StringView("integer"))
        return ValueType::Integer;
    if (sqliteType == QLatin1StringView("text"))
        return ValueType::Text;
    if (sqliteType == QLatin1StringView("real"))
        return ValueType::Real;
    if (sqliteType == QLatin1StringView("blob"))
        return ValueType::Blob;
    return ValueType::Null;
}

QString describe(ValueType type)
{
    switch (type) {
    case ValueType::Null: return QStringLiteral("no value (null)");
    case ValueType::Integer: return QStringLiteral("an integer");
    case ValueType::Real: return QStringLiteral("a real number");
    case ValueType::Text: return QStringLiteral("a text");
    case ValueType::Blob: return QStringLiteral("a blob");
    }
    return {};
}

Failure storageFailure(const QString &message)
{
    return Failure(message, Failure::Kind::Storage);
}

// SQLite's own message ("database is locked", "file is not a database") is the
// informative part; Qt's driver text only says which call failed.
QString errorText(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

[[noreturn]] void failQuery(const QSqlQuery &query, const QString &path)
{
    throw storageFailure(QStringLiteral("Preferences store %1: %2 (statement: %3)")
                             .arg(path, errorText(query.lastError()), query.lastQuery()));
}

void prepare(QSqlQuery &query, const QString &sql, const QString &path)
{
    // Forward-only: no client-side row cache, each exec steps the statement directly.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        failQuery(query, path);
}

// Executes a prepared statement. On failure the statement is reset first, so
// that it holds no lock or snapshot while the exception travels.
void execute(QSqlQuery &query, const QString &path)
{
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        const QString sql = query.lastQuery();
        query.finish();
        throw storageFailure(QStringLiteral("Preferences store %1: %2 (statement: %3)")
                                 .arg(path, errorText(error), sql));
    }
}

void checkType(const QString &path, const QString &key, ValueType stored, ValueType expected)
{
    if (stored != expected) {
        throw storageFailure(QStringLiteral("Preferences store %1: the key \"%2\" holds %3, but %4 was expected.")
                                 .arg(path, key, describe(stored), describe(expected)));
    }
}

// Reads the value under `key` from the database. The statement is reset
// before returning: an unfinished statement keeps the connection's read
// snapshot open, and a later write would then fail as soon as another
// connection has committed in between.
std::optional<QVariant> lookup(QSqlQuery &select, const QString &path, const QString &key, ValueType expected)
{
    select.bindValue(0, key);
    execute(select, path);
    if (!select.next()) {
        const QSqlError error = select.lastError();
        select.finish();
        if (error.isValid())
            throw storageFailure(QStringLiteral("Preferences store %1: %2").arg(path, errorText(error)));
        return std::nullopt;
    }
    const ValueType type = valueType(select.value(0).toString());
    QVariant value = select.value(1);
    select.finish();
    checkType(path, key, type, expected);
    return value;
}

int toInt(qint64 value, const QString &key, const QString &path)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw storageFailure(QStringLiteral("Preferences store %1: the integer %2 under the key \"%3\" is out of range.")
                                 .arg(path, QString::number(value), key));
    }
    return int(value);
}

} // namespace

// Reads are served from an in-memory mirror of the whole table: the lesson
// list reads tens of thousands of scores per refresh, and every SQLite read
// transaction costs several file-locking system calls. The mirror stays
// exact:
// - own writes update it as they succeed;
// - commits of other connections (another running copy of the program, or a
//   second instance in this one) change PRAGMA data_version, which is checked
//   before the mirror is used, and a change reloads the whole table;
// - while an event loop runs, that check is made once per turn of the loop
//   (so one refresh of the screens costs one check), otherwise before every
//   read;
// - reads inside a write transaction go to the database itself, so that a
//   read-modify-write never works from an older value.
struct StorageService::Connection
{
    struct Entry
    {
        ValueType type;
        QVariant value;
    };

    explicit Connection(const QSqlDatabase &database)
        : db(database), select(database), selectAll(database), dataVersion(database), upsert(database),
          remove(database), removeAll(database), begin(database), commit(database), rollback(database)
    {}

    QSqlDatabase db;
    QSqlQuery select;
    QSqlQuery selectAll;
    QSqlQuery dataVersion;
    QSqlQuery upsert;
    QSqlQuery remove;
    QSqlQuery removeAll;
    QSqlQuery begin;
    QSqlQuery commit;
    QSqlQuery rollback;

    QHash<QString, Entry> mirror;
    bool mirrorLoaded = false;
    qint64 mirrorVersion = 0;
    bool checkedThisTurn = false;
    bool inTransaction = false;
    // Receiver of the end-of-turn call; destroyed with the connection, which
    // drops a call still pending.
    QObject turnContext;

    void refreshMirror(const QString &path)
    {
        if (checkedThisTurn && mirrorLoaded)
            return;
        execute(dataVersion, path);
        if (!dataVersion.next()) {
            const QSqlError error = dataVersion.lastError();
            dataVersion.finish();
            throw storageFailure(QStringLiteral("Preferences store %1: %2").arg(path, errorText(error)));
        }
        const qint64 version = dataVersion.value(0).toLongLong();
        dataVersion.finish();

        if (!mirrorLoaded || version != mirrorVersion) {
            // Rows read after the version may already be newer than it; that
            // only costs one more reload later, never a stale value.
            mirrorLoaded = false;
            mirror.clear();
            execute(selectAll, path);
            while (selectAll.next()) {
                mirror.insert(selectAll.value(0).toString(),
                              Entry{valueType(selectAll.value(1).toString()), selectAll.value(2)});
            }
            const QSqlError error = selectAll.lastError();
            selectAll.finish();
            if (error.isValid()) {
                mirror.clear();
                throw storageFailure(QStringLiteral("Preferences store %1: %2").arg(path, errorText(error)));
            }
            mirrorVersion = version;
            mirrorLoaded = true;
        }

        if (QThread::currentThread()->loopLevel() > 0) {
            checkedThisTurn = true;
            QMetaObject::invokeMethod(&turnContext, [this] { checkedThisTurn = false; }, Qt::QueuedConnection);
        }
    }

    std::optional<QVariant> read(const QString &path, const QString &key, ValueType expected)
    {
        if (inTransaction)
            return lookup(select, path, key, expected);
        refreshMirror(path);
        const auto it = mirror.constFind(key);
        if (it == mirror.cend())
            return std::nullopt;
        checkType(path, key, it->type, expected);
        return it->value;
    }

    void write(const QString &path, const QString &key, const QVariant &value, ValueType type)
    {
        upsert.bindValue(0, key);
        upsert.bindValue(1, value);
        execute(upsert, path);
        upsert.finish();
        if (mirrorLoaded)
            mirror.insert(key, Entry{type, value});
    }

    void erase(const QString &path, const QString &key)
    {
        remove.bindValue(0, key);
        execute(remove, path);
        remove.finish();
        mirror.remove(key);
    }

    void eraseAll(const QString &path)
    {
        execute(removeAll, path);
        removeAll.finish();
        mirror.clear();
    }

    // Runs body inside BEGIN IMMEDIATE ... COMMIT. IMMEDIATE takes the write
    // lock before the first read, so a read-modify-write cannot interleave
    // with another process doing the same (a deferred transaction would read
    // a snapshot that may already be stale when it tries to write).
    template <typename Body>
    void inWriteTransaction(const QString &path, Body &&body)
    {
        execute(begin, path);
        inTransaction = true;
        try {
            body();
            execute(commit, path);
            inTransaction = false;
        } catch (...) {
            inTransaction = false;
            rollback.exec();
            rollback.finish();
            // The mirror may hold writes that were just rolled back.
            mirrorLoaded = false;
            mirror.clear();
            throw;
        }
    }
};

StorageService::StorageService(QString databasePath)
    : m_path(std::move(databasePath)),
      m_connectionName(QStringLiteral("wordmere-preferences-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{}

StorageService::~StorageService()
{
    close();
}

QString StorageService::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
         + QStringLiteral("/preferences.sqlite");
}

bool StorageService::isOpen() const
{
    return m_connection != nullptr;
}

void StorageService::close()
{
    // Every QSqlQuery and QSqlDatabase copy must be gone before the connection
    // is removed, or Qt keeps it alive and warns.
    m_connection.reset();
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void StorageService::init()
{
    if (m_connection)
        return;

    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw storageFailure(QStringLiteral("Cannot create the folder %1 for the preferences store.").arg(folder));

    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        if (!db.isValid())
            throw storageFailure(QStringLiteral("Preferences store %1: the SQLite driver of Qt is not available.").arg(m_path));
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            throw storageFailure(QStringLiteral("Cannot open the preferences store %1: %2")
                                     .arg(m_path, errorText(db.lastError())));
        }

        {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            const auto run = [&](const QString &sql) {
                if (!query.exec(sql))
                    failQuery(query, m_path);
                query.finish();
            };
            run(QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));

            // Check before anything is written: switching the journal mode or
            // creating the table would modify a file that is not ours or that
            // is damaged, and such a file must stay exactly as it is.
            const auto damaged = [&](const QString &reason) {
                return storageFailure(QStringLiteral("The preferences store %1 is damaged or is not a database (%2). "
                                                     "It was left unchanged; move it away to start with empty preferences.")
                                          .arg(m_path, reason));
            };
            if (!query.exec(QStringLiteral("PRAGMA quick_check")))
                throw damaged(errorText(query.lastError()));
            QStringList problems;
            while (query.next())
                problems << query.value(0).toString();
            const QSqlError stepError = query.lastError();
            query.finish();
            if (stepError.isValid())
                throw damaged(errorText(stepError));
            if (problems != QStringList{QStringLiteral("ok")})
                throw damaged(problems.join(QStringLiteral("; ")));

            // Every answer stores a score on the interface thread, so a commit
            // must not wait for the disk. WAL with synchronous = NORMAL: a
            // commit is appended to the write-ahead log and the log is flushed
            // to the disk only at checkpoints. A committed value is in the
            // file as soon as the call returns, so it survives the program
            // exiting or crashing at any point, and other running copies see
            // it at once; only a power loss or a crash of the system can take
            // back the last commits before a checkpoint, and the file stays
            // consistent even then. Full sync cost an fsync per answer, 0.2 ms
            // on an idle disk and 4 ms or more on a busy one. A queue that writes behind the interface would save
            // nothing more (a commit now costs about 10 us) but would turn
            // failed writes into late reports and need flushing before every
            // exit, reset and swap, so writes stay synchronous: a failure
            // still reaches the caller of the write that failed.
            // ReviewStore opens the same file with the same settings.
            run(QStringLiteral("PRAGMA journal_mode = WAL"));
            run(QStringLiteral("PRAGMA synchronous = NORMAL"));
            run(QStringLiteral("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value ANY) STRICT"));
        }

        auto connection = std::make_unique<Connection>(db);
        prepare(connection->select, QStringLiteral("SELECT typeof(value), value FROM prefs WHERE key = ?"), m_path);
        prepare(connection->selectAll, QStringLiteral("SELECT key, typeof(value), value FROM prefs"), m_path);
        prepare(connection->dataVersion, QStringLiteral("PRAGMA data_version"), m_path);
        prepare(connection->upsert,
                QStringLiteral("INSERT INTO prefs (key, value) VALUES (?, ?) "
                               "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                m_path);
        prepare(connection->remove, QStringLiteral("DELETE FROM prefs WHERE key = ?"), m_path);
        prepare(connection->removeAll, QStringLiteral("DELETE FROM prefs"), m_path);
        prepare(connection->begin, QStringLiteral("BEGIN IMMEDIATE"), m_path);
        prepare(connection->commit, QStringLiteral("COMMIT"), m_path);
        prepare(connection->rollback, QStringLiteral("ROLLBACK"), m_path);
        m_connection = std::move(connection);
    } catch (...) {
        close();
        throw;
    }
}

StorageService::Connection &StorageService::connection() const
{
    if (!m_connection)
        throw storageFailure(QStringLiteral("Preferences store %1 is used before init().").arg(m_path));
    return *m_connection;
}

std::optional<QString> StorageService::readText(const QString &key) const
{
    const std::optional<QVariant> value = connection().read(m_path, key, ValueType::Text);
    if (!value)
        return std::nullopt;
    return value->toString();
}

std::optional<qint64> StorageService::readInteger(const QString &key) const
{
    const std::optional<QVariant> value = connection().read(m_path, key, ValueType::Integer);
    if (!value)
        return std::nullopt;
    return value->toLongLong();
}

void StorageService::writeText(const QString &key, const QString &value)
{
    // Qt's driver binds a null QString as SQL NULL; an empty text stays a text.
    connection().write(m_path, key, value.isNull() ? QString(QLatin1StringView("")) : value, ValueType::Text);
}

void StorageService::writeInteger(const QString &key, qint64 value)
{
    connection().write(m_path, key, QVariant::fromValue(value), ValueType::Integer);
}

void StorageService::remove(const QString &key)
{
    connection().erase(m_path, key);
}

std::optional<QString> StorageService::getCustomLessonSetPath() const
{
    return readText(kCustomLessonSetPathKey);
}

void StorageService::setCustomLessonSetPath(const QString &path)
{
    writeText(kCustomLessonSetPathKey, path);
}

void StorageService::removeCustomLessonSetPath()
{
    remove(kCustomLessonSetPathKey);
}

std::optional<QString> StorageService::getLocaleOverride() const
{
    return readText(kLocaleOverrideKey);
}

void StorageService::setLocaleOverride(const QString &code)
{
    writeText(kLocaleOverrideKey, code);
}

QString StorageService::_getExerciseKey(const QString &lessonId, int index)
{
    return lessonId + QStringLiteral("_exercise_") + QString::number(index);
}

QString StorageService::_getLessonXpKey(const QString &lessonId)
{
    return lessonId + QStringLiteral("_xp");
}

int StorageService::getExerciseScore(const QString &lessonId, int index) const
{
    const QString key = _getExerciseKey(lessonId, index);
    return toInt(readInteger(key).value_or(0), key, m_path);
}

void StorageService::setExerciseScore(const QString &lessonId, int index, int score)
{
    const QString best = _getBestExerciseKey(lessonId, index);
    connection().inWriteTransaction(m_path, [&] {
        writeInteger(_getExerciseKey(lessonId, index), score);
        if (score > readInteger(best).value_or(0))
            writeInteger(best, score);
    });
}

void StorageService::resetExerciseScore(const QString &lessonId, int index)
{
    remove(_getExerciseKey(lessonId, index));
}

int StorageService::getLessonXp(const QString &lessonId) const
{
    const QString key = _getLessonXpKey(lessonId);
    return toInt(readInteger(key).value_or(0), key, m_path);
}

void StorageService::updateLessonXp(const QString &lessonId, int delta)
{
    const QString key = _getLessonXpKey(lessonId);
    connection().inWriteTransaction(m_path, [&] {
        // XP is an int for its readers: stay in [0, INT_MAX] whatever is stored.
        constexpr qint64 maxXp = std::numeric_limits<int>::max();
        const qint64 current = qBound<qint64>(0, readInteger(key).value_or(0), maxXp);
        writeInteger(key, qBound<qint64>(0, current + delta, maxXp));
    });
}

QByteArray StorageService::examResultQueueData() const
{
    const std::optional<QString> stored = readText(kPendingExamResultsKey);
    return stored ? stored->toUtf8() : QByteArray();
}

void StorageService::setExamResultQueueData(const QByteArray &data)
{
    if (data.isEmpty()) {
        remove(kPendingExamResultsKey);
        return;
    }
    writeText(kPendingExamResultsKey, QString::fromUtf8(data));
}

QString StorageService::_getBestExerciseKey(const QString &lessonId, int index)
{
    return lessonId + QStringLiteral("_best_") + QString::number(index);
}

int StorageService::getBestExerciseScore(const QString &lessonId, int index) const
{
    const QString key = _getBestExerciseKey(lessonId, index);
    return toInt(readInteger(key).value_or(0), key, m_path);
}

void StorageService::resetAllScores()
{
    connection().inWriteTransaction(m_path, [&] {
        const std::optional<QString> customPath = readText(kCustomLessonSetPathKey);
        // A student's undelivered exam result is not a score to reset.
        const std::optional<QString> pending = readText(kPendingExamResultsKey);
        connection().eraseAll(m_path);
        if (customPath)
            writeText(kCustomLessonSetPathKey, *customPath);
        if (pending)
            writeText(kPendingExamResultsKey, *pending);
    });
}
