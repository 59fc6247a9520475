// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_server/freedict.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <zlib.h>

// The dictionary reader against small dictionaries written here in dictd's
// formats (a dictzip file with a chunk table, and a plain gzip one), and
// against Debian's English-Russian FreeDict dictionary when it is installed.
class TestFreeDict : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lookups_data();
    void lookups();
    void servedPairs();
    void entryDetails();
    void plainGzipDictionary();
    void damagedFiles_data();
    void damagedFiles();
    void installedEnglishRussian();
    void installedLessonWords_data();
    void installedLessonWords();

private:
    QTemporaryDir m_dir;
};

namespace {
const char *const kRealFolder = "/usr/share/dictd";

// Encodes a dictd index number in base 64, most significant digit first, using the alphabet A–Z,
// a–z, 0–9, '+', '/'. For example, 70 gives 'G' for 70 % 64 = 6, then 'B' for 70 / 64 = 1, so the
// result is "BG". The do-while loop makes zero come out as "A" rather than an empty string.
QByteArray dictdNumber(quint64 value)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text;
    do {
        text.prepend(digits[value % 64]);
        value /= 64;
    } while (value);
    return text;
}

// Appends the low 16 bits little-endian; any higher bits of value are dropped. For example, 0x1234
// appends 0x34 and then 0x12.
void putLe16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// Appends 32 bits little-endian as two 16-bit halves, low half first, which is the byte order gzip
// uses for its CRC and size trailer.
void putLe32(QByteArray &out, quint32 value)
{
    putLe16(out, value & 0xffff);
    putLe16(out, value >> 16);
}

// A dictzip file: raw deflate, fully flushed every `chunkLength` bytes, with
// the chunks' compressed sizes in the "RA" extra field. chunkLength 0 writes
// plain gzip.
QByteArray dictzip(const QByteArray &text, int chunkLength)
{
    QList<QByteArray> chunks;
    // Raw deflate (negative window bits) at level 9, so zlib writes no header or trailer of its
    // own; the gzip header and trailer are built by hand below. If initialisation fails, an empty
    // array is returned and the later lookups see a file that is not gzip.
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // With chunkLength 0 the whole text is one piece, so the loop runs once and the output has no
    // chunk boundaries.
    const int step = chunkLength > 0 ? chunkLength : int(text.size());
    // The second condition forces one pass for empty text, so even an empty input gets a finished
    // deflate stream; with empty text, step is 0 and `last` is true at once, so the break ends the
    // loop.
    for (qsizetype at = 0; at < text.size() || (at == 0 && text.isEmpty()); at += step) {
        const QByteArray piece = text.mid(at, step);
        const bool last = at + step >= text.size();
        // The extra 1024 bytes leave room for deflate's block and flush overhead, since a piece
        // that does not compress can come out larger than it went in.
        QByteArray out(int(piece.size()) + 1024, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        stream.avail_in = uInt(piece.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        // Z_FULL_FLUSH aligns the output and resets the compression history, so each chunk can be
        // inflated on its own from its start offset; the last piece uses Z_FINISH to close the
        // stream.
        deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
        // Keeps only the bytes deflate actually wrote, so each chunk's size is exactly its
        // compressed length for the RA table.
        out.truncate(out.size() - qsizetype(stream.avail_out));
        chunks.append(out);
        if (last)
            break;
    }
    deflateEnd(&stream);

    QByteArray file("\x1f\x8b\x08", 3);
    // The flag byte sets FEXTRA only when a chunk table follows; plain gzip has no extra field.
    file.append(char(chunkLength > 0 ? 0x04 : 0x00));
    file.append(QByteArray(4, '\0'));   // time
    file.append('\x02');
    file.append('\x03');
    if (chunkLength > 0) {
        QByteArray ra;
        // The RA body is version 1, chunk length, chunk count, then one compressed size per chunk.
        // For the 20-byte text in damagedFiles_data with chunk length 8, that is three chunks, so
        // the body is 6 + 3 × 2 = 12 bytes.
        putLe16(ra, 1);
        putLe16(ra, quint32(chunkLength));
        putLe16(ra, quint32(chunks.size()));
        for (const QByteArray &chunk : chunks)
            putLe16(ra, quint32(chunk.size()));
        // Subfield id "RA" and its length come first, and then the total extra length goes before
        // them in the file. The fixed part ends at byte 10 + 2 + 2 + 2 + 6 = 22, which is where
        // the first chunk size sits.
        QByteArray extra("RA");
        putLe16(extra, quint32(ra.size()));
        extra += ra;
        putLe16(file, quint32(extra.size()));
        file += extra;
    }
    for (const QByteArray &chunk : chunks)
        file += chunk;
    // The trailer holds the CRC-32 and length of the uncompressed text, not of the chunks.
    putLe32(file, quint32(crc32(0, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size()))));
    putLe32(file, quint32(text.size()));
    return file;
}

// Writes freedict-<name>.index and .dict.dz from the entries' texts.
void writeDictionary(const QString &folder, const QString &name, const QList<std::pair<QByteArray, QByteArray>> &entries,
                     int chunkLength)
{
    // The info entry comes first, so every real entry's offset is past its 36 bytes.
    QByteArray text = "00-database-info\nA test dictionary.\n";
    // The info entry starts at offset "A" (0), and its length is the 36-byte preamble, written as
    // "k".
    QByteArray index = "00databaseinfo\tA\t" + dictdNumber(quint64(text.size())) + "\n";
    for (const auto &[head, body] : entries) {
        // The offset is the text size before this body is appended, and the length is the body's
        // size in UTF-8 bytes, not in characters. For example, the first entry, "Hello!", gets
        // offset "k" (36). Duplicate headwords such as "bank" get one index line each.
        index += head + '\t' + dictdNumber(quint64(text.size())) + '\t' + dictdNumber(quint64(body.size())) + '\n';
        text += body;
    }
    QFile indexFile(folder + "/freedict-" + name + ".index");
    // QVERIFY here only returns from this helper, so a failed open leaves the calling test running
    // without the file.
    QVERIFY(indexFile.open(QIODevice::WriteOnly));
    indexFile.write(index);
    QFile dictFile(folder + "/freedict-" + name + ".dict.dz");
    QVERIFY(dictFile.open(QIODevice::WriteOnly));
    dictFile.write(dictzip(text, chunkLength));
}

// Unwraps a lookup reply into its "def" array. A missing reply gives an empty array. A malformed
// reply or a missing "head" object only logs a warning, and then whatever "def" can be read is
// returned, which is empty for a non-object.
QJsonArray definitions(const std::optional<QByteArray> &reply)
{
    if (!reply)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("reply is not a JSON object: %s", reply->constData());
    if (!document.object().value("head").isObject())
        qWarning("reply lacks its head object");
    return document.object().value("def").toArray();
}

// Collects the "text" field of each object in order; an item without one contributes an empty
// string.
QStringList texts(const QJsonArray &list)
{
    QStringList result;
    for (const auto &item : list)
        result.append(item.toObject().value("text").toString());
    return result;
}

// Every translation text of every definition.
QStringList translationTexts(const QJsonArray &defs)
{
    QStringList result;
    for (const auto &def : defs)
        result += texts(def.toObject().value("tr").toArray());
    return result;
}
} // namespace

// Runs once before the other slots, which all read the dictionary written here into m_dir.
void TestFreeDict::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Chunks of 40 bytes, so most entries span two or three of them.
    writeDictionary(m_dir.path(), "eng-rus",
                    {
                        {"Hello!", "Hello! /həˈləʊ/\nпривет\n"},
                        {"bank", "bank /bæŋk/\nберег <masc>\n"},
                        {"bank", "bank /bæŋk/ <v>\nкласть в банк\n"},
                        {"bank", "bank /bæŋk/\nбанк <masc>, банковское учреждение <neut>\n"},
                        {"cat", "cat /kæt/\nкошка; кот\n"},
                        {"home", "home /həum/\nдом\n"},
                        {"house", "house /haus/ <n>\nдом, здание\n"},
                        {"run", "run /rʌn/ <v>\n1. бегать, бежать\n2. управлять <v, trans> [econ.]\n"
                                "      \"run a shop\"  - управлять магазином\n   Synonym: {operate}\n\n see: {running}\n"},
                        {"yolk", "yolk\nжёлток\n"},
                    },
                    40);
}

void TestFreeDict::lookups_data()
{
    // The heads column must match the definitions' texts exactly and in order. The translations
    // column only needs to appear among all translation texts, so extra translations do not fail a
    // row.
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("heads");
    QTest::addColumn<QStringList>("translations");

    QTest::newRow("headword") << "en-ru" << "house" << QStringList{"house"} << QStringList{QString::fromUtf8("дом")};
    QTest::newRow("letter case and spaces") << "en-ru" << "  HoUsE " << QStringList{"house"} << QStringList{QString::fromUtf8("дом")};
    QTest::newRow("three-letter codes") << "eng-rus" << "house" << QStringList{"house"} << QStringList{QString::fromUtf8("дом")};
    QTest::newRow("punctuation of the headword") << "en-ru" << "hello" << QStringList{"Hello!"} << QStringList{QString::fromUtf8("привет")};
    // "кошка; кот" is expected to be split at the semicolon into separate terms, so "кошка" is
    // found alone.
    QTest::newRow("semicolon splits") << "en-ru" << "cat" << QStringList{"cat"} << QStringList{QString::fromUtf8("кошка")};
    QTest::newRow("unknown word") << "en-ru" << "castle" << QStringList{} << QStringList{};
    // Blank, unknown and over-long words still get a reply from a served pair; the reply just
    // holds no definitions.
    QTest::newRow("empty word") << "en-ru" << " " << QStringList{} << QStringList{};
    QTest::newRow("over-long word") << "en-ru" << QString(5000, 'h') << QStringList{} << QStringList{};
    QTest::newRow("reverse") << "ru-en" << QString::fromUtf8("дом") << QStringList{QString::fromUtf8("дом")}
                             << QStringList{"home", "house"};
    QTest::newRow("reverse, later term") << "ru-en" << QString::fromUtf8("Кот") << QStringList{QString::fromUtf8("кот")}
                                         << QStringList{"cat"};
    // The stored headword keeps "ё" while the query uses "е"; the reply's head is the dictionary
    // spelling.
    QTest::newRow("reverse, yo as ye") << "ru-en" << QString::fromUtf8("желток") << QStringList{QString::fromUtf8("жёлток")}
                                       << QStringList{"yolk"};
    // "управлять" appears in the "run" entry followed by a tag, so this row checks that the
    // reverse index picks up terms that carry a trailing "<v, trans>" and sit inside a numbered
    // sense.
    QTest::newRow("reverse, tagged term") << "ru-en" << QString::fromUtf8("управлять") << QStringList{QString::fromUtf8("управлять")}
                                          << QStringList{"run"};
}

void TestFreeDict::lookups()
{
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QFETCH(QStringList, heads);
    QFETCH(QStringList, translations);

    const FreeDictionaries dictionaries(m_dir.path());
    const auto reply = dictionaries.lookup(lang, text);
    // A served pair always gives a reply, even when the word is unknown; only unserved pairs give
    // nothing.
    QVERIFY(reply);
    const QJsonArray defs = definitions(reply);
    QCOMPARE(texts(defs), heads);
    QStringList firstTranslations;
    // Despite its name, firstTranslations gathers the translations of every definition, not only
    // the first.
    for (const auto &def : defs)
        firstTranslations += texts(def.toObject().value("tr").toArray());
    if (translations.isEmpty())
        QVERIFY(firstTranslations.isEmpty());
    for (const QString &translation : translations)
        QVERIFY2(firstTranslations.contains(translation), qPrintable(firstTranslations.join(", ")));
}

void TestFreeDict::servedPairs()
{
    const FreeDictionaries dictionaries(m_dir.path());
    // Both directions come from the single freedict-eng-rus file, listed as two-letter codes.
    QCOMPARE(dictionaries.pairs(), (QStringList{"en-ru", "ru-en"}));
    // There is no French dictionary in this folder. The next lines cover an unknown code, a code
    // without a dash, and three parts; each has to give no reply at all, and so does a folder that
    // does not exist.
    QVERIFY(!dictionaries.lookup("fr-en", "maison"));
    QVERIFY(!dictionaries.lookup("en-xx", "house"));
    QVERIFY(!dictionaries.lookup("english", "house"));
    QVERIFY(!dictionaries.lookup("en-ru-de", "house"));
    QVERIFY(!FreeDictionaries(m_dir.path() + "/missing").lookup("en-ru", "house"));
}

void TestFreeDict::entryDetails()
{
    const FreeDictionaries dictionaries(m_dir.path());

    const QJsonObject house = definitions(dictionaries.lookup("en-ru", "house")).at(0).toObject();
    // "<n>" in the entry becomes "noun", and the "/haus/" transcription loses its slashes.
    QCOMPARE(house.value("pos").toString(), "noun");
    QCOMPARE(house.value("ts").toString(), QString::fromUtf8("haus"));
    const QJsonObject dom = house.value("tr").toArray().at(0).toObject();
    // The comma-separated "здание" becomes a synonym of the first translation rather than a
    // translation of its own.
    QCOMPARE(texts(dom.value("syn").toArray()), QStringList{QString::fromUtf8("здание")});

    const QJsonObject run = definitions(dictionaries.lookup("en-ru", "run")).at(0).toObject();
    QCOMPARE(run.value("pos").toString(), "verb");
    const QJsonArray senses = run.value("tr").toArray();
    // The numbered lines "1." and "2." become separate senses; the first comma-separated term of
    // each sense is its text.
    QCOMPARE(texts(senses), (QStringList{QString::fromUtf8("бегать"), QString::fromUtf8("управлять")}));
    QCOMPARE(texts(senses.at(0).toObject().value("syn").toArray()), QStringList{QString::fromUtf8("бежать")});
    const QJsonObject manage = senses.at(1).toObject();
    // "Synonym: {operate}" is expected under "mean", not "syn".
    QCOMPARE(texts(manage.value("mean").toArray()), QStringList{"operate"});
    // The quoted phrase and the text after its dash become an example with its own translation.
    const QJsonObject example = manage.value("ex").toArray().at(0).toObject();
    QCOMPARE(example.value("text").toString(), "run a shop");
    QCOMPARE(texts(example.value("tr").toArray()), QStringList{QString::fromUtf8("управлять магазином")});

    // Entries of one spelling, part of speech and transcription make one
    // definition; a gender marks a noun.
    const QJsonArray bank = definitions(dictionaries.lookup("en-ru", "bank"));
    QCOMPARE(bank.size(), 2);
    QCOMPARE(bank.at(0).toObject().value("pos").toString(), "noun");
    QCOMPARE(texts(bank.at(0).toObject().value("tr").toArray()), (QStringList{QString::fromUtf8("берег"), QString::fromUtf8("банк")}));
    // "банк <masc>" carries the gender; "берег" and "банк" come from two separate noun entries
    // merged into one definition.
    QCOMPARE(bank.at(0).toObject().value("tr").toArray().at(1).toObject().value("gen").toString(), "masculine");
    QCOMPARE(bank.at(1).toObject().value("pos").toString(), "verb");
    QCOMPARE(texts(bank.at(1).toObject().value("tr").toArray()), QStringList{QString::fromUtf8("класть в банк")});
    const QJsonObject reverseBank = definitions(dictionaries.lookup("ru-en", QString::fromUtf8("банковское учреждение"))).at(0).toObject();
    // In the reverse direction the gender and the noun part of speech follow the Russian term
    // "банковское учреждение <neut>".
    QCOMPARE(reverseBank.value("gen").toString(), "neuter");
    QCOMPARE(reverseBank.value("pos").toString(), "noun");

    const QJsonObject yolk = definitions(dictionaries.lookup("en-ru", "yolk")).at(0).toObject();
    // An entry with no transcription and no tag has neither key at all, rather than empty values.
    QVERIFY(!yolk.contains("ts"));
    QVERIFY(!yolk.contains("pos"));

    // The reverse direction carries the English transcription on the translation.
    const QJsonArray reverse = definitions(dictionaries.lookup("ru-en", QString::fromUtf8("дом")));
    const QJsonArray english = reverse.at(0).toObject().value("tr").toArray();
    // The second translation of "дом" is "house"; its "mean" holds the other Russian term of that
    // entry.
    QCOMPARE(english.at(1).toObject().value("ts").toString(), QString::fromUtf8("haus"));
    QCOMPARE(texts(english.at(1).toObject().value("mean").toArray()), QStringList{QString::fromUtf8("здание")});
}

void TestFreeDict::plainGzipDictionary()
{
    QTemporaryDir dir;
    // Chunk length 0 writes plain gzip with no RA table, so the reader must handle a file without
    // a chunk table.
    writeDictionary(dir.path(), "eng-fra", {{"house", "house /haus/\nmaison\n"}}, 0);
    const FreeDictionaries dictionaries(dir.path());
    QCOMPARE(translationTexts(definitions(dictionaries.lookup("en-fr", "house"))), QStringList{"maison"});
    // The capitalised "Maison" checks that reverse lookups fold letter case too.
    QCOMPARE(translationTexts(definitions(dictionaries.lookup("fr-en", "Maison"))), QStringList{"house"});
}

void TestFreeDict::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QByteArray>("dict");

    const QByteArray goodDict = dictzip("house /haus/\nдом\n", 8);
    // Each line is malformed in a different way: a digit outside the alphabet, an empty length,
    // empty fields, a missing tab, and a twelve-digit offset.
    QTest::newRow("bad numbers") << QByteArray("house\t*\tQ\nhouse\tA\t\nhouse\t\t\n\t\t\nhouse\nhouse\tAAAAAAAAAAAA\tB\n") << goodDict;
    // "BAAAAA" is 64^5 = 1073741824, far beyond the 20-byte text.
    QTest::newRow("offset past the end") << QByteArray("house\tBAAAAA\tQ\n") << goodDict;
    // "////" is 64^4 − 1 = 16777215 bytes.
    QTest::newRow("length past the end") << QByteArray("house\tA\t////\n") << goodDict;
    QTest::newRow("not gzip") << QByteArray("house\tA\tQ\n") << QByteArray("house /haus/\nдом\n");
    // The first 11 bytes end inside the fixed header, before the extra field's length is complete.
    QTest::newRow("truncated header") << QByteArray("house\tA\tQ\n") << goodDict.left(11);
    QTest::newRow("truncated data") << QByteArray("house\tA\tQ\n") << goodDict.left(goodDict.size() / 2);
    QByteArray wrongTable = goodDict;
    // This is offset 22 as traced in dictzip: 10 header bytes, 2 for the extra length, 2 for "RA",
    // 2 for the subfield length, and 6 for version, chunk length and count.
    wrongTable[22] = char(0xff);   // the first chunk's compressed size
    wrongTable[23] = char(0xff);
    QTest::newRow("chunk table beyond the file") << QByteArray("house\tA\tQ\n") << wrongTable;
    QByteArray garbled = goodDict;
    // Compressed data starts at 28 (22 plus three 2-byte sizes), so from 30 on the chunks are
    // overwritten, while the last 8 bytes keep the CRC and size trailer.
    for (qsizetype i = 30; i < garbled.size() - 8; ++i)
        garbled[i] = char(0x5a);
    QTest::newRow("garbled chunks") << QByteArray("house\tA\tQ\n") << garbled;
}

// A damaged dictionary answers nothing or an empty reply; it never crashes
// and never answers text from outside the entry.
void TestFreeDict::damagedFiles()
{
    QFETCH(QByteArray, index);
    QFETCH(QByteArray, dict);
    QTemporaryDir dir;
    QFile indexFile(dir.path() + "/freedict-eng-rus.index");
    QVERIFY(indexFile.open(QIODevice::WriteOnly));
    indexFile.write(index);
    indexFile.close();
    QFile dictFile(dir.path() + "/freedict-eng-rus.dict.dz");
    QVERIFY(dictFile.open(QIODevice::WriteOnly));
    dictFile.write(dict);
    dictFile.close();

    const FreeDictionaries dictionaries(dir.path());
    // The replies are not compared with any text; the check is only that any definitions that come
    // back are well-formed.
    for (const char *lang : {"en-ru", "ru-en"}) {
        for (const char *word : {"house", "дом"}) {
            const auto reply = dictionaries.lookup(QString::fromUtf8(lang), QString::fromUtf8(word));
            for (const auto &def : definitions(reply))
                QVERIFY(def.toObject().value("tr").isArray());
        }
    }
}

void TestFreeDict::installedEnglishRussian()
{
    // The test depends on the system dictionary, so it is skipped rather than failed when the file
    // is absent.
    if (!QFile::exists(QString(kRealFolder) + "/freedict-eng-rus.index"))
        QSKIP("the English-Russian FreeDict dictionary is not installed");
    const FreeDictionaries dictionaries(kRealFolder);
    QVERIFY(dictionaries.pairs().contains("en-ru"));
    QVERIFY(dictionaries.pairs().contains("ru-en"));
    QVERIFY(translationTexts(definitions(dictionaries.lookup("en-ru", "house"))).contains(QString::fromUtf8("дом")));
    QVERIFY(translationTexts(definitions(dictionaries.lookup("ru-en", QString::fromUtf8("дом")))).contains("house"));
    // A word whose senses are numbered.
    const QStringList take = translationTexts(definitions(dictionaries.lookup("en-ru", "take")));
    // Either translation is accepted, since the installed dictionary's content for "take" is not
    // fixed by this test.
    QVERIFY2(take.contains(QString::fromUtf8("брать")) || take.contains(QString::fromUtf8("принимать")), qPrintable(take.join(", ")));
}

void TestFreeDict::installedLessonWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("english");
    // Words of the built-in Russian lessons.
    QTest::newRow("sobaka") << QString::fromUtf8("собака") << "dog";
    QTest::newRow("kniga") << QString::fromUtf8("книга") << "book";
    QTest::newRow("okno") << QString::fromUtf8("окно") << "window";
    QTest::newRow("voda") << QString::fromUtf8("вода") << "water";
    QTest::newRow("brat") << QString::fromUtf8("брат") << "brother";
    QTest::newRow("gorod") << QString::fromUtf8("город") << "city";
    QTest::newRow("chai") << QString::fromUtf8("чай") << "tea";
    // The capital letter checks that case is folded on real data.
    QTest::newRow("sestra") << QString::fromUtf8("Сестра") << "sister";
}

void TestFreeDict::installedLessonWords()
{
    QFETCH(QString, word);
    QFETCH(QString, english);
    // The check sits after QFETCH, so every data row is skipped on its own when the dictionary is
    // missing.
    if (!QFile::exists(QString(kRealFolder) + "/freedict-eng-rus.index"))
        QSKIP("the English-Russian FreeDict dictionary is not installed");
    const FreeDictionaries dictionaries(kRealFolder);
    const QStringList found = translationTexts(definitions(dictionaries.lookup("ru-en", word)));
    QVERIFY2(found.contains(english), qPrintable(found.join(", ")));
}

QTEST_GUILESS_MAIN(TestFreeDict)
#include "tst_freedict.moc"
