// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_package.h"
#include "services/lesson_set_checker.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Finding = LessonSetChecker::Finding;
using Severity = LessonSetChecker::Finding::Severity;
using Files = QMap<QString, QByteArray>;

// Declaring both types as metatypes lets QTest::addColumn and QFETCH carry a whole QMap of files,
// and a Severity, through the data tables of the row-driven tests.
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(Severity)

// The checker reports each problem of a lesson set once, at the file where it
// lies, with the severity a learner's experience calls for; a sound lesson set
// (the built-in one) gives no errors; and wordmere-check prints the same for a
// folder or a package, with exit codes that tell errors from unreadable input.
class TestLessonSetChecker : public QObject
{
    Q_OBJECT
private slots:
    // Each _data slot fills the table that the test of the same name reads with QFETCH. QtTest
    // then runs that test once for each row, with the row's name as its tag.
    void eachProblemOnce_data();
    void eachProblemOnce();
    void seededBrokenSet();
    void soundLessonsGiveNothing_data();
    void soundLessonsGiveNothing();
    void builtInSetHasNoErrors();
    void setLevelProblems();
    void findingsPerFileAreCapped();
    void localeFolderAgainstGivenKeys();
    void formatLine();
    void commandLine();
};

namespace {

// A lesson document that is sound apart from `extra` (members added at the end,
// replacing earlier ones of the same name).
QByteArray lesson(const QByteArray &id, const QByteArray &extra = {})
{
    // The document is built without its closing brace so that `extra` can be appended as further
    // members. With no extra, the lesson has one fill exercise holding one question. That default
    // gives one point at most, which is why the pass-mark row further down expects "needs 2 points
    // to pass, but its exercises give at most 1".
    QByteArray json = R"({"lesson_id":")" + id + R"(","lesson_name":"Lesson )" + id
                    + R"(","icon_name":"school","exercises":[{"type":"fill","questions":[{"question":"a","hidden_answer":"b"}]}])";
    // An empty `extra` leaves the sound document as it is. Otherwise a comma joins the extra
    // members after "exercises", and a later member of the same name is the one that counts.
    if (!extra.isEmpty())
        json += ',' + extra;
    return json + '}';
}

// Builds an "exercises" member that holds one exercise of `type` with one raw JSON question.
// Passed as lesson()'s extra, it comes after the default exercises and so replaces them.
QByteArray exercise(const QByteArray &type, const QByteArray &question)
{
    return R"("exercises":[{"type":")" + type + R"(","questions":[)" + question + "]}]";
}

// Reads the program's own English strings from the built-in assets, so a test set carries every UI
// key and en/ui.json never yields a "UI strings are missing" finding.
QByteArray defaultEnglish()
{
    return AssetBundle().loadBytes(QStringLiteral("assets/en/ui.json"));
}

// A lesson set of its own: the English defaults as en/ui.json, one sound
// lesson and an existing picture, plus `files`.
void writeSet(const QString &root, const Files &files)
{
    // This file makes en an installable locale. Without it the set-level "en/ui.json" error of
    // setLevelProblems would appear in every test.
    testsupport::writeFile(root, QStringLiteral("en/ui.json"), defaultEnglish());
    // Gives en one lesson that loads, so the "No lesson" finding for the en folder never shows up.
    testsupport::writeFile(root, QStringLiteral("en/base.json"), lesson("base"));
    // The picture and the sound exist so that rows and sound documents pointing at cat.png or
    // cat.mp3 yield no "missing" finding, while dog.png and dog.mp3 do.
    testsupport::writeFile(root, QStringLiteral("en/images/cat.png"), "png");
    testsupport::writeFile(root, QStringLiteral("en/audio/cat.mp3"), "mp3");
    // The caller's files are written after the base files, in QMap key order, so a caller can also
    // replace a base file.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        testsupport::writeFile(root, it.key(), it.value());
}

// Turns findings into the tool's line format, one per line. It serves as the failure text of
// QVERIFY2, so a failing test shows what the checker actually reported.
QString describe(const QList<Finding> &findings)
{
    QStringList lines;
    for (const Finding &f : findings)
        lines.append(LessonSetChecker::formatLine(f));
    return lines.join(QLatin1Char('\n'));
}

// What one row expects: a finding with this severity at this file whose message contains the
// fragment (see matches()).
struct Expected
{
    Severity severity;
    QString file;
    QString fragment; // part of the message
};

// A named problem: the files that cause it and the single finding they must produce.
struct Row
{
    const char *name;
    Files files;
    Expected expected;
};

// One problem per row, each in files of its own so that all rows together
// make one broken lesson set.
QList<Row> problemRows()
{
    // Prefixes "en/" to a file name, giving the path relative to the set's root.
    const auto en = [](const char *name) -> QString { return QStringLiteral("en/") + QLatin1String(name); };
    // Every row uses file names of its own, so seededBrokenSet can merge all the maps without one
    // row overwriting another. The duplicate lesson_id row expects the finding at dup_b.json,
    // naming dup_a.json. The non-locale folder is reported at the folder "media" itself, not at a
    // file. The "exam without exercises" row replaces the default exercises with an empty list.
    return {
        {"lesson without lesson_id", {{en("no_id.json"), R"({"lesson_name":"x","exercises":[]})"}},
         {Severity::Error, en("no_id.json"), "Field: lesson_id"}},
        {"malformed JSON", {{en("syntax.json"), R"({"lesson_id":"s",)"}},
         {Severity::Error, en("syntax.json"), "does not load"}},
        {"wrong value type", {{en("typed.json"), lesson("typed", R"("sort_order":2.0)")}},
         {Severity::Error, en("typed.json"), "does not load"}},
        {"unknown icon name", {{en("icon.json"), lesson("icon", R"("icon_name":"School")")}},
         {Severity::Warning, en("icon.json"), "\"School\" is not an icon name"}},
        {"missing question image",
         {{en("image.json"), lesson("image", exercise("fill", R"({"question":"q","hidden_answer":"a","image":"en/images/dog.png"})"))}},
         {Severity::Error, en("image.json"), "\"en/images/dog.png\" is missing"}},
        {"image of an unknown asset",
         {{en("asset.json"), lesson("asset", exercise("hearing", R"({"question":"q","hidden_answer":"a","image":"assets/en/images/none.png"})"))}},
         {Severity::Error, en("asset.json"), "not among the program's built-in assets"}},
        {"content image outside the set",
         {{en("outside.json"), lesson("outside", R"("main_content_html":"<p><img src=\"../secret.png\"></p>")")}},
         {Severity::Error, en("outside.json"), "cannot be shown"}},
        {"missing sound in content",
         {{en("sound.json"), lesson("sound", R"("main_content_html":"<p><mp3 src=\"en/audio/dog.mp3\">Dog</mp3></p>")")}},
         {Severity::Error, en("sound.json"), "\"en/audio/dog.mp3\" is missing"}},
        {"missing sound of a button",
         {{en("button.json"), lesson("button", R"("button_list":[{"button_name":"Hi","tts":"","mp3":"audio/hi.mp3"}])")}},
         {Severity::Error, en("button.json"), "Button 1 (\"Hi\")"}},
        {"absolute sound path",
         {{en("absolute.json"), lesson("absolute", R"("button_list":[{"button_name":"Hi","mp3":"/home/me/hi.mp3"}])")}},
         {Severity::Warning, en("absolute.json"), "absolute path"}},
        {"sound element on a flash card",
         {{en("card.json"), lesson("card", R"("flash_cards":[{"front":"<mp3 src=\"en/audio/cat.mp3\">cat</mp3>","back":"b"}])")}},
         {Severity::Warning, en("card.json"), "does not play here"}},
        {"unclosed speech element",
         {{en("unclosed.json"), lesson("unclosed", R"("main_content_html":"<p><tts word=\"да\"/> yes, and the rest</p>")")}},
         {Severity::Error, en("unclosed.json"), "not closed with </tts>"}},
        {"empty speech element",
         {{en("empty.json"), lesson("empty", R"("tables":[{"title":"T","data":[["<tts></tts>","x"]]}])")}},
         {Severity::Error, en("empty.json"), "tables 1 row 1 cell 1: an empty speech element"}},
        {"empty speech element in capitals",
         {{en("caps.json"), lesson("caps", R"("flash_cards":[{"front":"<TTS WORD=\"\"></TTS>","back":"b"}])")}},
         {Severity::Error, en("caps.json"), "flash card 1 front: an empty speech element"}},
        {"speech element without a word",
         {{en("noword.json"), lesson("noword", R"("main_content_html":"<tts>Привет</tts>")")}},
         {Severity::Warning, en("noword.json"), "has no word"}},
        {"exercise without questions",
         {{en("noquestions.json"), lesson("noquestions", R"("exercises":[{"title":"Empty","type":"options","questions":[]}])")}},
         {Severity::Error, en("noquestions.json"), "Exercise 1 (\"Empty\") has no questions"}},
        {"typed answer that ends in a space",
         {{en("spaces.json"), lesson("spaces", exercise("fill", R"({"question":"house","hidden_answer":"дом "})"))}},
         {Severity::Error, en("spaces.json"), "begins or ends with white space"}},
        {"options answer not among the choices",
         {{en("options.json"), lesson("options", exercise("options", R"({"question":"House?","choices":["дом","кот"],"hidden_answer":"дым"})"))}},
         {Severity::Error, en("options.json"), "the answer \"дым\" is not among the choices"}},
        {"match with fewer right items",
         {{en("match.json"), lesson("match", exercise("match", R"({"left_items":["a","b","c"],"right_items":["1","2"]})"))}},
         {Severity::Error, en("match.json"), "3 left items but only 2 right items"}},
        {"rearrange answer not buildable",
         {{en("rearrange.json"),
           lesson("rearrange", exercise("rearrange", R"({"question":"I see a cat","text_to_scramble":"Я вижу кота","hidden_answer":"Я вижу кошку"})"))}},
         {Severity::Error, en("rearrange.json"), "cannot be built from the words"}},
        {"exam without exercises",
         {{en("exam.json"), lesson("exam", R"("is_exam":true,"exam_duration":60,"exercises":[])")}},
         {Severity::Error, en("exam.json"), "exam but has no exercises"}},
        {"exam pass mark out of reach",
         {{en("passmark.json"), lesson("passmark", R"("is_exam":true,"exam_passed_score":2)")}},
         {Severity::Error, en("passmark.json"), "needs 2 points to pass, but its exercises give at most 1"}},
        {"duplicate lesson_id",
         {{en("dup_a.json"), lesson("dup")}, {en("dup_b.json"), lesson("dup")}},
         {Severity::Error, en("dup_b.json"), "also used by en/dup_a.json"}},
        {"XP exercise crediting an unknown lesson",
         {{en("xp.json"),
           lesson("xp", R"("exercises":[{"type":"fill","is_xp_exercise":true,"associated_lesson_id":"gone","questions":[{"hidden_answer":"a"}]}])")}},
         {Severity::Warning, en("xp.json"), "\"gone\""}},
        {"document the loader skips for its name",
         {{en("menu_ui.json"), lesson("menu")}},
         {Severity::Warning, en("menu_ui.json"), "never reads this file as a lesson"}},
        {"UI strings missing against English",
         {{QStringLiteral("ru/ui.json"), R"({"app_title":"Уроки","teaching":"en"})"},
          {QStringLiteral("ru/lesson.json"), lesson("ru1")}},
         {Severity::Warning, QStringLiteral("ru/ui.json"), "UI strings are missing"}},
        {"unreadable ui.json of a locale",
         {{QStringLiteral("de/ui.json"), "[1,2]"}, {QStringLiteral("de/lesson.json"), lesson("de1")}},
         {Severity::Error, QStringLiteral("de/ui.json"), "not a JSON object"}},
        {"folder that is no locale",
         {{QStringLiteral("media/x.json"), "{}"}},
         {Severity::Warning, QStringLiteral("media"), "not a locale the program offers"}},
    };
}

// The message is compared by substring only, so wording around the fragment can change without
// breaking the rows.
bool matches(const Finding &finding, const Expected &expected)
{
    return finding.severity == expected.severity && finding.file == expected.file
        && finding.message.contains(expected.fragment);
}

} // namespace

// The four columns mirror Row's name and Expected, one data row per problem row.
void TestLessonSetChecker::eachProblemOnce_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<Severity>("severity");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fragment");
    for (const Row &row : problemRows())
        QTest::newRow(row.name) << row.files << row.expected.severity << row.expected.file << row.expected.fragment;
}

// Each row's files are added on top of the sound base set, so any finding the test sees comes from
// that row alone.
void TestLessonSetChecker::eachProblemOnce()
{
    QFETCH(Files, files);
    QFETCH(Severity, severity);
    QFETCH(QString, file);
    QFETCH(QString, fragment);
    QTemporaryDir dir;
    writeSet(dir.path(), files);
    const QList<Finding> findings = LessonSetChecker().checkFolder(dir.path());
    // Exactly one finding proves the problem is reported once and the base set adds nothing. The
    // appended space keeps the failure message non-empty when no finding came at all.
    QVERIFY2(findings.size() == 1, qPrintable(describe(findings) + QLatin1Char(' ')));
    QVERIFY2(matches(findings.first(), {severity, file, fragment}), qPrintable(describe(findings)));
    // Warning rows return false here, which shows that hasErrors counts only findings of Error
    // severity.
    QCOMPARE(LessonSetChecker::hasErrors(findings), severity == Severity::Error);
}

// Because the row file names are distinct, inserting all maps into one keeps every row's files.
// Findings of different files must not hide or repeat each other.
void TestLessonSetChecker::seededBrokenSet()
{
    // Every problem at once: each still reported exactly once, nothing else.
    Files files;
    const QList<Row> rows = problemRows();
    for (const Row &row : rows)
        for (auto it = row.files.cbegin(); it != row.files.cend(); ++it)
            files.insert(it.key(), it.value());
    QTemporaryDir dir;
    writeSet(dir.path(), files);
    const QList<Finding> findings = LessonSetChecker().checkFolder(dir.path());
    // One finding per row in total, so no problem leaks into another file's report even when all
    // of them sit in one set.
    QVERIFY2(findings.size() == rows.size(), qPrintable(describe(findings)));
    for (const Row &row : rows) {
        // Counting the matches per row, rather than just checking for any match, catches a problem
        // that is reported twice at the same file.
        const auto count = std::count_if(findings.cbegin(), findings.cend(),
                                         [&](const Finding &f) { return matches(f, row.expected); });
        QVERIFY2(count == 1, row.name);
    }
    // The lesson id is known wherever the document could be read.
    for (const Finding &f : findings)
        if (f.file == QLatin1String("en/options.json"))
            QCOMPARE(f.lessonId, QStringLiteral("options"));
}

// Each row is a whole lesson document that the test writes as en/ok.json.
void TestLessonSetChecker::soundLessonsGiveNothing_data()
{
    QTest::addColumn<QByteArray>("document");
    // Forms the program accepts and learners can complete: none is a finding.
    QTest::newRow("answer in other letter case")
        << lesson("ok", exercise("options", R"({"question":"?","choices":["Дом","кот"],"hidden_answer":"дом"})"));
    // The question text here is a single symbol rather than a word; such a question must not draw
    // a finding.
    QTest::newRow("listening question")
        << lesson("ok", exercise("options", R"({"question":"📢","choices":["да","нет"],"hidden_answer":"да"})"));
    // A rearrange answer is compared word by word, regardless of case and order, against the
    // scrambled text.
    QTest::newRow("rearrange words in any case and order")
        << lesson("ok", exercise("rearrange", R"({"text_to_scramble":"кота Я вижу","hidden_answer":"я вижу Кота"})"));
    // The upper-case words must match the lower-case answer, where the capital Σ stands against
    // the final form ς, under the same case-insensitive comparison.
    QTest::newRow("rearrange with a final capital sigma")
        << lesson("ok", exercise("rearrange", R"({"text_to_scramble":"ΚΑΙ ΟΔΟΣ","hidden_answer":"οδος και"})"));
    // With no hidden_answer, the answer is taken from text_to_scramble and is therefore always
    // buildable.
    QTest::newRow("rearrange answer from text_to_scramble")
        << lesson("ok", exercise("rearrange", R"({"text_to_scramble":"Я вижу кота"})"));
    // More right items than left items are allowed as distractors; only the reverse, fewer right
    // items, is an error.
    QTest::newRow("match with distractors")
        << lesson("ok", exercise("match", R"({"left_items":["a"],"right_items":["1","2"]})"));
    // Web URLs are not looked up on disk, local files that exist pass, and an image under assets/
    // passes when the program's bundle holds it. The three extra members are joined by commas, so
    // one document carries all of them.
    QTest::newRow("media that exist, web media, asset image")
        << lesson("ok", R"("main_content_html":"<p><img src=\"en/images/cat.png\"><img src=\"https://example.org/x.png\"><mp3 src=\"en/audio/cat.mp3\">cat</mp3><mp3 src=\"https://example.org/a.mp3\">web</mp3></p>",)"
                        R"("button_list":[{"button_name":"Cat","mp3":"en/audio/cat.mp3"},{"button_name":"Say","tts":"кот"}],)"
                        + exercise("options", R"({"question":"?","choices":["a"],"hidden_answer":"a","image":"assets/en/images/dom_house.png"})"));
    // A speech element without a word in a table title speaks its own label, whereas one in
    // main_content_html is a "has no word" warning.
    QTest::newRow("speech element in a table title speaks its label")
        << lesson("ok", R"("tables":[{"title":"<tts>Падежи</tts>","data":[["<tts word=\"дом\">дом</tts>"]]}])");
    // Speech elements that are closed correctly inside nested markup, or that wrap markup
    // themselves, must not count as unclosed.
    QTest::newRow("closed speech elements in nested markup")
        << lesson("ok", R"("main_content_html":"<ul><li><b><tts word=\"я\">Я</tts></b></li></ul><p>и <tts word=\"ты\"><i>ты</i></tts></p>")");
}

// Any finding for a sound document fails, with all findings shown.
void TestLessonSetChecker::soundLessonsGiveNothing()
{
    QFETCH(QByteArray, document);
    QTemporaryDir dir;
    writeSet(dir.path(), {{QStringLiteral("en/ok.json"), document}});
    const QList<Finding> findings = LessonSetChecker().checkFolder(dir.path());
    QVERIFY2(findings.isEmpty(), qPrintable(describe(findings)));
}

// Copies every file of the Qt resource tree :/assets into a temporary folder, keeping relative
// paths, so the checker sees the built-in set as a folder.
void TestLessonSetChecker::builtInSetHasNoErrors()
{
    // The built-in lesson set, as it would be exported to a folder.
    QTemporaryDir dir;
    const QDir resources(QStringLiteral(":/assets"));
    QDirIterator it(resources.path(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        testsupport::writeFile(dir.path(), resources.relativeFilePath(path), file.readAll());
        ++files;
    }
    // The count shows that the resource tree was found and copied, and not just an empty or nearly
    // empty folder.
    QVERIFY(files > 3);
    const QList<Finding> findings = LessonSetChecker().checkFolder(dir.path());
    // Warnings are allowed in the built-in set; they are only printed through qInfo so they stay
    // visible.
    QVERIFY2(!LessonSetChecker::hasErrors(findings), qPrintable(describe(findings)));
    if (!findings.isEmpty())
        qInfo().noquote() << describe(findings);
}

// Problems of the set as a whole, each checked alone by building up one folder step by step.
void TestLessonSetChecker::setLevelProblems()
{
    QTemporaryDir dir;
    const LessonSetChecker checker;

    // A path that does not exist gives a single error and nothing per file.
    QList<Finding> findings = checker.checkFolder(dir.path() + QStringLiteral("/absent"));
    QCOMPARE(findings.size(), 1);
    QCOMPARE(findings.first().severity, Severity::Error);

    // An empty folder lacks en/ui.json: the program refuses to install it.
    findings = checker.checkFolder(dir.path());
    QVERIFY2(findings.size() == 1 && findings.first().file == QLatin1String("en/ui.json"), qPrintable(describe(findings)));
    QCOMPARE(findings.first().severity, Severity::Error);

    // An en folder with strings but no lesson that loads.
    testsupport::writeFile(dir.path(), QStringLiteral("en/ui.json"), defaultEnglish());
    findings = checker.checkFolder(dir.path());
    // Once strings exist, the remaining problem is reported at the folder "en" itself, not at a
    // file.
    QVERIFY2(findings.size() == 1 && findings.first().file == QLatin1String("en"), qPrintable(describe(findings)));
    QVERIFY(findings.first().message.contains(QLatin1String("No lesson")));

    // A locale without ui.json cannot be chosen; the English strings stand in.
    testsupport::writeFile(dir.path(), QStringLiteral("en/a.json"), lesson("a"));
    testsupport::writeFile(dir.path(), QStringLiteral("ru/a.json"), lesson("a"));
    findings = checker.checkFolder(dir.path());
    QVERIFY2(findings.size() == 1 && findings.first().file == QLatin1String("ru/ui.json"), qPrintable(describe(findings)));
    QCOMPARE(findings.first().severity, Severity::Warning);
}

void TestLessonSetChecker::findingsPerFileAreCapped()
{
    // A hostile document with thousands of problems: 100 listed, then one line
    // that counts the rest; other files keep their own budget.
    QByteArray exercises = R"("exercises":[)";
    // Two thousand exercises with empty question lists give two thousand "has no questions" errors
    // in one file.
    for (int i = 0; i < 2000; ++i)
        exercises += QByteArray(i ? "," : "") + R"({"type":"options","questions":[]})";
    exercises += ']';
    QTemporaryDir dir;
    writeSet(dir.path(), {{QStringLiteral("en/hostile.json"), lesson("hostile", exercises)},
                          {QStringLiteral("en/icon.json"), lesson("icon", R"("icon_name":"")")}});
    const QList<Finding> findings = LessonSetChecker().checkFolder(dir.path());
    const auto hostile = std::count_if(findings.cbegin(), findings.cend(),
                                       [](const Finding &f) { return f.file == QLatin1String("en/hostile.json"); });
    // 100 listed findings plus one summary line: 2000 − 100 = 1900 counted as "more".
    QCOMPARE(hostile, 101);
    // The search runs from the back, so `last` is the summary line that closes the file's
    // findings.
    const auto last = std::find_if(findings.crbegin(), findings.crend(),
                                   [](const Finding &f) { return f.file == QLatin1String("en/hostile.json"); });
    QVERIFY2(last->message.contains(QLatin1String("1900 more")), qPrintable(last->message));
    // The summary takes Error severity, so hasErrors stays true even if only the summary were
    // read.
    QCOMPARE(last->severity, Severity::Error);
    // 101 lines for hostile.json plus the icon warning: 102.
    QCOMPARE(findings.size(), 102);

    // A limit for the whole set: what lies beyond it is counted in one line.
    LessonSetChecker::Limits limits;
    limits.maxFindings = 50;
    // A limit for the whole set: 50 findings, then one summary. Everything found counts toward it:
    // 2000 + 1 = 2001 problems, so 2001 − 50 = 1951 are "more".
    const QList<Finding> capped = LessonSetChecker(AssetBundle(), limits).checkFolder(dir.path());
    // On failure, only the last few findings are printed, where the summary should be.
    QVERIFY2(capped.size() == 51, qPrintable(describe(capped.mid(48))));
    // The set-wide summary belongs to no file, so its file is empty.
    QCOMPARE(capped.last().file, QString());
    QVERIFY2(capped.last().message.contains(QLatin1String("1951 more problems in the lesson set")), qPrintable(capped.last().message));
    QCOMPARE(capped.last().severity, Severity::Error);
}

void TestLessonSetChecker::localeFolderAgainstGivenKeys()
{
    // The exchange server checks one uploaded locale against keys it chooses.
    QTemporaryDir dir;
    // app_title is text, start_button is a number, and settings_title is absent, which gives one
    // type finding and one missing-key finding.
    testsupport::writeFile(dir.path(), QStringLiteral("fr/ui.json"), R"({"app_title":"Leçons","start_button":7})");
    testsupport::writeFile(dir.path(), QStringLiteral("fr/a.json"), lesson("a", R"("icon_name":"nope")"));
    // Only the folder of the named locale is checked, against the given keys instead of the
    // English strings, so no en folder is needed.
    const QList<Finding> findings = LessonSetChecker().checkLocaleFolder(
        dir.path(), QStringLiteral("fr"), QStringList{QStringLiteral("app_title"), QStringLiteral("start_button"),
                                                     QStringLiteral("settings_title")});
    // The findings come in order: the mistyped key, then the one missing key (named in the
    // message), then the lesson's own finding, which carries its id.
    QVERIFY2(findings.size() == 3, qPrintable(describe(findings)));
    QVERIFY(findings.at(0).message.contains(QLatin1String("\"start_button\" is not a text")));
    QVERIFY(findings.at(1).message.startsWith(QLatin1String("1 UI strings are missing")));
    QVERIFY(findings.at(1).message.contains(QLatin1String("settings_title")));
    QCOMPARE(findings.at(2).file, QStringLiteral("fr/a.json"));
    QCOMPARE(findings.at(2).lessonId, QStringLiteral("a"));
}

void TestLessonSetChecker::formatLine()
{
    // The file name holds a tab, and the message holds a line break plus a carriage return
    // followed by a tab.
    const Finding finding{Severity::Warning, QStringLiteral("en/a\tb.json"), QStringLiteral("x"),
                          QStringLiteral("two\nlines\r\tand tab")};
    // The line is the severity in lower case, a tab, the file, a tab, then the message. Each tab
    // and line break inside a field becomes one space, so "\r\t" turns into two spaces. The lesson
    // id "x" is not printed.
    QCOMPARE(LessonSetChecker::formatLine(finding), QStringLiteral("warning\ten/a b.json\ttwo lines  and tab"));
}

void TestLessonSetChecker::commandLine()
{
    QTemporaryDir dir;
    const QString broken = dir.path() + QStringLiteral("/broken");
    // The broken set has one error (an answer not among the choices) and one warning (an unknown
    // icon name). The sound set has that warning only.
    writeSet(broken, {{QStringLiteral("en/options.json"),
                       lesson("options", exercise("options", R"({"choices":["a"],"hidden_answer":"b"})"))},
                      {QStringLiteral("en/icon.json"), lesson("icon", R"("icon_name":"nope")")}});
    const QString sound = dir.path() + QStringLiteral("/sound");
    writeSet(sound, {{QStringLiteral("en/icon.json"), lesson("icon", R"("icon_name":"nope")")}});

    // Writes bytes next to the two sets and returns their absolute path.
    const auto writeBytes = [&](const QString &name, const QByteArray &bytes) -> QString {
        testsupport::writeFile(dir.path(), name, bytes);
        return dir.path() + QLatin1Char('/') + name;
    };
    // The same broken set packed as an archive, which lets a package run be compared line for line
    // with the folder run.
    const QByteArray package = LessonPackage::buildArchive(broken);
    const QString zip = writeBytes(QStringLiteral("broken.lessonsets.zip"), package);
    // Half of a valid archive and 4096 bytes of 'x' are two kinds of input that cannot be read as
    // a package.
    const QString damaged = writeBytes(QStringLiteral("damaged.lessonsets.zip"), package.left(package.size() / 2));
    const QString garbage = writeBytes(QStringLiteral("garbage.lessonsets.zip"), QByteArray(4096, 'x'));

    struct Outcome
    {
        int exitCode;
        QStringList lines;
        QString errors;
    };
    // WORDMERE_CHECK is the path of the built tool, given at compile time. A run longer than 120
    // s, or one that does not exit normally, yields exit code -1. Standard output is split into
    // lines with empty ones dropped.
    const auto run = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral(WORDMERE_CHECK), arguments);
        if (!process.waitForFinished(120000))
            return Outcome{-1, {}, QStringLiteral("did not finish")};
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        return Outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                       QString::fromUtf8(process.readAllStandardError())};
    };
    // The icon warning is printed before the options error, so output is not grouped with errors
    // first.
    const QStringList expected{
        QStringLiteral("warning\ten/icon.json\tThe icon_name \"nope\" is not an icon name: the question-mark icon is shown."),
        QStringLiteral("error\ten/options.json\tExercise 1, question 1: the answer \"b\" is not among the choices."),
    };

    Outcome folder = run({broken});
    // Exit code 1 means the set has errors; the totals go to standard error, not to the finding
    // lines.
    QCOMPARE(folder.exitCode, 1);
    QCOMPARE(folder.lines, expected);
    QVERIFY2(folder.errors.contains(QLatin1String("1 error(s), 1 warning(s)")), qPrintable(folder.errors));

    Outcome packaged = run({zip});
    QCOMPARE(packaged.exitCode, 1);
    QCOMPARE(packaged.lines, expected);

    // Warnings alone give exit code 0, with the one warning still printed.
    Outcome warningsOnly = run({sound});
    QCOMPARE(warningsOnly.exitCode, 0);
    QCOMPARE(warningsOnly.lines.size(), 1);

    // A damaged package, a file that is no package and a missing path all give exit code 2, print
    // no findings and start standard error with the tool's "cannot read" prefix.
    for (const QString &unreadable : QStringList{damaged, garbage, dir.path() + QStringLiteral("/absent")}) {
        Outcome failed = run({unreadable});
        QVERIFY2(failed.exitCode == 2, qPrintable(unreadable + QLatin1Char(' ') + failed.errors));
        QVERIFY(failed.lines.isEmpty());
        QVERIFY2(failed.errors.startsWith(QLatin1String("wordmere-check: cannot read ")), qPrintable(failed.errors));
    }

    // No arguments is a usage error, code 2, while --help prints usage on standard output and
    // exits 0.
    QCOMPARE(run({}).exitCode, 2);
    Outcome help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.lines.first().startsWith(QLatin1String("Usage: wordmere-check PATH")));
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLessonSetChecker)
#include "tst_lesson_set_checker.moc"
