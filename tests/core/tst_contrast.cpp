// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/contrast.h"

#include <QTest>

// Contrast ratios against figures published with WCAG and worked by hand.
class TestContrast : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a foreground and background with the expected ratio. The black-on-white and
    // white-on-black rows both expect 21, so swapping the two colours must not change the result.
    // White on white gives the floor of 1.
    void knownRatios_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("expected");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        // The greys either side of the 4.5:1 line for small text on white.
        QTest::newRow("#777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.478;
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.542;
        QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 3.998;
        QTest::newRow("pure blue on black") << QColor(Qt::blue) << QColor(Qt::black) << 2.444;
        QTest::newRow("material blue on white") << QColor(0x21, 0x96, 0xF3) << QColor(Qt::white) << 3.124;
        // Black at alpha 128 seen over white is #7F7F7F.
        QTest::newRow("half-transparent black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.004;
        // Same expected 4.004 as the half-transparent row above. `ratio` must therefore paint a
        // translucent foreground over the background before measuring, rather than ignoring alpha.
        QTest::newRow("#7F7F7F on white") << QColor(0x7F, 0x7F, 0x7F) << QColor(Qt::white) << 4.004;
    }
    void knownRatios()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, expected);
        const double measured = contrast::ratio(foreground, background);
        // The 0.02 tolerance absorbs the rounding of the three-decimal expected figures. On
        // failure the measured value is printed to three places.
        QVERIFY2(qAbs(measured - expected) < 0.02, qPrintable(QString::number(measured, 'f', 3)));
    }

    void translucentColourIsPaintedOverItsBackground()
    {
        // Red at alpha 128 over opaque blue should come out opaque, with about 128 red, 0 green
        // and 127 blue. The ±1 on red and blue allows for rounding in the blend.
        const QColor seen = contrast::over(QColor(255, 0, 0, 128), QColor(0, 0, 255));
        QCOMPARE(seen.alpha(), 255);
        QVERIFY(qAbs(seen.red() - 128) <= 1 && seen.green() == 0 && qAbs(seen.blue() - 127) <= 1);
        // An opaque foreground comes back unchanged, whatever background it is painted over.
        QCOMPARE(contrast::over(QColor(10, 20, 30), Qt::white), QColor(10, 20, 30));
    }
};

QTEST_GUILESS_MAIN(TestContrast)
#include "tst_contrast.moc"
