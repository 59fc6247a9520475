#include "screens/flashcard_screen.h"

#include "screens/app_context.h"
#include "screens/media.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/content_view.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The card's size on a small window; larger windows scale it up a little.
constexpr int kCardWidth = 300;
constexpr int kCardHeight = 200;
constexpr qreal kMaxScale = 1.5;
constexpr qreal kCornerRadius = 16;

// A drag, not a tap, once it has gone this far, mostly sideways.
constexpr qreal kSwipeSlop = SwipeTracker::kSlop;

// The raised card itself: a rounded surface that reports taps on its margin.
class CardSurface : public QWidget
{
public:
    CardSurface(Theme &theme, std::function<bool()> showingBack, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_theme(theme), m_showingBack(std::move(showingBack)), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("flashcard"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = m_theme.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, kCornerRadius, kCornerRadius);
        p.fillPath(path, c.dark ? QColor(0x2C, 0x2C, 0x2C) : c.surface);
        if (m_showingBack()) {
            // The back wears a faint tint of the primary colour, so the two
            // sides are told apart at a glance.
            QColor tint = c.primary;
            tint.setAlphaF(c.dark ? 0.07f : 0.06f);
            p.fillPath(path, tint);
        }
        p.setPen(QPen(c.dark ? QColor(0x3C, 0x3C, 0x3C) : QColor(0xE6, 0xE6, 0xE6), 1));
        p.drawPath(path);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
        m_pressed = false;
        event->accept();
    }

private:
    Theme &m_theme;
    std::function<bool()> m_showingBack;
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

// The page under the card: paints the card's soft shadow. (A graphics effect
// on the card would clash with the fade of its faces.)
class CardPage : public QWidget
{
public:
    CardPage(Theme &theme, QWidget *parent) : QWidget(parent), m_theme(theme) {}
    void setCard(QWidget *card) { m_card = card; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_card || !m_card->isVisible())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF card = QRectF(m_card->geometry()).translated(0, 5);
        const bool dark = m_theme.isDark();
        constexpr int kLayers = 14;
        for (int i = kLayers; i >= 1; --i) {
            // Layers widen outwards and fade, together a soft blur.
            const qreal t = qreal(i) / kLayers;
            QColor shade(0, 0, 0);
            shade.setAlphaF(float(((dark ? 12.0 : 4.5) * (1.0 - t) + (dark ? 2.0 : 0.6)) / 255.0));
            p.setBrush(shade);
            const qreal grow = i * 1.2;
            p.drawRoundedRect(card.adjusted(-grow, -grow * 0.6, grow, grow), kCornerRadius + grow,
                              kCornerRadius + grow);
        }
    }

private:
    Theme &m_theme;
    QPointer<QWidget> m_card;
};

QToolButton *makeArrowButton(const QString &toolTip, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Keys belong to the screen (Space turns the card), so a click does not
    // leave the focus on the button; Tab still reaches it.
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(48, 48);
    return button;
}

} // namespace

FlashcardScreen::FlashcardScreen(AppContext &context, QList<Flashcard> cards, QWidget *parent)
    : Screen(parent), m_ctx(context), m_cards(std::move(cards)),
      m_appBar(new AppBar(QStringLiteral("Flashcards"), AppBar::Leading::Back, this)),
      m_page(new CardPage(context.theme, this))
{
    setObjectName(QStringLiteral("flashcardScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_appBar);
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });

    m_page->setObjectName(QStringLiteral("flashcardPage"));
    outer->addWidget(m_page, 1);
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(16, 16, 16, 24);
    pageLayout->setSpacing(0);
    pageLayout->addStretch(1);

    m_card = new CardSurface(
        m_ctx.theme, [this] { return m_showBack; }, [this] { tapCard(); }, m_page);
    static_cast<CardPage *>(m_page)->setCard(m_card);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(20, 20, 20, 20);
    m_cardLayout->setSpacing(0);
    m_faces = new QWidget(m_card);
    auto *facesLayout = new QVBoxLayout(m_faces);
    facesLayout->setContentsMargins(0, 0, 0, 0);
    facesLayout->setSpacing(16);
    m_face = new ContentView(ContentContext::FlashcardFace, m_faces);
    m_face->setObjectName(QStringLiteral("flashcardFace"));
    m_note = new ContentView(ContentContext::FlashcardNote, m_faces);
    m_note->setObjectName(QStringLiteral("flashcardNote"));
    facesLayout->addWidget(m_face);
    facesLayout->addWidget(m_note);
    m_cardLayout->addStretch(1);
    m_cardLayout->addWidget(m_faces);
    m_cardLayout->addStretch(1);
    for (ContentView *view : {m_face, m_note}) {
        media::attach(view, m_ctx);
        connect(view, &ContentView::backgroundClicked, this, &FlashcardScreen::tapCard);
    }
    auto *fadeEffect = new QGraphicsOpacityEffect(m_faces);
    fadeEffect->setOpacity(1.0);
    m_faces->setGraphicsEffect(fadeEffect);
    m_fade = new QPropertyAnimation(fadeEffect, "opacity", this);
    m_fade->setDuration(180);
    m_fade->setStartValue(0.2);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    pageLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    pageLayout->addSpacing(28);

    auto *nav = new QHBoxLayout;
    nav->setSpacing(20);
    nav->addStretch(1);
    m_previous = makeArrowButton(QStringLiteral("Previous"), QStringLiteral("previousButton"), m_page);
    m_position = new QLabel(m_page);
    m_position->setObjectName(QStringLiteral("flashcardPosition"));
    m_position->setAlignment(Qt::AlignCenter);
    QFont positionFont = m_position->font();
    positionFont.setPixelSize(16);
    positionFont.setWeight(QFont::DemiBold);
    m_position->setFont(positionFont);
    m_next = makeArrowButton(QStringLiteral("Next"), QStringLiteral("nextButton"), m_page);
    connect(m_previous, &QToolButton::clicked, this, &FlashcardScreen::_previousCard);
    connect(m_next, &QToolButton::clicked, this, &FlashcardScreen::_nextCard);
    nav->addWidget(m_previous);
    nav->addWidget(m_position);
    nav->addWidget(m_next);
    nav->addStretch(1);
    pageLayout->addLayout(nav);
    pageLayout->addStretch(1);

    for (QWidget *w : {m_page, m_card, m_faces, static_cast<QWidget *>(m_face), static_cast<QWidget *>(m_note)})
        watchPointer(w);

    connect(&m_ctx.theme, &Theme::changed, this, &FlashcardScreen::refreshColors);
    refreshColors();
    _buildFlashcardContent();
    fitCard();
}

void FlashcardScreen::onShown()
{
    setFocus(Qt::OtherFocusReason);
}

void FlashcardScreen::_flipCard()
{
    if (m_cards.isEmpty())
        return;
    m_showBack = !m_showBack;
    _buildFlashcardContent();
}

void FlashcardScreen::_nextCard()
{
    if (m_cards.isEmpty())
        return;
    m_index = (m_index + 1) % int(m_cards.size());
    m_showBack = false;
    _buildFlashcardContent();
}

void FlashcardScreen::_previousCard()
{
    if (m_cards.isEmpty())
        return;
    const int count = int(m_cards.size());
    m_index = (m_index + count - 1) % count;
    m_showBack = false;
    _buildFlashcardContent();
}

void FlashcardScreen::_buildFlashcardContent()
{
    if (m_cards.isEmpty()) {
        m_face->setHtml(QString());
        m_note->hide();
        m_position->setText(QStringLiteral("0 / 0"));
        return;
    }
    const Flashcard &card = m_cards.at(m_index);
    m_face->setHtml(m_showBack ? card.back : card.front);
    m_note->setHtml(card.note.value_or(QString()));
    m_note->setVisible(card.note.has_value());
    m_position->setText(QString::number(m_index + 1) + QStringLiteral(" / ") + QString::number(m_cards.size()));
    m_card->setAccessibleName(m_face->plainText());
    m_card->update();
    if (isVisible()) {
        m_fade->stop();
        m_fade->start();
    }
    fitCard();
}

void FlashcardScreen::tapCard()
{
    if (!m_tapArmed)
        return;
    m_tapArmed = false;
    _flipCard();
}

void FlashcardScreen::fitCard()
{
    const QSize room = m_page->size() - QSize(32, 160);
    const qreal scale = qBound(1.0, qMin(room.width() / (kCardWidth * 2.6), room.height() / (kCardHeight * 2.0)),
                               kMaxScale);
    const int width = qRound(kCardWidth * scale);
    const int height = qRound(kCardHeight * scale);
    m_card->setFixedWidth(width);
    // A long face makes the card taller rather than spill over its edge.
    const QMargins margins = m_cardLayout->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    int content = m_face->heightForWidth(inner);
    if (m_note->isVisibleTo(m_card))
        content += 16 + m_note->heightForWidth(inner);
    m_card->setFixedHeight(qMax(height, content + margins.top() + margins.bottom()));
}

void FlashcardScreen::refreshColors()
{
    const ThemeColors &c = m_ctx.theme.colors();
    m_page->update();
    m_card->update();
    const QColor arrow = c.dark ? c.primary.lighter(120) : c.primary;
    m_previous->setIcon(IconFont::icon(QStringLiteral("arrow_back"), arrow));
    m_next->setIcon(IconFont::icon(QStringLiteral("arrow_forward"), arrow));
    const QString hover = c.dark ? QStringLiteral("rgba(33,150,243,0.18)") : QStringLiteral("rgba(33,150,243,0.10)");
    const QString style = QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                                         "QToolButton:hover, QToolButton:focus { background: %1; }"
                                         "QToolButton:pressed { background: %2; }")
                              .arg(hover, c.dark ? QStringLiteral("rgba(33,150,243,0.30)")
                                                 : QStringLiteral("rgba(33,150,243,0.20)"));
    m_previous->setStyleSheet(style);
    m_next->setStyleSheet(style);
    QPalette palette = m_position->palette();
    palette.setColor(QPalette::WindowText, c.secondaryText);
    m_position->setPalette(palette);
}

void FlashcardScreen::watchPointer(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool FlashcardScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A press travels up from the widget under the pointer through its
    // ancestors while nobody takes it, so the same press, move or release
    // can pass here more than once: only the first sighting counts.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        if (!m_tracking || m_pressTime != qint64(me->timestamp())) {
            m_tracking = true;
            m_tapArmed = true;
            m_pressPos = me->globalPosition();
            m_pressTime = qint64(me->timestamp());
            m_eventTime = m_pressTime;
            m_swipe.press(me->globalPosition());
        }
        if (watched == m_page)
            return true; // the page itself takes the press, so the drag reaches it
        break;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (!m_tracking || !(me->buttons() & Qt::LeftButton))
            break;
        m_eventTime = qint64(me->timestamp());
        m_swipe.move(me->globalPosition());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (!m_tracking || me->button() != Qt::LeftButton)
            break;
        m_tracking = false;
        m_eventTime = qint64(me->timestamp());
        const qreal velocity = m_swipe.release(me->globalPosition());
        const QPointF moved = me->globalPosition() - m_pressPos;
        const bool drag = qAbs(moved.x()) >= kSwipeSlop && qAbs(moved.x()) >= qAbs(moved.y());
        if (!drag) {
            // A tap: the widget under the pointer handles it now; whatever
            // it does not turn into a tap of the card by then never will.
            QTimer::singleShot(0, this, [this] { m_tapArmed = false; });
            break;
        }
        m_tapArmed = false;
        if (velocity > 0)
            _previousCard();
        else if (velocity < 0)
            _nextCard();
        return true; // a drag is no tap on what lies under the pointer
    }
    case QEvent::Resize:
        if (watched == m_page)
            fitCard();
        else if (watched == m_card)
            m_page->update(); // the shadow reaches beyond the card
        break;
    case QEvent::Move:
        if (watched == m_card)
            m_page->update();
        break;
    default:
        break;
    }
    return Screen::eventFilter(watched, event);
}

void FlashcardScreen::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        _previousCard();
        break;
    case Qt::Key_Right:
        _nextCard();
        break;
    case Qt::Key_Space:
        _flipCard();
        break;
    default:
        Screen::keyPressEvent(event);
        return;
    }
    event->accept();
}

