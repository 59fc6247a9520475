#include "widgets/dialog.h"

#include "widgets/app_shell.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Dialog::Dialog(QWidget *parent, const QString &title, QWidget *content, const QList<ButtonSpec> &buttons)
    : Overlay(parent), m_title(title), m_card(new QWidget(this)), m_contentWidget(content)
{
    setObjectName(QStringLiteral("dialog"));
    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 110));
    m_card->setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 22, 24, 14);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, m_card);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    if (content) {
        content->setParent(m_card);
        layout->addWidget(content, 1);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (const ButtonSpec &entry : buttons) {
        auto *button = new QPushButton(entry.text, m_card);
        button->setProperty("variant", entry.kind == ButtonKind::Raised ? "raised" : "text");
        button->setObjectName(entry.objectName.isEmpty() ? QStringLiteral("dialogButton") : entry.objectName);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, entry] {
            if (entry.onPressed && !entry.onPressed(this))
                return;
            finish(entry.answer);
        });
        m_buttons.append(button);
        row->addWidget(button);
    }
    layout->addLayout(row);
    Overlay::setContent(m_card);
    connect(this, &Overlay::dismissed, this, [this] { finish(QVariant()); });
}

Dialog *Dialog::ask(QWidget *from, const QString &title, QWidget *content, const QList<ButtonSpec> &buttons,
                    QObject *context, AnswerHandler onAnswer)
{
    AppShell *shell = AppShell::of(from);
    QWidget *host = shell ? static_cast<QWidget *>(shell) : from->window();
    auto *dialog = new Dialog(host, title, content, buttons);
    const QColor surface = shell ? shell->theme().colors().surface : QColor(Qt::white);
    dialog->m_card->setStyleSheet(
        QStringLiteral("#dialogCard { background: %1; border-radius: 14px; }").arg(surface.name()));
    QPointer<QObject> guard(context);
    connect(dialog, &Dialog::finished, dialog, [guard, onAnswer](const QVariant &answer) {
        if (guard && onAnswer)
            onAnswer(answer);
    });
    dialog->placeCard();
    dialog->show();
    dialog->raise();
    // Focus the first field, else the last (default) button.
    QWidget *first = nullptr;
    for (QWidget *w : dialog->m_card->findChildren<QWidget *>())
        if (!first && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QPushButton *>(w))
            first = w;
    if (!first && !dialog->m_buttons.isEmpty())
        first = dialog->m_buttons.last();
    (first ? first : static_cast<QWidget *>(dialog))->setFocus(Qt::PopupFocusReason);
    if (shell)
        shell->notifyDialogOpened(dialog);
    return dialog;
}

Dialog *Dialog::askText(QWidget *from, const QString &title, const QString &text, const QList<ButtonSpec> &buttons,
                        QObject *context, AnswerHandler onAnswer)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return ask(from, title, label, buttons, context, std::move(onAnswer));
}

void Dialog::finish(const QVariant &answer)
{
    if (m_done)
        return;
    m_done = true;
    hide();
    emit finished(answer);
    deleteLater();
}

QPushButton *Dialog::button(const QString &text) const
{
    for (QPushButton *b : m_buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

void Dialog::placeCard()
{
    const int width = qBound(280, this->width() - 64, 520);
    m_card->setFixedWidth(width);
    m_card->adjustSize();
    const int height = qMin(m_card->sizeHint().height(), this->height() - 64);
    m_card->resize(width, height);
    m_card->move((this->width() - width) / 2, (this->height() - height) / 2);
}

bool Dialog::eventFilter(QObject *watched, QEvent *event)
{
    const bool handled = Overlay::eventFilter(watched, event);
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeCard();
    return handled;
}
