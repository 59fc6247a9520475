#include "widgets/theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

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
    return c;
}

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
    return c;
}

Theme::Theme(QObject *parent) : QObject(parent) {}

QPalette Theme::palette(const ThemeColors &c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.surface);
    p.setColor(QPalette::AlternateBase, c.background);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::PlaceholderText, c.secondaryText);
    p.setColor(QPalette::Button, c.dark ? QColor(0x30, 0x30, 0x30) : c.surface);
    p.setColor(QPalette::ButtonText, c.dark ? c.primary.lighter(120) : c.primary);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, c.dark ? QColor(0x42, 0x42, 0x42) : QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::Mid, c.divider);
    p.setColor(QPalette::Midlight, c.divider);
    p.setColor(QPalette::Light, c.surface);
    p.setColor(QPalette::Dark, c.divider.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 90));
    const QColor disabled = c.dark ? QColor(0x70, 0x70, 0x70) : QColor(0x9E, 0x9E, 0x9E);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

QString Theme::styleSheet(const ThemeColors &c)
{
    // Only what the palette cannot say: rounded fields, flat menus, buttons.
    const QString primary = c.primary.name();
    const QString raisedBg = c.dark ? QStringLiteral("#303030") : primary;
    const QString raisedFg = c.dark ? primary : QStringLiteral("#ffffff");
    return QStringLiteral(
               "QToolTip { border: none; padding: 4px 8px; }"
               "QPushButton[variant=\"text\"] { border: none; background: transparent; color: %1;"
               "  font-weight: 600; padding: 8px 12px; border-radius: 6px; }"
               "QPushButton[variant=\"text\"]:hover { background: %4; }"
               "QPushButton[variant=\"text\"]:focus { background: %4; }"
               "QPushButton[variant=\"raised\"] { border: none; background: %2; color: %3;"
               "  font-weight: 600; padding: 8px 18px; border-radius: 6px; }"
               "QPushButton[variant=\"raised\"]:hover { background: %5; }"
               "QLineEdit { border: 1px solid %6; border-radius: 6px; padding: 8px 10px;"
               "  background: %7; selection-background-color: %1; }"
               "QLineEdit:focus { border: 2px solid %1; padding: 7px 9px; }"
               "QLineEdit[invalid=\"true\"] { border: 2px solid #E53935; padding: 7px 9px; }"
               "QComboBox { border: 1px solid %6; border-radius: 6px; padding: 8px 10px; background: %7; }"
               "QComboBox:focus { border: 2px solid %1; padding: 7px 9px; }"
               "QComboBox::drop-down { border: none; width: 32px; }"
               "QComboBox::down-arrow { image: url(:/ui/expand_more.svg); width: 22px; height: 22px; }"
               "QComboBox QAbstractItemView { border: 1px solid %6; background: %7; outline: none; padding: 4px; }"
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
               "QScrollBar::handle:vertical { background: %8; border-radius: 3px; min-height: 32px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
               "QScrollBar::handle:horizontal { background: %8; border-radius: 3px; min-width: 32px; }")
        .arg(primary, raisedBg, raisedFg,
             c.dark ? QStringLiteral("rgba(33,150,243,0.16)") : QStringLiteral("rgba(33,150,243,0.10)"),
             c.dark ? QStringLiteral("#3a3a3a") : c.primary.darker(110).name(),
             c.dark ? QStringLiteral("#5a5a5a") : QStringLiteral("#bdbdbd"), c.surface.name(),
             c.dark ? QStringLiteral("#555555") : QStringLiteral("#c2c2c2"));
}

void Theme::apply(bool dark)
{
    m_colors = dark ? ThemeColors::darkTheme() : ThemeColors::light();
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (!app->style() || app->style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            app->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        app->setPalette(palette(m_colors));
        app->setStyleSheet(styleSheet(m_colors));
    }
    emit changed();
}

void Theme::switchTo(bool dark, QWidget *window)
{
    if (dark == m_colors.dark)
        return;
    // Cross-fade: a snapshot of the old look fades out over the new one.
    QLabel *snapshot = nullptr;
    if (window && window->isVisible()) {
        snapshot = new QLabel(window);
        snapshot->setPixmap(window->grab());
        snapshot->setGeometry(window->rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        snapshot->show();
        snapshot->raise();
    }
    apply(dark);
    if (!snapshot)
        return;
    auto *effect = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", snapshot);
    fade->setDuration(200);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    fade->start();
}
