// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The MP3 files an author keeps beside the lessons of a locale.
namespace audiofiles {

// `audio` in the folder of `lessonFilePath`; empty when the lesson has no
// file on disk (a built-in lesson, or a new one without a custom set).
QString folderFor(const QString &lessonFilePath);

// Base names of the entries directly in `folder` whose name ends with
// ".mp3" (exactly, lower case), in the file system's order; empty when the
// folder does not exist.
QStringList listMp3(const QString &folder);

// Copies `source` into `folder` (made with missing parents) under its own
// base name, replacing a file of that name atomically; answers the base
// name. Throws Failure when the source cannot be read or the copy not written.
QString copyInto(const QString &source, const QString &folder);

// The value a lesson stores for a file of the locale's audio folder.
inline QString lessonPath(const QString &locale, const QString &name)
{
    return locale + QStringLiteral("/audio/") + name;
}

} // namespace audiofiles
