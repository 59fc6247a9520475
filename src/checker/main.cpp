// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere-check PATH: lists the problems a learner would hit in a lesson set,
// given as a folder or as a .lessonsets.zip package.
//
// Output, one finding a line on standard output:
//     <severity> TAB <file relative to the set> TAB <message>
// where severity is "error" or "warning" and the file is empty for the set as
// a whole. A summary goes to standard error. Exit status: 0 without errors
// (warnings allowed), 1 with at least one error, 2 when the input cannot be
// read (no such path, a damaged or refused package, wrong arguments).

#include "services/lesson_package.h"
#include "services/lesson_set_checker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 kMaxPackageBytes = qint64(512) << 20;

const char kUsage[] =
    "Usage: wordmere-check PATH\n"
    "\n"
    "Checks a Wordmere lesson set, a folder or a .lessonsets.zip package, for the\n"
    "problems a learner would hit: lessons the program does not load, unknown icon\n"
    "names, missing images and sounds, broken speech and sound elements,\n"
    "exercises that cannot be answered, duplicate lesson ids and missing UI strings.\n"
    "\n"
    "Each finding is one line on standard output:\n"
    "  SEVERITY<TAB>FILE<TAB>MESSAGE\n"
    "SEVERITY is \"error\" or \"warning\"; FILE is relative to the lesson set\n"
    "(for example en/lesson1.json), empty for the set as a whole.\n"
    "A summary goes to standard error.\n"
    "\n"
    "Exit status: 0 no errors (warnings allowed), 1 errors found,\n"
    "2 the input cannot be read.\n";

void out(FILE *stream, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
}

int cannotRead(const QString &path, const QString &why)
{
    out(stderr, QStringLiteral("wordmere-check: cannot read %1: %2\n").arg(path, why));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out(stdout, QString::fromLatin1(kUsage));
        return 0;
    }
    if (args.size() == 2 && args.first() == QLatin1String("--"))
        args.removeFirst();
    if (args.size() != 1 || (args.first().startsWith(QLatin1Char('-')) && !QFileInfo::exists(args.first()))) {
        out(stderr, QString::fromLatin1(kUsage));
        return 2;
    }
    const QString path = args.first();
    const QFileInfo info(path);
    if (!info.exists())
        return cannotRead(path, QStringLiteral("no such file or folder"));

    QList<LessonSetChecker::Finding> findings;
    QTemporaryDir unpacked; // made only for a package, removed on exit
    QString folder = path;
    if (!info.isDir()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return cannotRead(path, file.errorString());
        if (file.size() > kMaxPackageBytes)
            return cannotRead(path, QStringLiteral("the package is larger than %1 MB").arg(kMaxPackageBytes >> 20));
        const QByteArray archive = file.readAll();
        if (!unpacked.isValid())
            return cannotRead(path, QStringLiteral("no temporary folder: ") + unpacked.errorString());
        try {
            const LessonPackage::ExtractReport report = LessonPackage::extractArchive(archive, unpacked.path());
            // The installer leaves these out too: the learner never gets them.
            for (const QString &skipped : report.skipped)
                findings.append({LessonSetChecker::Finding::Severity::Warning, QString(), QString(),
                                 QStringLiteral("Package entry not unpacked: ") + skipped});
        } catch (const LessonPackage::PackageError &e) {
            return cannotRead(path, e.message());
        }
        folder = unpacked.path();
    }

    const LessonSetChecker checker;
    findings += checker.checkFolder(folder);
    int errors = 0;
    for (const LessonSetChecker::Finding &finding : std::as_const(findings)) {
        out(stdout, LessonSetChecker::formatLine(finding) + QLatin1Char('\n'));
        if (finding.severity == LessonSetChecker::Finding::Severity::Error)
            ++errors;
    }
    std::fflush(stdout);
    out(stderr, QStringLiteral("%1: %2 error(s), %3 warning(s)\n")
                    .arg(path)
                    .arg(errors)
                    .arg(findings.size() - errors));
    return errors > 0 ? 1 : 0;
}
