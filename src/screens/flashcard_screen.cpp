// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/flashcard_screen.h"
#include "widgets/accessible_interfaces.h"

#include "widgets/tap_target.h"

#include "screens/app_context.h"
#include "screens/media.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/content_view.h"
#include "widgets/theme.h"
#include "widgets/navigator.h"
#include "widgets/scroll_page.h"
#include "widgets/swipe_tracker.h"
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
// The card's size at scale 1.0. fitCard multiplies both values by the same scale.
constexpr int kCardHeight = 200;
// The cap on fitCard's scale: at most 450 by 300.
constexpr qreal kMaxScale = 1.5;
// The card, its shadow layers and its focus ring share this radius, so their corners line up.
constexpr qreal kCornerRadius = 16;

// The raised card itself: a rounded surface that reports taps on its margin.
class CardSurface : public TapTarget<QWidget>
{
public:
    // The card keeps no state of its own: showingBack is asked at each paint, and onTap goes to
    // TapTarget.
    CardSurface(Theme &theme, std::function<bool()> showingBack, std::function<void()> onTap, QWidget *parent)
        : TapTarget<QWidget>(std::move(onTap), parent), m_theme(theme), m_showingBack(std::move(showingBack))
    {
        setObjectName(QStringLiteral("flashcard"));
        setCursor(Qt::PointingHandCursor);
        // The card is the control of the screen: Tab reaches it, and Space
        // or Enter turns it like a tap.
        setFocusPolicy(Qt::StrongFocus);
        accessibility::setRole(this, QAccessible::Button);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = m_theme.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A half-pixel inset puts the 1-pixel outline on pixel centres, so it is drawn crisp and
        // not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, kCornerRadius, kCornerRadius);
        // The fill is a fixed dark grey in the dark theme and the theme's surface colour
        // otherwise.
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
        if (hasFocus())
            Theme::paintFocusRing(p, r, kCornerRadius, c.focusRing);
    }
    // Only a left-button press is remembered. The event is accepted, so the press does not travel
    // to the parent.
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A tap needs a left press and a left release inside the card. Dragging off the card
        // before letting go cancels it.
        if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
        m_pressed = false;
        event->accept();
    }

private:
    Theme &m_theme;
    std::function<bool()> m_showingBack;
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
        // With no card, or a hidden one, no shadow is painted.
        if (!m_card || !m_card->isVisible())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The shadow sits 5 pixels below the card.
        const QRectF card = QRectF(m_card->geometry()).translated(0, 5);
        const bool dark = m_theme.isDark();
        constexpr int kLayers = 14;
        // The layers are painted from the widest (i = 14) to the narrowest. Each layer is faint,
        // but the overlapping layers add up toward the card. In the light theme, the outer layer
        // has t = 1 and alpha 0.6/255; the inner layer, at i = 1, has about (4.5 × 0.93 +
        // 0.6)/255. Each layer grows 1.2 pixels per step: 16.8 pixels at the edge, but only 0.6 of
        // that above the card, so the shadow falls mostly downward.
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

// Makes the round previous and next buttons; refreshColors supplies their icons and style.
QToolButton *makeArrowButton(const QString &toolTip, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it was (on the card, mostly); Tab
    // still reaches the button.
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
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_appBar);
    // Back asks the navigator to pop this screen.
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });

    m_page->setObjectName(QStringLiteral("flashcardPage"));
    outer->addWidget(m_page, 1);
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(16, 16, 16, 24);
    pageLayout->setSpacing(0);
    pageLayout->addStretch(1);

    m_card = new CardSurface(
        m_ctx.theme, [this] { return m_showBack; }, [this] { _flipCard(); }, m_page);
    // The cast holds because m_page was constructed as a CardPage in the initialiser list.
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
    // Both content views get media handling, and a click on their background turns the card, like
    // a click on its margin.
    for (ContentView *view : {m_face, m_note}) {
        media::attach(view, m_ctx);
        connect(view, &ContentView::backgroundClicked, this, &FlashcardScreen::_flipCard);
    }
    // The fade works on the faces, not the card, so the card's surface and shadow stay solid while
    // the text fades in from 0.2 to full opacity over 180 ms.
    auto *fadeEffect = new QGraphicsOpacityEffect(m_faces);
    fadeEffect->setOpacity(1.0);
    m_faces->setGraphicsEffect(fadeEffect);
    m_fade = new QPropertyAnimation(fadeEffect, "opacity", this);
    m_fade->setDuration(180);
    m_fade->setStartValue(0.2);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    pageLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    pageLayout->addSpacing(10);
    // Nothing on the card itself says that it has another side.
    m_hint = new QLabel(QStringLiteral("Click the card or press Space to turn it over"), m_page);
    m_hint->setObjectName(QStringLiteral("flashcardHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    QFont hintFont = m_hint->font();
    hintFont.setPixelSize(13);
    m_hint->setFont(hintFont);
    pageLayout->addWidget(m_hint);
    pageLayout->addSpacing(14);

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

    // The filters catch the page's and the card's resizes and moves for fitCard and the shadow
    // repaint.
    m_page->installEventFilter(this);
    m_card->installEventFilter(this);
    // FocusKeeper is given the card; onShown asks it to restore the focus.
    m_focus = new FocusKeeper(this, m_card);
    // A swipe anywhere on the page pages, also one that starts on the text
    // of the card.
    m_swipe = new SwipeArea(m_page, SwipeArea::TextDrags::Swipe, this);
    // A positive velocity goes back one card, and any other value goes forward.
    connect(m_swipe, &SwipeArea::swiped, this, [this](qreal velocity) {
        if (velocity > 0)
            _previousCard();
        else
            _nextCard();
    });

    connect(&m_ctx.theme, &Theme::changed, this, &FlashcardScreen::refreshColors);
    // The colours are set first, then the content, then the size. fitCard measures the content, so
    // it must come after the content is set.
    refreshColors();
    _buildFlashcardContent();
    fitCard();
}

void FlashcardScreen::onShown()
{
    // Restores the focus through FocusKeeper each time the screen is shown.
    m_focus->restore();
}

void FlashcardScreen::_flipCard()
{
    // With no cards, turning and paging do nothing, so m_index never indexes an empty list.
    if (m_cards.isEmpty())
        return;
    m_showBack = !m_showBack;
    _buildFlashcardContent();
}

void FlashcardScreen::_nextCard()
{
    if (m_cards.isEmpty())
        return;
    // Paging wraps around: with 5 cards, index 4 goes to 0. A new card always opens on its front.
    m_index = (m_index + 1) % int(m_cards.size());
    m_showBack = false;
    _buildFlashcardContent();
}

void FlashcardScreen::_previousCard()
{
    if (m_cards.isEmpty())
        return;
    const int count = int(m_cards.size());
    // Adding count keeps the value from going negative before the modulo: with 5 cards, index 0
    // goes to (0 + 4) % 5 = 4.
    m_index = (m_index + count - 1) % count;
    m_showBack = false;
    _buildFlashcardContent();
}

void FlashcardScreen::_buildFlashcardContent()
{
    // An empty deck shows a blank face, no note and "0 / 0".
    if (m_cards.isEmpty()) {
        m_face->setHtml(QString());
        m_note->hide();
        m_position->setText(QStringLiteral("0 / 0"));
        return;
    }
    const Flashcard &card = m_cards.at(m_index);
    // The face shows either the back or the front; the note, when present, shows on both sides.
    m_face->setHtml(m_showBack ? card.back : card.front);
    m_note->setHtml(card.note.value_or(QString()));
    m_note->setVisible(card.note.has_value());
    m_position->setText(QString::number(m_index + 1) + QStringLiteral(" / ") + QString::number(m_cards.size()));
    // Screen readers hear the face's plain text as the card's name.
    m_card->setAccessibleName(m_face->plainText());
    m_card->update();
    // The fade runs only while the screen is visible, and restarts from 0.2 if a turn comes
    // mid-fade.
    if (isVisible()) {
        m_fade->stop();
        m_fade->start();
    }
    // The new face can need a different height, so the card is sized again.
    fitCard();
}

void FlashcardScreen::fitCard()
{
    // The room is the page, with its width capped at kReadingWidth, less 32 pixels of width and
    // 190 of height for the margins, the hint and the arrows.
    const QSize room = QSize(qMin(m_page->width(), kReadingWidth), m_page->height()) - QSize(32, 190);
    // The scale follows the tighter of the two limits and stays between 1.0 and 1.5. A room of
    // 1014 by 500 gives 1014/780 = 1.3 and 500/400 = 1.25, so the scale is 1.25 and the card is
    // 375 by 250.
    const qreal scale = qBound(1.0, qMin(room.width() / (kCardWidth * 2.6), room.height() / (kCardHeight * 2.0)),
                               kMaxScale);
    const int width = qRound(kCardWidth * scale);
    const int height = qRound(kCardHeight * scale);
    m_card->setFixedWidth(width);
    // A long face makes the card taller rather than spill over its edge.
    const QMargins margins = m_cardLayout->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    int content = m_face->heightForWidth(inner);
    // isVisibleTo(m_card) checks the note's own flag, so the note is measured even while the
    // screen itself is hidden. The 16 pixels match the spacing of the faces layout.
    if (m_note->isVisibleTo(m_card))
        content += 16 + m_note->heightForWidth(inner);
    // The card is at least its scaled height, and taller when the face and note need more.
    m_card->setFixedHeight(qMax(height, content + margins.top() + margins.bottom()));
}

void FlashcardScreen::refreshColors()
{
    const ThemeColors &c = m_ctx.theme.colors();
    m_page->update();
    m_card->update();
    // The arrows are lightened to 120% in the dark theme.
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
    // One palette gives the position and the hint the same secondary text colour.
    QPalette palette = m_position->palette();
    palette.setColor(QPalette::WindowText, c.secondaryText);
    m_position->setPalette(palette);
    m_hint->setPalette(palette);
}

bool FlashcardScreen::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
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
    // The event is passed on, so the filter never stops an event.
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
        // Other keys go to Screen unaccepted. Left, Right and Space are accepted here even when
        // the deck is empty.
        Screen::keyPressEvent(event);
        return;
    }
    event->accept();
}

