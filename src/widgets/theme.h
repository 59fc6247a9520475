// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <functional>

class QPainter;
class QRectF;

class QWidget;

// The program's two themes, light and dark, with blue as primary colour. The
// palette carries the base colours; the few named colours below are what our
// own painted widgets use.
struct ThemeColors
{
    bool dark = false;
    QColor primary{0x21, 0x96, 0xF3};
    QColor onPrimary{Qt::white};
    // Blue for small text on the window and on cards (links, text buttons):
    // the primary blue itself is too light for small text on white.
    QColor primaryText;
    QColor raisedButton;   // raised button background
    QColor raisedText;     // its text and symbol
    QColor drawerHeader;   // the coloured head of the side menu
    QColor drawerHeaderText;
    // The one keyboard focus outline of the program (2 px, rounded).
    QColor focusRing;
    QColor focusRingOnBar; // the same outline on the title bar
    QColor error;          // validation messages
    QColor successText;    // green text (readable locales)
    QColor background;     // window background
    QColor surface;        // cards and tiles
    QColor surfaceLowest;  // locked tiles
    QColor appBar;         // title bar background
    QColor appBarText;
    QColor drawer;
    QColor text;
    QColor secondaryText;
    QColor divider;
    QColor trackColor;     // progress bar track
    QColor success{0x43, 0xA0, 0x47};
    QColor exam{0xE6, 0x51, 0x00};     // dark orange
    QColor warning{0xFB, 0x8C, 0x00};  // orange (reset)
    QColor danger{0xE5, 0x39, 0x35};   // red (unload)
    QColor xpChip{0xFF, 0xC1, 0x07};   // amber
    QColor xpChipText{0x3E, 0x27, 0x23};
    QColor scrim{0, 0, 0, 0x80};
    QColor snackBar;
    QColor snackBarText;
    // The highlighted entry of a list or drop-down, and selected text.
    QColor selection{0x19, 0x76, 0xD2};
    QColor onSelection{Qt::white};
    // Text of disabled controls: dimmer than text, yet readable (3:1); and
    // the fill of a disabled filled button with the text on it.
    QColor disabledText;
    QColor disabledFill;
    QColor onDisabledFill;
    // An empty slot of a match exercise: its "Drop here" text on its fill,
    // which is translucent over the page.
    QColor dropHint;
    QColor dropHintFill;
    // The sentence that tells a learner their exam is recorded.
    QColor examWarning;

    static ThemeColors light();
    static ThemeColors darkTheme();
};

// Applies a theme to the whole application and switches between the two with
// a short cross-fade. The current colours are read by painted widgets.
class Theme : public QObject
{
    Q_OBJECT
public:
    explicit Theme(QObject *parent = nullptr);

    const ThemeColors &colors() const { return m_colors; }
    bool isDark() const { return m_colors.dark; }

    // Applies at once (no animation): the start of the run.
    void apply(bool dark);
    // Follows a change of the system setting; cross-fades `window` over 200 ms.
    void switchTo(bool dark, QWidget *window);

    static QPalette palette(const ThemeColors &colors);
    static QString styleSheet(const ThemeColors &colors);

    // Runs `apply` now and again after every change of theme, as long as
    // `context` lives: for widgets that keep colours (icons, palettes) rather
    // than reading them when they paint.
    void follow(QObject *context, std::function<void(const ThemeColors &)> apply);

    // The focus outline for widgets that paint themselves: a 2 px rounded
    // line just inside `rect`.
    void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius) const;
    static void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

signals:
    void changed();

private:
    ThemeColors m_colors = ThemeColors::light();
};
