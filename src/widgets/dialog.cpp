// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/dialog.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dialog's card, in the theme's surface colour as it is when painted.
class DialogCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Reads the theme at every paint, so the card follows a theme change on its next repaint.
    // Outside an AppShell it falls back to the palette's Base colour. Only the rounded shape with
    // a 14 px radius is filled.
    void paintEvent(QPaintEvent *) override
    {
        const AppShell *shell = AppShell::of(this);
        const QColor surface = shell ? shell->theme().colors().surface : palette().color(QPalette::Base);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(path, surface);
    }
};

} // namespace

Dialog::Dialog(QWidget *parent, const QString &title, QWidget *content, const QList<ButtonSpec> &buttons)
    : Overlay(parent), m_title(title), m_card(new DialogCard(this)), m_contentWidget(content)
{
    // Object names let style sheets and tests find the dialog, the card, its title and its
    // buttons.
    setObjectName(QStringLiteral("dialog"));
    m_card->setObjectName(QStringLiteral("dialogCard"));
    // The shadow effect is a child of the card, so it is deleted with the card.
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 110));
    m_card->setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 22, 24, 14);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, m_card);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    QFont font = heading->font();
    // The title is 1.35 times the label's default size: a 10 pt default becomes 13.5 pt.
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    if (content) {
        // The content is reparented into the card, so the dialog deletes it. Stretch 1 gives it
        // any spare height.
        content->setParent(m_card);
        layout->addWidget(content, 1);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (const ButtonSpec &entry : buttons) {
        // Ampersands are doubled so that a text like "Save & close" shows as written and makes no
        // mnemonic. button() looks buttons up with the same escaping.
        auto *button = new QPushButton(QString(entry.text).replace(QLatin1Char('&'), QStringLiteral("&&")), m_card);
        button->setProperty("variant", entry.kind == ButtonKind::Raised ? "raised" : "text");
        button->setObjectName(entry.objectName.isEmpty() ? QStringLiteral("dialogButton") : entry.objectName);
        button->setCursor(Qt::PointingHandCursor);
        // Auto-default is off so QPushButton's own default handling does not take Enter.
        // keyPressEvent presses m_default instead.
        button->setAutoDefault(false);
        if (entry.role == ButtonRole::Default)
            m_default = button;
        // The spec is copied into the lambda. m_done ignores clicks that come after finish() while
        // deletion is still pending. An onPressed that returns false leaves the dialog open.
        connect(button, &QPushButton::clicked, this, [this, entry] {
            if (m_done)
                return;
            if (entry.onPressed && !entry.onPressed(this))
                return;
            finish(entry.answer);
        });
        m_buttons.append(button);
        row->addWidget(button);
    }
    layout->addLayout(row);
    if (!m_default) {
        // Walks back from the last button. With Cancel (Normal) and Delete (Destructive), Cancel
        // becomes the default. If every button is Destructive, there is no default.
        for (qsizetype i = buttons.size() - 1; i >= 0 && !m_default; --i)
            if (buttons.at(i).role != ButtonRole::Destructive)
                m_default = m_buttons.at(i);
    }
    // A message that appears in the content (validation) grows the card.
    m_card->installEventFilter(this);
    Overlay::setContent(m_card);
    // A dismissal from the overlay answers an invalid QVariant, unless the dialog is held.
    connect(this, &Overlay::dismissed, this, [this] {
        if (!m_held)
            finish(QVariant());
    });
}

void Dialog::setHeld(bool held)
{
    m_held = held;
    // Disabling the buttons is the held state's only effect here; the dismissal handler in the
    // constructor checks m_held.
    for (QPushButton *b : std::as_const(m_buttons))
        b->setEnabled(!held);
}

Dialog *Dialog::ask(QWidget *from, const QString &title, QWidget *content, const QList<ButtonSpec> &buttons,
                    QObject *context, AnswerHandler onAnswer)
{
    AppShell *shell = AppShell::of(from);
    // The dialog covers the AppShell when `from` is inside one, else the top-level window of
    // `from`.
    QWidget *host = shell ? static_cast<QWidget *>(shell) : from->window();
    auto *dialog = new Dialog(host, title, content, buttons);
    // The guard turns null when `context` is destroyed, and onAnswer is then skipped.
    QPointer<QObject> guard(context);
    connect(dialog, &Dialog::finished, dialog, [guard, onAnswer](const QVariant &answer) {
        if (guard && onAnswer)
            onAnswer(answer);
    });
    // The card is sized and centred before the first show, so it never appears at a default size.
    dialog->placeCard();
    dialog->show();
    dialog->raise();
    // The first field has the focus, else the default button.
    QWidget *first = nullptr;
    // Buttons and labels are skipped, so a text field gets the focus before any button.
    for (QWidget *w : dialog->tabStops())
        if (!first && !qobject_cast<QAbstractButton *>(w) && !qobject_cast<QLabel *>(w))
            first = w;
    if (!first)
        first = dialog->m_default;
    dialog->takeFocus(first);
    if (shell)
        shell->notifyDialogOpened(dialog);
    return dialog;
}

Dialog *Dialog::askText(QWidget *from, const QString &title, const QString &text, const QList<ButtonSpec> &buttons,
                        QObject *context, AnswerHandler onAnswer)
{
    // The label has no parent until the Dialog constructor reparents it into the card.
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogText"));
    // Dialog texts carry lesson-set strings and server messages: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return ask(from, title, label, buttons, context, std::move(onAnswer));
}

void Dialog::finish(const QVariant &answer)
{
    if (m_done)
        return;
    // Set before emitting, so a handler that calls finish again does nothing. The signal fires at
    // most once.
    m_done = true;
    hide();
    emit finished(answer);
    // Deleted later, not now, so handlers of finished can still use the dialog while the signal
    // runs.
    deleteLater();
}

QPushButton *Dialog::button(const QString &text) const
{
    const QString shown = QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (QPushButton *b : m_buttons)
        if (b->text() == shown)
            return b;
    return nullptr;
}

void Dialog::placeCard()
{
    // The width is the host's width minus 64, kept between 280 and 520. An 800 px host gives 520;
    // 500 gives 436; 300 gives 280.
    const int width = qBound(280, this->width() - 64, 520);
    m_card->setFixedWidth(width);
    // Wrapped texts need the height for this width, not the plain size hint.
    const int wanted = m_card->hasHeightForWidth() ? m_card->heightForWidth(width) : m_card->sizeHint().height();
    // The height is at least the minimum size hint and at most the host's height minus 64.
    const int height = qMin(qMax(wanted, m_card->minimumSizeHint().height()), this->height() - 64);
    m_card->resize(width, height);
    m_card->move((this->width() - width) / 2, (this->height() - height) / 2);
}

bool Dialog::eventFilter(QObject *watched, QEvent *event)
{
    const bool handled = Overlay::eventFilter(watched, event);
    // The base filter runs first. The card is placed again when the host resizes, or when its own
    // layout changes before the dialog is done.
    if ((watched == parentWidget() && event->type() == QEvent::Resize)
        || (watched == m_card && event->type() == QEvent::LayoutRequest && !m_done))
        placeCard();
    return handled;
}

void Dialog::keyPressEvent(QKeyEvent *event)
{
    // Enter that reached the dialog came from a field or a text: it means
    // the default button. (A focused button takes Enter itself.)
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Auto-repeat is ignored, so holding Enter presses the default button only once. Enter is
        // accepted even without a default button, so it goes no further.
        if (m_default && m_default->isEnabled() && !event->isAutoRepeat())
            m_default->click();
        event->accept();
        return;
    }
    // Every other key, Escape among them, goes to the overlay.
    Overlay::keyPressEvent(event);
}
