// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/lesson.h"
#include "services/lesson_set_checker.h"
#include "services/localization_service.h"
#include "utils/json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The sample sets in samples/exchange are what `make run` seeds the exchange
// server with, so they are the first lesson sets a learner meets in the
// catalogue. Each must pass the lesson-set checker without a single finding,
// laid out both as the server checks an upload and as the learner installs
// it, and each must show every part of a lesson: pages with speakable words,
// tables, flash cards, a mini story, all five exercise kinds and an exam.
class TestSampleSets : public QObject
{
    Q_OBJECT
private slots:
    void catalogueListsEverySet();
    // Both data functions fill one row per catalogue entry through addCatalogueRows, so the
    // data-driven checks run once for each listed folder, and a folder the catalogue leaves out is
    // never checked by them.
    void setsPassTheCheckerWithoutFindings_data();
    void setsPassTheCheckerWithoutFindings();
    void setsShowEveryPartOfALesson_data();
    void setsShowEveryPartOfALesson();
};

namespace {

// Root of the sample sets, built by pasting a string-literal macro in front of the relative part,
// so the test reads the sets where they lie in the source tree.
const QString kSamples = QStringLiteral(WORDMERE_SOURCE_DIR "/samples/exchange");

// The interface locales the program's locale lists offer.
const QStringList kKnownLocales{QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("uk"), QStringLiteral("pl"),
                                QStringLiteral("cs"), QStringLiteral("sk"), QStringLiteral("bg"), QStringLiteral("sr"),
                                QStringLiteral("es"), QStringLiteral("it"), QStringLiteral("fr"), QStringLiteral("de"),
                                QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("ar"), QStringLiteral("el")};

// Reads catalogue.json as a JSON array. A file that cannot be opened or parsed, or whose top level
// is an object, gives an empty array: catalogueListsEverySet then fails its size check and the
// data-driven tests get no rows.
QJsonArray catalogue()
{
    QFile file(kSamples + QStringLiteral("/catalogue.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Reads a set's ui.json as an object. A missing or unparsable file gives an empty object, so the
// "teaching" value reads as an empty string and the caller's check fails.
QJsonObject uiStrings(const QString &setFolder)
{
    QFile file(setFolder + QStringLiteral("/ui.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Copies every file below from into to, hidden files included, keeping relative paths. Each parent
// folder is created before its copy. The first failed mkpath or copy returns false and leaves a
// partial tree. QFile::copy does not overwrite an existing file, so each target tree has to be
// new.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Rebuilds the target from the path relative to from: for from=/s/set and
        // source=/s/set/img/a.png, the target is to/img/a.png.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// Turns the checker's findings into one formatted line each, joined by newlines, so a failing row
// prints every finding and not just the first.
QString describe(const QList<LessonSetChecker::Finding> &findings)
{
    QStringList lines;
    for (const LessonSetChecker::Finding &f : findings)
        lines.append(LessonSetChecker::formatLine(f));
    return lines.join(QLatin1Char('\n'));
}

// Shared by both data functions: a folder column and a language column, one row per catalogue
// entry, tagged by folder name. Entries with the same folder would give rows with the same tag,
// which catalogueListsEverySet rejects on its own.
void addCatalogueRows()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("language");
    const QJsonArray entries = catalogue();
    for (const QJsonValue &entry : entries) {
        const QJsonObject o = entry.toObject();
        const QString folder = o.value(QStringLiteral("folder")).toString();
        QTest::newRow(qPrintable(folder)) << folder << o.value(QStringLiteral("language")).toString();
    }
}

} // namespace

// Checks each catalogue entry (unique single-component folder that exists, known interface locale,
// a teaching language, fictional contact data, public only if approved), then checks set-wide
// counts, then checks that every folder on disk is listed.
void TestSampleSets::catalogueListsEverySet()
{
    const QJsonArray entries = catalogue();
    QVERIFY2(entries.size() >= 6, "the catalogue offers at least six sample sets");

    QSet<QString> listed;
    QSet<QString> teaching;
    QSet<QString> interfaces;
    int shown = 0;
    for (const QJsonValue &entry : entries) {
        const QJsonObject o = entry.toObject();
        const QString folder = o.value(QStringLiteral("folder")).toString();
        // The folder name must be one path component, because it is appended to kSamples and also
        // used as a row tag.
        QVERIFY2(!folder.isEmpty() && !folder.contains(QLatin1Char('/')), qPrintable(folder));
        QVERIFY2(!listed.contains(folder), qPrintable(folder + QStringLiteral(" is listed twice")));
        listed.insert(folder);
        QVERIFY2(QFileInfo(kSamples + QLatin1Char('/') + folder).isDir(), qPrintable(folder));

        // The server lays the upload out as the locale folder named by
        // `language`: it has to be one the program offers.
        const QString language = o.value(QStringLiteral("language")).toString();
        QVERIFY2(kKnownLocales.contains(language), qPrintable(folder + QStringLiteral(": ") + language));
        // interfaces collects distinct interface locales and teaching collects distinct taught
        // languages; both feed the counts after the loop.
        interfaces.insert(language);
        const QString taught = uiStrings(kSamples + QLatin1Char('/') + folder).value(QStringLiteral("teaching")).toString();
        QVERIFY2(!taught.isEmpty(), qPrintable(folder + QStringLiteral(": no teaching language")));
        // Only the part before the first hyphen is kept, so regional variants count as one
        // language: "es-MX" and "es" both add "es".
        teaching.insert(taught.section(QLatin1Char('-'), 0, 0));

        // Fictional authors: contact data on example.org only.
        QVERIFY2(o.value(QStringLiteral("email")).toString().endsWith(QLatin1String("@example.org")), qPrintable(folder));
        QVERIFY2(o.value(QStringLiteral("website")).toString().startsWith(QLatin1String("https://example.org/")),
                 qPrintable(folder));
        QVERIFY2(!o.value(QStringLiteral("authorName")).toString().isEmpty(), qPrintable(folder));
        QVERIFY2(!o.value(QStringLiteral("shortDescription")).toString().isEmpty(), qPrintable(folder));
        QVERIFY2(!o.value(QStringLiteral("deletePassword")).toString().isEmpty(), qPrintable(folder));

        // A public set that is not approved never reaches the catalogue.
        if (o.value(QStringLiteral("isPublic")).toBool()) {
            // A private entry may be unapproved. Only public entries must be approved, and only
            // they count toward shown.
            QVERIFY2(o.value(QStringLiteral("approve")).toBool(), qPrintable(folder + QStringLiteral(" is public but not approved")));
            ++shown;
        }
    }
    // Set-wide minimums: five public entries, five distinct base teaching languages and two
    // interface locales.
    QVERIFY2(shown >= 5, "at least five sets are public");
    // On failure the message lists the base teaching languages found, in QSet order.
    QVERIFY2(teaching.size() >= 5, qPrintable(QStringList(teaching.values()).join(QLatin1Char(' '))));
    QVERIFY2(interfaces.size() >= 2, "the sets are written for learners of more than one language");

    // A folder that the catalogue does not name is never seeded.
    const QStringList folders = QDir(kSamples).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The reverse of the isDir check above: any subfolder of kSamples that is missing from the
    // catalogue fails, so disk and catalogue have to name the same folders.
    for (const QString &folder : folders)
        QVERIFY2(listed.contains(folder), qPrintable(folder + QStringLiteral(" is not in catalogue.json")));
}

void TestSampleSets::setsPassTheCheckerWithoutFindings_data()
{
    addCatalogueRows();
}

// Copies the set into a fresh temporary folder in two layouts and runs the checker on each. Any
// finding fails the row and is printed through describe.
void TestSampleSets::setsPassTheCheckerWithoutFindings()
{
    QFETCH(QString, folder);
    QFETCH(QString, language);
    const QString source = kSamples + QLatin1Char('/') + folder;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const LessonSetChecker checker;

    // As the server checks an upload: the folder's content is the locale folder.
    const QString uploaded = temp.filePath(QStringLiteral("uploaded"));
    // Upload layout is uploaded/<language>/<set files>. checkLocaleFolder gets the parent folder
    // and names the locale separately.
    QVERIFY(copyTree(source, uploaded + QLatin1Char('/') + language));
    const QList<LessonSetChecker::Finding> atUpload = checker.checkLocaleFolder(uploaded, language);
    QVERIFY2(atUpload.isEmpty(), qPrintable(describe(atUpload)));

    // As the learner installs it: under en, and under its own locale too.
    const QString installed = temp.filePath(QStringLiteral("installed"));
    // Install layout always has an en copy. A set in another language gets a second copy under its
    // own locale. An en set gets only one copy, because a second copyTree onto the same files
    // would fail. checkFolder then checks the whole installed tree.
    QVERIFY(copyTree(source, installed + QStringLiteral("/en")));
    if (language != QLatin1String("en"))
        QVERIFY(copyTree(source, installed + QLatin1Char('/') + language));
    const QList<LessonSetChecker::Finding> atInstall = checker.checkFolder(installed);
    QVERIFY2(atInstall.isEmpty(), qPrintable(describe(atInstall)));
}

void TestSampleSets::setsShowEveryPartOfALesson_data()
{
    addCatalogueRows();
}

// Parses every lesson document in the folder, in name order. It then checks each lesson and the
// set-wide totals: speakable words, answerable Options questions, audible listening exercises,
// exams with a time limit and a reachable pass mark, and that the set has tables, cards, a story,
// an exam and all five exercise kinds.
void TestSampleSets::setsShowEveryPartOfALesson()
{
    QFETCH(QString, folder);
    const QDir dir(kSamples + QLatin1Char('/') + folder);

    QList<Lesson> lessons;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files, QDir::Name)) {
        // Only files the localization service accepts as lesson documents are parsed, so ui.json
        // and other files in the folder are skipped.
        if (!LocalizationService::isLessonDocumentName(entry.filePath()))
            continue;
        QFile file(entry.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Any exception from parsing or from Lesson::fromJson fails the row, naming the file.
        // QFAIL returns from the test function at once.
        try {
            lessons.append(Lesson::fromJson(json::parse(file.readAll()), entry.filePath()));
        } catch (...) {
            QFAIL(qPrintable(entry.fileName() + QStringLiteral(" cannot be read")));
        }
    }
    QVERIFY2(lessons.size() >= 3, "a few lessons, one of them an exam");

    QSet<ExerciseType> kinds;
    int tables = 0;
    int cards = 0;
    int stories = 0;
    int exams = 0;
    for (const Lesson &lesson : std::as_const(lessons)) {
        QVERIFY2(lesson.mainContentHtml.contains(QLatin1String("<tts word=\"")),
                 qPrintable(lesson.lessonId + QStringLiteral(": the page has no speakable word")));
        // Tables and a table collection both count. An absent optional counts as zero through
        // value_or.
        tables += int(lesson.tables.value_or(QList<Table>()).size() + lesson.tableCollection.value_or(QList<Table>()).size());
        cards += int(lesson.flashCards.value_or(QList<Flashcard>()).size());
        stories += int(lesson.miniStories.value_or(QList<MiniStory>()).size());
        for (const Exercise &exercise : lesson.exercises) {
            kinds.insert(exercise.type);
            // Multiple choice judges against its hidden answer.
            bool listening = exercise.type == ExerciseType::Hearing;
            // Besides Hearing exercises, an Options exercise counts as listening when any of its
            // questions has exactly the literal below as its text.
            if (exercise.type == ExerciseType::Options) {
                for (const Question &question : exercise.questions) {
                    // answerText is optional. A missing answer fails, and so does an answer that
                    // is not one of the choices.
                    QVERIFY2(question.answerText && question.choices.contains(*question.answerText),
                             qPrintable(lesson.lessonId + QStringLiteral(": ") + question.question));
                    listening = listening || question.question == QStringLiteral("\U0001F4E2");
                }
            }
            // What is only heard must be spoken: at once, or from the speaker button.
            if (listening)
                QVERIFY2(exercise.autoplayTts || exercise.showSpeakerIcon.value_or(false),
                         qPrintable(lesson.lessonId + QStringLiteral(": ") + exercise.title + QStringLiteral(" cannot be heard")));
        }
        if (lesson.exam()) {
            ++exams;
            // value_or(0) makes a missing time limit or pass mark fail the same way as zero.
            QVERIFY2(lesson.examDuration.value_or(0) > 0, qPrintable(lesson.lessonId + QStringLiteral(": no time limit")));
            QVERIFY2(lesson.examPassedScore.value_or(0) > 0, qPrintable(lesson.lessonId + QStringLiteral(": no pass mark")));
            // The pass mark must be reachable: a lesson whose totalScore() is 20 may not ask for
            // more than 20.
            QVERIFY2(lesson.examPassedScore.value_or(0) <= lesson.totalScore(), qPrintable(lesson.lessonId));
        }
    }
    QVERIFY2(exams >= 1, "an exam lesson");
    QVERIFY2(tables >= 1, "grammar tables");
    // These totals are summed over all lessons, not per lesson: four cards in one lesson are
    // enough.
    QVERIFY2(cards >= 4, "flash cards");
    QVERIFY2(stories >= 1, "a mini story");
    // Each of the five kinds must appear in at least one exercise somewhere in the set.
    // exerciseTypeName gives the name printed when one is missing.
    for (ExerciseType kind : {ExerciseType::Fill, ExerciseType::Options, ExerciseType::Match, ExerciseType::Rearrange,
                              ExerciseType::Hearing})
        QVERIFY2(kinds.contains(kind), qPrintable(exerciseTypeName(kind) + QStringLiteral(" exercise missing")));
}

// Runs the tests without a GUI application, since they only read files and JSON.
QTEST_GUILESS_MAIN(TestSampleSets)
#include "tst_sample_sets.moc"
