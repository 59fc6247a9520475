// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/all_flashcards_screen.h"

#include "screens/app_context.h"
#include "screens/media.h"
#include "services/localization_service.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/content_view.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include "widgets/scroll_page.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

AllFlashcardsScreen::AllFlashcardsScreen(AppContext &context, QWidget *parent) : Screen(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("allFlashcardsScreen"));
    const ScrollPage page = buildScrollPage(this, QStringLiteral("All Flashcards"));
    page.scroll->setObjectName(QStringLiteral("allFlashcardsList"));
    m_list = page.column;
    m_listLayout = page.layout;

    // Every lesson's cards: a large set's content is read first, off the
    // interface thread.
    m_ctx.localization.whenContentLoaded(this, [this] { _loadAllFlashcards(); });
    // A theme change rebuilds every entry, because each entry takes its icon and text colours from
    // the theme when it is made.
    connect(&m_ctx.theme, &Theme::changed, this, &AllFlashcardsScreen::rebuild);
}

// Collects the cards lesson by lesson, in the order lessons() returns them, and skips lessons
// without flash cards. Reloading starts from an empty list, so cards are never doubled.
void AllFlashcardsScreen::_loadAllFlashcards()
{
    m_cards.clear();
    for (const LessonPtr &lesson : m_ctx.localization.lessons())
        if (lesson->flashCards)
            m_cards.append(*lesson->flashCards);
    rebuild();
}

// For example, "Hallo" in bold gives "<p><b>Hallo</b></p>". The text is inserted as it is, so any
// markup it holds is kept.
QString AllFlashcardsScreen::_buildHtmlContent(const QString &text, bool bold)
{
    // The renderer sets the weight of its text itself, so the front's bold
    // travels in the markup.
    if (bold)
        return QStringLiteral("<p><b>") + text + QStringLiteral("</b></p>");
    return QStringLiteral("<p>") + text + QStringLiteral("</p>");
}

QList<QWidget *> AllFlashcardsScreen::entries() const
{
    // Only direct children of the list column named "flashcardEntry" are returned, which are the
    // entry cards, not the views inside them.
    return m_list->findChildren<QWidget *>(QStringLiteral("flashcardEntry"), Qt::FindDirectChildrenOnly);
}

void AllFlashcardsScreen::rebuild()
{
    // Takes items from the front until none remain, deleting each item's widget and the item. The
    // stretch item has no widget, and deleting a null pointer does nothing. The old trailing
    // stretch is removed with the rest, so only one is added back.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Flashcard &card : std::as_const(m_cards))
        m_listLayout->addWidget(buildEntry(card));
    m_listLayout->addStretch(1);
}

QWidget *AllFlashcardsScreen::buildEntry(const Flashcard &card)
{
    const ThemeColors &colors = m_ctx.theme.colors();
    auto *entry = new Card(m_list, 12);
    entry->setObjectName(QStringLiteral("flashcardEntry"));
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(16, 14, 20, 14);
    row->setSpacing(16);

    auto *icon = new QLabel(entry);
    icon->setObjectName(QStringLiteral("entryIcon"));
    icon->setFixedSize(40, 40);
    // The icon is drawn at the widget's device pixel ratio, so it stays sharp on high-density
    // screens.
    icon->setPixmap(IconFont::pixmap(IconRef{QStringLiteral("style"), IconStyle::Outlined}, 40, colors.primary,
                                     devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    // Each text part gets its own content view. Both the window-text and text palette roles are
    // set to the given colour, and the view is passed to media::attach with the app context before
    // its markup is set.
    auto addText = [&](const QString &text, const QString &name, bool bold, const QColor &color) {
        auto *view = new ContentView(ContentContext::FlashcardListEntry, entry);
        view->setObjectName(name);
        QPalette palette = view->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        view->setPalette(palette);
        media::attach(view, m_ctx);
        view->setHtml(_buildHtmlContent(text, bold));
        texts->addWidget(view);
    };
    addText(card.front, QStringLiteral("entryFront"), true, colors.text);
    addText(card.back, QStringLiteral("entryBack"), false, colors.text);
    // The note is optional. When present, it follows front and back in the secondary text colour.
    if (card.note)
        addText(*card.note, QStringLiteral("entryNote"), false, colors.secondaryText);
    row->addLayout(texts, 1);
    return entry;
}
