// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_prepass.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

namespace content {

namespace {

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool oneOf(const QByteArray &name, const QSet<QByteArray> &names)
{
    return names.contains(name);
}

// Elements that are never open: void elements, and those that close by
// themselves or cannot nest without a counted element around them.
bool uncountedTag(const QByteArray &name)
{
    static const QSet<QByteArray> names{
        "area", "base", "br", "col", "embed", "hr", "img", "image", "input", "link", "meta", "param", "source",
        "track", "wbr", "keygen", "basefont", "bgsound", "frame", "p", "li", "dt", "dd", "option", "optgroup",
        "tr", "td", "th", "tbody", "thead", "tfoot", "colgroup", "caption", "a", "html", "head", "body"};
    return oneOf(name, names);
}

// Elements whose content the tokenizer reads as text up to their end tag (in
// HTML content; inside SVG and MathML they are ordinary elements).
bool rawTextTag(const QByteArray &name)
{
    static const QSet<QByteArray> names{"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                                        "noframes"};
    return oneOf(name, names);
}

// Elements the tree builder keeps in its list of active formatting elements,
// to be opened again after whatever closed them.
bool formattingTag(const QByteArray &name)
{
    static const QSet<QByteArray> names{"b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                                        "strong", "tt", "u"};
    return oneOf(name, names);
}

// Elements an end tag does not close through: the parser ignores an end tag
// whose element lies below one of them.
bool scopeBoundary(const QByteArray &name, bool tableEndTag)
{
    static const QSet<QByteArray> tableScope{"html", "table", "template"};
    static const QSet<QByteArray> scope{"applet", "caption", "html", "table", "td", "th", "marquee", "object",
                                        "template", "foreignobject", "desc", "title", "mi", "mo", "mn", "ms",
                                        "mtext", "annotation-xml"};
    return oneOf(name, tableEndTag ? tableScope : scope);
}

// Elements that start a new section of the formatting list.
bool markerTag(const QByteArray &name)
{
    static const QSet<QByteArray> names{"applet", "object", "marquee", "template"};
    return oneOf(name, names);
}

bool liveTag(const QByteArray &name)
{
    return name == "tts" || name == "mp3";
}

// The attributes the renderer reads; a tag over the attribute limit keeps these.
bool usedAttribute(const QByteArray &name)
{
    static const QSet<QByteArray> names{"word", "src", "style", "href", "hidden", "align", "type", "color",
                                        "colspan", "rowspan", "border", "cellpadding", "bgcolor", "width",
                                        "height"};
    return oneOf(name, names);
}

struct Attribute
{
    qsizetype start = 0;
    qsizetype nameEnd = 0;
    qsizetype end = 0;
};

// Reads the attributes of a tag whose name ends at `from`, as the tokenizer
// does. Answers the index just past the closing '>', or -1 when the input
// ends inside the tag (the tokenizer then drops the tag).
qsizetype scanTag(const char *d, qsizetype n, qsizetype from, std::vector<Attribute> &attributes)
{
    attributes.clear();
    qsizetype k = from;
    while (k < n) {
        const char c = d[k];
        if (isTagSpace(c) || c == '/') {
            ++k;
            continue;
        }
        if (c == '>')
            return k + 1;
        Attribute attribute;
        attribute.start = k++; // the first character of a name may be '='
        while (k < n && !isTagSpace(d[k]) && d[k] != '/' && d[k] != '>' && d[k] != '=')
            ++k;
        attribute.nameEnd = k;
        qsizetype j = k;
        while (j < n && isTagSpace(d[j]))
            ++j;
        if (j < n && d[j] == '=') {
            ++j;
            while (j < n && isTagSpace(d[j]))
                ++j;
            if (j < n && (d[j] == '"' || d[j] == '\'')) {
                const void *close = std::memchr(d + j + 1, d[j], size_t(n - j - 1));
                if (!close)
                    return -1;
                k = (static_cast<const char *>(close) - d) + 1;
            } else {
                while (j < n && !isTagSpace(d[j]) && d[j] != '>')
                    ++j;
                k = j;
            }
        }
        attribute.end = k;
        attributes.push_back(attribute);
    }
    return -1;
}

// Index of the "</name" that ends a raw-text element, or n.
qsizetype findEndTag(const char *d, qsizetype n, qsizetype from, const QByteArray &name)
{
    for (qsizetype i = from; i + 1 < n; ++i) {
        const void *lt = std::memchr(d + i, '<', size_t(n - i));
        if (!lt)
            return n;
        i = static_cast<const char *>(lt) - d;
        if (i + 2 + name.size() >= n)
            return n;
        if (d[i + 1] != '/')
            continue;
        if (qstrnicmp(d + i + 2, name.constData(), size_t(name.size())) != 0)
            continue;
        const char after = d[i + 2 + name.size()];
        if (isTagSpace(after) || after == '>' || after == '/')
            return i;
    }
    return n;
}

// Index just past the end of the comment that starts at `i` ("<!--").
qsizetype commentEnd(const char *d, qsizetype n, qsizetype i)
{
    qsizetype k = i + 4;
    if (k < n && d[k] == '>')
        return k + 1; // <!-->
    if (k + 1 < n && d[k] == '-' && d[k + 1] == '>')
        return k + 2; // <!--->
    const QByteArrayView rest(d, n);
    while (true) {
        const qsizetype dashes = rest.indexOf("--", k);
        if (dashes < 0)
            return n;
        if (dashes + 2 < n && d[dashes + 2] == '>')
            return dashes + 3;
        if (dashes + 3 < n && d[dashes + 2] == '!' && d[dashes + 3] == '>')
            return dashes + 4;
        k = dashes + 1;
    }
}

// Index just past the '>' that ends a bogus comment or doctype, or n.
qsizetype bogusEnd(const char *d, qsizetype n, qsizetype from)
{
    const void *gt = from < n ? std::memchr(d + from, '>', size_t(n - from)) : nullptr;
    return gt ? (static_cast<const char *>(gt) - d) + 1 : n;
}

class Prepass
{
public:
    explicit Prepass(const QByteArray &source) : m_in(source), d(source.constData()), n(source.size()) {}

    QByteArray run();

private:
    struct Open
    {
        QByteArray name;
        bool foreign = false; // inside SVG or MathML
        // Whether an end tag stops here (see scopeBoundary), for an end tag
        // of a table part and for any other; looked up once, not for every
        // end tag that searches the open elements.
        bool tableScope = false;
        bool scope = false;
    };
    struct Dropped
    {
        QByteArray name;
        size_t depth = 0; // open elements when it was dropped
    };
    // An entry of the formatting list, or a marker that starts a section of it.
    struct Active
    {
        QByteArray name;
        QByteArray attributes; // sorted, to tell identical elements
        int marker = -1;       // a marker: the open element it belongs to
    };

    void startTag(qsizetype i, qsizetype nameEnd, qsizetype end, const QByteArray &name);
    void endTag(qsizetype i, qsizetype end, const QByteArray &name);
    void popTo(size_t depth);
    // Ends the output within the text budget, the text ending at `end` being the last.
    void cutText(qsizetype end);
    void drop(const QByteArray &name);
    void popDroppedTo(size_t index);
    void clearToMarker(int owner);
    void pushFormatting(const QByteArray &name);
    int innermostTable() const;
    bool inForeign() const { return !m_open.empty() && m_open.back().foreign; }
    size_t load() const { return m_open.size() + size_t(m_formattingCount); }

    // Output: the source with [from, to) replaced by `with`.
    void replace(qsizetype from, qsizetype to, QByteArrayView with = {});
    // The tag [i, end) written again with only the attributes that matter.
    QByteArray trimmedTag(qsizetype i, qsizetype nameEnd, qsizetype end, bool keepAny) const;

    const QByteArray &m_in;
    const char *d;
    const qsizetype n;
    QByteArray m_out;
    bool m_changed = false;
    qsizetype m_copied = 0;
    qsizetype m_pos = 0;

    std::vector<Open> m_open;
    std::vector<Dropped> m_dropped;
    QHash<QByteArray, int> m_droppedByName;
    std::vector<Active> m_formatting;
    int m_formattingCount = 0; // entries of m_formatting that are not markers
    int m_liveBeyond = -1;     // index in m_open of a live element kept past kMaxNesting
    int m_elements = 0;
    int m_live = 0;
    qsizetype m_text = 0; // bytes of text so far
    std::vector<Attribute> m_attributes;
};

void Prepass::replace(qsizetype from, qsizetype to, QByteArrayView with)
{
    if (!m_changed) {
        m_out.reserve(n);
        m_changed = true;
    }
    m_out.append(d + m_copied, from - m_copied);
    m_out.append(with);
    m_copied = to;
}

QByteArray Prepass::trimmedTag(qsizetype i, qsizetype nameEnd, qsizetype end, bool keepAny) const
{
    QByteArray tag(d + i, nameEnd - i);
    QSet<QByteArray> seen;
    if (keepAny) {
        for (const Attribute &attribute : m_attributes) {
            const QByteArray name = QByteArray(d + attribute.start, attribute.nameEnd - attribute.start).toLower();
            if (!usedAttribute(name) || seen.contains(name))
                continue;
            seen.insert(name);
            tag += ' ';
            tag.append(d + attribute.start, attribute.end - attribute.start);
        }
    }
    if (end - 2 >= nameEnd && d[end - 2] == '/')
        tag += " /";
    tag += '>';
    return tag;
}

int Prepass::innermostTable() const
{
    for (size_t k = m_open.size(); k-- > 0;) {
        if (m_open[k].name == "table")
            return int(k);
    }
    return -1;
}

void Prepass::clearToMarker(int owner)
{
    // Markers are pushed in the order of their elements: the trailing run of
    // markers at or above `owner` goes, with everything after the first.
    size_t cut = m_formatting.size();
    for (size_t k = m_formatting.size(); k-- > 0;) {
        if (m_formatting[k].marker < 0)
            continue;
        if (m_formatting[k].marker < owner)
            break;
        cut = k;
    }
    for (size_t k = cut; k < m_formatting.size(); ++k)
        m_formattingCount -= m_formatting[k].marker < 0;
    m_formatting.resize(cut);
}

void Prepass::popTo(size_t depth)
{
    m_open.resize(depth);
    // Dropped elements that were inside what just closed.
    size_t inside = m_dropped.size();
    while (inside > 0 && m_dropped[inside - 1].depth > depth)
        --inside;
    popDroppedTo(inside);
    if (m_liveBeyond >= int(depth))
        m_liveBeyond = -1;
    // Markers of the elements that closed, with what followed them.
    clearToMarker(int(depth));
}

void Prepass::cutText(qsizetype end)
{
    qsizetype cut = end - (m_text - kMaxTextBytes);
    while (cut > m_pos && (uchar(d[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character
    replace(cut, n);
    m_pos = n;
}

void Prepass::drop(const QByteArray &name)
{
    m_dropped.push_back({name, m_open.size()});
    ++m_droppedByName[name];
}

void Prepass::popDroppedTo(size_t index)
{
    for (size_t k = index; k < m_dropped.size(); ++k)
        --m_droppedByName[m_dropped[k].name];
    m_dropped.resize(index);
}

void Prepass::pushFormatting(const QByteArray &name)
{
    std::vector<QByteArray> attributes;
    for (const Attribute &attribute : m_attributes)
        attributes.emplace_back(d + attribute.start, attribute.end - attribute.start);
    std::sort(attributes.begin(), attributes.end());
    const QByteArray signature = attributes.empty() ? QByteArray() : [&] {
        QByteArray s;
        for (const QByteArray &a : attributes)
            s += a + '\0';
        return s;
    }();
    // The parser keeps at most three identical entries in a section.
    int identical = 0;
    size_t earliest = m_formatting.size();
    for (size_t k = m_formatting.size(); k-- > 0;) {
        const Active &entry = m_formatting[k];
        if (entry.marker >= 0)
            break;
        if (entry.name == name && entry.attributes == signature) {
            ++identical;
            earliest = k;
        }
    }
    if (identical >= 3) {
        m_formatting.erase(m_formatting.begin() + qsizetype(earliest));
        --m_formattingCount;
    }
    m_formatting.push_back({name, signature, -1});
    ++m_formattingCount;
}

void Prepass::startTag(qsizetype i, qsizetype nameEnd, qsizetype end, const QByteArray &name)
{
    const bool live = liveTag(name);
    const bool uncounted = uncountedTag(name);
    // Rows and cells of a dropped table would become rows of the table
    // around it.
    static const QSet<QByteArray> tableParts{"tr", "td", "th", "tbody", "thead", "tfoot", "caption", "colgroup",
                                             "col"};
    static const QByteArray tableName("table");
    if (m_droppedByName.value(tableName) > 0 && tableParts.contains(name)) {
        replace(i, end);
        m_pos = end;
        return;
    }
    const bool overDepth = !uncounted && int(load()) >= kMaxNesting;
    bool keep = !overDepth || (live && m_liveBeyond < 0);
    if (m_elements >= kMaxElements || (live && m_live >= kMaxLiveElements))
        keep = false;

    if (!keep) {
        if (!inForeign() && rawTextTag(name)) {
            // Dropped with its text: the text of a script or style would show.
            const qsizetype close = findEndTag(d, n, end, name);
            std::vector<Attribute> ignored;
            const qsizetype after = close < n ? scanTag(d, n, close + 2 + name.size(), ignored) : n;
            m_pos = after < 0 ? n : after;
            replace(i, m_pos);
            return;
        }
        replace(i, end);
        m_pos = end;
        if (!uncounted)
            drop(name);
        return;
    }

    ++m_elements;
    if (live)
        ++m_live;
    if (int(m_attributes.size()) > kMaxAttributes)
        replace(i, end, trimmedTag(i, nameEnd, end, true));
    m_pos = end;

    if (name == "plaintext" && !inForeign()) {
        m_pos = n; // everything after it is text
        return;
    }
    // A new cell closes the one before it, and with it its formatting.
    if ((name == "td" || name == "th" || name == "tr" || name == "caption" || name == "tbody" || name == "thead"
         || name == "tfoot")
        && !inForeign()) {
        const int table = innermostTable();
        if (table >= 0) {
            clearToMarker(table);
            if (name == "td" || name == "th" || name == "caption")
                m_formatting.push_back({QByteArray(), QByteArray(), table});
        }
    }
    if (uncounted)
        return;

    if (formattingTag(name) && !inForeign())
        pushFormatting(name);
    const bool foreign = inForeign() || name == "svg" || name == "math";
    if (!foreign && rawTextTag(name)) {
        // Its end tag closes it; nothing inside is markup.
        const qsizetype close = findEndTag(d, n, end, name);
        m_pos = close;
        return;
    }
    if (overDepth)
        m_liveBeyond = int(m_open.size());
    m_open.push_back({name, foreign, scopeBoundary(name, true), scopeBoundary(name, false)});
    if (markerTag(name) && !foreign)
        m_formatting.push_back({QByteArray(), QByteArray(), int(m_open.size()) - 1});
}

void Prepass::endTag(qsizetype i, qsizetype end, const QByteArray &name)
{
    m_pos = end;
    if (m_droppedByName.value(name) > 0) {
        // The end of a dropped element, and of what was dropped inside it,
        // in the element that is open now.
        for (size_t k = m_dropped.size(); k-- > 0 && m_dropped[k].depth == m_open.size();) {
            if (m_dropped[k].name == name) {
                replace(i, end);
                popDroppedTo(k);
                return;
            }
        }
    }
    // The parser makes an element of "</p>" and "</br>" when none is open.
    if (name == "p" || name == "br") {
        if (m_elements >= kMaxElements) {
            replace(i, end);
            return;
        }
        ++m_elements;
    }
    // End tags carry no meaning in their attributes.
    if (int(m_attributes.size()) > kMaxAttributes)
        replace(i, end, QByteArray(QByteArray("</") + name + '>'));
    const bool tableEnd = name == "table" || name == "td" || name == "th" || name == "tr" || name == "tbody"
                          || name == "thead" || name == "tfoot" || name == "caption";
    if (tableEnd && name != "table") {
        if (const int table = innermostTable(); table >= 0)
            clearToMarker(table);
        return;
    }
    if (formattingTag(name)) {
        // The parser takes the latest such entry off its list, open or not.
        for (size_t k = m_formatting.size(); k-- > 0;) {
            if (m_formatting[k].marker >= 0)
                break;
            if (m_formatting[k].name == name) {
                m_formatting.erase(m_formatting.begin() + qsizetype(k));
                --m_formattingCount;
                break;
            }
        }
    }
    for (size_t k = m_open.size(); k-- > 0;) {
        if (m_open[k].name == name) {
            popTo(k);
            return;
        }
        if (tableEnd ? m_open[k].tableScope : m_open[k].scope)
            return;
    }
}

QByteArray Prepass::run()
{
    while (m_pos < n) {
        const void *lt = std::memchr(d + m_pos, '<', size_t(n - m_pos));
        if (!lt) {
            m_text += n - m_pos;
            if (m_text > kMaxTextBytes)
                cutText(n);
            break;
        }
        const qsizetype i = static_cast<const char *>(lt) - d;
        m_text += i - m_pos;
        if (m_text > kMaxTextBytes) {
            cutText(i);
            break;
        }
        m_pos = i + 1;
        if (i + 1 >= n)
            break;
        const char next = d[i + 1];
        if (next == '!') {
            m_pos = i + 3 < n && d[i + 2] == '-' && d[i + 3] == '-' ? commentEnd(d, n, i) : bogusEnd(d, n, i + 2);
            continue;
        }
        if (next == '?') {
            m_pos = bogusEnd(d, n, i + 2);
            continue;
        }
        const bool end = next == '/';
        const qsizetype nameStart = i + (end ? 2 : 1);
        if (nameStart >= n)
            break;
        if (!isAsciiAlpha(d[nameStart])) {
            if (end) // "</>" is dropped, "</ anything>" is a comment
                m_pos = d[nameStart] == '>' ? nameStart + 1 : bogusEnd(d, n, nameStart);
            continue;
        }
        qsizetype j = nameStart;
        while (j < n && !isTagSpace(d[j]) && d[j] != '/' && d[j] != '>')
            ++j;
        const qsizetype tagEnd = scanTag(d, n, j, m_attributes);
        if (tagEnd < 0) {
            // The input ends inside this tag: the parser drops it and all
            // after it, attributes and all.
            replace(i, n);
            m_pos = n;
            break;
        }
        const QByteArray name = QByteArray(d + nameStart, j - nameStart).toLower();
        if (end)
            endTag(i, tagEnd, name);
        else
            startTag(i, j, tagEnd, name);
    }
    if (!m_changed)
        return m_in;
    m_out.append(d + m_copied, n - m_copied);
    return m_out;
}

} // namespace

QByteArray prepareForParsing(const QByteArray &source)
{
    if (source.size() <= kMaxSourceBytes)
        return Prepass(source).run();
    qsizetype cut = kMaxSourceBytes;
    while (cut > 0 && (uchar(source.at(cut)) & 0xC0) == 0x80)
        --cut; // not inside a character
    return Prepass(source.left(cut)).run();
}

} // namespace content
