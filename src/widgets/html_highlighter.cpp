// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/html_highlighter.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

// Block state: the kind of tag the scan is inside (none, ordinary, speech,
// sound) in the low two bits, the open quote of an attribute value in the
// next two, and a flag for an open comment.
enum TagKind { OutsideTag = 0, OrdinaryTag = 1, SpeechTag = 2, SoundTag = 3 };
enum Quote { NoQuote = 0, DoubleQuote = 1, SingleQuote = 2 };
constexpr int kCommentFlag = 16;

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':');
}

// Whether a fixed-pitch font draws `c` as one glyph of its own, where the
// text shaper would put it: tabs, Latin, Greek and Cyrillic letters, digits
// and the common punctuation. Combining marks, joiners, direction marks,
// controls, soft hyphens, surrogates and the scripts whose letters join or
// reorder all need the shaper.
bool drawsAlone(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x20 && u < 0x7F) || u == u'\t')
        return true;
    if (u >= 0xA0 && u < 0x300)
        return u != 0xAD;
    const bool plainRange = (u >= 0x370 && u <= 0x482) || (u >= 0x48A && u <= 0x52F) // Greek, Cyrillic
                          || (u >= 0x2010 && u <= 0x2027) || (u >= 0x2030 && u <= 0x205E) // punctuation
                          || u == 0x20AC; // euro sign
    return plainRange && c.isPrint();
}

bool isRightToLeft(QChar c)
{
    switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
        return true;
    default:
        return false;
    }
}

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Adds to `ranges`, in `format`, the stretches of `text` that look the same
// laid out without the text shaper: runs of words (split at spaces and tabs)
// of characters that draw alone, with the spaces around them. A word holding
// anything else goes to the shaper whole, with the space before it (a mark
// at the word's start belongs to that space); a line holding right-to-left
// letters goes to it entirely, as the shaper mirrors the brackets among them.
void addUnshapedStretches(QStringView text, const QTextCharFormat &format, QList<QTextLayout::FormatRange> &ranges)
{
    const qsizetype first = ranges.size();
    const int n = int(text.size());
    int stretch = 0;
    int i = 0;
    while (i < n) {
        int j = i;
        bool alone = true;
        for (; j < n && !isSpace(text[j]); ++j) {
            if (drawsAlone(text[j]))
                continue;
            if (isRightToLeft(text[j])) {
                ranges.resize(first);
                return;
            }
            alone = false;
        }
        if (!alone) {
            const int shapedFrom = std::max(i - 1, 0);
            if (shapedFrom > stretch)
                ranges.append({stretch, shapedFrom - stretch, format});
            stretch = j;
        }
        while (j < n && isSpace(text[j]))
            ++j;
        i = j;
    }
    if (n > stretch)
        ranges.append({stretch, n - stretch, format});
}

} // namespace

HtmlHighlighter::Colors HtmlHighlighter::Colors::forBackground(bool dark)
{
    if (dark)
        return {QColor(0xCE, 0x93, 0xD8), QColor(0xFF, 0xCC, 0x80), QColor(0xA5, 0xD6, 0xA7), QColor(0x90, 0xCA, 0xF9),
                QColor(0x80, 0xCB, 0xC4), QColor(0xA0, 0xA0, 0xA0), QColor(0xF4, 0x8F, 0xB1)};
    return {QColor(0x7B, 0x1F, 0xA2), QColor(0x9A, 0x50, 0x00), QColor(0x2E, 0x7D, 0x32), QColor(0x15, 0x65, 0xC0),
            QColor(0x00, 0x69, 0x5C), QColor(0x75, 0x75, 0x75), QColor(0xAD, 0x14, 0x57)};
}

HtmlHighlighter::HtmlHighlighter(QTextDocument *document) : QObject(document), m_document(document)
{
    connect(document, &QTextDocument::contentsChange, this, &HtmlHighlighter::contentsChanged);
    m_unshaped.setFontStyleStrategy(QFont::PreferNoShaping);
    setColors(Colors::forBackground(false));
}

void HtmlHighlighter::rehighlight()
{
    if (m_document)
        rehighlight(m_document->firstBlock(), m_document->characterCount());
}

void HtmlHighlighter::contentsChanged(int from, int, int added)
{
    if (m_document)
        rehighlight(m_document->findBlock(from), from + added);
}

void HtmlHighlighter::rehighlight(QTextBlock block, int end)
{
    QList<QTextLayout::FormatRange> ranges;
    while (block.isValid()) {
        const QTextBlock previous = block.previous();
        const int start = previous.isValid() ? std::max(previous.userState(), 0) : 0;
        ranges.clear();
        const QString text = block.text();
        const bool overlong = text.size() > kMaxColouredLine;
        const int state = scan(text, start, overlong ? nullptr : &ranges);
        if (overlong)
            addUnshapedStretches(text, m_unshaped, ranges);
        QTextLayout *layout = block.layout();
        layout->setCacheEnabled(overlong);
        if (layout->formats() != ranges) {
            layout->setFormats(ranges);
            // Inside a change this only widens the range the layout redoes.
            m_document->markContentsDirty(block.position(), block.length());
        }
        const bool stateChanged = block.userState() != state;
        block.setUserState(state);
        if (!stateChanged && block.position() + block.length() > end)
            break;
        block = block.next();
    }
}

void HtmlHighlighter::setColors(const Colors &colors)
{
    m_tag = {};
    m_tag.setForeground(colors.tag);
    m_attributeName = {};
    m_attributeName.setForeground(colors.attributeName);
    m_attributeValue = {};
    m_attributeValue.setForeground(colors.attributeValue);
    m_speechTag = {};
    m_speechTag.setForeground(colors.speechTag);
    m_speechTag.setFontWeight(QFont::Bold);
    m_soundTag = {};
    m_soundTag.setForeground(colors.soundTag);
    m_soundTag.setFontWeight(QFont::Bold);
    m_comment = {};
    m_comment.setForeground(colors.comment);
    m_comment.setFontItalic(true);
    m_entity = {};
    m_entity.setForeground(colors.entity);
    rehighlight();
}

int HtmlHighlighter::scan(QStringView text, int state, QList<QTextLayout::FormatRange> *ranges) const
{
    // Neighbouring pieces of one colour make one range.
    const auto setFormat = [ranges](int start, int length, const QTextCharFormat &format) {
        if (length <= 0 || !ranges)
            return;
        if (!ranges->isEmpty()) {
            QTextLayout::FormatRange &last = ranges->last();
            if (last.start + last.length == start && last.format == format) {
                last.length += length;
                return;
            }
        }
        ranges->append({start, length, format});
    };
    bool comment = state & kCommentFlag;
    int kind = state & 3;
    int quote = (state >> 2) & 3;
    const int n = int(text.size());
    const auto tagFormat = [&]() -> const QTextCharFormat & {
        return kind == SpeechTag ? m_speechTag : kind == SoundTag ? m_soundTag : m_tag;
    };

    int i = 0;
    while (i < n) {
        if (comment) {
            const int close = int(text.indexOf(QStringLiteral("-->"), i));
            const int end = close < 0 ? n : close + 3;
            setFormat(i, end - i, m_comment);
            i = end;
            if (close >= 0)
                comment = false;
            continue;
        }
        if (kind == OutsideTag) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('&')) {
                // An entity: up to its semicolon, if one follows soon (looked
                // for only that far: a line of ampersands stays linear).
                const int semi = int(text.mid(i, 11).indexOf(QLatin1Char(';')));
                if (semi > 0) {
                    setFormat(i, semi + 1, m_entity);
                    i += semi + 1;
                    continue;
                }
                ++i;
                continue;
            }
            if (c != QLatin1Char('<')) {
                ++i;
                continue;
            }
            if (text.mid(i, 4) == QLatin1String("<!--")) {
                comment = true;
                continue;
            }
            int j = i + 1;
            if (j < n && text.at(j) == QLatin1Char('/'))
                ++j;
            const int nameStart = j;
            while (j < n && isNameChar(text.at(j)))
                ++j;
            if (j == nameStart && !(j < n && text.at(j) == QLatin1Char('!'))) {
                ++i; // a lone '<' in text
                continue;
            }
            const QStringView name = text.mid(nameStart, j - nameStart);
            const auto is = [name](QLatin1String tag) { return name.compare(tag, Qt::CaseInsensitive) == 0; };
            kind = is(QLatin1String("tts")) ? SpeechTag : is(QLatin1String("mp3")) ? SoundTag : OrdinaryTag;
            setFormat(i, j - i, tagFormat());
            i = j;
            continue;
        }
        // Inside a tag.
        if (quote != NoQuote) {
            const QChar q = quote == DoubleQuote ? QLatin1Char('"') : QLatin1Char('\'');
            const int close = int(text.indexOf(q, i));
            const int end = close < 0 ? n : close + 1;
            setFormat(i, end - i, m_attributeValue);
            i = end;
            if (close >= 0)
                quote = NoQuote;
            continue;
        }
        const QChar c = text.at(i);
        if (c == QLatin1Char('>') || c == QLatin1Char('/')) {
            setFormat(i, 1, tagFormat());
            if (c == QLatin1Char('>'))
                kind = OutsideTag;
            ++i;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c == QLatin1Char('"') ? DoubleQuote : SingleQuote;
            setFormat(i, 1, m_attributeValue);
            ++i;
        } else if (isNameChar(c)) {
            int j = i;
            while (j < n && isNameChar(text.at(j)))
                ++j;
            setFormat(i, j - i, m_attributeName);
            i = j;
        } else {
            ++i;
        }
    }
    return (comment ? kCommentFlag : 0) | (quote << 2) | kind;
}
