// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/audio_player_service.h"

#include "services/localization_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

using Kind = AudioPlayerService::Resolution::Kind;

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
    delete m_player;
}

bool AudioPlayerService::isPlaying() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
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

    makePlayer();
    m_switching = true;
    m_player->stop();
    if (asset)
        m_player->setSourceDevice(asset.get(), QUrl(resolution.location));
    else if (resolution.kind == Kind::Url)
        m_player->setSource(QUrl(resolution.location));
    else
        m_player->setSource(QUrl::fromLocalFile(resolution.location));
    m_device = std::move(asset); // the previous buffer is no longer the player's source
    m_switching = false;
    m_request = Request::Starting;
    m_startedLine = resolution.debugLine;
    m_player->play();
}

void AudioPlayerService::makePlayer()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);

    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        if (error != QMediaPlayer::NoError && !m_switching)
            fail(text);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (m_switching)
            return;
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia:
            if (m_request == Request::Starting) {
                m_request = Request::Started;
                diag(m_startedLine);
            }
            if (status == QMediaPlayer::EndOfMedia)
                emit playbackEnded();
            break;
        case QMediaPlayer::InvalidMedia: {
            // The back end reports the reason through errorOccurred, usually
            // just before this; it also leaves the player "playing".
            const QString reason = m_player->errorString();
            if (!reason.isEmpty())
                fail(reason);
            m_switching = true;
            m_player->stop();
            m_switching = false;
            break;
        }
        default:
            break;
        }
    });
}

void AudioPlayerService::fail(const QString &error)
{
    // GStreamer reports one failure several times; the request ends with the first.
    if (m_request == Request::Failed)
        return;
    m_request = Request::Failed;
    diag(QStringLiteral("Error playing audio: ") + error);
}
