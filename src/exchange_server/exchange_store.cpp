// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_store.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

// One thread's connection to one store; removed when the thread ends (or the
// store goes away on the thread that made it).
struct StoreConnection
{
    explicit StoreConnection(QString connectionName) : name(std::move(connectionName)) {}
    ~StoreConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    StoreConnection(const StoreConnection &) = delete;
    StoreConnection &operator=(const StoreConnection &) = delete;
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    QString name;
};

class ExchangeStore::Connection : public StoreConnection
{
public:
    using StoreConnection::StoreConnection;
    // The catalogue's statements, prepared once per connection (destroyed
    // before the connection closes).
    std::map<QString, std::unique_ptr<QSqlQuery>> statements;
};

namespace {

thread_local std::map<QString, std::unique_ptr<ExchangeStore::Connection>> t_connections;
std::atomic<int> s_storeCount{0};
std::atomic<int> s_threadCount{0};

int threadIndex()
{
    thread_local const int index = s_threadCount++;
    return index;
}

[[noreturn]] void fail(const QString &what, const QSqlError &error)
{
    throw StoreError(QString(what + QStringLiteral(": ") + error.text()).toStdString());
}

QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(QStringLiteral("cannot prepare a database query"), query.lastError());
    return query;
}

void exec(QSqlQuery &query, const char *what)
{
    if (!query.exec())
        fail(QString::fromLatin1(what), query.lastError());
}

void execPlain(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        fail(QStringLiteral("cannot set up the database (") + sql.left(60) + QLatin1Char(')'), query.lastError());
}

QVariant text(const QString &value)
{
    return QVariant(value.isNull() ? QString(QLatin1String("")) : value);
}

const QString kColumns = QStringLiteral(
    "code, directory, language, author_name, email, website, short_description, photo_base64, delete_hash, created_ms");

// Inserts also store the search text (bound at position 10).
const QString kInsertColumns = kColumns + QStringLiteral(", search_text");

LessonSetRecord readRecord(const QSqlQuery &query)
{
    LessonSetRecord r;
    r.code = query.value(0).toString();
    r.directory = query.value(1).toString();
    r.language = query.value(2).toString();
    r.authorName = query.value(3).toString();
    r.email = query.value(4).toString();
    r.website = query.value(5).toString();
    r.shortDescription = query.value(6).toString();
    if (!query.value(7).isNull())
        r.photoBase64 = query.value(7).toString();
    r.deleteHash = query.value(8).toString();
    r.createdMs = query.value(9).toLongLong();
    return r;
}

QList<LessonSetRecord> readRecords(QSqlQuery &query)
{
    QList<LessonSetRecord> sets;
    while (query.next())
        sets.append(readRecord(query));
    return sets;
}

void bindRecord(QSqlQuery &query, const LessonSetRecord &r)
{
    query.bindValue(0, r.code);
    query.bindValue(1, r.directory);
    query.bindValue(2, r.language);
    query.bindValue(3, text(r.authorName));
    query.bindValue(4, text(r.email));
    query.bindValue(5, text(r.website));
    query.bindValue(6, text(r.shortDescription));
    query.bindValue(7, r.photoBase64 ? QVariant(*r.photoBase64) : QVariant(QMetaType(QMetaType::QString)));
    query.bindValue(8, text(r.deleteHash));
    query.bindValue(9, r.createdMs);
    query.bindValue(10, ExchangeStore::searchText(r.authorName, r.shortDescription));
}

// A LIKE pattern that matches `word` literally anywhere (escape character '!').
QString containsPattern(const QString &word)
{
    QString escaped;
    for (const QChar c : word) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('!');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The search index (SQLite's FTS5 with trigrams) holds the public sets only.
// Its rowid follows the catalogue's order: created_ms times kOrderBucket plus a
// number unique among the sets shared in that millisecond, so that the index
// yields the newest matches first and a page stops after its own rows.
constexpr int kOrderBits = 20;
constexpr qint64 kOrderBucket = qint64(1) << kOrderBits;
const QString kBucket = QString::number(kOrderBucket);

// Words of three characters or more narrow the rows through the trigram index;
// shorter ones have no trigram and are matched with LIKE.
bool indexable(const QString &word)
{
    return word.toUcs4().size() >= 3;
}

// An FTS5 phrase: the text verbatim, its double quotes doubled.
QString ftsPhrase(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The language as the index holds it: braced, so that even two-letter codes
// make trigrams and "en" never matches "eng".
QString indexedLanguage(const QString &language)
{
    return QLatin1Char('{') + language + QLatin1Char('}');
}

// The rowid the trigger's `row` ("new") takes in the index, as SQL: the next
// free one among the sets shared in its millisecond.
QString orderKey(const char *row)
{
    const QString ms = QString::fromLatin1(row) + QStringLiteral(".created_ms");
    return QStringLiteral("COALESCE((SELECT MAX(rowid) + 1 FROM catalogue_search WHERE rowid >= %1 * %2"
                          " AND rowid < (%1 + 1) * %2), %1 * %2)").arg(ms, kBucket);
}


// "postgresql://user:pw@host:port/db?host=/dir&sslmode=require" or
// "host=/dir dbname=db user=u" (also separated by ';').
void configurePostgres(QSqlDatabase &db, const QString &connection)
{
    QStringList options;
    auto apply = [&](const QString &key, const QString &value) {
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr"))
            db.setHostName(value);
        else if (key == QLatin1String("port"))
            db.setPort(value.toInt());
        else if (key == QLatin1String("dbname"))
            db.setDatabaseName(value);
        else if (key == QLatin1String("user"))
            db.setUserName(value);
        else if (key == QLatin1String("password"))
            db.setPassword(value);
        else if (!key.isEmpty())
            options.append(key + QLatin1Char('=') + value);
    };
    if (connection.startsWith(QLatin1String("postgresql://")) || connection.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(connection);
        if (!url.isValid())
            throw StoreError("the PostgreSQL address cannot be read");
        if (!url.host().isEmpty())
            db.setHostName(url.host());
        if (url.port() > 0)
            db.setPort(url.port());
        const QString name = url.path().mid(1);
        if (!name.isEmpty())
            db.setDatabaseName(name);
        if (!url.userName().isEmpty())
            db.setUserName(url.userName());
        if (!url.password().isEmpty())
            db.setPassword(url.password());
        for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            apply(key, value);
    } else {
        QString rest = connection;
        if (rest.startsWith(QLatin1String("QPSQL:")))
            rest = rest.mid(6);
        for (const QString &part : rest.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)) {
            const qsizetype eq = part.indexOf(QLatin1Char('='));
            apply(part.left(eq).trimmed(), eq < 0 ? QString() : part.mid(eq + 1).trimmed());
        }
    }
    if (!options.isEmpty())
        db.setConnectOptions(options.join(QLatin1Char(';')));
}

} // namespace

ExchangeStore::ExchangeStore(QString dataFolder, QString connection)
    : m_dataFolder(std::move(dataFolder)), m_connection(std::move(connection)),
      m_namePrefix(QStringLiteral("wordmere-exchange-%1-").arg(s_storeCount++)),
      m_postgres(!m_connection.isEmpty())
{
}

ExchangeStore::~ExchangeStore()
{
    // Connections of other threads end with their threads.
    for (auto it = t_connections.begin(); it != t_connections.end();) {
        if (it->first.startsWith(m_namePrefix))
            it = t_connections.erase(it);
        else
            ++it;
    }
}

ExchangeStore::Connection &ExchangeStore::connection() const
{
    const QString name = m_namePrefix + QString::number(threadIndex());
    auto it = t_connections.find(name);
    if (it != t_connections.end() && it->second->db().isOpen())
        return *it->second;
    if (it != t_connections.end())
        t_connections.erase(it);

    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                    name);
        if (!db.isValid()) {
            problem = m_postgres ? QStringLiteral("the PostgreSQL driver of QtSql (QPSQL) is not installed")
                                 : QStringLiteral("the SQLite driver of QtSql (QSQLITE) is not installed");
        } else {
            if (m_postgres) {
                configurePostgres(db, m_connection);
            } else {
                QDir().mkpath(m_dataFolder);
                db.setDatabaseName(QDir(m_dataFolder).filePath(QStringLiteral("exchange.sqlite")));
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            }
            if (!db.open())
                problem = QStringLiteral("cannot open the database: ") + db.lastError().text();
        }
    }
    auto holder = std::make_unique<Connection>(name);
    if (!problem.isEmpty())
        throw StoreError(problem.toStdString());
    if (!m_postgres) {
        execPlain(holder->db(), QStringLiteral("PRAGMA journal_mode=WAL"));
        execPlain(holder->db(), QStringLiteral("PRAGMA synchronous=FULL"));
    }
    return *t_connections.emplace(name, std::move(holder)).first->second;
}

void ExchangeStore::open()
{
    const QSqlDatabase db = connection().db();
    execPlain(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS lesson_sets ("
        " code TEXT PRIMARY KEY, directory TEXT NOT NULL, language TEXT NOT NULL,"
        " author_name TEXT NOT NULL, email TEXT NOT NULL, website TEXT NOT NULL,"
        " short_description TEXT NOT NULL, photo_base64 TEXT, delete_hash TEXT NOT NULL,"
        " created_ms BIGINT NOT NULL, search_text TEXT)"));
    // Databases made before searching lack the search text: add it and fill it in.
    if (m_postgres) {
        execPlain(db, QStringLiteral("ALTER TABLE lesson_sets ADD COLUMN IF NOT EXISTS search_text TEXT"));
    } else {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT search_text FROM lesson_sets LIMIT 1")))
            execPlain(db, QStringLiteral("ALTER TABLE lesson_sets ADD COLUMN search_text TEXT"));
    }
    {
        QSqlQuery missing = prepared(db, QStringLiteral(
            "SELECT code, author_name, short_description FROM lesson_sets WHERE search_text IS NULL"));
        exec(missing, "cannot read the lesson sets");
        QList<std::pair<QString, QString>> fills;
        while (missing.next())
            fills.append({missing.value(0).toString(), searchText(missing.value(1).toString(), missing.value(2).toString())});
        QSqlQuery fill = prepared(db, QStringLiteral("UPDATE lesson_sets SET search_text = ? WHERE code = ?"));
        for (const auto &[code, searchable] : std::as_const(fills)) {
            fill.bindValue(0, searchable);
            fill.bindValue(1, code);
            exec(fill, "cannot store a lesson set's search text");
        }
    }
    execPlain(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS lesson_sets_catalogue ON lesson_sets (directory, language, created_ms)"));
    // Catalogue pages walk these in their order and stop after one page; a
    // search (and its count) reads the search text from the index itself and
    // visits the table only for the entries of the page.
    execPlain(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS lesson_sets_search ON lesson_sets (directory, created_ms, code, search_text)"));
    execPlain(db, QStringLiteral(
        "CREATE INDEX IF NOT EXISTS lesson_sets_language_search ON lesson_sets"
        " (directory, language, created_ms, code, search_text)"));
    openSearchIndex(db);
    execPlain(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tutor_addresses (code TEXT NOT NULL, address TEXT NOT NULL,"
        " PRIMARY KEY (address, code))"));
    execPlain(db, QStringLiteral(
        "CREATE TABLE IF NOT EXISTS exchange_meta (name TEXT PRIMARY KEY, value BIGINT NOT NULL)"));
    execPlain(db, QStringLiteral(
        "INSERT INTO exchange_meta (name, value) VALUES ('catalogue_version', 1) ON CONFLICT (name) DO NOTHING"));
    execPlain(db, QStringLiteral("CREATE TABLE IF NOT EXISTS exam_results (")
                      + (m_postgres ? QStringLiteral("id BIGSERIAL PRIMARY KEY,")
                                    : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT,"))
                      + QStringLiteral(
                          " received_ms BIGINT NOT NULL, student_name TEXT NOT NULL, lesson_name TEXT NOT NULL,"
                          " score BIGINT NOT NULL, total_score BIGINT NOT NULL, time_taken BIGINT NOT NULL,"
                          " mistakes TEXT NOT NULL, exam_email TEXT NOT NULL, sender TEXT NOT NULL)"));
}

void ExchangeStore::openSearchIndex(const QSqlDatabase &db)
{
    m_searchIndex = false;
    if (m_postgres) {
        // pg_trgm lets the planner answer `search_text LIKE '%word%'` from a
        // GIN index; without it (no right to create the extension) searches
        // read every row, as they did before.
        QSqlQuery extension(db);
        if (!extension.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"))) {
            // A second instance may have created it at the same moment.
            QSqlQuery present(db);
            if (!present.exec(QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm'")) || !present.next()) {
                static std::once_flag logged;
                std::call_once(logged, [&] {
                    qWarning("exchange store: the pg_trgm extension cannot be created (%s); searches read every set",
                             qPrintable(extension.lastError().text()));
                });
                return;
            }
        }
        QSqlQuery index(db);
        if (!index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS lesson_sets_search_trigrams ON lesson_sets"
                                       " USING gin (search_text gin_trgm_ops) WHERE directory = 'public'"))) {
            static std::once_flag logged;
            std::call_once(logged, [&] {
                qWarning("exchange store: cannot build the search index (%s); searches read every set",
                         qPrintable(index.lastError().text()));
            });
            return;
        }
        m_searchIndex = true;
        return;
    }

    // The index, its filling from the sets already stored and the triggers
    // that keep it in step with every later insert, delete and move all
    // commit together: a crash leaves either no index or a complete one.
    auto complete = [&db] {
        QSqlQuery present = prepared(db, QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'catalogue_search') OR (type = 'trigger'"
            " AND name IN ('catalogue_search_insert', 'catalogue_search_delete', 'catalogue_search_update'))"));
        exec(present, "cannot read the database's tables");
        const bool all = present.next() && present.value(0).toInt() == 4;
        present.finish();
        return all;
    };
    if (complete()) {
        m_searchIndex = true;
        return;
    }
    // Writing from the start, so that another process opening the same
    // database at this moment waits rather than fails.
    execPlain(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        QSqlQuery existing = prepared(db, QStringLiteral(
            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'catalogue_search'"));
        exec(existing, "cannot read the database's tables");
        const bool exists = existing.next();
        existing.finish();
        if (!exists) {
            QSqlQuery create(db);
            if (!create.exec(QStringLiteral(
                    "CREATE VIRTUAL TABLE catalogue_search USING fts5(search_text, language,"
                    " created_ms UNINDEXED, code UNINDEXED, tokenize = 'trigram case_sensitive 1')"))) {
                execPlain(db, QStringLiteral("ROLLBACK"));
                static std::once_flag logged;
                std::call_once(logged, [&] {
                    qWarning("exchange store: SQLite has no FTS5 trigram index (%s); searches read every set",
                             qPrintable(create.lastError().text()));
                });
                return;
            }
            execPlain(db, QStringLiteral(
                "INSERT INTO catalogue_search (rowid, search_text, language, created_ms, code)"
                " SELECT created_ms * %1 + ROW_NUMBER() OVER (PARTITION BY created_ms ORDER BY code) - 1,"
                " search_text, '{' || language || '}', created_ms, code FROM lesson_sets WHERE directory = 'public'")
                              .arg(kBucket));
        }
        const QString insertNew = QStringLiteral(
            "INSERT INTO catalogue_search (rowid, search_text, language, created_ms, code)"
            " SELECT %1, new.search_text, '{' || new.language || '}', new.created_ms, new.code"
            " WHERE new.directory = 'public';").arg(orderKey("new"));
        const QString deleteOld = QStringLiteral(
            "DELETE FROM catalogue_search WHERE old.directory = 'public' AND rowid >= old.created_ms * %1"
            " AND rowid < (old.created_ms + 1) * %1 AND code = old.code;").arg(kBucket);
        execPlain(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS catalogue_search_insert AFTER INSERT ON lesson_sets"
                                     " BEGIN ") + insertNew + QStringLiteral(" END"));
        execPlain(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS catalogue_search_delete AFTER DELETE ON lesson_sets"
                                     " BEGIN ") + deleteOld + QStringLiteral(" END"));
        execPlain(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS catalogue_search_update AFTER UPDATE OF"
                                     " directory, language, created_ms, code, search_text ON lesson_sets BEGIN ")
                          + deleteOld + QLatin1Char(' ') + insertNew + QStringLiteral(" END"));
        execPlain(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    m_searchIndex = true;
}

void ExchangeStore::bumpCatalogueVersion(Connection &c)
{
    QSqlQuery query = prepared(c.db(), QStringLiteral(
        "UPDATE exchange_meta SET value = value + 1 WHERE name = 'catalogue_version'"));
    exec(query, "cannot record a catalogue change");
}

bool ExchangeStore::insert(const LessonSetRecord &record)
{
    Connection &c = connection();
    if (find(record.code))
        return false;
    QSqlQuery query = prepared(c.db(), QStringLiteral("INSERT INTO lesson_sets (") + kInsertColumns
                                           + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bindRecord(query, record);
    QSqlDatabase db = c.db();
    if (!db.transaction())
        fail(QStringLiteral("cannot start a transaction"), db.lastError());
    if (!query.exec()) {
        db.rollback();
        // A second instance may have taken the code between the look-up and now.
        if (find(record.code))
            return false;
        fail(QStringLiteral("cannot store the lesson set"), query.lastError());
    }
    QSqlQuery tutor = prepared(db, QStringLiteral("INSERT INTO tutor_addresses (code, address) VALUES (?, ?)"));
    QStringList addresses;
    for (const QString &address : record.tutorAddresses)
        if (!addresses.contains(address.toLower()))
            addresses.append(address.toLower());
    for (const QString &address : std::as_const(addresses)) {
        tutor.bindValue(0, record.code);
        tutor.bindValue(1, address);
        if (!tutor.exec()) {
            db.rollback();
            fail(QStringLiteral("cannot store the lesson set's tutor addresses"), tutor.lastError());
        }
    }
    if (record.directory == QLatin1String("public"))
        bumpCatalogueVersion(c);
    if (!db.commit())
        fail(QStringLiteral("cannot commit the lesson set"), db.lastError());
    return true;
}

void ExchangeStore::insertMany(const QList<LessonSetRecord> &records)
{
    Connection &c = connection();
    QSqlDatabase db = c.db();
    if (!db.transaction())
        fail(QStringLiteral("cannot start a transaction"), db.lastError());
    QSqlQuery query = prepared(db, QStringLiteral("INSERT INTO lesson_sets (") + kInsertColumns
                                       + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const LessonSetRecord &record : records) {
        bindRecord(query, record);
        if (!query.exec()) {
            db.rollback();
            fail(QStringLiteral("cannot store the lesson sets"), query.lastError());
        }
    }
    bumpCatalogueVersion(c);
    if (!db.commit())
        fail(QStringLiteral("cannot commit the lesson sets"), db.lastError());
}

std::optional<LessonSetRecord> ExchangeStore::find(const QString &code) const
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral("SELECT ") + kColumns
                                                      + QStringLiteral(" FROM lesson_sets WHERE code = ?"));
    query.bindValue(0, code);
    exec(query, "cannot look up a lesson set");
    if (!query.next())
        return std::nullopt;
    return readRecord(query);
}

QList<LessonSetRecord> ExchangeStore::publicSets(const QString &language) const
{
    QString sql = QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM lesson_sets WHERE directory = 'public'");
    if (!language.isEmpty())
        sql += QStringLiteral(" AND language = ?");
    sql += QStringLiteral(" ORDER BY created_ms DESC, code");
    QSqlQuery query = prepared(connection().db(), sql);
    if (!language.isEmpty())
        query.bindValue(0, language);
    exec(query, "cannot read the catalogue");
    return readRecords(query);
}

QString ExchangeStore::foldForSearch(const QString &text)
{
    return text.toCaseFolded().simplified();
}

QString ExchangeStore::searchText(const QString &authorName, const QString &shortDescription)
{
    // A line break between the two, so that no search word spans both.
    return foldForSearch(authorName) + QLatin1Char('\n') + foldForSearch(shortDescription);
}

namespace {

// The columns of kColumns, without the photo (an empty text when there is
// one) and the password hash, for readRecord.
const QString kPageColumns = QStringLiteral(
    "SELECT code, directory, language, author_name, email, website, short_description,"
    " CASE WHEN photo_base64 IS NULL THEN NULL ELSE '' END, '', created_ms FROM lesson_sets");

// The words a search must find. A word found inside another one (or twice)
// adds nothing: the longer word's match implies it, and each word left costs
// a condition.
QStringList searchWords(const QString &search)
{
    QStringList words = ExchangeStore::foldForSearch(search).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Longest first, so that a word's containers come before it.
    std::stable_sort(words.begin(), words.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList needed;
    for (const QString &word : std::as_const(words)) {
        if (std::none_of(needed.cbegin(), needed.cend(), [&](const QString &longer) { return longer.contains(word); }))
            needed.append(word);
    }
    return needed;
}

// Reads up to `limit` entries of a page from `query` (which asks for one
// more, in the catalogue's order); the one more only says a next page exists.
void readPage(QSqlQuery &query, int limit, CataloguePage &page)
{
    while (query.next()) {
        if (page.items.size() == limit) {
            const LessonSetRecord &last = page.items.constLast();
            page.next = std::make_pair(last.createdMs, last.code);
            break;
        }
        page.items.append(readRecord(query));
    }
}

// A statement of the connection's cache, executed; finished when it goes, so
// that no read transaction outlives its use (a later read sees later writes).
class Statement
{
public:
    explicit Statement(QSqlQuery &query) : m_query(query) {}
    ~Statement() { m_query.finish(); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    QSqlQuery &operator*() { return m_query; }
    QSqlQuery *operator->() { return &m_query; }

private:
    QSqlQuery &m_query;
};

Statement run(ExchangeStore::Connection &c, const QString &sql, const QVariantList &values, const char *what)
{
    auto it = c.statements.find(sql);
    if (it == c.statements.end()) {
        // Bounded: searches with many words make statements of their own.
        if (c.statements.size() >= 256)
            c.statements.clear();
        it = c.statements.emplace(sql, std::make_unique<QSqlQuery>(prepared(c.db(), sql))).first;
    }
    QSqlQuery &query = *it->second;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    exec(query, what);
    return Statement(query);
}

} // namespace

CataloguePage ExchangeStore::publicPage(const CatalogueQuery &request) const
{
    const QStringList words = searchWords(request.search);
    if (!m_postgres && m_searchIndex && std::any_of(words.begin(), words.end(), indexable)) {
        if (std::optional<CataloguePage> page = indexedPage(request, words))
            return *std::move(page);
    }

    // Walks the catalogue's order (PostgreSQL's planner picks its trigram
    // index for rare words by itself) and reads the search text from the index.
    QString where = QStringLiteral(" WHERE directory = 'public'");
    QVariantList values;
    if (!request.language.isEmpty()) {
        where += QStringLiteral(" AND language = ?");
        values.append(request.language);
    }
    for (const QString &word : words) {
        where += QStringLiteral(" AND search_text LIKE ? ESCAPE '!'");
        values.append(containsPattern(word));
    }
    Connection &c = connection();
    const qint64 version = catalogueVersion();

    CataloguePage page;
    page.total = searchCount(c, QStringLiteral("SELECT COUNT(*) FROM lesson_sets") + where, values, version);

    QString sql = kPageColumns + where;
    QVariantList pageValues = values;
    if (request.after) {
        sql += QStringLiteral(" AND (created_ms < ? OR (created_ms = ? AND code < ?))");
        pageValues << request.after->first << request.after->first << request.after->second;
    }
    const int limit = std::max(1, request.limit);
    sql += QStringLiteral(" ORDER BY created_ms DESC, code DESC LIMIT ?");
    pageValues.append(limit + 1);
    Statement query = run(c, sql, pageValues, "cannot read the catalogue");
    readPage(*query, limit, page);
    return page;
}

std::optional<CataloguePage> ExchangeStore::indexedPage(const CatalogueQuery &request, const QStringList &words) const
{
    // The index's phrase match of a word is the same as LIKE on the folded
    // search text. The plan, from the number of sets each long word matches
    // in every language (counted up to SearchPlan::rareMatches, each a short
    // walk of the index; a count within the language would walk the word's
    // matches in every other language first):
    // - a rare word narrows the rows through the index, with the language;
    //   every other word is checked on those few rows' own search text;
    // - only common words, within one language: the language's sets are
    //   bounded in number, the index's matches are not, so the catalogue's
    //   order is walked;
    // - only common words, every language: every long word through the index
    //   (the count reads the index only), short ones on the matches' text.
    const QString from = QStringLiteral(" FROM catalogue_search WHERE catalogue_search MATCH ?");
    QString language;
    if (!request.language.isEmpty())
        language = QStringLiteral(" AND language : ") + ftsPhrase(indexedLanguage(request.language));
    Connection &c = connection();
    // Read before the counts: a change after it only empties them for later requests.
    const qint64 version = catalogueVersion();
    auto column = [](const QString &word) -> QString { return QStringLiteral("search_text : ") + ftsPhrase(word); };

    QString rarest;
    qint64 fewest = m_plan.rareMatches + 1;
    for (const QString &word : words) {
        if (!indexable(word))
            continue;
        const qint64 matches =
            searchCount(c, QStringLiteral("SELECT COUNT(*) FROM (SELECT 1") + from + QStringLiteral(" LIMIT ?)"),
                        {column(word), m_plan.rareMatches + 1}, version);
        if (matches < fewest) {
            fewest = matches;
            rarest = word;
        }
    }
    QStringList terms;
    QString filter;
    QVariantList filterValues;
    for (const QString &word : words) {
        if (rarest.isEmpty() && indexable(word)) {
            terms.append(column(word));
        } else if (word != rarest) {
            filter += QStringLiteral(" AND search_text LIKE ? ESCAPE '!'");
            filterValues.append(containsPattern(word));
        }
    }
    if (!rarest.isEmpty())
        terms.append(column(rarest));
    else if (!request.language.isEmpty())
        return std::nullopt;
    const QString match = terms.join(QStringLiteral(" AND ")) + language;

    CataloguePage page;
    if (rarest.isEmpty() && !filter.isEmpty()) {
        if (searchCount(c, QStringLiteral("SELECT COUNT(*)") + from, {match}, version) > m_plan.filteredMatchBudget)
            return std::nullopt;
    }
    page.total = searchCount(c, QStringLiteral("SELECT COUNT(*)") + from + filter, QVariantList{match} + filterValues,
                             version);

    QString after;
    QVariantList afterValues;
    if (request.after) {
        const qint64 ms = request.after->first;
        qint64 bound = 0;
        // Sets of the cursor's millisecond and older; a cursor far outside any
        // clock's range (none this server gave) is only filtered.
        if (!__builtin_add_overflow(ms, 1, &bound) && !__builtin_mul_overflow(bound, kOrderBucket, &bound)) {
            after += QStringLiteral(" AND rowid < ?");
            afterValues.append(bound);
        }
        after += QStringLiteral(" AND (created_ms < ? OR (created_ms = ? AND code < ?))");
        afterValues << ms << ms << request.after->second;
    }
    const int limit = std::max(1, request.limit);
    if (page.total == 0)
        return page;
    QString range;
    QVariantList rangeValues;
    if (page.total > limit) {
        // The newest limit + 1 matches by the index's order; the sets shared in
        // the millisecond of the last of them may order among themselves by
        // code otherwise, so the page takes all of that millisecond and sorts.
        // (With no more matches than a page, the page sorts them all.)
        Statement newest = run(c, QStringLiteral("SELECT rowid") + from + filter + after
                                       + QStringLiteral(" ORDER BY rowid DESC LIMIT ?"),
                               QVariantList{match} + filterValues + afterValues + QVariantList{limit + 1},
                               "cannot read the catalogue");
        qint64 oldest = 0;
        int found = 0;
        while (newest->next()) {
            oldest = newest->value(0).toLongLong();
            ++found;
        }
        if (found == 0)
            return page;
        if (found > limit) {
            range = QStringLiteral(" AND rowid >= ?");
            rangeValues.append((oldest >> kOrderBits) * kOrderBucket); // its millisecond's first rowid
        }
    }
    Statement query = run(c, kPageColumns + QStringLiteral(" WHERE code IN (SELECT code") + from + filter + after + range
                                  + QStringLiteral(" ORDER BY created_ms DESC, code DESC LIMIT ?)"
                                                   " ORDER BY created_ms DESC, code DESC"),
                          QVariantList{match} + filterValues + afterValues + rangeValues + QVariantList{limit + 1},
                          "cannot read the catalogue");
    readPage(*query, limit, page);
    return page;
}

qint64 ExchangeStore::searchCount(Connection &c, const QString &sql, const QVariantList &values, qint64 version) const
{
    QString key = sql;
    for (const QVariant &value : values)
        key += QChar(0x1F) + value.toString();
    {
        const std::lock_guard lock(m_countsMutex);
        if (m_countsVersion != version) {
            m_counts.clear();
            m_countsVersion = version;
        }
        const auto known = m_counts.constFind(key);
        if (known != m_counts.constEnd())
            return *known;
    }
    Statement query = run(c, sql, values, "cannot count the catalogue");
    const qint64 count = query->next() ? query->value(0).toLongLong() : 0;
    const std::lock_guard lock(m_countsMutex);
    // Kept only for the version it was counted in; bounded against a flood
    // of searches that are all different.
    if (m_countsVersion == version) {
        if (m_counts.size() >= 20000)
            m_counts.clear();
        m_counts.insert(key, count);
    }
    return count;
}

std::optional<QString> ExchangeStore::publicPhoto(const QString &code) const
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral(
        "SELECT photo_base64 FROM lesson_sets WHERE code = ? AND directory = 'public' AND photo_base64 IS NOT NULL"));
    query.bindValue(0, code);
    exec(query, "cannot look up a photo");
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

QList<LessonSetRecord> ExchangeStore::allSets() const
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral("SELECT ") + kColumns
                                                      + QStringLiteral(" FROM lesson_sets ORDER BY created_ms DESC, code"));
    exec(query, "cannot read the lesson sets");
    return readRecords(query);
}

QList<LessonSetRecord> ExchangeStore::placements() const
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral("SELECT code, directory, language FROM lesson_sets"));
    exec(query, "cannot read the lesson sets");
    QList<LessonSetRecord> sets;
    while (query.next()) {
        LessonSetRecord r;
        r.code = query.value(0).toString();
        r.directory = query.value(1).toString();
        r.language = query.value(2).toString();
        sets.append(r);
    }
    return sets;
}

bool ExchangeStore::setDirectory(const QString &code, const QString &directory)
{
    Connection &c = connection();
    QSqlQuery query = prepared(c.db(), QStringLiteral("UPDATE lesson_sets SET directory = ? WHERE code = ?"));
    query.bindValue(0, directory);
    query.bindValue(1, code);
    exec(query, "cannot move the lesson set");
    if (query.numRowsAffected() < 1)
        return false;
    bumpCatalogueVersion(c);
    return true;
}

bool ExchangeStore::remove(const QString &code)
{
    Connection &c = connection();
    QSqlQuery tutors = prepared(c.db(), QStringLiteral("DELETE FROM tutor_addresses WHERE code = ?"));
    tutors.bindValue(0, code);
    exec(tutors, "cannot delete the lesson set's tutor addresses");
    QSqlQuery query = prepared(c.db(), QStringLiteral("DELETE FROM lesson_sets WHERE code = ?"));
    query.bindValue(0, code);
    exec(query, "cannot delete the lesson set");
    if (query.numRowsAffected() < 1)
        return false;
    bumpCatalogueVersion(c);
    return true;
}

bool ExchangeStore::hostsTutorAddress(const QString &address) const
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral("SELECT 1 FROM tutor_addresses WHERE address = ? LIMIT 1"));
    query.bindValue(0, address.toLower());
    exec(query, "cannot look up a tutor address");
    return query.next();
}

qint64 ExchangeStore::count() const
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral("SELECT COUNT(*) FROM lesson_sets"));
    exec(query, "cannot count the lesson sets");
    return query.next() ? query.value(0).toLongLong() : 0;
}

qint64 ExchangeStore::catalogueVersion() const
{
    // Asked by every catalogue request.
    Statement query = run(connection(), QStringLiteral("SELECT value FROM exchange_meta WHERE name = 'catalogue_version'"),
                          {}, "cannot read the catalogue version");
    return query->next() ? query->value(0).toLongLong() : 0;
}

void ExchangeStore::addExamResult(const ExamResultRecord &r)
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral(
        "INSERT INTO exam_results (received_ms, student_name, lesson_name, score, total_score, time_taken,"
        " mistakes, exam_email, sender) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.bindValue(0, QDateTime::currentMSecsSinceEpoch());
    query.bindValue(1, text(r.studentName));
    query.bindValue(2, text(r.lessonName));
    query.bindValue(3, r.score);
    query.bindValue(4, r.totalScore);
    query.bindValue(5, r.timeTaken);
    query.bindValue(6, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(r.mistakes)).toJson(QJsonDocument::Compact)));
    query.bindValue(7, text(r.examEmail));
    query.bindValue(8, text(r.senderAddress));
    exec(query, "cannot store the exam result");
}

qint64 ExchangeStore::examResultCount() const
{
    QSqlQuery query = prepared(connection().db(), QStringLiteral("SELECT COUNT(*) FROM exam_results"));
    exec(query, "cannot count the exam results");
    return query.next() ? query.value(0).toLongLong() : 0;
}
