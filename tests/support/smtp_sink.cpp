// SPDX-License-Identifier: GPL-3.0-or-later
#include "smtp_sink.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

bool loopbackPortOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The connection is tried for 200 ms; the socket closes when the function returns.
    return socket.waitForConnected(200);
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // The probe is closed on return, so the port is free again. Another program could still take
    // it before aiosmtpd binds it.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

SmtpSink::~SmtpSink()
{
    if (m_process.state() != QProcess::NotRunning) {
        // `terminate` first, then `kill` after 30 s.
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
}

bool SmtpSink::available()
{
    QProcess probe;
    // Exit code 0 from the import means the aiosmtpd module is installed.
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool SmtpSink::start()
{
    m_port = freeLoopbackPort();
    if (m_port == 0)
        return false;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // `-u` makes Python's output unbuffered, so each printed mail reaches the pipe at once.
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"),
                     QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(m_port)});
    if (!m_process.waitForStarted(30000))
        return false;
    // Polls until the port accepts connections or the process has died, for up to 30 s.
    QTest::qWaitFor([this] { return loopbackPortOpen(m_port) || m_process.state() == QProcess::NotRunning; }, 30000);
    return m_process.state() != QProcess::NotRunning && loopbackPortOpen(m_port);
}

QByteArray SmtpSink::delivered()
{
    // `readAll` drains the pipe, so each call adds to `m_output`. With merged channels, `stderr`
    // is in it too.
    m_output += m_process.readAll();
    return m_output;
}
