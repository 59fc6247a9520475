// SPDX-License-Identifier: GPL-3.0-or-later
// The sound module: SoundOutput over Qt Multimedia's media player. Built as a
// module loaded at run time (see services/sound_output.h); it links Qt Core
// and Qt Multimedia, never the rest of the program.

#include "services/sound_output.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace {

class QtSoundOutput final : public SoundOutput
{
public:
    explicit QtSoundOutput(Events events) : m_events(std::move(events))
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error error, const QString &text) {
                             if (error != QMediaPlayer::NoError && m_events.error)
                                 m_events.error(text);
                         });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (!m_events.status)
                                 return;
                             switch (status) {
                             case QMediaPlayer::LoadedMedia:
                             case QMediaPlayer::BufferingMedia:
                             case QMediaPlayer::BufferedMedia:
                                 m_events.status(Status::Started);
                                 break;
                             case QMediaPlayer::EndOfMedia:
                                 m_events.status(Status::Ended);
                                 break;
                             case QMediaPlayer::InvalidMedia:
                                 m_events.status(Status::Invalid);
                                 break;
                             default:
                                 break;
                             }
                         });
    }

    ~QtSoundOutput() override
    {
        // Nothing is reported while the player is taken down.
        QObject::disconnect(&m_player, nullptr, nullptr, nullptr);
        m_player.stop();
    }

    void stop() override { m_player.stop(); }

    void setSource(QIODevice *device, const QUrl &url) override
    {
        if (device)
            m_player.setSourceDevice(device, url);
        else
            m_player.setSource(url);
    }

    void play() override { m_player.play(); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    QString errorString() const override { return m_player.errorString(); }

private:
    Events m_events;
    // The output first: the player, destroyed before it, plays into it.
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

} // namespace

extern "C" Q_DECL_EXPORT SoundOutput *wordmere_make_sound_output(SoundOutput::Events events)
{
    return new QtSoundOutput(std::move(events));
}
