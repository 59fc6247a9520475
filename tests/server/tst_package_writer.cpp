// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_package.h"
#include "test_support.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// The exchange's package writer: what the program's reader unpacks is what
// was packed, media that do not compress are stored, text is deflated.
class TestPackageWriter : public QObject
{
    Q_OBJECT
private slots:
    void judgesCompressibility_data();
    void judgesCompressibility();
    void roundTripThroughTheReader();
    void emptyFolderIsRefused();
};

namespace {
// The same seed always yields the same bytes, so a failing row is reproducible from run to run.
// `fillRange` writes `size / 4` 32-bit words.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}
} // namespace

void TestPackageWriter::judgesCompressibility_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("deflate");
    // The rows fix `worthDeflating`'s verdicts. Empty input and 256 random bytes count as worth
    // deflating, while 200000 random bytes do not.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("tiny noise") << noise(256, 1) << true;
    QTest::newRow("noise") << noise(200000, 2) << false;
    QTest::newRow("lesson text") << QByteArray(R"({"lesson_id":"one","lesson_name":"Greetings",)").repeated(400) << true;
    // The expected verdict is true. A 100000-byte run of 'a' ahead of 1 MiB of noise is still
    // worth deflating as a whole.
    QTest::newRow("text then noise") << QByteArray(100000, 'a') + noise(1 << 20, 3) << true;
}

void TestPackageWriter::judgesCompressibility()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, deflate);
    QCOMPARE(LessonPackage::worthDeflating(bytes), deflate);
}

void TestPackageWriter::roundTripThroughTheReader()
{
    QTemporaryDir source;
    const QByteArray media = noise(1 << 20, 4);
    const QByteArray text = QByteArray(R"({"lesson_id":"one","lesson_name":"Greetings","exercises":[]})").repeated(2000);
    testsupport::writeFile(source.path(), QStringLiteral("en/ui.json"), "{}");
    testsupport::writeFile(source.path(), QStringLiteral("en/01.json"), text);
    testsupport::writeFile(source.path(), QStringLiteral("en/audio/hello.mp3"), media);
    // The é (U+00E9) checks that a non-ASCII path survives packing and unpacking.
    testsupport::writeFile(source.path(), QStringLiteral("ru/caf\u00e9.json"), "{}");

    const QByteArray archive = LessonPackage::buildArchive(source.path(), LessonPackage::Compression::DeflateWhenItPays);
    // The noise is stored, the text shrinks to almost nothing.
    QVERIFY(archive.size() > media.size());
    // The text is 60 bytes repeated 2000 times, which is 120000 bytes. So the headers, the two
    // "{}" files and the deflated text must together fit into 12000 bytes beyond the stored 1 MiB
    // of media.
    QVERIFY(archive.size() < media.size() + text.size() / 10);

    QTemporaryDir target;
    const LessonPackage::ExtractReport report = LessonPackage::extractArchive(archive, target.path());
    // Four files were written into the source, and the reader must report all four with nothing
    // skipped.
    QCOMPARE(report.files, 4);
    QVERIFY(report.skipped.isEmpty());
    QCOMPARE(testsupport::readFile(target.filePath(QStringLiteral("en/audio/hello.mp3"))), media);
    QCOMPARE(testsupport::readFile(target.filePath(QStringLiteral("en/01.json"))), text);
    QCOMPARE(testsupport::readFile(target.filePath(QStringLiteral("ru/caf\u00e9.json"))), QByteArray("{}"));
    // Beyond the three contents checked above, the listing of the unpacked tree must equal that of
    // the source tree.
    QCOMPARE(LessonPackage::packageEntries(target.path()), LessonPackage::packageEntries(source.path()));
}

void TestPackageWriter::emptyFolderIsRefused()
{
    QTemporaryDir empty;
    // A folder with no files gives no archive: `buildArchive` throws `PackageError`.
    QVERIFY_THROWS_EXCEPTION(LessonPackage::PackageError, LessonPackage::buildArchive(empty.path(), LessonPackage::Compression::DeflateWhenItPays));
}

QTEST_GUILESS_MAIN(TestPackageWriter)
#include "tst_package_writer.moc"
