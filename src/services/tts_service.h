// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QProcess;
class QProcessEnvironment;

// Speaks text through the system's speech synthesiser: one child process per
// request, started at once, never queued or cancelled, so two quick requests
// may overlap. The text and the culture always travel as data (standard
// input, environment), never as part of a command line or script, and no shell
// is involved. Failures only reach the diagnostic output.
class TtsService : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void()>;

    // Which synthesiser speaks. WindowsSpeech starts Windows PowerShell with a
    // fixed System.Speech script that reads the text and the culture from its
    // environment; EspeakNg feeds the text to espeak-ng on standard input.
    enum class Engine { WindowsSpeech, EspeakNg };
    struct Synthesiser
    {
        Engine engine = Engine::EspeakNg;
        // A program name looked up on PATH, or a path.
        QString program;
        // Extra espeak-ng options placed before "--stdin" (for example
        // "-w", "out.wav" to write the speech to a file instead of playing it).
        QStringList extraArguments;
    };
    // Windows PowerShell on Windows, espeak-ng elsewhere.
    static Synthesiser platformSynthesiser();

    explicit TtsService(QObject *parent = nullptr);
    // Kills speech still running; the `done` callbacks of those requests are
    // not called any more.
    ~TtsService() override;

    // Replaces the synthesiser (tests use stand-ins and file output).
    void setSynthesiser(Synthesiser synthesiser);

    // The culture used when a request names none ("en-US" until set).
    void setLanguage(const QString &language);
    const QString &language() const { return m_language; }

    // Starts speaking; `done` runs once the speech process has ended or could
    // not be started, always from the event loop, never inside this call.
    void speak(const QString &text, const std::optional<QString> &language = std::nullopt,
               Done done = {});

    // The culture a request for `language` is spoken in: "ru" becomes
    // "ru-RU", everything else passes unchanged.
    static QString cultureFor(const QString &language);

private:
    struct PendingRequest
    {
        QString text;
        QString culture;
        Done done;
    };

    void speakWindows(const QString &text, const QString &culture, Done done);
    void speakEspeak(const QString &text, const QString &culture, Done done);
    void startVoiceListing(const QString &program);
    void voiceListingEnded(const QByteArray &listing);
    // Starts one child process with its output discarded and `input` (may be
    // empty) as its whole standard input; `failurePrefix` + the error goes to
    // the diagnostic output when it cannot start. `done` runs exactly once
    // either way.
    void startChild(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, const QByteArray &input,
                         const QString &failurePrefix, Done done);
    void completeLater(Done done);

    QString m_language = QStringLiteral("en-US");
    Synthesiser m_synthesiser;
    // The languages espeak-ng has voices for, read once from "--voices"
    // before the first espeak-ng request; requests made meanwhile wait here.
    std::optional<QSet<QString>> m_espeakLanguages;
    bool m_listingVoices = false;
    std::vector<PendingRequest> m_waitingForVoices;
};
