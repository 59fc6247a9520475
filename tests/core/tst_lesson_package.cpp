// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_package.h"
#include "test_archives.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <zip.h>

using testarchives::Entry;
using testarchives::file;
using Files = QMap<QString, QByteArray>;

// Packages go in all or nothing: hostile archives never write outside the
// lesson-set folder, refused or damaged ones leave the previous lesson set as
// it was, and an install cut short is repaired before the next load.
class TestLessonPackage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void hostilePackages_data();
    void hostilePackages();
    void budgetsRefuseBeforeWriting_data();
    void budgetsRefuseBeforeWriting();
    void roundTrip();
    void builtPackageEntries();
    void emptyFolderHasNoPackage();
    void interruptedInstall_data();
    void interruptedInstall();
    void installRepairsFirst();
    void newSetHasUsualPermissions_data();
    void newSetHasUsualPermissions();
    void replacedSetIsRestorable();
    void nothingToRestore();

private:
    // The parent "docs" folder is where the staging, previous and restorable sibling folders
    // appear, which is why the tests list its entries.
    QString lessonSets() const { return m_sandbox->path() + QStringLiteral("/docs/lessonsets"); }
    std::unique_ptr<QTemporaryDir> m_sandbox;
    // Snapshot of the sandbox taken just after init writes the old set; refused installs and
    // failed restores must leave the sandbox equal to it, byte for byte.
    Files m_before;
};

namespace {

// The ui.json of every accepted new set; installed() gives it to en/ui.json by default so that
// rows can compare against it.
const QByteArray kUi = R"({"app_title":"New"})";

Files oldSet()
{
    return {{QStringLiteral("docs/lessonsets/en/ui.json"), R"({"app_title":"Old"})"},
            {QStringLiteral("docs/lessonsets/en/lesson1.json"), R"({"lesson_id":"l1"})"}};
}

// The lesson set of `files` (sandbox paths) below `folder`, by relative path.
Files below(const Files &files, const QString &folder)
{
    // Example: with folder "docs/lessonsets", the key "docs/lessonsets/en/ui.json" becomes
    // "en/ui.json", while "docs/lessonsets-x/a" is dropped because the test includes the slash.
    Files result;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().startsWith(folder + "/"))
            result.insert(it.key().mid(folder.size() + 1), it.value());
    return result;
}

// Builds the expected sandbox snapshot after an install: each name goes under docs/lessonsets/,
// and takes its content from `contents`, or else kUi for en/ui.json, or else "x".
Files installed(const QStringList &names, const Files &contents = {})
{
    Files files;
    for (const QString &name : names)
        files.insert(QStringLiteral("docs/lessonsets/") + name, contents.value(name, name == "en/ui.json" ? kUi : QByteArray("x")));
    return files;
}

// Where an absolute entry name points; rows are made before each test's sandbox.
QString absoluteEscape()
{
    // Under the system temp folder rather than the sandbox, so a write there would land outside
    // the lesson-set folder; hostilePackages removes it first and checks afterwards that it is
    // still absent.
    return QDir::tempPath() + QStringLiteral("/wordmere-package-escape");
}

QByteArray zeros(qsizetype n)
{
    // A zero-filled payload compresses extremely well, which is what the ratio and size-lie bomb
    // rows need.
    return QByteArray(n, '\0');
}

} // namespace

void TestLessonPackage::init()
{
    // QTest calls init before every test function and before each data row, so each row gets a new
    // sandbox; replacing the unique_ptr deletes the previous QTemporaryDir, which removes its
    // folder.
    m_sandbox = std::make_unique<QTemporaryDir>();
    QVERIFY(m_sandbox->isValid());
    const Files old = oldSet();
    for (auto it = old.begin(); it != old.end(); ++it)
        testsupport::writeFile(m_sandbox->path(), it.key(), it.value());
    m_before = testarchives::snapshot(m_sandbox->path());
    // Checks that the writer and the snapshot helper agree, so later comparisons against m_before
    // measure the code under test and not the helpers.
    QCOMPARE(m_before, old);
}

void TestLessonPackage::hostilePackages_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("refusal");       // part of the message; empty when accepted
    QTest::addColumn<Files>("result");          // the sandbox afterwards when accepted
    QTest::addColumn<QString>("skipped");       // part of the report's skipped list

    // The expected sandbox when every hostile entry is skipped and only en/ui.json is installed.
    const Files onlyUi = installed({"en/ui.json"});
    // Accepted rows give an empty refusal, which makes hostilePackages take the
    // install-must-succeed branch.
    auto accepted = [&](const char *row, const QList<Entry> &entries, const Files &result, const QString &skipped) {
        QTest::newRow(row) << testarchives::make(entries) << QString() << result << skipped;
    };
    // Takes raw bytes, so rows can pass data that is not a zip or is cut short; result and skipped
    // stay empty because the refusal branch does not read them.
    auto refused = [&](const char *row, const QByteArray &archive, const QString &message) {
        QTest::newRow(row) << archive << message << Files() << QString();
    };

    // The skipped text is matched as a substring, so including the entry name here also checks
    // which entry the report names.
    accepted("zip slip ../x", {file("en/ui.json", kUi), file("../x", "x")}, onlyUi, "../x: name leads out");
    accepted("zip slip ../../x", {file("en/ui.json", kUi), file("../../x", "x")}, onlyUi, "../../x: name leads out");
    // Resolving the dot segments still climbs one level above the root, so the test expects this
    // entry to be skipped as well.
    accepted("zip slip en/../../x", {file("en/ui.json", kUi), file("en/../../x", "x")}, onlyUi, "name leads out");
    accepted("absolute name", {file("en/ui.json", kUi), file(QFile::encodeName(absoluteEscape()), "x")}, onlyUi,
             "absolute name");
    // Both backslash names are skipped, even the harmless-looking en\y.json, because the expected
    // set is onlyUi.
    accepted("backslashes", {file("en/ui.json", kUi), file("..\\x", "x"), file("en\\y.json", "x")}, onlyUi, "backslash");
    accepted("drive letter", {file("en/ui.json", kUi), file("C:/x", "x")}, onlyUi, "drive letter");
    accepted("trailing dot", {file("en/ui.json", kUi), file("en/x.json.", "x")}, onlyUi, "ends with a dot");
    // A reserved name counts both as a file stem (NUL.json) and as a folder part (com1).
    accepted("device name", {file("en/ui.json", kUi), file("en/NUL.json", "x"), file("com1/x.json", "x")}, onlyUi,
             "reserved device name");
    // A link to outside, then a file below the link's name: the link is never
    // made, so the file lands in a real folder inside.
    accepted("symbolic link",
             {file("en/ui.json", kUi), Entry{"en/img", QFile::encodeName(QDir::tempPath()), Entry::Kind::SymbolicLink},
              file("en/img/x.json", "x")},
             installed({"en/ui.json", "en/img/x.json"}), "en/img: symbolic link");
    // Entries count in archive order: the later of two with one name is kept.
    accepted("duplicate after cleaning", {file("en/ui.json", "first"), file("en/./ui.json", kUi)}, onlyUi,
             "duplicate name");
    // An overlong encoding of ".." is no UTF-8. Flagged as UTF-8 it is
    // skipped; unflagged it is read as code page 437, as the format says, and
    // is a harmless name inside the folder.
    accepted("overlong dot dot flagged UTF-8", {file("en/ui.json", kUi), file("\xc0\xae\xc0\xae/x", "x")}, onlyUi,
             "name cannot be read");
    {
        QByteArray archive = testarchives::make({file("en/ui.json", kUi), file("\xc0\xae\xc0\xae/x", "x")});
        // With the UTF-8 flag cleared for this entry, the name is decoded as code page 437, and
        // the expected file is installed under that decoded name with no skip text checked.
        testarchives::clearUtf8Flag(archive, "\xc0\xae\xc0\xae/x");
        QTest::newRow("overlong dot dot in code page 437")
            << archive << QString() << installed({"en/ui.json", QString::fromUtf8("\u2514\u00ab\u2514\u00ab/x")})
            << QString();
    }
    // Folder entries, including one for a folder that no file uses, are accepted; the expected set
    // is still only en/ui.json.
    accepted("folder entries", {Entry{"en/", {}, Entry::Kind::Folder}, file("en/ui.json", kUi),
                                Entry{"en/audio/", {}, Entry::Kind::Folder}},
             onlyUi, QString());

    // Duplicate rows are made by renaming an entry after the fact.
    {
        // The placeholder has the same length as the real name, so patchBytes only changes bytes
        // and the archive size stays the same.
        QByteArray archive = testarchives::make({file("en/ui.json", "first"), file("en/ui.jsoX", kUi)});
        testarchives::patchBytes(archive, "en/ui.jsoX", "en/ui.json");
        // The later entry, kUi, is the one installed, because the expected result is onlyUi.
        QTest::newRow("duplicate names (patched)") << archive << QString() << onlyUi << "en/ui.json: duplicate name";
    }
    {
        // The two same-name entries are apart, with another entry between them; the later "second,
        // longer" content wins, so installed() gets it explicitly.
        QByteArray archive = testarchives::make({file("en/a.json", "first"), file("en/ui.json", kUi),
                                                 file("en/X.json", "second, longer")});
        testarchives::patchBytes(archive, "en/X.json", "en/a.json");
        QTest::newRow("same name twice, apart") << archive << QString()
                                                << installed({"en/ui.json", "en/a.json"}, {{"en/a.json", "second, longer"}})
                                                << "en/a.json: duplicate name";
    }

    // The shared message for every archive that yields no usable en/ui.json file.
    const QString missing = QStringLiteral("Invalid lesson set: Missing en/ui.json");
    refused("empty archive", testarchives::make({}), missing);
    // Zero bytes produce the missing-file message, like an empty archive, and not the "not a zip"
    // message.
    refused("zero bytes", QByteArray(), missing);
    refused("only fr/ui.json", testarchives::make({file("fr/ui.json", kUi)}), missing);
    // A folder entry named en/ui.json does not count as the required file.
    refused("ui.json is a folder", testarchives::make({Entry{"en/ui.json/", {}, Entry::Kind::Folder}}), missing);
    // A file takes the name of a folder that later entries need: creating
    // that folder fails as it would on any file system.
    refused("en is a file", testarchives::make({file("en", "x"), file("en/ui.json", kUi)}),
            "FileSystemException: Cannot create directory, path = 'en' (a file of the package has that name)");
    // A folder entry after a file of the same name fails, and the message gives the path relative
    // to the set.
    refused("folder entry over a file",
            testarchives::make({file("en/ui.json", kUi), file("en/images", "x"), Entry{"en/images/", {}, Entry::Kind::Folder}}),
            "FileSystemException: Cannot create directory, path = 'en/images'");
    refused("file over a folder entry",
            testarchives::make({file("en/ui.json", kUi), Entry{"en/audio/", {}, Entry::Kind::Folder}, file("en/audio", "x")}),
            "FileSystemException: Cannot write file, path = 'en/audio'");
    // A symbolic link entry alone does not count as the required file, so the refusal is the
    // missing-file one.
    refused("only a link named en/ui.json",
            testarchives::make({Entry{"en/ui.json", "/etc/passwd", Entry::Kind::SymbolicLink}}), missing);
    refused("not a zip", QByteArray("this is not an archive"), "not a zip archive");

    // The 4000-byte lesson makes the archive large enough that cutting it in half falls inside the
    // entry data.
    const QByteArray whole = testarchives::make({file("en/ui.json", kUi), file("en/lesson.json", QByteArray(4000, 'a'))});
    refused("truncated", whole.left(whole.size() / 2), "not a zip archive, or it is incomplete");
    refused("truncated by one byte", whole.left(whole.size() - 1), "incomplete");
    {
        // The payload is a distinctive string so that patchBytes can locate it; changing its last
        // byte leaves the stored checksum stale, which the test expects to be reported as damaged.
        QByteArray archive = testarchives::make({file("en/ui.json", kUi),
                                                 Entry{"en/lesson.json", "CRC-PAYLOAD-CRC-PAYLOAD", Entry::Kind::File, true}});
        testarchives::patchBytes(archive, "CRC-PAYLOAD-CRC-PAYLOAD", "CRC-PAYLOAD-CRC-PAYLOAX");
        refused("CRC damaged", archive, "damaged");
    }
    {
        // Declares 2 GB: refused from the directory alone.
        QByteArray archive = testarchives::make({file("en/ui.json", kUi), file("en/bomb.json", zeros(64 * 1024))});
        testarchives::patchDeclaredSize(archive, "en/bomb.json", 0x80000000u);
        refused("bomb declaring 2 GB", archive, "unpacks to more than 1024 MB");
    }
    // Here 8 << 20 is 8388608 zero bytes, far below 1024 MB, so only the ratio of unpacked to
    // packed size can cause the "zip bomb" refusal.
    refused("bomb by ratio", testarchives::make({file("en/ui.json", kUi), file("en/bomb.json", zeros(8 << 20))}),
            "zip bomb");
    {
        // Declares 1000 bytes, holds 8 MB: caught while unpacking.
        QByteArray archive = testarchives::make({file("en/ui.json", kUi), file("en/liar.json", zeros(8 << 20))});
        // The declared 1000 bytes pass the budget checks made from the directory, so the refusal
        // comes only when unpacking writes more than declared.
        testarchives::patchDeclaredSize(archive, "en/liar.json", 1000);
        refused("declared size lies", archive, "damaged");
    }
}

void TestLessonPackage::hostilePackages()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, refusal);
    QFETCH(Files, result);
    QFETCH(QString, skipped);

    // Clears any leftover from an earlier row, so the guard below judges only this row.
    QFile::remove(absoluteEscape());
    // The guard runs on every return from the test, including the early return that QFAIL makes.
    auto noEscape = qScopeGuard([] { QVERIFY(!QFileInfo::exists(absoluteEscape())); });
    if (refusal.isEmpty()) {
        LessonPackage::ExtractReport report;
        try {
            // A refusal on an accepted row becomes a test failure that carries the package's own
            // message.
            report = LessonPackage::installArchive(archive, lessonSets());
        } catch (const LessonPackage::PackageError &e) {
            QFAIL(qPrintable(QStringLiteral("refused: ") + e.message()));
        }
        // Nothing but the new lesson set and the restorable copy of the old
        // one in the whole sandbox: no stray file, no staging or previous
        // folder left.
        Files after = testarchives::snapshot(m_sandbox->path());
        // The restorable copy must equal the old set exactly, file for file.
        QCOMPARE(below(after, "docs/.lessonsets-restorable"), below(m_before, "docs/lessonsets"));
        // Once the restorable copy is set aside, the rest of the sandbox must equal the expected
        // set, which rules out files written anywhere else.
        after.removeIf([](Files::iterator it) { return it.key().startsWith("docs/.lessonsets-restorable/"); });
        QCOMPARE(after, result);
        // Hidden entries are listed too, so a leftover staging or previous folder would show up
        // here.
        QCOMPARE(QDir(m_sandbox->path() + "/docs").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".lessonsets-restorable", "lessonsets"}));
        // Rows with an empty skipped column do not check the report at all.
        if (!skipped.isEmpty())
            QVERIFY2(report.skipped.join('\n').contains(skipped), qPrintable(report.skipped.join('\n')));
    } else {
        try {
            LessonPackage::installArchive(archive, lessonSets());
            QFAIL("the package was installed");
        } catch (const LessonPackage::PackageError &e) {
            QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
        }
        // A refused package leaves the whole sandbox unchanged and creates no restorable copy.
        QCOMPARE(testarchives::snapshot(m_sandbox->path()), m_before);
        QCOMPARE(QDir(m_sandbox->path() + "/docs").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"lessonsets"});
    }
}

void TestLessonPackage::budgetsRefuseBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<QString>("refusal");

    QByteArray declared = testarchives::make({file("a.json", "a"), file("bomb.json", zeros(64 * 1024))});
    testarchives::patchDeclaredSize(declared, "bomb.json", 0x80000000u);
    // The limit of 100 entries is high enough not to trip on two entries, so the size budget must
    // be the cause.
    QTest::newRow("declared total") << declared << 100 << "more than 1024 MB";
    QTest::newRow("ratio") << testarchives::make({file("a.json", "a"), file("bomb.json", zeros(8 << 20))}) << 100
                           << "zip bomb";
    QList<Entry> many;
    // Makes 101 entries named "0" to "100", one more than maxEntries.
    for (int i = 0; i < 101; ++i)
        many.append(file(QByteArray::number(i), "x"));
    QTest::newRow("entry count") << testarchives::make(many) << 100 << "too many entries";
}

void TestLessonPackage::budgetsRefuseBeforeWriting()
{
    QFETCH(QByteArray, archive);
    QFETCH(int, maxEntries);
    QFETCH(QString, refusal);

    // Only maxEntries is changed; the other budgets keep their default values, which the declared
    // and ratio rows depend on.
    LessonPackage::Limits limits;
    limits.maxEntries = maxEntries;
    const QString folder = m_sandbox->path() + "/out";
    try {
        // Calls extractArchive directly into a folder that does not yet exist, without the install
        // swap.
        LessonPackage::extractArchive(archive, folder, limits);
        QFAIL("the archive was unpacked");
    } catch (const LessonPackage::PackageError &e) {
        QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
    }
    // Not even the small first entry was written.
    QVERIFY(!QFileInfo::exists(folder));
}

void TestLessonPackage::roundTrip()
{
    const QString source = m_sandbox->path() + "/source";
    // Covers a space in a name, non-ASCII names, a hidden file and binary data; the explicit
    // length 7 keeps the embedded NUL bytes.
    const Files content{{"en/ui.json", kUi},
                        {"en/lesson 1.json", R"({"lesson_id":"l1"})"},
                        {"ru/ui.json", R"({"app_title":"Русский"})"},
                        {QString::fromUtf8("ru/images/кот.png"), QByteArray("\x89PNG\0\1\2", 7)},
                        {"en/audio/.hidden.mp3", zeros(300000)}};
    for (auto it = content.begin(); it != content.end(); ++it)
        testsupport::writeFile(source, it.key(), it.value());
    // An empty folder, which does not appear in the expected content.
    QDir().mkpath(source + "/en/empty");
    // Links are neither packed nor followed.
    QVERIFY(QFile::link(source + "/en/ui.json", source + "/en/link.json"));
    QVERIFY(QFile::link(m_sandbox->path() + "/docs", source + "/en/linked-folder"));

    const QByteArray package = LessonPackage::buildArchive(source);
    const auto report = LessonPackage::installArchive(package, lessonSets());
    // Exactly five files are counted, so neither the empty folder nor either link adds an entry.
    QCOMPARE(report.files, int(content.size()));
    QVERIFY(report.skipped.isEmpty());
    // The installed set matches the source files byte for byte.
    QCOMPARE(testarchives::snapshot(lessonSets()), content);
}

void TestLessonPackage::builtPackageEntries()
{
    const QString source = m_sandbox->path() + "/source";
    testsupport::writeFile(source, "en/ui.json", kUi);
    testsupport::writeFile(source, QString::fromUtf8("ru/images/кот.png"), "png");
    QCOMPARE(LessonPackage::packageEntries(source), (QStringList{"en/ui.json", QString::fromUtf8("ru/images/кот.png")}));
    // A folder named relative to the working folder gives the same names.
    const QString working = QDir::currentPath();
    // The working folder is process-wide state; it is restored on the very next line, before any
    // QCOMPARE that could end the test early.
    QVERIFY(QDir::setCurrent(m_sandbox->path()));
    const QStringList relative = LessonPackage::packageEntries("source");
    QVERIFY(QDir::setCurrent(working));
    QCOMPARE(relative, (QStringList{"en/ui.json", QString::fromUtf8("ru/images/кот.png")}));

    const QByteArray package = LessonPackage::buildArchive(source);
    // A freep of 0 means libzip does not take ownership of the buffer, so `package` must outlive
    // the zip handle, which it does as a local variable.
    zip_source_t *src = zip_source_buffer_create(package.constData(), zip_uint64_t(package.size()), 0, nullptr);
    // ZIP_CHECKCONS makes libzip check the archive's consistency when it opens it.
    zip_t *zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    QVERIFY(zip);
    // Only the two files are entries; no folder entries are written.
    QCOMPARE(zip_get_num_entries(zip, 0), 2);
    for (zip_uint64_t i = 0; i < 2; ++i) {
        zip_stat_t st;
        QCOMPARE(zip_stat_index(zip, i, ZIP_FL_ENC_STRICT, &st), 0);
        // Every entry must be deflated rather than stored.
        QCOMPARE(st.comp_method, zip_uint16_t(ZIP_CM_DEFLATE));
    }
    // Read strictly by the format's rules, the name is UTF-8 only if flagged so.
    QCOMPARE(QString::fromUtf8(zip_get_name(zip, 1, ZIP_FL_ENC_STRICT)), QString::fromUtf8("ru/images/кот.png"));
    // Closes the archive without writing anything; the source goes with it.
    zip_discard(zip);
}

void TestLessonPackage::emptyFolderHasNoPackage()
{
    const QString source = m_sandbox->path() + "/source";
    QDir().mkpath(source + "/en/images");
    // A folder tree with no files gives no entries, and building a package from it throws.
    QVERIFY(LessonPackage::packageEntries(source).isEmpty());
    QVERIFY_THROWS_EXCEPTION(LessonPackage::PackageError, LessonPackage::buildArchive(source));
}

void TestLessonPackage::interruptedInstall_data()
{
    QTest::addColumn<bool>("targetPresent");   // the new set had arrived
    QTest::addColumn<bool>("previousPresent"); // the old set had been moved aside
    QTest::addColumn<QByteArray>("expectedUi");
    QTest::addColumn<bool>("restorable");       // the old set is kept as the restorable copy

    // With the old set moved aside and no new set in place, recovery puts the old set back and
    // keeps no restorable copy.
    QTest::newRow("old moved aside, new not in") << false << true << QByteArray(R"({"app_title":"Old"})") << false;
    // When both sets are present, the new set stays and the moved-aside old one becomes the
    // restorable copy.
    QTest::newRow("new in, old not yet kept") << true << true << kUi << true;
    // With only the new set and a staging folder left, the staging folder goes away and there is
    // nothing to restore.
    QTest::newRow("only a staging folder left") << true << false << kUi << false;
}

void TestLessonPackage::interruptedInstall()
{
    QFETCH(bool, targetPresent);
    QFETCH(bool, previousPresent);
    QFETCH(QByteArray, expectedUi);
    QFETCH(bool, restorable);

    const QString docs = m_sandbox->path() + "/docs";
    QDir dir;
    // The state a crash at that point leaves.
    QVERIFY(dir.rename(lessonSets(), docs + "/.lessonsets-previous"));
    if (!previousPresent)
        QVERIFY(QDir(docs + "/.lessonsets-previous").removeRecursively());
    if (targetPresent)
        testsupport::writeFile(lessonSets(), "en/ui.json", kUi);
    // A staging folder is left in every row; the entry lists below require it to be gone after
    // recovery.
    testsupport::writeFile(docs + "/.lessonsets-staging-AbC123", "en/ui.json", kUi);

    LessonPackage::recoverInterruptedInstall(lessonSets());
    QCOMPARE(testsupport::readFile(lessonSets() + "/en/ui.json"), expectedUi);
    QCOMPARE(LessonPackage::hasRestorableCopy(lessonSets()), restorable);
    if (restorable) {
        // The restorable copy is exactly the old set that init wrote.
        QCOMPARE(testarchives::snapshot(docs + "/.lessonsets-restorable"), below(m_before, "docs/lessonsets"));
        QCOMPARE(QDir(docs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".lessonsets-restorable", "lessonsets"}));
    } else {
        QCOMPARE(QDir(docs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"lessonsets"});
    }
}

void TestLessonPackage::installRepairsFirst()
{
    // A crash left the old set aside; a refused install must not lose it.
    const QString docs = m_sandbox->path() + "/docs";
    // Reproduces the state a crash leaves, with the old set moved aside.
    QVERIFY(QDir().rename(lessonSets(), docs + "/.lessonsets-previous"));
    QVERIFY_THROWS_EXCEPTION(LessonPackage::PackageError,
                             LessonPackage::installArchive(testarchives::make({file("fr/ui.json", kUi)}), lessonSets()));
    // The sandbox equals the baseline, so the old set was moved back to lessonsets even though the
    // package itself was refused.
    QCOMPARE(testarchives::snapshot(m_sandbox->path()), m_before);
}

void TestLessonPackage::newSetHasUsualPermissions_data()
{
    QTest::addColumn<bool>("fromPackage");    // else a folder filled in place (reset)
    QTest::newRow("package") << true;
    QTest::newRow("filled folder") << false;
}

// The swapped-in folder and the folders in it have the permissions of any
// folder the program makes (0755 under the usual umask), not the owner-only
// ones of a private staging folder.
void TestLessonPackage::newSetHasUsualPermissions()
{
    QFETCH(bool, fromPackage);
    const QString probe = m_sandbox->path() + "/probe";
    QVERIFY(QDir().mkdir(probe));
    // A folder made by the program's usual means gives the expected permissions under the current
    // umask.
    const QFile::Permissions usual = QFileInfo(probe).permissions();
    // Checks that the baseline lets others read, so a private owner-only mode would differ from
    // it.
    QVERIFY(usual & QFile::ReadOther);

    if (fromPackage) {
        // Contains both an explicit folder entry (en/) and a folder implied only by a file path
        // (en/images).
        LessonPackage::installArchive(testarchives::make({Entry{"en/", {}, Entry::Kind::Folder}, file("en/ui.json", kUi),
                                                          file("en/images/cat.png", "png")}),
                                      lessonSets());
    } else {
        // The callback fills the staging folder it is given; replaceFolder then swaps that folder
        // in.
        LessonPackage::replaceFolder(lessonSets(), [](const QString &staging) {
            testsupport::writeFile(staging, "en/ui.json", kUi);
            testsupport::writeFile(staging, "en/images/cat.png", "png");
        });
    }
    // The set folder and both of its subfolders are checked.
    for (const QString &folder : QStringList{lessonSets(), lessonSets() + "/en", lessonSets() + "/en/images"})
        QCOMPARE(QFileInfo(folder).permissions(), usual);
}

// Each swap keeps the set it replaced, one level deep; a refused package
// keeps the copy as it was; restoring swaps the two.
void TestLessonPackage::replacedSetIsRestorable()
{
    const QString restorable = m_sandbox->path() + "/docs/.lessonsets-restorable";
    const Files old = below(m_before, "docs/lessonsets");
    const Files a{{"en/ui.json", R"({"app_title":"A"})"}};
    const Files b{{"en/ui.json", R"({"app_title":"B"})"}, {"en/b.json", "{}"}};

    // The first install keeps the original old set as the restorable copy.
    LessonPackage::installArchive(testarchives::make({file("en/ui.json", a["en/ui.json"])}), lessonSets());
    QVERIFY(LessonPackage::hasRestorableCopy(lessonSets()));
    QCOMPARE(testarchives::snapshot(restorable), old);

    QVERIFY_THROWS_EXCEPTION(LessonPackage::PackageError,
                             LessonPackage::installArchive(testarchives::make({file("fr/ui.json", kUi)}), lessonSets()));
    // The refused package leaves the copy from the first install untouched.
    QCOMPARE(testarchives::snapshot(restorable), old);

    LessonPackage::replaceFolder(lessonSets(), [&b](const QString &staging) {
        for (auto it = b.begin(); it != b.end(); ++it)
            testsupport::writeFile(staging, it.key(), it.value());
    });
    QCOMPARE(testarchives::snapshot(lessonSets()), b);
    // The copy now holds A, so the original old set is gone; only one level is kept.
    QCOMPARE(testarchives::snapshot(restorable), a);

    // Restoring swaps the two folders, so B becomes the restorable copy and a later restore would
    // bring it back.
    LessonPackage::restoreFolder(lessonSets());
    QCOMPARE(testarchives::snapshot(lessonSets()), a);
    QCOMPARE(testarchives::snapshot(restorable), b);
    QCOMPARE(QDir(m_sandbox->path() + "/docs").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{".lessonsets-restorable", "lessonsets"}));
}

void TestLessonPackage::nothingToRestore()
{
    QVERIFY(!LessonPackage::hasRestorableCopy(lessonSets()));
    // With no copy in a fresh sandbox, restoreFolder throws and changes nothing.
    QVERIFY_THROWS_EXCEPTION(LessonPackage::PackageError, LessonPackage::restoreFolder(lessonSets()));
    QCOMPARE(testarchives::snapshot(m_sandbox->path()), m_before);
}

// QTEST_GUILESS_MAIN supplies a main function with a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestLessonPackage)
#include "tst_lesson_package.moc"
