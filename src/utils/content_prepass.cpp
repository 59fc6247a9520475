/*
 * Shortens HTML whose element nesting runs too deep, working on the raw bytes without building a
 * tree. limitNesting visits each '<', skips comments and keeps a stack of open counted elements.
 * Once that stack holds kMaxNesting names, it removes further start tags along with their matching
 * end tags. tagEnd finds where a tag ends, and findEndTag finds where a raw-text element ends.
 * Input that needs no change is returned as is.
 */
#include "utils/content_prepass.h"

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

// Elements that close by themselves or cannot nest without a counted parent.
bool uncountedTag(const QByteArray &name)
{
    static const QSet<QByteArray> names{
        "area", "base", "br", "col", "embed", "hr", "img", "image", "input", "link", "meta", "param", "source",
        "track", "wbr", "keygen", "basefont", "bgsound", "frame", "p", "li", "dt", "dd", "option", "optgroup",
        "tr", "td", "th", "tbody", "thead", "tfoot", "colgroup", "caption", "rb", "rt", "rp", "rtc", "a",
        "html", "head", "body"};
    return names.contains(name);
}

bool rawTextTag(const QByteArray &name)
{
    static const QSet<QByteArray> names{"script", "style", "textarea", "title", "xmp", "iframe",
                                        "noembed", "noframes", "noscript"};
    return names.contains(name);
}

// Index of the "</name" that ends a raw-text element, or n.
qsizetype findEndTag(const char *d, qsizetype n, qsizetype from, const QByteArray &name)
{
    // A match needs "</", then the name in any case, then whitespace, '>' or '/', so "</scripts"
    // does not end a script element.
    for (qsizetype i = from; i + 1 < n; ++i) {
        const void *lt = std::memchr(d + i, '<', size_t(n - i));
        if (!lt)
            return n;
        i = static_cast<const char *>(lt) - d;
        if (i + 1 + name.size() >= n)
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

// Index just past the '>' of the tag whose name ends at `from`, or n.
qsizetype tagEnd(const char *d, qsizetype n, qsizetype from)
{
    qsizetype k = from;
    while (k < n && d[k] != '>') {
        // A '=' starts an attribute value, and a quoted value is skipped to its matching quote, so
        // in <a title="x>y"> the inner '>' does not end the tag; an unclosed quote runs to n.
        if (d[k] == '=') {
            ++k;
            while (k < n && isTagSpace(d[k]))
                ++k;
            if (k < n && (d[k] == '"' || d[k] == '\'')) {
                const void *close = std::memchr(d + k + 1, d[k], size_t(n - k - 1));
                k = close ? (static_cast<const char *>(close) - d) + 1 : n;
            }
            continue;
        }
        ++k;
    }
    // With no '>', k is n and the min keeps the result at n.
    return std::min(k + 1, n);
}

} // namespace

QByteArray limitNesting(const QByteArray &in)
{
    const char *d = in.constData();
    const qsizetype n = in.size();
    std::vector<QByteArray> open;
    std::vector<QByteArray> dropped;
    QByteArray out;
    bool changed = false;
    qsizetype copied = 0;
    // cut copies the kept bytes from copied up to from, then resumes copying at to, so [from, to)
    // is removed; out is allocated only on the first cut.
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
        // Tags inside a comment are never counted; an unterminated comment ends the scan.
        if (i + 3 < n && d[i + 1] == '!' && d[i + 2] == '-' && d[i + 3] == '-') {
            const QByteArrayView rest(d + i + 4, n - i - 4);
            const qsizetype close = rest.indexOf("-->");
            i = close < 0 ? n : i + 4 + close + 3;
            continue;
        }
        const bool endTag = i + 1 < n && d[i + 1] == '/';
        const qsizetype nameStart = i + (endTag ? 2 : 1);
        // A '<' not followed by a letter (after an optional '/') is plain text.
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
            // A div cut at full depth also takes its </div>, so the output stays balanced.
            if (!dropped.empty() && dropped.back() == name) {
                cut(i, end);
                dropped.pop_back();
            } else {
                // The nearest open element of that name closes together with everything above it;
                // a stray end tag is kept and changes nothing.
                const auto it = std::find(open.rbegin(), open.rend(), name);
                if (it != open.rend()) {
                    open.erase(std::prev(it.base()), open.end());
                    dropped.clear(); // they were inside what just closed
                }
            }
            i = end;
            continue;
        }
        // These are never pushed, so they add no depth.
        if (uncountedTag(name)) {
            i = end;
            continue;
        }
        if (name == "plaintext")
            break; // everything after it is text
        // At full depth the start tag is cut and remembered; its children stay, and since the
        // depth stays full they are checked the same way.
        if (int(open.size()) >= kMaxNesting) {
            if (rawTextTag(name)) {
                // Drop the whole element: its text would otherwise show.
                const qsizetype close = findEndTag(d, n, end, name);
                // close + 2 is where the name starts after "</", so tagEnd reaches that end tag's
                // '>'.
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
        // A counted raw-text element's contents are skipped up to its end tag, which the next pass
        // pops, so "<div>" inside a script is never counted.
        i = rawTextTag(name) ? findEndTag(d, n, end, name) : end;
    }
    if (!changed)
        return in;
    out.append(d + copied, n - copied);
    return out;
}

} // namespace content
