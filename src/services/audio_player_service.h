// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "services/sound_output.h"

class LocalizationService;
class QBuffer;

// Plays the MP3 sounds of lessons through one player: a web address, an asset
// key, or a path relative to the custom lesson-set folder. Failures only reach
// the diagnostic output. The player itself is made on the first request, from
// the sound module (see SoundOutput), so that start-up loads no multimedia
// library.
class AudioPlayerService : public QObject
{
    Q_OBJECT
public:
    // Where a source is played from, decided without touching the player.
    struct Resolution
    {
        enum class Kind { Url, Asset, File, Missing };
        Kind kind;
        // The web address, the asset key (with "assets/") or the file path.
        QString location;
        // Written once playback has started; for Missing, written instead.
        QString debugLine;
    };
    // The first matching rule wins, prefixes compared case-sensitively:
    // "http://" or "https://" is an address; "assets/" an asset key; without
    // a custom folder the source is an asset key below "assets/"; otherwise
    // it names a file relative to the custom folder (an absolute path stands
    // for itself), which must exist.
    static Resolution resolve(const QString &source, const std::optional<QString> &customFolder);

    explicit AudioPlayerService(const LocalizationService &localization, QObject *parent = nullptr);
    ~AudioPlayerService() override;

    // Starts `source`, replacing whatever plays now. Returns at once; the
    // outcome shows only in the diagnostic output.
    void play(const QString &source);

    bool isPlaying() const;

    // Loads the sound module if it is not loaded yet: empty when it is ready,
    // otherwise why it cannot be.
    static QString loadBackend();

signals:
    // The current sound has played to its end.
    void playbackEnded();

private:
    enum class Request { None, Starting, Started, Failed };

    bool makePlayer();
    void fail(const QString &error);

    const LocalizationService &m_localization;
    // The asset being played: the player reads it while it plays, so it is
    // declared first and destroyed after the player.
    std::unique_ptr<QBuffer> m_device;
    std::unique_ptr<SoundOutput> m_player;
    Request m_request = Request::None;
    QString m_startedLine;
    // Set while the player is stopped or switched on purpose: the status
    // changes that causes belong to no request.
    bool m_switching = false;
};
