// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/snack_bar.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

SnackBar::SnackBar(QWidget *parent) : QWidget(parent), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("snackBar"));
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->addWidget(m_label);
    // Clicks pass through the bar to the buttons beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setSingleShot(true);
    // A single-shot timer hides the bar after 4000 ms unless setDuration changed that.
    m_timer.setInterval(4000);
    connect(&m_timer, &QTimer::timeout, this, &SnackBar::dismiss);
    m_follow.setInterval(200);
    connect(&m_follow, &QTimer::timeout, this, &SnackBar::reposition);
    // `parent` must not be null. The bar watches it for resizes.
    parent->installEventFilter(this);
    hide();
}

void SnackBar::showMessage(const QString &text)
{
    // The text is set before reposition, because the bar's height is measured from it.
    m_label->setText(text);
    refreshColors();
    reposition();
    show();
    raise();
    // Restarting the timer gives every new message its full time on screen.
    m_timer.start();
    m_follow.start();
}

void SnackBar::refreshColors()
{
    if (auto *shell = AppShell::of(this)) {
        QPalette p = m_label->palette();
        p.setColor(QPalette::WindowText, shell->theme().colors().snackBarText);
        m_label->setPalette(p);
    }
    update();
}

QString SnackBar::currentMessage() const
{
    return isVisible() ? m_label->text() : QString();
}

void SnackBar::dismiss()
{
    m_timer.stop();
    m_follow.stop();
    hide();
}

void SnackBar::reposition()
{
    QWidget *host = parentWidget();
    // The label is 40 px narrower than the bar to fit the 20 px side margins. For example, a 500
    // px host gives a width of 468, a label of 428 and x = 16.
    const int width = qMin(host->width() - 32, 640);
    m_label->setFixedWidth(width - 40);
    adjustSize();
    resize(width, sizeHint().height());
    const int x = (host->width() - width) / 2;
    const int usual = host->height() - height() - 24;
    // The bar never covers a button (the bottom buttons of a screen): it
    // rises above every one it would lie on, and stays in its usual place
    // only when no free place is left.
    QList<QRect> buttons;
    for (QAbstractButton *button : host->findChildren<QAbstractButton *>()) {
        // Hidden buttons and any button on the bar itself are skipped. visibleRegion leaves out
        // the parts of a button that are clipped away.
        if (!button->isVisible() || isAncestorOf(button))
            continue;
        const QRect shown = button->visibleRegion().boundingRect();
        if (!shown.isEmpty())
            buttons.append(QRect(button->mapTo(host, shown.topLeft()), shown.size()));
    }
    int y = usual;
    // Each pass lifts the bar 8 px above the highest button it overlaps, so at most one pass per
    // button plus one is needed. For example, with y = 400, height 50 and a button top at 420, y
    // becomes 362, and the next pass stops if nothing overlaps there.
    for (qsizetype guard = 0; guard <= buttons.size(); ++guard) {
        const QRect place(x, y, width, height());
        int highest = y + height() + 8;
        for (const QRect &b : std::as_const(buttons)) {
            if (b.intersects(place))
                highest = qMin(highest, b.top());
        }
        if (highest > y + height())
            break;
        y = highest - 8 - height();
    }
    // When the bar would be pushed to within 8 px of the top, it goes back to its usual place.
    move(x, y < 8 ? usual : y);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // This colour is used only when no AppShell is found above the bar.
    QColor background(0x32, 0x32, 0x32);
    if (auto *shell = AppShell::of(this))
        background = shell->theme().colors().snackBar;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, background);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    // The bar follows a parent resize at once, without waiting for the next tick of m_follow.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        reposition();
    return QWidget::eventFilter(watched, event);
}
