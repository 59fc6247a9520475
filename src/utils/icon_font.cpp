// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/icon_font.h"

#include "utils/diagnostics.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QRawFont>
#include <QHash>
#include <QResource>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Both fonts map every icon name to a private-use code point, and the names
// with their code points come from the same pinned font package
// (scripts/fetch-icons.sh writes them to "codepoints", one "name hex" per
// line, sorted). A glyph is thus found by a look-up in the font's character
// map: the fonts need no registration with the font database and no icon is
// shaped as text, which both cost more than drawing the icons themselves.
struct Fonts
{
    // Each loaded when its first icon is drawn.
    std::optional<QRawFont> filled;
    std::optional<QRawFont> outlined;
    std::string_view codePoints;
    // Glyph index by (style, name), and the fonts by (style, pixel size), so
    // that an icon drawn again reuses its glyph index and the raster engine's
    // cached glyph.
    QHash<std::pair<int, QString>, quint32> glyphs;
    QHash<std::pair<int, qreal>, QRawFont> sized;
};

QRawFont loadFont(const QString &resource)
{
    // Uncompressed resources are mapped with the program: the font is read
    // from there, not copied.
    const QResource file(resource);
    QRawFont font(file.isValid() ? file.uncompressedData() : QByteArray(), 64);
    if (!font.isValid())
        diag(QStringLiteral("Icon font %1 could not be loaded; icons will be blank").arg(resource));
    return font;
}

// The code point of icon `name` in `table`: lines of "name hex", sorted by
// name in byte order. A binary search over the lines as they are stored, so
// nothing is read or built before the first icon is drawn.
char32_t findCodePoint(std::string_view table, std::string_view name)
{
    size_t low = 0; // both always at the start of a line (or the end)
    size_t high = table.size();
    while (low < high) {
        size_t start = low + (high - low) / 2;
        while (start > low && table[start - 1] != '\n')
            --start;
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos)
            end = table.size();
        const std::string_view line = table.substr(start, end - start);
        const std::string_view key = line.substr(0, line.find(' '));
        const int order = key.compare(name);
        if (order == 0) {
            const std::string_view hex = line.substr(std::min(line.size(), key.size() + 1));
            uint code = 0;
            const auto [rest, error] = std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
            return error == std::errc() && code <= 0x10FFFF ? char32_t(code) : 0;
        }
        if (order < 0)
            low = end + 1;
        else
            high = start;
    }
    return 0;
}

std::string_view codePointTable()
{
    const QResource file(QStringLiteral(":/fonts/codepoints"));
    if (!file.isValid() || file.compressionAlgorithm() != QResource::NoCompression || file.size() == 0) {
        diag(QStringLiteral("The icon names could not be read; icons will be blank"));
        return {};
    }
    return {reinterpret_cast<const char *>(file.data()), size_t(file.size())};
}

// Loaded once per process, on first use, on the GUI thread.
Fonts &fonts()
{
    Q_ASSERT_X(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), "IconFont",
               "icon fonts need a QGuiApplication");
    static Fonts instance{{}, {}, codePointTable(), {}, {}};
    return instance;
}

const QRawFont &baseFont(IconStyle style)
{
    Fonts &f = fonts();
    std::optional<QRawFont> &font = style == IconStyle::Outlined ? f.outlined : f.filled;
    if (!font)
        font = loadFont(style == IconStyle::Outlined ? QStringLiteral(":/fonts/MaterialIconsOutlined-Regular.ttf")
                                                     : QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    return *font;
}

// The font of `style` at `pixelSize` pixels per em.
QRawFont sizedFont(IconStyle style, qreal pixelSize)
{
    Fonts &f = fonts();
    const std::pair<int, qreal> key(int(style), pixelSize);
    const auto found = f.sized.constFind(key);
    if (found != f.sized.cend())
        return *found;
    QRawFont font = baseFont(style);
    font.setPixelSize(pixelSize);
    // Icons come in a handful of sizes; a view zoomed through many sizes
    // must not keep a font for each.
    if (f.sized.size() >= 64)
        f.sized.clear();
    f.sized.insert(key, font);
    return font;
}

QColor colorForMode(const QColor &color, QIcon::Mode mode)
{
    if (mode != QIcon::Disabled)
        return color;
    QColor faded = color;
    faded.setAlphaF(color.alphaF() * 0.38f);
    return faded;
}

class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(IconRef icon, QColor color) : m_icon(std::move(icon)), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        IconFont::paint(painter, rect, m_icon, colorForMode(m_color, mode));
    }

    // The base class paints into an uninitialised pixmap; icons need a
    // transparent background. For high-DPI requests QIcon asks for the device
    // size here and sets the pixel ratio itself, so the glyph is drawn at the
    // full resolution.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(m_icon, m_color); }
    QString key() const override { return QStringLiteral("WordmereGlyphIcon"); }
    QString iconName() override { return m_icon.glyph; }
    bool isNull() override { return m_icon.glyph.isEmpty(); }

private:
    IconRef m_icon;
    QColor m_color;
};

} // namespace

bool IconFont::isAvailable(IconStyle style)
{
    return baseFont(style).isValid() && !fonts().codePoints.empty();
}

quint32 IconFont::glyphIndex(const IconRef &icon)
{
    Fonts &f = fonts();
    const std::pair<int, QString> key(int(icon.style), icon.glyph);
    const auto found = f.glyphs.constFind(key);
    if (found != f.glyphs.cend())
        return *found;
    quint32 glyph = 0;
    const QRawFont &font = baseFont(icon.style);
    const char32_t code = findCodePoint(f.codePoints, icon.glyph.toStdString());
    if (code != 0 && font.isValid()) {
        const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&code, 1));
        if (indexes.size() == 1)
            glyph = indexes.first();
    }
    // Names come from the program and from lesson sets' icon names mapped
    // onto the fonts' icons; a bound all the same.
    if (f.glyphs.size() >= 4096)
        f.glyphs.clear();
    f.glyphs.insert(key, glyph);
    return glyph;
}

QPixmap IconFont::pixmap(const IconRef &icon, int logicalSize, const QColor &color,
                         qreal devicePixelRatio)
{
    if (logicalSize <= 0 || devicePixelRatio <= 0)
        return {};
    const int deviceSize = qRound(logicalSize * devicePixelRatio);
    QPixmap result(deviceSize, deviceSize);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(&painter, QRectF(0, 0, logicalSize, logicalSize), icon, color);
    return result;
}

QIcon IconFont::icon(const IconRef &icon, const QColor &color)
{
    return QIcon(new GlyphIconEngine(icon, color));
}

QIcon IconFont::icon(const QString &glyphName, const QColor &color, IconStyle style)
{
    return icon(IconRef{glyphName, style}, color);
}

void IconFont::paint(QPainter *painter, const QRectF &rect, const IconRef &icon,
                     const QColor &color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (!painter || side <= 0)
        return;
    const quint32 glyph = glyphIndex(icon);
    if (glyph == 0)
        return;

    // An icon is one em square: the glyph's advance is its width and the
    // ascent plus descent its height, with the design's own padding inside.
    const QRawFont rawFont = sizedFont(icon.style, side);
    const QList<quint32> indexes{glyph};
    const QList<QPointF> advances = rawFont.advancesForGlyphIndexes(indexes);
    const qreal width = advances.isEmpty() ? side : advances.first().x();
    const qreal height = rawFont.ascent() + rawFont.descent();

    QGlyphRun run;
    run.setRawFont(rawFont);
    run.setGlyphIndexes(indexes);
    run.setPositions({QPointF(0, 0)});

    const QPointF center = rect.center();
    const QPointF baseline(center.x() - width / 2, center.y() - height / 2 + rawFont.ascent());
    painter->save();
    painter->setPen(color);
    painter->drawGlyphRun(baseline, run);
    painter->restore();
}
