// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

// One shared lesson set as the exchange keeps it. `directory` is where its
// package lies: "public", "unapproved" or "private".
struct LessonSetRecord
{
    QString code;
    QString directory;
    QString language;
    QString authorName;
    QString email;
    QString website;
    QString shortDescription;
    std::optional<QString> photoBase64;
    QString deleteHash;      // Argon2id string; empty when the author gave no password
    QStringList tutorAddresses;  // exam_email of its lessons (stored by insert, not read back)
    qint64 createdMs = 0;    // milliseconds since the epoch
};

// One page of the public catalogue, in its stable order: newest first, then
// by code (descending) among sets shared in the same millisecond.
struct CatalogueQuery
{
    QString language;       // empty: every language
    QString search;         // words that must all occur in the author's name or the description
    int limit = 30;
    // The page starts after this entry (the last of the previous page).
    std::optional<std::pair<qint64, QString>> after;
};

// Where an indexed search changes its plan (see ExchangeStore::publicPage);
// each plan answers the same.
struct SearchPlan
{
    // A word matching at most this many sets narrows a search by itself.
    qint64 rareMatches = 500;
    // With a filter of LIKE on short words, an indexed search reads each
    // match's row; beyond this many matches walking the catalogue's order is cheaper.
    qint64 filteredMatchBudget = 4000;
};

struct CataloguePage
{
    QList<LessonSetRecord> items;   // photoBase64 is set to an empty text when the set has a photo
    std::optional<std::pair<qint64, QString>> next;
    qint64 total = 0;               // entries matching the query, on every page
};

struct ExamResultRecord
{
    QString studentName;
    QString lessonName;
    qint64 score = 0;
    qint64 totalScore = 0;
    qint64 timeTaken = 0;
    QStringList mistakes;
    QString examEmail;
    QString senderAddress;
};

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The exchange's database: the lesson sets and the posted exam results.
// SQLite (one file in the data folder) unless a PostgreSQL connection is
// given, which several server instances can share. Safe to use from any
// thread: each thread gets its own connection (QtSql connections belong to
// the thread that opened them). Every failure throws StoreError.
class ExchangeStore
{
public:
    // `connection`: empty for SQLite in `dataFolder`; "postgresql://user:pw@host:port/db?host=/socket/dir";
    // or a key=value list such as "host=/run/pg dbname=exchange user=x".
    ExchangeStore(QString dataFolder, QString connection = {});
    ~ExchangeStore();
    ExchangeStore(const ExchangeStore &) = delete;
    ExchangeStore &operator=(const ExchangeStore &) = delete;

    // Opens the database on this thread and creates the tables if missing.
    void open();
    bool isPostgres() const { return m_postgres; }

    // False when the code is taken.
    bool insert(const LessonSetRecord &record);
    std::optional<LessonSetRecord> find(const QString &code) const;
    // Public sets, newest first; all languages when `language` is empty.
    QList<LessonSetRecord> publicSets(const QString &language = {}) const;
    // A page of public sets, answered from the indexes; the photos are not read.
    CataloguePage publicPage(const CatalogueQuery &query) const;
    // The photo of a public set, as stored (base64); none for other sets.
    std::optional<QString> publicPhoto(const QString &code) const;
    void setSearchPlan(const SearchPlan &plan) { m_plan = plan; }
    // What searches match against: the author's name and the description,
    // case-folded, so that every back end compares them the same way.
    static QString searchText(const QString &authorName, const QString &shortDescription);
    static QString foldForSearch(const QString &text);

    // Every set, newest first (for the list command).
    QList<LessonSetRecord> allSets() const;
    // Every set's code, directory and language only (start-up recovery).
    QList<LessonSetRecord> placements() const;
    bool setDirectory(const QString &code, const QString &directory);
    bool remove(const QString &code);
    qint64 count() const;
    // Whether a stored set names `address` (lower case) as a tutor's.
    bool hostsTutorAddress(const QString &address) const;

    // Raised by every change that can alter the public catalogue; replies
    // cached by one instance stay valid while it holds.
    qint64 catalogueVersion() const;

    void addExamResult(const ExamResultRecord &result);
    qint64 examResultCount() const;

    // Inserts many sets in one transaction (benchmarks and imports).
    void insertMany(const QList<LessonSetRecord> &records);

    class Connection; // one thread's connection

private:
    Connection &connection() const;
    void bumpCatalogueVersion(Connection &c);
    void openSearchIndex(const QSqlDatabase &db);
    std::optional<CataloguePage> indexedPage(const CatalogueQuery &query, const QStringList &words) const;
    // COUNT(*) of a search statement, kept while the catalogue version holds.
    qint64 searchCount(Connection &c, const QString &sql, const QVariantList &values, qint64 version) const;

    QString m_dataFolder;
    QString m_connection;
    QString m_namePrefix;
    bool m_postgres = false;
    // Set by open(): searches narrow the rows through a trigram index.
    std::atomic<bool> m_searchIndex{false};
    SearchPlan m_plan;
    // Counts of searches in the catalogue of m_countsVersion. Many learners
    // search the same common words, and counting a word most sets share is
    // the costly part of a page; any change to the catalogue empties them.
    mutable std::mutex m_countsMutex;
    mutable qint64 m_countsVersion = -1;
    mutable QHash<QString, qint64> m_counts;
};
