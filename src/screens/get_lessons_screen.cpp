// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/get_lessons_screen.h"

#include "screens/app_context.h"
#include "screens/lesson_list_screen.h"
#include "services/exchange_client.h"
#include "services/lesson_installation_service.h"
#include "utils/diagnostics.h"
#include "utils/icon_font.h"
#include "widgets/app_bar.h"
#include "widgets/app_shell.h"
#include "widgets/card.h"
#include "widgets/choice_box.h"
#include "widgets/dialog.h"
#include "widgets/labeled_field.h"
#include "widgets/navigator.h"
#include "widgets/plain_text.h"
#include "widgets/scroll_page.h"
#include "widgets/theme.h"

#include <QBuffer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Side of the avatar label in logical pixels; every avatar pixmap is painted at twice this size
// and marked with a device pixel ratio of 2.
constexpr int kAvatarSize = 60;
// A portrait is 80 x 80; anything far beyond that is not worth decoding.
constexpr qsizetype kMaxPhotoBytes = 2 * 1024 * 1024;
// Checked against the size the image header reports, so a huge picture is turned away before any
// pixels are decoded.
constexpr int kMaxPhotoSide = 2048;

// The author's photo as a round picture, or nothing when it can't be read.
QPixmap roundAvatar(QByteArray bytes)
{
    // An empty buffer or one over the 2 MiB cap gives a null pixmap, which callers treat as no
    // photo.
    if (bytes.isEmpty() || bytes.size() > kMaxPhotoBytes)
        return {};
    // The bytes are taken by value so this local copy outlives the buffer that reads from it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The reader reports the header's size without decoding the image; an invalid size (unknown
    // format or unreadable header) also ends here with no photo.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide)
        return {};
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Painting at twice the logical size keeps the circle sharp on high-density screens once the
    // ratio is set below.
    const qreal dpr = 2.0;
    const int side = int(kAvatarSize * dpr);
    // Expanding fills the whole square and overflows on the long side: a 200 x 100 image becomes
    // 240 x 120, is drawn at x = (120 - 240) / 2 = -60, and the circular clip trims both ends.
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap round(side, side);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(circle);
    p.drawImage(QPointF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0), scaled);
    p.end();
    // With ratio 2 the 120-pixel pixmap lays out as 60 x 60, matching the avatar label.
    round.setDevicePixelRatio(dpr);
    return round;
}

// Overload for a photo sent inline as base64 text; it decodes and hands the bytes to the overload
// above.
QPixmap roundAvatar(const std::optional<QString> &photoBase64)
{
    // Base64 uses four characters per three bytes, so text longer than about 4/3 of the byte cap
    // (plus padding) cannot decode to an allowed photo and is skipped without decoding.
    if (!photoBase64 || photoBase64->isEmpty() || photoBase64->size() > kMaxPhotoBytes * 4 / 3 + 4)
        return {};
    // With abort-on-error, malformed base64 yields a failed result rather than partly decoded
    // bytes, so a broken photo shows the placeholder instead.
    const auto decoded = QByteArray::fromBase64Encoding(photoBase64->toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return roundAvatar(*decoded);
}

// A word-wrapped bold label at the given point size, used for card titles.
QLabel *boldLabel(const QString &text, qreal pointSize, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(pointSize);
    f.setWeight(QFont::Bold);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

// A flat, link-styled button; Maximum width keeps it only as wide as its text so the row's stretch
// sits to its right.
QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(plainButtonText(text), parent);
    button->setProperty("variant", "link");
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// Bytes as mebibytes with one decimal: 1572864 bytes gives "1.5 MB".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace

// Pairs of filter key and display name; "all" and "other" are choices of the filter rather than
// languages, and the list can grow when another language is typed in.
GetLessonsScreen::GetLessonsScreen(AppContext &context, QWidget *parent)
    : Screen(parent), m_ctx(context), m_discovery(*context.exchange),
      m_installer(*context.exchange, *context.lessonSetSwap, context.lessonSetsFolder),
      m_languages{{QStringLiteral("all"), QStringLiteral("All")},      {QStringLiteral("en"), QStringLiteral("English")},
                  {QStringLiteral("ru"), QStringLiteral("Russian")},   {QStringLiteral("uk"), QStringLiteral("Ukrainian")},
                  {QStringLiteral("pl"), QStringLiteral("Polish")},    {QStringLiteral("cs"), QStringLiteral("Czech")},
                  {QStringLiteral("sk"), QStringLiteral("Slovak")},    {QStringLiteral("bg"), QStringLiteral("Bulgarian")},
                  {QStringLiteral("sr"), QStringLiteral("Serbian")},   {QStringLiteral("es"), QStringLiteral("Spanish")},
                  {QStringLiteral("it"), QStringLiteral("Italian")},   {QStringLiteral("fr"), QStringLiteral("French")},
                  {QStringLiteral("de"), QStringLiteral("German")},    {QStringLiteral("ja"), QStringLiteral("Japanese")},
                  {QStringLiteral("zh"), QStringLiteral("Chinese")},   {QStringLiteral("ar"), QStringLiteral("Arabic")},
                  {QStringLiteral("other"), QStringLiteral("Other")}},
      m_appBar(new AppBar(QStringLiteral("Get Lessons"), AppBar::Leading::Back, this)), m_filter(new ChoiceBox(this)),
      m_codeField(new QLineEdit(this)), m_searchField(new QLineEdit(this)), m_searchTimer(new QTimer(this)),
      m_notFoundLabel(nullptr), m_privateSlot(nullptr),
      m_privateSlotLayout(nullptr), m_listStack(new QStackedWidget(this)), m_listScroll(new PageScrollArea(this)),
      m_listLayout(nullptr), m_emptyLabel(nullptr), m_progress(new QProgressBar(this)),
      m_progressLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("getLessonsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_appBar);
    // Back removes this screen from the navigator.
    connect(m_appBar, &AppBar::backRequested, this, [this] { m_ctx.shell.navigator().popScreen(this); });

    // Filter and private card stay put; the public list below them scrolls.
    QVBoxLayout *top = addReadingColumn(outer, this, QMargins(16, 16, 16, 8), 12);
    // The reading column takes no extra height, so the list stack added later with stretch 1 gets
    // it all.
    outer->setStretch(outer->count() - 1, 0); // the list below takes the height
    m_filter->setObjectName(QStringLiteral("languageFilter"));
    m_filter->setAccessibleName(QStringLiteral("Language"));
    top->addWidget(m_filter);
    // The filter is filled before the activated signal is connected; activated fires only on a
    // user's choice, so later rebuilds of the filter never call chooseLanguage again.
    _buildLanguageFilter();
    // Item data holds the language key, not the shown name.
    connect(m_filter, &QComboBox::activated, this, [this](int index) {
        chooseLanguage(m_filter->itemData(index).toString());
    });

    // The server searches as the learner types, once typing pauses.
    m_searchField->setObjectName(QStringLiteral("catalogueSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search by author or description"));
    m_searchField->setAccessibleName(QStringLiteral("Search lesson sets"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMaxLength(200);
    top->addWidget(m_searchField);
    // Each keystroke restarts the single-shot timer, so a request goes out only after 300 ms
    // without typing.
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(300);
    connect(m_searchField, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        // Compared with the search of the list on show, so typing and then deleting back to the
        // same text, or adding only spaces, sends no request.
        if (m_searchField->text().trimmed() != m_search)
            _fetchLessons();
    });
    // Return skips the wait and fetches at once, even when the text has not changed.
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        m_searchTimer->stop();
        _fetchLessons();
    });

    // Parented to the reading column's widget, so the private card stays above the scrolling list.
    auto *privateCard = new Card(top->parentWidget());
    privateCard->setObjectName(QStringLiteral("privateLessonCard"));
    auto *pl = new QVBoxLayout(privateCard);
    pl->setContentsMargins(20, 16, 20, 16);
    pl->setSpacing(10);
    pl->addWidget(boldLabel(QStringLiteral("Get Private Lesson"), 18, privateCard));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // The code field is created in the initializer list and moved into the card here.
    m_codeField->setParent(privateCard);
    m_codeField->setObjectName(QStringLiteral("privateCodeField"));
    m_codeField->setPlaceholderText(QStringLiteral("Enter code"));
    m_codeField->setAccessibleName(QStringLiteral("Enter code"));
    row->addWidget(m_codeField, 1);
    auto *fetch = new QPushButton(QStringLiteral("Fetch Lesson"), privateCard);
    fetch->setObjectName(QStringLiteral("fetchLessonButton"));
    fetch->setProperty("variant", "raised");
    row->addWidget(fetch);
    pl->addLayout(row);
    // Hidden until a private lookup comes back empty; rebuildPrivateCard toggles it from
    // m_notFound.
    m_notFoundLabel = makePlainLabel(QStringLiteral("Lesson not found for the provided code."), privateCard);
    m_notFoundLabel->setObjectName(QStringLiteral("notFoundLabel"));
    m_notFoundLabel->hide();
    pl->addWidget(m_notFoundLabel);
    // Holds at most one lesson card, the fetched private lesson; hidden while there is none.
    m_privateSlot = new QWidget(privateCard);
    m_privateSlotLayout = new QVBoxLayout(m_privateSlot);
    m_privateSlotLayout->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(m_privateSlot);
    m_privateSlot->hide();
    top->addWidget(privateCard);
    // Both the button and Return run the same lookup.
    connect(fetch, &QPushButton::clicked, this, &GetLessonsScreen::_fetchPrivateLesson);
    connect(m_codeField, &QLineEdit::returnPressed, this, &GetLessonsScreen::_fetchPrivateLesson);

    // The public list, or the progress panel while something loads.
    m_listScroll->setObjectName(QStringLiteral("publicLessonList"));
    // Value changes cover scrolling; range changes cover cards being appended or the viewport
    // resizing, either of which can bring the end within reach.
    connect(m_listScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &GetLessonsScreen::loadMoreIfNearTheEnd);
    connect(m_listScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &GetLessonsScreen::loadMoreIfNearTheEnd);
    m_listLayout = new QVBoxLayout(m_listScroll->column());
    m_listLayout->setContentsMargins(16, 8, 16, 24);
    m_listLayout->setSpacing(12);
    // Made once and reused across rebuilds of the list, which keep it alive instead of deleting
    // it.
    m_emptyLabel = makePlainLabel(QStringLiteral("No lesson sets found for this language."), m_listScroll->column());
    m_emptyLabel->setObjectName(QStringLiteral("emptyCatalogueLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // The list is page 0 and the loading panel page 1; setLoading switches by these indices, so
    // the order of addWidget matters.
    m_listStack->addWidget(m_listScroll);

    auto *loadingPanel = new QWidget(m_listStack);
    loadingPanel->setObjectName(QStringLiteral("loadingPanel"));
    auto *ll = new QVBoxLayout(loadingPanel);
    ll->setContentsMargins(32, 32, 32, 32);
    ll->setSpacing(10);
    ll->addStretch(1);
    m_progressLabel->setParent(loadingPanel);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setAlignment(Qt::AlignCenter);
    m_progressLabel->setTextFormat(Qt::PlainText);
    ll->addWidget(m_progressLabel);
    m_progress->setParent(loadingPanel);
    m_progress->setObjectName(QStringLiteral("catalogueProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setMaximumWidth(420);
    m_progress->setAccessibleName(QStringLiteral("Loading"));
    // The bar is centred between stretches of 1 and 2, which place it a little above the middle.
    ll->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_progress->setMinimumWidth(320);
    ll->addStretch(2);
    m_listStack->addWidget(loadingPanel);
    outer->addWidget(m_listStack, 1);

    // Recolours the error, empty-list and progress labels from the theme's current colours.
    m_ctx.theme.follow(this, [this](const ThemeColors &c) {
        QPalette p = m_notFoundLabel->palette();
        p.setColor(QPalette::WindowText, c.error);
        m_notFoundLabel->setPalette(p);
        QPalette sp = m_emptyLabel->palette();
        sp.setColor(QPalette::WindowText, c.secondaryText);
        m_emptyLabel->setPalette(sp);
        m_progressLabel->setPalette(sp);
    });
    installPageKeys(this, m_listScroll);
    // Shows the empty state at once; the first request waits for onShown.
    rebuildPublicList();
}

// True while the navigator still holds this screen, even when another screen sits above it.
bool GetLessonsScreen::isShown() const
{
    return m_ctx.shell.navigator().contains(this);
}

void GetLessonsScreen::onShown()
{
    // Runs once: showing the screen again, for example after a dialog or a screen above it closes,
    // keeps the list, filter and search as they were.
    if (m_started)
        return;
    m_started = true;
    m_filter->setFocus(Qt::OtherFocusReason);
    _fetchLessons();
}

void GetLessonsScreen::_buildLanguageFilter()
{
    // Clearing and refilling the combo box would otherwise emit index-change signals mid-rebuild.
    const QSignalBlocker block(m_filter);
    m_filter->clear();
    for (const auto &[key, name] : m_languages)
        m_filter->addItem(name, key);
    // findData gives -1 for a key not in the list, and qMax turns that into the first entry,
    // "All".
    m_filter->setCurrentIndex(qMax(0, m_filter->findData(m_selectedLanguage)));
}

QString GetLessonsScreen::languageName(const QString &code) const
{
    // Linear search over the small table; a code missing from it is shown as the code itself, such
    // as "pt".
    for (const auto &[key, name] : m_languages)
        if (key == code)
            return name;
    return code;
}

void GetLessonsScreen::chooseLanguage(const QString &key)
{
    // The key is stored before the rebuild so the filter shows the new choice.
    m_selectedLanguage = key;
    _buildLanguageFilter();
    if (key == QLatin1String("other"))
        _showOtherLanguageDialog();
    else
        _fetchLessons();
}

void GetLessonsScreen::_showOtherLanguageDialog()
{
    // The field is given to the dialog; the QPointer lets the answer handler see whether it still
    // exists.
    auto *field = new LabeledField(QStringLiteral("Language"));
    field->setObjectName(QStringLiteral("otherLanguageField"));
    QPointer<LabeledField> typed(field);
    Dialog::ask(this, QStringLiteral("Enter Language"), field,
                {Dialog::ButtonSpec{QStringLiteral("Cancel"), false},
                 Dialog::ButtonSpec{QStringLiteral("Search"), true, Dialog::ButtonKind::Text, {}, {},
                                    Dialog::ButtonRole::Default}},
                this, [this, typed](const QVariant &answer) {
                    // Only the Search button answers true; Cancel, or a field already destroyed,
                    // ends here without a fetch.
                    if (!answer.toBool() || !typed)
                        return;
                    const QString text = typed->text();
                    // A typed code joins the filter only when it is not empty and not already a
                    // key: typing "pt" appends {"pt", "pt"}, while typing "de" finds German and
                    // adds nothing.
                    if (!text.isEmpty() && languageName(text) == text
                        && std::none_of(m_languages.cbegin(), m_languages.cend(),
                                        [&](const auto &entry) { return entry.first == text; }))
                        m_languages.append({text, text});
                    // Empty text is still selected; the filter then falls back to its first entry
                    // while requests use the empty key.
                    m_selectedLanguage = text;
                    _buildLanguageFilter();
                    _fetchLessons();
                });
}

void GetLessonsScreen::setLoading(bool loading)
{
    m_loading = loading;
    // While an install runs, its own progress text and bar range are kept instead of the generic
    // busy state.
    if (loading && !m_installing) {
        // A range of 0 to 0 makes the bar an indeterminate busy indicator.
        m_progress->setRange(0, 0);
        m_progressLabel->setText(QStringLiteral("Loading…"));
    }
    // Page 1 is the loading panel, page 0 the list.
    m_listStack->setCurrentIndex(loading ? 1 : 0);
}

void GetLessonsScreen::_fetchLessons()
{
    setLoading(true);
    // Raising the generation makes every reply still on its way, first page or later page, fail
    // its check and be dropped.
    const int generation = ++m_fetchGeneration;
    m_search = m_searchField->text().trimmed();
    // A new list starts with no cursor and no page pending, so a later-page request still out no
    // longer blocks loading more.
    m_nextCursor.clear();
    m_loadingMore = false;
    m_discovery.getPublicPage(m_selectedLanguage, m_search, QString(), this,
                              [this, generation](LessonDiscoveryService::CataloguePage page) {
        if (generation != m_fetchGeneration)
            return;
        // The first page replaces the whole list; later pages are appended by _fetchMoreLessons.
        m_publicLessons = std::move(page.lessons);
        m_nextCursor = page.next;
        setLoading(false);
        rebuildPublicList();
        // A first page shorter than the list's height leaves nothing to scroll: ask on.
        QTimer::singleShot(0, this, &GetLessonsScreen::loadMoreIfNearTheEnd);
    });
}

void GetLessonsScreen::_fetchMoreLessons()
{
    // No second request while the first page loads, another page is pending, or the last page is
    // already shown.
    if (m_loading || m_loadingMore || m_nextCursor.isEmpty())
        return;
    m_loadingMore = true;
    // The generation is read, not raised, so this page is only accepted while the same list is
    // still shown.
    const int generation = m_fetchGeneration;
    m_discovery.getPublicPage(m_selectedLanguage, m_search, m_nextCursor, this,
                              [this, generation](LessonDiscoveryService::CataloguePage page) {
        // A new language or search since: this page belongs to a list no longer shown.
        if (generation != m_fetchGeneration)
            return;
        m_loadingMore = false;
        // An empty next cursor from the server marks this as the last page, which stops further
        // loading.
        m_nextCursor = page.next;
        m_publicLessons.append(page.lessons);
        // Only the new cards are built; the ones already shown stay as they are.
        appendLessonCards(page.lessons);
        // Checked again after layout, since the appended page may still not fill the viewport.
        QTimer::singleShot(0, this, &GetLessonsScreen::loadMoreIfNearTheEnd);
    });
}

void GetLessonsScreen::loadMoreIfNearTheEnd()
{
    // A hidden screen or a list that is loading or complete asks for nothing.
    if (m_loading || m_loadingMore || m_nextCursor.isEmpty() || !isVisible())
        return;
    const QScrollBar *bar = m_listScroll->verticalScrollBar();
    // Within a screenful of the end: the next page arrives before the learner gets there.
    if (bar->maximum() - bar->value() <= m_listScroll->viewport()->height())
        _fetchMoreLessons();
}

void GetLessonsScreen::_fetchPrivateLesson()
{
    const QString code = m_codeField->text().trimmed();
    // An empty or all-space code sends no request.
    if (code.isEmpty())
        return;
    setLoading(true);
    // Clearing the old result first hides the previous card and the not-found message while the
    // lookup runs.
    m_privateLesson.reset();
    m_notFound = false;
    rebuildPrivateCard();
    m_discovery.getPrivateLesson(code, this, [this](std::optional<RemoteLesson> lesson) {
        m_privateLesson = std::move(lesson);
        // No lesson for the code means not found, which shows the error label.
        m_notFound = !m_privateLesson;
        setLoading(false);
        rebuildPrivateCard();
    });
}

void GetLessonsScreen::_installLesson(const RemoteLesson &lesson)
{
    // Set before setLoading so that call leaves the download text and bar range below alone.
    m_installing = true;
    setLoading(true);
    m_progress->setRange(0, 0);
    m_progressLabel->setText(QStringLiteral("Downloading “%1”…").arg(lesson.shortDescription));
    // The package path is resolved against the exchange server's address.
    const QUrl address = m_ctx.exchange->urlFor(lesson.packagePath());
    diag(QStringLiteral("Attempting to download ZIP from: ") + address.toString());

    LessonInstallationService::Callbacks callbacks;
    // Progress is shown in thousandths: 3 MiB done of 12 MiB gives 3145728 * 1000 / 12582912 =
    // 250.
    callbacks.progress = [this](LessonInstallationService::Stage stage, qint64 done, qint64 total) {
        if (stage == LessonInstallationService::Stage::Unpacking) {
            // Unpacking with an unknown total shows the busy bar instead of a fraction.
            m_progress->setRange(0, total > 0 ? 1000 : 0);
            if (total > 0)
                m_progress->setValue(int(done * 1000 / total));
            m_progressLabel->setText(QStringLiteral("Installing…"));
        } else if (total > 0) {
            m_progress->setRange(0, 1000);
            m_progress->setValue(int(done * 1000 / total));
            m_progressLabel->setText(QStringLiteral("Downloading… %1 of %2").arg(megabytes(done), megabytes(total)));
        } else {
            m_progressLabel->setText(QStringLiteral("Downloading… %1").arg(megabytes(done)));
        }
    };
    // The installer's second argument is ignored; the shell's snack bar takes only the text.
    callbacks.showSnackBar = [this](const QString &text, int) { m_ctx.shell.showSnackBar(text); };
    // The install reports back later; the QPointer becomes null if the screen is destroyed first.
    QPointer<GetLessonsScreen> self(this);
    callbacks.done = [self](bool installed) {
        // May run after the screen has gone: then there is nothing to update.
        if (!self)
            return;
        self->m_installing = false;
        self->setLoading(false);
        // Only a successful install, while the screen is still in the navigator, replaces the
        // whole stack with a fresh lesson list.
        if (installed && self->isShown())
            self->m_ctx.shell.navigator().replaceAll(new LessonListScreen(self->m_ctx));
    };
    m_installer.installLessonSet(this, address, std::move(callbacks));
}

void GetLessonsScreen::rebuildPrivateCard()
{
    m_notFoundLabel->setVisible(m_notFound);
    // Each old card is deleted with its layout item, so a new lookup never stacks cards.
    while (QLayoutItem *item = m_privateSlotLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_privateLesson)
        m_privateSlotLayout->addWidget(_buildLessonCard(*m_privateLesson, m_privateSlot));
    // The slot shows only when a lesson was found.
    m_privateSlot->setVisible(bool(m_privateLesson));
}

void GetLessonsScreen::rebuildPublicList()
{
    // Every item goes, the closing stretch included; the shared empty label is only taken out of
    // the layout, not deleted.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (item->widget() != m_emptyLabel)
            delete item->widget();
        delete item;
    }
    m_emptyLabel->setText(m_search.isEmpty() ? QStringLiteral("No lesson sets found for this language.")
                                             : QStringLiteral("No lesson sets match the search."));
    // When cards follow, the label stays out of the layout and is hidden so it is not drawn on top
    // of them.
    m_emptyLabel->setVisible(m_publicLessons.isEmpty());
    if (m_publicLessons.isEmpty())
        m_listLayout->addWidget(m_emptyLabel);
    // The stretch is always last, keeping the cards at the top when they do not fill the height.
    m_listLayout->addStretch(1);
    appendLessonCards(m_publicLessons);
}

// Inserting at count() - 1 places each card just before the closing stretch: with three cards and
// the stretch, count is 4 and the next card goes at 3.
void GetLessonsScreen::appendLessonCards(const QList<RemoteLesson> &lessons)
{
    // Before the closing stretch.
    for (const RemoteLesson &lesson : lessons)
        m_listLayout->insertWidget(m_listLayout->count() - 1, _buildLessonCard(lesson, m_listScroll->column()));
}

QWidget *GetLessonsScreen::_buildLessonCard(const RemoteLesson &lesson, QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("lessonCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(6);

    auto *head = new QHBoxLayout;
    head->setSpacing(14);
    auto *avatar = new QLabel(card);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(kAvatarSize, kAvatarSize);
    avatar->setAlignment(Qt::AlignCenter);
    // Reads the photo from the label's property, so a theme change and a late-arriving photo
    // repaint through the same code.
    const auto paintAvatar = [avatar](const ThemeColors &c) {
        const QPixmap photo = avatar->property("photo").value<QPixmap>();
        if (!photo.isNull()) {
            avatar->setPixmap(photo);
            return;
        }
        // No photo (or one that can't be read): a person on a tinted disc.
        QPixmap disc(kAvatarSize * 2, kAvatarSize * 2);
        disc.fill(Qt::transparent);
        QPainter p(&disc);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = c.primary;
        // A stronger tint on a dark theme, 0.30 against 0.16.
        tint.setAlphaF(c.dark ? 0.30f : 0.16f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(0, 0, kAvatarSize * 2, kAvatarSize * 2));
        // The icon is inset 24 device pixels on every side, leaving 72 of the disc's 120.
        IconFont::paint(&p, QRectF(24, 24, kAvatarSize * 2 - 48, kAvatarSize * 2 - 48),
                        IconRef{QStringLiteral("person"), IconStyle::Filled}, c.primaryText);
        p.end();
        disc.setDevicePixelRatio(2.0);
        avatar->setPixmap(disc);
    };
    // An inline photo takes priority; a URL is tried only when there is no readable inline one.
    const QPixmap inlinePhoto = roundAvatar(lesson.photoBase64);
    avatar->setProperty("photo", QVariant::fromValue(inlinePhoto));
    avatar->setProperty("hasPhoto", !inlinePhoto.isNull());
    if (inlinePhoto.isNull() && lesson.photoUrl) {
        // The person stands in until the photo arrives.
        QPointer<QLabel> target(avatar);
        // A pointer to the theme is captured so the repaint uses the colours current when the
        // photo lands.
        Theme *theme = &m_ctx.theme;
        m_ctx.exchange->getPhoto(*lesson.photoUrl, avatar, [target, theme, paintAvatar](const QByteArray &bytes) {
            const QPixmap photo = roundAvatar(bytes);
            // An unreadable download leaves the person disc in place.
            if (!target || photo.isNull())
                return;
            target->setProperty("photo", QVariant::fromValue(photo));
            target->setProperty("hasPhoto", true);
            paintAvatar(theme->colors());
        });
    }
    // Repaints the avatar whenever the theme changes, so the placeholder disc follows the theme's
    // colours.
    m_ctx.theme.follow(avatar, paintAvatar);
    head->addWidget(avatar, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = boldLabel(lesson.shortDescription, 16, card);
    title->setObjectName(QStringLiteral("lessonTitle"));
    titles->addWidget(title);
    // Codes missing from the table show as the code itself.
    QLabel *language = makePlainLabel(languageName(lesson.language), card);
    language->setObjectName(QStringLiteral("lessonLanguage"));
    titles->addWidget(language);
    titles->addStretch(1);
    head->addLayout(titles, 1);
    layout->addLayout(head);
    layout->addSpacing(4);

    QLabel *author = makePlainLabel(QStringLiteral("Author: ") + lesson.authorName, card);
    author->setObjectName(QStringLiteral("lessonAuthor"));
    author->setWordWrap(true);
    layout->addWidget(author);

    // Captures card and layout by reference, so it may only be called while this function runs;
    // the click handler copies the address.
    const auto linkRow = [&](const QString &label, const QString &text, const QUrl &address, const char *name) {
        auto *rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(2);
        rowLayout->addWidget(makePlainLabel(label, card));
        QPushButton *link = linkButton(text, card);
        link->setObjectName(QLatin1String(name));
        connect(link, &QPushButton::clicked, this, [this, address] { openAddress(address); });
        rowLayout->addWidget(link);
        rowLayout->addStretch(1);
        layout->addLayout(rowLayout);
    };
    // The address becomes the path of a mailto URL.
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(lesson.email);
    linkRow(QStringLiteral("Email: "), lesson.email, mail, "emailLink");
    QUrl site(lesson.website);
    if (site.scheme().isEmpty())
        site = QUrl(QStringLiteral("https://") + lesson.website);
    linkRow(QStringLiteral("Website: "), lesson.website, site, "websiteLink");

    auto *install = new QPushButton(QStringLiteral("Install"), card);
    install->setObjectName(QStringLiteral("installButton"));
    install->setProperty("variant", "raised");
    m_ctx.theme.follow(install, [install](const ThemeColors &c) {
        install->setIcon(IconFont::icon(QStringLiteral("download"), c.raisedText));
    });
    // The lesson is copied into the handler, so the button still installs the right set after the
    // list it came from is replaced.
    connect(install, &QPushButton::clicked, this, [this, lesson] { _installLesson(lesson); });
    layout->addWidget(install, 0, Qt::AlignRight);

    // Only the language line uses the secondary text colour.
    m_ctx.theme.follow(card, [language](const ThemeColors &c) {
        QPalette p = language->palette();
        p.setColor(QPalette::WindowText, c.secondaryText);
        language->setPalette(p);
    });
    return card;
}

void GetLessonsScreen::openAddress(const QUrl &address)
{
    // Only web pages and mail: an entry's "website" could name a local file
    // or a program's own scheme, which is none of the catalogue's business.
    const QString scheme = address.scheme().toLower();
    // The scheme is lowercased first, so "HTTPS" and "https" are treated alike.
    const bool allowed = scheme == QLatin1String("http") || scheme == QLatin1String("https")
                      || scheme == QLatin1String("mailto");
    if (!allowed) {
        diag(QStringLiteral("Not opening the catalogue link ") + address.toString());
        return;
    }
    // With no opener in the context, an allowed address is silently not opened.
    if (m_ctx.openUrl)
        m_ctx.openUrl(address);
}
