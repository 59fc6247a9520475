#include "services/error_log_service.h"

#include "utils/diagnostics.h"
#include "utils/failure.h"

#include <QFile>

namespace {

[[noreturn]] void fail(const QFile &file, const char *what)
{
    throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot %1 file, path = '%2' (%3)")
                                  .arg(QLatin1String(what), file.fileName(), file.errorString()));
}

} // namespace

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
