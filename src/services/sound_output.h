// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QIODevice;

// The player behind AudioPlayerService: one sound at a time. Its back end
// (Qt Multimedia, and through it the audio system's client and codec
// libraries) is a module of its own, src/sound, loaded when the first sound
// is played, so that starting the program loads none of it.
//
// Everything here runs on the GUI thread.
class SoundOutput
{
public:
    // What the back end reports of the sound it was last given.
    enum class Status {
        Started, // loaded and playing (reported again while it buffers)
        Ended,   // played to its end
        Invalid, // cannot be played; errorString() says why
    };
    struct Events
    {
        std::function<void(Status)> status;
        std::function<void(const QString &)> error;
    };

    virtual ~SoundOutput() = default;

    // Stops what plays. Reports nothing of its own.
    virtual void stop() = 0;
    // The next sound: read from `device` (which must outlive its use; `url`
    // then only names it), or from `url` when `device` is null.
    virtual void setSource(QIODevice *device, const QUrl &url) = 0;
    virtual void play() = 0;
    virtual bool isPlaying() const = 0;
    virtual QString errorString() const = 0;
};

// The one function the module exports (defined in src/sound only; the
// program looks it up by `kMakeSoundOutputSymbol` once the module is loaded).
extern "C" SoundOutput *wordmere_make_sound_output(SoundOutput::Events events);
using MakeSoundOutput = decltype(&wordmere_make_sound_output);
inline constexpr char kMakeSoundOutputSymbol[] = "wordmere_make_sound_output";
