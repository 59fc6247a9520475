// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/icon_font.h"
#include "utils/icon_mapper.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <QtTest>

namespace {

// Converting to ARGB32, which is not premultiplied, lets the checks below read qAlpha and the
// colour channels of each pixel directly, whatever format the pixmap used.
QImage toImage(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The smallest rectangle holding every pixel that is not fully transparent.
QRect paintedBounds(const QImage &image)
{
    // A default QRect is null, and uniting a null rect with a one-pixel rect gives that pixel. An
    // image with no painted pixel therefore returns a rect of width 0, which fails every width
    // check that uses this helper.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

int maxAlpha(const QImage &image)
{
    // A result of 0 means nothing was drawn, and 255 means at least one pixel is fully opaque. The
    // tests use both ends.
    int result = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result = std::max(result, qAlpha(image.pixel(x, y)));
    return result;
}

} // namespace

// The tests cover two layers. IconMapper turns a list name into an IconRef, which is a glyph name
// plus a style. IconFont turns an IconRef into glyph indexes, pixmaps and QIcons.
class TestIconMapper : public QObject
{
    Q_OBJECT

private slots:
    void getIcon_data();
    void getIcon();
    void vocabulary();
    void everyNameDrawsOneGlyph();
    void drawsOpaqueGlyphInColor();
    void stylesDrawDifferentGlyphs();
    void centresInRect_data();
    void centresInRect();
    void scalesToPixelRatioAndIconSize();
    void unknownGlyphDrawsNothing();
};

// Each row gives the input name, the glyph name it must map to, and whether the outlined style is
// expected. Names match exactly: case changes, padding and the empty string all fall back to
// help_outline.
void TestIconMapper::getIcon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<bool>("outlined");

    QTest::newRow("plain name") << "school" << "school" << false;
    QTest::newRow("capitalised") << "School" << "help_outline" << false;
    QTest::newRow("upper case") << "SCHOOL" << "help_outline" << false;
    QTest::newRow("padded") << " school" << "help_outline" << false;
    QTest::newRow("empty") << "" << "help_outline" << false;
    QTest::newRow("unknown") << "no_such_icon" << "help_outline" << false;
    // The list has school but not school_outlined, so adding a style suffix to a known name does
    // not make a valid name.
    QTest::newRow("stock name absent from list") << "school_outlined" << "help_outline" << false;
    QTest::newRow("renamed") << "globe" << "language" << false;
    QTest::newRow("renamed download") << "download_file" << "file_download" << false;
    // A name ending in _outlined can still map to the filled style: here pie_chart_outlined gives
    // pie_chart, not outlined.
    QTest::newRow("renamed outlined to filled") << "pie_chart_outlined" << "pie_chart" << false;
    QTest::newRow("renamed outlined") << "camping_outlined" << "forest" << true;
    QTest::newRow("renamed outlined 2") << "confirmation_number_outlined" << "confirmation_num" << true;
    QTest::newRow("outlined") << "lock_outlined" << "lock" << true;
    QTest::newRow("rounded") << "fitness_center_rounded" << "fitness_center" << false;
    QTest::newRow("sharp") << "attach_money_sharp" << "attach_money" << false;
    QTest::newRow("last") << "sports_esports_outlined" << "sports_esports" << true;
}

void TestIconMapper::getIcon()
{
    QFETCH(QString, name);
    QFETCH(QString, glyph);
    QFETCH(bool, outlined);
    // Glyph and style are compared separately, so a failing row shows which of the two differs.
    const IconRef expected{glyph, outlined ? IconStyle::Outlined : IconStyle::Filled};
    const IconRef actual = IconMapper::getIcon(name);
    QCOMPARE(actual.glyph, expected.glyph);
    QCOMPARE(actual.style, expected.style);
}

void TestIconMapper::vocabulary()
{
    const QStringList &names = IconMapper::names();
    // The count, the duplicate check (a set as large as the list), and the first and last entries
    // together pin the whole list.
    QCOMPARE(names.size(), 514);
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
    QCOMPARE(names.first(), QStringLiteral("school"));
    QCOMPARE(names.last(), QStringLiteral("sports_esports_outlined"));

    // Every outlined name but pie_chart_outlined draws from the outlined font;
    // nothing else does, and no name of the list falls back.
    int outlined = 0;
    for (const QString &name : names) {
        const IconRef icon = IconMapper::getIcon(name);
        // The fallback icon is reserved for names outside the list, so no listed name may resolve
        // to it.
        QVERIFY2(icon != IconMapper::fallbackIcon(), qPrintable(name));
        if (icon.style == IconStyle::Outlined) {
            ++outlined;
            QVERIFY2(name.endsWith(QLatin1String("_outlined")), qPrintable(name));
        }
    }
    // This pins how many list names resolve to the outlined font, alongside the suffix check
    // above.
    QCOMPARE(outlined, 206);
}

// Each icon is found by its code point; the table of names and code points
// must agree with the fonts' own ligatures (the names as text shape to one
// glyph), or an icon would be drawn as another one or not at all.
void TestIconMapper::everyNameDrawsOneGlyph()
{
    QVERIFY(IconFont::isAvailable(IconStyle::Filled));
    QVERIFY(IconFont::isAvailable(IconStyle::Outlined));
    QString families[2];
    for (const IconStyle style : {IconStyle::Filled, IconStyle::Outlined}) {
        // Registering the font files again gives their family names. The families array is indexed
        // by the bool: 0 is filled and 1 is outlined.
        const int id = QFontDatabase::addApplicationFont(style == IconStyle::Outlined
                                                             ? QStringLiteral(":/fonts/MaterialIconsOutlined-Regular.ttf")
                                                             : QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        QVERIFY(id >= 0);
        families[int(style == IconStyle::Outlined)] = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    // The two families must differ, or shaping an outlined glyph could silently use the filled
    // font.
    QVERIFY(!families[0].isEmpty() && families[0] != families[1]);

    QStringList names = IconMapper::names();
    // The empty name resolves to the fallback icon, so the fallback's glyph is shaped too.
    names.append(QString()); // the fallback icon
    for (const QString &name : names) {
        const IconRef icon = IconMapper::getIcon(name);
        const QString what = name + QLatin1String(" -> ") + icon.glyph;
        QFont font(families[int(icon.style == IconStyle::Outlined)]);
        font.setPixelSize(40);
        // NoFontMerging stops Qt from taking missing characters from another font, so the glyph
        // run can only come from the icon font.
        font.setStyleStrategy(QFont::NoFontMerging);
        // Laying out the glyph name as plain text makes the font's ligatures shape it. One run
        // holding exactly one glyph means the whole name became a single icon.
        QTextLayout layout(icon.glyph, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY2(runs.size() == 1, qPrintable(what));
        QVERIFY2(runs.first().glyphIndexes().size() == 1, qPrintable(what));
        QVERIFY2(IconFont::glyphIndex(icon) != 0, qPrintable(what));
        // The glyph index that IconFont finds by code point must be the same glyph the ligature
        // produced, so the table and the font agree.
        QVERIFY2(runs.first().glyphIndexes().first() == IconFont::glyphIndex(icon), qPrintable(what));
    }
    // Every line of the table is found, the first and the last included: an
    // icon has a glyph exactly when the font has its code point (the table
    // also lists a few icons of newer fonts).
    QFile table(QStringLiteral(":/fonts/codepoints"));
    QFile fontFile(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    QVERIFY(table.open(QIODevice::ReadOnly) && fontFile.open(QIODevice::ReadOnly));
    // The raw font is used only to ask which code points exist in the filled font file. The pixel
    // size does not matter for that query.
    const QRawFont filled(fontFile.readAll(), 24);
    // Each line holds a name, one space and a hexadecimal code point. trimmed() removes the final
    // newline, so split does not yield an empty last line.
    const QList<QByteArray> lines = table.readAll().trimmed().split('\n');
    QVERIFY(lines.size() > 2000);
    int found = 0;
    for (const QByteArray &line : lines) {
        const qsizetype space = line.indexOf(' ');
        const IconRef icon{QString::fromLatin1(line.left(space)), IconStyle::Filled};
        // The code point is parsed in base 16 from the text after the first space.
        const char32_t code = line.mid(space + 1).toUInt(nullptr, 16);
        // The test needs both directions: a nonzero glyph index exactly when the font supports the
        // code point. A table entry the font lacks must therefore map to glyph 0.
        QVERIFY2((IconFont::glyphIndex(icon) != 0) == filled.supportsCharacter(code), line.constData());
        found += IconFont::glyphIndex(icon) != 0;
    }
    QVERIFY(found > 2000);
    // Not an icon: nothing to draw.
    QCOMPARE(IconFont::glyphIndex({QStringLiteral("no_such_icon"), IconStyle::Filled}), 0u);
    QCOMPARE(IconFont::glyphIndex({QString(), IconStyle::Filled}), 0u);
    // An unknown glyph name must produce a pixmap that is fully transparent, not a replacement
    // glyph.
    QCOMPARE(maxAlpha(toImage(IconFont::pixmap({QStringLiteral("no_such_icon"), IconStyle::Filled}, 24, Qt::black))), 0);
}

void TestIconMapper::drawsOpaqueGlyphInColor()
{
    const QColor red(255, 0, 0);
    // Drawn at 48 logical pixels with the default pixel ratio, so the image is 48 by 48 device
    // pixels.
    const QImage image = toImage(IconFont::pixmap(IconMapper::getIcon("school"), 48, red));
    QCOMPARE(image.size(), QSize(48, 48));
    // The corner stays transparent because the glyph does not fill its em square to the edge.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(maxAlpha(image), 255);

    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Partly transparent edge pixels skip the red check. Green and blue must still be 0 at
            // any alpha, since only pure red was drawn.
            if (qAlpha(pixel) == 0)
                continue;
            QCOMPARE(qGreen(pixel), 0);
            QCOMPARE(qBlue(pixel), 0);
            if (qAlpha(pixel) == 255) {
                QCOMPARE(qRed(pixel), 255);
                ++opaque;
            }
        }
    }
    // More than 100 fully opaque pixels shows a solid glyph body was drawn, not just antialiased
    // edges.
    QVERIFY(opaque > 100);
}

void TestIconMapper::stylesDrawDifferentGlyphs()
{
    const QImage filled = toImage(IconFont::pixmap({"lock", IconStyle::Filled}, 48, Qt::black));
    const QImage outlined = toImage(IconFont::pixmap({"lock", IconStyle::Outlined}, 48, Qt::black));
    QVERIFY(maxAlpha(filled) > 0);
    QVERIFY(maxAlpha(outlined) > 0);
    // The same glyph name drawn from the two fonts must give different images, which shows the
    // style really selects the font.
    QVERIFY(filled != outlined);
}

void TestIconMapper::centresInRect_data()
{
    QTest::addColumn<QRectF>("rect");
    // Both rects have 60 as their shorter side, once as width and once as height. The same square
    // icon is expected in both.
    QTest::newRow("tall") << QRectF(10, 20, 60, 100);
    QTest::newRow("wide") << QRectF(20, 10, 100, 60);
}

// help_outline is a circle: its padding is the same on every side, so the
// painted pixels show where the em square landed. The icon takes the rect's
// shorter side and sits in its middle.
void TestIconMapper::centresInRect()
{
    QFETCH(QRectF, rect);
    // 140 by 140 covers both rects, whose far edges reach 120, so no painted pixel is clipped.
    QPixmap canvas(140, 140);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        IconFont::paint(&painter, rect, IconMapper::fallbackIcon(), Qt::black);
    }
    const QRect bounds = paintedBounds(toImage(canvas));
    // The painted circle must be narrower than the 60-pixel side because of its padding, but more
    // than 40 wide.
    QVERIFY2(bounds.width() > 40 && bounds.width() <= 60, qPrintable(QString::number(bounds.width())));
    QVERIFY2(qAbs(bounds.height() - bounds.width()) <= 1, qPrintable(QString::number(bounds.height())));
    // Twice the centres, to compare in whole pixels.
    const QPointF centre2 = rect.center() * 2;
    // bounds.right() is inclusive, so left + right + 1 is twice the painted centre. For the tall
    // rect, centre 40 gives 80; a 50-pixel circle from 15 to 64 gives 15 + 64 + 1 = 80. The
    // tolerance of 2 half-pixels is one pixel.
    QVERIFY2(qAbs(bounds.left() + bounds.right() + 1 - centre2.x()) <= 2, qPrintable(QString::number(bounds.left())));
    QVERIFY2(qAbs(bounds.top() + bounds.bottom() + 1 - centre2.y()) <= 2, qPrintable(QString::number(bounds.top())));
}

void TestIconMapper::scalesToPixelRatioAndIconSize()
{
    const IconRef school = IconMapper::getIcon("school");

    // 24 logical pixels at ratio 2.0 give a 48 by 48 device pixmap.
    const QPixmap hiDpi = IconFont::pixmap(school, 24, Qt::black, 2.0);
    QCOMPARE(hiDpi.size(), QSize(48, 48));
    QCOMPARE(hiDpi.devicePixelRatio(), 2.0);
    // Drawn across the device pixels, not at 24 pixels in a corner.
    QVERIFY(paintedBounds(toImage(hiDpi)).width() > 40);

    const QIcon icon = IconFont::icon(school, Qt::black);
    QVERIFY(!icon.isNull());
    // The QIcon renders at whatever size is asked. A width above 80 at 96 pixels shows the glyph
    // fills the requested size.
    const QImage large = toImage(icon.pixmap(QSize(96, 96)));
    QCOMPARE(large.size(), QSize(96, 96));
    QCOMPARE(qAlpha(large.pixel(0, 0)), 0);
    QVERIFY(paintedBounds(large).width() > 80);
    // Asking for 24 logical pixels at ratio 2.0 must give 48 device pixels with the ratio kept on
    // the pixmap.
    const QPixmap sharp = icon.pixmap(QSize(24, 24), 2.0);
    QCOMPARE(sharp.size(), QSize(48, 48));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QVERIFY(paintedBounds(toImage(sharp)).width() > 40);

    // Disabled mode still draws the icon, but its strongest alpha must be below that of the normal
    // 96-pixel pixmap.
    const QImage disabled = toImage(icon.pixmap(QSize(96, 96), QIcon::Disabled));
    QVERIFY(maxAlpha(disabled) > 0);
    QVERIFY(maxAlpha(disabled) < maxAlpha(large));
}

void TestIconMapper::unknownGlyphDrawsNothing()
{
    // The cases are an unknown glyph, a list name in different case used as a glyph name (glyph
    // names match exactly), and a default IconRef. All three must draw nothing.
    for (const IconRef &icon : {IconRef{"no_such_glyph", IconStyle::Filled},
                                IconRef{"School", IconStyle::Outlined}, IconRef{}}) {
        QCOMPARE(maxAlpha(toImage(IconFont::pixmap(icon, 48, Qt::black))), 0);
    }
    // A UI symbol by glyph name draws.
    QVERIFY(maxAlpha(toImage(IconFont::icon("arrow_back", Qt::black).pixmap(QSize(24, 24)))) > 0);
}

// QTEST_MAIN provides the application object that pixmaps, painting and font shaping here depend
// on.
QTEST_MAIN(TestIconMapper)
#include "tst_icon_mapper.moc"
