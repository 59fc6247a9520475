// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/audio_player_service.h"

#include "services/localization_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QUrl>

using Kind = AudioPlayerService::Resolution::Kind;

namespace {

struct SoundModule
{
    MakeSoundOutput make = nullptr;
    QString error;
};

// Where the sound module is: beside the installed program (its library
// folder under the same prefix), or, for a program or test run from the build
// tree, in that tree. Never a folder the user's environment chooses.
QStringList soundModuleCandidates()
{
    QStringList result;
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty())
        result << QDir(programFolder).filePath(QStringLiteral("../" WORDMERE_MODULE_INSTALL_DIR "/" WORDMERE_SOUND_MODULE));
    const QString buildTree = QStringLiteral(WORDMERE_BUILD_DIR);
    if (!programFolder.isEmpty() && QDir::cleanPath(programFolder).startsWith(buildTree + QLatin1Char('/')))
        result << QStringLiteral(WORDMERE_BUILD_MODULE_DIR "/" WORDMERE_SOUND_MODULE);
    return result;
}

// Loaded once, on the first sound, and never unloaded: players made by it may
// live until the end.
const SoundModule &soundModule()
{
    static const SoundModule module = [] {
        SoundModule result;
        QStringList failures;
        for (const QString &path : soundModuleCandidates()) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary library(path);
            library.setLoadHints(QLibrary::PreventUnloadHint);
            result.make = reinterpret_cast<MakeSoundOutput>(library.resolve(kMakeSoundOutputSymbol));
            if (result.make)
                return result;
            failures << library.errorString();
        }
        result.error = failures.isEmpty() ? QStringLiteral("the sound module is not installed") : failures.join(QStringLiteral("; "));
        return result;
    }();
    return module;
}

} // namespace

QString AudioPlayerService::loadBackend()
{
    return soundModule().make ? QString() : soundModule().error;
}

AudioPlayerService::Resolution AudioPlayerService::resolve(const QString &source,
                                                           const std::optional<QString> &customFolder)
{
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://")))
        return {Kind::Url, source, QStringLiteral("Playing from URL: ") + source};
    if (source.startsWith(QLatin1String("assets/")))
        return {Kind::Asset, source, QStringLiteral("Playing from asset: ") + source};
    if (!customFolder)
        return {Kind::Asset, QStringLiteral("assets/") + source,
                QStringLiteral("Playing from asset (fallback): ") + source};
    const QString path = QDir(*customFolder).filePath(source);
    // The empty source names the folder itself, which is no sound either.
    if (!QFileInfo(path).isFile())
        return {Kind::Missing, path, QStringLiteral("File not found: ") + path};
    return {Kind::File, path, QStringLiteral("Playing from file: ") + path};
}

AudioPlayerService::AudioPlayerService(const LocalizationService &localization, QObject *parent)
    : QObject(parent), m_localization(localization)
{}

AudioPlayerService::~AudioPlayerService()
{
    // The player may still read the asset buffer: let go of it first.
    m_player.reset();
}

bool AudioPlayerService::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

void AudioPlayerService::play(const QString &source)
{
    const Resolution resolution = resolve(source, m_localization.customBasePath());
    if (resolution.kind == Kind::Missing) {
        diag(resolution.debugLine);
        return;
    }
    // Assets are read whole: they may live in the compiled-in resources,
    // which the player cannot open by path. Lesson sounds are small.
    std::unique_ptr<QBuffer> asset;
    if (resolution.kind == Kind::Asset) {
        try {
            asset = std::make_unique<QBuffer>();
            asset->setData(m_localization.assets().loadBytes(resolution.location));
            asset->open(QIODevice::ReadOnly);
        } catch (const Failure &failure) {
            diag(QStringLiteral("Error playing audio: ") + failure.toString());
            return;
        }
    }

    if (!makePlayer()) {
        diag(QStringLiteral("Error playing audio: ") + loadBackend());
        return;
    }
    m_switching = true;
    m_player->stop();
    if (asset)
        m_player->setSource(asset.get(), QUrl(resolution.location));
    else if (resolution.kind == Kind::Url)
        m_player->setSource(nullptr, QUrl(resolution.location));
    else
        m_player->setSource(nullptr, QUrl::fromLocalFile(resolution.location));
    m_device = std::move(asset); // the previous buffer is no longer the player's source
    m_switching = false;
    m_request = Request::Starting;
    m_startedLine = resolution.debugLine;
    m_player->play();
}

bool AudioPlayerService::makePlayer()
{
    if (m_player)
        return true;
    const MakeSoundOutput make = soundModule().make;
    if (!make)
        return false;
    SoundOutput::Events events;
    events.error = [this](const QString &text) {
        if (!m_switching)
            fail(text);
    };
    events.status = [this](SoundOutput::Status status) {
        if (m_switching)
            return;
        switch (status) {
        case SoundOutput::Status::Started:
        case SoundOutput::Status::Ended:
            if (m_request == Request::Starting) {
                m_request = Request::Started;
                diag(m_startedLine);
            }
            if (status == SoundOutput::Status::Ended)
                emit playbackEnded();
            break;
        case SoundOutput::Status::Invalid: {
            // The back end reports the reason through its error, usually
            // just before this; it also leaves the player "playing".
            const QString reason = m_player->errorString();
            if (!reason.isEmpty())
                fail(reason);
            m_switching = true;
            m_player->stop();
            m_switching = false;
            break;
        }
        }
    };
    m_player.reset(make(std::move(events)));
    return m_player != nullptr;
}

void AudioPlayerService::fail(const QString &error)
{
    // GStreamer reports one failure several times; the request ends with the first.
    if (m_request == Request::Failed)
        return;
    m_request = Request::Failed;
    diag(QStringLiteral("Error playing audio: ") + error);
}
