// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/drawer_items.h"

#include "utils/icon_font.h"
#include "widgets/app_shell.h"
#include "widgets/divider.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace {
// Entries painted outside an AppShell use the light theme's colours.
ThemeColors colorsFor(const QWidget *w)
{
    const AppShell *shell = AppShell::of(w);
    return shell ? shell->theme().colors() : ThemeColors::light();
}
} // namespace

DrawerEntry::DrawerEntry(const QString &glyph, const QString &text, QWidget *parent, QColor color)
    : QPushButton(text, parent), m_glyph(glyph), m_color(color)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void DrawerEntry::paintEvent(QPaintEvent *)
{
    const ThemeColors c = colorsFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything is painted in the rect inset by 8 px at the sides and 2 px at the top and bottom.
    const QRectF r = QRectF(rect()).adjusted(8, 2, -8, -2);
    if (underMouse() || isDown()) {
        QPainterPath path;
        path.addRoundedRect(r, 24, 24);
        // The highlight is the primary colour at 22 % opacity while pressed and 12 % while
        // hovered.
        QColor hover = c.primary;
        hover.setAlphaF(isDown() ? 0.22f : 0.12f);
        painter.fillPath(path, hover);
    }
    if (hasFocus())
        Theme::paintFocusRing(painter, r, 24, c.focusRing);
    // A colour given at construction is used for both the text and the icon; otherwise the theme's
    // text and secondary-text colours are used.
    const QColor fg = m_color.isValid() ? m_color : c.text;
    const QColor iconColor = m_color.isValid() ? m_color : c.secondaryText;
    // A 24 px icon, 16 px from the left edge, centred vertically.
    IconFont::paint(&painter, QRectF(r.left() + 16, r.center().y() - 12, 24, 24),
                    IconRef{m_glyph, IconStyle::Filled}, iconColor);
    if (!m_trailing.isEmpty())
        IconFont::paint(&painter, QRectF(r.right() - 16 - 24, r.center().y() - 12, 24, 24),
                        IconRef{m_trailing, IconStyle::Filled}, c.secondaryText);
    painter.setPen(fg);
    QFont f = font();
    f.setWeight(QFont::Medium);
    painter.setFont(f);
    // The text starts at 16 + 24 + 20 = 60 px, clear of the icon. It stops 12 px from the right
    // edge, or 52 px when a trailing glyph occupies 16 + 24 px plus a 12 px gap.
    const QRectF textRect = r.adjusted(16 + 24 + 20, 0, m_trailing.isEmpty() ? -12 : -52, 0);
    if (m_subtitle.isEmpty()) {
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    const qreal mid = textRect.center().y();
    // The title sits at the bottom of the upper half. The subtitle starts 2 px below the middle,
    // in a 0.9 times smaller font, elided to the text width.
    painter.drawText(textRect.adjusted(0, 0, 0, -(textRect.height() / 2)), Qt::AlignBottom | Qt::AlignLeft, text());
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    painter.setFont(small);
    painter.setPen(c.secondaryText);
    const QFontMetricsF fm(small);
    painter.drawText(QRectF(textRect.left(), mid + 2, textRect.width(), fm.height()), Qt::AlignTop | Qt::AlignLeft,
                     fm.elidedText(m_subtitle, Qt::ElideRight, textRect.width()));
}

void DrawerEntry::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
    // Two lines need 60 px instead of 48.
    setMinimumHeight(subtitle.isEmpty() ? 48 : 60);
    setAccessibleDescription(subtitle);
    update();
}

void DrawerEntry::keyPressEvent(QKeyEvent *event)
{
    // Down and Up walk the menu like Tab and Shift+Tab.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Only the keypad modifier is tolerated, so Shift+Down and similar keys reach QPushButton
    // unchanged.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && mods == Qt::NoModifier) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

DrawerGroup::DrawerGroup(const QString &glyph, const QString &title, QWidget *parent)
    : QWidget(parent), m_header(new DrawerEntry(glyph, title, this)), m_body(new QWidget(this)),
      m_bodyLayout(new QVBoxLayout(m_body))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_body);
    m_bodyLayout->setContentsMargins(16, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    // Starts collapsed; this also sets the header's trailing arrow.
    setExpanded(false);
    m_header->setObjectName(QStringLiteral("drawerGroupHeader"));
    // Each tap on the header toggles the body.
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void DrawerEntry::setTrailingGlyph(const QString &glyph)
{
    m_trailing = glyph;
    update();
}

void DrawerGroup::addEntry(DrawerEntry *entry)
{
    // Reparented into the body, so the entry hides along with the collapsed group.
    entry->setParent(m_body);
    m_bodyLayout->addWidget(entry);
}

void DrawerGroup::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    // The arrow names the action a tap would take: less when open, more when closed.
    m_header->setTrailingGlyph(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
}

QWidget *makeDrawerDivider(QWidget *parent)
{
    return new Divider(parent);
}
