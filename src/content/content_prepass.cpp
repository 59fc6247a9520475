// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_prepass.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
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

// What the pre-pass needs to know of a tag name. One lookup per tag gives all
// of it, and the name itself then travels as a number.
enum NameFlag : unsigned {
    // Never open: void elements, and those that close by themselves or
    // cannot nest without a counted element around them.
    Uncounted = 1u << 0,
    // Content read as text up to the end tag (in HTML content; inside SVG and
    // MathML these are ordinary elements).
    RawText = 1u << 1,
    // Kept in the tree builder's list of active formatting elements, to be
    // opened again after whatever closed them.
    Formatting = 1u << 2,
    // An end tag does not close through these: the parser ignores an end tag
    // whose element lies below one of them (Scope for most end tags,
    // TableScope for the end tag of a table part).
    Scope = 1u << 3,
    TableScope = 1u << 4,
    // Starts a new section of the formatting list.
    Marker = 1u << 5,
    Live = 1u << 6,      // tts, mp3
    TablePart = 1u << 7, // would become part of the table around a dropped one
    // Starts a new cell, row or section: closes the one before it, and with
    // it its formatting. CellMarker: and starts a section of its own.
    TableSection = 1u << 8,
    CellMarker = 1u << 9,
    Foreign = 1u << 10,     // svg, math
    Table = 1u << 11,
    Plaintext = 1u << 12,
    ElementOnEnd = 1u << 13, // "</p>" and "</br>" make an element when none is open
};

struct KnownName
{
    int id;
    unsigned flags;
};

// Names up to this length are looked up without an allocation; no known name
// is longer.
constexpr qsizetype kShortName = 32;

const std::unordered_map<std::string_view, KnownName> &knownNames()
{
    static const std::unordered_map<std::string_view, KnownName> names = [] {
        const std::pair<const char *, unsigned> table[] = {
            {"area", Uncounted}, {"base", Uncounted}, {"br", Uncounted | ElementOnEnd}, {"col", Uncounted | TablePart},
            {"embed", Uncounted}, {"hr", Uncounted}, {"img", Uncounted}, {"image", Uncounted}, {"input", Uncounted},
            {"link", Uncounted}, {"meta", Uncounted}, {"param", Uncounted}, {"source", Uncounted},
            {"track", Uncounted}, {"wbr", Uncounted}, {"keygen", Uncounted}, {"basefont", Uncounted},
            {"bgsound", Uncounted}, {"frame", Uncounted}, {"p", Uncounted | ElementOnEnd}, {"li", Uncounted},
            {"dt", Uncounted}, {"dd", Uncounted}, {"option", Uncounted}, {"optgroup", Uncounted},
            {"tr", Uncounted | TablePart | TableSection},
            {"td", Uncounted | TablePart | TableSection | CellMarker | Scope},
            {"th", Uncounted | TablePart | TableSection | CellMarker | Scope},
            {"tbody", Uncounted | TablePart | TableSection}, {"thead", Uncounted | TablePart | TableSection},
            {"tfoot", Uncounted | TablePart | TableSection}, {"colgroup", Uncounted | TablePart},
            {"caption", Uncounted | TablePart | TableSection | CellMarker | Scope}, {"a", Uncounted},
            {"html", Uncounted | Scope | TableScope}, {"head", Uncounted}, {"body", Uncounted},
            {"script", RawText}, {"style", RawText}, {"textarea", RawText}, {"title", RawText | Scope},
            {"xmp", RawText}, {"iframe", RawText}, {"noembed", RawText}, {"noframes", RawText},
            {"b", Formatting}, {"big", Formatting}, {"code", Formatting}, {"em", Formatting}, {"font", Formatting},
            {"i", Formatting}, {"nobr", Formatting}, {"s", Formatting}, {"small", Formatting},
            {"strike", Formatting}, {"strong", Formatting}, {"tt", Formatting}, {"u", Formatting},
            {"applet", Scope | Marker}, {"table", Scope | TableScope | Table}, {"marquee", Scope | Marker},
            {"object", Scope | Marker}, {"template", Scope | TableScope | Marker}, {"foreignobject", Scope},
            {"desc", Scope}, {"mi", Scope}, {"mo", Scope}, {"mn", Scope}, {"ms", Scope}, {"mtext", Scope},
            {"annotation-xml", Scope}, {"tts", Live}, {"mp3", Live}, {"svg", Foreign}, {"math", Foreign},
            {"plaintext", Plaintext},
        };
        std::unordered_map<std::string_view, KnownName> map;
        int id = 0;
        for (const auto &[name, flags] : table)
            map.emplace(name, KnownName{id++, flags});
        return map;
    }();
    return names;
}

// The attributes the renderer reads; a tag over the attribute limit keeps
// these. Answers the name's place in the list, or -1.
int usedAttribute(const char *name, qsizetype size)
{
    static constexpr std::string_view names[] = {"word", "src", "style", "href", "hidden", "align", "type",
                                                 "color", "colspan", "rowspan", "border", "cellpadding",
                                                 "bgcolor", "width", "height"};
    static_assert(std::size(names) <= 32);
    constexpr qsizetype longest = 11;
    if (size > longest)
        return -1;
    char lower[longest];
    for (qsizetype k = 0; k < size; ++k)
        lower[k] = name[k] >= 'A' && name[k] <= 'Z' ? char(name[k] - 'A' + 'a') : name[k];
    const std::string_view wanted(lower, size_t(size));
    for (size_t k = 0; k < std::size(names); ++k) {
        if (names[k] == wanted)
            return int(k);
    }
    return -1;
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
qsizetype findEndTag(const char *d, qsizetype n, qsizetype from, std::string_view name)
{
    for (qsizetype i = from; i + 1 < n; ++i) {
        const void *lt = std::memchr(d + i, '<', size_t(n - i));
        if (!lt)
            return n;
        i = static_cast<const char *>(lt) - d;
        if (i + 2 + qsizetype(name.size()) >= n)
            return n;
        if (d[i + 1] != '/')
            continue;
        if (qstrnicmp(d + i + 2, name.data(), size_t(name.size())) != 0)
            continue;
        const char after = d[i + 2 + qsizetype(name.size())];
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
    // A tag name, lower-case, as a number: a known name has the number of
    // its entry in knownNames(), any other the next free one.
    struct Name
    {
        int id = -1;
        unsigned flags = 0;
        std::string_view text; // valid during the tag's step only
        bool is(unsigned flag) const { return flags & flag; }
    };
    struct Open
    {
        int name = -1;
        bool foreign = false; // inside SVG or MathML
        // Whether an end tag stops here (see NameFlag::Scope), for an end tag
        // of a table part and for any other.
        bool tableScope = false;
        bool scope = false;
    };
    struct Dropped
    {
        int name = -1;
        size_t depth = 0; // open elements when it was dropped
    };
    // An entry of the formatting list, or a marker that starts a section of it.
    struct Active
    {
        int name = -1;
        QByteArray attributes; // sorted, to tell identical elements
        int marker = -1;       // a marker: the open element it belongs to
    };

    Name lookUp(qsizetype from, qsizetype to);
    void startTag(qsizetype i, qsizetype nameEnd, qsizetype end, const Name &name);
    void endTag(qsizetype i, qsizetype end, const Name &name);
    void popTo(size_t depth);
    // Ends the output within the text budget, the text ending at `end` being the last.
    void cutText(qsizetype end);
    void drop(int name);
    int droppedCount(int name) const { return size_t(name) < m_droppedCount.size() ? m_droppedCount[size_t(name)] : 0; }
    void popDroppedTo(size_t index);
    void clearToMarker(int owner);
    void pushFormatting(int name);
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
    std::vector<int> m_droppedCount; // by name
    std::vector<Active> m_formatting;
    int m_formattingCount = 0; // entries of m_formatting that are not markers
    int m_liveBeyond = -1;     // index in m_open of a live element kept past kMaxNesting
    int m_elements = 0;
    int m_live = 0;
    qsizetype m_text = 0; // bytes of text so far
    std::vector<Attribute> m_attributes;
    std::unordered_map<std::string, int> m_otherNames; // names not in knownNames()
    std::string m_otherKey;
    char m_lower[kShortName];
    std::string m_lowerLong;
    int m_tableName = -1;
};

Prepass::Name Prepass::lookUp(qsizetype from, qsizetype to)
{
    const qsizetype size = to - from;
    char *lower = m_lower;
    if (size > kShortName) {
        m_lowerLong.resize(size_t(size));
        lower = m_lowerLong.data();
    }
    for (qsizetype k = 0; k < size; ++k) {
        const char c = d[from + k];
        lower[k] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    Name name;
    name.text = std::string_view(lower, size_t(size));
    const auto &known = knownNames();
    if (const auto it = known.find(name.text); it != known.end()) {
        name.id = it->second.id;
        name.flags = it->second.flags;
        return name;
    }
    m_otherKey.assign(name.text); // reused: no allocation per tag
    auto it = m_otherNames.find(m_otherKey);
    if (it == m_otherNames.end())
        it = m_otherNames.emplace(m_otherKey, int(known.size() + m_otherNames.size())).first;
    name.id = it->second;
    return name;
}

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
    quint32 seen = 0;
    if (keepAny) {
        for (const Attribute &attribute : m_attributes) {
            const int used = usedAttribute(d + attribute.start, attribute.nameEnd - attribute.start);
            if (used < 0 || (seen & (1u << used)))
                continue;
            seen |= 1u << used;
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
        if (m_open[k].name == m_tableName)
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

void Prepass::drop(int name)
{
    m_dropped.push_back({name, m_open.size()});
    if (size_t(name) >= m_droppedCount.size())
        m_droppedCount.resize(size_t(name) + 1);
    ++m_droppedCount[size_t(name)];
}

void Prepass::popDroppedTo(size_t index)
{
    for (size_t k = index; k < m_dropped.size(); ++k)
        --m_droppedCount[size_t(m_dropped[k].name)];
    m_dropped.resize(index);
}

void Prepass::pushFormatting(int name)
{
    std::vector<QByteArray> attributes;
    for (const Attribute &attribute : m_attributes)
        attributes.emplace_back(d + attribute.start, attribute.end - attribute.start);
    std::sort(attributes.begin(), attributes.end());
    const QByteArray signature = attributes.empty() ? QByteArray() : [&] {
        QByteArray s;
        for (const QByteArray &a : attributes) {
            s += a;
            s += '\0'; // a separator: "a ab" and "aa b" are different attributes
        }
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

void Prepass::startTag(qsizetype i, qsizetype nameEnd, qsizetype end, const Name &name)
{
    const bool live = name.is(Live);
    const bool uncounted = name.is(Uncounted);
    // Rows and cells of a dropped table would become rows of the table
    // around it.
    if (name.is(TablePart) && droppedCount(m_tableName) > 0) {
        replace(i, end);
        m_pos = end;
        return;
    }
    const bool overDepth = !uncounted && int(load()) >= kMaxNesting;
    bool keep = !overDepth || (live && m_liveBeyond < 0);
    if (m_elements >= kMaxElements || (live && m_live >= kMaxLiveElements))
        keep = false;

    if (!keep) {
        if (!inForeign() && name.is(RawText)) {
            // Dropped with its text: the text of a script or style would show.
            const qsizetype close = findEndTag(d, n, end, name.text);
            std::vector<Attribute> ignored;
            const qsizetype after = close < n ? scanTag(d, n, close + 2 + qsizetype(name.text.size()), ignored) : n;
            m_pos = after < 0 ? n : after;
            replace(i, m_pos);
            return;
        }
        replace(i, end);
        m_pos = end;
        if (!uncounted)
            drop(name.id);
        return;
    }

    ++m_elements;
    if (live)
        ++m_live;
    if (int(m_attributes.size()) > kMaxAttributes)
        replace(i, end, trimmedTag(i, nameEnd, end, true));
    m_pos = end;

    if (name.is(Plaintext) && !inForeign()) {
        m_pos = n; // everything after it is text
        return;
    }
    // A new cell closes the one before it, and with it its formatting.
    if (name.is(TableSection) && !inForeign()) {
        const int table = innermostTable();
        if (table >= 0) {
            clearToMarker(table);
            if (name.is(CellMarker))
                m_formatting.push_back({-1, QByteArray(), table});
        }
    }
    if (uncounted)
        return;

    if (name.is(Formatting) && !inForeign())
        pushFormatting(name.id);
    const bool foreign = inForeign() || name.is(Foreign);
    if (!foreign && name.is(RawText)) {
        // Its end tag closes it; nothing inside is markup.
        const qsizetype close = findEndTag(d, n, end, name.text);
        m_pos = close;
        return;
    }
    if (overDepth)
        m_liveBeyond = int(m_open.size());
    m_open.push_back({name.id, foreign, name.is(TableScope), name.is(Scope)});
    if (name.is(Marker) && !foreign)
        m_formatting.push_back({-1, QByteArray(), int(m_open.size()) - 1});
}

void Prepass::endTag(qsizetype i, qsizetype end, const Name &name)
{
    m_pos = end;
    if (droppedCount(name.id) > 0) {
        // The end of a dropped element, and of what was dropped inside it,
        // in the element that is open now.
        for (size_t k = m_dropped.size(); k-- > 0 && m_dropped[k].depth == m_open.size();) {
            if (m_dropped[k].name == name.id) {
                replace(i, end);
                popDroppedTo(k);
                return;
            }
        }
    }
    if (name.is(ElementOnEnd)) {
        if (m_elements >= kMaxElements) {
            replace(i, end);
            return;
        }
        ++m_elements;
    }
    // End tags carry no meaning in their attributes.
    if (int(m_attributes.size()) > kMaxAttributes)
        replace(i, end, QByteArray("</").append(name.text.data(), qsizetype(name.text.size())).append('>'));
    const bool tableEnd = name.is(TableSection) || name.is(Table);
    if (name.is(TableSection)) {
        if (const int table = innermostTable(); table >= 0)
            clearToMarker(table);
        return;
    }
    if (name.is(Formatting)) {
        // The parser takes the latest such entry off its list, open or not.
        for (size_t k = m_formatting.size(); k-- > 0;) {
            if (m_formatting[k].marker >= 0)
                break;
            if (m_formatting[k].name == name.id) {
                m_formatting.erase(m_formatting.begin() + qsizetype(k));
                --m_formattingCount;
                break;
            }
        }
    }
    for (size_t k = m_open.size(); k-- > 0;) {
        if (m_open[k].name == name.id) {
            popTo(k);
            return;
        }
        if (tableEnd ? m_open[k].tableScope : m_open[k].scope)
            return;
    }
}

QByteArray Prepass::run()
{
    m_tableName = knownNames().at("table").id;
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
        const Name name = lookUp(nameStart, j);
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
