// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class AssetBundle;

// File work on whole lesson sets: the copies behind export and reset, and
// where installed lesson sets live. Nothing here touches widgets; every
// function may run on a worker thread. Failures throw Failure (kind FileSystem).
namespace LessonSetFiles {

// The folder that import, reset and installation put a lesson set into:
// "lessonsets" in the user's documents folder.
QString defaultLessonSetsFolder();

// Copies the folder `source` into `target` (created with missing parents):
// sub-folders recursively, files replacing files of the same name, links and
// other entries skipped.
void copyDirectory(const QString &source, const QString &target);

// Copies every asset whose key begins with "assets/" into `target`, under its
// key without that prefix, replacing files.
void copyAssets(const AssetBundle &assets, const QString &target);

} // namespace LessonSetFiles
