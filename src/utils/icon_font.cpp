// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/icon_font.h"

#include "utils/diagnostics.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace {

struct Families
{
    QString filled;
    QString outlined;
};

QString registerFont(const QString &resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        diag(QStringLiteral("Icon font %1 could not be loaded; icons will be blank").arg(resource));
        return {};
    }
    return families.first();
}

// The fonts are registered once per process, on first use: the font database
// needs the GUI application, which does not exist yet at static
// initialisation.
const Families &families()
{
    Q_ASSERT_X(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), "IconFont",
               "icon fonts need a QGuiApplication");
    static const Families instance{
        registerFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")),
        registerFont(QStringLiteral(":/fonts/MaterialIconsOutlined-Regular.ttf")),
    };
    return instance;
}

// The one glyph that the ligature `icon.glyph` shapes to in its font, or
// nothing when the font is missing or the name is not one of its ligatures
// (then it would come out as letters, or as letters of a fallback font).
std::optional<QGlyphRun> shapeGlyph(const IconRef &icon)
{
    const QString family = IconFont::family(icon.style);
    if (family.isEmpty() || icon.glyph.isEmpty())
        return std::nullopt;
    // Glyph indexes do not depend on the size; the caller scales the raw font.
    QTextLayout layout(icon.glyph, IconFont::font(icon.style, 64));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return std::nullopt;
    const QGlyphRun &run = runs.first();
    if (run.glyphIndexes().size() != 1 || run.glyphIndexes().first() == 0
        || run.rawFont().familyName() != family)
        return std::nullopt;
    return run;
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

QFont IconFont::font(IconStyle style, int pixelSize)
{
    QFont result(family(style));
    result.setPixelSize(std::max(1, pixelSize));
    // A missing ligature must not be filled in from another font.
    result.setStyleStrategy(QFont::NoFontMerging);
    return result;
}

QString IconFont::family(IconStyle style)
{
    const Families &f = families();
    return style == IconStyle::Outlined ? f.outlined : f.filled;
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
    const std::optional<QGlyphRun> shaped = shapeGlyph(icon);
    if (!shaped)
        return;

    // An icon is one em square: the glyph's advance is its width and the
    // ascent plus descent its height, with the design's own padding inside.
    QRawFont rawFont = shaped->rawFont();
    rawFont.setPixelSize(side);
    const QList<quint32> indexes = shaped->glyphIndexes();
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
