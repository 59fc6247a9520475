// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utils/icon_mapper.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Draws icons from the two bundled icon fonts (filled and outlined). An icon
// is named by its glyph name, such as "school"; the names come with the fonts
// (their code points in the fonts' character maps). The fonts are loaded on
// first use; a QGuiApplication must exist by then. Everything here runs on the
// GUI thread.
//
// If a font could not be loaded, or a name is not one of its icons, nothing is
// drawn: the name is never drawn as letters.
class IconFont
{
public:
    // Whether the font of `style` and the icon names were loaded.
    static bool isAvailable(IconStyle style);

    // The glyph that draws `icon` in its font, or 0 when there is none.
    static quint32 glyphIndex(const IconRef &icon);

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
