// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utils/log_sink.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLockFile;

// The error log of the current run: a plain UTF-8 file, one message plus a
// line feed per entry. Until a path is set every operation does nothing.
// File-system errors throw Failure.
class ErrorLogService : public LogSink
{
public:
    ErrorLogService() = default;
    explicit ErrorLogService(QString path) : m_path(std::move(path)) {}

    // Set once by start-up.
    void setPath(const QString &path) { m_path = path; }
    const std::optional<QString> &path() const { return m_path; }

    // Appends message + "\n" at once, creating the file when missing.
    void logError(const QString &message);
    // The whole file split at line feeds, empty pieces dropped; [] when missing.
    QStringList getErrors() const;
    // Truncates an existing file; creates nothing.
    void clearErrors();
    // The whole file as is ("" when missing).
    QString content() const;

    // "Log" in the program's sense: the diagnostic output and the error log.
    void report(const QString &message) override;

    // Start-up: empties (or creates) the file at `path` and sets the path.
    void startRun(const QString &path);

    // The log file of one running copy of the program, and the lock that
    // keeps other copies off it for as long as this object lives.
    struct RunFile
    {
        QString path;
        std::shared_ptr<QLockFile> lock;
    };
    // Picks this run's log file under the temporary folder `tempRoot`:
    // - the folder is private to the user: on Unix the subfolder
    //   "wordmere-<uid>" of tempRoot, created 0700, used only when it is a
    //   real folder (not a link) owned by the user, and set back to 0700 when
    //   its mode was widened; otherwise a new private folder
    //   "wordmere-<uid>-XXXXXX" is made. On Windows the temporary folder is
    //   the user's own already and is used as it is;
    // - inside it "errors.txt" when no other running copy holds it, else
    //   "errors-2.txt", "errors-3.txt", ...: a second copy never empties the
    //   log of the first. A copy that ended (also by a crash) frees its file.
    // Does not create or empty the file (startRun does). Throws Failure when
    // no such folder can be made.
    static RunFile claimRunFile(const QString &tempRoot);

    // A log that keeps what is reported in memory and writes nothing: readers
    // on worker threads collect their messages, and the owner replays them
    // into the real log in document order.
    static ErrorLogService collecting();
    const QStringList &collected() const { return m_collected; }

private:
    std::optional<QString> m_path;
    bool m_collecting = false;
    QStringList m_collected;
};
