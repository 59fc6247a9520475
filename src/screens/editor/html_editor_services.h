// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/custom_html_editor.h"

struct AppContext;

// The content editor's services from the screens' context: the file dialogs
// of the run, and a preview whose elements speak and play as a lesson's do.
HtmlEditorServices htmlEditorServices(AppContext &context);
