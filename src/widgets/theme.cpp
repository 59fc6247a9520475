// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/theme.h"


#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>

// Starts from the defaults declared in ThemeColors and fills in every colour that has none. The
// order of assignments matters: appBar copies primary, and dropHint copies secondaryText only
// after secondaryText is set, so moving that line up would give it an empty colour. selection and
// onSelection keep their defaults, so both themes share one highlight.
ThemeColors ThemeColors::light()
{
    ThemeColors c;
    c.dark = false;
    c.background = QColor(0xFA, 0xFA, 0xFA);
    c.surface = Qt::white;
    c.surfaceLowest = QColor(0xEE, 0xEE, 0xEE);
    c.appBar = c.primary;
    c.appBarText = Qt::white;
    c.drawer = Qt::white;
    c.text = QColor(0x21, 0x21, 0x21);
    c.secondaryText = QColor(0x61, 0x61, 0x61);
    c.divider = QColor(0xE0, 0xE0, 0xE0);
    c.trackColor = QColor(0xD6, 0xE9, 0xFB);
    c.snackBar = QColor(0x32, 0x32, 0x32);
    c.snackBarText = Qt::white;
    c.primaryText = QColor(0x15, 0x65, 0xC0);
    c.raisedButton = QColor(0x19, 0x76, 0xD2);
    c.raisedText = Qt::white;
    c.drawerHeader = QColor(0x19, 0x76, 0xD2);
    c.drawerHeaderText = Qt::white;
    c.focusRing = QColor(0x0D, 0x47, 0xA1);
    c.focusRingOnBar = Qt::white;
    c.error = QColor(0xC6, 0x28, 0x28);
    c.successText = QColor(0x2E, 0x7D, 0x32);
    c.disabledText = QColor(0x8A, 0x8A, 0x8A);
    c.disabledFill = QColor(0xE0, 0xE0, 0xE0);
    c.onDisabledFill = QColor(0x61, 0x61, 0x61);
    c.dropHint = c.secondaryText;
    c.dropHintFill = QColor(158, 158, 158, 26);
    c.examWarning = QColor(0xBF, 0x36, 0x0C);
    return c;
}

// Sets the same fields as light(), so switching themes replaces every colour that depends on the
// mode. Unlike light(), appBar gets its own colour here instead of primary. dropHint again must
// follow secondaryText. dropHintFill is the same translucent colour in both themes.
ThemeColors ThemeColors::darkTheme()
{
    ThemeColors c;
    c.dark = true;
    c.background = QColor(0x18, 0x18, 0x18);
    c.surface = QColor(0x26, 0x26, 0x26);
    c.surfaceLowest = QColor(0x1E, 0x1E, 0x1E);
    c.appBar = QColor(0x21, 0x21, 0x21);
    c.appBarText = Qt::white;
    c.drawer = QColor(0x21, 0x21, 0x21);
    c.text = Qt::white;
    c.secondaryText = QColor(0xB0, 0xB0, 0xB0);
    c.divider = QColor(0x3A, 0x3A, 0x3A);
    c.trackColor = QColor(0x1E, 0x3A, 0x52);
    c.snackBar = QColor(0xEE, 0xEE, 0xEE);
    c.snackBarText = QColor(0x21, 0x21, 0x21);
    c.primaryText = QColor(0x64, 0xB5, 0xF6);
    c.raisedButton = QColor(0x30, 0x30, 0x30);
    c.raisedText = QColor(0x64, 0xB5, 0xF6);
    c.drawerHeader = QColor(0x2A, 0x2A, 0x2A);
    c.drawerHeaderText = Qt::white;
    c.focusRing = QColor(0x90, 0xCA, 0xF9);
    c.focusRingOnBar = QColor(0x90, 0xCA, 0xF9);
    c.error = QColor(0xEF, 0x9A, 0x9A);
    c.successText = QColor(0x81, 0xC7, 0x84);
    c.disabledText = QColor(0x90, 0x90, 0x90);
    c.disabledFill = QColor(0x3A, 0x3A, 0x3A);
    c.onDisabledFill = QColor(0xA8, 0xA8, 0xA8);
    c.dropHint = c.secondaryText;
    c.dropHintFill = QColor(158, 158, 158, 26);
    c.examWarning = QColor(0xFF, 0xB7, 0x4D);
    return c;
}

// m_colors already holds the light colours from its initialiser, but nothing reaches the
// application until apply() runs.
Theme::Theme(QObject *parent) : QObject(parent) {}

// Pure function of the colours, so it can be called before any application exists. setColor
// without a group sets every colour group, so the Disabled overrides at the end must come after
// the general roles or they would be overwritten.
QPalette Theme::palette(const ThemeColors &c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.background);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::PlaceholderText, c.secondaryText);
    // The dark theme's buttons use the raised-button fill; the light theme's use the surface
    // colour.
    p.setColor(QPalette::Button, c.dark ? c.raisedButton : c.surface);
    p.setColor(QPalette::ButtonText, c.primaryText);
    // Selected text is small: white on the strong blue, never on the light one.
    p.setColor(QPalette::Highlight, c.selection);
    p.setColor(QPalette::HighlightedText, c.onSelection);
    p.setColor(QPalette::ToolTipBase, c.dark ? QColor(0x42, 0x42, 0x42) : QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, c.primaryText);
    p.setColor(QPalette::Mid, c.divider);
    p.setColor(QPalette::Midlight, c.divider);
    p.setColor(QPalette::Light, c.surface);
    // darker(130) divides the brightness by 1.3, so the Dark role is always a bit deeper than the
    // divider colour of the same theme.
    p.setColor(QPalette::Dark, c.divider.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    p.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledText);
    // A disabled list keeps its highlight readable.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.selection);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.onSelection);
    return p;
}

// The sheet is written with @name placeholders, and the table below swaps each one for a colour of
// the given theme.
QString Theme::styleSheet(const ThemeColors &c)
{
    // Only what the palette cannot say: rounded fields, flat menus, buttons,
    // and the one focus outline: every focusable control keeps a 2 px border
    // that is transparent until it has the keyboard focus, so that focusing
    // never moves anything. Qt's dotted focus rectangle is switched off.
    QString sheet = QStringLiteral(
        "QToolTip { border: none; padding: 4px 8px; }"
        "QPushButton[variant=\"text\"] { border: 2px solid transparent; background: transparent; color: @primaryText;"
        "  font-weight: 600; padding: 6px 10px; border-radius: 8px; outline: none; }"
        "QPushButton[variant=\"text\"]:hover { background: @tint; }"
        "QPushButton[variant=\"raised\"] { border: 2px solid transparent; background: @raised; color: @raisedText;"
        "  font-weight: 600; padding: 6px 16px; border-radius: 8px; outline: none; }"
        "QPushButton[variant=\"raised\"]:hover { background: @raisedHover; }"
        "QPushButton[variant=\"link\"] { border: 2px solid transparent; background: transparent; color: @primaryText;"
        "  text-decoration: underline; padding: 0px 2px; border-radius: 4px; text-align: left; outline: none; }"
        "QPushButton[variant]:focus { border-color: @ring; }"
        "QPushButton:disabled { color: @disabled; }"
        "QLineEdit { border: 1px solid @fieldBorder; border-radius: 8px; padding: 8px 10px;"
        "  background: @surface; selection-background-color: @selection; selection-color: @onSelection; }"
        "QLineEdit:focus { border: 2px solid @ring; padding: 7px 9px; }"
        "QLineEdit[invalid=\"true\"] { border: 2px solid @error; padding: 7px 9px; }"
        // A drop-down draws the entries of its open list itself, from its
        // own rule: the selection colours belong here as well.
        "QComboBox { border: 1px solid @fieldBorder; border-radius: 8px; padding: 8px 10px; background: @surface;"
        "  selection-background-color: @selection; selection-color: @onSelection; }"
        "QComboBox:focus { border: 2px solid @ring; padding: 7px 9px; }"
        "QComboBox::drop-down { border: none; width: 32px; }"
        "QComboBox::down-arrow { image: url(:/ui/expand_more.svg); width: 22px; height: 22px; }"
        // The open list of a drop-down: its highlighted entry in the
        // selection colours (the view's own background would hide it).
        "QComboBox QAbstractItemView { border: 1px solid @fieldBorder; background: @surface; color: @text;"
        "  selection-background-color: @selection; selection-color: @onSelection; outline: none; padding: 4px; }"
        "QLabel[role=\"fieldLabel\"] { color: @secondaryText; font-weight: 600; }"
        "QLabel[role=\"fieldError\"] { color: @error; }"
        "*[focusRing=\"true\"] { border: 2px solid transparent; border-radius: 8px; }"
        "*[focusRing=\"true\"]:focus { border-color: @ring; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: @scrollHandle; border-radius: 3px; min-height: 32px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
        "QScrollBar::handle:horizontal { background: @scrollHandle; border-radius: 3px; min-width: 32px; }");
    // Keys are replaced in list order with plain substring replacement. "@raisedText" and
    // "@raisedHover" must stay above "@raised", because "@raised" is their prefix; replacing it
    // first would leave broken tails such as "#rrggbbText". Fixed literal strings are used where
    // the two themes need values that are not fields, including the rgba tints. Their alpha would
    // be lost through name(), which in its default format gives only #rrggbb.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("@primaryText"), c.primaryText.name()},
        {QStringLiteral("@raisedText"), c.raisedText.name()},
        {QStringLiteral("@raisedHover"), c.dark ? QStringLiteral("#3a3a3a") : c.raisedButton.darker(112).name()},
        {QStringLiteral("@raised"), c.raisedButton.name()},
        {QStringLiteral("@tint"), c.dark ? QStringLiteral("rgba(100,181,246,0.14)") : QStringLiteral("rgba(21,101,192,0.08)")},
        {QStringLiteral("@ring"), c.focusRing.name()},
        {QStringLiteral("@disabled"), c.disabledText.name()},
        {QStringLiteral("@selection"), c.selection.name()},
        {QStringLiteral("@onSelection"), c.onSelection.name()},
        {QStringLiteral("@text"), c.text.name()},
        {QStringLiteral("@fieldBorder"), c.dark ? QStringLiteral("#5a5a5a") : QStringLiteral("#9e9e9e")},
        {QStringLiteral("@surface"), c.surface.name()},
        {QStringLiteral("@error"), c.error.name()},
        {QStringLiteral("@secondaryText"), c.secondaryText.name()},
        {QStringLiteral("@scrollHandle"), c.dark ? QStringLiteral("#555555") : QStringLiteral("#c2c2c2")},
    };
    // Each key replaces every one of its occurrences, so a placeholder used by several rules needs
    // only one entry.
    for (const auto &[key, value] : values)
        sheet.replace(key, value);
    return sheet;
}

// Calls the callback at once, so the widget starts in the current colours. The connection takes
// `context` as receiver, so Qt drops it when that object is destroyed. Inside the lambda, `apply`
// is the captured copy of the callback, not the member function. It reads m_colors when the signal
// fires, so it always gets the colours of the new theme.
void Theme::follow(QObject *context, std::function<void(const ThemeColors &)> apply)
{
    apply(m_colors);
    connect(this, &Theme::changed, context, [this, apply] { apply(m_colors); });
}

// Uses the current theme's focusRing colour. Painters on a coloured bar call the static overload
// with focusRingOnBar.
void Theme::paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius) const
{
    paintFocusRing(painter, rect, radius, m_colors.focusRing);
}

// A 2 px pen is centred on its path, so the rectangle is inset by 1 px on each side. The radius is
// reduced by the same 1 px and clamped at 0. This keeps the whole stroke inside `rect`. Example:
// rect (0, 0, 100, 40) with radius 8 becomes ring (1, 1, 98×38) with radius 7, and the stroke
// covers x 0–100. save/restore leave the caller's painter state as it was.
void Theme::paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2));
    const QRectF ring = rect.adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(ring, qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
    painter.restore();
}

// Works even without a QApplication: in a core-only process the palette and style sheet are
// skipped, but the colours still change and changed() is still emitted.
void Theme::apply(bool dark)
{
    m_colors = dark ? ThemeColors::darkTheme() : ThemeColors::light();
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Fusion is installed only when another style is active, so repeated calls leave the
        // existing style object in place.
        if (!app->style() || app->style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            app->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        app->setPalette(palette(m_colors));
        app->setStyleSheet(styleSheet(m_colors));
    }
    // Emitted after the palette and sheet are set, so anyone listening through follow() already
    // sees the new application look.
    emit changed();
}

// Does nothing when the requested mode is already active: no fade and no changed() signal.
void Theme::switchTo(bool dark, QWidget *window)
{
    if (dark == m_colors.dark)
        return;
    // Cross-fade: a snapshot of the old look fades out over the new one.
    QLabel *snapshot = nullptr;
    // The grab must happen before apply(), so that the label holds the old look. A missing or
    // hidden window skips the fade, and the theme is applied at once.
    if (window && window->isVisible()) {
        snapshot = new QLabel(window);
        snapshot->setPixmap(window->grab());
        snapshot->setGeometry(window->rect());
        // The snapshot sits above its siblings and covers the whole window, but lets mouse events
        // through, so the new interface under it is usable during the fade.
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        snapshot->show();
        snapshot->raise();
    }
    apply(dark);
    if (!snapshot)
        return;
    // The effect and the animation are both children of the snapshot. Deleting the snapshot when
    // the fade finishes therefore frees all three.
    auto *effect = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", snapshot);
    fade->setDuration(200);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    fade->start();
}
