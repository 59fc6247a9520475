// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/lesson_details_screen.h"
#include "widgets/app_bar.h"
#include "widgets/divider.h"
#include "widgets/drawer.h"
#include "utils/contrast.h"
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
        // best starts fully transparent, so only a pixel with alpha above zero can replace it;
        // among equally opaque pixels the first one in row order wins, and an image with no
        // visible pixel yields transparent black.
        QColor best(0, 0, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > best.alpha())
                    best = c;
        return best;
    }
    // near compares only red, green and blue, each within 12, and ignores alpha; for example
    // (255,255,255) matches (245,250,243) but not (240,255,255), whose red differs by 15, so small
    // differences in rendered icon pixels still count as a match.
    static bool near(const QColor &a, const QColor &b)
    {
        return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 && qAbs(a.blue() - b.blue()) <= 12;
    }

private slots:
    // QtTest calls init before each test function and cleanup after it, so every test gets a fresh
    // UiWorld with its own temporary folder, store and shell, and no theme change carries over.
    void init() { w = std::make_unique<UiWorld>(); }
    void cleanup() { w.reset(); }

    // Every colour pair the theme puts text or an outline on, in both
    // themes: small text 4.5:1; large text (bold, 14 pt or more), outlines
    // and disabled controls (which must stay readable) 3:1.
    void colourPairsAreReadable_data()
    {
        // Column names and types must match the QFETCH calls in colourPairsAreReadable, or
        // fetching the row fails.
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("minimum");
        for (const bool dark : {false, true}) {
            const ThemeColors c = dark ? ThemeColors::darkTheme() : ThemeColors::light();
            const QPalette p = Theme::palette(c);
            // The prefix shows which theme a failing row came from, since both passes add rows
            // with the same names.
            const QString t = dark ? QStringLiteral("dark: ") : QStringLiteral("light: ");
            // The lambda captures t by reference, so each row it adds gets the prefix of the
            // current pass.
            auto row = [&t](const char *name, const QColor &fg, const QColor &bg, double min) {
                QTest::newRow(qPrintable(t + QLatin1String(name))) << fg << bg << min;
            };
            using QP = QPalette;
            // color(role) without a group reads the palette's current group; only the disabled
            // rows below name QP::Disabled explicitly.
            row("window text on window", p.color(QP::WindowText), p.color(QP::Window), contrast::kText);
            row("button text on button", p.color(QP::ButtonText), p.color(QP::Button), contrast::kText);
            row("field text on field", p.color(QP::Text), p.color(QP::Base), contrast::kText);
            row("highlighted text on highlight", p.color(QP::HighlightedText), p.color(QP::Highlight), contrast::kText);
            row("placeholder on field", p.color(QP::PlaceholderText), p.color(QP::Base), contrast::kText);
            row("link on field", p.color(QP::Link), p.color(QP::Base), contrast::kText);
            row("link on window", p.color(QP::Link), p.color(QP::Window), contrast::kText);
            row("tool tip", p.color(QP::ToolTipText), p.color(QP::ToolTipBase), contrast::kText);
            row("disabled text on window", p.color(QP::Disabled, QP::WindowText), p.color(QP::Window), contrast::kNonText);
            row("disabled text on field", p.color(QP::Disabled, QP::Text), p.color(QP::Base), contrast::kNonText);
            row("disabled button text", p.color(QP::Disabled, QP::ButtonText), p.color(QP::Button), contrast::kNonText);
            // From here the pairs come straight from ThemeColors fields rather than the palette,
            // covering colours the widgets paint themselves.
            row("disabled text button on card", c.disabledText, c.surface, contrast::kNonText);
            row("disabled filled button", c.onDisabledFill, c.disabledFill, contrast::kNonText);
            row("drop-down highlight", c.onSelection, c.selection, contrast::kText);
            row("secondary text on card", c.secondaryText, c.surface, contrast::kText);
            row("locked lesson tile", c.secondaryText, c.surfaceLowest, contrast::kText);
            row("exam lesson icon on card", c.exam, c.surface, contrast::kNonText);
            row("lesson icon on card", c.primary, c.surface, contrast::kNonText);
            row("blue text on card", c.primaryText, c.surface, contrast::kText);
            row("raised button", c.raisedText, c.raisedButton, contrast::kText);
            row("validation message", c.error, c.surface, contrast::kText);
            // The background here is contrast::over(dropHintFill, background) rather than the fill
            // alone.
            row("\"Drop here\"", c.dropHint, contrast::over(c.dropHintFill, c.background), contrast::kText);
            row("exam warning", c.examWarning, c.surface, contrast::kText);
            row("snack bar", c.snackBarText, c.snackBar, contrast::kText);
            row("XP chip", c.xpChipText, c.xpChip, contrast::kText);
            // Only this row uses kLargeText; titleBarTitleIsLargeText checks that the title label
            // really is bold and large enough, so the two tests must change together.
            row("title bar title (large)", c.appBarText, c.appBar, contrast::kLargeText);
            row("side menu head", c.drawerHeaderText, c.drawerHeader, contrast::kText);
            row("focus ring on window", c.focusRing, c.background, contrast::kNonText);
            row("focus ring on card", c.focusRing, c.surface, contrast::kNonText);
            row("focus ring on field", c.focusRing, p.color(QP::Base), contrast::kNonText);
            row("focus ring on title bar", c.focusRingOnBar, c.appBar, contrast::kNonText);
            row("text on window", c.text, c.background, contrast::kText);
            row("text on card", c.text, c.surface, contrast::kText);
            row("blue text on window", c.primaryText, c.background, contrast::kText);
            row("green locale name", c.successText, c.surface, contrast::kText);
        }
    }
    void colourPairsAreReadable()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, minimum);
        // The message prints the foreground with its alpha (HexArgb), the background as plain
        // #rrggbb, and the ratio to two decimals, e.g. "2.91:1, needs 3:1".
        const double ratio = contrast::ratio(foreground, background);
        QVERIFY2(ratio >= minimum, qPrintable(QStringLiteral("%1 on %2: %3:1, needs %4:1")
                                                  .arg(foreground.name(QColor::HexArgb), background.name())
                                                  .arg(ratio, 0, 'f', 2)
                                                  .arg(minimum)));
    }

    void titleBarTitleIsLargeText()
    {
        // White on the primary blue passes only as large text: bold, 18.66 px.
        AppBar bar(QStringLiteral("Title"));
        const QFont font = bar.findChild<QLabel *>(QStringLiteral("appBarTitle"))->font();
        // Pixel size is used if the font sets one; otherwise points are converted at 96 dpi: 14 pt
        // × 96 / 72 = 18.67 px, which passes the 18.66 check, while 13 pt gives 17.33 and fails.
        const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        QVERIFY2(px >= 18.66, qPrintable(QString::number(px)));
        QVERIFY(font.weight() >= QFont::Bold);
    }

    void drawerFollowsTheThemeItWasBuiltIn()
    {
        // The dark theme is applied before the content below is built, and light is applied only
        // after the content has joined the drawer.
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
        // QTRY_COMPARE retries until the grabbed pixel matches, giving the drawer time to open and
        // repaint; (2, 0) samples the divider's top row, two pixels in.
        QTRY_COMPARE(divider->grab().toImage().pixelColor(2, 0), ThemeColors::darkTheme().divider);

        // Switching to light while the drawer is open checks that the divider repaints in the new
        // theme after being built in the old one.
        w->theme.apply(false);
        QTRY_COMPARE(divider->grab().toImage().pixelColor(2, 0), ThemeColors::light().divider);
        QWidget *panel = w->shell->drawer().findChild<QWidget *>(QStringLiteral("drawerPanel"));
        const QImage shot = panel->grab().toImage();
        // The bottom-right point, three pixels in from each edge, samples the panel's own fill.
        QCOMPARE(shot.pixelColor(shot.width() - 3, shot.height() - 3), ThemeColors::light().drawer);
    }

    void lessonPageFollowsAThemeChange()
    {
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"teaching":"ru"})");
        // lessonDoc("a", 1, 1, 1, false, extra) gives one fill exercise of one question, with the
        // flash_cards and button_list entries appended after the exercises array.
        w->writeSetFile(QStringLiteral("en/a.json"),
                        lessonDoc(QStringLiteral("a"), 1, 1, 1, false,
                                  R"("flash_cards":[{"front":"f","back":"b"}],"button_list":[{"button_name":"Hi","tts":"x"}])"));
        w->loadSet();
        // A plain Screen sits beneath the lesson page in the navigator stack.
        w->shell->navigator().push(new Screen);
        // first() needs the loaded set to hold at least one lesson; on an empty list it is
        // undefined.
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
        // color() is checked without waiting, so it must change during apply itself; the painted
        // pixel is checked with QTRY because repainting can come later.
        QCOMPARE(divider->color(), ThemeColors::darkTheme().divider);
        QTRY_COMPARE(divider->grab().toImage().pixelColor(2, 0), ThemeColors::darkTheme().divider);
        for (QPushButton *b : buttons)
            QVERIFY(near(inkOf(b->icon().pixmap(20).toImage()), ThemeColors::darkTheme().raisedText));
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
