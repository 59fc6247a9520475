// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_builder.h"

#include "content/content_css.h"
#include "content/content_objects.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QTextBlock>
#include <QTextList>

#include <algorithm>
#include <cmath>

namespace content {

namespace {

// Limits that keep hostile markup from costing more than a page is worth.
constexpr int kMaxTableDepth = 4;     // deeper tables are drawn as plain blocks
// Nesting depth of list and indent levels: each nested list, dd, blockquote or figure adds one
// indent step, and every such step stops growing at 8.
constexpr int kMaxListIndent = 8;
// Items per QTextList; ensureBlock starts a fresh list every 500 items, so items 0, 500, 1000…
// each open a new list.
constexpr int kMaxListItems = 500;
// Grid width and row count that prepareTable considers; cells beyond the 64th column of a row and
// rows past the 500th are dropped.
constexpr int kMaxTableColumns = 64;
constexpr int kMaxTableRows = 500;
// Longest label textContent returns; it stops collecting once past this size and truncates the
// simplified text to it.
constexpr int kMaxLabelLength = 2000;

// The HTML white-space set (space, tab, LF, CR, FF); unlike QChar::isSpace it excludes no-break
// and other Unicode spaces, so those stay visible text.
bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

// A word longer than this gets invisible break opportunities: Qt's layout
// searches the whole rest of a word for a break on every line it wraps, so
// one word of 100,000 letters would take seconds.
constexpr int kLongestWord = 200;

// Characters that QTextDocument gives a meaning of its own (object, block and
// frame markers) never enter the document as text.
QChar sanitized(QChar c)
{
    // Each listed code point, and NUL, is swapped for U+FFFD, so markup text can never fake an
    // object, block or frame marker inside the document.
    const char16_t u = c.unicode();
    if (u == QChar::ObjectReplacementCharacter || u == 0xFDD0 || u == 0xFDD1 || u == QChar::ParagraphSeparator
        || u == 0)
        return QChar::ReplacementCharacter;
    return c;
}

// Takes the string by value so the loop can rewrite the caller's copy in place and return it.
QString sanitized(QString text)
{
    for (QChar &c : text)
        c = sanitized(c);
    return text;
}

// A run of text on its way into the document, made in one pass: characters
// are sanitized, and a word longer than kLongestWord gets break
// opportunities (zero-width spaces).
class TextRun
{
public:
    // Reserves room for the worst case: one zero-width space per 200 letters plus one extra
    // character, e.g. 1000 expected characters reserve 1006.
    explicit TextRun(qsizetype expected) { m_text.reserve(expected + expected / kLongestWord + 1); }

    // Sanitizes first, then counts letters since the last space or break; for a 450-letter word a
    // break goes before letters 201 and 401, so no piece exceeds 200.
    void append(QChar c)
    {
        c = sanitized(c);
        // A break opportunity already in the input resets the count like a space, so existing
        // zero-width spaces are not doubled.
        if (c.isSpace() || c == kBreakOpportunity) {
            m_word = 0;
        } else if (++m_word > kLongestWord) {
            m_text += kBreakOpportunity;
            m_word = 1;
        }
        m_text += c;
    }
    bool isEmpty() const { return m_text.isEmpty(); }
    const QString &text() const { return m_text; }
    void clear()
    {
        // clear keeps the reserved buffer, so insertPreText reuses one allocation for every line
        // of a pre block.
        m_text.clear(); // keeps its capacity
        m_word = 0;
    }

private:
    static constexpr QChar kBreakOpportunity{0x200B};
    QString m_text;
    int m_word = 0; // letters since the last space or break opportunity
};

// ---------------------------------------------------------------------------
// Small readers of the parse tree.

QString attribute(const GumboNode *node, const char *name, bool *present = nullptr)
{
    // With `present` the caller can tell an attribute that is absent from one that is present but
    // empty, as the hidden and href checks need.
    const GumboAttribute *attr = gumbo_get_attribute(&node->v.element.attributes, name);
    if (present)
        *present = attr != nullptr;
    return attr ? QString::fromUtf8(attr->value) : QString();
}

// The element's text as a label: all text below it, white space collapsed.
// Script and style text is no label text.
QString textContent(const GumboNode *node)
{
    // Walks the subtree with an explicit stack of (node, next child index) so deeply nested markup
    // cannot exhaust the call stack.
    QString out;
    std::vector<std::pair<const GumboNode *, unsigned>> stack{{node, 0}};
    // Stops collecting once the text passes the label limit, so a huge subtree costs no more than
    // about one label's worth of text.
    while (!stack.empty() && out.size() <= kMaxLabelLength) {
        auto &[current, next] = stack.back();
        const GumboVector &children = current->v.element.children;
        // All children of this node have been visited: pop it and resume its parent at the
        // parent's saved child index.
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
            // Children of script, style and template are never pushed, so their text never reaches
            // the label.
            if (tag != GUMBO_TAG_SCRIPT && tag != GUMBO_TAG_STYLE && tag != GUMBO_TAG_TEMPLATE)
                stack.emplace_back(child, 0);
            break;
        }
        default:
            break;
        }
    }
    // Collapses white space first and sanitizes after, then truncates, so the label never exceeds
    // kMaxLabelLength characters.
    QString label = sanitized(out.simplified());
    if (label.size() > kMaxLabelLength)
        label.truncate(kMaxLabelLength);
    return label;
}

// Copies the font with every property set explicitly: families (falling back to the single
// family), pixel or point size, weight, italic and style hint.
QFont explicitFont(const QFont &font)
{
    QFont out = font;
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
// The size of the font that carries a label's object character: the layout
// centres an AlignMiddle object on half the x-height of that font, which is
// chosen so that the object reaches as far below the baseline as the label's
// box does (`chrome` around the label on each side), and no further.
int carrierPixelSize(const QFont &label, qreal chrome)
{
    // Finding it loads several font engines, and pages share a few label
    // fonts: each is searched once per thread. Bounded, as fonts come from
    // the markup.
    thread_local QHash<QString, int> known;
    // The cache key combines the font's key with the chrome width, since the same font with and
    // without border and padding needs different carrier sizes.
    const QString key = label.key() + QLatin1Char('/') + QString::number(chrome);
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    const QFontMetricsF metrics(label);
    const qreal wanted = (metrics.ascent() + chrome) - (metrics.descent() + chrome); // half an x-height
    // The largest size (1 to 400 pixels) whose half x-height does not pass
    // `wanted`. The x-height grows with the size, so a binary search finds it
    // with a few fonts loaded, where trying every size loaded a font engine
    // (a fontconfig match) for each of them.
    QFont carrier = label;
    // Measures the label font at a trial pixel size; it sets `carrier` as a side effect, so only
    // the returned size matters afterwards.
    const auto tooTall = [&](int px) {
        carrier.setPixelSize(px);
        return QFontMetrics(carrier).xHeight() / 2. > wanted;
    };
    // Binary search over 1 to 400: e.g. if sizes up to 23 fit, the loop ends with low equal to 24
    // and the function returns 23, loading about nine fonts.
    int low = 1;    // every size below `low` fits
    int high = 401; // every size from `high` on is too tall (401: none found yet)
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (tooTall(middle))
            high = middle;
        else
            low = middle + 1;
    }
    // The cache is wiped rather than pruned when it reaches 256 entries, which keeps memory
    // bounded whatever font variety the markup asks for.
    if (known.size() >= 256)
        known.clear();
    // If even one pixel is too tall, low stays 1 and this still returns 1, never zero.
    const int size = std::max(1, low - 1);
    known.insert(key, size);
    return size;
}

} // namespace

// Recovers the written name of a tag Gumbo does not know; gumbo_tag_from_original_text narrows the
// piece to the bare tag name, and lower-casing makes <TTS> match "tts".
QByteArray unknownTagName(const GumboNode *node)
{
    GumboStringPiece piece = node->v.element.original_tag;
    if (!piece.data || piece.length == 0)
        return {};
    gumbo_tag_from_original_text(&piece);
    return QByteArray(piece.data, qsizetype(piece.length)).toLower();
}

QString elementLabel(const GumboNode *node)
{
    return textContent(node);
}

// Drives the whole conversion without recursion: each stack frame holds a node and its next child;
// table frames are advanced by stepTable, and leave runs when a frame is finished.
void ContentDocument::Builder::build(const GumboNode *root)
{
    Style rootStyle;
    rootStyle.fontPx = m_style.bodyPx;
    rootStyle.align = m_style.centred ? Qt::AlignHCenter : Qt::AlignLeft;

    QTextCursor edit(&m_doc);
    // One edit block around the whole build groups every insertion into a single undoable change
    // and defers layout until the end.
    edit.beginEditBlock();

    Frame rootFrame;
    rootFrame.node = root;
    rootFrame.style = rootStyle;
    m_stack.push_back(std::move(rootFrame));
    while (!m_stack.empty()) {
        Frame &frame = m_stack.back();
        if (frame.table) {
            stepTable(frame);
            continue;
        }
        const GumboVector &children = frame.node->v.element.children;
        if (frame.next >= children.length) {
            // The frame is moved out before pop_back destroys it, because leave still needs its
            // exit kind, style and margin.
            const Frame done = std::move(frame);
            m_stack.pop_back();
            leave(done);
            continue;
        }
        const auto *child = static_cast<const GumboNode *>(children.data[frame.next++]);
        // visit may push a new frame; the reference stays valid only because pushing at the back
        // of a deque never moves existing elements.
        visit(child, frame.style); // the deque keeps `frame` where it is
    }

    // Settles any line breaks still pending at the very end of the document.
    endLine();
    // A last block with nothing in it (after a table or a rule, or of an empty
    // fragment) would add a blank line.
    if (m_blockEmpty && m_cursor.block() == m_doc.lastBlock())
        collapseCurrentBlock();
    edit.endEditBlock();
}

void ContentDocument::Builder::visit(const GumboNode *node, const Style &parent)
{
    // Text nodes go to the pre or the normal text path depending on the inherited style; elements
    // may push a frame of their own.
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

// Clamps to 4..200 px and stores the rounded value as the character pixel size, e.g. 16 / 1.2 =
// 13.33 becomes 13 px while fontPx keeps 13.33 for later scaling.
void ContentDocument::Builder::setFontPx(Style &style, double px)
{
    px = std::clamp(px, 4.0, 200.0);
    style.fontPx = px;
    style.chr.setProperty(QTextFormat::FontPixelSize, int(std::lround(px)));
}

void ContentDocument::Builder::enterElement(const GumboNode *node, const Style &parent)
{
    const GumboTag tag = node->v.element.tag;
    // Only HTML-namespace elements are drawn; returning before any frame is pushed means an SVG or
    // MathML subtree is skipped entirely, text included.
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return; // SVG and MathML: not drawn
    switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE: case GUMBO_TAG_META: case GUMBO_TAG_LINK: case GUMBO_TAG_BASE:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_FRAME: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_CANVAS: case GUMBO_TAG_VIDEO: case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_INPUT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK:
    case GUMBO_TAG_KEYGEN: case GUMBO_TAG_BGSOUND: case GUMBO_TAG_DATALIST: case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL: case GUMBO_TAG_WBR: case GUMBO_TAG_MENUITEM:
        // These tags push no frame, so nothing inside them is ever visited or drawn.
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
    case GUMBO_TAG_UNKNOWN: {
        const QByteArray name = unknownTagName(node);
        if (name == "tts") {
            insertLive(node, LiveKind::Speech, parent);
            return;
        }
        // An mp3 element becomes a live sound object only when the context enables sound;
        // otherwise it falls through and its children are drawn as ordinary text.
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
    attribute(node, "hidden", &hiddenAttr);
    if (hiddenAttr)
        return;

    // Tables nest up to four deep; beyond that, or when prepareTable finds no cells, the table
    // falls through and is drawn as an ordinary block.
    if (tag == GUMBO_TAG_TABLE && m_tableDepth < kMaxTableDepth) {
        if (std::unique_ptr<TableWalk> table = prepareTable(node)) {
            Frame frame;
            frame.node = node;
            frame.style = parent;
            frame.table = std::move(table);
            // A list item still waiting for its block gets it now, so its bullet stands before the
            // table rather than disappearing.
            materializeItem(parent);
            endLine();
            m_stack.push_back(std::move(frame));
            return;
        }
    }

    bool block = false;
    double margin = 0;
    const double em = parent.fontPx;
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
        // Only an outermost list gets a margin of one em; nested lists sit flush against their
        // parent item.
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
    // Heading level is not inherited, so a span inside an h2 does not reopen heading margins or
    // block heading levels.
    style.heading = 0;
    applyTagStyle(tag, node, style, block);
    bool hidden = false;
    bool hasCss = false;
    const QString css = attribute(node, "style", &hasCss);
    if (hasCss)
        applyCss(css, style, block, &hidden);
    if (hidden)
        return;
    // Heading margins follow the heading's own font size: an h2 at a 16 px body is 24 px and gets
    // 0.83 × 24 ≈ 19.9 px above and below.
    if (style.heading > 0) {
        static constexpr double headingMargins[] = {0.67, 0.83, 1.0, 1.33, 1.67, 2.33};
        margin = headingMargins[style.heading - 1] * style.fontPx;
    }

    Frame frame;
    frame.node = node;
    if (block) {
        openBlock(margin);
        frame.exit = Exit::Block;
        frame.bottomMargin = margin;
    } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        // A td or th reached here belongs to a table drawn flat; a pending space after each cell
        // keeps neighbouring cells' text from running together.
        frame.exit = Exit::SpaceAfter; // a table drawn flat: cells side by side
    }

    switch (tag) {
    case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DIR: case GUMBO_TAG_MENU: {
        ListContext list;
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
            // Counts the enclosing bullet lists (Qt's disc, circle and square styles form one
            // contiguous enum range) to pick the next shape, so the third nested ul gets squares
            // and the fourth discs again.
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
        // m_listFloor is the list count when the current table cell began, so an li whose list
        // lies outside the cell counts as having no list and opens its own.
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
            style.indent = m_lists.back().format.indent();
        }
        frame.listIndex = int(m_lists.size()) - 1;
        // The item's block is created lazily: m_pendingItem makes the next ensureBlock add that
        // block to this list.
        m_pendingItem = frame.listIndex;
        frame.exit = Exit::ListItem;
        break;
    default:
        break;
    }

    frame.style = std::move(style);
    m_stack.push_back(std::move(frame));
}

// Adjusts only the style copy for this element; align attributes are honoured only on block
// elements, and unknown values leave the inherited alignment.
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
        // small and big scale relative to the inherited size, so nesting compounds: two smalls at
        // 16 px give about 11.1 px.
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
        // Relies on GUMBO_TAG_H1 to H6 being consecutive in the enum to turn the tag into a level
        // from 1 to 6.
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

// Handles a subset of inline CSS; unknown properties and values are ignored, and `hidden` must
// point at a flag because display or visibility may set it.
void ContentDocument::Builder::applyCss(const QString &css, Style &style, bool block, bool *hidden)
{
    QTextCharFormat &chr = style.chr;
    bool colorSet = false;
    std::optional<QColor> background;
    const QStringList declarations = css.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &declaration : declarations) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        // A declaration without a colon, or one starting with a colon, has no property name and is
        // skipped.
        if (colon <= 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).trimmed();
        // !important is removed wherever it appears and ignored, since inline declarations here
        // have no competing rules.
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
            // Numeric weights of 600 or more are bold and any other number is normal, e.g. "700"
            // bold and "400" normal; unrecognised words leave the weight as it was.
            const std::optional<double> number = parseNumber(lower);
            if (lower == QLatin1String("bold") || lower == QLatin1String("bolder") || (number && *number >= 600))
                chr.setFontWeight(QFont::Bold);
            else if (lower == QLatin1String("normal") || lower == QLatin1String("lighter") || number)
                chr.setFontWeight(QFont::Normal);
        } else if (property == QLatin1String("font-style")) {
            chr.setFontItalic(lower == QLatin1String("italic") || lower == QLatin1String("oblique"));
        } else if (property == QLatin1String("text-decoration") || property == QLatin1String("text-decoration-line")) {
            // "none" clears both lines first, so a value like "none underline" still ends
            // underlined.
            if (lower.contains(QLatin1String("none"))) {
                chr.setFontUnderline(false);
                chr.setFontStrikeOut(false);
            }
            if (lower.contains(QLatin1String("underline")))
                chr.setFontUnderline(true);
            if (lower.contains(QLatin1String("line-through")))
                chr.setFontStrikeOut(true);
        } else if (property == QLatin1String("font-size")) {
            // Relative units resolve against the inherited pixel size, which parseLength receives
            // as its reference.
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
            // pre, pre-wrap and pre-line all switch on preserved white space; other values leave
            // the inherited setting.
            if (lower.startsWith(QLatin1String("pre")))
                style.pre = true;
            else if (lower == QLatin1String("normal") || lower == QLatin1String("nowrap"))
                style.pre = false;
        } else if (property == QLatin1String("display") || property == QLatin1String("visibility")) {
            if (lower == QLatin1String("none") || lower == QLatin1String("hidden"))
                *hidden = true;
        }
    }
    // A background fills the whole block on block elements and only the glyphs on inline ones.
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

// Undoes what enterElement set up, according to the frame's exit kind; List and ListItem exits
// must keep m_pendingItem inside the list stack.
void ContentDocument::Builder::leave(const Frame &frame)
{
    switch (frame.exit) {
    case Exit::None:
        break;
    case Exit::SpaceAfter:
        pendSpace(frame.style.chr);
        break;
    case Exit::Block:
        closeBlock(frame.bottomMargin);
        break;
    case Exit::List:
        if (!m_lists.empty())
            m_lists.pop_back();
        // A pending item that pointed at the list just popped would index past m_lists, so it is
        // dropped.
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
        closeBlock(0);
        break;
    case Exit::Cell:
        endLine();
        // An item still pending at the end of a cell must not turn the next cell's first block
        // into a list item.
        m_pendingItem = -1;
        break;
    }
}

// Places every cell on an HTML-style grid, honouring row and column spans, and builds the table
// format; it returns nullptr when no cell is found so the caller draws the table flat.
std::unique_ptr<ContentDocument::Builder::TableWalk> ContentDocument::Builder::prepareTable(const GumboNode *node)
{
    auto walk = std::make_unique<TableWalk>();
    TableWalk &frame = *walk;
    std::vector<const GumboNode *> rows;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;
        switch (child->v.element.tag) {
        case GUMBO_TAG_CAPTION:
            // Only the first caption is used; any later one is ignored.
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
    // Rows beyond the limit are dropped before the grid is built, so every row index used below
    // stays within `taken`.
    if (rows.size() > size_t(kMaxTableRows))
        rows.resize(size_t(kMaxTableRows));

    // The grid as HTML lays it out: spans take their cells in later rows.
    const int rowCount = int(rows.size());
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
            // Skips slots claimed by row spans from earlier rows: if row 0 has a cell with rowspan
            // 2 in column 0, the first cell of row 1 lands in column 1.
            while (column < kMaxTableColumns && taken[size_t(r)][size_t(column)])
                ++column;
            if (column >= kMaxTableColumns)
                break;
            const auto span = [&](const char *name, int limit) {
                bool ok = false;
                const int value = attribute(cell, name).trimmed().toInt(&ok);
                return ok && value > 1 ? std::min(value, limit) : 1;
            };
            // Spans are clipped to the space left: a colspan of 100 at column 60 becomes 4, and a
            // rowspan never reaches past the last row.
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
        return nullptr;

    frame.rows = rowCount;
    frame.columns = columns;

    bool has = false;
    const QString border = attribute(node, "border", &has).trimmed();
    QTextTableFormat format;
    format.setBorderCollapse(true);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(m_theme.rule);
    // Only a border attribute of exactly "0" removes the border; any other value, or none, gives a
    // one-pixel rule-coloured border.
    format.setBorder(has && border == QLatin1String("0") ? 0 : 1);
    format.setCellSpacing(0);
    bool paddingOk = false;
    const double padding = attribute(node, "cellpadding").trimmed().toDouble(&paddingOk);
    // Invalid cellpadding falls back to 4 px; valid values are clamped to 0..32.
    frame.cellPadding = paddingOk ? std::clamp(padding, 0.0, 32.0) : 4.0;
    format.setCellPadding(frame.cellPadding);
    const QString align = attribute(node, "align").trimmed().toLower();
    if (align == QLatin1String("center"))
        format.setAlignment(Qt::AlignHCenter);
    else if (align == QLatin1String("right"))
        format.setAlignment(Qt::AlignRight);
    frame.format = format;
    return walk;
}

// Advances a table one step per call so the main loop stays flat: stage 0 may push the caption,
// stage 1 inserts the table, then each call pushes one cell, and the last call leaves the table.
void ContentDocument::Builder::stepTable(Frame &tableFrame)
{
    TableWalk &frame = *tableFrame.table;
    if (frame.stage == 0) {
        frame.stage = 1;
        if (frame.caption) {
            Frame caption;
            caption.node = frame.caption;
            caption.style = tableFrame.style;
            caption.style.align = Qt::AlignHCenter;
            caption.exit = Exit::Block;
            // The caption is pushed as an ordinary block frame before the table exists, so it is
            // drawn above the table.
            openBlock(0);
            m_stack.push_back(std::move(caption)); // `tableFrame` stays valid in the deque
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
        QTextTableFormat format = frame.format;
        // The margin gathered before the table becomes its top margin, except at the very start of
        // the flow.
        format.setTopMargin(m_atFlowStart ? 0 : m_pendingMargin);
        // Cleared before insertTable, so a table directly following another does not move its
        // margin onto the earlier table.
        m_afterTable = nullptr;
        frame.table = m_cursor.insertTable(frame.rows, frame.columns, format);
        for (const Placement &cell : frame.cells)
            if (cell.rowSpan > 1 || cell.columnSpan > 1)
                frame.table->mergeCells(cell.row, cell.column, cell.rowSpan, cell.columnSpan);
        ++m_tableDepth;
        frame.savedListFloor = m_listFloor;
        // Lists open outside the table are placed below the floor, so list items inside cells do
        // not join them.
        m_listFloor = int(m_lists.size());
        frame.savedCell = m_cell;
    }
    if (frame.cellIndex < frame.cells.size()) {
        const Placement &placement = frame.cells[frame.cellIndex++];
        QTextTableCell cell = frame.table->cellAt(placement.row, placement.column);
        const bool header = placement.node->v.element.tag == GUMBO_TAG_TH;

        Style style = tableFrame.style;
        style.indent = 0;
        style.pre = false;
        style.heading = 0;
        style.blockBackground = QBrush();
        style.align = header ? Qt::AlignHCenter : Qt::AlignLeft;
        // Cells start from a fresh style (no indent, pre, heading or background) and take only
        // their own tag and CSS, with th centred by default.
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

        // A CSS background goes on the cell format, not on a block, and is cleared from the style
        // so inner blocks do not paint it again.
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
        // A hidden cell keeps its grid slot and format but gets no content frame.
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
    // Remembered so ensureBlock can move the next block's top margin onto this table as its bottom
    // margin.
    m_afterTable = frame.table;
    --m_tableDepth;
    m_listFloor = frame.savedListFloor;
    m_cell = frame.savedCell;
    m_stack.pop_back();
}

// Clears every pending space, break and margin so nothing from before a cell, or from inside a
// table, leaks into the new flow.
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

// Margins merge by maximum, as in CSS: a p's 16 px bottom margin followed by another p's 16 px top
// margin gives 16 px, not 32.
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

// Creates the block content will go into only when content actually arrives, so empty elements
// leave no empty blocks.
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
    // A rule is never a list item; a list item's block gets indent 0 because the list format
    // carries the indent.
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
    // An empty current block is reused by reformatting it, which avoids a blank block at the start
    // of a document or cell.
    if (m_blockEmpty) {
        m_cursor.setBlockFormat(format);
        if (!firstBlockOfCell())
            m_cursor.setBlockCharFormat(blockChar);
    } else {
        m_cursor.insertBlock(format, blockChar);
    }
    // The first item creates the list; later items join it until every 500th item starts a new
    // QTextList.
    if (item) {
        ListContext &list = m_lists[size_t(m_pendingItem)];
        // Adding an item costs Qt time in proportion to the list's length:
        // a very long list goes on as a fresh list (a numbered one then
        // counts from 1 again).
        if (!list.list || list.items % kMaxListItems == 0)
            list.list = m_cursor.createList(list.format);
        else
            list.list->add(m_cursor.block());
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

// Forces the pending item's block to exist now, then marks it used and asks for a new block, so
// what follows starts on a line of its own.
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

void ContentDocument::Builder::collapseCurrentBlock()
{
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    // kCollapsedProp marks the block as collapsed for any code that reads the finished document.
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

// Plain labels have no border or padding around them, so their carrier size is computed with zero
// chrome.
QFont ContentDocument::Builder::carrierFont(const QFont &label, bool plain)
{
    QFont carrier = label;
    carrier.setPixelSize(carrierPixelSize(label, plain ? 0 : kBorder + kPadding));
    return carrier;
}

// Line breaks wait until more content follows: a break that ends a block
// makes no empty line, as in a browser.
void ContentDocument::Builder::flushBreaks()
{
    if (m_pendingBreaks == 0)
        return;
    ensureBlock(m_breakStyle);
    // Pending breaks become Unicode line separators, which break the line inside the block without
    // starting a new block.
    m_cursor.insertText(QString(m_pendingBreaks, QChar::LineSeparator), m_breakStyle.chr);
    m_pendingBreaks = 0;
    m_blockEmpty = false;
    m_lineStart = true;
    m_pendingSpace = false;
}

// At the end of a block one pending break is dropped: text followed by three newlines at the end
// of a pre block gives two line separators, so one break adds no empty line.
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
    // Only the first space in a run is kept, so the space carries the format of the text that
    // produced it.
    if (m_pendingSpace)
        return;
    m_pendingSpace = true;
    m_spaceFormat = format;
}

// Settles breaks and the block, then resolves a pending space; a true result means the space has
// the caller's format and the caller should prepend it to its own text.
bool ContentDocument::Builder::beforeInline(const Style &style, bool canJoin)
{
    flushBreaks();
    ensureBlock(style);
    const bool space = m_pendingSpace && !m_lineStart;
    m_pendingSpace = false;
    if (!space)
        return false;
    // Joining the space into the caller's text saves one insertText call and one fragment per word
    // gap.
    if (canJoin && m_spaceFormat == style.chr)
        return true; // the caller puts it in front of its own text
    // A space in a different format is inserted separately, so for example an underline does not
    // extend into the gap before a link.
    m_cursor.insertText(QStringLiteral(" "), m_spaceFormat);
    return false;
}

void ContentDocument::Builder::insertText(const QString &raw, const Style &style)
{
    const auto firstVisible = std::find_if_not(raw.cbegin(), raw.cend(), isHtmlSpace);
    // White space alone only pends a space; nothing is inserted until visible content follows on
    // the same line.
    if (firstVisible == raw.cend()) {
        if (!raw.isEmpty())
            pendSpace(style.chr);
        return;
    }
    if (firstVisible != raw.cbegin())
        pendSpace(style.chr);

    // One extra character is reserved for the joined leading space.
    TextRun run(raw.size() + 1);
    if (beforeInline(style, true))
        run.append(QLatin1Char(' '));
    bool space = false;
    // Each run of HTML white space collapses to a single space: "  hello   world " pends a space,
    // inserts "hello world", then pends a trailing one.
    for (auto it = firstVisible; it != raw.cend(); ++it) {
        if (isHtmlSpace(*it)) {
            space = true;
            continue;
        }
        if (space) {
            run.append(QLatin1Char(' '));
            space = false;
        }
        run.append(*it);
    }
    m_cursor.insertText(run.text(), style.chr);
    if (space)
        pendSpace(style.chr);
    m_blockEmpty = false;
    m_lineStart = false;
}

// Keeps white space as written, drops carriage returns, and turns each newline into a pending
// break so a final newline before the end of a block makes no empty line.
void ContentDocument::Builder::insertPreText(const QString &raw, const Style &style)
{
    if (raw.isEmpty())
        return;
    TextRun run(raw.size());
    const auto emitRun = [&] {
        if (run.isEmpty())
            return;
        beforeInline(style);
        m_cursor.insertText(run.text(), style.chr);
        run.clear();
        m_blockEmpty = false;
        m_lineStart = false;
    };
    for (QChar c : raw) {
        if (c == QLatin1Char('\r'))
            continue;
        if (c == QLatin1Char('\n')) {
            emitRun();
            // The block is created before the break is counted, so a pre starting with a newline
            // still takes its style.
            ensureBlock(style);
            m_breakStyle = style;
            ++m_pendingBreaks;
            continue;
        }
        run.append(c);
    }
    emitRun();
}

// Breaks already pending are written first, so repeated br elements each yield a visible line
// break while the last one waits.
void ContentDocument::Builder::lineBreak(const Style &style)
{
    flushBreaks();
    ensureBlock(style);
    m_breakStyle = style;
    ++m_pendingBreaks;
    m_pendingSpace = false;
}

void ContentDocument::Builder::rule(const Style &style)
{
    // The rule gets its own block, with the rule margin above and below merged with neighbouring
    // margins.
    openBlock(m_style.ruleMargin);
    m_ruleNext = true;
    ensureBlock(style);
    m_ruleNext = false;
    // Marked non-empty so the following content opens a new block instead of reusing the one-pixel
    // rule block.
    m_blockEmpty = false;
    closeBlock(m_style.ruleMargin);
}

// Inserts one object character in the given format, after the usual pending space and block
// handling.
void ContentDocument::Builder::insertObject(const QTextCharFormat &format, const Style &style)
{
    beforeInline(style);
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    m_blockEmpty = false;
    m_lineStart = false;
}

void ContentDocument::Builder::insertLive(const GumboNode *node, LiveKind kind, const Style &style)
{
    LiveElement element;
    element.kind = kind;
    element.label = textContent(node);
    element.attribute = attribute(node, kind == LiveKind::Speech ? "word" : "src");
    // Speech activates with its label when the context says so, otherwise with the attribute (word
    // for speech, src for sound).
    element.activation = kind == LiveKind::Speech && m_style.speechSpeaksLabel ? element.label : element.attribute;

    QTextCharFormat format = style.chr;
    format.setObjectType(LiveObject);
    format.setProperty(kLabelProp, element.label);
    // The index is the element's position in m_elements, which the push_back below appends to,
    // keeping the two in step.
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
    // Underline and background are cleared so the object is not decorated like surrounding link or
    // marker text.
    format.clearProperty(QTextFormat::TextUnderlineStyle);
    format.clearProperty(QTextFormat::BackgroundBrush);

    beforeInline(style);
    // Taken after beforeInline has inserted any space, so it is the position of the object
    // character itself.
    element.position = m_cursor.position();
    m_owner.m_elements.push_back(std::move(element));
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    m_blockEmpty = false;
    m_lineStart = false;
}

void ContentDocument::Builder::insertImage(const GumboNode *node, const Style &style)
{
    // requestImage returns a key, and every position using that key is recorded so one image
    // request serves each occurrence.
    const QString key = m_owner.requestImage(attribute(node, "src"));
    const auto dimension = [&](const char *name) {
        bool ok = false;
        // Accepts "120" or "120px" and caps at kMaxImageSide; missing, invalid or non-positive
        // values become 0.
        const int value = attribute(node, name).trimmed().remove(QLatin1String("px")).toInt(&ok);
        return ok && value > 0 ? std::min(value, kMaxImageSide) : 0;
    };
    QTextCharFormat format = style.chr;
    format.setObjectType(ImageObject);
    format.setProperty(kImageKeyProp, key);
    format.setProperty(kImageWidthProp, dimension("width"));
    format.setProperty(kImageHeightProp, dimension("height"));
    // Each image object starts at revision 0.
    format.setProperty(kImageRevisionProp, 0);
    format.clearProperty(QTextFormat::TextUnderlineStyle);
    beforeInline(style);
    m_owner.m_imagePositions[key].append(m_cursor.position());
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    m_blockEmpty = false;
    m_lineStart = false;
}


} // namespace content
