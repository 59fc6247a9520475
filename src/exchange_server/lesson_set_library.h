// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "attempt_limiter.h"
#include "exchange_store.h"
#include "rate_limiter.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

// The shared lesson sets of one exchange: the database rows and the package
// files in the data folder, changed together. Upload checks everything before
// anything is stored; a refused upload leaves no trace.
//
// Package files lie under <data>/lessonsets/ exactly where clients fetch them:
//   public/<language>/<code>.lessonsets.zip, unapproved/<language>/<code>.lessonsets.zip,
//   private/<code>.lessonsets.zip
//
// Row and file agree after a crash at any instant. An upload writes its
// package into this process's staging folder, inserts the row, then renames
// the package into place (the commit) and answers: a crash before the rename
// leaves a row without a file, which recover() removes at the next start
// (the uploader never heard of the code); after it, the set is complete. A
// deletion removes the file before the row; approval changes the row before
// moving the file (recover() moves a file to where its row says). Downloads
// are served only for a row whose package is in place. Each process stages
// in a folder of its own, locked while it lives, so that recover() on one
// instance never touches another's work in progress; it is removed when the
// last upload using it ends, so a quiet server leaves staging/ empty.
class LessonSetLibrary
{
public:
    // How expensive a delete-password hash is (Argon2id). Minimum is for tests.
    enum class PasswordCost { Interactive, Moderate, Minimum };

    struct UploadForm {
        QString language;
        QString authorName;
        QString email;
        QString website;
        QString shortDescription;
        QString deletePassword;
        bool isPublic = false;
        std::optional<QString> photoBase64;
        QByteArray lessonZip;
        std::string senderAddress;  // for the per-address limit; empty for the operator's own (seeding)
    };
    struct Outcome {
        bool ok = false;
        QString code;       // the new set's code after an upload
        QString message;    // the reason on failure, the confirmation of a deletion
    };

    // What costly requests may take; each is a setting of the serve command.
    struct Settings {
        int uploadsPerHour = 10;         // per client address; 0: no limit
        int examResultsPerHour = 300;    // per client address (a classroom shares one); 0: no limit
        qint64 unpackBudgetBytes = qint64(384) << 20;  // unpacked at once, server-wide
        std::chrono::milliseconds unpackWait = std::chrono::seconds(10);
        // Argon2id takes its memory limit (64 MB at the interactive cost) for
        // each hash or check: four at once, whatever the number of requests.
        qint64 passwordMemoryBytes = qint64(256) << 20;
        AttemptLimiter::Budget deletesPerAddress{20, std::chrono::seconds(30), std::chrono::hours(1)};
        AttemptLimiter::Budget deletesPerCode{10, std::chrono::seconds(60), std::chrono::hours(6)};
    };

    LessonSetLibrary(ExchangeStore &store, QString dataFolder, PasswordCost cost = PasswordCost::Interactive);
    ~LessonSetLibrary();
    LessonSetLibrary(const LessonSetLibrary &) = delete;
    LessonSetLibrary &operator=(const LessonSetLibrary &) = delete;

    // Before serving: applies `settings` (not while requests run).
    void configure(const Settings &settings);
    // Test hook: the named step of an upload or deletion ends the process
    // with SIGKILL ("after-package-written", "after-row-inserted",
    // "after-package-removed"). Empty (the default): never.
    void setCrashPoint(const QString &name) { m_crashPoint = name; }

    struct Recovery {
        int stagingFolders = 0;   // left by processes that died
        int rowsWithoutPackage = 0;
        int filesWithoutRow = 0;
        int filesMoved = 0;
    };
    // At start, before serving: empties the staging folders of dead
    // processes, removes rows whose package never arrived and package files
    // no row names, and moves a package to where its row says it lies.
    Recovery recover();

    // Checks the form and the archive (a locale folder's content: ui.json at
    // the top and lesson documents the program can read), turns it into an
    // installable package and stores it: unapproved when public (until
    // approved), else private.
    Outcome upload(const UploadForm &form);
    // Deletes the set when `password` matches its delete password, within
    // the attempt budgets of `address` and of the code.
    Outcome remove(const QString &code, const QString &password, const std::string &address = {});
    // The package file to serve for this address, when a row names it and it is in place.
    std::optional<QString> servablePackage(const QString &directory, const QString &language, const QString &code);
    // Whether an exam result from `address` may be taken now.
    bool admitExamResult(const std::string &address);
    // Moves an unapproved set into the public catalogue.
    Outcome approve(const QString &code);

    QString packagePath(const LessonSetRecord &record) const;
    QString dataFolder() const { return m_dataFolder; }
    ExchangeStore &store() { return m_store; }

    // Codes and language codes as they may appear in addresses and paths.
    static bool isCode(const QString &code);
    static bool isLanguage(const QString &language);
    // A fresh unguessable code: 10 characters from an alphabet without look-alikes.
    static QString newCode();

    // Sizes of an accepted upload.
    static constexpr qint64 kMaxArchiveBytes = qint64(64) << 20;
    // A lesson set with audio for every word weighs tens of MB, mostly MP3
    // that does not shrink in the archive; the package carries it twice
    // (en/ and its own locale), which the program installs within its 1 GB.
    static constexpr qint64 kMaxUnpackedBytes = qint64(128) << 20;
    // ui.json or one lesson: a long lesson is a few hundred KB.
    static constexpr qint64 kMaxDocumentBytes = qint64(8) << 20;
    static constexpr int kMaxEntries = 5000;

private:
    QString checkForm(const UploadForm &form) const;
    QString checkPhoto(const QString &base64) const;
    QString hashPassword(const QString &password) const;
    qint64 passwordMemory() const;
    // This process's staging folder, there while an upload holds it.
    class StagingLease;
    QString leaseStaging();
    void releaseStaging();
    void crashPoint(const char *name) const;

    ExchangeStore &m_store;
    QString m_dataFolder;
    PasswordCost m_cost;
    QString m_crashPoint;
    std::mutex m_stagingMutex;
    QString m_staging;       // this process's, while uploads run
    int m_stagingLock = -1;  // flock held while it exists
    int m_stagingUsers = 0;
    RateLimiter m_uploadRate;
    RateLimiter m_examRate;
    ByteBudget m_unpackBudget;
    ByteBudget m_passwordMemory;
    std::chrono::milliseconds m_unpackWait;
    AttemptLimiter m_deleteLimiter;
};
