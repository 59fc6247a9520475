// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The persistent preferences store: settings of the lesson set and the
// learner's progress, typed values in an SQLite table (STRICT, WAL), so two
// running copies of the program never lose each other's updates. A write has
// reached the file when it returns (it outlives a crash of the program); the
// disk is flushed at checkpoints, not per write (see init()).
// Reading a key whose stored value has another type than expected is a
// Failure (kind Storage); so is any failure of the database. A damaged store
// is reported by init() and never replaced or deleted.
// Reads come from an in-memory copy of the table that is checked against the
// database's change counter before use: before every read, or once per turn
// while an event loop runs, so another running copy's writes show at the
// latest in the next turn. Writes go to the database at once.
class StorageService
{
public:
    // databasePath: the store file. The program uses defaultPath().
    explicit StorageService(QString databasePath);
    ~StorageService();
    StorageService(const StorageService &) = delete;
    StorageService &operator=(const StorageService &) = delete;

    // The store in the platform's application-data folder.
    static QString defaultPath();

    // Opens (creating when missing) and checks the store. Must complete before
    // any other operation.
    void init();
    bool isOpen() const;
    const QString &databasePath() const { return m_path; }

    // Settings.
    std::optional<QString> getCustomLessonSetPath() const;
    void setCustomLessonSetPath(const QString &path);
    void removeCustomLessonSetPath();
    std::optional<QString> getLocaleOverride() const;
    void setLocaleOverride(const QString &code);

    // Progress.
    int getExerciseScore(const QString &lessonId, int index) const;
    // Also raises the exercise's best score when `score` is above it.
    void setExerciseScore(const QString &lessonId, int index, int score);
    void resetExerciseScore(const QString &lessonId, int index);
    int getLessonXp(const QString &lessonId) const;
    // Adds delta; XP never goes below 0. Atomic against other processes.
    void updateLessonXp(const QString &lessonId, int delta);
    // The best score an exercise has reached, kept apart from the current
    // score: opening an exercise resets the current score, never the best.
    int getBestExerciseScore(const QString &lessonId, int index) const;
    // Removes every key but the custom lesson-set path and the exam results
    // waiting to be sent (those are the learner's to discard, see
    // ExamResultQueue): all scores, best scores and XP go.
    void resetAllScores();

    // The exam results waiting to be sent, in ExamResultQueue's own form;
    // empty when there are none. Setting an empty array removes the key.
    QByteArray examResultQueueData() const;
    void setExamResultQueueData(const QByteArray &data);

    static QString _getExerciseKey(const QString &lessonId, int index);
    static QString _getLessonXpKey(const QString &lessonId);
    static QString _getBestExerciseKey(const QString &lessonId, int index);

private:
    std::optional<QString> readText(const QString &key) const;
    std::optional<qint64> readInteger(const QString &key) const;
    void writeText(const QString &key, const QString &value);
    void writeInteger(const QString &key, qint64 value);
    void remove(const QString &key);
    void close();

    // The open database, its prepared statements and the read mirror; null
    // until init() succeeds.
    struct Connection;
    // The open connection; throws Failure when init() has not succeeded.
    Connection &connection() const;

    QString m_path;
    QString m_connectionName;
    std::unique_ptr<Connection> m_connection;
};
