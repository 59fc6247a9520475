// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utils/icon_mapper.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Draws icons from the two bundled icon fonts (filled and outlined), whose
// ligatures turn a glyph name such as "school" into one glyph. The fonts are
// registered with the font database on first use; a QGuiApplication must exist
// by then. Everything here runs on the GUI thread.
//
// If a font could not be registered, or a name is not a ligature of its font,
// nothing is drawn: the name is never drawn as letters.
class IconFont
{
public:
    // The font that draws glyphs of `style`, at `pixelSize` pixels per em
    // (an icon is one em square).
    static QFont font(IconStyle style, int pixelSize = 24);

    // The family names the fonts were registered under; empty if the
    // registration failed.
    static QString family(IconStyle style);

    // The icon centred in a square pixmap of `logicalSize` logical pixels,
    // drawn at `devicePixelRatio` device pixels per logical pixel, on a
    // transparent background.
    static QPixmap pixmap(const IconRef &icon, int logicalSize, const QColor &color,
                          qreal devicePixelRatio = 1.0);

    // An icon that draws the glyph afresh at whatever size and pixel ratio it
    // is asked for (crisp at any size). The disabled mode draws it faded.
    static QIcon icon(const IconRef &icon, const QColor &color);

    // A symbol of the user interface that is not a lesson icon (menu, lock,
    // arrow_back, ...), by glyph name.
    static QIcon icon(const QString &glyphName, const QColor &color,
                      IconStyle style = IconStyle::Filled);

    // Draws the icon as large as fits, centred in `rect` (logical coordinates
    // of the painter). The painter's state is left unchanged.
    static void paint(QPainter *painter, const QRectF &rect, const IconRef &icon,
                      const QColor &color);
};
