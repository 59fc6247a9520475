#include "widgets/editor_list.h"

#include "utils/icon_font.h"
#include "widgets/card.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A card that edits on a click, or on Enter while focused.
class EntryCard : public Card
{
public:
    using Card::Card;
    std::function<void()> activated;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && activated)
            activated();
        Card::mouseReleaseEvent(event);
    }
};

} // namespace

QToolButton *makeIconButton(Theme &theme, const QString &glyph, const QString &tip, bool danger, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    theme.follow(button, [button, glyph, danger](const ThemeColors &c) {
        button->setIcon(IconFont::icon(glyph, danger ? c.danger : c.primaryText));
    });
    return button;
}

EditorListSection::EditorListSection(Theme &theme, const QString &title, const QString &emptyText, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_heading(new QWidget(this)),
      m_add(makeIconButton(theme, QStringLiteral("add_circle"), QStringLiteral("Add"), false, m_heading)),
      m_empty(makePlainLabel(emptyText, this)), m_cardsLayout(new QVBoxLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *heading = new QHBoxLayout(m_heading);
    heading->setContentsMargins(0, 4, 0, 0);
    QLabel *titleLabel = makePlainLabel(title, m_heading);
    QFont f = titleLabel->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setWeight(QFont::DemiBold);
    titleLabel->setFont(f);
    heading->addWidget(titleLabel, 1);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setToolTip(QStringLiteral("Add to ") + title);
    m_add->setAccessibleName(m_add->toolTip());
    heading->addWidget(m_add);
    layout->addWidget(m_heading);
    m_cardsLayout->setSpacing(8);
    layout->addLayout(m_cardsLayout);
    m_empty->setObjectName(QStringLiteral("emptyListLabel"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(m_empty);
    theme.follow(m_empty, [this](const ThemeColors &c) {
        QPalette p = m_empty->palette();
        p.setColor(QPalette::WindowText, c.secondaryText);
        m_empty->setPalette(p);
    });
    connect(m_add, &QToolButton::clicked, this, &EditorListSection::addRequested);
    m_add->installEventFilter(this);
}

void EditorListSection::setHeadingVisible(bool visible)
{
    m_heading->setVisible(visible);
}

bool EditorListSection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto *w = qobject_cast<QWidget *>(watched)) {
            for (int i = 0; i < m_cards.size(); ++i)
                if (m_cards[i] == w || m_cards[i]->isAncestorOf(w))
                    m_lastFocused = i;
            if (w == m_add)
                m_lastFocused = -2;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool EditorListSection::restoreFocus()
{
    if (m_lastFocused == -1)
        return false;
    QWidget *target = m_add;
    if (!m_cards.isEmpty() && m_lastFocused != -2)
        target = m_cards.value(qBound(0, m_lastFocused, int(m_cards.size()) - 1))
                     ->findChild<QToolButton *>(QStringLiteral("editButton"));
    if (!target)
        return false;
    if (target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // A card just built shows once the event loop runs: focus it then.
    QPointer<QWidget> later(target);
    QTimer::singleShot(0, target, [later] {
        if (later && later->isVisible())
            later->setFocus(Qt::OtherFocusReason);
    });
    return true;
}

void EditorListSection::setEntries(const QList<EditorListEntry> &entries)
{
    // The focus on a card that goes away comes back to the card in its place.
    QWidget *focused = QApplication::focusWidget();
    bool hadFocus = false;
    for (QWidget *card : std::as_const(m_cards))
        if (focused && (card == focused || card->isAncestorOf(focused)))
            hadFocus = true;
    for (QWidget *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    for (int i = 0; i < entries.size(); ++i) {
        const EditorListEntry &entry = entries[i];
        auto *card = new EntryCard(this, 12);
        card->setObjectName(QStringLiteral("entryCard"));
        card->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 10, 8, 10);
        row->setSpacing(12);
        if (entry.icon) {
            auto *icon = new QLabel(card);
            icon->setFixedSize(40, 40);
            m_theme.follow(icon, [icon, ref = *entry.icon](const ThemeColors &c) {
                icon->setPixmap(IconFont::pixmap(ref, 40, c.primary, icon->devicePixelRatioF()));
            });
            row->addWidget(icon);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = makePlainLabel(entry.title, card);
        title->setObjectName(QStringLiteral("entryTitle"));
        QFont tf = title->font();
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        title->setWordWrap(true);
        texts->addWidget(title);
        QLabel *subtitle = makePlainLabel(entry.subtitle, card);
        subtitle->setObjectName(QStringLiteral("entrySubtitle"));
        subtitle->setWordWrap(true);
        subtitle->setVisible(!entry.subtitle.isEmpty());
        m_theme.follow(subtitle, [subtitle](const ThemeColors &c) {
            QPalette p = subtitle->palette();
            p.setColor(QPalette::WindowText, c.secondaryText);
            subtitle->setPalette(p);
        });
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        QToolButton *edit = makeIconButton(m_theme, QStringLiteral("edit"), QStringLiteral("Edit"), false, card);
        edit->setObjectName(QStringLiteral("editButton"));
        QToolButton *remove = makeIconButton(m_theme, QStringLiteral("delete"), QStringLiteral("Delete"), true, card);
        remove->setObjectName(QStringLiteral("deleteButton"));
        row->addWidget(edit);
        row->addWidget(remove);
        card->activated = [this, i] { emit editRequested(i); };
        edit->installEventFilter(this);
        remove->installEventFilter(this);
        connect(edit, &QToolButton::clicked, this, [this, i] { emit editRequested(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { emit deleteRequested(i); });
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    m_empty->setVisible(entries.isEmpty());
    if (hadFocus)
        restoreFocus();
}
