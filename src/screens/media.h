// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class ContentView;
struct AppContext;

// What a learner's tap on a speech or sound element does, in one place.
namespace media {

// Speaks `text` in the teaching language read now; writes the debug line
// "Speaking "<text>" in language: <language>" first when `announce` is set.
void speak(AppContext &context, const QString &text, bool announce = true);
// Plays a sound source of the lesson set.
void play(AppContext &context, const QString &source);
// Makes the speech and sound elements of `view` speak and play, and lets it
// load images of the active lesson set.
void attach(ContentView *view, AppContext &context);

} // namespace media
