/*
 * Turns an HTML fragment into a QTextDocument: limitNesting trims over-deep markup, gumbo parses
 * the result as body content, and Builder walks the tree writing blocks, lists, tables, images and
 * live labels through one cursor. ContentDocument owns the document and rebuilds it from scratch
 * when the HTML, theme or lesson-set root changes, first resetting its element list, image
 * positions, focus and selection. Labels and images are object characters whose formats carry the
 * properties below; ContentDocument is their layout handler, so intrinsicSize and drawObject work
 * from those properties alone. Geometry and text queries read the built document back.
 */
#include "utils/content_document.h"

#include "utils/asset_bundle.h"
#include "utils/failure.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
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
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <gumbo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace content {

namespace {

// Properties of our object characters.
constexpr int kLabelProp = QTextFormat::UserProperty + 1;    // QString: what the box shows
constexpr int kIndexProp = QTextFormat::UserProperty + 2;    // int: index in the element list
constexpr int kPlainProp = QTextFormat::UserProperty + 3;    // bool: bold label without box
constexpr int kKindProp = QTextFormat::UserProperty + 4;     // int: LiveKind
constexpr int kImageKeyProp = QTextFormat::UserProperty + 5; // QString: image cache key
// Width and height in pixels taken from the img attributes, 0 when absent or unusable; imageSize
// derives the drawn size from these.
constexpr int kImageWidthProp = QTextFormat::UserProperty + 6;
constexpr int kImageHeightProp = QTextFormat::UserProperty + 7;
constexpr int kImageRevisionProp = QTextFormat::UserProperty + 8; // bumped to force a relayout
constexpr int kCollapsedProp = QTextFormat::UserProperty + 9;     // block property: spacer, no text
constexpr int kLabelFontProp = QTextFormat::UserProperty + 10;    // QFont the label is drawn in

// Limits that keep hostile markup from costing more than a page is worth.
constexpr int kMaxNesting = 256;      // open elements before further start tags are dropped
constexpr int kMaxTableDepth = 4;     // deeper tables are drawn as plain blocks
// Deepest indent level reached by lists, dd, blockquote and figure; deeper nesting stays at this
// level.
constexpr int kMaxListIndent = 8;
// After this many items a list goes on as a fresh QTextList (see ensureBlock).
constexpr int kMaxListItems = 500;
constexpr int kMaxTableColumns = 64;
// Rows past this count are dropped before the grid is laid out.
constexpr int kMaxTableRows = 2000;
constexpr int kMaxLabelLength = 2000;
// 16 MiB: a local file larger than this is not read, and a download is aborted once it receives
// more.
constexpr qsizetype kMaxImageBytes = 16 * 1024 * 1024;
// Longest side a decoded image keeps: larger ones are scaled down on decoding, aspect kept, and
// width and height attributes are clamped to it.
constexpr int kMaxImageSide = 2048;
// rebuild does not reset the count of started downloads, so this cap holds across all rebuilds of
// one ContentDocument.
constexpr int kMaxWebImages = 32;

// Box around a label: border and padding inside, a pixel of space beside it.
constexpr qreal kBorder = 1;
constexpr qreal kPadding = 2;
constexpr qreal kMarginH = 1;

// Theme sizes (logical pixels).
constexpr int kBodyPx = 16;
constexpr int kMediumPx = 14;
constexpr int kLargeTitlePx = 22;
constexpr int kMediumHeadlinePx = 28;
constexpr int kLabelPx = 14;

// Pixels per indent level: a list at depth 2 starts 56 pixels in.
constexpr int kIndentWidth = 28;

// A document that never loads anything by itself: QTextDocument would read
// files named by relative or file: addresses on its own.
class SealedTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    // Answering an empty variant for every resource stops Qt from reading images or style sheets
    // named in the markup; images reach the page only through the object handler.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// The five ASCII white-space characters of HTML; other spaces, such as the no-break space, count
// as text and are kept.
bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

// Characters that QTextDocument gives a meaning of its own (object, block and
// frame markers) never enter the document as text.
QString sanitized(QString text)
{
    // Each such character is replaced one for one by U+FFFD, so positions do not shift; a stray
    // U+FFFC would otherwise be taken for an object character by the layout and by text().
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ObjectReplacementCharacter || u == 0xFDD0 || u == 0xFDD1 || u == QChar::ParagraphSeparator
            || u == 0)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Nesting limit, applied to the source before the parser sees it: the HTML
// tree builder does work proportional to the depth for every element, so ten
// thousand nested elements would take seconds. Start tags past kMaxNesting
// open elements are dropped together with their end tags; their text stays.

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Elements that close by themselves or cannot nest without a counted parent.
bool uncountedTag(const QByteArray &name)
{
    // Void elements, elements whose end tags may be left out (p, li, td, a and the like) and the
    // document shell are never counted: an unclosed p would otherwise stay open for good. Their
    // start and end tags pass through unchanged.
    static const QSet<QByteArray> names{
        "area", "base", "br", "col", "embed", "hr", "img", "image", "input", "link", "meta", "param", "source",
        "track", "wbr", "keygen", "basefont", "bgsound", "frame", "p", "li", "dt", "dd", "option", "optgroup",
        "tr", "td", "th", "tbody", "thead", "tfoot", "colgroup", "caption", "rb", "rt", "rp", "rtc", "a",
        "html", "head", "body"};
    return names.contains(name);
}

bool rawTextTag(const QByteArray &name)
{
    // Their content is text, not markup: after such a start tag the scanner jumps to the matching
    // end tag, so a '<' inside a script is not read as a tag.
    static const QSet<QByteArray> names{"script", "style", "textarea", "title", "xmp", "iframe",
                                        "noembed", "noframes", "noscript"};
    return names.contains(name);
}

// Index of the "</name" that ends a raw-text element, or n.
qsizetype findEndTag(const char *d, qsizetype n, qsizetype from, const QByteArray &name)
{
    // Each step jumps to the next '<' with memchr; when that candidate does not match, the loop's
    // ++i moves past it.
    for (qsizetype i = from; i + 1 < n; ++i) {
        const void *lt = std::memchr(d + i, '<', size_t(n - i));
        if (!lt)
            return n;
        i = static_cast<const char *>(lt) - d;
        // Stops when there is no room for "</name" and one more byte to test: for "script" the
        // byte at index i + 8 must exist.
        if (i + 1 + name.size() >= n)
            return n;
        if (d[i + 1] != '/')
            continue;
        // qstrnicmp compares without case, so "</SCRIPT>" closes a script.
        if (qstrnicmp(d + i + 2, name.constData(), size_t(name.size())) != 0)
            continue;
        const char after = d[i + 2 + name.size()];
        // The name must end right there: "</scripts" does not close a script.
        if (isTagSpace(after) || after == '>' || after == '/')
            return i;
    }
    return n;
}

// Index just past the '>' of the tag whose name ends at `from`, or n.
qsizetype tagEnd(const char *d, qsizetype n, qsizetype from)
{
    // Quoted attribute values are skipped whole, so a '>' inside quotes does not end the tag: in
    // <a title="x>y"> the end is after the final '>'. Only a quote that follows '=' (after any
    // spaces) opens a value.
    qsizetype k = from;
    while (k < n && d[k] != '>') {
        if (d[k] == '=') {
            ++k;
            while (k < n && isTagSpace(d[k]))
                ++k;
            if (k < n && (d[k] == '"' || d[k] == '\'')) {
                const void *close = std::memchr(d + k + 1, d[k], size_t(n - k - 1));
                // A quote that is never closed runs to the end of the input.
                k = close ? (static_cast<const char *>(close) - d) + 1 : n;
            }
            continue;
        }
        ++k;
    }
    // min keeps the answer at n when no '>' was found.
    return std::min(k + 1, n);
}

QByteArray limitNesting(const QByteArray &in)
{
    const char *d = in.constData();
    const qsizetype n = in.size();
    // Names of the counted elements still open, innermost last.
    std::vector<QByteArray> open;
    // Names whose start tags were cut, innermost last; each is popped when its end tag is cut in
    // turn.
    std::vector<QByteArray> dropped;
    QByteArray out;
    // The output is built only once something is cut; input that needs no change is answered as it
    // came.
    bool changed = false;
    qsizetype copied = 0;
    // Appends the kept bytes from the end of the last cut up to `from` and resumes copying at
    // `to`, so the bytes in [from, to) are removed.
    const auto cut = [&](qsizetype from, qsizetype to) {
        if (!changed) {
            out.reserve(n);
            changed = true;
        }
        out.append(d + copied, from - copied);
        copied = to;
    };

    qsizetype i = 0;
    while (i < n) {
        const void *lt = std::memchr(d + i, '<', size_t(n - i));
        if (!lt)
            break;
        i = static_cast<const char *>(lt) - d;
        // A comment is skipped up to its "-->", so tags written inside it are not counted; an
        // unclosed comment ends the scan.
        if (i + 3 < n && d[i + 1] == '!' && d[i + 2] == '-' && d[i + 3] == '-') {
            const QByteArrayView rest(d + i + 4, n - i - 4);
            const qsizetype close = rest.indexOf("-->");
            i = close < 0 ? n : i + 4 + close + 3;
            continue;
        }
        const bool endTag = i + 1 < n && d[i + 1] == '/';
        const qsizetype nameStart = i + (endTag ? 2 : 1);
        // A '<' not followed by a letter, or by '/' and a letter, is text, as in "a < b".
        if (nameStart >= n || !isAsciiAlpha(d[nameStart])) {
            ++i;
            continue;
        }
        qsizetype j = nameStart;
        while (j < n && !isTagSpace(d[j]) && d[j] != '/' && d[j] != '>')
            ++j;
        const QByteArray name = QByteArray(d + nameStart, j - nameStart).toLower();
        const qsizetype end = tagEnd(d, n, j);

        if (endTag) {
            // An end tag matching the innermost cut start tag is cut along with it.
            if (!dropped.empty() && dropped.back() == name) {
                cut(i, end);
                dropped.pop_back();
            } else {
                // Otherwise the innermost open element of that name is closed with every element
                // opened inside it, as the parser would imply; an end tag with no open match
                // passes through and changes nothing.
                const auto it = std::find(open.rbegin(), open.rend(), name);
                if (it != open.rend()) {
                    // std::prev(it.base()) is the forward iterator to the element found, so the
                    // erase removes it and all inner ones.
                    open.erase(std::prev(it.base()), open.end());
                    dropped.clear(); // they were inside what just closed
                }
            }
            i = end;
            continue;
        }
        if (uncountedTag(name)) {
            i = end;
            continue;
        }
        // After <plaintext> the whole rest of the input is text, so nothing there can nest.
        if (name == "plaintext")
            break; // everything after it is text
        // With kMaxNesting elements open, further start tags are cut rather than counted: a 257th
        // nested div loses its start tag, goes on `dropped`, and its end tag is cut when it comes.
        if (int(open.size()) >= kMaxNesting) {
            if (rawTextTag(name)) {
                // Drop the whole element: its text would otherwise show.
                const qsizetype close = findEndTag(d, n, end, name);
                // The cut reaches past the '>' of the closing tag, or to the end of input when
                // there is none.
                cut(i, close < n ? tagEnd(d, n, close + 2) : n);
                i = close < n ? tagEnd(d, n, close + 2) : n;
                continue;
            }
            cut(i, end);
            dropped.push_back(name);
            i = end;
            continue;
        }
        open.push_back(name);
        // A raw-text element is pushed and scanning resumes at its end tag, which the end-tag
        // branch then pops on the next turn.
        i = rawTextTag(name) ? findEndTag(d, n, end, name) : end;
    }
    if (!changed)
        return in;
    // The tail after the last cut is kept.
    out.append(d + copied, n - copied);
    return out;
}

// ---------------------------------------------------------------------------
// Small readers of the parse tree and of inline CSS.

QString attribute(const GumboNode *node, const char *name, bool *present = nullptr)
{
    // `present` tells a missing attribute from an empty one: both answer an empty string.
    const GumboAttribute *attr = gumbo_get_attribute(&node->v.element.attributes, name);
    if (present)
        *present = attr != nullptr;
    return attr ? QString::fromUtf8(attr->value) : QString();
}

// The lower-case name of an element that the parser does not know.
QByteArray unknownTagName(const GumboNode *node)
{
    // gumbo_tag_from_original_text narrows the piece from the original "<name ...>" text to the
    // name alone.
    GumboStringPiece piece = node->v.element.original_tag;
    if (!piece.data || piece.length == 0)
        return {};
    gumbo_tag_from_original_text(&piece);
    return QByteArray(piece.data, qsizetype(piece.length)).toLower();
}

// The element's text as a label: all text below it, white space collapsed.
// Script and style text is no label text.
QString textContent(const GumboNode *node)
{
    QString out;
    // A depth-first walk with an explicit stack of (element, next child) pairs, so deep trees
    // cannot exhaust the call stack; collecting stops once the text passes kMaxLabelLength.
    std::vector<std::pair<const GumboNode *, unsigned>> stack{{node, 0}};
    while (!stack.empty() && out.size() <= kMaxLabelLength) {
        auto &[current, next] = stack.back();
        const GumboVector &children = current->v.element.children;
        if (next >= children.length) {
            stack.pop_back();
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children.data[next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            out += QString::fromUtf8(child->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT: {
            const GumboTag tag = child->v.element.tag;
            if (tag != GUMBO_TAG_SCRIPT && tag != GUMBO_TAG_STYLE && tag != GUMBO_TAG_TEMPLATE)
                stack.emplace_back(child, 0);
            break;
        }
        default:
            break;
        }
    }
    // simplified() collapses runs of white space and trims the ends, so "  Hello\n world " becomes
    // "Hello world" before the length cut.
    QString label = sanitized(out.simplified());
    if (label.size() > kMaxLabelLength)
        label.truncate(kMaxLabelLength);
    return label;
}

// Copies the font with each property set explicitly, so that none of them is left open to be
// filled in from elsewhere.
QFont explicitFont(const QFont &font)
{
    QFont out = font;
    // A font with an empty families list is given its single family instead.
    out.setFamilies(font.families().isEmpty() ? QStringList{font.family()} : font.families());
    if (font.pixelSize() > 0)
        out.setPixelSize(font.pixelSize());
    else
        out.setPointSizeF(font.pointSizeF());
    out.setWeight(font.weight());
    out.setItalic(font.italic());
    out.setStyleHint(font.styleHint());
    return out;
}

// Infinite or NaN results are refused along with text that is no number.
std::optional<double> parseNumber(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QColor> parseColor(QString value)
{
    value = value.trimmed().toLower();
    // Values of more than 64 characters are refused before any parsing.
    if (value.isEmpty() || value.size() > 64)
        return std::nullopt;
    // Covers rgb() and rgba(), comma or space separated, with alpha after '/' or as a fourth part:
    // "rgb(255 0 0 / 50%)" splits into 255, 0, 0 and 50%.
    if (value.startsWith(QLatin1String("rgb"))) {
        const qsizetype open = value.indexOf(QLatin1Char('('));
        const qsizetype close = value.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open)
            return std::nullopt;
        QString inner = value.mid(open + 1, close - open - 1);
        inner.replace(QLatin1Char('/'), QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char(' '));
        const QStringList parts = inner.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3 || parts.size() > 4)
            return std::nullopt;
        int channels[4] = {0, 0, 0, 255};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QStringView part = parts.at(i);
            const bool percent = part.endsWith(QLatin1Char('%'));
            if (percent)
                part.chop(1);
            const std::optional<double> number = parseNumber(part);
            if (!number)
                return std::nullopt;
            double v = *number;
            // Alpha is a fraction or a percentage: 0.5 gives 127.5 and 50% gives 127.5, both
            // rounding to 128; the colour channels are 0-255 or percentages, 100% giving 255.
            if (i == 3)
                v = percent ? v * 2.55 : v * 255.0;
            else if (percent)
                v *= 2.55;
            // Each channel is rounded and clamped, so "rgb(300, 0, 0)" gives red 255.
            channels[i] = int(std::clamp(std::round(v), 0.0, 255.0));
        }
        return QColor(channels[0], channels[1], channels[2], channels[3]);
    }
    if (value.startsWith(QLatin1Char('#'))) {
        const QString hex = value.mid(1);
        bool ok = false;
        // The digits are read as one number that each shape then splits; in the four-digit form
        // each digit d becomes d times 17, so "#f008" is (255, 0, 0, 136).
        const uint bits = hex.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // CSS puts alpha last in the four- and eight-digit forms.
        if (hex.size() == 4)
            return QColor(int((bits >> 12) & 0xF) * 17, int((bits >> 8) & 0xF) * 17, int((bits >> 4) & 0xF) * 17,
                          int(bits & 0xF) * 17);
        // Eight digits read as red, green, blue, alpha: "#ff000080" is red at alpha 128.
        if (hex.size() == 8)
            return QColor(int(bits >> 24), int((bits >> 16) & 0xFF), int((bits >> 8) & 0xFF), int(bits & 0xFF));
        // Three and six digits fall through to QColor::fromString, which also reads colour names.
        if (hex.size() != 3 && hex.size() != 6)
            return std::nullopt;
    }
    const QColor color = QColor::fromString(value);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

// A CSS length as pixels, `em` relative to the current font size.
std::optional<double> parseLength(QString value, double emPx)
{
    value = value.trimmed().toLower();
    static const QHash<QString, double> keywords{
        {QStringLiteral("xx-small"), 9}, {QStringLiteral("x-small"), 10}, {QStringLiteral("small"), 13},
        {QStringLiteral("medium"), 16},  {QStringLiteral("large"), 18},   {QStringLiteral("x-large"), 24},
        {QStringLiteral("xx-large"), 32}};
    // Keywords are absolute pixel sizes, independent of the current font.
    if (keywords.contains(value))
        return keywords.value(value);
    if (value == QLatin1String("smaller"))
        return emPx / 1.2;
    if (value == QLatin1String("larger"))
        return emPx * 1.2;
    struct Unit
    {
        const char *suffix;
        double factor;
    };
    // Suffixes are tried in this order, so "rem" is matched before "em", which "2rem" also ends
    // with. At emPx 16, "1.5em" gives 24, "12pt" gives 16 and "50%" gives 8.
    const Unit units[] = {{"px", 1.0}, {"pt", 4.0 / 3.0}, {"rem", double(kBodyPx)}, {"em", emPx},
                          {"%", emPx / 100.0}};
    for (const Unit &unit : units) {
        if (value.endsWith(QLatin1String(unit.suffix))) {
            const std::optional<double> number = parseNumber(QStringView(value).chopped(qsizetype(std::strlen(unit.suffix))));
            if (!number)
                return std::nullopt;
            return *number * unit.factor;
        }
    }
    // A bare number counts as pixels.
    return parseNumber(value);
}

} // namespace

// ---------------------------------------------------------------------------

ContentTheme ContentTheme::fromPalette(const QPalette &palette, const QFont &font)
{
    ContentTheme theme;
    theme.font = font;
    theme.text = palette.color(QPalette::Text);
    // A theme is dark when its text is lighter than its base colour.
    theme.dark = theme.text.lightness() > palette.color(QPalette::Base).lightness();
    const QColor accent = palette.color(QPalette::Highlight);
    // In a dark theme the accent and link colours are lightened (lighter(135)) so that they keep
    // their contrast; highlight below keeps the palette's own colour.
    theme.accent = theme.dark ? accent.lighter(135) : accent;
    theme.primary = theme.accent;
    theme.sound = theme.dark ? QColor(0x66, 0xBB, 0x6A) : QColor(0x43, 0xA0, 0x47);
    const QColor link = palette.color(QPalette::Link);
    theme.link = theme.dark ? link.lighter(135) : link;
    theme.rule = theme.dark ? QColor(0x75, 0x75, 0x75) : QColor(0x9E, 0x9E, 0x9E);
    theme.highlight = accent;
    theme.highlightedText = palette.color(QPalette::HighlightedText);
    theme.placeholder = theme.dark ? QColor(0x55, 0x55, 0x55) : QColor(0xBD, 0xBD, 0xBD);
    return theme;
}

ContextStyle contextStyle(ContentContext context)
{
    // Starts from ContextStyle's defaults and sets only what each context changes; contexts listed
    // with no statements keep the defaults.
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
        s.speechSpeaksLabel = true;
        s.labelPx = kBodyPx;
        s.paragraphZeroMargins = true;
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
        s.paragraphPre = true;
        s.ruleMargin = 4;
        s.maxHeight = 50;
        break;
    case ContentContext::TableColumnHeader:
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

ImageSource resolveImageSource(const QString &src, const AssetBundle *assets,
                               const std::optional<QString> &customBasePath)
{
    ImageSource rejected;
    const QString source = src.trimmed();
    // Empty sources and sources over 4096 characters are refused.
    if (source.isEmpty() || source.size() > 4096)
        return rejected;
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"))) {
        const QUrl url(source);
        if (!url.isValid() || url.host().isEmpty())
            return rejected;
        // Only absolute http and https addresses with a host go to the network, stored fully
        // percent-encoded.
        return {ImageSource::Kind::Web, url.toString(QUrl::FullyEncoded)};
    }

    // Anything else is a path. Its parts may not climb, and it may not name
    // a scheme, a drive or the root.
    QString path = QUrl::fromPercentEncoding(source.toUtf8());
    // Decoding first means "%2e%2e" is caught as ".." below; backslashes count as separators, so
    // "a\..\b" is refused too.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // The scheme pattern also catches drive letters such as "C:", and "//host" begins with '/'.
    if (path.startsWith(QLatin1Char('/')) || scheme.match(path).hasMatch() || path.contains(QChar(0)))
        return rejected;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // SkipEmptyParts drops the empty parts of doubled slashes before the ".." check and the join.
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return rejected;
    const QString clean = parts.join(QLatin1Char('/'));

    // An asset answer needs a bundle; without one the source is refused.
    const auto asset = [&](const QString &key) {
        if (!assets)
            return rejected;
        return ImageSource{ImageSource::Kind::Asset, key};
    };
    // A path already under assets/ is used as its key; without a custom lesson set any other
    // relative path is looked up under assets/, so "img/a.png" becomes "assets/img/a.png".
    if (clean.startsWith(QLatin1String("assets/")))
        return asset(clean);
    if (!customBasePath)
        return asset(QStringLiteral("assets/") + clean);

    // Inside the lesson-set folder after every link is followed.
    const QString base = QFileInfo(*customBasePath).canonicalFilePath();
    // canonicalFilePath is empty when the base folder does not exist.
    if (base.isEmpty())
        return rejected;
    const QString target = QFileInfo(base + QLatin1Char('/') + clean).canonicalFilePath();
    // A target that does not exist is reported as Missing, not refused.
    if (target.isEmpty())
        return {ImageSource::Kind::Missing, QString()};
    // Comparing against the base plus '/' keeps a sibling such as "/sets/en2" from passing for
    // base "/sets/en".
    if (!target.startsWith(base + QLatin1Char('/')))
        return rejected;
    return {ImageSource::Kind::File, target};
}

// ---------------------------------------------------------------------------
// The builder: walks the parse tree without recursion and writes blocks,
// lists, tables and inline objects through a QTextCursor. Blocks are made
// lazily, when the first inline content arrives, so that margins collapse as
// in a browser and empty elements leave no empty lines.

class ContentDocument::Builder
{
public:
    Builder(ContentDocument &owner, QTextDocument &document)
        : m_owner(owner), m_doc(document), m_style(owner.m_style), m_theme(owner.m_theme), m_cursor(&document)
    {}

    void build(const GumboNode *root);

private:
    // Formatting inherited down the tree: each element's frame copies its parent's Style and
    // amends it, so leaving the element restores the parent's formatting.
    struct Style
    {
        QTextCharFormat chr;
        Qt::Alignment align = Qt::AlignLeft;
        QBrush blockBackground;
        int indent = 0;
        // 1 to 6 for h1 to h6, 0 otherwise; cleared for every child element so that it is not
        // inherited.
        int heading = 0;
        // Current font size in pixels, the em base for CSS lengths and block margins.
        double fontPx = kBodyPx;
        bool pre = false;
    };

    // What leave() does once an element's children are done.
    enum class Exit { None, Block, List, ListItem, Cell, SpaceAfter };

    // The table cell being filled, if any.
    struct CellRef
    {
        QTextTable *table = nullptr;
        int row = 0;
        int column = 0;
    };

    // A cell's slot in the table grid and the slots it spans.
    struct Placement
    {
        const GumboNode *node;
        int row;
        int column;
        int rowSpan;
        int columnSpan;
    };

    struct Frame
    {
        const GumboNode *node = nullptr;
        unsigned next = 0;
        Style style;
        Exit exit = Exit::None;
        double bottomMargin = 0;
        int listIndex = -1;
        bool ownsList = false;
        // Tables only.
        bool isTable = false;
        // 0 until the caption is handled, 1 until the table is inserted, 2 while cells are filled.
        int stage = 0;
        const GumboNode *caption = nullptr;
        std::vector<Placement> cells;
        size_t cellIndex = 0;
        int rows = 0;
        int columns = 0;
        QTextTable *table = nullptr;
        QTextTableFormat tableFormat;
        // The list floor and the cell outside this table, restored when the table is left, so that
        // a nested table hands the outer cell's state back.
        int savedListFloor = 0;
        CellRef savedCell;
        double cellPadding = 4;
    };

    // A list open in the tree; `list` stays null until its first item gets a block, and `items`
    // counts the items placed.
    struct ListContext
    {
        QTextListFormat format;
        QTextList *list = nullptr;
        int items = 0;
    };

    void visit(const GumboNode *node, const Style &parent);
    void enterElement(const GumboNode *node, const Style &parent);
    void leave(const Frame &frame);
    void stepTable(Frame &frame);
    bool prepareTable(const GumboNode *node, Frame &frame);

    void applyTagStyle(GumboTag tag, const GumboNode *node, Style &style, bool block);
    void applyCss(const QString &css, Style &style, bool block, bool *hidden);
    void setFontPx(Style &style, double px);

    void insertText(const QString &raw, const Style &style);
    void insertPreText(const QString &raw, const Style &style);
    void insertLive(const GumboNode *node, LiveKind kind, const Style &style);
    void insertImage(const GumboNode *node, const Style &style);
    void insertObject(const QTextCharFormat &format, const Style &style);
    void lineBreak(const Style &style);
    void rule(const Style &style);

    void openBlock(double topMargin);
    void closeBlock(double bottomMargin);
    void ensureBlock(const Style &style);
    void flushBreaks();
    void endLine();
    void materializeItem(const Style &style);
    void collapseCurrentBlock();
    bool firstBlockOfCell() const;
    void resetFlow(bool atStart);
    bool beforeInline(const Style &style, bool canJoin = false);
    void pendSpace(const QTextCharFormat &format);
    QFont carrierFont(const QFont &label, bool plain);

    ContentDocument &m_owner;
    QTextDocument &m_doc;
    const ContextStyle &m_style;
    const ContentTheme &m_theme;
    QTextCursor m_cursor;
    // A deque, so pushing a frame does not move the frames below it: build and stepTable keep a
    // reference to the top frame while pushing.
    std::deque<Frame> m_stack;
    std::vector<ListContext> m_lists;

    bool m_needBlock = true;   // the next inline content starts a new block
    bool m_blockEmpty = true;  // the block the cursor is in holds nothing yet
    bool m_atFlowStart = true; // no block yet in this flow (document or cell): no top margin
    // No inline content on the current line yet: a pending space is dropped there.
    bool m_lineStart = true;
    bool m_pendingSpace = false;
    QTextCharFormat m_spaceFormat;
    QTextTable *m_afterTable = nullptr; // the cursor is in the block right after this table
    // Set by rule() around its ensureBlock call so that the block made is a one-pixel line.
    bool m_ruleNext = false;
    // <br>s and pre-text newlines not yet written; see flushBreaks and endLine.
    int m_pendingBreaks = 0;
    // The largest margin asked for since the last block: margins meeting between blocks collapse
    // to their maximum, so a p's bottom 16 and an h2's top 19.92 give 19.92.
    double m_pendingMargin = 0;
    int m_pendingItem = -1; // index in m_lists of a list item still waiting for its block
    int m_tableDepth = 0;
    int m_listFloor = 0; // lists below this index belong to the flow around the current table
    CellRef m_cell;
    // The style the pending breaks are written in.
    Style m_breakStyle;
    QHash<QString, QFont> m_carriers; // by label font and box
};

// Walks the tree without recursion: each turn the top frame hands out one child, a table frame
// advances through stepTable instead, and a frame whose children are done is popped and handed to
// leave.
void ContentDocument::Builder::build(const GumboNode *root)
{
    Style rootStyle;
    rootStyle.fontPx = m_style.bodyPx;
    rootStyle.align = m_style.centred ? Qt::AlignHCenter : Qt::AlignLeft;

    QTextCursor edit(&m_doc);
    edit.beginEditBlock();

    Frame rootFrame;
    rootFrame.node = root;
    rootFrame.style = rootStyle;
    m_stack.push_back(std::move(rootFrame));
    while (!m_stack.empty()) {
        Frame &frame = m_stack.back();
        if (frame.isTable) {
            stepTable(frame);
            continue;
        }
        const GumboVector &children = frame.node->v.element.children;
        if (frame.next >= children.length) {
            // Moved out before pop_back, since `frame` dangles once popped and leave still needs
            // it.
            const Frame done = std::move(frame);
            m_stack.pop_back();
            leave(done);
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children.data[frame.next++]);
        visit(child, frame.style); // the deque keeps `frame` where it is
    }

    // Settles the last line: pending breaks are written except the final one, which would only add
    // an empty line.
    endLine();
    // A last block with nothing in it (after a table or a rule, or of an empty
    // fragment) would add a blank line.
    if (m_blockEmpty && m_cursor.block() == m_doc.lastBlock())
        collapseCurrentBlock();
    edit.endEditBlock();
}

void ContentDocument::Builder::visit(const GumboNode *node, const Style &parent)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: {
        const QString text = QString::fromUtf8(node->v.text.text);
        if (parent.pre)
            insertPreText(text, parent);
        else
            insertText(text, parent);
        break;
    }
    case GUMBO_NODE_ELEMENT:
        enterElement(node, parent);
        break;
    default: // comments, templates
        break;
    }
}

// Clamped to 4-200 pixels, so a CSS font-size of 1000px gives 200; the format gets the rounded
// integer while fontPx keeps the fraction for later em arithmetic.
void ContentDocument::Builder::setFontPx(Style &style, double px)
{
    px = std::clamp(px, 4.0, 200.0);
    style.fontPx = px;
    style.chr.setProperty(QTextFormat::FontPixelSize, int(std::lround(px)));
}

void ContentDocument::Builder::enterElement(const GumboNode *node, const Style &parent)
{
    const GumboTag tag = node->v.element.tag;
    // Elements in other namespaces are skipped with everything inside them.
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return; // SVG and MathML: not drawn
    switch (tag) {
    // These elements and all their content produce nothing.
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE: case GUMBO_TAG_META: case GUMBO_TAG_LINK: case GUMBO_TAG_BASE:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_FRAME: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_CANVAS: case GUMBO_TAG_VIDEO: case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_INPUT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK:
    case GUMBO_TAG_KEYGEN: case GUMBO_TAG_BGSOUND: case GUMBO_TAG_DATALIST: case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL: case GUMBO_TAG_WBR: case GUMBO_TAG_MENUITEM:
        return;
    case GUMBO_TAG_BR:
        lineBreak(parent);
        return;
    case GUMBO_TAG_HR:
        rule(parent);
        return;
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IMAGE:
        insertImage(node, parent);
        return;
    // An unknown element named tts is a speech label in every context, one named mp3 a sound label
    // only where the context makes sound live; any other is drawn as its children.
    case GUMBO_TAG_UNKNOWN: {
        const QByteArray name = unknownTagName(node);
        if (name == "tts") {
            insertLive(node, LiveKind::Speech, parent);
            return;
        }
        if (name == "mp3" && m_style.soundLive) {
            insertLive(node, LiveKind::Sound, parent);
            return;
        }
        break; // drawn as its children
    }
    default:
        break;
    }

    bool hiddenAttr = false;
    // A hidden attribute hides the element whatever its value.
    attribute(node, "hidden", &hiddenAttr);
    if (hiddenAttr)
        return;

    // A table deeper than kMaxTableDepth, or one without any cell, falls through and is drawn as
    // blocks, its td and th side by side with a space after each.
    if (tag == GUMBO_TAG_TABLE && m_tableDepth < kMaxTableDepth) {
        Frame frame;
        frame.node = node;
        frame.style = parent;
        if (prepareTable(node, frame)) {
            // A pending list item gets its bullet block first and the current line is ended, so
            // the table follows on its own.
            materializeItem(parent);
            endLine();
            m_stack.push_back(std::move(frame));
            return;
        }
    }

    bool block = false;
    double margin = 0;
    const double em = parent.fontPx;
    // Block margins in em of the parent font: a p in 16 pixel text gets 16 pixels above and below
    // unless the context zeroes them.
    switch (tag) {
    case GUMBO_TAG_P:
        block = true;
        margin = m_style.paragraphZeroMargins ? 0 : em;
        break;
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
    case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
        block = true; // margins follow the heading's own size, below
        break;
    case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DIR: case GUMBO_TAG_MENU:
        block = true;
        // Only a list outside every other list gets margins; nested lists sit tight against their
        // item.
        margin = m_lists.empty() ? em : 0;
        break;
    case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_FIGURE: case GUMBO_TAG_DL: case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
        block = true;
        margin = em;
        break;
    case GUMBO_TAG_DIV: case GUMBO_TAG_LI: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_MAIN: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_FIELDSET: case GUMBO_TAG_LEGEND: case GUMBO_TAG_FORM: case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_TABLE: case GUMBO_TAG_TR: case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
        block = true;
        break;
    default:
        break;
    }

    Style style = parent;
    style.heading = 0;
    applyTagStyle(tag, node, style, block);
    bool hidden = false;
    bool hasCss = false;
    const QString css = attribute(node, "style", &hasCss);
    if (hasCss)
        applyCss(css, style, block, &hidden);
    if (hidden)
        return;
    // Heading margins follow the heading's own size after CSS: an h1 in 16 pixel text is 32 pixels
    // with margins of 0.67 × 32, about 21.4.
    if (style.heading > 0) {
        static constexpr double headingMargins[] = {0.67, 0.83, 1.0, 1.33, 1.67, 2.33};
        margin = headingMargins[style.heading - 1] * style.fontPx;
    }

    Frame frame;
    frame.node = node;
    // Only a request is made here: the block itself appears when content arrives, and leave() asks
    // for the same margin below.
    if (block) {
        openBlock(margin);
        frame.exit = Exit::Block;
        frame.bottomMargin = margin;
    } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        frame.exit = Exit::SpaceAfter; // a table drawn flat: cells side by side
    }

    switch (tag) {
    case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DIR: case GUMBO_TAG_MENU: {
        ListContext list;
        // Each list goes one level deeper than its surroundings, up to kMaxListIndent.
        const int depth = std::min(style.indent + 1, kMaxListIndent);
        list.format.setIndent(depth);
        if (tag == GUMBO_TAG_OL) {
            const QString type = attribute(node, "type");
            list.format.setStyle(type == QLatin1String("a")   ? QTextListFormat::ListLowerAlpha
                                 : type == QLatin1String("A") ? QTextListFormat::ListUpperAlpha
                                 : type == QLatin1String("i") ? QTextListFormat::ListLowerRoman
                                 : type == QLatin1String("I") ? QTextListFormat::ListUpperRoman
                                                              : QTextListFormat::ListDecimal);
        } else {
            // Bulleted lists cycle disc, circle, square by the number of enclosing bulleted lists,
            // numbered ones not counting: a ul in a ul in an ol gets circles.
            int bullets = 0;
            for (const ListContext &outer : m_lists)
                bullets += outer.format.style() >= QTextListFormat::ListSquare
                               && outer.format.style() <= QTextListFormat::ListDisc;
            static constexpr QTextListFormat::Style shapes[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                                QTextListFormat::ListSquare};
            list.format.setStyle(shapes[bullets % 3]);
        }
        m_lists.push_back(list);
        style.indent = depth;
        frame.exit = Exit::List;
        break;
    }
    case GUMBO_TAG_LI:
        // m_listFloor hides lists outside the current table, so an li directly in a cell starts a
        // list of its own instead of joining one around the table.
        if (int(m_lists.size()) <= m_listFloor) {
            // An item outside a list still gets its bullet.
            ListContext list;
            const int depth = std::min(style.indent + 1, kMaxListIndent);
            list.format.setIndent(depth);
            list.format.setStyle(QTextListFormat::ListDisc);
            m_lists.push_back(list);
            style.indent = depth;
            frame.ownsList = true;
        } else {
            // The item takes its list's indent, so its content lines up with its bullet.
            style.indent = m_lists.back().format.indent();
        }
        frame.listIndex = int(m_lists.size()) - 1;
        // The item's bullet is made with the first block inside it (see ensureBlock), or by
        // leave() if the item stays empty.
        m_pendingItem = frame.listIndex;
        frame.exit = Exit::ListItem;
        break;
    default:
        break;
    }

    frame.style = std::move(style);
    m_stack.push_back(std::move(frame));
}

void ContentDocument::Builder::applyTagStyle(GumboTag tag, const GumboNode *node, Style &style, bool block)
{
    QTextCharFormat &chr = style.chr;
    switch (tag) {
    case GUMBO_TAG_B: case GUMBO_TAG_STRONG:
        chr.setFontWeight(QFont::Bold);
        break;
    case GUMBO_TAG_I: case GUMBO_TAG_EM: case GUMBO_TAG_CITE: case GUMBO_TAG_VAR: case GUMBO_TAG_DFN:
    case GUMBO_TAG_ADDRESS:
        chr.setFontItalic(true);
        break;
    case GUMBO_TAG_U: case GUMBO_TAG_INS:
        chr.setFontUnderline(true);
        break;
    case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: case GUMBO_TAG_DEL:
        chr.setFontStrikeOut(true);
        break;
    case GUMBO_TAG_A: {
        // Drawn as a link, but a tap on it opens nothing.
        bool hasHref = false;
        attribute(node, "href", &hasHref);
        if (hasHref) {
            chr.setFontUnderline(true);
            chr.setForeground(m_theme.link);
        }
        break;
    }
    case GUMBO_TAG_SUB:
        chr.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        break;
    case GUMBO_TAG_SUP:
        chr.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        break;
    case GUMBO_TAG_SMALL:
        // The factor 1.2 turns 16 pixels into about 13.33 under small and 19.2 under big.
        setFontPx(style, style.fontPx / 1.2);
        break;
    case GUMBO_TAG_BIG:
        setFontPx(style, style.fontPx * 1.2);
        break;
    case GUMBO_TAG_MARK:
        chr.setBackground(QColor(0xFF, 0xEB, 0x3B));
        chr.setForeground(QColor(0x21, 0x21, 0x21));
        break;
    case GUMBO_TAG_CODE: case GUMBO_TAG_KBD: case GUMBO_TAG_SAMP: case GUMBO_TAG_TT:
        chr.setFontFamilies({QStringLiteral("monospace")});
        chr.setFontStyleHint(QFont::TypeWriter);
        break;
    case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
        chr.setFontFamilies({QStringLiteral("monospace")});
        chr.setFontStyleHint(QFont::TypeWriter);
        style.pre = true;
        break;
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
    case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: {
        static constexpr double scale[] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
        // The level is the tag's distance from H1 in GumboTag; an h3 in 16 pixel text becomes bold
        // and 18.72 pixels.
        style.heading = int(tag - GUMBO_TAG_H1) + 1;
        chr.setFontWeight(QFont::Bold);
        setFontPx(style, style.fontPx * scale[style.heading - 1]);
        break;
    }
    case GUMBO_TAG_TH:
        chr.setFontWeight(QFont::Bold);
        break;
    case GUMBO_TAG_DT:
        chr.setFontWeight(QFont::Bold);
        break;
    case GUMBO_TAG_DD: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_FIGURE:
        // dd, blockquote and figure indent by one level, up to kMaxListIndent.
        style.indent = std::min(style.indent + 1, kMaxListIndent);
        break;
    case GUMBO_TAG_CENTER:
        style.align = Qt::AlignHCenter;
        break;
    case GUMBO_TAG_FONT: {
        bool has = false;
        const QString color = attribute(node, "color", &has);
        if (has)
            if (const std::optional<QColor> c = parseColor(color))
                chr.setForeground(*c);
        break;
    }
    case GUMBO_TAG_P:
        // What the context says about paragraphs applies to <p> only.
        if (m_style.paragraphPx)
            setFontPx(style, *m_style.paragraphPx);
        if (m_style.paragraphBold)
            chr.setFontWeight(QFont::Bold);
        if (m_style.paragraphPrimary)
            chr.setForeground(m_theme.primary);
        if (m_style.paragraphPre)
            style.pre = true;
        break;
    default:
        break;
    }
    // Only block elements read align; values other than those listed leave the inherited
    // alignment.
    if (block) {
        bool has = false;
        const QString align = attribute(node, "align", &has).trimmed().toLower();
        if (has) {
            if (align == QLatin1String("center") || align == QLatin1String("middle"))
                style.align = Qt::AlignHCenter;
            else if (align == QLatin1String("right"))
                style.align = Qt::AlignRight;
            else if (align == QLatin1String("left"))
                style.align = Qt::AlignLeft;
            else if (align == QLatin1String("justify"))
                style.align = Qt::AlignJustify;
        }
    }
}

// Reads a style attribute one declaration at a time, split on ';' and then at the first ':';
// unknown properties and values that fail to parse are ignored, and a later declaration overrides
// an earlier one.
void ContentDocument::Builder::applyCss(const QString &css, Style &style, bool block, bool *hidden)
{
    QTextCharFormat &chr = style.chr;
    bool colorSet = false;
    std::optional<QColor> background;
    const QStringList declarations = css.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &declaration : declarations) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        // A declaration with no colon, or one that starts with it, is skipped.
        if (colon <= 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).trimmed();
        // !important is removed in any case and otherwise ignored.
        value.remove(QLatin1String("!important"), Qt::CaseInsensitive);
        value = value.trimmed();
        const QString lower = value.toLower();
        if (property == QLatin1String("color")) {
            if (const std::optional<QColor> c = parseColor(value)) {
                chr.setForeground(*c);
                colorSet = true;
            }
        } else if (property == QLatin1String("background-color") || property == QLatin1String("background")) {
            background = parseColor(value);
        } else if (property == QLatin1String("font-weight")) {
            const std::optional<double> number = parseNumber(lower);
            // bold, bolder or a number of 600 and above make bold; normal, lighter or any smaller
            // number make normal; other keywords leave the weight alone.
            if (lower == QLatin1String("bold") || lower == QLatin1String("bolder") || (number && *number >= 600))
                chr.setFontWeight(QFont::Bold);
            else if (lower == QLatin1String("normal") || lower == QLatin1String("lighter") || number)
                chr.setFontWeight(QFont::Normal);
        } else if (property == QLatin1String("font-style")) {
            // Any value other than italic or oblique sets upright text.
            chr.setFontItalic(lower == QLatin1String("italic") || lower == QLatin1String("oblique"));
        } else if (property == QLatin1String("text-decoration") || property == QLatin1String("text-decoration-line")) {
            // none clears both decorations before the other keywords apply, so "none underline"
            // ends underlined.
            if (lower.contains(QLatin1String("none"))) {
                chr.setFontUnderline(false);
                chr.setFontStrikeOut(false);
            }
            if (lower.contains(QLatin1String("underline")))
                chr.setFontUnderline(true);
            if (lower.contains(QLatin1String("line-through")))
                chr.setFontStrikeOut(true);
        } else if (property == QLatin1String("font-size")) {
            // em and % lengths are relative to the current size, which an earlier font-size in the
            // same attribute may already have changed.
            if (const std::optional<double> px = parseLength(lower, style.fontPx))
                setFontPx(style, *px);
        } else if (property == QLatin1String("font-family")) {
            if (lower.contains(QLatin1String("monospace"))) {
                chr.setFontFamilies({QStringLiteral("monospace")});
                chr.setFontStyleHint(QFont::TypeWriter);
            }
        } else if (property == QLatin1String("text-align") && block) {
            if (lower == QLatin1String("center"))
                style.align = Qt::AlignHCenter;
            else if (lower == QLatin1String("right") || lower == QLatin1String("end"))
                style.align = Qt::AlignRight;
            else if (lower == QLatin1String("justify"))
                style.align = Qt::AlignJustify;
            else if (lower == QLatin1String("left") || lower == QLatin1String("start"))
                style.align = Qt::AlignLeft;
        } else if (property == QLatin1String("white-space")) {
            if (lower.startsWith(QLatin1String("pre")))
                style.pre = true;
            else if (lower == QLatin1String("normal") || lower == QLatin1String("nowrap"))
                style.pre = false;
        } else if (property == QLatin1String("display") || property == QLatin1String("visibility")) {
            // display and visibility are read alike: either keyword under either property hides
            // the element.
            if (lower == QLatin1String("none") || lower == QLatin1String("hidden"))
                *hidden = true;
        }
    }
    // The background goes on the block for block elements and on the characters for inline ones;
    // without a colour of its own, text on a background more than half opaque gets the fixed
    // colour given for light backgrounds, or white on dark ones.
    if (background) {
        if (block)
            style.blockBackground = *background;
        else
            chr.setBackground(*background);
        // Text on a marker colour stays readable in both themes.
        if (!colorSet && !chr.hasProperty(QTextFormat::ForegroundBrush) && background->alpha() > 128)
            chr.setForeground(background->lightness() >= 128 ? QColor(0x21, 0x21, 0x21) : QColor(Qt::white));
    }
}

void ContentDocument::Builder::leave(const Frame &frame)
{
    switch (frame.exit) {
    case Exit::None:
        break;
    // An element drawn flat, such as a cell of an unlaid table, leaves a space before what
    // follows.
    case Exit::SpaceAfter:
        pendSpace(frame.style.chr);
        break;
    case Exit::Block:
        closeBlock(frame.bottomMargin);
        break;
    case Exit::List:
        // A pending item that belonged to the closed list is dropped with it.
        if (!m_lists.empty())
            m_lists.pop_back();
        if (m_pendingItem >= int(m_lists.size()))
            m_pendingItem = -1;
        closeBlock(frame.bottomMargin);
        break;
    case Exit::ListItem:
        // An item with nothing in it still shows its bullet.
        if (m_pendingItem == frame.listIndex)
            materializeItem(frame.style);
        if (frame.ownsList && !m_lists.empty()) {
            m_lists.pop_back();
            if (m_pendingItem >= int(m_lists.size()))
                m_pendingItem = -1;
        }
        // Items close with no margin, so consecutive items sit together.
        closeBlock(0);
        break;
    case Exit::Cell:
        // A cell ends its flow: pending breaks are written and a pending item is dropped, since
        // the next cell starts afresh.
        endLine();
        m_pendingItem = -1;
        break;
    }
}

// Collects the rows, direct tr and those of thead, tbody and tfoot in source order, and lays the
// cells on a grid that honours spans; returns false when no cell was found, so the caller draws
// the table as blocks. Also builds the table format from border, cellpadding and align.
bool ContentDocument::Builder::prepareTable(const GumboNode *node, Frame &frame)
{
    std::vector<const GumboNode *> rows;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;
        switch (child->v.element.tag) {
        case GUMBO_TAG_CAPTION:
            // Only the first caption is drawn.
            if (!frame.caption)
                frame.caption = child;
            break;
        case GUMBO_TAG_TR:
            rows.push_back(child);
            break;
        case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT: {
            const GumboVector &sectionRows = child->v.element.children;
            for (unsigned r = 0; r < sectionRows.length; ++r) {
                const auto *row = static_cast<const GumboNode *>(sectionRows.data[r]);
                if (row->type == GUMBO_NODE_ELEMENT && row->v.element.tag == GUMBO_TAG_TR)
                    rows.push_back(row);
            }
            break;
        }
        default:
            break;
        }
    }
    if (rows.size() > size_t(kMaxTableRows))
        rows.resize(size_t(kMaxTableRows));

    // The grid as HTML lays it out: spans take their cells in later rows.
    const int rowCount = int(rows.size());
    // taken[r][c] marks grid slots covered by earlier cells, including those that reach down from
    // rows above; the grid is kMaxTableColumns wide.
    std::vector<std::vector<bool>> taken(size_t(rowCount), std::vector<bool>(size_t(kMaxTableColumns), false));
    int columns = 0;
    for (int r = 0; r < rowCount; ++r) {
        const GumboVector &cells = rows[size_t(r)]->v.element.children;
        int column = 0;
        for (unsigned i = 0; i < cells.length; ++i) {
            const auto *cell = static_cast<const GumboNode *>(cells.data[i]);
            if (cell->type != GUMBO_NODE_ELEMENT
                || (cell->v.element.tag != GUMBO_TAG_TD && cell->v.element.tag != GUMBO_TAG_TH))
                continue;
            // Slots taken from above are skipped: after a rowspan="2" cell in column 0, the next
            // row's first cell starts in column 1.
            while (column < kMaxTableColumns && taken[size_t(r)][size_t(column)])
                ++column;
            // Cells past the last column are dropped for the rest of the row.
            if (column >= kMaxTableColumns)
                break;
            const auto span = [&](const char *name, int limit) {
                bool ok = false;
                const int value = attribute(cell, name).trimmed().toInt(&ok);
                // Spans that are below 2 or unreadable count as 1, and are clipped to the grid:
                // colspan="100" at column 60 becomes 4.
                return ok && value > 1 ? std::min(value, limit) : 1;
            };
            const int columnSpan = span("colspan", kMaxTableColumns - column);
            const int rowSpan = span("rowspan", rowCount - r);
            for (int rr = r; rr < r + rowSpan; ++rr)
                for (int cc = column; cc < column + columnSpan; ++cc)
                    taken[size_t(rr)][size_t(cc)] = true;
            frame.cells.push_back({cell, r, column, rowSpan, columnSpan});
            column += columnSpan;
            columns = std::max(columns, column);
        }
    }
    if (frame.cells.empty() || columns == 0)
        return false;

    frame.isTable = true;
    frame.rows = rowCount;
    frame.columns = columns;

    bool has = false;
    const QString border = attribute(node, "border", &has).trimmed();
    QTextTableFormat format;
    format.setBorderCollapse(true);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(m_theme.rule);
    // A border of 1 unless the attribute is exactly "0".
    format.setBorder(has && border == QLatin1String("0") ? 0 : 1);
    format.setCellSpacing(0);
    bool paddingOk = false;
    const double padding = attribute(node, "cellpadding").trimmed().toDouble(&paddingOk);
    // cellpadding is clamped to 0-32 pixels, and 4 is used when it is missing or unreadable.
    frame.cellPadding = paddingOk ? std::clamp(padding, 0.0, 32.0) : 4.0;
    format.setCellPadding(frame.cellPadding);
    const QString align = attribute(node, "align").trimmed().toLower();
    if (align == QLatin1String("center"))
        format.setAlignment(Qt::AlignHCenter);
    else if (align == QLatin1String("right"))
        format.setAlignment(Qt::AlignRight);
    frame.tableFormat = format;
    return true;
}

void ContentDocument::Builder::stepTable(Frame &frame)
{
    // First turn: the caption, if any, is pushed as a centred block frame, and this frame comes
    // back into play once that is done.
    if (frame.stage == 0) {
        frame.stage = 1;
        if (frame.caption) {
            Frame caption;
            caption.node = frame.caption;
            caption.style = frame.style;
            caption.style.align = Qt::AlignHCenter;
            caption.exit = Exit::Block;
            openBlock(0);
            m_stack.push_back(std::move(caption)); // `frame` stays valid in the deque
            return;
        }
    }
    if (frame.stage == 1) {
        frame.stage = 2;
        endLine();
        // Qt keeps the block the cursor is in before the table: a block with
        // text stays as it is, an empty one shrinks to nothing.
        if (m_blockEmpty)
            collapseCurrentBlock();
        QTextTableFormat format = frame.tableFormat;
        // The table takes the collapsed margin as its top margin, none at the start of a flow.
        format.setTopMargin(m_atFlowStart ? 0 : m_pendingMargin);
        // The cursor no longer sits after an earlier table, so no later block may move its margin
        // onto that table.
        m_afterTable = nullptr;
        frame.table = m_cursor.insertTable(frame.rows, frame.columns, format);
        for (const Placement &cell : frame.cells)
            if (cell.rowSpan > 1 || cell.columnSpan > 1)
                frame.table->mergeCells(cell.row, cell.column, cell.rowSpan, cell.columnSpan);
        ++m_tableDepth;
        frame.savedListFloor = m_listFloor;
        // Lists open so far belong to the flow around the table; the floor keeps cell content from
        // joining them.
        m_listFloor = int(m_lists.size());
        frame.savedCell = m_cell;
    }
    // Each later turn fills one cell: the cursor moves into it, the flow restarts and a cell frame
    // is pushed, and the build loop comes back here when its children are done.
    if (frame.cellIndex < frame.cells.size()) {
        const Placement &placement = frame.cells[frame.cellIndex++];
        QTextTableCell cell = frame.table->cellAt(placement.row, placement.column);
        const bool header = placement.node->v.element.tag == GUMBO_TAG_TH;

        // A cell starts from the table's style with indent, pre, heading and background cleared,
        // so they do not leak in from outside the table.
        Style style = frame.style;
        style.indent = 0;
        style.pre = false;
        style.heading = 0;
        style.blockBackground = QBrush();
        // th is centred and td left before the cell's own align attribute and CSS apply.
        style.align = header ? Qt::AlignHCenter : Qt::AlignLeft;
        applyTagStyle(placement.node->v.element.tag, placement.node, style, true);
        bool hidden = false;
        bool hasCss = false;
        const QString css = attribute(placement.node, "style", &hasCss);
        if (hasCss)
            applyCss(css, style, true, &hidden);

        QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        // Qt 6.4's setFormat replaces the spans of a merged cell too.
        cellFormat.setTableCellRowSpan(placement.rowSpan);
        cellFormat.setTableCellColumnSpan(placement.columnSpan);

        // A CSS background goes on the cell, not on the blocks inside it; a bgcolor attribute,
        // read next, wins over it.
        if (style.blockBackground.style() != Qt::NoBrush)
            cellFormat.setBackground(style.blockBackground);
        style.blockBackground = QBrush();
        bool hasColor = false;
        const QString bgcolor = attribute(placement.node, "bgcolor", &hasColor);
        if (hasColor)
            if (const std::optional<QColor> c = parseColor(bgcolor))
                cellFormat.setBackground(*c);
        cell.setFormat(cellFormat);

        m_cursor = cell.firstCursorPosition();
        m_cell = {frame.table, placement.row, placement.column};
        resetFlow(true);
        // A hidden cell keeps its place in the grid but stays empty.
        if (hidden)
            return;
        Frame cellFrame;
        cellFrame.node = placement.node;
        cellFrame.style = std::move(style);
        cellFrame.exit = Exit::Cell;
        m_stack.push_back(std::move(cellFrame));
        return;
    }

    // Past the table: the block Qt put after it.
    m_cursor.setPosition(frame.table->lastPosition() + 1);
    resetFlow(false);
    // Recorded so that the next block moves its top margin onto the table (see ensureBlock).
    m_afterTable = frame.table;
    --m_tableDepth;
    m_listFloor = frame.savedListFloor;
    m_cell = frame.savedCell;
    m_stack.pop_back();
}

// atStart is true for a new cell, whose first block gets no top margin, and false after a table.
void ContentDocument::Builder::resetFlow(bool atStart)
{
    m_needBlock = true;
    m_blockEmpty = true;
    m_atFlowStart = atStart;
    m_lineStart = true;
    m_pendingSpace = false;
    m_pendingBreaks = 0;
    m_pendingMargin = 0;
    m_ruleNext = false;
    m_afterTable = nullptr;
}

// openBlock and closeBlock make no block: they only ask for one with a margin, so an element that
// never holds inline content leaves no empty line.
void ContentDocument::Builder::openBlock(double topMargin)
{
    endLine();
    m_needBlock = true;
    m_pendingMargin = std::max(m_pendingMargin, topMargin);
}

void ContentDocument::Builder::closeBlock(double bottomMargin)
{
    endLine();
    m_needBlock = true;
    m_pendingMargin = std::max(m_pendingMargin, bottomMargin);
}

// Turns a block request into a block: an empty current block is reused through setBlockFormat,
// otherwise a new one is inserted. It applies the collapsed margin, alignment, background, heading
// level, indent and list membership, then clears the pending state.
void ContentDocument::Builder::ensureBlock(const Style &style)
{
    if (!m_needBlock)
        return;
    QTextBlockFormat format;
    format.setAlignment(style.align);
    format.setTopMargin(m_atFlowStart ? 0 : m_pendingMargin);
    if (style.blockBackground.style() != Qt::NoBrush)
        format.setBackground(style.blockBackground);
    if (style.heading > 0)
        format.setHeadingLevel(style.heading);
    if (m_afterTable) {
        // Qt ignores the top margin of the block after a table: the table
        // keeps the distance instead.
        QTextTableFormat tableFormat = m_afterTable->format();
        tableFormat.setBottomMargin(format.topMargin());
        m_afterTable->setFormat(tableFormat);
        format.setTopMargin(0);
        m_afterTable = nullptr;
    }
    // A list item's block has indent 0 because the list format carries the indent; a rule block
    // never becomes an item.
    const bool item = m_pendingItem >= 0 && !m_ruleNext;
    format.setIndent(item ? 0 : style.indent);

    QTextCharFormat blockChar = style.chr;
    if (m_ruleNext) {
        // A thin line: a one-pixel block filled with the rule colour.
        format.setLineHeight(1, QTextBlockFormat::FixedHeight);
        format.setBackground(m_theme.rule);
        format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                           QTextLength(QTextLength::PercentageLength, 100));
        format.setIndent(style.indent);
        blockChar = QTextCharFormat();
        blockChar.setProperty(QTextFormat::FontPixelSize, 1);
    }
    if (m_blockEmpty) {
        m_cursor.setBlockFormat(format);
        if (!firstBlockOfCell())
            m_cursor.setBlockCharFormat(blockChar);
    } else {
        m_cursor.insertBlock(format, blockChar);
    }
    if (item) {
        ListContext &list = m_lists[size_t(m_pendingItem)];
        // Adding an item costs Qt time in proportion to the list's length:
        // a very long list goes on as a fresh list (a numbered one then
        // counts from 1 again).
        if (!list.list || list.items % kMaxListItems == 0)
            list.list = m_cursor.createList(list.format);
        else
            list.list->add(m_cursor.block());
        // With kMaxListItems at 500 a new QTextList starts at items 0, 500, 1000 and so on: an ol
        // of 501 items shows 1 to 500, then 1 again.
        ++list.items;
        m_pendingItem = -1;
    }
    m_needBlock = false;
    m_blockEmpty = true;
    m_atFlowStart = false;
    m_lineStart = true;
    m_pendingSpace = false;
    m_pendingMargin = 0;
}

// Makes the pending item's block at once, marks it as holding content and asks for a fresh block,
// so a table or nothing at all still follows a visible bullet.
void ContentDocument::Builder::materializeItem(const Style &style)
{
    if (m_pendingItem < 0)
        return;
    endLine();
    m_needBlock = true;
    ensureBlock(style);
    m_blockEmpty = false;
    m_needBlock = true;
}

// A fixed line height of 0 and a one-pixel character format leave the block without visible
// height; kCollapsedProp lets text() skip it.
void ContentDocument::Builder::collapseCurrentBlock()
{
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    format.setProperty(kCollapsedProp, true);
    m_cursor.setBlockFormat(format);
    if (firstBlockOfCell())
        return;
    QTextCharFormat tiny;
    tiny.setProperty(QTextFormat::FontPixelSize, 1);
    m_cursor.setBlockCharFormat(tiny);
}

// The character format of a cell's first block is the cell's own format
// (spans, padding, background): it must not be replaced.
bool ContentDocument::Builder::firstBlockOfCell() const
{
    if (!m_cell.table)
        return false;
    const QTextTableCell cell = m_cell.table->cellAt(m_cell.row, m_cell.column);
    return cell.isValid() && cell.firstPosition() == m_cursor.block().position();
}

// Finds the largest pixel size from 1 to 400 whose half x-height does not exceed `wanted`, and
// caches it per label font and box kind.
QFont ContentDocument::Builder::carrierFont(const QFont &label, bool plain)
{
    const QString key = label.key() + (plain ? QLatin1Char('p') : QLatin1Char('b'));
    if (const auto it = m_carriers.constFind(key); it != m_carriers.cend())
        return *it;
    const qreal chrome = plain ? 0 : kBorder + kPadding;
    const QFontMetricsF metrics(label);
    // The chrome cancels, so `wanted` is the label's ascent minus its descent: ascent 13 and
    // descent 3 give 10, allowing an x-height of up to 20. That keeps below + halfX within above
    // in labelMetrics, so the object reaches no lower than the box.
    const qreal wanted = (metrics.ascent() + chrome) - (metrics.descent() + chrome); // half an x-height
    QFont carrier = label;
    int best = 1;
    for (int px = 1; px <= 400; ++px) {
        carrier.setPixelSize(px);
        if (QFontMetrics(carrier).xHeight() / 2. > wanted)
            break;
        best = px;
    }
    carrier.setPixelSize(best);
    m_carriers.insert(key, carrier);
    return carrier;
}

// Line breaks wait until more content follows: a break that ends a block
// makes no empty line, as in a browser.
void ContentDocument::Builder::flushBreaks()
{
    if (m_pendingBreaks == 0)
        return;
    ensureBlock(m_breakStyle);
    // The breaks are written here because more content follows them.
    m_cursor.insertText(QString(m_pendingBreaks, QChar::LineSeparator), m_breakStyle.chr);
    m_pendingBreaks = 0;
    m_blockEmpty = false;
    m_lineStart = true;
    m_pendingSpace = false;
}

// Writes pending breaks except the last, which falls on the block's end: "a" with two pending
// breaks ends as "a" plus one line separator, a single empty line.
void ContentDocument::Builder::endLine()
{
    if (m_pendingBreaks > 0) {
        ensureBlock(m_breakStyle);
        if (m_pendingBreaks > 1)
            m_cursor.insertText(QString(m_pendingBreaks - 1, QChar::LineSeparator), m_breakStyle.chr);
        m_pendingBreaks = 0;
        m_blockEmpty = false;
    }
    m_pendingSpace = false;
    m_lineStart = true;
}

// White space between two inline pieces becomes one space, formatted as the
// text it came from (an underline does not reach into the space before a link).
void ContentDocument::Builder::pendSpace(const QTextCharFormat &format)
{
    if (m_pendingSpace)
        return;
    m_pendingSpace = true;
    m_spaceFormat = format;
}

// Runs before every inline piece: writes waiting breaks, makes the block and settles a pending
// space. Answers true when the caller should put the space in front of its own text, which keeps
// one fragment when the formats match.
bool ContentDocument::Builder::beforeInline(const Style &style, bool canJoin)
{
    flushBreaks();
    ensureBlock(style);
    // A space never starts a line.
    const bool space = m_pendingSpace && !m_lineStart;
    m_pendingSpace = false;
    if (!space)
        return false;
    if (canJoin && m_spaceFormat == style.chr)
        return true; // the caller puts it in front of its own text
    m_cursor.insertText(QStringLiteral(" "), m_spaceFormat);
    return false;
}

// Collapses white space as HTML does: leading and trailing runs become a pending space, inner runs
// a single space, so "  foo \n bar " inserts "foo bar" and leaves a space pending for what
// follows.
void ContentDocument::Builder::insertText(const QString &raw, const Style &style)
{
    const auto firstVisible = std::find_if_not(raw.cbegin(), raw.cend(), isHtmlSpace);
    if (firstVisible == raw.cend()) {
        // A text node of white space only just asks for a space.
        if (!raw.isEmpty())
            pendSpace(style.chr);
        return;
    }
    if (firstVisible != raw.cbegin())
        pendSpace(style.chr);

    QString run;
    run.reserve(raw.size() + 1);
    if (beforeInline(style, true))
        run += QLatin1Char(' ');
    bool space = false;
    for (auto it = firstVisible; it != raw.cend(); ++it) {
        if (isHtmlSpace(*it)) {
            space = true;
            continue;
        }
        if (space) {
            run += QLatin1Char(' ');
            space = false;
        }
        run += *it;
    }
    m_cursor.insertText(sanitized(std::move(run)), style.chr);
    if (space)
        pendSpace(style.chr);
    m_blockEmpty = false;
    m_lineStart = false;
}

// Keeps spaces as written; '\r' is dropped and each '\n' becomes a pending break, so "a\nb"
// becomes "a", a line separator and "b".
void ContentDocument::Builder::insertPreText(const QString &raw, const Style &style)
{
    if (raw.isEmpty())
        return;
    QString run;
    const auto emitRun = [&] {
        if (run.isEmpty())
            return;
        beforeInline(style);
        m_cursor.insertText(sanitized(run), style.chr);
        run.clear();
        m_blockEmpty = false;
        m_lineStart = false;
    };
    for (QChar c : raw) {
        if (c == QLatin1Char('\r'))
            continue;
        if (c == QLatin1Char('\n')) {
            emitRun();
            // The block is made before the break is counted, so a leading newline still has a
            // block to go in.
            ensureBlock(style);
            m_breakStyle = style;
            ++m_pendingBreaks;
            continue;
        }
        run += c;
    }
    emitRun();
}

void ContentDocument::Builder::lineBreak(const Style &style)
{
    flushBreaks();
    ensureBlock(style);
    m_breakStyle = style;
    ++m_pendingBreaks;
    // White space right after a br is dropped.
    m_pendingSpace = false;
}

// An hr is a one-pixel block of its own with the context's rule margin above and below; marking it
// non-empty makes the next content open a new block.
void ContentDocument::Builder::rule(const Style &style)
{
    openBlock(m_style.ruleMargin);
    m_ruleNext = true;
    ensureBlock(style);
    m_ruleNext = false;
    m_blockEmpty = false;
    closeBlock(m_style.ruleMargin);
}

void ContentDocument::Builder::insertObject(const QTextCharFormat &format, const Style &style)
{
    beforeInline(style);
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    m_blockEmpty = false;
    m_lineStart = false;
}

// Appends a LiveElement (kind, label text, word or src attribute) and inserts one object character
// whose format carries the label, its index in m_elements, the kind and the label font. Positions
// rise in insertion order, which indexAtPosition's binary search relies on.
void ContentDocument::Builder::insertLive(const GumboNode *node, LiveKind kind, const Style &style)
{
    LiveElement element;
    element.kind = kind;
    element.label = textContent(node);
    element.attribute = attribute(node, kind == LiveKind::Speech ? "word" : "src");
    // With <tts word="x">y</tts>, speech activates with "x", or with "y" where the context speaks
    // labels; sound always uses src.
    element.activation = kind == LiveKind::Speech && m_style.speechSpeaksLabel ? element.label : element.attribute;

    QTextCharFormat format = style.chr;
    format.setObjectType(LiveObject);
    format.setProperty(kLabelProp, element.label);
    format.setProperty(kIndexProp, int(m_owner.m_elements.size()));
    format.setProperty(kKindProp, int(kind));
    const bool plain = kind == LiveKind::Speech && m_style.plainBoldLabels;
    format.setProperty(kPlainProp, plain);
    // The label's font, every property explicit: a painter would otherwise
    // fill in what the font leaves open from its own.
    QFont font = explicitFont(style.chr.font().resolve(m_doc.defaultFont()));
    if (m_style.labelPx)
        font.setPixelSize(*m_style.labelPx);
    if (plain)
        font.setBold(true);
    format.setProperty(kLabelFontProp, font);
    // The layout centres an AlignMiddle object on half the x-height of the
    // format's font; that font is chosen so that the object reaches as far
    // below the baseline as the label's box does, and no further.
    format.setFont(carrierFont(font, plain), QTextCharFormat::FontPropertiesAll);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    // Underline and background are cleared so that the object draws none of the surrounding text's
    // decoration.
    format.clearProperty(QTextFormat::TextUnderlineStyle);
    format.clearProperty(QTextFormat::BackgroundBrush);

    beforeInline(style);
    // Taken after beforeInline, which may insert a space, so it is the object character's own
    // position.
    element.position = m_cursor.position();
    m_owner.m_elements.push_back(std::move(element));
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    m_blockEmpty = false;
    m_lineStart = false;
}

void ContentDocument::Builder::insertImage(const GumboNode *node, const Style &style)
{
    const QString key = m_owner.requestImage(attribute(node, "src"));
    const auto dimension = [&](const char *name) {
        bool ok = false;
        // Sizes are bare numbers or pixels: "120px" gives 120, and zero, negative or unreadable
        // values such as "50%" give 0, meaning unset; larger values are capped at 2048.
        const int value = attribute(node, name).trimmed().remove(QLatin1String("px")).toInt(&ok);
        return ok && value > 0 ? std::min(value, kMaxImageSide) : 0;
    };
    QTextCharFormat format = style.chr;
    format.setObjectType(ImageObject);
    format.setProperty(kImageKeyProp, key);
    format.setProperty(kImageWidthProp, dimension("width"));
    format.setProperty(kImageHeightProp, dimension("height"));
    format.setProperty(kImageRevisionProp, 0);
    format.clearProperty(QTextFormat::TextUnderlineStyle);
    beforeInline(style);
    // Every character showing this image is recorded so that imageArrived can lay them out again.
    m_owner.m_imagePositions[key].append(m_cursor.position());
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    m_blockEmpty = false;
    m_lineStart = false;
}

// ---------------------------------------------------------------------------

ContentDocument::ContentDocument(ContentContext context, QObject *parent)
    : QObject(parent), m_context(context), m_style(contextStyle(context))
{
    rebuild();
}

ContentDocument::~ContentDocument()
{
    // Replies still running belong to the manager, which may outlive us:
    // stop them without hearing back.
    for (const QPointer<QNetworkReply> &pointer : std::as_const(m_replies)) {
        QNetworkReply *reply = pointer.data();
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void ContentDocument::setHtml(const QString &fragment)
{
    // An unchanged fragment keeps the document, its focus and its selection.
    if (fragment == m_html)
        return;
    m_html = fragment;
    rebuild();
}

void ContentDocument::setTheme(const ContentTheme &theme)
{
    if (theme == m_theme)
        return;
    // rebuild clears the focus; it is set again afterwards and kept if the index still exists.
    const int focused = m_focused;
    m_theme = theme;
    rebuild();
    setFocusedElement(focused);
}

void ContentDocument::setLessonSetRoot(const AssetBundle *assets, const std::optional<QString> &customBasePath)
{
    m_assets = assets;
    m_customBasePath = customBasePath;
    // Keys resolve against the new root, so the image cache is emptied before rebuilding.
    m_images.clear();
    rebuild();
}

void ContentDocument::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    m_network = manager;
}

void ContentDocument::setTextWidth(qreal width)
{
    if (m_document->textWidth() != width)
        m_document->setTextWidth(width);
}

// Replaces the QTextDocument with a fresh one built from m_html, keeping the old text width.
// Everything derived from the old document is reset first, because the builder appends to the
// element list and image positions.
void ContentDocument::rebuild()
{
    // -1, no wrapping, until a width has been set.
    const qreal width = m_document ? m_document->textWidth() : -1;
    auto document = std::make_unique<SealedTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(m_style.documentMargin);
    document->setIndentWidth(kIndentWidth);
    QFont font = m_theme.font;
    font.setPixelSize(m_style.bodyPx);
    font.setWeight(m_style.bodyBold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    // Both object types are drawn by this object through intrinsicSize and drawObject.
    document->documentLayout()->registerHandler(LiveObject, this);
    document->documentLayout()->registerHandler(ImageObject, this);

    m_elements.clear();
    m_imagePositions.clear();
    m_focused = -1;
    m_selectionFrom = m_selectionTo = 0;
    m_document = std::move(document);

    // Nesting is limited on the UTF-8 bytes before gumbo sees them.
    const QByteArray source = limitNesting(m_html.toUtf8());
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0; // errors are not reported anywhere: do not collect them
    GumboOutput *output = gumbo_parse_with_options(&options, source.constData(), size_t(source.size()));
    // Laid out once, when asked, at the width it is asked for: not while it
    // is being built.
    m_document->setLayoutEnabled(false);
    // The old width goes on after layout is disabled, so the empty document is not laid out for
    // it.
    if (width != m_document->textWidth())
        m_document->setTextWidth(width);
    if (output) {
        if (output->root && output->root->type == GUMBO_NODE_ELEMENT)
            Builder(*this, *m_document).build(output->root);
        gumbo_destroy_output(&options, output);
    }
    m_document->setLayoutEnabled(true);
}

// ---------------------------------------------------------------------------
// Images

QString ContentDocument::requestImage(const QString &src)
{
    // Each source maps to a cache key; a key seen before returns at once, so an image used twice
    // loads once, and every refused or missing source shares the single key "rejected:".
    const ImageSource source = resolveImageSource(src, m_assets, m_customBasePath);
    QString key;
    switch (source.kind) {
    case ImageSource::Kind::Rejected:
    case ImageSource::Kind::Missing: key = QStringLiteral("rejected:"); break;
    case ImageSource::Kind::Web: key = QStringLiteral("web:") + source.location; break;
    case ImageSource::Kind::Asset: key = QStringLiteral("asset:") + source.location; break;
    case ImageSource::Kind::File: key = QStringLiteral("file:") + source.location; break;
    }
    if (m_images.contains(key))
        return key;
    ImageEntry &entry = m_images[key];
    // Failed until a branch succeeds: a source that cannot be read stays Failed and is drawn as a
    // crossed box.
    entry.state = ImageEntry::State::Failed;

    // The size is read first and scaling is asked for on decoding when a side passes 2048: a 4096
    // × 1024 image decodes at 2048 × 512.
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
            // An asset that cannot be loaded leaves the entry Failed without a report.
            store(decode(m_assets->loadBytes(source.location)));
        } catch (const Failure &) {
        }
        break;
    case ImageSource::Kind::File: {
        QFile file(source.location);
        // Files over 16 MiB are not read.
        if (!source.location.isEmpty() && file.size() <= kMaxImageBytes && file.open(QIODevice::ReadOnly))
            store(decode(file.readAll()));
        break;
    }
    case ImageSource::Kind::Web: {
        if (m_webRequests >= kMaxWebImages)
            break;
        ++m_webRequests;
        // Without a manager set from outside, one is created on first need and owned by this
        // object.
        if (!m_network) {
            if (!m_ownNetwork)
                m_ownNetwork = new QNetworkAccessManager(this);
            m_network = m_ownNetwork;
        }
        entry.state = ImageEntry::State::Pending;
        QNetworkRequest request{QUrl(source.location)};
        // Redirects are followed only when they are not less safe, such as https to http, and at
        // most five times; a transfer that stalls for 30 seconds times out.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setTransferTimeout(30000);
        QNetworkReply *reply = m_network->get(request);
        m_replies.append(reply);
        // Runs in the reply's context; once more than 16 MiB has arrived the reply is aborted, and
        // finished then reports the error.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxImageBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, key] { imageArrived(reply, key); });
        break;
    }
    }
    return key;
}

// Runs when a download ends, successfully or not: decodes as requestImage does, then changes a
// property on each character of the key so that their lines are laid out again at the new size.
void ContentDocument::imageArrived(QNetworkReply *reply, const QString &key)
{
    // deleteLater lets the reply be read to the end of this call.
    reply->deleteLater();
    m_replies.removeAll(reply);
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
    for (const int position : positions) {
        QTextCursor cursor(m_document.get());
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextCharFormat touch;
        // The revision is read and incremented per character, so the format really changes and the
        // layout redoes that line.
        touch.setProperty(kImageRevisionProp, cursor.charFormat().intProperty(kImageRevisionProp) + 1);
        cursor.mergeCharFormat(touch);
    }
    // layoutChanged is emitted only when some character showed the image.
    if (!positions.isEmpty())
        emit layoutChanged();
}

// When Ready, the natural size or the attribute sizes; with one attribute the other side keeps the
// aspect, so a 200 × 100 image with width 50 gets 50 × 25. Pending with both attributes reserves
// that size; anything else is a 24 × 24 placeholder.
QSizeF ContentDocument::imageSize(const QTextFormat &format) const
{
    const ImageEntry entry = m_images.value(format.stringProperty(kImageKeyProp));
    const int width = format.intProperty(kImageWidthProp);
    const int height = format.intProperty(kImageHeightProp);
    QSizeF size;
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
    // Scaled to the text width less both document margins: at width 300 and margin 8, a 400 × 200
    // image becomes 284 × 142; with no width set nothing is scaled.
    if (m_document->textWidth() > 0 && size.width() > available && available > 1)
        size = QSizeF(available, size.height() * available / size.width());
    return size;
}

// ---------------------------------------------------------------------------
// Drawing of the objects

namespace {

struct LabelMetrics
{
    QFont font;
    QString text;     // the label, elided when it cannot fit a line
    qreal textWidth = 0;
    qreal ascent = 0; // of the label font
    qreal chrome = 0; // border + padding on each side
    qreal margin = 0; // outside the border, left and right
    qreal above = 0;  // the box above the baseline
    qreal below = 0;  // and below it
    QSizeF size;      // of the object as the layout places it
};

// Computes the label's box from the format alone, so intrinsicSize, drawObject and elementRect
// agree on it.
LabelMetrics labelMetrics(const QTextDocument *doc, const QTextFormat &format)
{
    LabelMetrics m;
    const QTextCharFormat chr = format.toCharFormat();
    const QVariant labelFont = format.property(kLabelFontProp);
    // Formats without a stored label font fall back to their own font resolved against the
    // document's.
    m.font = labelFont.isValid() ? labelFont.value<QFont>() : chr.font().resolve(doc->defaultFont());
    const bool plain = format.boolProperty(kPlainProp);
    m.chrome = plain ? 0 : kBorder + kPadding;
    m.margin = plain ? 0 : kMarginH;
    const QFontMetricsF fm(m.font);
    m.text = format.stringProperty(kLabelProp);
    m.textWidth = fm.horizontalAdvance(m.text);
    // A label too wide for a line is elided: at width 300, margin 8 and a boxed label (chrome 3,
    // margin 1) there are 300 − 16 − 8 = 276 pixels.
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
    // With above 16, below 7 and halfX 4, objectAscent is 16 and the height 28; the layout then
    // places (28 + 4) / 2 = 16 above the baseline, exactly the box's part.
    const qreal objectAscent = std::max(m.above, m.below + halfX);
    m.size = QSizeF(m.textWidth + 2 * (m.chrome + m.margin), 2 * objectAscent - halfX);
    return m;
}

// The height the layout centres objects in.
qreal lineHeight(const QTextLine &line)
{
    // Leading counts only when the line includes it, and never below zero.
    return line.ascent() + line.descent() + (line.leadingIncluded() ? std::max<qreal>(0, line.leading()) : 0);
}

// The line an object character sits on.
QTextLine lineOf(const QTextDocument *doc, int position)
{
    // An invalid line results when the block has no layout yet.
    const QTextBlock block = doc->findBlock(position);
    if (!block.isValid() || !block.layout())
        return {};
    return block.layout()->lineForTextPosition(position - block.position());
}

} // namespace

QSizeF ContentDocument::intrinsicSize(QTextDocument *doc, int, const QTextFormat &format)
{
    if (format.objectType() == ImageObject)
        return imageSize(format);
    return labelMetrics(doc, format).size;
}

void ContentDocument::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                                 const QTextFormat &format)
{
    painter->save();
    // A Ready image is scaled into the rect; otherwise an outline is drawn, crossed when the load
    // failed and plain while it is pending.
    if (format.objectType() == ImageObject) {
        const ImageEntry entry = m_images.value(format.stringProperty(kImageKeyProp));
        if (entry.state == ImageEntry::State::Ready) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect, entry.image);
        } else {
            QPen pen(m_theme.placeholder, 1);
            painter->setPen(pen);
            const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
            painter->drawRect(box);
            if (entry.state == ImageEntry::State::Failed) {
                painter->drawLine(box.topLeft(), box.bottomRight());
                painter->drawLine(box.topRight(), box.bottomLeft());
            }
        }
        painter->restore();
        return;
    }

    const LabelMetrics m = labelMetrics(doc, format);
    const bool plain = format.boolProperty(kPlainProp);
    const auto kind = LiveKind(format.intProperty(kKindProp));
    const int index = format.intProperty(kIndexProp);
    // The layout centres AlignMiddle objects in the line box; the label goes
    // on the line's baseline instead, like the text around it.
    qreal baseline = rect.top() + m.above;
    if (const QTextLine line = lineOf(doc, posInDocument); line.isValid()) {
        const qreal lineTop = rect.top() - (lineHeight(line) - rect.height()) / 2;
        baseline = lineTop + line.ascent();
    }
    const QRectF box(rect.left() + m.margin, baseline - m.above, m.textWidth + 2 * m.chrome, m.above + m.below);
    // The selection is half-open: from is included, to is not.
    const bool selected = posInDocument >= m_selectionFrom && posInDocument < m_selectionTo;
    // Plain labels use the text colour, speech labels the accent and sound labels the sound
    // colour.
    const QColor colour = plain ? m_theme.text : kind == LiveKind::Speech ? m_theme.accent : m_theme.sound;

    // Antialiasing is off so the one-pixel dotted border, drawn half a pixel inside the box, stays
    // sharp.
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
    // The focused element gets a rounded ring two pixels outside its box.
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
    // Binary search over m_elements, which the builder fills in document order; -1 unless an
    // element sits exactly at `position`.
    const auto it = std::lower_bound(m_elements.cbegin(), m_elements.cend(), position,
                                     [](const LiveElement &e, int p) { return e.position < p; });
    if (it == m_elements.cend() || it->position != position)
        return -1;
    return int(it - m_elements.cbegin());
}

QRectF ContentDocument::elementRect(int index) const
{
    if (index < 0 || index >= m_elements.size())
        return {};
    const int position = m_elements.at(index).position;
    const QTextBlock block = m_document->findBlock(position);
    if (!block.isValid())
        return {};
    // Lays the document out up to this block if needed.
    const QPointF origin = m_document->documentLayout()->blockBoundingRect(block).topLeft();
    const int relative = position - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(relative);
    if (!line.isValid())
        return {};
    QTextCursor cursor(m_document.get());
    // A cursor's charFormat is that of the character before it, hence position + 1 to read the
    // object character's format.
    cursor.setPosition(position + 1);
    const LabelMetrics m = labelMetrics(m_document.get(), cursor.charFormat());
    // The box as drawn (see drawObject), with the space beside it.
    const qreal x = line.cursorToX(relative);
    const qreal baseline = line.y() + line.ascent();
    return QRectF(origin + QPointF(x, baseline - m.above), QSizeF(m.size.width(), m.above + m.below));
}

QFont ContentDocument::labelFont(int index) const
{
    if (index < 0 || index >= m_elements.size())
        return {};
    QTextCursor cursor(m_document.get());
    cursor.setPosition(m_elements.at(index).position + 1);
    return labelMetrics(m_document.get(), cursor.charFormat()).font;
}

int ContentDocument::elementAt(const QPointF &point) const
{
    if (m_elements.isEmpty())
        return -1;
    // hitTest may give the position on either side of an object, so the character at the hit and
    // the one before it are both tried, and the point must fall inside the drawn box.
    const int hit = m_document->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (hit < 0)
        return -1;
    for (const int candidate : {hit, hit - 1}) {
        const int index = indexAtPosition(candidate);
        if (index >= 0 && elementRect(index).contains(point))
            return index;
    }
    return -1;
}

// Plain text between two positions: blocks joined by '\n', collapsed blocks skipped, live labels
// given as their text and images left out.
QString ContentDocument::text(int from, int to) const
{
    if (from > to)
        std::swap(from, to);
    QString out;
    bool firstBlock = true;
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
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
                // Neighbouring objects with the same format share one fragment, so each object
                // character in range adds its label once.
                for (int i = start; i < end; ++i)
                    out += label;
            } else if (format.objectType() != ImageObject) {
                out += fragment.text().mid(start - fragment.position(), end - start);
            }
        }
    }
    // Line separators become newlines and no-break spaces plain spaces, so the text reads as
    // written.
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    out.replace(QChar::Nbsp, QLatin1Char(' '));
    out.remove(QChar::ObjectReplacementCharacter);
    return out;
}

QString ContentDocument::plainText() const
{
    return text(0, m_document->characterCount());
}

void ContentDocument::setFocusedElement(int index)
{
    // An index outside the element list clears the focus.
    m_focused = index >= 0 && index < m_elements.size() ? index : -1;
}

void ContentDocument::setSelection(int from, int to)
{
    // The ends are put in order, so from may be given after to.
    m_selectionFrom = std::min(from, to);
    m_selectionTo = std::max(from, to);
}

} // namespace content
