// SPDX-License-Identifier: GPL-3.0-or-later
#include "freedict.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>
#include <zlib.h>

// Budgets. A look-up reads at most a few entries and inflates at most a few
// dictzip chunks, so a hostile word costs milliseconds.
namespace {
constexpr qsizetype kMaxTextLength = 200;       // longer words are not looked up
constexpr int kMaxDefinitions = 12;             // definitions in one reply
constexpr int kMaxEntriesRead = 64;             // entries of one headword read for a reply
constexpr int kMaxTranslations = 12;            // translations in one definition
constexpr int kMaxTerms = 16;                   // terms of one sense
constexpr int kMaxExamples = 3;                 // examples of one sense
constexpr int kMaxMeanings = 6;                 // sense hints of one sense
constexpr qint64 kMaxEntryBytes = 16 * 1024;    // the part of an entry that is read
constexpr qint64 kMaxIndexBytes = 64LL << 20;   // an index file larger than this is refused
constexpr qint64 kMaxPlainGzipBytes = 64LL << 20; // a gzip file without chunk table is inflated whole up to this
// Each DictData keeps at most this many inflated chunks. DictData::chunk drops the oldest once the
// list is full, so entries that span neighbouring chunks, or repeated look-ups of one word, do not
// inflate the same chunk again.
constexpr int kCachedChunks = 8;
// The reverse direction searches every entry, so it is served only by
// dictionaries whose text is small enough to read whole on first use.
constexpr qint64 kMaxReverseBytes = 16LL << 20;

// FreeDict names languages by three letters; callers use two.
const QHash<QString, QString> &threeLetterCodes()
{
    // A function-local static, so the table is built once, on first use, and C++ makes that
    // start-up thread-safe. toThreeLetters reads it one way and toTwoLetters the other.
    static const QHash<QString, QString> codes = {
        {QStringLiteral("en"), QStringLiteral("eng")}, {QStringLiteral("ru"), QStringLiteral("rus")},
        {QStringLiteral("de"), QStringLiteral("deu")}, {QStringLiteral("fr"), QStringLiteral("fra")},
        {QStringLiteral("es"), QStringLiteral("spa")}, {QStringLiteral("it"), QStringLiteral("ita")},
        {QStringLiteral("pt"), QStringLiteral("por")}, {QStringLiteral("nl"), QStringLiteral("nld")},
        {QStringLiteral("sv"), QStringLiteral("swe")}, {QStringLiteral("pl"), QStringLiteral("pol")},
        {QStringLiteral("cs"), QStringLiteral("ces")}, {QStringLiteral("tr"), QStringLiteral("tur")},
        {QStringLiteral("ja"), QStringLiteral("jpn")}, {QStringLiteral("el"), QStringLiteral("ell")},
        {QStringLiteral("fi"), QStringLiteral("fin")}, {QStringLiteral("da"), QStringLiteral("dan")},
        {QStringLiteral("hu"), QStringLiteral("hun")}, {QStringLiteral("ga"), QStringLiteral("gle")},
        {QStringLiteral("la"), QStringLiteral("lat")}, {QStringLiteral("bg"), QStringLiteral("bul")},
    };
    return codes;
}

QString toThreeLetters(const QString &code)
{
    // Any three-letter code passes unchanged, even one missing from the table, so "ENG" becomes
    // "eng" and "xyz" stays "xyz". A two-letter code missing from the table gives an empty text,
    // which lookup rejects.
    const QString lower = code.trimmed().toLower();
    if (lower.size() == 3)
        return lower;
    return threeLetterCodes().value(lower);
}

QString toTwoLetters(const QString &three)
{
    const auto &codes = threeLetterCodes();
    // A linear scan of the values, since the table is keyed the other way. A three-letter code
    // with no two-letter partner comes back as it was, so pairs() can list it unchanged.
    for (auto it = codes.cbegin(); it != codes.cend(); ++it) {
        if (it.value() == three)
            return it.key();
    }
    return three;
}

// dictd writes numbers in base 64, most significant digit first.
std::optional<quint64> decodeDictdNumber(QByteArrayView digits)
{
    // An empty field, or more than 8 digits (more than 48 bits), is refused rather than read as
    // zero or left to overflow the 64-bit sum.
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else
            return std::nullopt;
        // Worked example: "BA" gives 1 then 1*64 + 0 = 64, and "b" gives 27.
        value = value * 64 + quint64(digit);
    }
    return value;
}

// The form words are compared in: case-folded, single spaces, without the
// punctuation around it, and ё read as е (Russian texts write it or not).
QString foldWord(const QString &text)
{
    // The fold is applied both to index headwords when they are loaded and to the looked-up text.
    // Keys only match if both sides go through this same function.
    QString folded = text.toCaseFolded().simplified();
    folded.replace(QChar(0x0451), QChar(0x0435));
    qsizetype begin = 0;
    qsizetype end = folded.size();
    // Apostrophes and hyphens are kept at the edges because they belong to words such as "'til" or
    // "-ism". All other punctuation is trimmed from both ends only, never from the middle.
    // Example: "«Ёлка!»" folds to "елка".
    const auto isEdge = [](QChar c) { return c.isPunct() && c != QLatin1Char('\'') && c != QLatin1Char('-'); };
    while (begin < end && isEdge(folded.at(begin)))
        ++begin;
    while (end > begin && isEdge(folded.at(end - 1)))
        --end;
    return folded.mid(begin, end - begin).trimmed();
}

QString partOfSpeechName(const QString &tag)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("n"), QStringLiteral("noun")},          {QStringLiteral("v"), QStringLiteral("verb")},
        {QStringLiteral("vi"), QStringLiteral("verb")},         {QStringLiteral("vt"), QStringLiteral("verb")},
        {QStringLiteral("adj"), QStringLiteral("adjective")},   {QStringLiteral("adv"), QStringLiteral("adverb")},
        {QStringLiteral("pron"), QStringLiteral("pronoun")},    {QStringLiteral("prep"), QStringLiteral("preposition")},
        {QStringLiteral("conj"), QStringLiteral("conjunction")}, {QStringLiteral("interj"), QStringLiteral("interjection")},
        {QStringLiteral("int"), QStringLiteral("interjection")}, {QStringLiteral("num"), QStringLiteral("numeral")},
        {QStringLiteral("art"), QStringLiteral("article")},     {QStringLiteral("pl"), QStringLiteral("noun")},
        {QStringLiteral("ptcl"), QStringLiteral("particle")},   {QStringLiteral("abbr"), QStringLiteral("abbreviation")},
        {QStringLiteral("pn"), QStringLiteral("proper noun")},  {QStringLiteral("prop"), QStringLiteral("proper noun")},
    };
    // The tag is trimmed and lower-cased, so " N" maps like "n". An unknown tag gives an empty
    // text, which callers treat as "no part of speech".
    return names.value(tag.trimmed().toLower());
}

QString genderName(const QString &tag)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("masc"), QStringLiteral("masculine")}, {QStringLiteral("m"), QStringLiteral("masculine")},
        {QStringLiteral("fem"), QStringLiteral("feminine")},   {QStringLiteral("f"), QStringLiteral("feminine")},
        {QStringLiteral("neut"), QStringLiteral("neuter")},    {QStringLiteral("nt"), QStringLiteral("neuter")},
    };
    // Unknown tags give an empty text, so parseTerm can try each piece of a tag until one names a
    // gender.
    return names.value(tag.trimmed().toLower());
}

// One translation of a sense with what its <...> tags said of it.
struct Term {
    QString text;
    QString pos;
    QString gender;
};

struct Example {
    QString text;
    QString translation;
};

struct Sense {
    QList<Term> terms;
    QString pos;
    QStringList hints;   // words of the headword's language close to this sense
    QList<Example> examples;
};

struct Entry {
    QString headword;
    QString transcription;
    QString pos;
    QList<Sense> senses;
};

// Splits at commas and semicolons outside <...>, [...], (...) and {...}.
QStringList splitTerms(const QString &line)
{
    // depth counts every kind of open bracket together, so "(a, b]" is treated as balanced. A
    // closer with depth already zero is ignored rather than driving depth negative.
    QStringList parts;
    QString current;
    int depth = 0;
    for (const QChar c : line) {
        if (c == QLatin1Char('<') || c == QLatin1Char('[') || c == QLatin1Char('(') || c == QLatin1Char('{'))
            ++depth;
        else if ((c == QLatin1Char('>') || c == QLatin1Char(']') || c == QLatin1Char(')') || c == QLatin1Char('}')) && depth > 0)
            --depth;
        // Example: "Haus <neut, pl>, Heim" splits into "Haus <neut, pl>" and " Heim", because the
        // comma inside the tag is at depth 1. The separator itself is dropped, and parseTerm later
        // trims the spaces that remain.
        if (depth == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The text after the last separator is always added, so a line without separators yields one
    // part, and an empty line yields one empty part that parseTerm drops.
    parts.append(current);
    return parts;
}

// A term such as "Haus <neut> [archit.]": the words, and the part of speech
// and gender its tags give.
Term parseTerm(QString raw)
{
    static const QRegularExpression tag(QStringLiteral("<([^<>]*)>"));
    static const QRegularExpression label(QStringLiteral("\\[[^\\[\\]]*\\]"));
    Term term;
    auto it = tag.globalMatch(raw);
    while (it.hasNext()) {
        // A tag may carry several labels separated by commas. The first piece that names a part of
        // speech wins, and likewise the first that names a gender, so "<pl, fem>" gives noun and
        // feminine.
        const QStringList pieces = it.next().captured(1).split(QLatin1Char(','));
        for (const QString &piece : pieces) {
            if (term.pos.isEmpty())
                term.pos = partOfSpeechName(piece);
            if (term.gender.isEmpty())
                term.gender = genderName(piece);
        }
    }
    // Only nouns have a gender in FreeDict's tags.
    if (term.pos.isEmpty() && !term.gender.isEmpty())
        term.pos = QStringLiteral("noun");
    // Tags and bracketed labels are removed only after they have been read. The remaining words
    // are then collapsed to single spaces; parentheses and braces stay in the text.
    raw.remove(tag);
    raw.remove(label);
    term.text = raw.simplified();
    return term;
}

QStringList braceList(const QString &text)
{
    // Captures only braces that contain no inner braces; each item is simplified. On a "Synonyms:"
    // line this yields the braced words and ignores the text between them.
    static const QRegularExpression braced(QStringLiteral("\\{([^{}]*)\\}"));
    QStringList items;
    auto it = braced.globalMatch(text);
    while (it.hasNext())
        items.append(it.next().captured(1).simplified());
    return items;
}

// An entry of FreeDict's plain-text rendering: the headword line (headword,
// /transcription/, optional inflected forms in parentheses, optional <pos>),
// then one line per sense ("1. a, b" or just "a, b"), with indented example
// lines ("text"  - translation), "Note:", "Synonym(s):" and "see:" lines.
Entry parseEntry(const QString &text, const QString &indexHeadword)
{
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\.\\s*"));
    static const QRegularExpression example(QStringLiteral("^\"(.*)\"\\s+-\\s+(.*)$"));
    static const QRegularExpression trailingTag(QStringLiteral("<([^<>]*)>\\s*$"));

    Entry entry;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString first = lines.value(0).trimmed();

    // The headword ends at the first " /" (the transcription) or, failing that, the first " <" (a
    // tag). Example: "house /haʊs/ <n>" gives the headword "house", the transcription "haʊs" and
    // the part of speech "noun".
    const qsizetype slash = first.indexOf(QStringLiteral(" /"));
    const qsizetype angle = first.indexOf(QStringLiteral(" <"));
    qsizetype headEnd = first.size();
    if (slash >= 0)
        headEnd = slash;
    else if (angle >= 0)
        headEnd = angle;
    entry.headword = first.left(headEnd).trimmed();
    // When the entry's own first line folds differently from the index's headword, or is empty,
    // the index spelling is used instead. This keeps forward grouping and backward results tied to
    // the word actually looked up.
    if (entry.headword.isEmpty() || foldWord(entry.headword) != foldWord(indexHeadword))
        entry.headword = indexHeadword;
    if (slash >= 0) {
        const qsizetype close = first.indexOf(QLatin1Char('/'), slash + 2);
        // An empty pair of slashes ("//") gives no transcription.
        if (close > slash + 2)
            entry.transcription = first.mid(slash + 2, close - slash - 2).trimmed();
    }
    // Only a tag at the very end of the line counts, and only its first label, so "<n, pl>" gives
    // "noun".
    if (const auto m = trailingTag.match(first); m.hasMatch())
        entry.pos = partOfSpeechName(m.captured(1).section(QLatin1Char(','), 0, 0));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        // An example line belongs to the sense just before it. One that comes before any sense, or
        // beyond the third example, is dropped.
        if (const auto m = example.match(line); m.hasMatch()) {
            if (!entry.senses.isEmpty() && entry.senses.last().examples.size() < kMaxExamples)
                entry.senses.last().examples.append({m.captured(1).trimmed(), m.captured(2).trimmed()});
            continue;
        }
        // Synonyms are words of the headword's own language, so they are stored as the last
        // sense's hints, not as translations. They are capped at kMaxMeanings.
        if (line.startsWith(QLatin1String("Synonym:")) || line.startsWith(QLatin1String("Synonyms:"))) {
            if (!entry.senses.isEmpty()) {
                QStringList &hints = entry.senses.last().hints;
                for (const QString &word : braceList(line)) {
                    if (hints.size() < kMaxMeanings && !word.isEmpty())
                        hints.append(word);
                }
            }
            continue;
        }
        if (line.startsWith(QLatin1String("Note:")) || line.startsWith(QLatin1String("see:")))
            continue;

        // Only a leading "1. " style number is removed. Every other non-special line is read as a
        // new sense, whether or not it is numbered.
        line.remove(numbered);
        Sense sense;
        for (const QString &raw : splitTerms(line)) {
            Term term = parseTerm(raw);
            // Terms past kMaxTerms are still parsed but then dropped. A sense takes the part of
            // speech of its first term that has one.
            if (term.text.isEmpty() || sense.terms.size() >= kMaxTerms)
                continue;
            if (sense.pos.isEmpty())
                sense.pos = term.pos;
            sense.terms.append(term);
        }
        // Senses with no terms are never stored, which is what lets appendTranslations call
        // terms.first() without checking.
        if (!sense.terms.isEmpty())
            entry.senses.append(sense);
    }
    return entry;
}

// One line of a `.index`: where an entry's text lies in the `.dict.dz`.
struct IndexEntry {
    // Offsets into byte arrays shared by all entries instead of per-entry strings, so an index of
    // many headwords costs a few integers per line. The 32-bit fields bound both the arrays and an
    // entry's length.
    quint32 keyPos;   // the folded headword in Dictionary::keys
    quint32 keyLen;
    quint32 headPos;  // the headword as written, in Dictionary::heads
    quint32 headLen;
    quint64 offset;
    quint32 length;
};

// Random access to a dictzip file: the gzip extra field "RA" lists the
// compressed size of each chunk, and each chunk inflates on its own because
// the compressor flushed fully between chunks. A plain gzip file (no chunk
// table) is inflated whole, once.
class DictData
{
public:
    bool open(const QString &path, QString *error)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) {
            *error = m_file.errorString();
            return false;
        }
        const QByteArray header = m_file.read(12);
        // Checks the gzip magic bytes and compression method 8 (deflate); anything else is
        // refused. Up to 12 bytes are read so that the extra field's length is already at hand
        // when the FEXTRA flag is set.
        if (header.size() < 10 || quint8(header[0]) != 0x1f || quint8(header[1]) != 0x8b || header[2] != 8) {
            *error = QStringLiteral("not a gzip file");
            return false;
        }
        const quint8 flags = quint8(header[3]);
        qint64 pos = 10;
        // FEXTRA: when present, its subfields may hold the dictzip chunk table. The file position
        // is already 12 here, so the extra bytes are read directly.
        if (flags & 0x04) {
            if (header.size() < 12) {
                *error = QStringLiteral("truncated gzip header");
                return false;
            }
            const int xlen = quint8(header[10]) | (quint8(header[11]) << 8);
            const QByteArray extra = m_file.read(xlen);
            if (extra.size() != xlen) {
                *error = QStringLiteral("truncated gzip header");
                return false;
            }
            readChunkTable(extra);
            pos = 12 + xlen;
        }
        // Seeking to just past the fixed header and extra field places the reader at the optional
        // zero-terminated name and comment. The name comes first, then the comment, as in the gzip
        // layout.
        m_file.seek(pos);
        // File name and comment: zero-terminated.
        for (const quint8 bit : {quint8(0x08), quint8(0x10)}) {
            if (!(flags & bit))
                continue;
            char c = 1;
            // c starts non-zero, so end of file before a terminating zero byte is reported as a
            // truncated header.
            while (m_file.getChar(&c) && c != 0) {}
            if (c != 0) {
                *error = QStringLiteral("truncated gzip header");
                return false;
            }
        }
        // FHCRC: a two-byte header checksum that is skipped, not checked.
        if (flags & 0x02)
            m_file.read(2);
        m_dataStart = m_file.pos();

        // Without a chunk table, the file is inflated once, whole, and read() serves from memory.
        if (m_chunkLength == 0)
            return inflateWhole(error);
        qint64 offset = m_dataStart;
        m_chunkOffsets.reserve(m_chunkSizes.size() + 1);
        // Chunk i starts at the data start plus the compressed sizes of the chunks before it.
        // Example: data start 50 and sizes 100 and 200 give offsets 50, 150 and 350. The final
        // offset marks the end of the last chunk and is checked against the file's size.
        for (const quint16 size : m_chunkSizes) {
            m_chunkOffsets.push_back(offset);
            offset += size;
        }
        m_chunkOffsets.push_back(offset);
        if (offset > m_file.size()) {
            *error = QStringLiteral("chunk table longer than the file");
            return false;
        }
        return true;
    }

    // The uncompressed size (an upper bound for dictzip files).
    qint64 size() const
    {
        // Only the last chunk may be shorter than m_chunkLength, so this product never understates
        // the text. ensureReverse compares it against kMaxReverseBytes.
        return m_chunkLength ? qint64(m_chunkLength) * qint64(m_chunkSizes.size()) : m_plain.size();
    }

    QByteArray read(quint64 offset, quint32 length)
    {
        // Never more than kMaxEntryBytes is returned, however long the index says the entry is, so
        // one look-up inflates at most a few chunks.
        const qint64 wanted = std::min<qint64>(length, kMaxEntryBytes);
        if (m_chunkLength == 0)
            return offset < quint64(m_plain.size()) ? m_plain.mid(qsizetype(offset), wanted) : QByteArray();
        QByteArray text;
        const quint64 firstChunk = offset / m_chunkLength;
        // Example: chunk length 1000, offset 2500, 800 bytes wanted. The first chunk is 2 and the
        // last is (2500+800-1)/1000 = 3; chunks 2 and 3 are joined and bytes 500 to 1299 of the
        // join are returned.
        const quint64 lastChunk = (offset + quint64(wanted) - 1) / m_chunkLength;
        // A zero length, or an offset beyond the chunk table, gives an empty text, which parses to
        // an entry without senses.
        if (wanted <= 0 || firstChunk >= m_chunkSizes.size())
            return text;
        // A chunk that fails to inflate adds nothing, so the text is shorter and the entry may
        // parse with fewer senses, not fail.
        for (quint64 c = firstChunk; c <= lastChunk && c < m_chunkSizes.size(); ++c)
            text += chunk(int(c));
        return text.mid(qsizetype(offset - firstChunk * m_chunkLength), wanted);
    }

private:
    void readChunkTable(const QByteArray &extra)
    {
        qsizetype p = 0;
        // Walks the gzip extra subfields: two identifier bytes, a little-endian 16-bit length,
        // then the body. A subfield that runs past the extra field ends the walk.
        while (p + 4 <= extra.size()) {
            const char si1 = extra[p], si2 = extra[p + 1];
            const int len = quint8(extra[p + 2]) | (quint8(extra[p + 3]) << 8);
            const qsizetype body = p + 4;
            if (body + len > extra.size())
                return;
            if (si1 == 'R' && si2 == 'A' && len >= 6) {
                const auto u16 = [&](qsizetype at) { return quint16(quint8(extra[at]) | (quint8(extra[at + 1]) << 8)); };
                const quint16 version = u16(body);
                const quint16 chunkLength = u16(body + 2);
                const quint16 count = u16(body + 4);
                // Only version 1 is read. The table is ignored if its chunk length is zero or it
                // claims more sizes than its body holds, in which case m_chunkLength stays 0 and
                // open() falls back to inflating the whole file.
                if (version != 1 || chunkLength == 0 || 6 + 2 * qsizetype(count) > len)
                    return;
                for (int i = 0; i < count; ++i)
                    m_chunkSizes.push_back(u16(body + 6 + 2 * i));
                m_chunkLength = chunkLength;
                return;
            }
            p = body + len;
        }
    }

    bool inflateWhole(QString *error)
    {
        // Inflates from byte 0 because 16 + MAX_WBITS makes zlib parse the gzip header and trailer
        // itself. The header position found by open() is not needed here.
        m_file.seek(0);
        const QByteArray compressed = m_file.readAll();
        z_stream stream{};
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
            *error = QStringLiteral("zlib failed to start");
            return false;
        }
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
        stream.avail_in = uInt(compressed.size());
        QByteArray out;
        char buffer[64 * 1024];
        int status = Z_OK;
        // The loop stops at the stream's end (Z_STREAM_END), on any zlib error, or on Z_BUF_ERROR
        // when the input ends early. Each of these except the stream's end is reported as damage.
        while (status == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            status = inflate(&stream, Z_NO_FLUSH);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
            // Past kMaxPlainGzipBytes the loop is forced to stop with a status that is not
            // Z_STREAM_END, so an oversized file is refused rather than held in memory.
            if (out.size() > kMaxPlainGzipBytes)
                status = Z_MEM_ERROR;
        }
        inflateEnd(&stream);
        if (status != Z_STREAM_END) {
            *error = QStringLiteral("damaged compressed data");
            return false;
        }
        m_plain = out;
        return true;
    }

    QByteArray chunk(int index)
    {
        // A linear scan is enough for kCachedChunks entries.
        for (const auto &[cached, data] : m_cache) {
            if (cached == index)
                return data;
        }
        m_file.seek(m_chunkOffsets[size_t(index)]);
        const QByteArray compressed = m_file.read(m_chunkSizes[size_t(index)]);
        QByteArray out(m_chunkLength, Qt::Uninitialized);
        z_stream stream{};
        // -MAX_WBITS asks for raw deflate, since a chunk is a slice of the stream with no gzip
        // header of its own. Each chunk can start fresh because the compressor fully flushed
        // before it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return {};
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
        stream.avail_in = uInt(compressed.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        // A single call with an output buffer of one chunk's length is enough to hold one chunk.
        // Z_BUF_ERROR is accepted because a chunk stops at a flush point rather than at the end of
        // the stream.
        const int status = inflate(&stream, Z_SYNC_FLUSH);
        const qsizetype produced = out.size() - qsizetype(stream.avail_out);
        inflateEnd(&stream);
        // A failed chunk returns empty and is not cached, so a later read tries it again.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return {};
        out.truncate(produced);
        // First-in, first-out: the oldest chunk read goes, not the least recently used one.
        if (m_cache.size() >= kCachedChunks)
            m_cache.erase(m_cache.begin());
        m_cache.emplace_back(index, out);
        return out;
    }

    QFile m_file;
    qint64 m_dataStart = 0;
    quint32 m_chunkLength = 0;
    std::vector<quint16> m_chunkSizes;
    std::vector<qint64> m_chunkOffsets;
    std::vector<std::pair<int, QByteArray>> m_cache;
    QByteArray m_plain;
};

// One FreeDict dictionary, such as eng-rus, read on first use.
struct Dictionary {
    QString from;       // three-letter codes
    QString to;
    QString indexPath;
    QString dictPath;

    bool loaded = false;
    bool usable = false;
    QByteArray keys;    // folded headwords, UTF-8, back to back
    QByteArray heads;   // headwords as written, UTF-8
    std::vector<IndexEntry> entries;   // sorted by folded headword
    DictData data;

    bool reverseBuilt = false;
    QHash<QString, std::vector<quint32>> reverse;   // folded translation -> entries

    QByteArrayView keyOf(const IndexEntry &e) const { return QByteArrayView(keys).sliced(e.keyPos, e.keyLen); }

    QString headOf(const IndexEntry &e) const
    {
        return QString::fromUtf8(QByteArrayView(heads).sliced(e.headPos, e.headLen));
    }

    bool ensureLoaded()
    {
        // loaded is set before the files are read, so a dictionary that fails once is never
        // retried and reports false from then on.
        if (loaded)
            return usable;
        loaded = true;
        QFile index(indexPath);
        // The whole index is read into memory, so oversized index files are refused before
        // reading.
        if (!index.open(QIODevice::ReadOnly) || index.size() > kMaxIndexBytes) {
            qWarning("FreeDict: cannot read %s", qPrintable(indexPath));
            return false;
        }
        QString error;
        if (!data.open(dictPath, &error)) {
            qWarning("FreeDict: cannot read %s: %s", qPrintable(dictPath), qPrintable(error));
            return false;
        }
        const QByteArray all = index.readAll();
        qsizetype lineStart = 0;
        while (lineStart < all.size()) {
            qsizetype lineEnd = all.indexOf('\n', lineStart);
            if (lineEnd < 0)
                lineEnd = all.size();
            const QByteArrayView line = QByteArrayView(all).sliced(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 1;
            const qsizetype tab1 = line.indexOf('\t');
            // tab2 counts from just after the first tab. The offset field is therefore
            // line.sliced(tab1 + 1, tab2), and the length field starts after the second tab, at
            // tab1 + 2 + tab2. Lines without two tabs, or with an empty headword, are skipped.
            const qsizetype tab2 = tab1 < 0 ? -1 : line.sliced(tab1 + 1).indexOf('\t');
            if (tab1 <= 0 || tab2 < 0)
                continue;
            const QByteArrayView head = line.first(tab1);
            // dictd stores its own metadata as entries whose headwords start like this; they are
            // not words.
            if (head.startsWith("00database") || head.startsWith("00-database"))
                continue;
            const auto offset = decodeDictdNumber(line.sliced(tab1 + 1, tab2));
            const auto length = decodeDictdNumber(line.sliced(tab1 + 2 + tab2).trimmed());
            // A zero length, or one that does not fit IndexEntry's 32 bits, drops the line.
            if (!offset || !length || *length == 0 || *length > 0xffffffffu)
                continue;
            // The key is the folded headword, so look-ups match regardless of case, ё or edge
            // punctuation. A headword that folds to nothing cannot be found and is skipped.
            const QByteArray key = foldWord(QString::fromUtf8(head)).toUtf8();
            if (key.isEmpty())
                continue;
            entries.push_back({quint32(keys.size()), quint32(key.size()), quint32(heads.size()),
                               quint32(head.size()), *offset, quint32(*length)});
            keys += key;
            heads += head;
        }
        // Sorted by the folded UTF-8 bytes, the same order find() searches with. Stable, so
        // entries of one headword keep the index file's order, and forward() groups them in that
        // order.
        std::stable_sort(entries.begin(), entries.end(), [this](const IndexEntry &a, const IndexEntry &b) {
            return keyOf(a) < keyOf(b);
        });
        usable = true;
        return true;
    }

    Entry entryAt(const IndexEntry &e)
    {
        return parseEntry(QString::fromUtf8(data.read(e.offset, e.length)), headOf(e));
    }

    std::vector<const IndexEntry *> find(const QString &folded) const
    {
        const QByteArray key = folded.toUtf8();
        // Binary search to the first entry whose key is not below the folded word, then a scan
        // forward over every entry with exactly that key. The pointers stay valid because entries
        // is not changed after loading.
        const auto lower = std::lower_bound(entries.begin(), entries.end(), key,
                                            [this](const IndexEntry &e, const QByteArray &k) { return keyOf(e) < QByteArrayView(k); });
        std::vector<const IndexEntry *> found;
        for (auto it = lower; it != entries.end() && keyOf(*it) == QByteArrayView(key); ++it)
            found.push_back(&*it);
        return found;
    }

    qint64 plainSize = 0;   // from the gzip trailer, known before the first look-up

    // Based on the size known before loading, so serving() and pairs() can decide without reading
    // the dictionary.
    bool reverseAvailable() const { return plainSize <= kMaxReverseBytes; }

    void ensureReverse()
    {
        if (reverseBuilt)
            return;
        // Marked built before the work starts, so a refused or failed build is never attempted
        // again and the reverse map stays empty.
        reverseBuilt = true;
        // The second size check uses the chunk table's bound, known only after loading, in case
        // the trailer's count was low.
        if (!ensureLoaded() || !reverseAvailable() || data.size() > kMaxReverseBytes)
            return;
        // Every entry is read and parsed once. That is why this direction is limited to small
        // dictionaries.
        for (quint32 i = 0; i < entries.size(); ++i) {
            const Entry entry = entryAt(entries[i]);
            for (const Sense &sense : entry.senses) {
                for (const Term &term : sense.terms) {
                    const QString key = foldWord(term.text);
                    if (key.isEmpty())
                        continue;
                    std::vector<quint32> &list = reverse[key];
                    // Indexes are visited in rising order, so comparing with the last stored index
                    // keeps each entry once per key, even when a word occurs in several of its
                    // senses.
                    if (list.empty() || list.back() != i)
                        list.push_back(i);
                }
            }
        }
    }
};

QJsonArray textList(const QStringList &texts)
{
    QJsonArray list;
    for (const QString &text : texts)
        list.append(QJsonObject{{QStringLiteral("text"), text}});
    return list;
}

// The part of speech of an entry: its own tag, else its first sense's.
QString entryPos(const Entry &entry)
{
    // Example: an entry with no trailing tag whose first sense has no part of speech but whose
    // second is "verb" gives "verb".
    QString pos = entry.pos;
    for (qsizetype i = 0; pos.isEmpty() && i < entry.senses.size(); ++i)
        pos = entry.senses[i].pos;
    return pos;
}

// The translations of an entry: one per sense, the sense's further terms as
// synonyms, its hints (words of the headword's language) as meanings.
void appendTranslations(QJsonArray &translations, const Entry &entry)
{
    for (const Sense &sense : entry.senses) {
        // The cap applies to the whole array, which forward() shares among every entry of one
        // group. Later entries of a full group add nothing.
        if (translations.size() >= kMaxTranslations)
            break;
        // Safe because parseEntry keeps only senses that have at least one term.
        QJsonObject translation{{QStringLiteral("text"), sense.terms.first().text}};
        const QString sensePos = sense.pos.isEmpty() ? entry.pos : sense.pos;
        if (!sensePos.isEmpty())
            translation.insert(QStringLiteral("pos"), sensePos);
        if (!sense.terms.first().gender.isEmpty())
            translation.insert(QStringLiteral("gen"), sense.terms.first().gender);
        QStringList synonyms;
        for (qsizetype i = 1; i < sense.terms.size(); ++i)
            synonyms.append(sense.terms[i].text);
        if (!synonyms.isEmpty())
            translation.insert(QStringLiteral("syn"), textList(synonyms));
        if (!sense.hints.isEmpty())
            translation.insert(QStringLiteral("mean"), textList(sense.hints));
        if (!sense.examples.isEmpty()) {
            QJsonArray examples;
            for (const Example &example : sense.examples) {
                examples.append(QJsonObject{{QStringLiteral("text"), example.text},
                                            {QStringLiteral("tr"), textList({example.translation})}});
            }
            translation.insert(QStringLiteral("ex"), examples);
        }
        translations.append(translation);
    }
}

QByteArray replyJson(const QJsonArray &definitions)
{
    // The reply always has a "head" object, which is empty, and a "def" array, which is empty when
    // nothing was found.
    return QJsonDocument(QJsonObject{{QStringLiteral("head"), QJsonObject()}, {QStringLiteral("def"), definitions}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

struct FreeDictionaries::Impl {
    // Held for the whole of each look-up, because lookup() is const yet loads dictionaries, builds
    // reverse maps and fills chunk caches on first use.
    mutable QMutex mutex;
    // Owned here and never moved, so the entries' addresses stay valid.
    std::vector<std::unique_ptr<Dictionary>> dictionaries;

    // The dictionary serving `from`→`to`, and whether it is read backwards.
    std::pair<Dictionary *, bool> serving(const QString &from, const QString &to) const
    {
        // A dictionary of the asked direction is preferred. Only if there is none is one of the
        // opposite direction read backwards, and then only if it is small enough. Example: "en-ru"
        // with only eng-rus present uses it forwards; with only rus-eng it is read backwards.
        for (const auto &d : dictionaries) {
            if (d->from == from && d->to == to)
                return {d.get(), false};
        }
        for (const auto &d : dictionaries) {
            if (d->from == to && d->to == from && d->reverseAvailable())
                return {d.get(), true};
        }
        return {nullptr, false};
    }

    // The headword's side looked up: entries of the same spelling, part of
    // speech and transcription make one definition, as FreeDict splits a
    // word into one entry per translation.
    static QJsonArray forward(Dictionary &d, const QString &folded)
    {
        // Entries of one headword that agree on spelling, part of speech and transcription are
        // merged into one definition.
        struct Group {
            QString text;
            QString pos;
            QString ts;
            QJsonArray translations;
        };
        std::vector<Group> groups;
        int read = 0;
        for (const IndexEntry *e : d.find(folded)) {
            // Counts every entry read, including those without senses, so a headword with
            // thousands of entries costs at most kMaxEntriesRead parses.
            if (++read > kMaxEntriesRead)
                break;
            const Entry entry = d.entryAt(*e);
            if (entry.senses.isEmpty())
                continue;
            const QString pos = entryPos(entry);
            auto group = std::find_if(groups.begin(), groups.end(), [&](const Group &g) {
                return g.text == entry.headword && g.pos == pos && g.ts == entry.transcription;
            });
            if (group == groups.end()) {
                // Once kMaxDefinitions groups exist, entries that would start a new group are
                // skipped. Entries that match an existing group still add translations to it.
                if (int(groups.size()) >= kMaxDefinitions)
                    continue;
                groups.push_back({entry.headword, pos, entry.transcription, {}});
                group = groups.end() - 1;
            }
            appendTranslations(group->translations, entry);
        }
        QJsonArray definitions;
        for (const Group &g : groups) {
            QJsonObject definition{{QStringLiteral("text"), g.text}};
            if (!g.pos.isEmpty())
                definition.insert(QStringLiteral("pos"), g.pos);
            if (!g.ts.isEmpty())
                definition.insert(QStringLiteral("ts"), g.ts);
            definition.insert(QStringLiteral("tr"), g.translations);
            definitions.append(definition);
        }
        return definitions;
    }

    // The translation side looked up: one definition per spelling of the
    // word found among the translations, its headwords as translations.
    static QJsonArray backward(Dictionary &d, const QString &folded)
    {
        d.ensureReverse();
        // The key is the folded translation, so "Haus" and "haus" find the same entries.
        const auto hit = d.reverse.constFind(folded);
        if (hit == d.reverse.constEnd())
            return {};
        struct Group {
            QString pos;
            QString gender;
            QJsonArray translations;
            QStringList seen;
        };
        std::vector<std::pair<QString, Group>> groups;   // in the order found
        int read = 0;
        for (const quint32 i : *hit) {
            if (++read > kMaxEntriesRead)
                break;
            const Entry entry = d.entryAt(d.entries[i]);
            for (const Sense &sense : entry.senses) {
                for (const Term &term : sense.terms) {
                    // The reverse map lists the entry, not which of its terms matched, so every
                    // term is folded again to find the ones equal to the looked-up word.
                    if (foldWord(term.text) != folded)
                        continue;
                    // Grouped by the exact spelling in the dictionary, so "Haus" and "haus" become
                    // separate definitions.
                    auto group = std::find_if(groups.begin(), groups.end(),
                                              [&](const auto &g) { return g.first == term.text; });
                    if (group == groups.end()) {
                        if (int(groups.size()) >= kMaxDefinitions)
                            continue;
                        groups.push_back({term.text, Group{}});
                        group = groups.end() - 1;
                    }
                    Group &g = group->second;
                    // A term's own tag comes first, then its sense's, then the entry's. The group
                    // keeps the first non-empty part of speech and gender that it meets.
                    const QString pos = term.pos.isEmpty() ? (sense.pos.isEmpty() ? entry.pos : sense.pos) : term.pos;
                    if (g.pos.isEmpty())
                        g.pos = pos;
                    if (g.gender.isEmpty())
                        g.gender = term.gender;
                    // seen keeps one headword from being listed twice under one spelling when it
                    // matches in several senses.
                    if (g.seen.contains(entry.headword) || g.translations.size() >= kMaxTranslations)
                        continue;
                    g.seen.append(entry.headword);
                    QJsonObject translation{{QStringLiteral("text"), entry.headword}};
                    if (!entry.transcription.isEmpty())
                        translation.insert(QStringLiteral("ts"), entry.transcription);
                    if (!pos.isEmpty())
                        translation.insert(QStringLiteral("pos"), pos);
                    QStringList others;
                    // The sense's other translations are returned as meanings, which show in what
                    // sense the headword renders the word.
                    for (const Term &other : sense.terms) {
                        if (foldWord(other.text) != folded)
                            others.append(other.text);
                    }
                    if (!others.isEmpty())
                        translation.insert(QStringLiteral("mean"), textList(others));
                    g.translations.append(translation);
                }
            }
        }
        QJsonArray definitions;
        for (const auto &[text, g] : groups) {
            QJsonObject definition{{QStringLiteral("text"), text}};
            if (!g.pos.isEmpty())
                definition.insert(QStringLiteral("pos"), g.pos);
            if (!g.gender.isEmpty())
                definition.insert(QStringLiteral("gen"), g.gender);
            definition.insert(QStringLiteral("tr"), g.translations);
            definitions.append(definition);
        }
        return definitions;
    }
};

FreeDictionaries::FreeDictionaries(const QString &folder)
    : d(std::make_unique<Impl>())
{
    // Only files named exactly freedict-xxx-yyy.index, with lower-case codes, are used. The
    // directory listing is sorted by name, so when two files serve the same pair, serving() uses
    // the first in that order.
    static const QRegularExpression name(QStringLiteral("^freedict-([a-z]{3})-([a-z]{3})\\.index$"));
    const QDir dir(folder);
    const QStringList indexes = dir.entryList({QStringLiteral("freedict-*.index")}, QDir::Files, QDir::Name);
    for (const QString &file : indexes) {
        const auto m = name.match(file);
        if (!m.hasMatch())
            continue;
        // chopped(6) removes ".index". Example: "freedict-eng-rus.index" needs
        // "freedict-eng-rus.dict.dz" beside it, or it is skipped.
        const QString dictFile = file.chopped(6) + QStringLiteral(".dict.dz");
        if (!dir.exists(dictFile))
            continue;
        auto dictionary = std::make_unique<Dictionary>();
        dictionary->from = m.captured(1);
        dictionary->to = m.captured(2);
        dictionary->indexPath = dir.filePath(file);
        dictionary->dictPath = dir.filePath(dictFile);
        // gzip's trailer holds the uncompressed size modulo 2^32; the
        // compressed size guards against a wrapped count.
        QFile dict(dictionary->dictPath);
        // 18 bytes is the smallest possible gzip file: a 10-byte header and an 8-byte trailer. The
        // last 4 bytes are the little-endian uncompressed size.
        if (dict.open(QIODevice::ReadOnly) && dict.size() >= 18 && dict.seek(dict.size() - 4)) {
            const QByteArray trailer = dict.read(4);
            const quint32 isize = quint32(quint8(trailer[0])) | (quint32(quint8(trailer[1])) << 8)
                                | (quint32(quint8(trailer[2])) << 16) | (quint32(quint8(trailer[3])) << 24);
            dictionary->plainSize = std::max<qint64>(isize, dict.size());
        } else {
            // A file whose size cannot be read is treated as too large, so it is never offered for
            // the reverse direction.
            dictionary->plainSize = std::numeric_limits<qint64>::max();
        }
        d->dictionaries.push_back(std::move(dictionary));
    }
}

FreeDictionaries::~FreeDictionaries() = default;

std::optional<QByteArray> FreeDictionaries::lookup(const QString &lang, const QString &text) const
{
    // Expects "from-to", such as "en-ru". Two- or three-letter codes are accepted on either side.
    const QStringList codes = lang.split(QLatin1Char('-'));
    if (codes.size() != 2)
        return std::nullopt;
    const QString from = toThreeLetters(codes[0]);
    const QString to = toThreeLetters(codes[1]);
    if (from.isEmpty() || to.isEmpty())
        return std::nullopt;

    QMutexLocker lock(&d->mutex);
    const auto [dictionary, reversed] = d->serving(from, to);
    // No dictionary for the pair, or one that cannot be loaded, gives nullopt, which means the
    // pair is not served. That is distinct from an empty reply.
    if (!dictionary || !dictionary->ensureLoaded())
        return std::nullopt;
    if (reversed && !dictionary->reverseAvailable())
        return std::nullopt;
    // Text longer than kMaxTextLength, or text that folds to nothing, such as "!!", gets an empty
    // reply rather than nullopt, because the pair itself is served.
    const QString folded = text.size() > kMaxTextLength ? QString() : foldWord(text);
    if (folded.isEmpty())
        return replyJson({});
    return replyJson(reversed ? Impl::backward(*dictionary, folded) : Impl::forward(*dictionary, folded));
}

QStringList FreeDictionaries::pairs() const
{
    QMutexLocker lock(&d->mutex);
    QStringList result;
    // The pairs are listed in the dictionaries' order. The backward pair is named only for
    // dictionaries small enough to be read backwards, matching what serving() will accept.
    for (const auto &dictionary : d->dictionaries) {
        const QString from = toTwoLetters(dictionary->from);
        const QString to = toTwoLetters(dictionary->to);
        result.append(from + QLatin1Char('-') + to);
        if (dictionary->reverseAvailable())
            result.append(to + QLatin1Char('-') + from);
    }
    return result;
}
