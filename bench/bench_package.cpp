// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_package [--mb N] [--runs R]
//
// Times lesson-set packages: building one from a folder (buildArchive) and
// installing it in place of a lesson-set folder (installArchive: checks,
// unpacking into a staging folder, swap by renames). The folder holds about
// N MB (default 5): lesson JSON (compressible) and media files (random bytes,
// as MP3 and PNG are). Each step runs R times (default 5) after one warm-up;
// median and minimum are printed in ms, with MB/s of unpacked bytes.

#include "services/lesson_package.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

qint64 makeLessonSet(const QString &root, qint64 targetBytes)
{
    QRandomGenerator random(1);
    qint64 written = 0;
    writeFile(root + "/en/ui.json", R"({"app_title":"Bench","teaching":"ru"})");
    for (int i = 0; written < targetBytes; ++i) {
        QByteArray lesson = "{\"lesson_id\":\"l" + QByteArray::number(i) + "\",\"content\":\"";
        while (lesson.size() < 20000)
            lesson += "<p>Привет, <tts word=\"мир\">мир</tts>! Lesson text number " + QByteArray::number(random.bounded(1000)) + ".</p>";
        lesson += "\"}";
        writeFile(root + QStringLiteral("/en/lesson%1.json").arg(i), lesson);
        QByteArray media(60000, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(media.data()), media.size() / 4);
        writeFile(root + QStringLiteral("/en/audio/sound%1.mp3").arg(i), media);
        written += lesson.size() + media.size();
    }
    return written;
}

template <typename F>
void timeIt(const char *name, int runs, qint64 bytes, F f)
{
    f();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%-28s median %8.1f ms  min %8.1f ms  %7.1f MB/s\n", name, median, ms.front(),
                double(bytes) / (1 << 20) / (median / 1000));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int mb = 5;
    int runs = 5;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--mb")
            mb = args[i + 1].toInt();
        else if (args[i] == "--runs")
            runs = args[i + 1].toInt();
    }
    QTemporaryDir dir;
    const QString source = dir.filePath("source");
    const qint64 bytes = makeLessonSet(source, qint64(mb) << 20);
    QByteArray package;
    timeIt("build package", runs, bytes, [&] { package = LessonPackage::buildArchive(source); });
    std::printf("%.1f MB of files, package %.1f MB, %lld entries\n", double(bytes) / (1 << 20),
                double(package.size()) / (1 << 20), qint64(LessonPackage::packageEntries(source).size()));
    const QString target = dir.filePath("docs/lessonsets");
    timeIt("install package", runs, bytes, [&] { LessonPackage::installArchive(package, target); });
    return 0;
}
