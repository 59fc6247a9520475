// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/bar_chart.h"

#include "widgets/accessible_interfaces.h"
#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// The fixed height is used by the constructor and by both size hints.
constexpr int kChartHeight = 180;
}

BarChart::BarChart(QWidget *parent) : QWidget(parent)
{
    // StrongFocus lets Tab reach the chart, which the arrow-key walk needs.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kChartHeight);
    // A reader meets a chart, not a bare pane; the bars are its description.
    accessibility::setRole(this, QAccessible::Chart);
}

QSize BarChart::sizeHint() const
{
    return {560, kChartHeight};
}

QSize BarChart::minimumSizeHint() const
{
    return {200, kChartHeight};
}

void BarChart::setBars(QList<Bar> bars, const QString &summary)
{
    m_bars = std::move(bars);
    m_summary = summary;
    // An index still in range is kept even though it may now point to a different bar; one past
    // the end resets to no current bar.
    if (m_current >= m_bars.size())
        m_current = -1;
    describe();
    update();
}

void BarChart::describe()
{
    // For example, spoken "Monday", value 12 and summary S give "Monday: 12. S"; with no current
    // bar the summary stands alone.
    QString description = m_summary;
    if (m_current >= 0) {
        const Bar &bar = m_bars.at(m_current);
        description = bar.spoken + QStringLiteral(": ") + QString::number(bar.value) + QStringLiteral(". ") + m_summary;
    }
    // An unchanged description is not announced again.
    if (description == accessibleDescription())
        return;
    setAccessibleDescription(description);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void BarChart::setCurrent(int index)
{
    if (m_bars.isEmpty())
        return;
    // Clamping makes Right on the last bar and Left on the first stay where they are; an empty
    // chart ignores the keys.
    m_current = std::clamp(index, 0, int(m_bars.size()) - 1);
    describe();
    update();
}

void BarChart::keyPressEvent(QKeyEvent *event)
{
    // last is -1 for an empty chart, which setCurrent ignores.
    const int last = int(m_bars.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
        // With no current bar, Left starts at the last bar and Right at the first.
        setCurrent(m_current < 0 ? last : m_current - 1);
        return;
    case Qt::Key_Right:
        setCurrent(m_current < 0 ? 0 : m_current + 1);
        return;
    case Qt::Key_Home:
        setCurrent(0);
        return;
    case Qt::Key_End:
        setCurrent(last);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void BarChart::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repainting on focus change draws or removes the focus ring.
    update();
}

void BarChart::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void BarChart::paintEvent(QPaintEvent *)
{
    const AppShell *shell = AppShell::of(this);
    const ThemeColors c = shell ? shell->theme().colors() : ThemeColors::light();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    // The bar area leaves one text line at the top, for the scale or the current bar, and one at
    // the bottom for labels.
    const QRectF area = QRectF(rect()).adjusted(8, fm.height() + 10, -8, -(fm.height() + 8));

    if (hasFocus()) {
        p.setPen(QPen(c.focusRing, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    // maximum is 0 for an empty chart and scales every bar below.
    const int maximum = m_bars.isEmpty() ? 0
                                          : std::max_element(m_bars.begin(), m_bars.end(), [](const Bar &a, const Bar &b) {
                                                return a.value < b.value;
                                            })->value;
    // The top line: the bar under focus, else the scale.
    p.setPen(c.secondaryText);
    const QRectF top(8, 4, width() - 16, fm.height());
    if (m_current >= 0)
        p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                   m_bars.at(m_current).spoken + QStringLiteral(": ") + QString::number(m_bars.at(m_current).value));
    else
        p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, QString::number(maximum));

    p.setPen(QPen(c.divider, 1));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    if (m_bars.isEmpty())
        return;
    // Each bar owns an equal slot and fills 70% of it, at least 2 px: 400 px for 10 bars gives
    // slots of 40, bars of 28, centred 6 px in.
    const qreal slot = area.width() / m_bars.size();
    const qreal barWidth = std::max<qreal>(2.0, slot * 0.7);
    for (qsizetype i = 0; i < m_bars.size(); ++i) {
        const Bar &bar = m_bars.at(i);
        const qreal x = area.left() + slot * i + (slot - barWidth) / 2;
        // Heights are proportional: an area 120 high, a maximum of 50 and a value of 10 give 24.
        // Values of 0 or below draw no column; if current, they get a 2 px mark instead.
        if (maximum > 0 && bar.value > 0) {
            const qreal h = std::max<qreal>(2.0, area.height() * bar.value / maximum);
            QPainterPath path;
            path.addRoundedRect(QRectF(x, area.bottom() - h, barWidth, h), 2, 2);
            p.fillPath(path, i == m_current ? c.focusRing : c.primary);
        } else if (i == m_current) {
            p.fillRect(QRectF(x, area.bottom() - 2, barWidth, 2), c.focusRing);
        }
        if (!bar.label.isEmpty()) {
            p.setPen(c.secondaryText);
            // Centred under its bar, but kept inside the chart at either end.
            const qreal labelWidth = fm.horizontalAdvance(bar.label) + 4;
            // The upper bound never drops below area.left(), so a label wider than the chart still
            // gives clamp a valid range and starts at the left edge.
            const qreal left = std::clamp(area.left() + slot * i + slot / 2 - labelWidth / 2, area.left(),
                                          std::max(area.left(), area.right() - labelWidth));
            p.drawText(QRectF(left, area.bottom() + 4, labelWidth, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                       bar.label);
        }
    }
}
