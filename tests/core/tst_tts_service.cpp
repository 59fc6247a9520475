// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tts_other.h"
#include "services/tts_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

namespace {

// What the recording stand-in was given by one run.
struct Record
{
    // Command-line arguments, in the order they were recorded.
    QList<QByteArray> args;
    // Keyed by the part of the tag after "env:".
    QMap<QByteArray, QByteArray> env;
    // The bytes received on standard input.
    QByteArray input;
};

// Each entry is "TAG LENGTH\n" followed by LENGTH raw bytes and one separator byte. Because of the
// length prefix, values may contain spaces and newlines. "arg 2\n-b\n" gives the tag "arg" and the
// value "-b", and at moves to 9, the end. Unknown tags are ignored, and a later stdin or a
// repeated env name replaces the earlier value. A missing space or newline throws.
Record parseRecord(const QByteArray &bytes)
{
    Record record;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype space = bytes.indexOf(' ', at);
        const qsizetype newline = bytes.indexOf('\n', space);
        if (space < 0 || newline < 0)
            throw std::runtime_error("malformed record");
        const QByteArray tag = bytes.mid(at, space - at);
        const qsizetype length = bytes.mid(space + 1, newline - space - 1).toLongLong();
        const QByteArray value = bytes.mid(newline + 1, length);
        // The final +1 skips the separator after the value; without it the next tag would begin
        // with that byte.
        at = newline + 1 + length + 1;
        if (tag == "arg")
            record.args << value;
        else if (tag == "stdin")
            record.input = value;
        else if (tag.startsWith("env:"))
            record.env.insert(tag.mid(4), value);
    }
    return record;
}

// Parses every .rec file in dir; each file holds one run of the synthesiser.
QList<Record> records(const QString &dir)
{
    QList<Record> out;
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.rec")}, QDir::Files);
    for (const QString &name : names)
        out << parseRecord(testsupport::readFile(QDir(dir).filePath(name)));
    return out;
}

// Encodes the expected strings as UTF-8 so they compare directly with the raw recorded bytes.
QList<QByteArray> bytesList(const QStringList &strings)
{
    QList<QByteArray> out;
    for (const QString &s : strings)
        out << s.toUtf8();
    return out;
}

// A text a shell or a script template would stumble over.
QString hostileText(const QString &dir)
{
    // The text mixes option-like words, both quote styles, `;`, `$(...)` and backticks (which
    // would create pwned and pwned2 in dir if a shell evaluated them), cmd-style %PATH%, a
    // backslash, a newline, a tab, non-Latin letters and an emoji. The tests check that it arrives
    // byte for byte.
    return QStringLiteral("--help -v x \"quoted\" 'single'; echo $HOME $(touch %1/pwned) `touch %1/pwned2` "
                          "& | > < %PATH% \\ \n second line\tПривет, ёжик! 漢字 😀")
        .arg(dir);
}

// Speech samples of a PCM WAV file (16-bit, any channel count) and its rate.
struct Wav
{
    // Stays 0 when there is no "fmt " chunk of at least 16 bytes.
    int sampleRate = 0;
    // Interleaved across channels, since the data chunk is read as one flat run; it stays empty
    // unless an earlier fmt chunk gave 16 bits.
    QList<qint16> samples;
};

// Walks RIFF chunks from offset 12. Each chunk has a 4-byte id, a little-endian 32-bit size and a
// body. The fmt chunk supplies the rate at body offset 4 and the bits per sample at offset 14.
// Input that is not RIFF/WAVE returns an empty Wav.
Wav readWav(const QByteArray &bytes)
{
    Wav wav;
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return wav;
    int bits = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
        qsizetype size = qFromLittleEndian<quint32>(p + 4);
        const qsizetype body = at + 8;
        size = std::min(size, bytes.size() - body); // a streamed header may overstate it
        if (id == "fmt " && size >= 16) {
            const auto *f = reinterpret_cast<const uchar *>(bytes.constData() + body);
            wav.sampleRate = int(qFromLittleEndian<quint32>(f + 4));
            bits = qFromLittleEndian<quint16>(f + 14);
        } else if (id == "data" && bits == 16) {
            // The condition i + 1 < body + size stops before a trailing odd byte, so a half sample
            // is never read.
            for (qsizetype i = body; i + 1 < body + size; i += 2)
                wav.samples << qFromLittleEndian<qint16>(bytes.constData() + i);
        }
        // Bodies are padded to an even length. A 9-byte chunk whose body starts at 20 leads to the
        // next chunk at 20 + 9 + 1 = 30.
        at = body + size + (size & 1);
    }
    return wav;
}

double rms(const QList<qint16> &samples)
{
    double sum = 0;
    for (qint16 s : samples)
        sum += double(s) * s;
    // Root mean square: for {3, -4} the result is sqrt(25 / 2), about 3.54. An empty list gives 0
    // instead of dividing by zero.
    return samples.isEmpty() ? 0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

class TestTtsService : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;

    // Valid only between init and cleanup, since m_dir is null outside them.
    QString recordDir() const { return m_dir->filePath(QStringLiteral("records")); }

    static TtsService::Synthesiser recorder(TtsService::Engine engine)
    {
        // No extra arguments are given. The program is fixed at build time by
        // WORDMERE_TTS_RECORDER, and its runs leave the .rec files that records() reads.
        return {engine, QStringLiteral(WORDMERE_TTS_RECORDER), {}};
    }

    // Speaks one request and waits until it is done.
    static void speakAndWait(TtsService &tts, const QString &text, const std::optional<QString> &language)
    {
        int done = 0;
        tts.speak(text, language, [&done] { ++done; });
        // The callback arrives through the event loop, which QTRY_COMPARE_WITH_TIMEOUT keeps
        // running for up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 20000);
    }

    Record speakAndRecord(TtsService &tts, const QString &text, const std::optional<QString> &language)
    {
        // Emptying the directory first means the .rec files counted afterwards come only from this
        // request. Any count other than one throws.
        QDir(recordDir()).removeRecursively();
        QDir().mkpath(recordDir());
        speakAndWait(tts, text, language);
        const QList<Record> all = records(recordDir());
        if (all.size() != 1)
            throw std::runtime_error("expected exactly one run of the synthesiser");
        return all.first();
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        QDir().mkpath(recordDir());
        // Set before any TtsService starts a process, so the child process inherits the directory
        // through its environment.
        qputenv("WORDMERE_RECORDER_DIR", recordDir().toUtf8());
    }
    void cleanup()
    {
        // Deleting the QTemporaryDir removes the directory and every record in it, so no test sees
        // another test's runs.
        delete m_dir;
        m_dir = nullptr;
    }

    void cultureFor_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("culture");
        QTest::newRow("ru gets its region") << "ru" << "ru-RU";
        QTest::newRow("ru-RU unchanged") << "ru-RU" << "ru-RU";
        // Only the exact lower-case "ru" gains a region. "RU", "ru_RU", "uk", "teaching" and the
        // empty string all come back as given.
        QTest::newRow("upper-case RU unchanged") << "RU" << "RU";
        QTest::newRow("ru_RU unchanged") << "ru_RU" << "ru_RU";
        QTest::newRow("uk unchanged") << "uk" << "uk";
        QTest::newRow("missing teaching key") << "teaching" << "teaching";
        QTest::newRow("empty") << "" << "";
    }
    void cultureFor()
    {
        QFETCH(QString, language);
        QFETCH(QString, culture);
        QCOMPARE(TtsService::cultureFor(language), culture);
    }

    void espeakVoiceForCulture_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<bool>("listKnown");
        // With a list, the culture is lower-cased and "_" becomes "-". An exact listed name wins,
        // as with en-us and pt-br; otherwise the part before the dash is used if listed. "zh" is
        // found only in the Other Languages column. Anything else, including option-like or
        // path-like input, falls back to "en".
        QTest::newRow("listed region") << "en-US" << "en-us" << true;
        QTest::newRow("listed other language") << "zh-CN" << "zh" << true;
        QTest::newRow("region not listed") << "ru-RU" << "ru" << true;
        QTest::newRow("underscore form") << "pt_BR" << "pt-br" << true;
        QTest::newRow("upper case") << "RU" << "ru" << true;
        QTest::newRow("other region of a listed language") << "de-AT" << "de" << true;
        QTest::newRow("unknown language") << "xx-YY" << "en" << true;
        QTest::newRow("missing teaching key") << "teaching" << "en" << true;
        QTest::newRow("empty") << "" << "en" << true;
        QTest::newRow("option-like") << "-w /tmp/x" << "en" << true;
        QTest::newRow("path-like") << "../../etc/passwd" << "en" << true;
        // Without a list, a well-formed tag is used lower-cased as it stands. A string with spaces
        // or options still falls back to "en".
        QTest::newRow("no list: trusted") << "de-AT" << "de-at" << false;
        QTest::newRow("no list: still a tag only") << "ru -w x" << "en" << false;
    }
    void espeakVoiceForCulture()
    {
        QFETCH(QString, culture);
        QFETCH(QString, voice);
        QFETCH(bool, listKnown);
        // Lines as espeak-ng 1.51 prints them.
        const QByteArray listing =
            "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
            " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn              (zh-cmn 5)(zh 5)\n"
            " 5  de              --/M      German             gmw/de               \n"
            " 2  en-us           --/M      English_(America)  gmw/en-US            (en 3)\n"
            " 5  pt-br           --/M      Portuguese_(Brazil) roa/pt-BR            (pt 6)\n"
            " 5  ru              --/M      Russian            zle/ru               \n";
        // An empty set means no voice list was read.
        const QSet<QString> languages = listKnown ? TtsOther::parseVoiceList(listing) : QSet<QString>();
        QCOMPARE(TtsOther::voiceFor(culture, languages), voice);
    }

    // espeak-ng gets the text on standard input and nothing of it anywhere
    // else; no shell runs it.
    void espeakGetsTheTextOnlyOnStandardInput_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("hostile text") << false;
        QTest::newRow("empty text") << true;
    }
    void espeakGetsTheTextOnlyOnStandardInput()
    {
        QFETCH(bool, empty);
        const QString text = empty ? QString() : hostileText(m_dir->path());
        TtsService tts;
        tts.setSynthesiser(recorder(TtsService::Engine::EspeakNg));
        const Record record = speakAndRecord(tts, text, QStringLiteral("ru"));
        // "-b 1" tells espeak-ng that the input is UTF-8. The voice is "ru", not "ru-RU", because
        // "ru" is not followed by a region in the listing rules above.
        QCOMPARE(record.args, bytesList({"-b", "1", "-v", "ru", "--stdin"}));
        // The empty-text row must still cause exactly one run, with empty standard input.
        QCOMPARE(record.input, text.toUtf8());
        // Unlike the Windows engine, no environment entries are recorded here.
        QVERIFY(record.env.isEmpty());
        // Neither file exists, so none of the substitutions inside the text was executed.
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("pwned2"))));
    }

    // The PowerShell command line is the same for every request; text and
    // culture arrive only as environment variables.
    void windowsSpeechGetsTextAndCultureOnlyAsEnvironment()
    {
        const QString text = hostileText(m_dir->path());
        TtsService tts;
        tts.setSynthesiser(recorder(TtsService::Engine::WindowsSpeech));
        const Record hostile = speakAndRecord(tts, text, QStringLiteral("ru"));
        QCOMPARE(hostile.env.value("WORDMERE_TTS_TEXT"), text.toUtf8());
        QCOMPARE(hostile.env.value("WORDMERE_TTS_CULTURE"), QByteArray("ru-RU"));
        QCOMPARE(hostile.input, QByteArray());
        // The fourth argument is the script itself; it is expected to call SelectVoiceByHints.
        QCOMPARE(hostile.args.size(), 4);
        QCOMPARE(hostile.args.mid(0, 3), bytesList({"-NoProfile", "-NonInteractive", "-Command"}));
        QVERIFY(hostile.args.at(3).contains("SelectVoiceByHints"));

        // A second request with a quoting culture still yields identical arguments. This shows
        // that nothing from a request is spliced into the script, and that the unrecognised
        // culture passes through cultureFor unchanged.
        const Record plain = speakAndRecord(tts, QStringLiteral("hello"), QStringLiteral("'; exit; '"));
        QCOMPARE(plain.args, hostile.args);
        QCOMPARE(plain.env.value("WORDMERE_TTS_CULTURE"), QByteArray("'; exit; '"));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("pwned2"))));
    }

    void requestWithoutLanguageUsesTheCurrentOne()
    {
        TtsService tts;
        tts.setSynthesiser(recorder(TtsService::Engine::WindowsSpeech));
        const auto culture = [&](const std::optional<QString> &language) {
            return speakAndRecord(tts, QStringLiteral("word"), language).env.value("WORDMERE_TTS_CULTURE");
        };
        // Without setLanguage, the culture used for a request without a language is "en-US".
        QCOMPARE(culture(std::nullopt), QByteArray("en-US"));
        // ignoreMessage must be registered before the call that logs. It also fails the test if
        // that info line never appears.
        QTest::ignoreMessage(QtInfoMsg, "Desktop platform, language set to: ru");
        tts.setLanguage(QStringLiteral("ru"));
        QCOMPARE(culture(std::nullopt), QByteArray("ru-RU"));
        // An explicit language overrides the current one for that request only.
        QCOMPARE(culture(QStringLiteral("uk")), QByteArray("uk"));
    }

    // Requests are neither queued nor merged: both run, each with its own
    // text, also while espeak-ng's voice list is still being read.
    void quickRequestsEachRunTheirOwnProcess()
    {
        TtsService tts;
        tts.setSynthesiser(recorder(TtsService::Engine::EspeakNg));
        int done = 0;
        tts.speak(QStringLiteral("one"), QStringLiteral("de-AT"), [&done] { ++done; });
        tts.speak(QStringLiteral("two"), QStringLiteral("teaching"), [&done] { ++done; });
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 20000);
        QMap<QByteArray, QByteArray> voiceByText;
        // Keying by the standard-input text makes the check independent of record order. Argument
        // 3 is the voice after "-v": "de-AT" maps to "de" through the list, and "teaching" falls
        // back to "en".
        for (const Record &r : records(recordDir()))
            voiceByText.insert(r.input, r.args.value(3));
        QCOMPARE(voiceByText, (QMap<QByteArray, QByteArray>{{"one", "de"}, {"two", "en"}}));
    }

    void missingSynthesiserOnlyWritesADebugLine_data()
    {
        QTest::addColumn<TtsService::Engine>("engine");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("line");
        QTest::newRow("espeak-ng not on PATH")
            << TtsService::Engine::EspeakNg << "wordmere-no-such-synthesiser"
            << "^Error speaking: wordmere-no-such-synthesiser not found on PATH$";
        QTest::newRow("PowerShell cannot start")
            << TtsService::Engine::WindowsSpeech << "/nonexistent/powershell" << "^Error speaking on Windows: .+";
    }
    void missingSynthesiserOnlyWritesADebugLine()
    {
        QFETCH(TtsService::Engine, engine);
        QFETCH(QString, program);
        QFETCH(QString, line);
        TtsService tts;
        tts.setSynthesiser({engine, program, {}});
        // The anchors make the regular expression match the whole log line.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(line));
        int done = 0;
        tts.speak(QStringLiteral("hello"), std::nullopt, [&done] { ++done; });
        QCOMPARE(done, 0); // never from inside speak()
        // The callback still fires once, later, so callers waiting for completion are not left
        // hanging when no synthesiser runs.
        QTRY_COMPARE(done, 1);
    }

    // The real synthesiser, writing to a file instead of the speakers: every
    // request yields audible speech, whatever its culture or its leading dashes.
    void espeakProducesSpeech_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "Hello, this is a test." << "en-US";
        QTest::newRow("Russian") << "Привет, как дела?" << "ru";
        QTest::newRow("dashes, unknown culture") << "--help -v x" << "teaching";
    }
    void espeakProducesSpeech()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            QSKIP("espeak-ng is not installed");
        const QString wavPath = m_dir->filePath(QStringLiteral("speech.wav"));
        TtsService tts;
        // The extra "-w" arguments make espeak-ng write a WAV file instead of playing to the
        // speakers.
        tts.setSynthesiser({TtsService::Engine::EspeakNg, QStringLiteral("espeak-ng"),
                            {QStringLiteral("-w"), wavPath}});
        speakAndWait(tts, text, language);
        QVERIFY(QFile::exists(wavPath));
        const Wav wav = readWav(testsupport::readFile(wavPath));
        QVERIFY(wav.sampleRate > 0);
        const double seconds = double(wav.samples.size()) / wav.sampleRate;
        // At a rate of, say, 22050 Hz, 0.4 seconds needs more than 8820 samples.
        QVERIFY2(seconds > 0.4, qPrintable(QString::number(seconds)));
        // An RMS above 1000 rules out a file of silence or near silence.
        QVERIFY2(rms(wav.samples) > 1000, qPrintable(QString::number(rms(wav.samples))));
    }
};

// QTEST_GUILESS_MAIN provides the QCoreApplication event loop that the processes and the QTRY
// waits depend on.
QTEST_GUILESS_MAIN(TestTtsService)
#include "tst_tts_service.moc"
