// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/lesson.h"

#include "models/exercise_kind.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <QHashFunctions>
#include <boost/json/array.hpp>
#include <boost/json/string.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

namespace bj = boost::json;

using Input = ExerciseKind::Input;
// Shades of the squares dark enough for white text and icons.
constexpr std::array<ExerciseKind, 5> kExerciseKinds{{
    {ExerciseType::Fill, "fill", "Fill in the blank", Input::Typed, false, true, true, "edit_note", 0x2962FF,
     "feedback_incorrect_fill_in_the_blank"},
    {ExerciseType::Options, "options", "Multiple choice", Input::Choice, false, true, true, "radio_button_checked",
     0x2E7D32, "feedback_incorrect_multiple_choice"},
    {ExerciseType::Match, "match", "Match", Input::Board, false, false, false, "link", 0xE65100,
     "feedback_incorrect_match"},
    {ExerciseType::Rearrange, "rearrange", "Rearrange", Input::Board, false, false, false, "sort", 0x6A1B9A,
     "feedback_incorrect_rearrange"},
    {ExerciseType::Hearing, "hearing", "Hearing", Input::Typed, true, true, true, "hearing", 0x00796B,
     "feedback_incorrect_fill_in_the_blank"},
}};

// Where a value sits in the document, kept as a chain of stack frames so that
// the happy path builds nothing; the text is only made when reading fails.
struct Path
{
    // The enclosing frame, or nullptr at the document root. Frames are created on the caller's
    // stack, so a Path must not outlive the Path it points to.
    const Path *parent = nullptr;
    std::string_view key; // set for an object member
    // -1 marks a frame that is not a list element. A frame with neither an index nor a key, such
    // as the root, adds nothing to the text.
    qsizetype index = -1; // set for a list element

    Path() = default;
    Path(const Path *parent_, std::string_view key_) : parent(parent_), key(key_) {}
    Path(const Path *parent_, qsizetype index_) : parent(parent_), index(index_) {}

    // Collects the frames from this one up to the root, then writes them root-first. For example,
    // root → "exercises" → 2 → "type" gives "exercises[2].type". Indices attach with no dot, and
    // names are joined by a dot only after earlier text.
    QString text() const
    {
        std::vector<const Path *> chain;
        for (const Path *p = this; p; p = p->parent)
            chain.push_back(p);
        QString out;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Path *p = *it;
            if (p->index >= 0) {
                out += QLatin1Char('[') + QString::number(p->index) + QLatin1Char(']');
            } else if (!p->key.empty()) {
                if (!out.isEmpty())
                    out += QLatin1Char('.');
                out += QString::fromUtf8(p->key.data(), qsizetype(p->key.size()));
            }
        }
        return out;
    }

    QString where() const
    {
        const QString t = text();
        // The root frame has empty text, so a failure on the whole document reads "at the top
        // level" rather than "at ".
        return t.isEmpty() ? QStringLiteral("at the top level") : QStringLiteral("at ") + t;
    }
};

// A value of the wrong type or a missing required key. Lesson::fromJson and
// TableCell::fromJson report extra context for these (and only these) before
// passing them on; callers see a plain Failure of kind Format.
class TypeFailure : public Failure
{
public:
    explicit TypeFailure(QString message) : Failure(std::move(message), Kind::Format) {}
};

// These names are the same vocabulary as the expected-type constants below, so a message reads
// like "type 'String' is not a subtype of type 'int' at sort_order". Both integer kinds are
// reported as "int".
const char *typeName(const bj::value &v)
{
    switch (v.kind()) {
    case bj::kind::null: return "Null";
    case bj::kind::bool_: return "bool";
    case bj::kind::int64:
    case bj::kind::uint64: return "int";
    case bj::kind::double_: return "double";
    case bj::kind::string: return "String";
    case bj::kind::array: return "List<dynamic>";
    case bj::kind::object: return "Map<String, dynamic>";
    }
    return "unknown";
}

constexpr const char *kText = "String";
constexpr const char *kInt = "int";
constexpr const char *kBool = "bool";
constexpr const char *kList = "List<dynamic>";
constexpr const char *kObject = "Map<String, dynamic>";

// Produces a message of the form "type '<found>' is not a subtype of type '<expected>' at <path>",
// thrown as a TypeFailure so that Lesson::fromJson and readCellObject can add context before
// passing it on.
[[noreturn]] void wrongType(const bj::value &found, const char *expected, const Path &at)
{
    throw TypeFailure(QStringLiteral("type '%1' is not a subtype of type '%2' %3")
                          .arg(QLatin1String(typeName(found)), QLatin1String(expected), at.where()));
}

// A key that is present but null reaches this function, because Reader::find hides nulls. Such a
// key is reported as a wrong type ("type 'Null' is not a subtype ..."). Only a key that is really
// absent gets the "required key is missing" message.
[[noreturn]] void missingKey(const bj::object &o, std::string_view key, const char *expected,
                             const Path &parent)
{
    const Path at{&parent, key};
    if (const bj::value *v = o.if_contains(key))
        wrongType(*v, expected, at);
    throw TypeFailure(QStringLiteral("required key is missing (expected type '%1') %2")
                          .arg(QLatin1String(expected), at.where()));
}

const bj::object &asObject(const bj::value &v, const Path &at)
{
    if (const bj::object *o = v.if_object())
        return *o;
    wrongType(v, kObject, at);
}

QString asText(const bj::value &v, const Path &at)
{
    if (const bj::string *s = v.if_string())
        return json::toQString(*s);
    wrongType(v, kText, at);
}

// Every element must be a string. A bad element is reported with its index, taken from out.size(),
// which equals the element's position because each earlier element was appended before the loop
// moved on.
QStringList asTextList(const bj::value &v, const Path &at)
{
    const bj::array *a = v.if_array();
    if (!a)
        wrongType(v, kList, at);
    QStringList out;
    out.reserve(qsizetype(a->size()));
    for (const bj::value &e : *a) {
        if (const bj::string *s = e.if_string()) {
            out.append(json::toQString(*s));
        } else {
            wrongType(e, kText, Path{&at, out.size()});
        }
    }
    return out;
}

// A signed 64-bit integer is returned as it is. An unsigned one gets an out-of-range message
// rather than a type message. Every other kind, including a whole-valued double such as 3.0, fails
// as a wrong type.
qint64 asInt64(const bj::value &v, const Path &at)
{
    if (const std::int64_t *i = v.if_int64())
        return qint64(*i);
    if (v.is_uint64()) {
        throw TypeFailure(QStringLiteral("integer %1 is out of the range of type 'int' %2")
                              .arg(v.get_uint64())
                              .arg(at.where()));
    }
    wrongType(v, kInt, at);
}

// Narrows to 32 bits after the 64-bit read. For example, 3000000000 passes asInt64 and is then
// refused here with the same out-of-range wording.
int asInt(const bj::value &v, const Path &at)
{
    const qint64 i = asInt64(v, at);
    if (i < INT_MIN || i > INT_MAX) {
        throw TypeFailure(QStringLiteral("integer %1 is out of the range of type 'int' %2")
                              .arg(i)
                              .arg(at.where()));
    }
    return int(i);
}

// JSON reading keeps integers up to 64 bits exactly; a longer one arrives as
// the nearest fraction, and its text form (1.2345678901234568e+29) is not
// what the author wrote. Where a number becomes text (an answer, a cell),
// such a value is refused rather than changed on its way back to disk. The
// limits are those of the integers that reading keeps: up to 2^64 - 1, down
// to -2^63 (which itself is read as an integer, so a fraction equal to it
// came from a longer one).
void checkExactNumber(const bj::value &v, const Path &at)
{
    // 2^63 is exactly representable as a double, so the bounds are exact: the upper one is 2 *
    // 2^63 = 2^64. Values that are not doubles, and fractions inside the bounds such as 1.5, pass
    // unchanged.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (const double *d = v.if_double(); d && (*d >= 2 * kTwoTo63 || *d <= -kTwoTo63)) {
        throw Failure::format(QStringLiteral("number %1 %2 is too large to be kept exactly (beyond 64-bit integers): "
                                             "write it as text")
                                  .arg(json::numberText(v), at.where()));
    }
}

bool asBool(const bj::value &v, const Path &at)
{
    if (const bool *b = v.if_bool())
        return *b;
    wrongType(v, kBool, at);
}

// The members of one JSON object, read by key. A null member counts as absent.
class Reader
{
public:
    // Holds references only: the object and the path must outlive the Reader. Each accessor builds
    // a child Path on the stack, which is used only if the value turns out to be of the wrong
    // type.
    Reader(const bj::object &o, const Path &path) : m_object(o), m_path(path) {}

    const bj::object &object() const { return m_object; }
    const Path &path() const { return m_path; }

    const bj::value *find(std::string_view key) const
    {
        const bj::value *v = m_object.if_contains(key);
        return v && !v->is_null() ? v : nullptr;
    }

    // Absent or null gives an empty string, and a present value must be a string. The opt*
    // variants below differ only in returning nullopt for absent, so that a saved document keeps
    // the difference.
    QString text(std::string_view key) const
    {
        const bj::value *v = find(key);
        return v ? asText(*v, Path{&m_path, key}) : QString();
    }
    std::optional<QString> optText(std::string_view key) const
    {
        if (const bj::value *v = find(key))
            return asText(*v, Path{&m_path, key});
        return std::nullopt;
    }
    // Absent and null both fail here, through missingKey, which tells the two cases apart in its
    // message.
    QString requiredText(std::string_view key) const
    {
        if (const bj::value *v = find(key))
            return asText(*v, Path{&m_path, key});
        missingKey(m_object, key, kText, m_path);
    }

    // `absent` is returned for a missing or null key. A present value must be a whole number that
    // fits in int.
    int integer(std::string_view key, int absent) const
    {
        const bj::value *v = find(key);
        return v ? asInt(*v, Path{&m_path, key}) : absent;
    }
    std::optional<int> optInteger(std::string_view key) const
    {
        if (const bj::value *v = find(key))
            return asInt(*v, Path{&m_path, key});
        return std::nullopt;
    }
    qint64 integer64(std::string_view key, qint64 absent) const
    {
        const bj::value *v = find(key);
        return v ? asInt64(*v, Path{&m_path, key}) : absent;
    }
    std::optional<qint64> optInteger64(std::string_view key) const
    {
        if (const bj::value *v = find(key))
            return asInt64(*v, Path{&m_path, key});
        return std::nullopt;
    }

    // A missing or null flag reads as false. Only a JSON true or false is accepted, so 0 or "true"
    // fails.
    bool boolean(std::string_view key) const
    {
        const bj::value *v = find(key);
        return v ? asBool(*v, Path{&m_path, key}) : false;
    }
    std::optional<bool> optBoolean(std::string_view key) const
    {
        if (const bj::value *v = find(key))
            return asBool(*v, Path{&m_path, key});
        return std::nullopt;
    }

    QStringList textList(std::string_view key) const
    {
        const bj::value *v = find(key);
        return v ? asTextList(*v, Path{&m_path, key}) : QStringList();
    }
    std::optional<QStringList> optTextList(std::string_view key) const
    {
        if (const bj::value *v = find(key))
            return asTextList(*v, Path{&m_path, key});
        return std::nullopt;
    }

    // The list under `key`, or null when absent.
    const bj::array *list(std::string_view key) const
    {
        const bj::value *v = find(key);
        if (!v)
            return nullptr;
        if (const bj::array *a = v->if_array())
            return a;
        wrongType(*v, kList, Path{&m_path, key});
    }
    const bj::array &requiredList(std::string_view key) const
    {
        if (const bj::array *a = list(key))
            return *a;
        missingKey(m_object, key, kList, m_path);
    }

private:
    const bj::object &m_object;
    const Path &m_path;
};

// Reads each element of `a` (found at `path`) with read(value, elementPath).
template<typename T, typename Read>
QList<T> readList(const bj::array &a, const Path &path, Read read)
{
    QList<T> out;
    out.reserve(qsizetype(a.size()));
    for (const bj::value &e : a)
        out.append(read(e, Path{&path, out.size()}));
    return out;
}

// With no sink, the message goes to diag. A Failure thrown by the sink is dropped, but other
// exception types still propagate.
void report(LogSink *log, const QString &message)
{
    if (!log) {
        diag(message);
        return;
    }
    try {
        log->report(message);
    } catch (const Failure &) {
        // The report only adds context: the document's own failure is what
        // the caller must see, so a broken log file must not replace it.
    }
}

// Any plain value as a cell's text: texts as they are, null as "null",
// numbers and true/false in their text form.
QString plainText(const bj::value &v)
{
    if (const bj::string *s = v.if_string())
        return json::toQString(*s);
    return json::textForm(v);
}

// The keys "question", "hint" and "choices" default to empty. The other keys stay nullopt when
// absent, so toJson writes them back as null rather than inventing values.
Question readQuestion(const bj::value &json, const Path &path)
{
    const Reader r(asObject(json, path), path);
    Question q;
    q.question = r.text("question");
    q.hint = r.text("hint");
    q.choices = r.textList("choices");
    q.image = r.optText("image");
    q.leftItems = r.optTextList("left_items");
    q.rightItems = r.optTextList("right_items");
    q.textToScramble = r.optText("text_to_scramble");

    // hidden_answer may be a string, a list of strings, or any other kind. The other kinds are
    // stored as their text form after the exactness check, so 12 becomes "12" and true becomes
    // "true". A null or missing hidden_answer leaves both answer fields unset.
    if (const bj::value *answer = r.find("hidden_answer")) {
        switch (answer->kind()) {
        case bj::kind::string: q.answerText = json::toQString(answer->get_string()); break;
        case bj::kind::array: q.answerList = asTextList(*answer, Path{&path, "hidden_answer"}); break;
        default:
            checkExactNumber(*answer, Path{&path, "hidden_answer"});
            q.answerText = json::textForm(*answer);
            break;
        }
    }
    // When no text answer was read, the text to scramble doubles as the answer, so a rearrange
    // question is answerable without a separate hidden_answer.
    if (!q.answerText && q.textToScramble)
        q.answerText = q.textToScramble;
    return q;
}

// Accepts only a string equal to one of the kind names in kExerciseKinds, compared exactly and
// case-sensitively.
ExerciseType readExerciseType(const Reader &r)
{
    const bj::value *v = r.find("type");
    if (v) {
        if (const bj::string *s = v->if_string()) {
            const std::string_view name(s->data(), s->size());
            for (const ExerciseKind &kind : kExerciseKinds) {
                if (kind.name == name)
                    return kind.type;
            }
        }
    }
    // Not a type failure: the kind names the screen, so an unknown one is a
    // different kind of fault than a mistyped value.
    const Path at{&r.path(), "type"};
    // This is a plain Failure, not a TypeFailure, so Lesson::fromJson adds no identity report for
    // it. For example, "type": 3 gives "Unknown exercise type '3' at exercises[0].type ...", and a
    // missing type shows 'null'.
    throw Failure::format(QStringLiteral("Unknown exercise type '%1' %2 (expected one of fill, options, match, rearrange, hearing)")
                              .arg(v ? json::textForm(*v) : QStringLiteral("null"), at.where()));
}

// "questions" is optional and reads as an empty list, while "type" is required through
// readExerciseType. reveal_period defaults to 0, and the boolean flags default to false.
Exercise readExercise(const bj::value &json, const Path &path)
{
    const Reader r(asObject(json, path), path);
    Exercise e;
    e.title = r.text("title");
    e.type = readExerciseType(r);
    if (const bj::array *questions = r.list("questions"))
        e.questions = readList<Question>(*questions, Path{&path, "questions"}, readQuestion);
    e.onMistakeReveal = r.boolean("on_mistake_reveal");
    e.revealPeriod = r.integer("reveal_period", 0);
    e.autoplayTts = r.boolean("autoplay_tts_onload_question");
    e.onMistakePlayTts = r.boolean("on_mistake_play_tts");
    e.correctAnswerDelay = r.optInteger("correct_answer_delay");
    e.showSpeakerIcon = r.optBoolean("show_speaker_icon");
    e.isXpExercise = r.boolean("is_xp_exercise");
    e.associatedLessonId = r.optText("associated_lesson_id");
    return e;
}

Button readButton(const bj::value &json, const Path &path)
{
    const Reader r(asObject(json, path), path);
    Button b;
    b.buttonName = r.text("button_name");
    b.tts = r.text("tts");
    b.mp3 = r.optText("mp3");
    return b;
}

MiniStoryLine readMiniStoryLine(const bj::value &json, const Path &path)
{
    const Reader r(asObject(json, path), path);
    MiniStoryLine l;
    l.speaker = r.text("speaker");
    l.originalText = r.text("originalText");
    l.translation = r.text("translation");
    l.notes = r.optText("notes");
    return l;
}

// "lines" is required here, unlike most lists, so a story without lines fails as a missing key.
MiniStory readMiniStory(const bj::value &json, const Path &path)
{
    const Reader r(asObject(json, path), path);
    MiniStory s;
    s.title = r.text("title");
    s.lines = readList<MiniStoryLine>(r.requiredList("lines"), Path{&path, "lines"}, readMiniStoryLine);
    return s;
}

Flashcard readFlashcard(const bj::value &json, const Path &path)
{
    const Reader r(asObject(json, path), path);
    Flashcard f;
    f.front = r.text("front");
    f.back = r.text("back");
    f.note = r.optText("note");
    return f;
}

// Only a TypeFailure is caught. The whole cell is logged as JSON text, then the same exception is
// rethrown with `throw;`, so the caller still sees the original message and path.
TableCell readCellObject(const bj::value &json, const Path &path, LogSink *log)
{
    try {
        const Reader r(asObject(json, path), path);
        TableCell c;
        c.content = r.requiredText("content");
        c.isTtsTarget = r.boolean("isTtsTarget");
        return c;
    } catch (const TypeFailure &) {
        report(log, QStringLiteral("Failed to parse TableCell from JSON. Field: content, JSON: ")
                        + json::textForm(json));
        throw;
    }
}

// A non-object cell is a plain value turned into text, and fromString then derives the TTS flag.
// For example, 42 becomes "42" with isTtsTarget false, and null becomes "null".
TableCell readCell(const bj::value &json, const Path &path, LogSink *log)
{
    if (json.is_object())
        return readCellObject(json, path, log);
    checkExactNumber(json, path);
    return TableCell::fromString(plainText(json));
}

// "data" is a required list of rows, and each row must itself be a list. Paths nest, so the third
// cell of the second row of the first table is reported at "tables[0].data[1][2]".
Table readTable(const bj::value &json, const Path &path, LogSink *log)
{
    const Reader r(asObject(json, path), path);
    Table t;
    t.title = r.text("title");
    t.columns = r.textList("columns");
    const Path dataPath{&path, "data"};
    t.data = readList<QList<TableCell>>(
        r.requiredList("data"), dataPath, [log](const bj::value &row, const Path &rowPath) {
            const bj::array *cells = row.if_array();
            if (!cells)
                wrongType(row, kList, rowPath);
            return readList<TableCell>(*cells, rowPath, [log](const bj::value &cell, const Path &cellPath) {
                return readCell(cell, cellPath, log);
            });
        });
    t.strings = r.optTextList("strings");
    return t;
}

// An absent or null key gives nullopt, while [] gives an empty list. The two stay distinct, so
// toJson writes back null or [] as they were read.
template<typename T, typename Read>
std::optional<QList<T>> readOptionalList(const Reader &r, std::string_view key, Read read)
{
    if (const bj::array *a = r.list(key))
        return readList<T>(*a, Path{&r.path(), key}, read);
    return std::nullopt;
}

// lesson_id and lesson_name are the only required texts, and "exercises" is the only required
// list. sort_order defaults to 999 when absent. The log is threaded only into tables, the only
// readers that report anything.
Lesson readLesson(const bj::value &json, const Path &path, LogSink *log)
{
    const Reader r(asObject(json, path), path);
    const auto table = [log](const bj::value &v, const Path &p) { return readTable(v, p, log); };
    Lesson l;
    l.lessonId = r.requiredText("lesson_id");
    l.lessonName = r.requiredText("lesson_name");
    l.sortOrder = r.integer64("sort_order", 999);
    l.iconName = r.text("icon_name");
    l.shortDescription = r.text("short_description");
    l.mainContentHtml = r.text("main_content_html");
    l.tables = readOptionalList<Table>(r, "tables", table);
    l.tableCollection = readOptionalList<Table>(r, "table_collection", table);
    l.flashCards = readOptionalList<Flashcard>(r, "flash_cards", readFlashcard);
    l.miniStories = readOptionalList<MiniStory>(r, "mini_stories", readMiniStory);
    l.buttons = readOptionalList<Button>(r, "button_list", readButton);
    l.exercises = readList<Exercise>(r.requiredList("exercises"), Path{&path, "exercises"}, readExercise);
    l.isExam = r.optBoolean("is_exam");
    l.examDuration = r.optInteger64("exam_duration");
    l.examEmail = r.optText("exam_email");
    l.examPassedScore = r.optInteger64("exam_passed_score");
    return l;
}

// --- writing ---------------------------------------------------------------

bj::value text(const QString &s)
{
    return json::toJsonString(s);
}

// An empty optional is written as JSON null rather than omitting the key, matching how the readers
// treat null as absent.
bj::value text(const std::optional<QString> &s)
{
    return s ? text(*s) : bj::value(nullptr);
}

bj::array textList(const QStringList &list)
{
    bj::array out;
    out.reserve(std::size_t(list.size()));
    for (const QString &s : list)
        out.emplace_back(json::toJsonString(s));
    return out;
}

bj::value textList(const std::optional<QStringList> &list)
{
    return list ? bj::value(textList(*list)) : bj::value(nullptr);
}

template<typename T>
bj::value optional(const std::optional<T> &v)
{
    return v ? bj::value(*v) : bj::value(nullptr);
}

// Each element is written with its own toJson, so T must provide one.
template<typename T>
bj::array objectList(const QList<T> &list)
{
    bj::array out;
    out.reserve(std::size_t(list.size()));
    for (const T &item : list)
        out.emplace_back(item.toJson());
    return out;
}

template<typename T>
bj::value objectList(const std::optional<QList<T>> &list)
{
    return list ? bj::value(objectList(*list)) : bj::value(nullptr);
}

} // namespace

// --- ExerciseType ------------------------------------------------------------

std::span<const ExerciseKind> exerciseKinds()
{
    return kExerciseKinds;
}

// Scans the five rows in order. The fallback after the loop returns the first row instead of
// failing.
const ExerciseKind &exerciseKind(ExerciseType type)
{
    for (const ExerciseKind &kind : kExerciseKinds) {
        if (kind.type == type)
            return kind;
    }
    return kExerciseKinds.front(); // unreachable: every type has its row
}

QString exerciseTypeName(ExerciseType type)
{
    const std::string_view name = exerciseKind(type).name;
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// Matches the document names exactly and is case-sensitive, so "Fill" gives nullopt.
std::optional<ExerciseType> exerciseTypeFromName(const QString &name)
{
    for (const ExerciseKind &kind : kExerciseKinds) {
        if (name == QLatin1String(kind.name.data(), qsizetype(kind.name.size())))
            return kind.type;
    }
    return std::nullopt;
}

// For example, ExerciseType::Match gives "ExerciseType.match".
QString exerciseTypeTextForm(ExerciseType type)
{
    return QStringLiteral("ExerciseType.") + exerciseTypeName(type);
}

// --- Question ------------------------------------------------------------------

Question Question::fromJson(const boost::json::value &json)
{
    return readQuestion(json, Path{});
}

// Absent optional fields are written as null. hidden_answer is left out entirely when neither form
// is set, and the text form wins when both are set.
boost::json::object Question::toJson() const
{
    bj::object o;
    o.reserve(8);
    o.emplace("question", text(question));
    o.emplace("hint", text(hint));
    o.emplace("choices", textList(choices));
    o.emplace("image", text(image));
    o.emplace("left_items", textList(leftItems));
    o.emplace("right_items", textList(rightItems));
    o.emplace("text_to_scramble", text(textToScramble));
    if (answerText)
        o.emplace("hidden_answer", text(*answerText));
    else if (answerList)
        o.emplace("hidden_answer", textList(*answerList));
    return o;
}

// question, hint and choices are always replaced. Each optional argument replaces its field only
// when it holds a value, so nullopt keeps the current value, and copyWith cannot clear a field
// back to nullopt.
Question Question::copyWith(QString newQuestion, QString newHint, QStringList newChoices,
                            std::optional<QString> newAnswerText,
                            std::optional<QStringList> newAnswerList, std::optional<QString> newImage,
                            std::optional<QStringList> newLeftItems,
                            std::optional<QStringList> newRightItems,
                            std::optional<QString> newTextToScramble) const
{
    Question q;
    q.question = std::move(newQuestion);
    q.hint = std::move(newHint);
    q.choices = std::move(newChoices);
    q.answerText = newAnswerText ? std::move(newAnswerText) : answerText;
    q.answerList = newAnswerList ? std::move(newAnswerList) : answerList;
    q.image = newImage ? std::move(newImage) : image;
    q.leftItems = newLeftItems ? std::move(newLeftItems) : leftItems;
    q.rightItems = newRightItems ? std::move(newRightItems) : rightItems;
    q.textToScramble = newTextToScramble ? std::move(newTextToScramble) : textToScramble;
    return q;
}

// An empty text answer or an empty list counts as no answer, which in turn makes the question
// score nothing, except in match exercises.
bool Question::hasAnswer() const
{
    if (answerText && !answerText->isEmpty())
        return true;
    return answerList && !answerList->isEmpty();
}

// --- Exercise ------------------------------------------------------------------

Exercise::Exercise(QString title_, ExerciseType type_, QList<Question> questions_,
                   bool onMistakeReveal_, int revealPeriod_, bool autoplayTts_,
                   bool onMistakePlayTts_, std::optional<QString> associatedLessonId_,
                   std::optional<int> correctAnswerDelay_, bool isXpExercise_,
                   std::optional<bool> showSpeakerIcon_)
    : title(std::move(title_)), type(type_), questions(std::move(questions_)),
      onMistakeReveal(onMistakeReveal_), revealPeriod(revealPeriod_), autoplayTts(autoplayTts_),
      onMistakePlayTts(onMistakePlayTts_), correctAnswerDelay(correctAnswerDelay_),
      showSpeakerIcon(showSpeakerIcon_), isXpExercise(isXpExercise_),
      associatedLessonId(std::move(associatedLessonId_))
{}

Exercise Exercise::fromJson(const boost::json::value &json)
{
    return readExercise(json, Path{});
}

// The type is written by its document name, so it reads back through readExerciseType. The
// booleans are always written, even when false.
boost::json::object Exercise::toJson() const
{
    bj::object o;
    o.reserve(11);
    o.emplace("title", text(title));
    o.emplace("type", text(exerciseTypeName(type)));
    o.emplace("questions", objectList(questions));
    o.emplace("on_mistake_reveal", onMistakeReveal);
    o.emplace("reveal_period", revealPeriod);
    o.emplace("autoplay_tts_onload_question", autoplayTts);
    o.emplace("on_mistake_play_tts", onMistakePlayTts);
    o.emplace("correct_answer_delay", optional(correctAnswerDelay));
    o.emplace("show_speaker_icon", optional(showSpeakerIcon));
    o.emplace("is_xp_exercise", isXpExercise);
    o.emplace("associated_lesson_id", text(associatedLessonId));
    return o;
}

// Questions are always replaced. Each Changes member replaces its field only when set, and
// associatedLessonId is never changed here.
Exercise Exercise::copyWith(QList<Question> newQuestions, const Changes &changes) const
{
    Exercise e = *this;
    e.questions = std::move(newQuestions);
    if (changes.title)
        e.title = *changes.title;
    if (changes.type)
        e.type = *changes.type;
    if (changes.onMistakeReveal)
        e.onMistakeReveal = *changes.onMistakeReveal;
    if (changes.revealPeriod)
        e.revealPeriod = *changes.revealPeriod;
    if (changes.autoplayTts)
        e.autoplayTts = *changes.autoplayTts;
    if (changes.onMistakePlayTts)
        e.onMistakePlayTts = *changes.onMistakePlayTts;
    if (changes.correctAnswerDelay)
        e.correctAnswerDelay = changes.correctAnswerDelay;
    if (changes.showSpeakerIcon)
        e.showSpeakerIcon = changes.showSpeakerIcon;
    if (changes.isXpExercise)
        e.isXpExercise = *changes.isXpExercise;
    return e;
}

// --- Button --------------------------------------------------------------------

Button Button::fromJson(const boost::json::value &json)
{
    return readButton(json, Path{});
}

boost::json::object Button::toJson() const
{
    bj::object o;
    o.reserve(3);
    o.emplace("button_name", text(buttonName));
    o.emplace("tts", text(tts));
    o.emplace("mp3", text(mp3));
    return o;
}

// A nullopt newMp3 keeps the current mp3.
Button Button::copyWith(QString name, QString newTts, std::optional<QString> newMp3) const
{
    return Button{std::move(name), std::move(newTts), newMp3 ? std::move(newMp3) : mp3};
}

// --- MiniStoryLine -------------------------------------------------------------

MiniStoryLine MiniStoryLine::fromJson(const boost::json::value &json)
{
    return readMiniStoryLine(json, Path{});
}

boost::json::object MiniStoryLine::toJson() const
{
    bj::object o;
    o.reserve(4);
    o.emplace("speaker", text(speaker));
    o.emplace("originalText", text(originalText));
    o.emplace("translation", text(translation));
    o.emplace("notes", text(notes));
    return o;
}

MiniStoryLine MiniStoryLine::copyWith(QString newSpeaker, QString newOriginalText,
                                      QString newTranslation, std::optional<QString> newNotes) const
{
    return MiniStoryLine{std::move(newSpeaker), std::move(newOriginalText), std::move(newTranslation),
                         newNotes ? std::move(newNotes) : notes};
}

// --- MiniStory -----------------------------------------------------------------

MiniStory MiniStory::fromJson(const boost::json::value &json)
{
    return readMiniStory(json, Path{});
}

boost::json::object MiniStory::toJson() const
{
    bj::object o;
    o.reserve(2);
    o.emplace("title", text(title));
    o.emplace("lines", objectList(lines));
    return o;
}

MiniStory MiniStory::copyWith(QString newTitle, QList<MiniStoryLine> newLines) const
{
    return MiniStory{std::move(newTitle), std::move(newLines)};
}

// --- Flashcard -----------------------------------------------------------------

Flashcard Flashcard::fromJson(const boost::json::value &json)
{
    return readFlashcard(json, Path{});
}

boost::json::object Flashcard::toJson() const
{
    bj::object o;
    o.reserve(3);
    o.emplace("front", text(front));
    o.emplace("back", text(back));
    o.emplace("note", text(note));
    return o;
}

// The note is always carried over, as there is no argument to change it.
Flashcard Flashcard::copyWith(QString newFront, QString newBack) const
{
    return Flashcard{std::move(newFront), std::move(newBack), note};
}

// --- TableCell -----------------------------------------------------------------

TableCell TableCell::fromJson(const boost::json::value &json, LogSink *log)
{
    // Unlike a cell inside a table, the JSON here must be an object, and a bare string is refused
    // as the wrong type.
    return readCellObject(json, Path{}, log);
}

TableCell TableCell::fromString(const QString &text)
{
    // "<tts" in any letter case. Only ASCII letters lower-case to t and s, so
    // an ASCII comparison is exact and spares a lower-cased copy per cell.
    bool tts = false;
    // The loop runs only while three characters follow the '<', so each index read below stays
    // inside the text. For example, "a <t" ends the loop without reading past the end.
    const qsizetype n = text.size();
    for (qsizetype i = text.indexOf(QLatin1Char('<')); i >= 0 && i + 3 < n;
         i = text.indexOf(QLatin1Char('<'), i + 1)) {
        const auto is = [&](qsizetype k, char16_t lower) {
            const char16_t c = text[k].unicode();
            // `lower - 0x20` is the ASCII capital, e.g. 't' (0x74) gives 'T' (0x54). So "Say
            // <TtS>hola" and "<tts>" both set the flag.
            return c == lower || c == lower - 0x20;
        };
        if (is(i + 1, u't') && is(i + 2, u't') && is(i + 3, u's')) {
            tts = true;
            break;
        }
    }
    return TableCell{text, tts};
}

boost::json::object TableCell::toJson() const
{
    bj::object o;
    o.reserve(2);
    o.emplace("content", text(content));
    o.emplace("isTtsTarget", isTtsTarget);
    return o;
}

// --- Table ---------------------------------------------------------------------

Table Table::fromJson(const boost::json::value &json, LogSink *log)
{
    return readTable(json, Path{}, log);
}

// Each row becomes an array of cell objects, and a table read from bare strings is written back in
// object form. A missing "strings" list is written as null.
boost::json::object Table::toJson() const
{
    bj::object o;
    o.reserve(4);
    o.emplace("title", text(title));
    o.emplace("columns", textList(columns));
    bj::array rows;
    rows.reserve(std::size_t(data.size()));
    for (const QList<TableCell> &row : data)
        rows.emplace_back(objectList(row));
    o.emplace("data", std::move(rows));
    o.emplace("strings", textList(strings));
    return o;
}

// The strings list is always kept from this table.
Table Table::copyWith(QString newTitle, QStringList newColumns, QList<QList<TableCell>> newData) const
{
    return Table{std::move(newTitle), std::move(newColumns), std::move(newData), strings};
}

// --- Lesson --------------------------------------------------------------------

Lesson Lesson::fromJson(const boost::json::value &json, std::optional<QString> filePath,
                        LogSink *log)
{
    try {
        Lesson lesson = readLesson(json, Path{}, log);
        // The file path is attached only after the whole document has been read, so a failed read
        // leaves no partly built lesson.
        lesson.filePath = std::move(filePath);
        return lesson;
    } catch (const TypeFailure &) {
        // Name the lesson's missing identity first: the failure itself only
        // says where the document is broken, not which document it is.
        if (const bj::object *o = json.if_object()) {
            // Null counts as missing, the same rule Reader::find applies, so these reports match
            // the keys that made requiredText fail.
            const auto missing = [o](std::string_view key) {
                const bj::value *v = o->if_contains(key);
                return !v || v->is_null();
            };
            if (missing("lesson_id")) {
                report(log, QStringLiteral("Failed to parse Lesson from JSON. Field: lesson_id, JSON: ")
                                + json::textForm(json));
            }
            if (missing("lesson_name")) {
                report(log, QStringLiteral("Failed to parse Lesson from JSON. Field: lesson_name, JSON: ")
                                + json::textForm(json));
            }
        }
        // Rethrows the original TypeFailure after the reports, so the caller sees the failure's
        // own path and message. Other Failures skip the reports entirely.
        throw;
    }
}

// The file path, xp and outline are not written. is_locked is written, but readLesson does not
// read it back.
boost::json::object Lesson::toJson() const
{
    bj::object o;
    o.reserve(17);
    o.emplace("lesson_id", text(lessonId));
    o.emplace("lesson_name", text(lessonName));
    o.emplace("sort_order", sortOrder);
    o.emplace("icon_name", text(iconName));
    o.emplace("short_description", text(shortDescription));
    o.emplace("main_content_html", text(mainContentHtml));
    o.emplace("tables", objectList(tables));
    o.emplace("table_collection", objectList(tableCollection));
    o.emplace("flash_cards", objectList(flashCards));
    o.emplace("mini_stories", objectList(miniStories));
    o.emplace("button_list", objectList(buttons));
    o.emplace("exercises", objectList(exercises));
    o.emplace("is_locked", locked);
    o.emplace("is_exam", optional(isExam));
    o.emplace("exam_duration", optional(examDuration));
    o.emplace("exam_email", text(examEmail));
    o.emplace("exam_passed_score", optional(examPassedScore));
    return o;
}

namespace {

// One point for each question that scoresQuestion accepts. For example, an exercise with three
// answered questions and one unanswered question scores 3, unless it is a match exercise.
int maximumScore(const Exercise &e)
{
    int total = 0;
    for (qsizetype i = 0; i < e.questions.size(); ++i)
        total += e.scoresQuestion(i) ? 1 : 0;
    return total;
}

} // namespace

// An index outside the list scores nothing. Match questions always score, and every other kind
// scores only when hasAnswer() is true.
bool Exercise::scoresQuestion(qsizetype index) const
{
    if (index < 0 || index >= questions.size())
        return false;
    return type == ExerciseType::Match || questions.at(index).hasAnswer();
}

// Exercises marked isXpExercise are left out of this total but counted by totalScore. An outlined
// lesson returns the value stored when it was outlined.
int Lesson::storableScore() const
{
    if (outline)
        return outline->storableScore;
    int total = 0;
    for (const Exercise &e : exercises) {
        if (!e.isXpExercise)
            total += maximumScore(e);
    }
    return total;
}

int Lesson::totalScore() const
{
    if (outline)
        return outline->totalScore;
    int total = 0;
    for (const Exercise &e : exercises)
        total += maximumScore(e);
    return total;
}

// Produces a summary copy without its tables, cards, stories, buttons, exercises or HTML. The
// scores, content flags and fingerprint are computed from this full lesson first, so the summary
// answers them without the content. A lesson that is already outlined is returned as it is.
Lesson Lesson::outlined() const
{
    if (outline)
        return *this;
    Lesson l;
    l.lessonId = lessonId;
    l.lessonName = lessonName;
    l.sortOrder = sortOrder;
    l.iconName = iconName;
    l.shortDescription = shortDescription;
    l.isExam = isExam;
    l.examDuration = examDuration;
    l.examEmail = examEmail;
    l.examPassedScore = examPassedScore;
    l.filePath = filePath;
    l.locked = locked;
    l.xp = xp;
    l.outline = Outline{exercises.size(), totalScore(), storableScore(), hasTables(), hasFlashcards(), hasMiniStories(),
                        questionsFingerprint()};
    return l;
}

// A match question contributes one part per left item, or none when it has no left items. Every
// other kind contributes a single empty part, so it counts once.
QStringList Lesson::questionParts(ExerciseType type, const Question &question)
{
    if (type == ExerciseType::Match)
        return question.leftItems.value_or(QStringList());
    return {QString()};
}

// The exercise index is part of every hash, so the same question text in two exercises adds two
// different terms. The `| 1` makes every term odd, so no question can contribute zero. For
// example, a match question with three left items adds three terms.
quint64 Lesson::questionsFingerprint() const
{
    if (outline)
        return outline->questionsFingerprint;
    // A sum, so that the order of lessons and questions does not matter;
    // seed 0 keeps it the same from one run to the next.
    quint64 sum = 0;
    for (qsizetype e = 0; e < exercises.size(); ++e) {
        const Exercise &exercise = exercises.at(e);
        for (const Question &question : exercise.questions) {
            for (const QString &part : questionParts(exercise.type, question))
                sum += quint64(qHashMulti(0, lessonId, int(e), question.question, part)) | 1;
        }
    }
    return sum;
}

// Only content lists can change here. Each Changes member replaces its field when set, and all
// other fields are copied unchanged.
Lesson Lesson::copyWith(const Changes &changes) const
{
    Lesson l = *this;
    if (changes.tables)
        l.tables = changes.tables;
    if (changes.tableCollection)
        l.tableCollection = changes.tableCollection;
    if (changes.flashCards)
        l.flashCards = changes.flashCards;
    if (changes.miniStories)
        l.miniStories = changes.miniStories;
    if (changes.buttons)
        l.buttons = changes.buttons;
    if (changes.exercises)
        l.exercises = *changes.exercises;
    return l;
}
