// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/all_mini_stories_screen.h"
#include "widgets/scroll_page.h"

#include "screens/app_context.h"
#include "screens/mini_story_screen.h"
#include "services/localization_service.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/theme.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One story in the list: a card that opens the story when tapped.
class StoryEntry : public QAbstractButton
{
public:
    // The title serves as the button's text and accessible name. It is also shown beside a
    // 40-pixel icon in a bold 16-pixel label that wraps.
    StoryEntry(Theme &theme, const QString &title, QWidget *parent) : QAbstractButton(parent), m_theme(theme)
    {
        setObjectName(QStringLiteral("miniStoryEntry"));
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        // StrongFocus lets the entry take focus both by Tab and by click.
        setFocusPolicy(Qt::StrongFocus);
        // With hover events enabled, the widget repaints as the pointer enters and leaves, so the
        // tint in paintEvent follows the pointer.
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 20, 14);
        row->setSpacing(16);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(40, 40);
        row->addWidget(m_icon);
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("entryTitle"));
        // Plain text format makes a title containing angle brackets show exactly as typed.
        label->setTextFormat(Qt::PlainText);
        label->setText(title);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        font.setPixelSize(16);
        label->setFont(font);
        row->addWidget(label, 1);
        const ThemeColors &c = m_theme.colors();
        // A button's children draw in its button text colour unless told.
        label->setForegroundRole(QPalette::WindowText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, c.text);
        label->setPalette(palette);
        m_icon->setPixmap(IconFont::pixmap(IconRef{QStringLiteral("chat_bubble_outline"), IconStyle::Filled}, 40,
                                           c.primary, devicePixelRatioF()));
    }

    // The size hint comes from the layout, so the card's height follows a title that wraps.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors &c = m_theme.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1-pixel outline inside the widget and on pixel centres.
        // Corners have a radius of 12.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, c.surface);
        // The surface is filled first, then tinted with the primary colour: at 0.08 opacity while
        // hovered and 0.16 while pressed.
        if (underMouse() || isDown()) {
            QColor hover = c.primary;
            hover.setAlphaF(isDown() ? 0.16f : 0.08f);
            p.fillPath(path, hover);
        }
        // The divider outline is drawn only in the light theme.
        if (!c.dark) {
            p.setPen(QPen(c.divider, 1));
            p.drawPath(path);
        }
        // The focus ring is painted last, so it lies above fill and outline.
        if (hasFocus())
            Theme::paintFocusRing(p, QRectF(rect()), 12, c.focusRing);
    }

private:
    Theme &m_theme;
    QLabel *m_icon;
};

} // namespace

AllMiniStoriesScreen::AllMiniStoriesScreen(AppContext &context, QWidget *parent) : Screen(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("allMiniStoriesScreen"));
    const ScrollPage page = buildScrollPage(this, QStringLiteral("All Mini Stories"));
    page.scroll->setObjectName(QStringLiteral("allMiniStoriesList"));
    m_body = page.column;
    m_bodyLayout = page.layout;
    // The keeper starts with no fallback; rebuild makes the first entry the fallback.
    m_focus = new FocusKeeper(this, nullptr);

    // Every lesson's stories: a large set's content is read first, off the
    // interface thread; until then the list is empty, without "No mini stories found.".
    m_ctx.localization.whenContentLoaded(this, [this] { _loadAllMiniStories(); });
    // Theme changes rebuild the list, because each entry takes its colours when it is made.
    connect(&m_ctx.theme, &Theme::changed, this, &AllMiniStoriesScreen::rebuild);
}

void AllMiniStoriesScreen::_loadAllMiniStories()
{
    m_stories.clear();
    // Set before rebuild, so that an empty set shows "No mini stories found.".
    m_loaded = true;
    for (const LessonPtr &lesson : m_ctx.localization.lessons())
        if (lesson->miniStories)
            m_stories.append(*lesson->miniStories);
    rebuild();
}

QList<QAbstractButton *> AllMiniStoriesScreen::entries() const
{
    return m_body->findChildren<QAbstractButton *>(QStringLiteral("miniStoryEntry"), Qt::FindDirectChildrenOnly);
}

void AllMiniStoriesScreen::rebuild()
{
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Until the content is loaded, a rebuild (for example on a theme change) only clears the list.
    if (!m_loaded)
        return;
    if (m_stories.isEmpty()) {
        auto *empty = new QLabel(QStringLiteral("No mini stories found."), m_body);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        QFont font = empty->font();
        font.setPixelSize(16);
        empty->setFont(font);
        QPalette palette = empty->palette();
        palette.setColor(QPalette::WindowText, m_ctx.theme.colors().secondaryText);
        empty->setPalette(palette);
        m_bodyLayout->addWidget(empty, 1);
        return;
    }
    for (int i = 0; i < m_stories.size(); ++i) {
        auto *entry = new StoryEntry(m_ctx.theme, m_stories.at(i).title, m_body);
        // The lambda captures the index, not the story; openStory checks that index against the
        // current list.
        connect(entry, &QAbstractButton::clicked, this, [this, i] { openStory(i); });
        m_bodyLayout->addWidget(entry);
        // The first entry is the focus fallback, for when there is no remembered widget to go back
        // to.
        if (i == 0)
            m_focus->setFallback(entry);
    }
    m_bodyLayout->addStretch(1);
}

void AllMiniStoriesScreen::openStory(int index)
{
    // An index out of range does nothing.
    if (index < 0 || index >= m_stories.size())
        return;
    // Pushes a new story screen for the story at index onto the shell's navigator.
    m_ctx.shell.navigator().push(new MiniStoryScreen(m_ctx, m_stories.at(index)));
}

void AllMiniStoriesScreen::onShown()
{
    // Ready to pick a story; back from one, on the story that was open.
    m_focus->restore();
}
