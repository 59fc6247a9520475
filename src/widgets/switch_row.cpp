// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/switch_row.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;

ThemeColors colorsFor(const QWidget *w)
{
    const AppShell *shell = AppShell::of(w);
    // When no AppShell is found, for example before the row is placed in a window, the light
    // colours are used.
    return shell ? shell->theme().colors() : ThemeColors::light();
}
} // namespace

SwitchRow::SwitchRow(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    // Being checkable, the row toggles on a click or Space and emits toggled.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void SwitchRow::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
    setAccessibleDescription(subtitle);
    // The size hint's height depends on whether there is a subtitle.
    updateGeometry();
    update();
}

QSize SwitchRow::sizeHint() const
{
    const QFontMetrics fm(font());
    const int lines = m_subtitle.isEmpty() ? 1 : 2;
    // For example, with a font height of 16, a subtitle gives max(44, 52) = 52 and no subtitle
    // gives max(44, 36) = 44.
    return QSize(fm.horizontalAdvance(text()) + kTrackWidth + 48, qMax(44, lines * fm.height() + 20));
}

void SwitchRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // toggle() changes the state and emits toggled, but not clicked.
        toggle();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SwitchRow::paintEvent(QPaintEvent *)
{
    const ThemeColors c = colorsFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 px inset leaves room for the focus ring inside the widget.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (underMouse()) {
        QColor hover = c.primary;
        hover.setAlphaF(0.07f);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, hover);
    }
    if (hasFocus())
        Theme::paintFocusRing(p, r, 8, c.focusRing);

    // The track sits 10 px from the right edge and is centred vertically.
    const QRectF track(r.right() - 10 - kTrackWidth, r.center().y() - kTrackHeight / 2.0, kTrackWidth, kTrackHeight);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    p.fillPath(trackPath, isChecked() ? c.primary : c.trackColor);
    if (!isChecked()) {
        p.setPen(QPen(c.divider, 1));
        p.drawPath(trackPath);
    }
    // The knob is 16 px across, 3 px inside the track. When checked it touches the right end, at
    // track.right() - 19.
    const qreal d = kTrackHeight - 6;
    const qreal x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? (isChecked() ? c.onPrimary : c.secondaryText) : c.divider);
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));

    // The text stops 24 px short of the track.
    const QRectF textRect = r.adjusted(10, 0, -(kTrackWidth + 24), 0);
    p.setPen(isEnabled() ? c.text : c.secondaryText);
    const QFontMetricsF fm(font());
    if (m_subtitle.isEmpty()) {
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text(), Qt::ElideRight, textRect.width()));
        return;
    }
    // The title ends at the vertical centre, and the subtitle, at 0.9 of the font size, starts 1
    // px below it.
    const qreal top = r.center().y() - fm.height();
    p.drawText(QRectF(textRect.left(), top, textRect.width(), fm.height()), Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, textRect.width()));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    p.setFont(small);
    p.setPen(c.secondaryText);
    p.drawText(QRectF(textRect.left(), r.center().y() + 1, textRect.width(), fm.height()), Qt::AlignLeft,
               QFontMetricsF(small).elidedText(m_subtitle, Qt::ElideRight, textRect.width()));
}
