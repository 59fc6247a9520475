// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QObject;
class QWidget;
struct AppContext;

// "Error Loading Lessons": the messages of the error log, file paths hidden,
// each selectable, with Copy and OK. The lesson list and the lesson-set
// editor show the same dialog; it is not awaited. Nothing happens while the
// log is empty.
void showLoadingErrorsDialog(AppContext &context, QWidget *from, QObject *owner);

// Replaces "from <path>.json" (a path beginning with "/" or "assets/") by
// "in lesson file", so that messages name no files.
QString stripFilePathFromError(const QString &message);
