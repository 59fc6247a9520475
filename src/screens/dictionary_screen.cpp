// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/dictionary_screen.h"

#include "screens/app_context.h"
#include "screens/media.h"
#include "services/dictionary_service.h"
#include "services/localization_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/card.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds a word-wrapped label through makePlainLabel that the mouse can select; `italic` and
// `bold` change a copy of the label's font, which is then set back on the label.
QLabel *textLabel(const QString &text, QWidget *parent, bool italic = false, bool bold = false)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setItalic(italic);
    // A false `bold` leaves the font's weight as it was rather than forcing a normal weight.
    if (bold)
        font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

// Takes any range whose items have a `text` member and joins those texts with ", ". For example,
// synonyms "big" and "large" give "big, large", and an empty range gives an empty string.
QString joinTexts(const auto &items)
{
    QStringList texts;
    for (const auto &item : items)
        texts.append(item.text);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// A null `service` makes the screen create its own, parented to the screen; a given one is used as
// it is. The target language starts as systemTargetLanguage until a test replaces it. The search
// action, Return in the field and the button all call lookUp with the field's text.
DictionaryScreen::DictionaryScreen(AppContext &context, QWidget *parent, DictionaryService *service)
    : Screen(parent), m_ctx(context), m_service(service ? service : new DictionaryService(DictionaryService::defaultBaseUrl(), this)),
      m_targetLanguage(&DictionaryScreen::systemTargetLanguage)
{
    setObjectName(QStringLiteral("dictionaryScreen"));
    LocalizationService &loc = m_ctx.localization;
    const ScrollPage page = buildScrollPage(this, loc.getString(QStringLiteral("dictionary_title")),
                                            QMargins(16, 16, 16, 16), 16);
    m_scroll = page.scroll;

    // The label names the source language in full: a teaching language of "de-AT" is looked up by
    // its code "de".
    m_language = textLabel(QStringLiteral("Querying Language: ") + loc.getFullLanguageName(sourceLanguage()),
                           page.column, true);
    m_language->setObjectName(QStringLiteral("queryingLanguage"));
    page.layout->addWidget(m_language);

    auto *fieldBox = new QWidget(page.column);
    auto *fieldLayout = new QVBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(6);
    auto *fieldLabel = makePlainLabel(QStringLiteral("Enter word"), fieldBox);
    fieldLabel->setProperty("role", "fieldLabel");
    m_field = new QLineEdit(fieldBox);
    m_field->setObjectName(QStringLiteral("wordField"));
    m_field->setAccessibleName(QStringLiteral("Enter word"));
    fieldLabel->setBuddy(m_field);
    // The action starts with an empty icon. refreshColors finds it by the object name
    // "searchAction" and gives it the themed icon, so the name and the icon code must change
    // together.
    QAction *search = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
    search->setObjectName(QStringLiteral("searchAction"));
    search->setText(QStringLiteral("Search"));
    search->setToolTip(QStringLiteral("Search"));
    connect(search, &QAction::triggered, this, [this] { lookUp(m_field->text()); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { lookUp(m_field->text()); });
    fieldLayout->addWidget(fieldLabel);
    fieldLayout->addWidget(m_field);
    page.layout->addWidget(fieldBox);

    m_lookUpButton = new QPushButton(plainButtonText(loc.getString(QStringLiteral("look_up_button"))), page.column);
    m_lookUpButton->setObjectName(QStringLiteral("lookUpButton"));
    m_lookUpButton->setProperty("variant", "raised");
    m_lookUpButton->setAutoDefault(true);
    m_lookUpButton->setCursor(Qt::PointingHandCursor);
    connect(m_lookUpButton, &QPushButton::clicked, this, [this] { lookUp(m_field->text()); });
    page.layout->addWidget(m_lookUpButton, 0, Qt::AlignLeft);

    m_result = new QWidget(page.column);
    m_result->setObjectName(QStringLiteral("dictionaryResult"));
    m_resultLayout = new QVBoxLayout(m_result);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    m_resultLayout->setSpacing(12);
    page.layout->addWidget(m_result);
    page.layout->addStretch(1);

    // A theme change reaches every widget that holds a colour, because refreshColors also rebuilds
    // the result area. The first call gives the search icon its colour; the result area stays
    // empty while nothing has been looked up.
    connect(&m_ctx.theme, &Theme::changed, this, &DictionaryScreen::refreshColors);
    refreshColors();
}

DictionaryScreen::~DictionaryScreen() = default;

// Compares the code exactly, case included, against six fixed old-to-current pairs and returns the
// first match. Any other code comes back unchanged: "iw" gives "he", while "de" and "IW" stay as
// they are.
QString DictionaryScreen::currentLanguageCode(const QString &code)
{
    static const QList<QPair<QString, QString>> renamed = {
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")}, {QStringLiteral("tl"), QStringLiteral("fil")},
    };
    for (const auto &[old, current] : renamed) {
        if (code == old)
            return current;
    }
    return code;
}

QString DictionaryScreen::systemTargetLanguage()
{
    // The C/POSIX locale names no language: its texts are English.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QStringLiteral("en");
    // The locale name's part before the first '_' is the language: "pt_BR" gives "pt", and "in_ID"
    // gives "in", which is then renamed to "id".
    return currentLanguageCode(system.name().section(QLatin1Char('_'), 0, 0));
}

QString DictionaryScreen::sourceLanguage() const
{
    // Everything before the first '-' is kept: "en-US" gives "en", a tag without '-' comes back
    // whole, and an empty tag stays empty.
    return m_ctx.localization.teachingLanguage().section(QLatin1Char('-'), 0, 0);
}

void DictionaryScreen::onShown()
{
    m_field->setFocus();
}

void DictionaryScreen::lookUp(const QString &word)
{
    if (word.isEmpty())
        return;
    // A look-up still on its way is replaced: its answer is dropped.
    delete m_pending;
    // The state is reset and shown before the key check, so the busy bar replaces any earlier
    // cards or error at once, even if the look-up ends right away.
    m_loading = true;
    m_error.reset();
    m_response.reset();
    showResult();

    const QString key = m_ctx.localization.dictionaryApiKey();
    const QString source = sourceLanguage();
    const QString target = m_targetLanguage ? m_targetLanguage() : systemTargetLanguage();
    // Without an API key no request is sent; the look-up finishes at once with an error message
    // and no response.
    if (key.isEmpty()) {
        finish({}, QStringLiteral("Dictionary API key not configured."), std::nullopt);
        return;
    }
    // Each request gets a fresh context object, which lookupWord receives as the receiver of its
    // answer; the next lookUp deletes it if this request is still pending.
    m_pending = new QObject(this);
    m_service->lookupWord(key, word, source + QLatin1Char('-') + target, m_pending,
                          [this](const DictionaryService::Outcome &outcome) {
                              // The answered request's context is dropped, so m_pending is null
                              // again and a later lookUp has nothing to replace.
                              delete m_pending;
                              // No parsed reply means the transport or service failed; its error
                              // text is shown instead of cards.
                              if (!outcome.reply) {
                                  finish({}, outcome.error, std::nullopt);
                                  return;
                              }
                              try {
                                  // fromJson can throw Failure for a reply it cannot read. That
                                  // case shows the failure's text as the error and drops the body;
                                  // other exception types are not caught here.
                                  finish(outcome.body, std::nullopt, DictionaryResponse::fromJson(*outcome.reply));
                              } catch (const Failure &failure) {
                                  finish({}, failure.toString(), std::nullopt);
                              }
                          });
}

void DictionaryScreen::finish(const QByteArray &body, const std::optional<QString> &error,
                              std::optional<DictionaryResponse> response)
{
    // The raw body is written to diagnostics only for a reply that was read successfully.
    if (response)
        diag(QStringLiteral("API Response: ") + QString::fromUtf8(body));
    m_error = error;
    m_response = std::move(response);
    m_loading = false;
    showResult();
}

void DictionaryScreen::showResult()
{
    buildResult();
    // The page does not notice by itself that its content changed after it
    // was shown (a reply arrived, taller than the window): the new widgets
    // are shown now rather than later, and the page is asked to measure again.
    for (QWidget *child : m_result->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Only direct children that are still in the layout are shown, and only while the result
        // area itself is visible. Widgets that buildResult took out of the layout are waiting for
        // deletion and stay hidden.
        if (m_result->isVisible() && !child->isVisible() && m_resultLayout->indexOf(child) >= 0)
            child->show();
    }
    // The layout request is posted to the scroll area, not sent, so it is handled after the new
    // widgets are in place and the page measures its content again.
    QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
}

// The state is shown in a fixed order of priority: loading, then error, then nothing when there is
// no response, then a "no definitions" note, then one card per definition.
void DictionaryScreen::buildResult()
{
    while (QLayoutItem *item = m_resultLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const ThemeColors &c = m_ctx.theme.colors();
    if (m_loading) {
        auto *progress = new QProgressBar(m_result);
        progress->setObjectName(QStringLiteral("dictionaryProgress"));
        // A range of 0 to 0 makes the bar an endless busy indicator rather than a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(6);
        progress->setAccessibleName(QStringLiteral("Looking up"));
        m_resultLayout->addWidget(progress);
        return;
    }
    if (m_error) {
        QLabel *label = textLabel(QStringLiteral("Error: ") + *m_error, m_result);
        label->setObjectName(QStringLiteral("dictionaryError"));
        QPalette palette = label->palette();
        // The error colour is taken from the theme when the label is built; a theme change
        // rebuilds the label through refreshColors.
        palette.setColor(QPalette::WindowText, c.error);
        label->setPalette(palette);
        m_resultLayout->addWidget(label);
        return;
    }
    // Neither loading, nor an error, nor a response: this is the state before the first look-up,
    // and the area stays empty.
    if (!m_response)
        return;
    if (m_response->def.isEmpty()) {
        QLabel *label = textLabel(m_ctx.localization.getString(QStringLiteral("no_definitions_found")), m_result);
        label->setObjectName(QStringLiteral("noDefinitions"));
        m_resultLayout->addWidget(label);
        return;
    }
    for (const Definition &definition : m_response->def)
        m_resultLayout->addWidget(buildCard(definition, m_result));
}

QWidget *DictionaryScreen::buildCard(const Definition &definition, QWidget *parent)
{
    LocalizationService &loc = m_ctx.localization;
    // Each card has a header row (the headword at 24 px, the optional part of speech and gender in
    // brackets, and a speaker) followed by one block per translation.
    auto *card = new Card(parent, 12);
    card->setObjectName(QStringLiteral("definitionCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(0);

    auto *headRow = new QHBoxLayout;
    headRow->setSpacing(10);
    QLabel *headword = textLabel(definition.text, card);
    headword->setObjectName(QStringLiteral("headword"));
    headword->setWordWrap(false);
    QFont headFont = headword->font();
    headFont.setPixelSize(24);
    headword->setFont(headFont);
    headRow->addWidget(headword);
    if (definition.pos) {
        QLabel *pos = textLabel(QStringLiteral("[") + loc.getString(QStringLiteral("dictionary_part_of_speech"))
                                    + QStringLiteral(": ") + *definition.pos + QStringLiteral("]"),
                                card, true);
        pos->setObjectName(QStringLiteral("partOfSpeech"));
        pos->setWordWrap(false);
        headRow->addWidget(pos);
    }
    if (definition.gen) {
        QLabel *gen = textLabel(QStringLiteral("[") + loc.getString(QStringLiteral("dictionary_gender"))
                                    + QStringLiteral(": ") + *definition.gen + QStringLiteral("]"),
                                card, true);
        gen->setObjectName(QStringLiteral("gender"));
        gen->setWordWrap(false);
        headRow->addWidget(gen);
    }
    QToolButton *speakHead = speakerButton(definition.text, QStringLiteral("Speak the word"), card);
    speakHead->setObjectName(QStringLiteral("speakHeadword"));
    headRow->addWidget(speakHead);
    headRow->addStretch(1);
    layout->addLayout(headRow);
    layout->addSpacing(8);

    for (const Translation &translation : definition.tr) {
        // One label, so that a long translation wraps as a sentence does.
        // Every text in it is escaped: markup in a reply shows as written.
        QString line = loc.getString(QStringLiteral("dictionary_translation")).toHtmlEscaped() + QStringLiteral(": <b>")
                     + translation.text.toHtmlEscaped() + QStringLiteral("</b>");
        if (translation.ts) {
            // The secondary text colour is written into the markup by name when the card is built.
            // The transcription is escaped together with its brackets: "haʊs" shows as "[/haʊs/]".
            line += QStringLiteral(" <span style=\"color:") + m_ctx.theme.colors().secondaryText.name()
                  + QStringLiteral("\">") + QString(QStringLiteral("[/") + *translation.ts + QStringLiteral("/]")).toHtmlEscaped()
                  + QStringLiteral("</span>");
        }
        auto *row = new QLabel(card);
        row->setObjectName(QStringLiteral("translation"));
        row->setTextFormat(Qt::RichText);
        row->setText(line);
        row->setWordWrap(true);
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(row);

        if (!translation.syn.isEmpty()) {
            // Synonyms are indented 16 px under their translation, joined as "a, b".
            QLabel *syn = textLabel(loc.getString(QStringLiteral("dictionary_synonyms")) + QStringLiteral(": ")
                                        + joinTexts(translation.syn),
                                    card, true);
            syn->setObjectName(QStringLiteral("synonyms"));
            syn->setContentsMargins(16, 2, 0, 0);
            layout->addWidget(syn);
        }
        if (!translation.mean.isEmpty()) {
            const QString meanings = joinTexts(translation.mean);
            auto *meanRow = new QHBoxLayout;
            meanRow->setContentsMargins(16, 0, 0, 0);
            meanRow->setSpacing(6);
            QLabel *mean = textLabel(loc.getString(QStringLiteral("dictionary_meanings")) + QStringLiteral(": ") + meanings,
                                     card, true);
            mean->setObjectName(QStringLiteral("meanings"));
            meanRow->addWidget(mean, 1);
            // The speaker reads the joined string exactly as the label shows it, for example
            // "home, building".
            QToolButton *speakMeanings = speakerButton(meanings, QStringLiteral("Speak the meanings"), card);
            speakMeanings->setObjectName(QStringLiteral("speakMeanings"));
            meanRow->addWidget(speakMeanings, 0, Qt::AlignVCenter);
            layout->addLayout(meanRow);
        }
        layout->addSpacing(4);
    }
    return card;
}

QToolButton *DictionaryScreen::speakerButton(const QString &text, const QString &accessibleName, QWidget *parent)
{
    // Small, so that a row with a speaker stands no taller than a line of text.
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setProperty("focusRing", true);
    button->setFocusPolicy(Qt::StrongFocus);
    // The icon is drawn in the primary text colour of the moment; themed buttons follow a theme
    // change only because refreshColors rebuilds the cards.
    button->setIcon(IconFont::icon(QStringLiteral("volume_up"), m_ctx.theme.colors().primaryText));
    button->setIconSize(QSize(20, 20));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    // The text is captured by value, so the button speaks what it was built with even after the
    // screen's response changes.
    connect(button, &QPushButton::clicked, this, [this, text] { media::speak(m_ctx, text); });
    return button;
}

void DictionaryScreen::refreshColors()
{
    const ThemeColors &c = m_ctx.theme.colors();
    // findChild finds the action because QLineEdit::addAction creates it as a child of the field.
    // If no action with that name is found, only the icon update is skipped.
    if (QAction *search = m_field->findChild<QAction *>(QStringLiteral("searchAction")))
        search->setIcon(IconFont::icon(QStringLiteral("search"), c.secondaryText));
    // Rebuilding the result gives error labels, transcriptions and speaker icons the new colours.
    showResult();
}
