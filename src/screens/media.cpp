// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/media.h"

#include "screens/app_context.h"
#include "services/audio_player_service.h"
#include "services/localization_service.h"
#include "services/tts_service.h"
#include "utils/diagnostics.h"
#include "widgets/content_view.h"

namespace media {

void speak(AppContext &context, const QString &text, bool announce)
{
    // The teaching language is read again on every call, so a change of language applies to the
    // next tap without re-attaching any view.
    const QString language = context.localization.getString(QStringLiteral("teaching"));
    if (announce)
        diag(QStringLiteral("Speaking \"") + text + QStringLiteral("\" in language: ") + language);
    // Without a speech service nothing is spoken, though the debug line is still written when
    // `announce` is set.
    if (context.tts)
        context.tts->speak(text, language);
}

void play(AppContext &context, const QString &source)
{
    if (context.audio)
        context.audio->play(source);
}

void attach(ContentView *view, AppContext &context)
{
    view->setLessonSetRoot(&context.localization.assets(), context.localization.customBasePath());
    // The lambdas hold the context by reference, so it must outlive the view; using `view` as the
    // receiver drops both connections when the view is destroyed.
    QObject::connect(view, &ContentView::speakRequested, view, [&context](const QString &text) { speak(context, text); });
    QObject::connect(view, &ContentView::playRequested, view, [&context](const QString &source) { play(context, source); });
}

} // namespace media
