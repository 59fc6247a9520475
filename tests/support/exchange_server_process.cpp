// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>

#ifdef __linux__
#include <sys/prctl.h>
#endif

// "--data X" is taken out of the extra arguments because `start` passes its own "--data". For
// example, {"--seed", "s", "--data", "/x"} gives folder "/x" and extras {"--seed", "s"}. Without
// it, a temporary folder owned by this object is used and removed with it.
ExchangeServerProcess::ExchangeServerProcess(QStringList extraArguments) : m_extra(std::move(extraArguments))
{
    const qsizetype dataAt = m_extra.indexOf(QStringLiteral("--data"));
    if (dataAt >= 0 && dataAt + 1 < m_extra.size()) {
        m_dataFolder = m_extra.at(dataAt + 1);
        m_extra.remove(dataAt, 2);
    } else {
        m_tempDir = std::make_unique<QTemporaryDir>();
        m_dataFolder = m_tempDir->path();
    }
    // `stderr` goes straight to the test's own `stderr`, while `stdout` stays readable for the
    // "Listening on" line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
    // A test that crashes or is stopped by its time-out never runs the
    // destructor: the server goes with it instead of holding its port for good.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

ExchangeServerProcess::~ExchangeServerProcess()
{
    stop();
}

QString ExchangeServerProcess::programPath()
{
    return QStringLiteral(WORDMERE_EXCHANGE_SERVER);
}

bool ExchangeServerProcess::start(int timeoutMs)
{
    // A missing build is reported by name here rather than as a failure to start the process.
    if (!QFileInfo(programPath()).isExecutable()) {
        m_error = QStringLiteral("the exchange server is not built: ") + programPath();
        return false;
    }
    // Port 0 lets the system choose a free port; the port actually chosen is learned from the
    // server's output.
    QStringList arguments{QStringLiteral("serve"), QStringLiteral("--data"), m_dataFolder,
                          QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--password-cost"), QStringLiteral("minimum"),
                          QStringLiteral("--uploads-per-hour"), QStringLiteral("0"),
                          QStringLiteral("--exam-results-per-hour"), QStringLiteral("0")};
    arguments += m_extra;
    m_process.start(programPath(), arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start the exchange server: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("^Listening on (https?://127\\.0\\.0\\.1:\\d+/)$"));
    QByteArray pending;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each wait lasts at most the time left, but never less than 1 ms.
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        // Output can arrive in any chunks, so `pending` holds a partial line until its newline
        // comes.
        pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                m_baseUrl = QUrl(match.captured(1));
                return true;
            }
            // Lines printed before the address are kept for `startupLines()`.
            m_startupLines.append(line);
        }
    }
    // A server that has exited is told apart from one that is still running but silent.
    m_error = m_process.state() == QProcess::NotRunning
                  ? QStringLiteral("the exchange server ended before listening (exit code %1)").arg(m_process.exitCode())
                  : QStringLiteral("the exchange server did not report its address in time");
    // A server that is still running is stopped so it does not outlive the failed start.
    stop();
    return false;
}

bool ExchangeServerProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

int ExchangeServerProcess::stop()
{
    // A process that has already ended reports its earlier exit code, or -1 if it did not exit
    // normally.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    // SIGTERM is sent only while Running, when a process id exists. It lets the server shut down
    // by itself.
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGTERM);
    // The server gets 30 s after SIGTERM; past that it is killed and -1 is returned.
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(30000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// A separate, short-lived process of the same program. On a time-out it is killed, no output is
// read, and `exitCode` stays -1.
ExchangeServerProcess::Result ExchangeServerProcess::run(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.start(programPath(), arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out or could not start";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool ExchangeServerProcess::approve(const QString &code) const
{
    // It uses this server's data folder, so the approval lands in the same store the serving
    // process reads.
    return run({QStringLiteral("approve"), QStringLiteral("--data"), m_dataFolder, code}).exitCode == 0;
}
