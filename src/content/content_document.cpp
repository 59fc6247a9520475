// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_document.h"

#include "content/content_builder.h"
#include "content/content_objects.h"
#include "content/content_prepass.h"
#include "utils/asset_bundle.h"
#include "utils/failure.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <gumbo.h>

#include <algorithm>

namespace content {

namespace {

// Limits that keep hostile markup from costing more than a page is worth.
constexpr qsizetype kMaxImageBytes = 16 * 1024 * 1024;
// requestImage only ever increases m_webRequests, so this caps web requests over the document's
// whole life, across rebuilds and setLessonSetRoot; once 32 have started, each further web address
// stays Failed and is drawn as a crossed placeholder.
constexpr int kMaxWebImages = 32;

// Theme sizes (logical pixels).
constexpr int kBodyPx = 16;
// The paragraph size of table cells and the editor preview; kLabelPx has the same 14 pixels but
// sizes labels.
constexpr int kMediumPx = 14;
constexpr int kLargeTitlePx = 22;
// The body size of a flashcard face.
constexpr int kMediumHeadlinePx = 28;
constexpr int kLabelPx = 14;

// Passed to setIndentWidth in rebuild: the pixels QTextDocument adds per indent level of lists and
// indented blocks.
constexpr int kIndentWidth = 28;

// A document that never loads anything by itself: QTextDocument would read
// files named by relative or file: addresses on its own.
class SealedTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    // An empty QVariant counts as no resource, so the text engine reads nothing by itself; images
    // are resolved through requestImage instead.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

// ---------------------------------------------------------------------------

ContentTheme ContentTheme::fromPalette(const QPalette &palette, const QFont &font)
{
    ContentTheme theme;
    theme.font = font;
    theme.text = palette.color(QPalette::Text);
    // Dark means the Text role is lighter than Base, as with light text on a dark background;
    // equal lightness counts as light.
    theme.dark = theme.text.lightness() > palette.color(QPalette::Base).lightness();
    const QColor accent = palette.color(QPalette::Highlight);
    // lighter(135) brightens the accent by 35% in dark themes only; highlight below keeps the
    // unmodified Highlight colour for selection fills.
    theme.accent = theme.dark ? accent.lighter(135) : accent;
    // Table titles share the accent colour.
    theme.primary = theme.accent;
    // Sound elements are drawn in a fixed green, a brighter one on dark backgrounds.
    theme.sound = theme.dark ? QColor(0x66, 0xBB, 0x6A) : QColor(0x43, 0xA0, 0x47);
    const QColor link = palette.color(QPalette::Link);
    theme.link = theme.dark ? link.lighter(135) : link;
    theme.rule = theme.dark ? QColor(0x75, 0x75, 0x75) : QColor(0x9E, 0x9E, 0x9E);
    theme.highlight = accent;
    theme.highlightedText = palette.color(QPalette::HighlightedText);
    theme.placeholder = theme.dark ? QColor(0x55, 0x55, 0x55) : QColor(0xBD, 0xBD, 0xBD);
    return theme;
}

// Starts from ContextStyle's defaults (16 px body, no document margin, 8 px hr margin, no height
// limit) and overrides only what a context differs in. The three contexts that only break keep the
// defaults, so their mp3 elements take no taps.
ContextStyle contextStyle(ContentContext context)
{
    ContextStyle s;
    switch (context) {
    case ContentContext::LessonMain:
        s.soundLive = true;
        s.labelPx = kLabelPx;
        s.documentMargin = 8;
        s.ruleMargin = 4;
        break;
    case ContentContext::TableTitle:
        s.soundLive = true;
        // A tap on a table title's speech element asks for its visible label rather than its word
        // attribute.
        s.speechSpeaksLabel = true;
        s.labelPx = kBodyPx;
        s.paragraphZeroMargins = true;
        // Title paragraphs are 22 px, bold and in the primary colour, with no paragraph margins.
        s.paragraphPx = kLargeTitlePx;
        s.paragraphBold = true;
        s.paragraphPrimary = true;
        break;
    case ContentContext::TableCell:
        s.soundLive = true;
        s.labelPx = kLabelPx;
        // Body margins are kept, though smaller than a page's: the cell has
        // 50 pixels in all.
        s.documentMargin = 4;
        s.paragraphZeroMargins = true;
        s.paragraphPx = kMediumPx;
        // White space inside p is kept as written, as in the editor preview below.
        s.paragraphPre = true;
        s.ruleMargin = 4;
        // The view clips the cell's drawing to 50 pixels.
        s.maxHeight = 50;
        break;
    case ContentContext::TableColumnHeader:
        // Column headers draw speech labels bold without box or colour, and all body text bold.
        s.plainBoldLabels = true;
        s.bodyBold = true;
        break;
    case ContentContext::TableNote:
    case ContentContext::MiniStoryNote:
    case ContentContext::FlashcardListEntry:
        break;
    case ContentContext::FlashcardFace:
        s.centred = true;
        s.bodyPx = kMediumHeadlinePx;
        break;
    case ContentContext::FlashcardNote:
        s.centred = true;
        break;
    case ContentContext::TableListEntry:
        s.bodyBold = true;
        break;
    case ContentContext::EditorPreview:
        s.soundLive = true;
        s.labelPx = kLabelPx;
        s.documentMargin = 8;
        s.ruleMargin = 4;
        s.paragraphZeroMargins = true;
        s.paragraphPx = kMediumPx;
        s.paragraphPre = true;
        break;
    }
    return s;
}

// Classifies a src in order: web address, then a relative path checked as text, then an asset key
// or a file under the custom folder. With no custom folder, "img/a.png" becomes Asset
// "assets/img/a.png", while "../x.png", "/x.png", "C:/x.png" and "data:..." are Rejected.
ImageSource resolveImageSource(const QString &src, const AssetBundle *assets,
                               const std::optional<QString> &customBasePath)
{
    ImageSource rejected;
    const QString source = src.trimmed();
    // Empty sources and sources over 4096 characters are rejected before any parsing.
    if (source.isEmpty() || source.size() > 4096)
        return rejected;
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        const QUrl url(source);
        if (!url.isValid() || url.host().isEmpty())
            return rejected;
        // The fully encoded form is what the network request is built from later.
        return {ImageSource::Kind::Web, url.toString(QUrl::FullyEncoded)};
    }

    // Anything else is a path. Its parts may not climb, and it may not name
    // a scheme, a drive or the root.
    QString path = QUrl::fromPercentEncoding(source.toUtf8());
    // Backslashes become slashes before the checks, so "..\\x.png" is split and caught as a ".."
    // part.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // A path may not start at the root, carry any scheme or drive prefix (the regular expression
    // matches "C:" as well as "ftp:"), or hold a NUL character.
    if (path.startsWith(QLatin1Char('/')) || scheme.match(path).hasMatch() || path.contains(QChar(0)))
        return rejected;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Any ".." part rejects the whole path, even one that would stay inside, such as "a/../b.png".
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return rejected;
    const QString clean = parts.join(QLatin1Char('/'));

    // Asset keys need a bundle: with no AssetBundle set, asset paths are rejected.
    const auto asset = [&](const QString &key) {
        if (!assets)
            return rejected;
        return ImageSource{ImageSource::Kind::Asset, key};
    };
    // A path already under assets/ is taken as an asset key, even when a custom folder is set.
    if (clean.startsWith(QLatin1String("assets/")))
        return asset(clean);
    if (!customBasePath)
        return asset(QStringLiteral("assets/") + clean);

    // Inside the lesson-set folder after every link is followed.
    const QString base = QFileInfo(*customBasePath).canonicalFilePath();
    // canonicalFilePath is empty when the folder does not exist, so every file path is rejected
    // then.
    if (base.isEmpty())
        return rejected;
    const QString target = QFileInfo(base + QLatin1Char('/') + clean).canonicalFilePath();
    // canonicalFilePath also answers empty for a file that does not exist: such a path is Missing,
    // not Rejected, though requestImage treats both alike.
    if (target.isEmpty())
        return {ImageSource::Kind::Missing, QString()};
    // Compared after links are resolved, and with the trailing slash, so that neither a link
    // leading out nor a sibling folder such as "/lessons2" for base "/lessons" passes.
    if (!target.startsWith(base + QLatin1Char('/')))
        return rejected;
    return {ImageSource::Kind::File, target};
}

// ---------------------------------------------------------------------------

ContentDocument::ContentDocument(ContentContext context, QObject *parent)
    : QObject(parent), m_context(context), m_style(contextStyle(context))
{
}

// Replies in m_replies are QPointers, so ones already deleted read as null and are skipped.
ContentDocument::~ContentDocument()
{
    // Replies still running belong to the manager, which may outlive us:
    // stop them without hearing back.
    for (const QPointer<QNetworkReply> &pointer : std::as_const(m_replies)) {
        QNetworkReply *reply = pointer.data();
        if (!reply)
            continue;
        // Disconnected before abort, which can emit finished at once; without this, imageArrived
        // would run on an object being destroyed.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

// Equal markup keeps the current build with its focus and selection; other markup only marks the
// document stale.
void ContentDocument::setHtml(const QString &fragment)
{
    if (fragment == m_html)
        return;
    m_html = fragment;
    invalidate();
}

void ContentDocument::setTheme(const ContentTheme &theme)
{
    if (theme == m_theme)
        return;
    // The same markup makes the same elements: the focus stays.
    const int focused = m_focused;
    m_theme = theme;
    invalidate();
    // invalidate resets focus to -1, so it is put back afterwards; the selection is still cleared.
    m_focused = focused;
}

void ContentDocument::setLessonSetRoot(const AssetBundle *assets, const std::optional<QString> &customBasePath)
{
    m_assets = assets;
    m_customBasePath = customBasePath;
    // Every cached entry goes, web ones included; a reply still running recreates its entry by key
    // in imageArrived, and web requests already made still count against kMaxWebImages.
    m_images.clear();
    invalidate();
}

void ContentDocument::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    // Held as a QPointer: if the manager is destroyed elsewhere this reads null, and the next web
    // image falls back to the document's own manager.
    m_network = manager;
}

void ContentDocument::setTextWidth(qreal width)
{
    // Built first so that the width applies to the current build; an unchanged width is not set
    // again, which avoids a needless relayout.
    ensureBuilt();
    if (m_document->textWidth() != width)
        m_document->setTextWidth(width);
    // Turns on the layout that rebuild switched off, at the width just set.
    ensureLayout();
}

QTextDocument *ContentDocument::document() const
{
    // Const, yet it may build the document and enable its layout.
    ensureBuilt();
    ensureLayout();
    return m_document.get();
}

void ContentDocument::ensureLayout() const
{
    // Switched only once per build: rebuild disables it, and the first document() or setTextWidth
    // call enables it.
    if (!m_document->isLayoutEnabled())
        m_document->setLayoutEnabled(true);
}

void ContentDocument::invalidate()
{
    // The old m_document and m_elements stay until the next ensureBuilt; every public reader calls
    // ensureBuilt first.
    m_stale = true;
    m_focused = -1;
    m_selectionFrom = m_selectionTo = 0;
}

void ContentDocument::ensureBuilt() const
{
    // Built when first asked for, not by every setter: a view sets the
    // theme, the markup and the lesson-set folder one after the other.
    if (m_stale)
        const_cast<ContentDocument *>(this)->rebuild();
}

void ContentDocument::rebuild()
{
    // Cleared before building, so a call made during the build that reaches ensureBuilt does not
    // start a second rebuild.
    m_stale = false;
    // The width is carried over from the last build; before the first build it is -1,
    // QTextDocument's value for no wrapping.
    const qreal width = m_document ? m_document->textWidth() : -1;
    // A new document each build, so no formats or objects of the old one carry over.
    auto document = std::make_unique<SealedTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(m_style.documentMargin);
    document->setIndentWidth(kIndentWidth);
    QFont font = m_theme.font;
    font.setPixelSize(m_style.bodyPx);
    // The theme gives only the family: size and weight come from the context, and italic is always
    // cleared.
    font.setWeight(m_style.bodyBold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    // Words too long for the line break anywhere rather than overflow it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    // This object sizes and draws both inline object types through intrinsicSize and drawObject.
    document->documentLayout()->registerHandler(LiveObject, this);
    document->documentLayout()->registerHandler(ImageObject, this);

    // Cleared before the old document is freed by the move below; label metrics are measured anew
    // against the new build.
    m_elements.clear();
    m_labelMetrics.clear();
    m_imagePositions.clear();
    m_document = std::move(document);

    // Bounds nesting, attributes and budgets so that the parse below stays linear.
    const QByteArray source = prepareForParsing(m_html.toUtf8());
    GumboOptions options = kGumboDefaultOptions;
    // Parsed as the content of a body element, as a browser parses such a fragment.
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0; // errors are not reported anywhere: do not collect them
    GumboOutput *output = gumbo_parse_with_options(&options, source.constData(), size_t(source.size()));
    // Laid out once, when asked (document() or setTextWidth), at the width it
    // is asked for: not while it is being built, and not first at the width
    // of the build before (a view sets its own width right after).
    m_document->setLayoutEnabled(false);
    // The new document starts at -1, so this reapplies the previous width unless that was -1 too.
    if (width != m_document->textWidth())
        m_document->setTextWidth(width);
    // A null output means nothing is built; the output is destroyed with the same options it was
    // parsed with.
    if (output) {
        if (output->root && output->root->type == GUMBO_NODE_ELEMENT)
            Builder(*this, *m_document).build(output->root);
        gumbo_destroy_output(&options, output);
    }
}

// ---------------------------------------------------------------------------
// Images

QString ContentDocument::requestImage(const QString &src)
{
    const ImageSource source = resolveImageSource(src, m_assets, m_customBasePath);
    QString key;
    // The key names where an image comes from, so equal sources share one entry; every rejected
    // and missing source shares the single "rejected:" entry.
    switch (source.kind) {
    case ImageSource::Kind::Rejected:
    case ImageSource::Kind::Missing: key = QStringLiteral("rejected:"); break;
    case ImageSource::Kind::Web: key = QStringLiteral("web:") + source.location; break;
    case ImageSource::Kind::Asset: key = QStringLiteral("asset:") + source.location; break;
    case ImageSource::Kind::File: key = QStringLiteral("file:") + source.location; break;
    }
    // A cached key returns at once, even when Pending or Failed: a failed image is not retried
    // until setLessonSetRoot clears the cache.
    if (m_images.contains(key))
        return key;
    ImageEntry &entry = m_images[key];
    // Failed is the default, so any branch below that stores no image leaves the crossed
    // placeholder.
    entry.state = ImageEntry::State::Failed;

    // Reads the header size first; an image larger than kMaxImageSide on either side is read
    // already scaled to fit that square, keeping its aspect ratio. setAutoTransform applies the
    // image's stored orientation.
    const auto decode = [](QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide))
            reader.setScaledSize(size.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio));
        return reader.read();
    };
    const auto store = [&](QImage image) {
        if (!image.isNull()) {
            entry.image = std::move(image);
            entry.state = ImageEntry::State::Ready;
        }
    };

    switch (source.kind) {
    case ImageSource::Kind::Rejected:
    case ImageSource::Kind::Missing:
        break;
    case ImageSource::Kind::Asset:
        try {
            // A Failure from the bundle leaves the entry Failed.
            store(decode(m_assets->loadBytes(source.location)));
        } catch (const Failure &) {
        }
        break;
    case ImageSource::Kind::File: {
        QFile file(source.location);
        // The size is checked before anything is read, so files over 16 MiB stay Failed.
        if (!source.location.isEmpty() && file.size() <= kMaxImageBytes && file.open(QIODevice::ReadOnly))
            store(decode(file.readAll()));
        break;
    }
    case ImageSource::Kind::Web: {
        // Past the budget the entry stays Failed.
        if (m_webRequests >= kMaxWebImages)
            break;
        ++m_webRequests;
        if (!m_network) {
            if (!m_ownNetwork)
                m_ownNetwork = new QNetworkAccessManager(this);
            m_network = m_ownNetwork;
        }
        // Pending draws an uncrossed box, and imageSize can reserve a width and height given in
        // the markup.
        entry.state = ImageEntry::State::Pending;
        QNetworkRequest request{QUrl(source.location)};
        // Redirects are followed only when they do not go from https to http, at most 5 of them; a
        // transfer with no data for 30 seconds ends with an error.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setTransferTimeout(30000);
        QNetworkReply *reply = m_network->get(request);
        // Kept so the destructor can stop it; imageArrived removes it again.
        m_replies.append(reply);
        // Tied to the reply as context, so the connection ends with it; once more than 16 MiB have
        // arrived the reply is aborted, and imageArrived then sees an error and stores nothing.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxImageBytes)
                reply->abort();
        });
        // The key is captured by value, since the cache entry may be gone or recreated by the time
        // the reply finishes.
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] { imageArrived(reply, key); });
        break;
    }
    }
    return key;
}

void ContentDocument::imageArrived(QNetworkReply *reply, const QString &key)
{
    // Deleted later because this runs inside the reply's own finished signal.
    reply->deleteLater();
    m_replies.removeAll(reply);
    // operator[] recreates the entry if setLessonSetRoot cleared the cache meanwhile.
    ImageEntry &entry = m_images[key];
    entry.state = ImageEntry::State::Failed;
    if (reply->error() == QNetworkReply::NoError) {
        QByteArray bytes = reply->readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide))
            reader.setScaledSize(size.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (!image.isNull()) {
            entry.image = std::move(image);
            entry.state = ImageEntry::State::Ready;
        }
    }
    // Touch each of the image's characters so that their lines are laid out anew.
    const QVector<int> positions = m_imagePositions.value(key);
    // Only positions recorded for this key in the current build are touched.
    for (const int position : positions) {
        QTextCursor cursor(m_document.get());
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextCharFormat touch;
        // Raising a revision property changes the character's format, which makes the layout redo
        // that block and ask intrinsicSize again.
        touch.setProperty(kImageRevisionProp, cursor.charFormat().intProperty(kImageRevisionProp) + 1);
        cursor.mergeCharFormat(touch);
    }
    // Emitted only when the image appears in the current build.
    if (!positions.isEmpty())
        emit layoutChanged();
}

QSizeF ContentDocument::imageSize(const QTextFormat &format) const
{
    // A key not in the cache yields a default entry, which is Pending.
    const ImageEntry entry = m_images.value(format.stringProperty(kImageKeyProp));
    const int width = format.intProperty(kImageWidthProp);
    const int height = format.intProperty(kImageHeightProp);
    QSizeF size;
    // One given side scales the other: a 400x200 image with only width 100 becomes 100x50.
    if (entry.state == ImageEntry::State::Ready) {
        size = entry.image.size();
        if (width > 0 && height > 0)
            size = QSizeF(width, height);
        else if (width > 0)
            size = QSizeF(width, size.height() * width / std::max(1.0, size.width()));
        else if (height > 0)
            size = QSizeF(size.width() * height / std::max(1.0, size.height()), height);
    } else if (width > 0 && height > 0 && entry.state == ImageEntry::State::Pending) {
        size = QSizeF(width, height);
    } else {
        size = QSizeF(24, 24); // placeholder
    }
    // Never wider than the page.
    const qreal available = m_document->textWidth() - 2 * m_document->documentMargin();
    // With textWidth 300 and margin 8, 284 pixels are available, and a 400x200 image is drawn at
    // 284x142; at width -1 no limit applies.
    if (m_document->textWidth() > 0 && size.width() > available && available > 1)
        size = QSizeF(available, size.height() * available / size.width());
    return size;
}

// ---------------------------------------------------------------------------
// Drawing of the objects

namespace {

// The height the layout centres objects in.
qreal lineHeight(const QTextLine &line)
{
    // Leading counts only when the line includes it, matching the height the layout centres
    // objects in.
    return line.ascent() + line.descent() + (line.leadingIncluded() ? std::max<qreal>(0, line.leading()) : 0);
}

// The line an object character sits on.
QTextLine lineOf(const QTextDocument *doc, int position)
{
    // Answers an invalid line when the block has no layout yet.
    const QTextBlock block = doc->findBlock(position);
    if (!block.isValid() || !block.layout())
        return {};
    return block.layout()->lineForTextPosition(position - block.position());
}

} // namespace

// Computes how large a live element's object must be so that its label box sits on the baseline of
// the surrounding text, and what text fits on one line.
ContentDocument::LabelMetrics ContentDocument::measureLabel(const QTextDocument *doc, const QTextFormat &format)
{
    LabelMetrics m;
    const QTextCharFormat chr = format.toCharFormat();
    const QVariant labelFont = format.property(kLabelFontProp);
    // A font stored in kLabelFontProp wins; otherwise the carrier's character font, with the gaps
    // filled in from the document's default font.
    m.font = labelFont.isValid() ? labelFont.value<QFont>() : chr.font().resolve(doc->defaultFont());
    const bool plain = format.boolProperty(kPlainProp);
    // Plain labels have no border, padding or outer margin.
    m.chrome = plain ? 0 : kBorder + kPadding;
    m.margin = plain ? 0 : kMarginH;
    const QFontMetricsF fm(m.font);
    m.text = format.stringProperty(kLabelProp);
    m.textWidth = fm.horizontalAdvance(m.text);
    // Elided only when the width is known: the available width leaves out the document margins and
    // the box's sides.
    if (doc->textWidth() > 0) {
        const qreal available = doc->textWidth() - 2 * doc->documentMargin() - 2 * (m.chrome + m.margin);
        if (m.textWidth > available && available > 0) {
            m.text = fm.elidedText(m.text, Qt::ElideRight, available);
            m.textWidth = fm.horizontalAdvance(m.text);
        }
    }
    m.ascent = fm.ascent();
    m.above = m.ascent + m.chrome;
    m.below = fm.descent() + m.chrome;
    // The layout gives an AlignMiddle object (height + xHeight/2) / 2 above
    // the baseline, xHeight measured with the format's (carrier) font. Size
    // the object so that the line has room for the box above and below the
    // baseline; the box itself is drawn on the line's baseline.
    const qreal halfX = QFontMetrics(chr.font()).xHeight() / 2.;
    // With above 20, below 6 and halfX 4, objectAscent is max(20, 10) = 20 and the height 36; the
    // layout places (36 + 4) / 2 = 20 above the baseline and 16 below it, room enough for the 6
    // below.
    const qreal objectAscent = std::max(m.above, m.below + halfX);
    // Never narrower than kMinTapWidth, so even short labels can be tapped.
    m.size = QSizeF(std::max(m.textWidth + 2 * (m.chrome + m.margin), kMinTapWidth), 2 * objectAscent - halfX);
    return m;
}

ContentDocument::LabelMetrics ContentDocument::labelMetrics(const QTextFormat &format) const
{
    const int index = format.intProperty(kIndexProp);
    // A format without a valid element index is measured each time and not cached.
    if (index < 0 || index >= m_elements.size())
        return measureLabel(m_document.get(), format);
    // The whole cache resets when the text width or the element count changes, since elision
    // depends on the width.
    if (m_labelMetricsWidth != m_document->textWidth() || m_labelMetrics.size() != size_t(m_elements.size())) {
        m_labelMetrics.assign(size_t(m_elements.size()), std::nullopt);
        m_labelMetricsWidth = m_document->textWidth();
    }
    std::optional<LabelMetrics> &metrics = m_labelMetrics[size_t(index)];
    if (!metrics)
        metrics = measureLabel(m_document.get(), format);
    return *metrics;
}

QSizeF ContentDocument::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    if (format.objectType() == ImageObject)
        return imageSize(format);
    return labelMetrics(format).size;
}

void ContentDocument::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                                 const QTextFormat &format)
{
    painter->save();
    if (format.objectType() == ImageObject) {
        // A key missing from the cache yields a default entry, which is Pending and so drawn
        // without a cross.
        const ImageEntry entry = m_images.value(format.stringProperty(kImageKeyProp));
        if (entry.state == ImageEntry::State::Ready) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect, entry.image);
        } else {
            QPen pen(m_theme.placeholder, 1);
            painter->setPen(pen);
            const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
            painter->drawRect(box);
            // Only failed images get a cross, so a pending one is told apart from a failed one.
            if (entry.state == ImageEntry::State::Failed) {
                painter->drawLine(box.topLeft(), box.bottomRight());
                painter->drawLine(box.topRight(), box.bottomLeft());
            }
        }
        painter->restore();
        return;
    }

    const LabelMetrics m = labelMetrics(format);
    const bool plain = format.boolProperty(kPlainProp);
    const auto kind = LiveKind(format.intProperty(kKindProp));
    const int index = format.intProperty(kIndexProp);
    // The layout centres AlignMiddle objects in the line box; the label goes
    // on the line's baseline instead, like the text around it.
    qreal baseline = rect.top() + m.above;
    // With line height 30 and rect height 36, lineTop is rect.top() + 3 and the baseline lies the
    // line's ascent below that.
    if (const QTextLine line = lineOf(doc, posInDocument); line.isValid()) {
        const qreal lineTop = rect.top() - (lineHeight(line) - rect.height()) / 2;
        baseline = lineTop + line.ascent();
    }
    const QRectF box(rect.left() + m.margin, baseline - m.above, m.textWidth + 2 * m.chrome, m.above + m.below);
    // The selection is half-open: the character at m_selectionTo is not selected.
    const bool selected = posInDocument >= m_selectionFrom && posInDocument < m_selectionTo;
    // Plain labels use the text colour; otherwise speech takes the accent and sound the green.
    const QColor colour = plain ? m_theme.text : kind == LiveKind::Speech ? m_theme.accent : m_theme.sound;

    // Antialiasing is off for crisp 1-pixel dotted borders; the 0.5 offsets put the lines on pixel
    // centres.
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (selected)
        painter->fillRect(box, m_theme.highlight);
    if (!plain) {
        QPen pen(selected ? m_theme.highlightedText : colour, 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter->setFont(m.font);
    painter->setPen(selected ? m_theme.highlightedText : colour);
    painter->drawText(QPointF(box.left() + m.chrome, baseline), m.text);
    // The focus ring is drawn 2 pixels outside the box, antialiased for its rounded corners.
    if (index == m_focused) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(m_theme.accent, 2));
        painter->drawRoundedRect(box.adjusted(-2, -2, 2, 2), 3, 3);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------
// Geometry and text

int ContentDocument::indexAtPosition(int position) const
{
    // A binary search: it relies on m_elements being sorted by position, and only an exact
    // position match counts.
    const auto it = std::lower_bound(m_elements.cbegin(), m_elements.cend(), position,
                                     [](const LiveElement &e, int p) { return e.position < p; });
    if (it == m_elements.cend() || it->position != position)
        return -1;
    return int(it - m_elements.cbegin());
}

QRectF ContentDocument::elementRect(int index) const
{
    ensureBuilt();
    if (index < 0 || index >= m_elements.size())
        return {};
    const int position = m_elements.at(index).position;
    const QTextBlock block = m_document->findBlock(position);
    if (!block.isValid())
        return {};
    // Lays the document out up to this block if needed.
    const QPointF origin = document()->documentLayout()->blockBoundingRect(block).topLeft();
    const int relative = position - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(relative);
    if (!line.isValid())
        return {};
    QTextCursor cursor(m_document.get());
    // A cursor reports the format of the character before it, so position + 1 gives the object
    // character's format.
    cursor.setPosition(position + 1);
    const LabelMetrics m = labelMetrics(cursor.charFormat());
    // The box as drawn (see drawObject), with the space beside it.
    const qreal x = line.cursorToX(relative);
    // The rect starts at the object's left edge, margin included, and spans the object's width but
    // only the box's height.
    const qreal baseline = line.y() + line.ascent();
    return QRectF(origin + QPointF(x, baseline - m.above), QSizeF(m.size.width(), m.above + m.below));
}

QFont ContentDocument::labelFont(int index) const
{
    ensureBuilt();
    if (index < 0 || index >= m_elements.size())
        return {};
    QTextCursor cursor(m_document.get());
    cursor.setPosition(m_elements.at(index).position + 1);
    return labelMetrics(cursor.charFormat()).font;
}

int ContentDocument::elementAt(const QPointF &point) const
{
    ensureBuilt();
    if (m_elements.isEmpty())
        return -1;
    // FuzzyHit gives the nearest cursor position, so a click on an object's right half lands just
    // after it; both that position and the one before are tried.
    const int hit = document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (hit < 0)
        return -1;
    for (const int candidate : {hit, hit - 1}) {
        const int index = indexAtPosition(candidate);
        // The rect test keeps nearest-position hits beside the box from counting.
        if (index >= 0 && elementRect(index).contains(point))
            return index;
    }
    return -1;
}

QString ContentDocument::text(int from, int to) const
{
    ensureBuilt();
    // Swapped, so the order of the two positions does not matter.
    if (from > to)
        std::swap(from, to);
    QString out;
    bool firstBlock = true;
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        // Collapsed blocks are skipped entirely, with no line break for them.
        if (block.blockFormat().boolProperty(kCollapsedProp))
            continue;
        if (!firstBlock)
            out += QLatin1Char('\n');
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const int start = std::max(fragment.position(), from);
            const int end = std::min(fragment.position() + fragment.length(), to);
            if (start >= end)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == LiveObject) {
                const QString label = format.stringProperty(kLabelProp);
                // Each object character in range adds the full label, so a range cutting through
                // nothing still gives whole labels.
                for (int i = start; i < end; ++i)
                    out += label;
            } else if (format.objectType() != ImageObject) {
                out += fragment.text().mid(start - fragment.position(), end - start);
            }
        }
    }
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    out.replace(QChar::Nbsp, QLatin1Char(' '));
    out.remove(QChar::ObjectReplacementCharacter);
    // Zero-width spaces are removed so that copied text has the words as written.
    out.remove(QChar(0x200B)); // break opportunities in long words
    return out;
}

QString ContentDocument::plainText() const
{
    ensureBuilt();
    // characterCount includes the final paragraph separator, so the range covers the whole
    // document.
    return text(0, m_document->characterCount());
}

void ContentDocument::setFocusedElement(int index)
{
    ensureBuilt();
    // An index out of range clears the focus to -1.
    m_focused = index >= 0 && index < m_elements.size() ? index : -1;
}

void ContentDocument::setSelection(int from, int to)
{
    // Nothing is rebuilt or signalled here; drawObject reads these bounds on the next paint.
    m_selectionFrom = std::min(from, to);
    m_selectionTo = std::max(from, to);
}

} // namespace content
