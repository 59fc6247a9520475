// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/mini_story_screen.h"

#include "widgets/tap_target.h"

#include "screens/app_context.h"
#include "screens/media.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/chat_bubble.h"
#include "widgets/content_view.h"
#include "widgets/dialog.h"
#include "widgets/theme.h"
#include "widgets/scroll_page.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The colours of one side of the dialogue.
struct BubbleLook
{
    QColor bubble;
    QColor text;
    QColor translation;
};

// The right side keeps blue with white text in both themes, while the left side follows the theme.
// Each translation colour is its text colour at a lower alpha, so translations read as secondary.
BubbleLook lookFor(ChatBubble::Side side, const ThemeColors &colors)
{
    if (side == ChatBubble::Side::Right) {
        // Blue with white text in both themes; a shade deeper on dark, where
        // the bright blue would glare.
        return {colors.dark ? QColor(0x1E, 0x88, 0xE5) : colors.primary, Qt::white, QColor(255, 255, 255, 178)};
    }
    if (colors.dark)
        return {QColor(0x42, 0x42, 0x42), Qt::white, QColor(255, 255, 255, 178)};
    return {QColor(0xE0, 0xE0, 0xE0), Qt::black, QColor(0, 0, 0, 138)};
}

// Takes the colour by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Italic is always set, so a false `italic` clears it. The weight is only ever raised to bold,
// never lowered.
QFont pixelFont(const QFont &base, int pixels, bool bold = false, bool italic = false)
{
    QFont font = base;
    font.setPixelSize(pixels);
    if (bold)
        font.setWeight(QFont::Bold);
    font.setItalic(italic);
    return font;
}

// A line's text: a tap (or Space or Enter while focused) speaks it.
class SpokenLabel : public TapTarget<QLabel>
{
public:
    SpokenLabel(const QString &text, std::function<void()> onTap, QWidget *parent)
        : TapTarget<QLabel>(std::move(onTap), parent)
    {
        // Plain text, so a line holding markup characters is shown literally and not as rich text.
        setTextFormat(Qt::PlainText);
        setText(text);
        setWordWrap(true);
        // Room for the focus ring around the text.
        setContentsMargins(3, 2, 3, 2);
        setCursor(Qt::PointingHandCursor);
        // Tab focus only: a mouse tap speaks the line without taking focus away from the continue
        // button.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(text);
    }

protected:
    // Accepting the press keeps it from reaching the bubble or the scroll area behind the label.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A tap is only counted when the left button is released inside the label, so pressing and
        // then dragging off cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
        event->accept();
    }
    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (hasFocus()) {
            // In the text's own colour: it stands out on either bubble.
            QPainter p(this);
            Theme::paintFocusRing(p, QRectF(rect()), 6, palette().color(QPalette::WindowText));
        }
    }
};

} // namespace

// `m_appBar` reads `m_story.title` after `m_story` has been moved in, and `m_page` comes from
// `m_scroll`. Both depend on the header declaring these members in that order.
MiniStoryScreen::MiniStoryScreen(AppContext &context, MiniStory story, QWidget *parent)
    : Screen(parent), m_ctx(context), m_story(std::move(story)),
      m_appBar(new AppBar(m_story.title, AppBar::Leading::Back, this)), m_scroll(new PageScrollArea(this)),
      m_page(m_scroll->column()), m_lines(new QVBoxLayout), m_continueRow(new QWidget(m_page)),
      m_continue(new QPushButton(QStringLiteral("Continue Conversation"), m_continueRow)),
      m_scrollAnimation(new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this))
{
    setObjectName(QStringLiteral("miniStoryScreen"));
    // Speakers are collected in order of first appearance. For lines by A, B, A, C the list is [A,
    // B, C], which puts A and C on the left and B on the right.
    for (const MiniStoryLine &line : std::as_const(m_story.lines))
        if (!m_speakers.contains(line.speaker))
            m_speakers.append(line.speaker);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_appBar);
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });

    m_scroll->setObjectName(QStringLiteral("miniStoryList"));
    installPageKeys(this, m_scroll);
    m_page->setAutoFillBackground(false);
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(8, 8, 8, 8);
    pageLayout->setSpacing(0);
    m_lines->setSpacing(8);
    m_lines->setContentsMargins(0, 0, 0, 0);
    pageLayout->addLayout(m_lines);

    auto *continueLayout = new QHBoxLayout(m_continueRow);
    continueLayout->setContentsMargins(0, 16, 0, 8);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_continue->setProperty("variant", "raised");
    m_continue->setCursor(Qt::PointingHandCursor);
    m_continue->setIconSize(QSize(20, 20));
    connect(m_continue, &QPushButton::clicked, this, &MiniStoryScreen::_revealNextLine);
    continueLayout->addStretch(1);
    continueLayout->addWidget(m_continue);
    continueLayout->addStretch(1);
    pageLayout->addWidget(m_continueRow);
    pageLayout->addStretch(1);
    outer->addWidget(m_scroll, 1);
    m_focus = new FocusKeeper(this, m_continue);

    m_scrollAnimation->setDuration(300);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);

    // A theme change rebuilds every revealed row, since bubble and text colours are fixed when a
    // row is built.
    connect(&m_ctx.theme, &Theme::changed, this, &MiniStoryScreen::rebuildLines);
    // This runs with nothing revealed, so it only sets the button's icon and visibility. The
    // reveal then opens the screen on the first line. A story without lines shows no line and no
    // button.
    rebuildLines();
    _revealNextLine();
}

void MiniStoryScreen::onShown()
{
    // Enter and Return continue the conversation from anywhere on it.
    m_focus->restore();
}

void MiniStoryScreen::_revealNextLine()
{
    if (m_nextIndex >= m_story.lines.size())
        return;
    // The new line's index in `m_revealed` is `m_nextIndex - 1` from before the increment, because
    // lines are revealed strictly in order.
    m_revealed.append(m_story.lines.at(m_nextIndex));
    ++m_nextIndex;
    QWidget *row = buildLine(m_revealed.last(), int(m_revealed.size()) - 1);
    m_rows.append(row);
    m_lines->addWidget(row);
    const bool more = m_nextIndex < m_story.lines.size();
    // Hiding a focused button would push focus somewhere arbitrary. Moving it to the last line
    // keeps a keyboard user inside the conversation.
    if (!more && m_continue->hasFocus()) {
        // The button goes away: the focus moves on to the last line.
        if (auto *text = row->findChild<QLabel *>(QStringLiteral("originalText")))
            text->setFocus(Qt::OtherFocusReason);
    }
    m_continueRow->setVisible(more);
    applyBubbleWidth();
    // The new line has no place in the layout until the next turn of the
    // event loop; scroll once it has.
    QTimer::singleShot(0, this, &MiniStoryScreen::scrollToEnd);
}

void MiniStoryScreen::scrollToEnd()
{
    // Activating the layout now makes the page take its new height before the scroll range is
    // read.
    if (QLayout *layout = m_page->layout())
        layout->activate();
    // Lets the scroll area size its page and range now rather than later.
    QEvent request(QEvent::LayoutRequest);
    // `sendEvent` is synchronous, so the scroll bar's maximum already includes the new line when
    // it is read below.
    QCoreApplication::sendEvent(m_scroll, &request);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Stopping first lets a reveal during a running scroll restart from the bar's current position
    // instead of jumping back.
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

void MiniStoryScreen::_speak(const QString &text)
{
    // Story lines are spoken without writing the debug line.
    media::speak(m_ctx, text, /*announce*/ false);
}

void MiniStoryScreen::showNotes(int revealedIndex)
{
    // Guards against an index from a row that no longer matches the revealed lines.
    if (revealedIndex < 0 || revealedIndex >= m_revealed.size())
        return;
    const QString notes = m_revealed.at(revealedIndex).notes.value_or(QString());
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("notesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The view has no parent here; `setWidget` below makes the scroll area its parent.
    auto *view = new ContentView(ContentContext::MiniStoryNote);

    view->setObjectName(QStringLiteral("notesView"));
    media::attach(view, m_ctx);
    view->setHtml(notes);
    scroll->setWidget(view);
    // The note sits on the dialog's card, not on a box of its own.
    view->setAutoFillBackground(false);
    // As tall as the note at the dialog's width, up to a screenful; longer
    // notes scroll.
    const int width = qBound(280, m_ctx.shell.width() - 64, 520) - 48;
    // The height is the note's height plus 2, capped at the shell height minus 260 but never below
    // 120. An 800 px shell caps it at 540.
    scroll->setFixedHeight(qMin(view->heightForWidth(width) + 2, qMax(120, m_ctx.shell.height() - 260)));
    Dialog::ask(this, QStringLiteral("Notes"), scroll, {{QStringLiteral("Close"), QVariant()}}, this, {});
}

QWidget *MiniStoryScreen::buildLine(const MiniStoryLine &line, int revealedIndex)
{
    const int position = int(m_speakers.indexOf(line.speaker));
    // Even positions go left and odd positions go right, so a speaker keeps one side for the whole
    // story.
    const ChatBubble::Side side = position % 2 == 0 ? ChatBubble::Side::Left : ChatBubble::Side::Right;
    const BubbleLook look = lookFor(side, m_ctx.theme.colors());

    auto *row = new QWidget(m_page);
    row->setObjectName(QStringLiteral("miniStoryLine"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto *bubble = new ChatBubble(side, look.bubble, row);
    bubble->setProperty("speaker", line.speaker);
    auto *layout = new QVBoxLayout(bubble);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto colored = [](QWidget *w, const QColor &color) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        w->setPalette(palette);
    };

    // Only left-side bubbles carry the speaker's name.
    if (side == ChatBubble::Side::Left) {
        auto *name = new QLabel(line.speaker, bubble);
        name->setObjectName(QStringLiteral("speakerName"));
        name->setTextFormat(Qt::PlainText);
        name->setFont(pixelFont(font(), 12, true));
        colored(name, withAlpha(look.text, 204));
        layout->addWidget(name);
        layout->addSpacing(4);
    }

    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(0, 0, 0, 0);
    textRow->setSpacing(4);
    const QString original = line.originalText;
    // The lambda keeps its own copy of the text, so it does not depend on `line` outliving this
    // call.
    auto *text = new SpokenLabel(original, [this, original] { _speak(original); }, bubble);
    text->setObjectName(QStringLiteral("originalText"));
    text->setFont(pixelFont(font(), 16));
    colored(text, look.text);
    textRow->addWidget(text, 1);
    // A notes button is only added when the line has notes that are not empty, so `showNotes`
    // normally finds text.
    if (line.notes && !line.notes->isEmpty()) {
        auto *help = new QToolButton(bubble);
        help->setObjectName(QStringLiteral("notesButton"));
        help->setToolTip(QStringLiteral("Notes"));
        help->setAccessibleName(QStringLiteral("Notes"));
        help->setAutoRaise(true);
        help->setCursor(Qt::PointingHandCursor);
        help->setFocusPolicy(Qt::TabFocus);
        help->setIcon(IconFont::icon(QStringLiteral("help_outline"), withAlpha(look.text, 178)));
        help->setIconSize(QSize(18, 18));
        help->setFixedSize(22, 22);
        help->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 11px; background: transparent; }"
                                           "QToolButton:hover, QToolButton:focus { background: rgba(127,127,127,0.25); }"));
        // Captured by index, not by line. `rebuildLines` rebuilds rows with the same indices, so
        // the capture stays valid after a theme change.
        connect(help, &QToolButton::clicked, this, [this, revealedIndex] { showNotes(revealedIndex); });
        textRow->addWidget(help, 0, Qt::AlignTop);
    }
    layout->addLayout(textRow);
    layout->addSpacing(4);

    auto *translation = new QLabel(line.translation, bubble);
    translation->setObjectName(QStringLiteral("translation"));
    translation->setTextFormat(Qt::PlainText);
    translation->setWordWrap(true);
    // The translation can be selected with the mouse, while a tap on the original text speaks it
    // instead.
    translation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    translation->setFont(pixelFont(font(), 12, false, true));
    colored(translation, look.translation);
    layout->addWidget(translation);

    // Short lines get a snug bubble, long ones wrap at the widest a bubble
    // may be (applyBubbleWidth).
    const QMargins padding = ChatBubble::padding(side);
    // The natural width is the widest of three parts: the original text (plus the label's 3 + 3
    // margins and, with notes, 4 spacing and the 22 px button), the translation, and the name. For
    // example, 200 px of text with notes gives 232. A 250 px translation then wins, giving 250
    // plus padding plus 4.
    int natural = QFontMetrics(text->font()).horizontalAdvance(original) + text->contentsMargins().left()
                  + text->contentsMargins().right();
    // More than one item in the row means the notes button was added.
    if (textRow->count() > 1)
        natural += textRow->spacing() + 22;
    natural = qMax(natural, QFontMetrics(translation->font()).horizontalAdvance(line.translation));
    if (auto *name = bubble->findChild<QLabel *>(QStringLiteral("speakerName")))
        natural = qMax(natural, QFontMetrics(name->font()).horizontalAdvance(line.speaker));
    // A few pixels of slack, so a line that just fits is not wrapped.
    bubble->setProperty("naturalWidth", natural + padding.left() + padding.right() + 4);

    if (side == ChatBubble::Side::Left) {
        rowLayout->addWidget(bubble, 0, Qt::AlignTop | Qt::AlignLeft);
        rowLayout->addStretch(1);
    } else {
        rowLayout->addStretch(1);
        rowLayout->addWidget(bubble, 0, Qt::AlignTop | Qt::AlignRight);
    }
    // `m_bubbles` stays in the same order as `m_revealed`, which `applyBubbleWidth` and
    // `bubbles()` rely on.
    m_bubbles.append(bubble);
    return row;
}

void MiniStoryScreen::rebuildLines()
{
    // Deleting a row also takes it out of `m_lines`, so the rows are rebuilt from scratch in
    // order.
    for (QWidget *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    m_bubbles.clear();
    for (int i = 0; i < m_revealed.size(); ++i) {
        QWidget *row = buildLine(m_revealed.at(i), i);
        m_rows.append(row);
        m_lines->addWidget(row);
    }
    const ThemeColors &colors = m_ctx.theme.colors();
    // The arrow's colour follows the theme: primary on dark, white on light.
    m_continue->setIcon(IconFont::icon(QStringLiteral("arrow_downward"), colors.dark ? colors.primary : QColor(Qt::white)));
    // Recomputed here because a rebuild can happen after the last line is already shown.
    m_continueRow->setVisible(m_nextIndex < m_story.lines.size());
    applyBubbleWidth();
}

void MiniStoryScreen::applyBubbleWidth()
{
    // Three quarters of the reading column, whose sides the speakers stand on.
    const int column = qMin(width(), kReadingWidth) - 16;
    const int maxWidth = qMax(120, int(column * 0.75));
    for (ChatBubble *bubble : std::as_const(m_bubbles))
        bubble->setFixedWidth(qMin(bubble->property("naturalWidth").toInt(), maxWidth));
}

void MiniStoryScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    // A new width changes the maximum, so every bubble is resized.
    applyBubbleWidth();
}

void MiniStoryScreen::keyPressEvent(QKeyEvent *event)
{
    // Enter is only taken while lines remain. After the last line it goes on to `Screen` like any
    // other key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_nextIndex < m_story.lines.size()) {
        _revealNextLine();
        event->accept();
        return;
    }
    Screen::keyPressEvent(event);
}

QScrollArea *MiniStoryScreen::scrollArea() const
{
    return m_scroll;
}
