// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/audio_player_service.h"
#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using testsupport::writeFile;
using Kind = AudioPlayerService::Resolution::Kind;

#ifdef __SANITIZE_ADDRESS__
// Without a sound server Qt's PulseAudio device list keeps its failed
// connection for the whole process; not ours to free.
extern "C" const char *__lsan_default_suppressions();
// LeakSanitizer calls this hook for extra suppression rules. This one hides leak reports whose
// stack passes through libpulse. The hook is compiled only when the address sanitizer is enabled.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpulse\n";
}
#endif

namespace {

// Collects the diagnostic output (qInfo) while it lives, still passing every
// message on to the test framework.
class DiagnosticLines
{
public:
    // The list and the saved handler are static, because a message handler is a plain function
    // pointer. Clearing the list here makes each instance start empty. Two instances alive at once
    // would share one list.
    DiagnosticLines() { s_lines.clear(); s_previous = qInstallMessageHandler(&DiagnosticLines::handle); }
    // Puts back the handler that was active before construction. Copying is deleted so that this
    // restore happens exactly once.
    ~DiagnosticLines() { qInstallMessageHandler(s_previous); }
    DiagnosticLines(const DiagnosticLines &) = delete;
    DiagnosticLines &operator=(const DiagnosticLines &) = delete;

    const QStringList &all() const { return s_lines; }
    // Keeps the order and any duplicates of the captured lines, so a test can compare against an
    // exact list, including an empty one.
    QStringList startingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : s_lines)
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

private:
    // Only info messages are recorded, but every message, whatever its type, still goes on to the
    // previous handler, so test output is unchanged.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtInfoMsg)
            s_lines << message;
        s_previous(type, context, message);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// init() and cleanup() build and tear down a fresh temporary folder, storage, error log and file
// set around every test function.
class TestAudioPlayerService : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    StorageService *m_storage = nullptr;
    ErrorLogService *m_log = nullptr;
    LocalizationService *m_localization = nullptr;

    // Built-in asset bundle; files under it live below "assets/".
    QString bundle() const { return m_dir->filePath(QStringLiteral("bundle")); }
    // Custom lesson folder; files sit directly under the language folders, without an "assets/"
    // prefix.
    QString custom() const { return m_dir->filePath(QStringLiteral("custom")); }

    // The lesson set comes from the custom folder or, without one, from the
    // test's own asset bundle.
    const LocalizationService &lessonSet(bool customFolder)
    {
        // The system language is pinned to "en", matching the en/ui.json files that init() writes,
        // so the machine's locale cannot change the result. Passing nullopt makes the service use
        // the built-in bundle. cleanup() deletes the service.
        m_localization = new LocalizationService(*m_storage, *m_log, AssetBundle(bundle()));
        m_localization->setSystemLanguageProvider([] { return QStringLiteral("en"); });
        m_localization->load(customFolder ? std::optional<QString>(custom()) : std::nullopt);
        return *m_localization;
    }

private slots:
    // The multimedia libraries come with the first sound, not with the
    // program: nothing that starts it may link them. (First of the tests: the
    // others play sounds.)
    void multimediaIsLoadedWithTheFirstSound()
    {
        // /proc/self/maps lists every file mapped into this process. A multimedia library that has
        // been loaded shows up there by name.
        const auto loaded = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
        };
        // Without /proc, as on non-Linux systems, the check cannot be made.
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("needs /proc");
        QVERIFY2(!loaded(), "the multimedia libraries were loaded at start");
        // Constructing the service must not load the libraries; only the first play() may.
        AudioPlayerService audio(lessonSet(true));
        QVERIFY(!loaded());
        QSignalSpy ended(&audio, &AudioPlayerService::playbackEnded);
        audio.play(QStringLiteral("ru/audio/beep.mp3"));
        QVERIFY(loaded());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    }

    void init()
    {
        // Each test gets its own temporary folder. The same real MP3 from the test data goes into
        // both the bundle and the custom folder. noise.mp3 is 3000 identical bytes with an .mp3
        // name, which gives the player a file it cannot decode.
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_storage = new StorageService(m_dir->filePath(QStringLiteral("prefs.sqlite")));
        m_storage->init();
        m_log = new ErrorLogService;
        m_log->startRun(m_dir->filePath(QStringLiteral("errors.txt")));
        const QByteArray beep = testsupport::readFile(testsupport::dataPath(QStringLiteral("media/beep.mp3")));
        writeFile(bundle(), QStringLiteral("assets/en/ui.json"), "{}");
        writeFile(bundle(), QStringLiteral("assets/ru/audio/beep.mp3"), beep);
        writeFile(custom(), QStringLiteral("en/ui.json"), "{}");
        writeFile(custom(), QStringLiteral("ru/audio/beep.mp3"), beep);
        writeFile(custom(), QStringLiteral("ru/audio/noise.mp3"), QByteArray(3000, '\x5a'));
    }
    void cleanup()
    {
        // The localization service is deleted first, because it was built on references to the
        // storage and the log. It is reset to null because a test may never call lessonSet(), and
        // deleting null is harmless.
        delete m_localization;
        m_localization = nullptr;
        delete m_storage;
        delete m_log;
        delete m_dir;
    }

    // "<custom>" in the expectations stands for the custom folder.
    void resolve_data()
    {
        // Each row gives a source and whether a custom folder is set, then the expected kind,
        // location and diagnostic line. For example, "ru/audio/a.mp3" without a folder becomes
        // asset "assets/ru/audio/a.mp3", logged as a fallback. With a folder, the same source is
        // joined to the folder path.
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("customFolder");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("line");

        QTest::newRow("https address, custom folder")
            << "https://example.org/a.mp3" << true << Kind::Url << "https://example.org/a.mp3"
            << "Playing from URL: https://example.org/a.mp3";
        QTest::newRow("http address, no local check")
            << "http://example.org/none.mp3" << false << Kind::Url << "http://example.org/none.mp3"
            << "Playing from URL: http://example.org/none.mp3";
        QTest::newRow("asset key, custom folder")
            << "assets/ru/audio/a.mp3" << true << Kind::Asset << "assets/ru/audio/a.mp3"
            << "Playing from asset: assets/ru/audio/a.mp3";
        QTest::newRow("editor source, built-in set")
            << "ru/audio/a.mp3" << false << Kind::Asset << "assets/ru/audio/a.mp3"
            << "Playing from asset (fallback): ru/audio/a.mp3";
        QTest::newRow("editor source, custom folder")
            << "ru/audio/beep.mp3" << true << Kind::File << "<custom>/ru/audio/beep.mp3"
            << "Playing from file: <custom>/ru/audio/beep.mp3";
        QTest::newRow("absolute path stands for itself")
            << "<custom>/ru/audio/beep.mp3" << true << Kind::File << "<custom>/ru/audio/beep.mp3"
            << "Playing from file: <custom>/ru/audio/beep.mp3";
        QTest::newRow("missing file")
            << "ru/audio/a.mp3" << true << Kind::Missing << "<custom>/ru/audio/a.mp3"
            << "File not found: <custom>/ru/audio/a.mp3";
        QTest::newRow("empty source names the folder")
            << "" << true << Kind::Missing << "<custom>" << "File not found: <custom>";
        QTest::newRow("upper-case scheme is no address")
            << "HTTPS://example.org/a.mp3" << false << Kind::Asset << "assets/HTTPS://example.org/a.mp3"
            << "Playing from asset (fallback): HTTPS://example.org/a.mp3";
        QTest::newRow("upper-case Assets is no asset key")
            << "Assets/a.mp3" << true << Kind::Missing << "<custom>/Assets/a.mp3"
            << "File not found: <custom>/Assets/a.mp3";
    }
    void resolve()
    {
        QFETCH(QString, source);
        QFETCH(bool, customFolder);
        QFETCH(Kind, kind);
        QFETCH(QString, location);
        QFETCH(QString, line);
        // Takes the string by value, so replace() changes a copy. The same substitution is applied
        // to the source and to both expectations.
        const auto place = [this](QString s) { return s.replace(QStringLiteral("<custom>"), custom()); };
        const auto folder = customFolder ? std::optional<QString>(custom()) : std::nullopt;
        // resolve() is static, so no service or player is created for these rows.
        const AudioPlayerService::Resolution r = AudioPlayerService::resolve(place(source), folder);
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.location, place(location));
        QCOMPARE(r.debugLine, place(line));
    }

    // A real MP3 through the real player, from a file and from an asset (the
    // built-in set has no folder to play from).
    void playsToTheEnd_data()
    {
        QTest::addColumn<bool>("customFolder");
        QTest::addColumn<QString>("line");
        QTest::newRow("file") << true << "Playing from file: <custom>/ru/audio/beep.mp3";
        // The same source resolves to the custom file when a folder is set, and to the bundle
        // asset otherwise.
        QTest::newRow("asset") << false << "Playing from asset (fallback): ru/audio/beep.mp3";
    }
    void playsToTheEnd()
    {
        QFETCH(bool, customFolder);
        QFETCH(QString, line);
        line.replace(QStringLiteral("<custom>"), custom());
        AudioPlayerService audio(lessonSet(customFolder));
        QSignalSpy ended(&audio, &AudioPlayerService::playbackEnded);
        // Created after the service and the spy, so only the lines produced by play() are
        // collected.
        DiagnosticLines diagnostics;
        audio.play(QStringLiteral("ru/audio/beep.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(diagnostics.startingWith(QStringLiteral("Playing from")), QStringList{line});
        QCOMPARE(diagnostics.startingWith(QStringLiteral("Error playing audio: ")), QStringList());
        QVERIFY(!audio.isPlaying());
    }

    // Each failure gives exactly one line and leaves the player stopped.
    void failuresOnlyWriteOneDebugLine_data()
    {
        QTest::addColumn<bool>("customFolder");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("line");
        // Only the prefix is checked here, because the rest of the message comes from the playback
        // back end.
        QTest::newRow("undecodable file")
            << true << "ru/audio/noise.mp3" << "Error playing audio: ";
        QTest::newRow("missing asset")
            << false << "ru/audio/none.mp3"
            << "Error playing audio: Unable to load asset: \"assets/ru/audio/none.mp3\".";
        QTest::newRow("missing file") << true << "ru/audio/none.mp3" << "File not found: <custom>/ru/audio/none.mp3";
        QTest::newRow("unreachable address")
            << true << "http://127.0.0.1:9/a.mp3" << "Error playing audio: ";
    }
    void failuresOnlyWriteOneDebugLine()
    {
        QFETCH(bool, customFolder);
        QFETCH(QString, source);
        QFETCH(QString, line);
        line.replace(QStringLiteral("<custom>"), custom());
        AudioPlayerService audio(lessonSet(customFolder));
        DiagnosticLines diagnostics;
        audio.play(source);
        // Waits up to 30 s for the line, then requires that it appeared exactly once.
        QTRY_VERIFY_WITH_TIMEOUT(!diagnostics.startingWith(line).isEmpty(), 30000);
        QCOMPARE(diagnostics.startingWith(line).size(), 1);
        QCOMPARE(diagnostics.startingWith(QStringLiteral("Playing from")), QStringList());
        QTRY_VERIFY(!audio.isPlaying()); // the back end alone would stay "playing"
    }

    // A new request replaces the sound that plays: the first one never
    // finishes, the second one does.
    void newRequestReplacesTheCurrentSound()
    {
        // noise.mp3 is requested first and replaced at once. Its failure must leave no error line,
        // and only beep.mp3 may log a "Playing from" line.
        AudioPlayerService audio(lessonSet(true));
        QSignalSpy ended(&audio, &AudioPlayerService::playbackEnded);
        DiagnosticLines diagnostics;
        audio.play(QStringLiteral("ru/audio/noise.mp3"));
        audio.play(QStringLiteral("ru/audio/beep.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(diagnostics.startingWith(QStringLiteral("Playing from")),
                 QStringList{QStringLiteral("Playing from file: ") + custom() + QStringLiteral("/ru/audio/beep.mp3")});
        QCOMPARE(diagnostics.startingWith(QStringLiteral("Error playing audio: ")), QStringList());
    }
};

// Runs the tests with a QCoreApplication, so no widget application object exists during them.
QTEST_GUILESS_MAIN(TestAudioPlayerService)
#include "tst_audio_player_service.moc"
