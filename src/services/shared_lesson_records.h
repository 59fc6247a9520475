// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The lesson sets this author has shared, remembered on this computer: the
// code is all that fetches a private set and, with the delete password, takes
// a set off the exchange again. The password itself is never kept.
struct SharedLessonRecord
{
    QString code;
    QString locale;
    QDateTime sharedAt; // UTC
    bool isPublic = false;
    friend bool operator==(const SharedLessonRecord &, const SharedLessonRecord &) = default;
};

class SharedLessonRecords
{
public:
    // `filePath` empty: shared_lessons.json in the application's data folder.
    explicit SharedLessonRecords(QString filePath = {});

    const QString &filePath() const { return m_path; }
    // Newest first. A missing or unreadable file gives none: the records are
    // a convenience and never stop a share.
    QList<SharedLessonRecord> load() const;
    // Adds a record and writes the file atomically. Throws Failure.
    void add(const SharedLessonRecord &record);

private:
    QString m_path;
};
