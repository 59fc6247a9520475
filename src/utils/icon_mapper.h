// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Which of the two icon fonts draws a glyph.
enum class IconStyle { Filled, Outlined };

// A drawable icon: the ligature name of a glyph in the icon font of `style`
// (for example {"school", Filled}). IconFont draws it.
struct IconRef
{
    QString glyph;
    IconStyle style = IconStyle::Filled;

    friend bool operator==(const IconRef &a, const IconRef &b)
    {
        return a.style == b.style && a.glyph == b.glyph;
    }
    friend bool operator!=(const IconRef &a, const IconRef &b) { return !(a == b); }
};

// The vocabulary of icon names that lessons (`icon_name`) and lesson sets
// (`app_icon`) may use. Names are free text written by authors; they are
// compared exactly (case-sensitive), and every name outside the vocabulary
// gets the fallback icon (a question mark in a circle outline).
class IconMapper
{
public:
    // The icon for `name`; fallbackIcon() for an unknown, empty or
    // differently-cased name. Never an icon without a glyph in its font.
    static IconRef getIcon(const QString &name);

    // The icon of every name outside the vocabulary.
    static IconRef fallbackIcon();

    // Every name of the vocabulary, in its fixed order (as the editor offers
    // them), without duplicates.
    static const QStringList &names();
};
