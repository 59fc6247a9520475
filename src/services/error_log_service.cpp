// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/error_log_service.h"

#include "utils/diagnostics.h"
#include "utils/failure.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// How many copies of the program may run side by side, each with its own log.
constexpr int kMaxRunFiles = 64;

[[noreturn]] void fail(const QFile &file, const char *what)
{
    throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot %1 file, path = '%2' (%3)")
                                  .arg(QLatin1String(what), file.fileName(), file.errorString()));
}

// A folder under tempRoot that only this user can enter (see claimRunFile).
QString privateFolder(const QString &tempRoot)
{
#ifdef Q_OS_UNIX
    const uid_t uid = ::geteuid();
    const QString shared = QDir(tempRoot).filePath(QStringLiteral("wordmere-%1").arg(uid));
    const QByteArray native = QFile::encodeName(shared);
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
        struct stat st{};
        // lstat: a link planted under our name is not followed.
        if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid
            && ((st.st_mode & 07777) == 0700 || ::chmod(native.constData(), 0700) == 0)) {
            return shared;
        }
    }
    // The usual name is taken by someone else, is a link or is no folder:
    // a fresh folder that nobody else can have prepared.
    QByteArray unique = QFile::encodeName(QDir(tempRoot).filePath(QStringLiteral("wordmere-%1-XXXXXX").arg(uid)));
    if (::mkdtemp(unique.data()))
        return QFile::decodeName(unique);
    throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot create a private folder for the error log in '%1'")
                                  .arg(tempRoot));
#else
    // The temporary folder of Windows belongs to the user already.
    if (!QDir().mkpath(tempRoot))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot create the folder '%1' for the error log")
                                      .arg(tempRoot));
    return tempRoot;
#endif
}

} // namespace

ErrorLogService::RunFile ErrorLogService::claimRunFile(const QString &tempRoot)
{
    const QDir folder(privateFolder(tempRoot));
    for (int n = 1; n <= kMaxRunFiles; ++n) {
        const QString path = folder.filePath(n == 1 ? QStringLiteral("errors.txt") : QStringLiteral("errors-%1.txt").arg(n));
        auto lock = std::make_shared<QLockFile>(path + QStringLiteral(".lock"));
        // Only a lock whose process has ended is stale, however old it is.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0))
            return RunFile{path, std::move(lock)};
        if (lock->error() != QLockFile::LockFailedError)
            throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot lock file, path = '%1.lock'").arg(path));
    }
    throw Failure::fileSystem(QStringLiteral("FileSystemException: Every error log file in '%1' is in use by another running copy")
                                  .arg(folder.path()));
}

ErrorLogService ErrorLogService::collecting()
{
    ErrorLogService log;
    log.m_collecting = true;
    return log;
}

void ErrorLogService::logError(const QString &message)
{
    if (m_collecting) {
        m_collected.append(message);
        return;
    }
    if (!m_path)
        return;
    QFile file(*m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(file, "open");
    const QByteArray line = message.toUtf8() + '\n';
    if (file.write(line) != line.size())
        fail(file, "write");
}

QString ErrorLogService::content() const
{
    if (!m_path)
        return {};
    QFile file(*m_path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        fail(file, "read");
    return QString::fromUtf8(file.readAll());
}

QStringList ErrorLogService::getErrors() const
{
    return content().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void ErrorLogService::clearErrors()
{
    if (!m_path || !QFile::exists(*m_path))
        return;
    QFile file(*m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(file, "truncate");
}

void ErrorLogService::report(const QString &message)
{
    if (m_collecting) {
        m_collected.append(message);
        return;
    }
    diag(message);
    logError(message);
}

void ErrorLogService::startRun(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(file, "create");
    file.close();
    m_path = path;
}
