// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tts_service.h"

#include "services/tts_other.h"
#include "utils/diagnostics.h"

#include <QProcess>
#include <QStandardPaths>
#include <memory>
#include <utility>

namespace {

// The text and the culture reach the script only through these variables of
// the child's environment: the script itself never changes. A culture the
// system does not know makes SelectVoiceByHints (or the culture lookup)
// throw; the request is then still spoken, in the default voice.
const QString kTextVariable = QStringLiteral("WORDMERE_TTS_TEXT");
const QString kCultureVariable = QStringLiteral("WORDMERE_TTS_CULTURE");
// The catch swallows any failure of voice selection, so Speak still runs with the synthesiser's
// default voice.
const QString kWindowsSpeechScript = QStringLiteral(
    "Add-Type -AssemblyName System.Speech; "
    "$synthesizer = New-Object System.Speech.Synthesis.SpeechSynthesizer; "
    "try { $synthesizer.SelectVoiceByHints("
    "[System.Speech.Synthesis.VoiceGender]::NotSet, "
    "[System.Speech.Synthesis.VoiceAge]::NotSet, 0, "
    "[System.Globalization.CultureInfo]::GetCultureInfo([string]$env:WORDMERE_TTS_CULTURE)) } catch { }; "
    "$synthesizer.Speak([string]$env:WORDMERE_TTS_TEXT)");

#ifdef Q_OS_WIN
TtsService::Synthesiser platformDefault()
{
    return {TtsService::Engine::WindowsSpeech, QStringLiteral("powershell"), {}};
}

// PowerShell is a console program: without this flag every request of this
// windowed program would flash a console window.
void prepareChild(QProcess *process)
{
    // This runs for every child, both the speech requests and the voice listing.
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= 0x08000000; // CREATE_NO_WINDOW
    });
}
#else
TtsService::Synthesiser platformDefault()
{
    return {TtsService::Engine::EspeakNg, QStringLiteral("espeak-ng"), {}};
}

void prepareChild(QProcess *) {}
#endif

} // namespace

TtsService::Synthesiser TtsService::platformSynthesiser()
{
    return platformDefault();
}

// The espeak-ng language set starts empty and is filled by the first espeak-ng request.
TtsService::TtsService(QObject *parent) : QObject(parent), m_synthesiser(platformDefault()) {}

TtsService::~TtsService()
{
    // Only direct QProcess children are the processes this service started, both the speech
    // requests and the voice listing.
    const QList<QProcess *> children = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : children) {
        // Disconnecting first keeps the kill from delivering finished() or errorOccurred() to
        // lambdas that capture this object while it is being destroyed. For the same reason those
        // requests' done callbacks are never run.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Waits at most 1000 ms per process.
            process->waitForFinished(1000);
        }
    }
}

void TtsService::setSynthesiser(Synthesiser synthesiser)
{
    m_synthesiser = std::move(synthesiser);
    // A new program may list other voices, so the next espeak-ng request reads the list again.
    m_espeakLanguages.reset();
}

void TtsService::setLanguage(const QString &language)
{
    m_language = language;
    diag(QStringLiteral("Desktop platform, language set to: ") + language);
}

QString TtsService::cultureFor(const QString &language)
{
    if (language == QLatin1String("ru"))
        return QStringLiteral("ru-RU");
    return language;
}

void TtsService::speak(const QString &text, const std::optional<QString> &language, Done done)
{
    // An explicit language wins over the service's own. Either one passes through cultureFor, so
    // "ru" becomes "ru-RU".
    const QString culture = cultureFor(language.value_or(m_language));
    if (m_synthesiser.engine == Engine::WindowsSpeech)
        speakWindows(text, culture, std::move(done));
    else
        speakEspeak(text, culture, std::move(done));
}

void TtsService::speakWindows(const QString &text, const QString &culture, Done done)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kTextVariable, text);
    environment.insert(kCultureVariable, culture);
    const QStringList arguments{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                QStringLiteral("-Command"), kWindowsSpeechScript};
    // Standard input stays empty: PowerShell would otherwise wait for it.
    startChild(m_synthesiser.program, arguments, environment, {},
               QStringLiteral("Error speaking on Windows: "), std::move(done));
}

void TtsService::speakEspeak(const QString &text, const QString &culture, Done done)
{
    // Looked up at every request, so that installing the synthesiser while
    // the program runs is enough.
    const QString program = QStandardPaths::findExecutable(m_synthesiser.program);
    if (program.isEmpty()) {
        diag(QStringLiteral("Error speaking: ") + m_synthesiser.program + QStringLiteral(" not found on PATH"));
        // Even when the program is missing, done still runs, and it runs from the event loop.
        completeLater(std::move(done));
        return;
    }
    if (!m_espeakLanguages) {
        // Every request made before the list exists waits in the queue. Only the first one starts
        // the listing.
        m_waitingForVoices.push_back({text, culture, std::move(done)});
        if (!m_listingVoices)
            startVoiceListing(program);
        return;
    }
    const QString voice = TtsOther::voiceFor(culture, *m_espeakLanguages);
    startChild(program, TtsOther::arguments(voice, m_synthesiser.extraArguments),
               QProcessEnvironment::systemEnvironment(), text.toUtf8(), QStringLiteral("Error speaking: "),
               std::move(done));
}

void TtsService::startVoiceListing(const QString &program)
{
    m_listingVoices = true;
    auto *process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    prepareChild(process);
    connect(process, &QProcess::finished, this, [this, process] {
        // deleteLater rather than delete, because the process is still inside its own signal. Its
        // output stays readable until then.
        process->deleteLater();
        voiceListingEnded(process->readAllStandardOutput());
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // FailedToStart is not followed by finished(), so it ends the listing here with empty
        // output. That yields an empty set, which makes voiceFor trust every culture.
        if (error != QProcess::FailedToStart)
            return; // finished() follows
        process->deleteLater();
        voiceListingEnded({});
    });
    process->start(program, {QStringLiteral("--voices")});
}

void TtsService::voiceListingEnded(const QByteArray &listing)
{
    m_listingVoices = false;
    // The set is stored before the queue is replayed, so each replayed speakEspeak goes straight
    // to startChild instead of queueing again.
    m_espeakLanguages = TtsOther::parseVoiceList(listing);
    // The queue is moved out first, so requests added during the replay cannot be lost or replayed
    // twice.
    std::vector<PendingRequest> waiting = std::exchange(m_waitingForVoices, {});
    for (PendingRequest &request : waiting)
        speakEspeak(request.text, request.culture, std::move(request.done));
}

void TtsService::startChild(const QString &program, const QStringList &arguments,
                            const QProcessEnvironment &environment, const QByteArray &input,
                            const QString &failurePrefix, Done done)
{
    // Parenting the process to this service lets the destructor find and kill it.
    auto *process = new QProcess(this);
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // With no input the child reads end-of-file at once. Otherwise the input is written once the
    // process has started.
    if (input.isEmpty())
        process->setStandardInputFile(QProcess::nullDevice());
    prepareChild(process);

    // finished() and errorOccurred() may both arrive (a crash); the request
    // ends with whichever comes first.
    struct Request
    {
        Done done;
        bool ended = false;
    };
    // The end lambda is copied into two connections. The shared Request gives both copies the same
    // ended flag and the same callback.
    auto request = std::make_shared<Request>(Request{std::move(done)});
    auto end = [this, process, request] {
        if (request->ended)
            return;
        request->ended = true;
        process->deleteLater();
        // done is moved out, and the ended flag makes any second signal a no-op, so the callback
        // runs at most once.
        completeLater(std::move(request->done));
    };
    connect(process, &QProcess::started, this, [process, input] {
        if (!input.isEmpty()) {
            process->write(input);
            // Closing the write channel gives the child end-of-file, so espeak-ng stops reading
            // and speaks.
            process->closeWriteChannel();
        }
    });
    connect(process, &QProcess::finished, this, end);
    connect(process, &QProcess::errorOccurred, this, [process, failurePrefix, end](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // finished() follows
        diag(failurePrefix + process->errorString());
        end();
    });
    process->start(program, arguments);
}

void TtsService::completeLater(Done done)
{
    // An empty callback is skipped. A queued invocation guarantees done never runs inside speak().
    if (done)
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}
