// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/app_bar.h"

#include "utils/icon_font.h"
#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

// m_title and m_layout are built in the initialiser list; the layout is installed on this bar, and
// every button and label below is added to it in order.
AppBar::AppBar(const QString &title, Leading leading, QWidget *parent)
    : QWidget(parent), m_kind(leading), m_title(new QLabel(this)), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(60);
    m_layout->setContentsMargins(8, 0, 12, 0);
    m_layout->setSpacing(4);
    if (leading == Leading::Menu) {
        m_leading = makeButton(QStringLiteral("menu"), tr("Open navigation menu"));
        m_leading->setObjectName(QStringLiteral("menuButton"));
        connect(m_leading, &QToolButton::clicked, this, &AppBar::menuRequested);
    } else if (leading == Leading::Back) {
        m_leading = makeButton(QStringLiteral("arrow_back"), tr("Back"));
        m_leading->setObjectName(QStringLiteral("backButton"));
        connect(m_leading, &QToolButton::clicked, this, &AppBar::backRequested);
    }
    // Without a leading button, 12 px of spacing keeps the title off the left edge instead.
    if (m_leading)
        m_layout->addWidget(m_leading);
    else
        m_layout->addSpacing(12);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    // Titles are lesson and story names, written by authors: never markup.
    m_title->setTextFormat(Qt::PlainText);
    // A long title is cut with an ellipsis; it never makes the window wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // m_fullTitle keeps the uncut title while the label may show an elided copy; the label shows
    // it in full until a resize gives it a width.
    m_fullTitle = title;
    m_title->setText(title);
    // White on the primary blue passes the contrast rule only as large text:
    // bold and at least 14 pt (18.7 px).
    QFont font = m_title->font();
    // 21 px bold is above the 18.7 px that large text needs.
    font.setPixelSize(21);
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    m_layout->addSpacing(8);
    m_layout->addWidget(m_title, 1);
    // Before the bar sits inside an AppShell the colours fall back to white; showEvent and
    // changeEvent paint them again once the shell is known.
    refreshColors();
}

void AppBar::setTitle(const QString &title)
{
    m_fullTitle = title;
    // Elision uses the label's current width, so a new title is cut to fit at once.
    elideTitle();
}

QString AppBar::title() const
{
    return m_fullTitle;
}

void AppBar::elideTitle()
{
    const int width = m_title->width();
    // A width of 0, before the first layout, shows the whole title; otherwise a title wider than
    // the label is cut at the right, ending in an ellipsis.
    m_title->setText(width > 0 ? m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, width) : m_fullTitle);
    // The tooltip is set only when the title was cut, so hovering recovers the full text.
    m_title->setToolTip(m_title->text() == m_fullTitle ? QString() : m_fullTitle);
}

void AppBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The label's width follows the bar's, so each resize cuts the title again.
    elideTitle();
}

void AppBar::setTrailingText(const QString &text)
{
    // The trailing label is created on the first call, so it lands after any actions added so far;
    // calling order decides the layout order.
    if (!m_trailing) {
        m_trailing = new QLabel(this);
        m_trailing->setObjectName(QStringLiteral("appBarTrailing"));
        m_trailing->setTextFormat(Qt::PlainText);
        QFont font = m_trailing->font();
        // The countdown font is 1.3 times the inherited point size, in bold.
        font.setPointSizeF(font.pointSizeF() * 1.3);
        font.setWeight(QFont::Bold);
        m_trailing->setFont(font);
        m_layout->addSpacing(8);
        m_layout->addWidget(m_trailing);
        refreshColors();
    }
    m_trailing->setText(text);
    // Empty text hides the label, but the spacing added with it stays in the layout.
    m_trailing->setVisible(!text.isEmpty());
}

QString AppBar::trailingText() const
{
    return m_trailing ? m_trailing->text() : QString();
}

QToolButton *AppBar::addAction(const QString &glyph, const QString &toolTip, std::function<void()> onTriggered,
                               const QString &objectName)
{
    QToolButton *button = makeButton(glyph, toolTip);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    connect(button, &QToolButton::clicked, this, [onTriggered] { onTriggered(); });
    m_layout->addWidget(button);
    // The new button gets its icon and style sheet now instead of waiting for the next theme
    // event.
    refreshColors();
    return button;
}

QToolButton *AppBar::makeButton(const QString &glyph, const QString &toolTip)
{
    auto *button = new QToolButton(this);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(44, 44);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    // The glyph is kept beside the button because its icon is drawn from the glyph in the current
    // text colour; makeButton itself sets no icon.
    m_buttons.append({button, glyph});
    return button;
}

void AppBar::refreshColors()
{
    // of() walks the parent chain; a bar not yet in a shell gets white text and a white focus
    // ring.
    AppShell *shell = AppShell::of(this);
    const QColor fg = shell ? shell->theme().colors().appBarText : QColor(Qt::white);
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, fg);
    m_title->setPalette(p);
    if (m_trailing)
        m_trailing->setPalette(p);
    const QColor ring = shell ? shell->theme().colors().focusRingOnBar : QColor(Qt::white);
    // The transparent 2 px border reserves the ring's space, so gaining focus only recolours the
    // border and does not shift the icon.
    const QString sheet = QStringLiteral(
                              "QToolButton { border: 2px solid transparent; border-radius: 22px; background: transparent;"
                              "  outline: none; }"
                              "QToolButton:hover { background: rgba(255,255,255,0.16); }"
                              "QToolButton:focus { border-color: %1; }"
                              "QToolButton:pressed { background: rgba(255,255,255,0.28); }")
                              .arg(ring.name());
    for (const auto &[button, glyph] : m_buttons) {
        button->setIcon(IconFont::icon(glyph, fg));
        // Comparing first avoids re-polishing every button with an identical sheet on each
        // refresh.
        if (button->styleSheet() != sheet)
            button->setStyleSheet(sheet);
    }
}

void AppBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    AppShell *shell = AppShell::of(this);
    // Outside a shell the bar is filled with a fixed blue.
    painter.fillRect(rect(), shell ? shell->theme().colors().appBar : QColor(0x21, 0x96, 0xF3));
}

void AppBar::changeEvent(QEvent *event)
{
    // A change of theme restyles and repalettes the application.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange
        || event->type() == QEvent::StyleChange)
        refreshColors();
    // Colours are refreshed before the base class handles the event.
    QWidget::changeEvent(event);
}

void AppBar::showEvent(QShowEvent *event)
{
    // Built before its screen joined the shell: the shell's theme is known now.
    refreshColors();
    // Colours are set before the base show handling runs.
    QWidget::showEvent(event);
}
