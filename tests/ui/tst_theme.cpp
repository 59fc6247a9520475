// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/lesson_details_screen.h"
#include "widgets/app_bar.h"
#include "widgets/divider.h"
#include "widgets/drawer.h"
#include "widgets/drawer_items.h"
#include "world_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The two themes: readable colour pairs, and every part of the window
// following a change of theme while it is shown.
class TestTheme : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;

    // The colour of the most opaque pixel of `image`.
    static QColor inkOf(const QImage &image)
    {
        QColor best(0, 0, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > best.alpha())
                    best = c;
        return best;
    }
    static bool near(const QColor &a, const QColor &b)
    {
        return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 && qAbs(a.blue() - b.blue()) <= 12;
    }

private slots:
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup() { w.reset(); }

    void colourPairsAreReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minimum");
        // Small text needs 4.5:1; large text (bold, 14 pt or more) and
        // outlines need 3:1.
        for (const bool dark : {false, true}) {
            const ThemeColors c = dark ? ThemeColors::darkTheme() : ThemeColors::light();
            const QPalette p = Theme::palette(c);
            const QString t = dark ? QStringLiteral("dark: ") : QStringLiteral("light: ");
            auto row = [&](const char *name, const QColor &fg, const QColor &bg, double min) {
                QTest::newRow(qPrintable(t + QLatin1String(name))) << dark << QString::fromLatin1(name) << fg << bg << min;
            };
            row("text on window", c.text, c.background, 4.5);
            row("text on card", c.text, c.surface, 4.5);
            row("secondary text on card", c.secondaryText, c.surface, 4.5);
            row("blue text on card", c.primaryText, c.surface, 4.5);
            row("blue text on window", c.primaryText, c.background, 4.5);
            row("raised button text", c.raisedText, c.raisedButton, 4.5);
            row("title bar title (large)", c.appBarText, c.appBar, 3.0);
            row("side menu head", c.drawerHeaderText, c.drawerHeader, 4.5);
            row("snack bar", c.snackBarText, c.snackBar, 4.5);
            row("validation message", c.error, c.surface, 4.5);
            row("green locale name", c.successText, c.surface, 4.5);
            row("XP chip", c.xpChipText, c.xpChip, 4.5);
            row("selected text", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight), 4.5);
            row("link", p.color(QPalette::Link), p.color(QPalette::Base), 4.5);
            row("button text", p.color(QPalette::ButtonText), p.color(QPalette::Button), 4.5);
            row("focus outline on card", c.focusRing, c.surface, 3.0);
            row("focus outline on window", c.focusRing, c.background, 3.0);
            row("focus outline on title bar", c.focusRingOnBar, c.appBar, 3.0);
        }
    }
    void colourPairsAreReadable()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, minimum);
        const double ratio = Theme::contrastRatio(foreground, background);
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(foreground.name(), background.name())
                                                  .arg(ratio, 0, 'f', 2)));
    }

    void contrastRatioMatchesKnownValues()
    {
        QCOMPARE(qRound(Theme::contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(qRound(Theme::contrastRatio(Qt::white, Qt::white) * 100), 100);
        // The primary blue with white: large text only.
        const double blue = Theme::contrastRatio(QColor(0x21, 0x96, 0xF3), Qt::white);
        QVERIFY(blue > 3.0 && blue < 4.5);
    }

    void titleBarTitleIsLargeText()
    {
        // White on the primary blue passes only as large text: bold, 18.66 px.
        AppBar bar(QStringLiteral("Title"));
        const QFont font = bar.findChild<QLabel *>(QStringLiteral("appBarTitle"))->font();
        const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        QVERIFY2(px >= 18.66, qPrintable(QString::number(px)));
        QVERIFY(font.weight() >= QFont::Bold);
    }

    void drawerFollowsTheThemeItWasBuiltIn()
    {
        w->theme.apply(true);
        w->show();
        // Built like the lesson list builds it: before it joins the shell.
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->addWidget(new DrawerEntry(QStringLiteral("info"), QStringLiteral("About"), content));
        QWidget *divider = makeDrawerDivider(content);
        layout->addWidget(divider);
        w->shell->drawer().setContent(content);
        w->shell->drawer().open();
        QTRY_COMPARE(divider->grab().toImage().pixelColor(2, 0), ThemeColors::darkTheme().divider);

        w->theme.apply(false);
        QTRY_COMPARE(divider->grab().toImage().pixelColor(2, 0), ThemeColors::light().divider);
        QWidget *panel = w->shell->drawer().findChild<QWidget *>(QStringLiteral("drawerPanel"));
        const QImage shot = panel->grab().toImage();
        QCOMPARE(shot.pixelColor(shot.width() - 3, shot.height() - 3), ThemeColors::light().drawer);
    }

    void lessonPageFollowsAThemeChange()
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru"})");
        w->writeSetFile(QStringLiteral("en/a.json"),
                        lessonDoc(QStringLiteral("a"), 1, 1, 1, false,
                                  R"("flash_cards":[{"front":"f","back":"b"}],"button_list":[{"button_name":"Hi","tts":"x"}])"));
        w->loadSet();
        w->shell->navigator().push(new Screen);
        auto *screen = new LessonDetailsScreen(*w->context, w->localization->lessons().first());
        w->shell->navigator().push(screen);
        w->show();
        auto *divider = screen->findChild<Divider *>();
        QVERIFY(divider);
        QList<QPushButton *> buttons{screen->findChild<QPushButton *>(QStringLiteral("soundButton")),
                                     screen->findChild<QPushButton *>(QStringLiteral("flashcardsButton"))};
        QVERIFY(buttons[0] && buttons[1]);
        for (QPushButton *b : buttons)
            QVERIFY(near(inkOf(b->icon().pixmap(20).toImage()), ThemeColors::light().raisedText));

        w->theme.apply(true);
        QCOMPARE(divider->color(), ThemeColors::darkTheme().divider);
        QTRY_COMPARE(divider->grab().toImage().pixelColor(2, 0), ThemeColors::darkTheme().divider);
        for (QPushButton *b : buttons)
            QVERIFY(near(inkOf(b->icon().pixmap(20).toImage()), ThemeColors::darkTheme().raisedText));
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
