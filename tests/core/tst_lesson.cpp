// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/lesson.h"
#include "services/error_log_service.h"
#include "utils/failure.h"
#include "utils/json.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace bj = boost::json;

namespace {

// The bytes are parsed first, so malformed JSON throws from json::parse before Lesson::fromJson
// sees it. The file path is given separately from the document.
Lesson readLesson(const QByteArray &document, ErrorLogService *log = nullptr,
                  std::optional<QString> filePath = std::nullopt)
{
    return Lesson::fromJson(json::parse(document), std::move(filePath), log);
}

// The output is compact bytes in toJson's key order, which is what the byte-for-byte comparisons
// depend on.
QByteArray write(const Lesson &lesson)
{
    return json::serialize(lesson.toJson());
}

// Keys are collected in stored order, to check the order toJson writes.
QStringList keysOf(const bj::object &o)
{
    QStringList keys;
    for (const auto &kv : o)
        keys << QString::fromUtf8(kv.key().data(), qsizetype(kv.key().size()));
    return keys;
}

// A lesson around one exercise of the given kind with the given question objects.
QByteArray lessonWithQuestions(const QByteArray &kind, const QByteArray &questions)
{
    // kind and questions are spliced in as raw bytes, so questions must be valid JSON objects
    // separated by commas.
    return R"({"lesson_id":"l","lesson_name":"L","exercises":[{"type":")" + kind
         + R"(","questions":[)" + questions + "]}]}";
}

} // namespace

// Lesson and its parts are tested for reading rules, defaults, answer derivation, scores, written
// format, failures with their log lines, and copyWith.
class TestLesson : public QObject
{
    Q_OBJECT

private slots:
    void canonicalDocumentWritesBackByteForByte_data();
    void canonicalDocumentWritesBackByteForByte();
    void readWriteReadGivesEqualLesson_data();
    void readWriteReadGivesEqualLesson();
    void handWrittenDocumentFollowsReadingRules();
    void minimalDocumentGetsDefaults();
    void answerDerivation_data();
    void answerDerivation();
    void totalScoreCountsAnsweredQuestionsAndEveryMatchQuestion();
    void tableCells_data();
    void tableCells();
    void lockedFlagIsWrittenButNeverRead();
    void writtenKeyOrder();
    void failures_data();
    void failures();
    void integersAreKeptExactlyOrRefused_data();
    void integersAreKeptExactlyOrRefused();
    void logFailureDoesNotHideDocumentFailure();
    void nullLogStillFails();
    void exerciseTypeNames();
    void copyWithKeepsWhatIsNotGiven();
};

// The second column is the totalScore each data file must produce.
void TestLesson::canonicalDocumentWritesBackByteForByte_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("totalScore");
    QTest::newRow("full lesson") << "lessons/canonical_full.json" << 6;
    QTest::newRow("exam without lists") << "lessons/canonical_exam.json" << 2;
}

void TestLesson::canonicalDocumentWritesBackByteForByte()
{
    QFETCH(QString, file);
    QFETCH(int, totalScore);
    const QByteArray bytes = testsupport::readFile(testsupport::dataPath(file));
    const Lesson lesson = readLesson(bytes);
    // The written bytes must equal the file exactly. The data files are therefore kept compact and
    // in toJson's key order.
    QCOMPARE(write(lesson), bytes);
    QCOMPARE(lesson.totalScore(), totalScore);
}

void TestLesson::readWriteReadGivesEqualLesson_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("full lesson") << "lessons/canonical_full.json";
    QTest::newRow("exam") << "lessons/canonical_exam.json";
    QTest::newRow("hand-written") << "lessons/hand_written.json";
}

void TestLesson::readWriteReadGivesEqualLesson()
{
    QFETCH(QString, file);
    const QString path = testsupport::dataPath(file);
    // filePath comes from the argument, not the document. Passing the path again on the second
    // read lets equality cover it.
    const Lesson first = readLesson(testsupport::readFile(path), nullptr, path);
    QCOMPARE(first.filePath, std::optional<QString>(path));
    const Lesson second = readLesson(write(first), nullptr, path);
    // Reading, writing and reading again must give an equal Lesson, including the hand-written
    // file that is not in canonical form.
    QVERIFY(second == first);
}

void TestLesson::handWrittenDocumentFollowsReadingRules()
{
    const Lesson l = readLesson(testsupport::readFile(testsupport::dataPath("lessons/hand_written.json")));
    QCOMPARE(l.lessonId, "ru_a1_numbers");
    QCOMPARE(l.lessonName, "Numbers 1–10");
    QCOMPARE(l.sortOrder, qint64(4));
    QCOMPARE(l.iconName, QString()); // null reads like absent
    QVERIFY(!l.locked);
    QVERIFY(!l.tables);
    // An empty button list is kept as an empty list, which differs from a missing one.
    QVERIFY(l.buttons && l.buttons->isEmpty()); // present but empty is not none
    QCOMPARE(l.isExam, std::optional<bool>(false));
    QVERIFY(!l.examEmail);

    // value(0) would return a default element on an empty list, so comparing with a real card also
    // shows the list has one.
    QCOMPARE(l.flashCards->value(0), (Flashcard{"пять", "five", std::nullopt}));
    const MiniStory story = l.miniStories->value(0);
    QCOMPARE(story.title, QString());
    // Speaker, original text and translation may each be empty; here the second line has only a
    // translation.
    QCOMPARE(story.lines, (QList<MiniStoryLine>{{"Покупатель", "Сколько?", "", std::nullopt},
                                                 {"", "", "Ten.", std::nullopt}}));

    QCOMPARE(l.exercises.size(), 5);
    const Exercise &rearrange = l.exercises[0];
    QCOMPARE(rearrange.type, ExerciseType::Rearrange);
    QCOMPARE(rearrange.title, QString());
    // The rearrange answers are single strings after reading, whichever of the answer rules
    // checked in answerDerivation produced them.
    QCOMPARE(rearrange.questions[0].answerText, std::optional<QString>("Мне десять лет"));
    QCOMPARE(rearrange.questions[1].answerText, std::optional<QString>("Один, два"));
    QCOMPARE(l.exercises[1].questions[0].answerList, std::optional<QStringList>({"десять", "10"}));
    QVERIFY(l.exercises[1].autoplayTts);

    const Exercise &fill = l.exercises[2];
    // A null reveal period reads as absent and becomes 0.
    QCOMPARE(fill.revealPeriod, 0); // null reads like absent
    QVERIFY(fill.onMistakeReveal);
    QCOMPARE(fill.correctAnswerDelay, std::optional<int>(400));
    QVERIFY(!fill.showSpeakerIcon);
    QCOMPARE(fill.questions[0].image, std::optional<QString>("https://example.org/five.png"));

    const Exercise &xp = l.exercises[4];
    QCOMPARE(xp.type, ExerciseType::Options);
    QVERIFY(xp.questions.isEmpty());
    QVERIFY(xp.isXpExercise);
    QCOMPARE(xp.associatedLessonId, std::optional<QString>("ru_a1_greetings"));

    // rearrange 2 + hearing 1 + fill 3 (two without an answer) + match 1 + options 0
    QCOMPARE(l.totalScore(), 7);
    // With no questions, the XP exercise adds nothing, so both scores agree.
    QCOMPARE(l.storableScore(), 7); // the XP exercise has no questions

    Lesson withXp = l;
    // A copied question with a nonempty answerText counts as answered. Placed in the XP exercise,
    // it raises totalScore to 8 but not storableScore, which leaves out XP exercises.
    withXp.exercises[4].questions.append(l.exercises[0].questions.first());
    withXp.exercises[4].questions.last().answerText = QStringLiteral("x");
    QCOMPARE(withXp.totalScore(), 8);
    QCOMPARE(withXp.storableScore(), 7);
}

void TestLesson::minimalDocumentGetsDefaults()
{
    // Only lesson_id, lesson_name and exercises are required. Everything else takes a default:
    // sort order 999, empty strings and absent optionals.
    const Lesson l = readLesson(R"({"lesson_id":"a","lesson_name":"A","exercises":[]})");
    QCOMPARE(l.sortOrder, qint64(999));
    QCOMPARE(l.iconName, QString());
    QCOMPARE(l.shortDescription, QString());
    QCOMPARE(l.mainContentHtml, QString());
    QVERIFY(!l.tables && !l.tableCollection && !l.flashCards && !l.miniStories && !l.buttons);
    QVERIFY(!l.isExam && !l.examDuration && !l.examEmail && !l.examPassedScore);
    QVERIFY(!l.filePath);
    QCOMPARE(l.xp, 0);
    QCOMPARE(l.totalScore(), 0);
    // Every key is written even when absent: missing optionals become null and is_locked is false.
    // xp and filePath are not written at all.
    QCOMPARE(write(l), QByteArray(R"({"lesson_id":"a","lesson_name":"A","sort_order":999,"icon_name":"",)"
                                  R"("short_description":"","main_content_html":"","tables":null,)"
                                  R"("table_collection":null,"flash_cards":null,"mini_stories":null,)"
                                  R"("button_list":null,"exercises":[],"is_locked":false,"is_exam":null,)"
                                  R"("exam_duration":null,"exam_email":null,"exam_passed_score":null})"));

    const Exercise e = Exercise::fromJson(json::parse(QByteArray(R"({"type":"hearing"})")));
    // With only a type given, the title is empty and there are no questions. onMistakeReveal,
    // autoplayTts and onMistakePlayTts are false, and revealPeriod is 0.
    QCOMPARE(e, Exercise("", ExerciseType::Hearing, {}, false, 0, false, false));
}

void TestLesson::answerDerivation_data()
{
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<std::optional<QString>>("answerText");
    QTest::addColumn<std::optional<QStringList>>("answerList");
    QTest::addColumn<QByteArray>("writtenAnswer"); // "" when the key is left out

    using Text = std::optional<QString>;
    using List = std::optional<QStringList>;
    // A string answer becomes answerText. A list of strings becomes answerList, and answerText is
    // then taken from text_to_scramble if present.
    QTest::newRow("text") << QByteArray(R"({"hidden_answer":"да"})") << Text("да") << List() << QByteArray(R"("да")");
    QTest::newRow("list") << QByteArray(R"({"hidden_answer":["a","b"]})") << Text() << List({"a", "b"})
                          << QByteArray(R"(["a","b"])");
    QTest::newRow("list and sentence")
        << QByteArray(R"({"hidden_answer":["Я","дома"],"text_to_scramble":"Я дома"})") << Text("Я дома")
        << List({"Я", "дома"}) << QByteArray(R"("Я дома")");
    // A string hidden_answer wins over text_to_scramble even when empty. A null one is treated as
    // absent.
    QTest::newRow("text wins over sentence")
        << QByteArray(R"({"hidden_answer":"x","text_to_scramble":"y"})") << Text("x") << List() << QByteArray(R"("x")");
    QTest::newRow("empty text is kept, not replaced")
        << QByteArray(R"({"hidden_answer":"","text_to_scramble":"y"})") << Text("") << List() << QByteArray(R"("")");
    QTest::newRow("sentence only") << QByteArray(R"({"text_to_scramble":"y"})") << Text("y") << List()
                                   << QByteArray(R"("y")");
    QTest::newRow("null answer, sentence") << QByteArray(R"({"hidden_answer":null,"text_to_scramble":"y"})")
                                           << Text("y") << List() << QByteArray(R"("y")");
    // Numbers, booleans and objects become their textForm as answerText and are written back as
    // that string. The object, for example, comes back as the text "{a: [1, b]}".
    QTest::newRow("integer") << QByteArray(R"({"hidden_answer":5})") << Text("5") << List() << QByteArray(R"("5")");
    QTest::newRow("whole fraction") << QByteArray(R"({"hidden_answer":2.0})") << Text("2.0") << List()
                                    << QByteArray(R"("2.0")");
    QTest::newRow("true") << QByteArray(R"({"hidden_answer":true})") << Text("true") << List()
                          << QByteArray(R"("true")");
    QTest::newRow("object") << QByteArray(R"({"hidden_answer":{"a":[1,"b"]}})") << Text("{a: [1, b]}") << List()
                            << QByteArray(R"("{a: [1, b]}")");
    QTest::newRow("nothing") << QByteArray(R"({"question":"q"})") << Text() << List() << QByteArray();
}

void TestLesson::answerDerivation()
{
    QFETCH(QByteArray, question);
    QFETCH(std::optional<QString>, answerText);
    QFETCH(std::optional<QStringList>, answerList);
    QFETCH(QByteArray, writtenAnswer);

    const Question q = Question::fromJson(json::parse(question));
    QCOMPARE(q.answerText, answerText);
    QCOMPARE(q.answerList, answerList);

    const bj::object written = q.toJson();
    // hidden_answer is written last when there is an answer. Otherwise the key is left out, and
    // text_to_scramble ends the object.
    QCOMPARE(keysOf(written).last(), writtenAnswer.isEmpty() ? "text_to_scramble" : "hidden_answer");
    if (!writtenAnswer.isEmpty())
        QCOMPARE(json::serialize(written.at("hidden_answer")), writtenAnswer);
}

void TestLesson::totalScoreCountsAnsweredQuestionsAndEveryMatchQuestion()
{
    // Of these five questions only "a" and ["b"] count as answered; an empty string, an empty list
    // and no answer do not. In match exercises, every question counts, answered or not, giving 5.
    const QByteArray questions = R"({"hidden_answer":"a"},{"hidden_answer":""},{"hidden_answer":[]},)"
                                 R"({"hidden_answer":["b"]},{"question":"no answer"})";
    for (const char *kind : {"fill", "options", "rearrange", "hearing"})
        QCOMPARE(readLesson(lessonWithQuestions(kind, questions)).totalScore(), 2);
    QCOMPARE(readLesson(lessonWithQuestions("match", questions)).totalScore(), 5);
}

void TestLesson::tableCells_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("isTtsTarget");

    // A string cell is a speech target when it contains "<tts" in any case. "< tts" with a space
    // does not count.
    QTest::newRow("speakable word, capitals") << QByteArray(R"("<TTS word=\"я\">я</TTS>")")
                                              << R"(<TTS word="я">я</TTS>)" << true;
    QTest::newRow("mixed-case tag") << QByteArray(R"("x <tTs>")") << "x <tTs>" << true;
    QTest::newRow("no tag") << QByteArray(R"("a < tts")") << "a < tts" << false;
    // Numbers, booleans and null become their text form and are never speech targets.
    QTest::newRow("integer") << QByteArray("5") << "5" << false;
    QTest::newRow("whole fraction") << QByteArray("2.0") << "2.0" << false;
    QTest::newRow("false") << QByteArray("false") << "false" << false;
    QTest::newRow("null") << QByteArray("null") << "null" << false;
    // An object cell keeps its own flag, even against a <tts> tag in its content. A null flag
    // reads as false.
    QTest::newRow("object keeps its own flag") << QByteArray(R"({"content":"<tts>a</tts>","isTtsTarget":false})")
                                               << "<tts>a</tts>" << false;
    QTest::newRow("object flag defaults to false") << QByteArray(R"({"content":"a","isTtsTarget":null})")
                                                   << "a" << false;
    QTest::newRow("object flag set") << QByteArray(R"({"isTtsTarget":true,"content":"a"})") << "a" << true;
}

void TestLesson::tableCells()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, content);
    QFETCH(bool, isTtsTarget);

    // The cell is wrapped in a one-row, one-cell table, so Table's reading path is exercised.
    const Table table = Table::fromJson(json::parse(R"({"data":[[)" + cell + "]]}"));
    QCOMPARE(table.data, (QList<QList<TableCell>>{{TableCell{content, isTtsTarget}}}));
    // Every cell is written back as an object, whatever it was read from.
    const bj::value writtenCell = table.toJson().at("data").at(0).at(0);
    // Every cell is written with content first, then isTtsTarget, and reading that object back
    // gives the same cell.
    QCOMPARE(keysOf(writtenCell.as_object()), QStringList({"content", "isTtsTarget"}));
    QCOMPARE(TableCell::fromJson(writtenCell), (TableCell{content, isTtsTarget}));
}

void TestLesson::lockedFlagIsWrittenButNeverRead()
{
    // is_locked is ignored on reading. After it is set in memory it is written as true, yet the
    // next read is unlocked again. xp is never written, so it returns as 0.
    Lesson l = readLesson(R"({"lesson_id":"a","lesson_name":"A","exercises":[],"is_locked":true})");
    QVERIFY(!l.locked);
    l.locked = true;
    l.xp = 40;
    const QByteArray written = write(l);
    // This also pins where is_locked sits, between exercises and is_exam.
    QVERIFY(written.contains(R"("exercises":[],"is_locked":true,"is_exam":null)"));
    const Lesson back = readLesson(written);
    QVERIFY(!back.locked);
    QCOMPARE(back.xp, 0);
}

void TestLesson::writtenKeyOrder()
{
    // Key order is part of the written format; documents are compared as bytes.
    const Lesson l = readLesson(testsupport::readFile(testsupport::dataPath("lessons/hand_written.json")));
    const bj::object o = l.toJson();
    QCOMPARE(keysOf(o), QStringList({"lesson_id", "lesson_name", "sort_order", "icon_name", "short_description",
                                     "main_content_html", "tables", "table_collection", "flash_cards",
                                     "mini_stories", "button_list", "exercises", "is_locked", "is_exam",
                                     "exam_duration", "exam_email", "exam_passed_score"}));
    // The third exercise is checked because its fields are filled, so every exercise key shows up
    // in the written order.
    const bj::object &exercise = o.at("exercises").at(2).as_object();
    QCOMPARE(keysOf(exercise), QStringList({"title", "type", "questions", "on_mistake_reveal", "reveal_period",
                                            "autoplay_tts_onload_question", "on_mistake_play_tts",
                                            "correct_answer_delay", "show_speaker_icon", "is_xp_exercise",
                                            "associated_lesson_id"}));
    QCOMPARE(keysOf(exercise.at("questions").at(0).as_object()),
             QStringList({"question", "hint", "choices", "image", "left_items", "right_items", "text_to_scramble",
                          "hidden_answer"}));
    QCOMPARE(keysOf(o.at("table_collection").at(0).as_object()), QStringList({"title", "columns", "data", "strings"}));
    QCOMPARE(keysOf(o.at("flash_cards").at(0).as_object()), QStringList({"front", "back", "note"}));
    QCOMPARE(keysOf(o.at("mini_stories").at(0).as_object()), QStringList({"title", "lines"}));
    QCOMPARE(keysOf(o.at("mini_stories").at(0).at("lines").at(0).as_object()),
             QStringList({"speaker", "originalText", "translation", "notes"}));
    // An absent mp3 is still written as a key, not left out.
    QCOMPARE(keysOf(Button{"b", "t", std::nullopt}.toJson()), QStringList({"button_name", "tts", "mp3"}));
}

void TestLesson::failures_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");   // the failure's text
    QTest::addColumn<QStringList>("logged"); // error log lines, in order

    // extra goes between lesson_name and exercises, so it must end with a comma.
    const auto lesson = [](const QByteArray &exercises, const QByteArray &extra = {}) -> QByteArray {
        return R"({"lesson_id":"l","lesson_name":"L",)" + extra + R"("exercises":[)" + exercises + "]}";
    };
    const auto table = [&](const QByteArray &t) -> QByteArray { return lesson({}, R"("tables":[)" + t + "],"); };
    const QStringList none;

    // A missing or null exercises list fails without a log line. Here the log lines come only from
    // the Lesson and TableCell parses shown below.
    QTest::newRow("exercises missing") << QByteArray(R"({"lesson_id":"l","lesson_name":"L"})")
        << "required key is missing (expected type 'List<dynamic>') at exercises" << none;
    QTest::newRow("exercises null") << QByteArray(R"({"lesson_id":"l","lesson_name":"L","exercises":null})")
        << "type 'Null' is not a subtype of type 'List<dynamic>' at exercises" << none;
    // The log line names the field and shows the whole document in its text form.
    QTest::newRow("lesson_id missing") << QByteArray(R"({"lesson_name":"L","exercises":[]})")
        << "required key is missing (expected type 'String') at lesson_id"
        << QStringList{"Failed to parse Lesson from JSON. Field: lesson_id, JSON: {lesson_name: L, exercises: []}"};
    // The name failure is reported although exercises [1] is also invalid, so the names are read
    // before exercises.
    QTest::newRow("lesson_name null") << QByteArray(R"({"lesson_id":"l","lesson_name":null,"exercises":[1]})")
        << "type 'Null' is not a subtype of type 'String' at lesson_name"
        << QStringList{"Failed to parse Lesson from JSON. Field: lesson_name, JSON: {lesson_id: l, lesson_name: null, exercises: [1]}"};
    // Both missing names are logged in order, but the failure names only lesson_id. Both name
    // fields are therefore read before the first failure is thrown.
    QTest::newRow("both names missing") << QByteArray(R"({"sort_order":1})")
        << "required key is missing (expected type 'String') at lesson_id"
        << QStringList{"Failed to parse Lesson from JSON. Field: lesson_id, JSON: {sort_order: 1}",
                       "Failed to parse Lesson from JSON. Field: lesson_name, JSON: {sort_order: 1}"};
    // A lesson_id of the wrong type fails without a log line, unlike a missing or null one.
    QTest::newRow("lesson_id of the wrong type") << QByteArray(R"({"lesson_id":7,"lesson_name":"L","exercises":[]})")
        << "type 'int' is not a subtype of type 'String' at lesson_id" << none;
    // 2.0 was parsed as a double, so an integer field refuses it even though its value is whole.
    QTest::newRow("sort_order written 2.0") << lesson({}, R"("sort_order":2.0,)")
        << "type 'double' is not a subtype of type 'int' at sort_order" << none;
    // 2^63 parses as uint64 and is outside the signed 64-bit range of the field.
    QTest::newRow("sort_order out of range") << lesson({}, R"("sort_order":9223372036854775808,)")
        << "integer 9223372036854775808 is out of the range of type 'int' at sort_order" << none;
    QTest::newRow("sort_order as text") << lesson({}, R"("sort_order":"1",)")
        << "type 'String' is not a subtype of type 'int' at sort_order" << none;
    QTest::newRow("is_exam as text") << lesson({}, R"("is_exam":"true",)")
        << "type 'String' is not a subtype of type 'bool' at is_exam" << none;
    QTest::newRow("tables not a list") << lesson({}, R"("tables":{},)")
        << "type 'Map<String, dynamic>' is not a subtype of type 'List<dynamic>' at tables" << none;
    // Type names match case-sensitively. A missing type is shown as 'null' and carries the index
    // of its exercise, here 1.
    QTest::newRow("kind differs in case") << lesson(R"({"type":"Fill"})")
        << "Unknown exercise type 'Fill' at exercises[0].type (expected one of fill, options, match, rearrange, hearing)"
        << none;
    QTest::newRow("kind missing") << lesson(R"({"type":"fill"},{"title":"t"})")
        << "Unknown exercise type 'null' at exercises[1].type (expected one of fill, options, match, rearrange, hearing)"
        << none;
    QTest::newRow("exercise title a number") << lesson(R"({"type":"fill","title":3})")
        << "type 'int' is not a subtype of type 'String' at exercises[0].title" << none;
    QTest::newRow("exercise not an object") << lesson(R"({"type":"fill"},null)")
        << "type 'Null' is not a subtype of type 'Map<String, dynamic>' at exercises[1]" << none;
    QTest::newRow("question not an object") << lesson(R"({"type":"fill","questions":["q"]})")
        << "type 'String' is not a subtype of type 'Map<String, dynamic>' at exercises[0].questions[0]" << none;
    QTest::newRow("number among choices") << lesson(R"({"type":"options","questions":[{"choices":["a",2]}]})")
        << "type 'int' is not a subtype of type 'String' at exercises[0].questions[0].choices[1]" << none;
    // Paths index each list: the second question, then the second item of its answer list.
    QTest::newRow("null among answers") << lesson(R"({"type":"fill","questions":[{},{"hidden_answer":["a",null]}]})")
        << "type 'Null' is not a subtype of type 'String' at exercises[0].questions[1].hidden_answer[1]" << none;
    QTest::newRow("reveal period 1.5") << lesson(R"({"type":"fill","reveal_period":1.5})")
        << "type 'double' is not a subtype of type 'int' at exercises[0].reveal_period" << none;
    QTest::newRow("story without lines") << lesson({}, R"("mini_stories":[{"title":"t"}],)")
        << "required key is missing (expected type 'List<dynamic>') at mini_stories[0].lines" << none;
    QTest::newRow("story line not an object") << lesson({}, R"("mini_stories":[{"lines":[[]]}],)")
        << "type 'List<dynamic>' is not a subtype of type 'Map<String, dynamic>' at mini_stories[0].lines[0]" << none;
    QTest::newRow("table without rows") << table(R"({"title":"t"})")
        << "required key is missing (expected type 'List<dynamic>') at tables[0].data" << none;
    QTest::newRow("row not a list") << table(R"({"data":[["a"],"b"]})")
        << "type 'String' is not a subtype of type 'List<dynamic>' at tables[0].data[1]" << none;
    // The log line shows only the cell object, while the failure path runs through the table, row
    // and cell indexes.
    QTest::newRow("cell object without content") << table(R"({"data":[["a",{"isTtsTarget":true}]]})")
        << "required key is missing (expected type 'String') at tables[0].data[0][1].content"
        << QStringList{"Failed to parse TableCell from JSON. Field: content, JSON: {isTtsTarget: true}"};
    // When the flag has the wrong type, the log line still names the content field.
    QTest::newRow("cell flag as text") << table(R"({"data":[[{"content":"a","isTtsTarget":"yes"}]]})")
        << "type 'String' is not a subtype of type 'bool' at tables[0].data[0][0].isTtsTarget"
        << QStringList{"Failed to parse TableCell from JSON. Field: content, JSON: {content: a, isTtsTarget: yes}"};
    // Only the Lesson line is logged: the missing lesson_name fails before the bad cell in
    // table_collection is reached.
    QTest::newRow("cell fails in a lesson without a name")
        << QByteArray(R"({"lesson_id":"l","table_collection":[{"data":[[{}]]}],"exercises":[]})")
        << "required key is missing (expected type 'String') at lesson_name"
        << QStringList{"Failed to parse Lesson from JSON. Field: lesson_name, JSON: {lesson_id: l, table_collection: [{data: [[{}]]}], exercises: []}"};
    // The top level must be an object, and its failures use the words "the top level" instead of a
    // key path.
    QTest::newRow("top level a list") << QByteArray(R"([{"lesson_id":"l"}])")
        << "type 'List<dynamic>' is not a subtype of type 'Map<String, dynamic>' at the top level" << none;
    QTest::newRow("top level a text") << QByteArray(R"("lesson")")
        << "type 'String' is not a subtype of type 'Map<String, dynamic>' at the top level" << none;
}

void TestLesson::failures()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    QFETCH(QStringList, logged);

    // A fresh directory for each row gives a log that starts empty, so getErrors holds only this
    // row's lines.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ErrorLogService log(dir.filePath("errors.txt"));
    for (const QString &line : logged)
        QTest::ignoreMessage(QtInfoMsg, line.toUtf8().constData()); // the diagnostic copy

    try {
        readLesson(document, &log);
        QFAIL("read");
    } catch (const Failure &failure) {
        QCOMPARE(failure.kind(), Failure::Kind::Format);
        QCOMPARE(failure.toString(), message);
    }
    // The log must hold exactly the expected lines, in order; an empty list means nothing may be
    // logged.
    QCOMPARE(log.getErrors(), logged);
}

// Integers are 64-bit throughout; a number that JSON reading could only keep
// approximately (an integer beyond 64 bits) is refused where it would become
// text, instead of being changed on its way back to disk.
void TestLesson::integersAreKeptExactlyOrRefused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("failure");   // "" when the document reads
    QTest::addColumn<QByteArray>("written"); // part of the document written back

    // extra sits between lesson_name and exercises, so it must end with a comma. The answer and
    // cell builders place a value where it becomes text.
    const auto lesson = [](const QByteArray &extra) -> QByteArray {
        return R"({"lesson_id":"l","lesson_name":"L",)" + extra + R"("exercises":[]})";
    };
    const auto answer = [](const QByteArray &value) -> QByteArray {
        return lessonWithQuestions("fill", R"({"question":"q","hidden_answer":)" + value + "}");
    };
    const auto cell = [&](const QByteArray &value) -> QByteArray {
        return lesson(R"("tables":[{"data":[["a",)" + value + "]]}],");
    };

    QTest::newRow("sort_order above 2^31") << lesson(R"("sort_order":2147483648,)") << QString()
        << QByteArray(R"("sort_order":2147483648,)");
    QTest::newRow("sort_order at the 64-bit maximum") << lesson(R"("sort_order":9223372036854775807,)") << QString()
        << QByteArray(R"("sort_order":9223372036854775807,)");
    QTest::newRow("sort_order at the 64-bit minimum") << lesson(R"("sort_order":-9223372036854775808,)") << QString()
        << QByteArray(R"("sort_order":-9223372036854775808,)");
    QTest::newRow("exam_duration above 2^32") << lesson(R"("exam_duration":4294967296,)") << QString()
        << QByteArray(R"("exam_duration":4294967296,)");
    // exam_passed_score is the last key written, so its fragment ends with the closing brace.
    QTest::newRow("exam_passed_score above 2^31") << lesson(R"("exam_passed_score":3000000000,)") << QString()
        << QByteArray(R"("exam_passed_score":3000000000})");
    // 2^64 - 1 parses as uint64 but does not fit the signed field, so it is refused with the range
    // message.
    QTest::newRow("exam_duration beyond 64 bits") << lesson(R"("exam_duration":18446744073709551615,)")
        << "integer 18446744073709551615 is out of the range of type 'int' at exam_duration" << QByteArray();

    // Where a number becomes text, the uint64 maximum stays exact and is written as a string.
    QTest::newRow("answer at the unsigned 64-bit maximum") << answer("18446744073709551615") << QString()
        << QByteArray(R"("hidden_answer":"18446744073709551615")");
    // A literal beyond 64 bits parses only as a double. It is refused where it would become text,
    // and the message shows the double, not the original digits.
    QTest::newRow("answer beyond 64 bits") << answer("123456789012345678901234567890")
        << "number 1.2345678901234568e+29 at exercises[0].questions[0].hidden_answer is too large to be kept exactly "
           "(beyond 64-bit integers): write it as text"
        << QByteArray();
    QTest::newRow("cell at the 64-bit minimum") << cell("-9223372036854775808") << QString()
        << QByteArray(R"({"content":"-9223372036854775808","isTtsTarget":false})");
    QTest::newRow("cell beyond 64 bits") << cell("123456789012345678901234567890")
        << "number 1.2345678901234568e+29 at tables[0].data[0][1] is too large to be kept exactly "
           "(beyond 64-bit integers): write it as text"
        << QByteArray();
    // -2^63 - 1 does not fit int64 either, so it also arrives as a double, shown as
    // -9223372036854776000.0.
    QTest::newRow("negative cell beyond 64 bits") << cell("-9223372036854775809")
        << "number -9223372036854776000.0 at tables[0].data[0][1] is too large to be kept exactly "
           "(beyond 64-bit integers): write it as text"
        << QByteArray();
    // A fraction is kept as a double and becomes the exact text "2.5".
    QTest::newRow("fraction cell stays") << cell("2.5") << QString()
        << QByteArray(R"({"content":"2.5","isTtsTarget":false})");
}

void TestLesson::integersAreKeptExactlyOrRefused()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, failure);
    QFETCH(QByteArray, written);

    // An empty failure means the document must read. Otherwise it must throw a Format Failure with
    // exactly that text.
    if (!failure.isEmpty()) {
        try {
            readLesson(document);
            QFAIL("the document must be refused");
        } catch (const Failure &e) {
            QCOMPARE(e.kind(), Failure::Kind::Format);
            QCOMPARE(e.toString(), failure);
        }
        return;
    }
    // The written bytes must contain the expected fragment.
    const QByteArray out = write(readLesson(document));
    QVERIFY2(out.contains(written), out.constData());
    // Reading and writing a second time must give the same bytes, so converted values stay stable.
    QCOMPARE(write(readLesson(out)), out);
}

void TestLesson::logFailureDoesNotHideDocumentFailure()
{
    // A log that cannot be written (its folder is missing) must not replace
    // the document's failure.
    QTemporaryDir dir;
    // The log's folder does not exist. Both lines are still printed, and the thrown Failure is
    // still the document's.
    ErrorLogService log(dir.filePath("missing/errors.txt"));
    QTest::ignoreMessage(QtInfoMsg, "Failed to parse Lesson from JSON. Field: lesson_id, JSON: {exercises: []}");
    QTest::ignoreMessage(QtInfoMsg, "Failed to parse Lesson from JSON. Field: lesson_name, JSON: {exercises: []}");
    try {
        readLesson(R"({"exercises":[]})", &log);
        QFAIL("read");
    } catch (const Failure &failure) {
        QCOMPARE(failure.toString(), "required key is missing (expected type 'String') at lesson_id");
    }
}

void TestLesson::nullLogStillFails()
{
    // With no log given, the TableCell failure still prints its line and throws. A Question read
    // from a list throws as well.
    QTest::ignoreMessage(QtInfoMsg, "Failed to parse TableCell from JSON. Field: content, JSON: {content: 1}");
    QVERIFY_THROWS_EXCEPTION(Failure, TableCell::fromJson(json::parse(QByteArray(R"({"content":1})"))));
    QVERIFY_THROWS_EXCEPTION(Failure, Question::fromJson(json::parse(QByteArray("[]"))));
}

void TestLesson::exerciseTypeNames()
{
    const QList<ExerciseType> all{ExerciseType::Fill, ExerciseType::Options, ExerciseType::Match,
                                  ExerciseType::Rearrange, ExerciseType::Hearing};
    QStringList names;
    for (ExerciseType t : all) {
        names << exerciseTypeName(t);
        // Each name must read back to the same type.
        QCOMPARE(exerciseTypeFromName(exerciseTypeName(t)), std::optional<ExerciseType>(t));
    }
    QCOMPARE(names, QStringList({"fill", "options", "match", "rearrange", "hearing"}));
    // The text form with its ExerciseType. prefix is only for display: fromName accepts only the
    // exact lower-case names.
    QCOMPARE(exerciseTypeTextForm(ExerciseType::Match), "ExerciseType.match");
    QVERIFY(!exerciseTypeFromName("Match"));
    QVERIFY(!exerciseTypeFromName("ExerciseType.match"));
}

void TestLesson::copyWithKeepsWhatIsNotGiven()
{
    Lesson lesson = readLesson(testsupport::readFile(testsupport::dataPath("lessons/canonical_full.json")), nullptr,
                               QStringLiteral("/sets/ru/greetings.json"));
    lesson.locked = true;
    lesson.xp = 12;

    // Lesson: only the given lists change; file path, locked and XP stay.
    const QList<Exercise> oneExercise{lesson.exercises.first()};
    Lesson expected = lesson;
    expected.exercises = oneExercise;
    // Fields not named in the designated initializer stay as they were, including filePath, locked
    // and xp set just above.
    QCOMPARE(lesson.copyWith({.exercises = oneExercise}), expected);
    expected = lesson;
    // An empty list given to copyWith replaces the cards, which differs from giving nothing.
    expected.flashCards = QList<Flashcard>{};
    QCOMPARE(lesson.copyWith({.flashCards = QList<Flashcard>{}}), expected);
    QCOMPARE(lesson.copyWith({}), lesson);

    // Exercise: associated lesson always kept; present optionals never dropped.
    const Exercise &xp = lesson.exercises[4];
    QVERIFY(xp.associatedLessonId);
    // The first argument gives the questions. associatedLessonId is not among the fields passed,
    // so it stays as before.
    const Exercise changed = xp.copyWith({}, {.title = "New", .type = ExerciseType::Fill, .revealPeriod = 10,
                                              .correctAnswerDelay = 300, .isXpExercise = false});
    QCOMPARE(changed, Exercise("New", ExerciseType::Fill, {}, xp.onMistakeReveal, 10, xp.autoplayTts,
                               xp.onMistakePlayTts, xp.associatedLessonId, 300, false, xp.showSpeakerIcon));
    const Exercise &options = lesson.exercises[1];
    // Passing only the current questions must give an equal exercise.
    QCOMPARE(options.copyWith(options.questions), options);

    // Question: nothing given keeps every optional.
    const Question &q = options.questions[0];
    QCOMPARE(q.copyWith(q.question, q.hint, q.choices), q);
    // copyWith takes the answer text and answer list right after choices, while the aggregate puts
    // them last, after image, the item lists and text_to_scramble.
    const Question edited = q.copyWith("Q", "H", {"a"}, QString("a"), QStringList{"x"}, QString("img.png"),
                                       QStringList{"l"}, QStringList{"r"}, QString("s"));
    QCOMPARE(edited, (Question{"Q", "H", {"a"}, "img.png", QStringList{"l"}, QStringList{"r"}, "s", "a",
                               QStringList{"x"}}));

    const Button &recording = lesson.buttons->at(1);
    // Leaving out the mp3 argument keeps the existing recording. Giving one replaces it.
    QCOMPARE(recording.copyWith("N", "T"), (Button{"N", "T", recording.mp3}));
    QCOMPARE(recording.copyWith("N", "T", "b.mp3"), (Button{"N", "T", "b.mp3"}));

    const Flashcard &card = lesson.flashCards->at(0);
    QVERIFY(card.note);
    // A note left out of copyWith is kept, not cleared.
    QCOMPARE(card.copyWith("F", "B"), (Flashcard{"F", "B", card.note}));

    const MiniStoryLine &line = lesson.miniStories->at(0).lines.at(1);
    QVERIFY(line.notes);
    // The line's notes are kept when only speaker, original text and translation are given.
    QCOMPARE(line.copyWith("S", "O", "T"), (MiniStoryLine{"S", "O", "T", line.notes}));
    QCOMPARE(lesson.miniStories->at(0).copyWith("T", {line}), (MiniStory{"T", {line}}));

    const Table &table = lesson.tables->at(0);
    QVERIFY(table.strings);
    // strings is not passed, so the table keeps it while title, columns and data change.
    QCOMPARE(table.copyWith("T", {"c"}, {}), (Table{"T", {"c"}, {}, table.strings}));
}

QTEST_GUILESS_MAIN(TestLesson)
#include "tst_lesson.moc"
