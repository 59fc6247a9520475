// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/shared_lesson_records.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The record of shared lesson sets: newest first, survives a damaged file.
class TestSharedLessonRecords : public QObject
{
    Q_OBJECT

private slots:
    // Adds two records into a subfolder that does not exist yet, then reads through a fresh
    // instance on the same path. The result therefore comes from the file, with the later add
    // listed first.
    void keepsRecordsNewestFirst()
    {
        QTemporaryDir dir;
        SharedLessonRecords records(dir.filePath("sub/shared.json"));
        // A missing file loads as an empty list, not as an error.
        QCOMPARE(records.load(), QList<SharedLessonRecord>());
        const SharedLessonRecord first{"AAAA1111", "en", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), false};
        const SharedLessonRecord second{"BBBB2222", "ru", QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC), true};
        records.add(first);
        records.add(second);
        QCOMPARE(SharedLessonRecords(dir.filePath("sub/shared.json")).load(),
                 (QList<SharedLessonRecord>{second, first}));
    }

    void damagedFileReadsAsEmptyAndIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("shared.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is cut off in the middle of a JSON value, so it cannot be parsed.
        file.write("[{\"code\": oops");
        file.close();
        SharedLessonRecords records(path);
        // The unparsable file loads as empty rather than throwing.
        QCOMPARE(records.load(), QList<SharedLessonRecord>());
        const SharedLessonRecord record{"CCCC3333", "de", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC), true};
        // The add replaces the damaged content: the next load holds only this record.
        records.add(record);
        QCOMPARE(records.load(), QList<SharedLessonRecord>{record});
    }
};

QTEST_MAIN(TestSharedLessonRecords)
#include "tst_shared_lesson_records.moc"
