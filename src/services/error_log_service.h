#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The error log of the current run: a plain UTF-8 file (errors.txt in the
// temporary folder), one message plus a line feed per entry. Until a path is
// set every operation does nothing. File-system errors throw Failure.
class ErrorLogService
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
    void report(const QString &message);

    // Start-up: empties (or creates) the file at `path` and sets the path.
    void startRun(const QString &path);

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
