// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// The real lesson-exchange server (wordmere-exchange) as a child process on
// loopback, for client and server tests: `serve --data <fresh folder>
// --listen 127.0.0.1:0`, with the port read from its "Listening on ..." line.
// Passwords are hashed at the lowest cost the server allows, so deletions do
// not cost a test seconds, and uploads and exam results are not limited per
// address unless a test asks (the tests all come from 127.0.0.1). The
// server's log goes to the test's stderr, or to a file (setErrorLog).
class ExchangeServerProcess
{
public:
    // `extraArguments` are appended to the serve command (--seed, --smtp, ...).
    // With "--data" among them, that folder is used instead of a fresh one.
    explicit ExchangeServerProcess(QStringList extraArguments = {});
    ~ExchangeServerProcess();
    ExchangeServerProcess(const ExchangeServerProcess &) = delete;
    ExchangeServerProcess &operator=(const ExchangeServerProcess &) = delete;

    // Starts the server and waits (up to `timeoutMs`) until it listens. False
    // with errorString() set when it could not start or ended early.
    bool start(int timeoutMs = 60000);
    // Before start(): the server's stderr goes to (the end of) this file.
    void setErrorLog(const QString &path)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(path, QIODevice::Append);
    }
    // SIGTERM, then waits for the end; the exit code, or -1 when it had to be killed.
    int stop();
    bool isRunning() const;

    // http://127.0.0.1:PORT/ (with the trailing slash: paths are appended).
    QUrl baseUrl() const { return m_baseUrl; }
    QUrl url(const QString &path) const { return m_baseUrl.resolved(QUrl(path)); }
    QString dataFolder() const { return m_dataFolder; }
    QString errorString() const { return m_error; }
    // Every line the server printed on stdout before it listened (seeded codes).
    QStringList startupLines() const { return m_startupLines; }

    // Runs another command of the program (approve, list, ...) and waits for it.
    struct Result {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    static Result run(const QStringList &arguments, int timeoutMs = 60000);
    // `approve --data <this server's folder> code`; true when it exited with 0.
    bool approve(const QString &code) const;

    static QString programPath();

private:
    QStringList m_extra;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_dataFolder;
    QProcess m_process;
    QUrl m_baseUrl;
    QString m_error;
    QStringList m_startupLines;
};
