// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Unicode's default (full) lower-casing, the same in every locale: the one
// lower-casing that judging answers and checking lesson sets use. Unlike
// QString::toLower it applies the context rules, so a capital sigma at the end
// of a word becomes a final sigma ("ΟΔΟΣ" -> "οδος") and one inside a word a
// medial one, and it maps one character to several where Unicode says so
// ("İ" -> "i̇").
QString unicodeLower(const QString &text);
