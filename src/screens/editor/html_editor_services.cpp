// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/html_editor_services.h"

#include "screens/app_context.h"
#include "screens/media.h"

HtmlEditorServices htmlEditorServices(AppContext &context)
{
    return HtmlEditorServices{
        context.localization, context.theme, context.shell,
        // The dialogs are looked up when asked for: tests put theirs in place
        // after the world is made.
        [&context](QWidget *parent, const QString &title, const QString &filter) -> std::optional<QString> {
            if (!context.fileDialogs)
                return std::nullopt;
            return context.fileDialogs->openFile(parent, title, filter);
        },
        [&context](ContentView *preview) { media::attach(preview, context); }};
}
