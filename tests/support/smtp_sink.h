// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QtGlobal>

// True when something accepts connections on 127.0.0.1:port.
bool loopbackPortOpen(quint16 port);
// A port on 127.0.0.1 that was free a moment ago.
quint16 freeLoopbackPort();

// A real SMTP server on loopback (Python's aiosmtpd, which Debian packages)
// that prints every mail it takes; tests read what was delivered.
class SmtpSink
{
public:
    SmtpSink() = default;
    ~SmtpSink();
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    // Whether python3 can run aiosmtpd here (scripts/install-deps.sh installs it).
    static bool available();
    // Starts on a free port and waits until it accepts connections.
    bool start();
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(m_port); }
    // Everything delivered so far (the mails' text, headers included).
    QByteArray delivered();

private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};
