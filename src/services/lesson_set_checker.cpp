// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_set_checker.h"

#include "models/lesson.h"
#include "services/audio_player_service.h"
#include "services/exercise_judging.h"
#include "services/localization_service.h"
#include "content/content_builder.h"
#include "content/content_document.h"
#include "content/content_prepass.h"
#include "utils/failure.h"
#include "utils/icon_mapper.h"
#include "utils/json.h"
#include "utils/log_sink.h"
#include "utils/text_case.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <boost/json/object.hpp>
#include <gumbo.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>
#include <vector>

using Finding = LessonSetChecker::Finding;
using Severity = LessonSetChecker::Finding::Severity;

namespace {

// The locale codes the program's locale lists offer; other folders are never shown.
const QStringList kKnownLocales{QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("uk"), QStringLiteral("pl"),
                                QStringLiteral("cs"), QStringLiteral("sk"), QStringLiteral("bg"), QStringLiteral("sr"),
                                QStringLiteral("es"), QStringLiteral("it"), QStringLiteral("fr"), QStringLiteral("de"),
                                QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("ar"), QStringLiteral("el")};

// Members of ui.json that are settings, not UI strings.
const QSet<QString> kSettingKeys{QStringLiteral("hide_export"), QStringLiteral("dictionary_api"),
                                 QStringLiteral("unlock_password_salt"), QStringLiteral("unlock_password_hash")};

// Quotes are cut to this many characters after flattening, then "..." is added; a 75-character
// text shows its first 60 characters followed by "...".
constexpr int kQuoteLength = 60;
// At most this many missing UI-string keys are named in one finding; the rest are only counted, as
// in "and 5 more".
constexpr int kMissingKeysListed = 20;

// A text from the lesson set quoted for a message: shortened, on one line.
QString quoted(const QString &text)
{
    // simplified() turns every run of white space, line breaks included, into one space and trims
    // both ends, so the quote stays on one line of the report.
    QString shown = text.simplified();
    if (shown.size() > kQuoteLength)
        shown = shown.left(kQuoteLength) + QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Flattens like quoted() but adds no quote marks, and the caller picks the length: 300 for a load
// error, 120 for each message the reader reported.
QString shortened(const QString &text, int length)
{
    const QString flat = text.simplified();
    return flat.size() > length ? flat.left(length) + QStringLiteral("...") : flat;
}

// Collects what the reader reports, in place of the error log.
class CollectingSink : public LogSink
{
public:
    // Messages are kept in the order the reader reports them; checkDocument appends each one, in
    // parentheses, to its load error.
    void report(const QString &message) override { messages.append(message); }
    QStringList messages;
};

// Returns the file's bytes, or an empty array with *error set to a phrase that reads after "The
// lesson document" or "ui.json". An empty file also returns an empty array but leaves *error
// untouched, so callers must test the error and not the bytes. error must not be null.
QByteArray readBytes(const QString &path, qint64 limit, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot be opened (%1)").arg(file.errorString());
        return {};
    }
    // limit >> 20 gives whole megabytes rounded down: a limit of 3,145,728 bytes prints 3.
    if (file.size() > limit) {
        *error = QStringLiteral("is larger than %1 MB and was not checked").arg(limit >> 20);
        return {};
    }
    // QIODevice::read reserves what it is asked for: ask for the file's size
    // (one byte more tells a file that grew since).
    QByteArray bytes = file.read(file.size() + 1);
    // The limit is applied again to the bytes actually read, which can differ from the size
    // reported when the file was opened.
    if (bytes.size() > limit) {
        *error = QStringLiteral("is larger than %1 MB and was not checked").arg(limit >> 20);
        return {};
    }
    return bytes;
}

// Where markup is shown decides which of its elements are live.
enum class Markup {
    // checkMarkup reads only two of these distinctions: SpeechOnly turns off every sound check,
    // and TableTitle judges a speech element by its label instead of its word. Page and TableCell
    // are treated alike.
    Page,       // lesson page: speech, sound
    TableTitle, // speech (a tap speaks the label), sound
    TableCell,  // speech, sound
    SpeechOnly, // column headers, table notes, flash cards, story notes
};

// Returns nullopt when the element has no such attribute, and an empty string when it is present
// but empty; callers use value_or, so both cases end up empty. node must be an element node.
std::optional<QString> attribute(const GumboNode *node, const char *name)
{
    // Gumbo looks the name up in the element's attribute vector and hands back the value as UTF-8.
    const GumboAttribute *attr = gumbo_get_attribute(&node->v.element.attributes, name);
    if (!attr)
        return std::nullopt;
    return QString::fromUtf8(attr->value);
}


// Memory for one parse at a time. The parser makes many small allocations and
// frees them all at the end; handing them out of reused blocks and dropping
// them at once makes a lesson set's thousands of fragments several times
// cheaper to parse. What one parse takes is bounded by the pre-pass's limits.
class ParseArena
{
public:
    // Gumbo's allocator hook receives options.userdata as its first argument; here that is the
    // ParseArena set in checkMarkup.
    static void *allocate(void *self, size_t size) { return static_cast<ParseArena *>(self)->take(size); }
    // Single frees are ignored; memory comes back only when reset() rewinds the arena after a
    // parse.
    static void release(void *, void *) {}

    // Forgets every allocation; keeps a few blocks for the next parse.
    void reset()
    {
        // Rewinds to the start of the first block, so the next parse writes over the kept blocks
        // from the beginning.
        m_index = 0;
        m_offset = 0;
        // Keeps only the first four blocks.
        if (m_blocks.size() > kKeptBlocks)
            m_blocks.resize(kKeptBlocks);
        // A block larger than the standard size was made for one big allocation. Dropping it means
        // at most four standard blocks, 1 MiB, stay between parses.
        std::erase_if(m_blocks, [](const Block &b) { return b.size > kBlockSize; });
    }

private:
    // The standard block is 256 KiB. A request above that gets a block of exactly its own size.
    static constexpr size_t kBlockSize = 256 * 1024;
    static constexpr size_t kKeptBlocks = 4;
    struct Block
    {
        std::unique_ptr<char[]> data;
        size_t size;
    };

    // A bump allocator: each request takes the next bytes of the current block and moves the
    // offset forward. Nothing is freed until reset().
    void *take(size_t size)
    {
        // Rounds the size up to a multiple of 16, so every offset within a block stays a multiple
        // of 16: 1 becomes 16, 17 becomes 32, and 32 stays 32.
        size = (size + 15) & ~size_t(15);
        // Skips blocks that lack room; the unused tail of a skipped block stays unused until
        // reset(). At offset 250 KiB in a 256 KiB block, an 8 KiB request moves on to the next
        // block.
        while (m_index < m_blocks.size() && m_offset + size > m_blocks[m_index].size) {
            ++m_index;
            m_offset = 0;
        }
        // No kept block fits, so a new one is appended. A 300 KiB request gets a 300 KiB block of
        // its own, which reset() later drops.
        if (m_index == m_blocks.size()) {
            const size_t blockSize = std::max(kBlockSize, size);
            // make_unique_for_overwrite leaves the bytes uninitialised, so no time is spent
            // zeroing a block that the parser writes over.
            m_blocks.push_back(Block{std::make_unique_for_overwrite<char[]>(blockSize), blockSize});
            m_offset = 0;
        }
        void *p = m_blocks[m_index].data.get() + m_offset;
        m_offset += size;
        return p;
    }

    // Only the Block structs move when the vector grows; each data buffer stays where it is, so
    // pointers handed out earlier in the same parse stay valid.
    std::vector<Block> m_blocks;
    size_t m_index = 0;
    size_t m_offset = 0;
};

// Every element that has a UI-string text in the English defaults.
QStringList stringKeys(const boost::json::object &object)
{
    // Only members with a string value are taken, in the object's member order, so settings stored
    // as booleans or other non-strings are never compared.
    QStringList keys;
    for (const auto &entry : object)
        if (entry.value().is_string())
            keys.append(json::toQString(std::string_view(entry.key())));
    return keys;
}

} // namespace

// One check of one lesson set: where findings go, and the budget per file.
class LessonSetChecker::Run
{
public:
    // cleanPath gives the folder one form before paths are joined to it with '/': "sets/demo/"
    // becomes "sets/demo".
    Run(const LessonSetChecker &checker, const QString &setFolder)
        : m_checker(checker), m_setFolder(QDir::cleanPath(setFolder))
    {}

    // Two caps apply. The cap for the whole set is tested first, then the cap for each file. A
    // finding over either cap is only counted, and its severity is remembered.
    void add(Severity severity, const QString &file, const QString &lessonId, const QString &message)
    {
        // Once maxFindings findings are listed, every further one is counted for the set, whatever
        // file it belongs to.
        if (m_findings.size() >= m_checker.m_limits.maxFindings) {
            ++m_setOverflow.count;
            m_setOverflow.anyError = m_setOverflow.anyError || severity == Severity::Error;
            return;
        }
        // operator[] starts a file's count at 0. Set-level findings, whose file is empty, are
        // counted together as one file.
        int &count = m_perFile[file];
        if (count >= m_checker.m_limits.maxFindingsPerFile) {
            Overflow &overflow = m_overflow[file];
            ++overflow.count;
            // The lesson id of the latest dropped finding is kept for the file's closing line.
            overflow.lessonId = lessonId;
            overflow.anyError = overflow.anyError || severity == Severity::Error;
            return;
        }
        ++count;
        m_findings.append(Finding{severity, file, lessonId, message});
    }

    // Reorders m_findings in place and appends the closing lines. It runs after all checks:
    // checkFolder and checkLocaleFolder call it last.
    QList<Finding> result()
    {
        // Each file's findings together, files in the order they first came up.
        QHash<QString, qsizetype> firstSeen;
        // value(file, size()) keeps a file's first index. For findings of files a, b, a this gives
        // a→0 and b→1; the third insert writes a's existing 0 back.
        for (const Finding &finding : std::as_const(m_findings))
            firstSeen.insert(finding.file, firstSeen.value(finding.file, firstSeen.size()));
        // stable_sort keeps each file's findings in the order they were added: a1, b1, a2 becomes
        // a1, a2, b1.
        std::stable_sort(m_findings.begin(), m_findings.end(), [&](const Finding &a, const Finding &b) {
            return firstSeen.value(a.file) < firstSeen.value(b.file);
        });
        // The set-wide closing line has no file. It is an Error if any dropped finding was one, so
        // hasErrors still sees errors that were never listed.
        if (m_setOverflow.count > 0)
            m_findings.append(Finding{m_setOverflow.anyError ? Severity::Error : Severity::Warning, QString(), QString(),
                                      QStringLiteral("... and %1 more problems in the lesson set (not listed)")
                                          .arg(m_setOverflow.count)});
        // No file was capped, so no per-file closing lines are needed.
        if (m_overflow.isEmpty())
            return m_findings;
        // The closing line of a capped file follows its last finding.
        QHash<QString, qsizetype> last;
        // After the sort each file's findings are contiguous, so the last index of a file marks
        // where its run ends.
        for (qsizetype i = 0; i < m_findings.size(); ++i)
            last[m_findings.at(i).file] = i;
        QList<Finding> out;
        out.reserve(m_findings.size() + m_overflow.size());
        for (qsizetype i = 0; i < m_findings.size(); ++i) {
            out.append(m_findings.at(i));
            const QString &file = m_findings.at(i).file;
            // The closing line of a capped file goes right after that file's last listed finding,
            // with the file's severity taken the same way as for the set.
            if (last.value(file) == i && m_overflow.contains(file)) {
                const Overflow &o = m_overflow.value(file);
                out.append(Finding{o.anyError ? Severity::Error : Severity::Warning, file, o.lessonId,
                                   QStringLiteral("... and %1 more problems in this file (not listed)").arg(o.count)});
            }
        }
        return out;
    }

    // The two entry points: checkFolder calls checkSet, and checkLocaleFolder calls checkLocale
    // directly.
    void checkSet();
    void checkLocale(const QString &locale, const QStringList &englishKeys);

private:
    // Findings dropped by a cap: how many, the lesson id of the last one, and whether any of them
    // was an error.
    struct Overflow
    {
        int count = 0;
        QString lessonId;
        bool anyError = false;
    };

    // An XP exercise's lesson, checked once every lesson id of the locale is known.
    struct XpReference
    {
        // file and lessonId place the later finding; where names the exercise; target is the
        // associated_lesson_id that must match a lesson of the same locale.
        QString file;
        QString lessonId;
        QString where;
        QString target;
    };

    // One report per lesson document. A worker thread fills it alone, at the index it took from
    // the shared counter, so the reports need no locking.
    struct DocumentReport
    {
        // Each document gets its own Run, so threads never share a findings list; checkLocale
        // absorbs this Run and then frees it.
        std::unique_ptr<Run> run; // its findings
        QString lessonId;
        // Set only when Lesson::fromJson returned a lesson. Only then does lessonId count toward
        // duplicate ids and the targets of XP exercises.
        bool loaded = false;
        QList<XpReference> xpReferences;
    };

    void checkDocument(const QString &path, const QString &file, DocumentReport &report);
    // Merges another Run's findings through add(), so this Run's caps apply to them.
    void absorb(const Run &other);

    void checkUiStrings(const QString &locale, const QStringList &englishKeys);
    void checkLesson(const Lesson &lesson, const QString &file);
    void checkExercise(const Exercise &exercise, const QString &where, const QString &file, const QString &id);
    void checkTables(const QList<Table> &tables, const char *listName, const QString &file, const QString &id);
    void checkMarkup(const QString &html, Markup where, const QString &what, const QString &file, const QString &id);
    void checkSound(const QString &source, const QString &what, const QString &file, const QString &id);
    void checkImage(const QString &source, const QString &what, const QString &file, const QString &id);

    // A reference: a Run must not outlive its checker, whose limits and assets it reads.
    const LessonSetChecker &m_checker;
    QString m_setFolder;
    QList<Finding> m_findings;
    // Counts listed findings per file, for maxFindingsPerFile.
    QHash<QString, int> m_perFile;
    QHash<QString, Overflow> m_overflow;
    Overflow m_setOverflow; // beyond the limit for the whole set
    ParseArena m_ownArena;
    // Each worker thread points the Run of every document it checks at one arena of its own, so no
    // arena is used by two threads at once.
    ParseArena *m_arena = &m_ownArena; // a worker lends its own to the documents it checks
    // Filled by checkExercise. checkDocument moves the list into the document's report once the
    // lesson is checked.
    QList<XpReference> m_xpReferences;
};

// ---------------------------------------------------------------------------
// The set and its locales

void LessonSetChecker::Run::checkSet()
{
    // Each subfolder of the set is one locale. Files at the top level are not looked at.
    const QFileInfo info(m_setFolder);
    if (!info.isDir()) {
        add(Severity::Error, QString(), QString(), QStringLiteral("The lesson-set folder does not exist."));
        return;
    }
    const QDir dir(m_setFolder);
    // Folders are sorted by name, so locales are checked, and their findings first appear, in
    // alphabetical order.
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    bool hasEnglish = false;
    // The English keys come from the built-in assets and are read once for all locales.
    const QStringList englishKeys = m_checker.defaultEnglishKeys();
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String("en"))
            hasEnglish = true;
        // The comparison is case-sensitive: a folder named "EN" gets this warning and does not
        // count as en.
        if (!kKnownLocales.contains(name)) {
            add(Severity::Warning, name, QString(),
                QStringLiteral("The folder \"%1\" is not a locale the program offers: nothing in it is shown.").arg(name));
            continue;
        }
        checkLocale(name, englishKeys);
    }
    // A set with no en folder fails, even when its other locales are complete.
    if (!hasEnglish)
        add(Severity::Error, QStringLiteral("en/ui.json"), QString(),
            QStringLiteral("The lesson set has no en folder: every lesson set needs en/ui.json, and the program refuses to install one without it."));
}

void LessonSetChecker::Run::checkLocale(const QString &locale, const QStringList &englishKeys)
{
    // checkLocaleFolder can ask for a locale that has no folder, hence the test below.
    const QString folder = m_setFolder + QLatin1Char('/') + locale;
    if (!QFileInfo(folder).isDir()) {
        add(Severity::Error, locale, QString(), QStringLiteral("The locale folder does not exist."));
        return;
    }
    // ui.json is checked first, so its findings come before those of the locale's lesson
    // documents.
    checkUiStrings(locale, englishKeys);

    // The documents the loader reads, in its order: every file whose name ends
    // in ".json" but not in "ui.json".
    QStringList paths;
    QStringList files;
    const QDir dir(folder);
    // Hidden files are included, so a dot-file that passes the document-name test is checked like
    // any other, in name order.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString name = entry.fileName();
        const QString file = locale + QLatin1Char('/') + name;
        // A file the loader skips is left out here too. Only a name that ends in ui.json without
        // being ui.json itself, such as "menu_ui.json", gets a warning.
        if (!LocalizationService::isLessonDocumentName(entry.filePath())) {
            if (name.endsWith(QLatin1String("ui.json")) && name != QLatin1String("ui.json"))
                add(Severity::Warning, file, QString(),
                    QStringLiteral("The program never reads this file as a lesson: names ending in \"ui.json\" are left out."));
            continue;
        }
        // Past maxDocumentsPerLocale documents, one error is added and the remaining files are not
        // checked.
        if (paths.size() >= m_checker.m_limits.maxDocumentsPerLocale) {
            add(Severity::Error, locale, QString(),
                QStringLiteral("More than %1 lesson documents: the rest were not checked.")
                    .arg(m_checker.m_limits.maxDocumentsPerLocale));
            break;
        }
        paths.append(entry.filePath());
        files.append(file);
    }

    // Documents are independent: a large set is checked on every core, each
    // document into a report of its own, merged back in document order.
    std::vector<DocumentReport> reports(size_t(paths.size()));
    // next++ returns the old value, so each index goes to exactly one thread. A thread stops once
    // the index it gets reaches paths.size().
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        // The arena lives for this call of work(). The reports keep a pointer to it afterwards,
        // but no markup is parsed once the threads have finished.
        ParseArena arena;
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            DocumentReport &report = reports[size_t(i)];
            report.run = std::make_unique<Run>(m_checker, m_setFolder);
            report.run->m_arena = &arena;
            // Any std::exception becomes an error on that document; one escaping a std::thread
            // would end the program through std::terminate.
            try {
                report.run->checkDocument(paths.at(i), files.at(i), report);
            } catch (const std::exception &e) {
                report.run->add(Severity::Error, files.at(i), report.lessonId,
                                QStringLiteral("The lesson document could not be checked: ") + QString::fromUtf8(e.what()));
            }
        }
    };
    // hardware_concurrency() returns 0 when the count is unknown, so at least 1 is used.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // One thread per eight documents, capped by the cores, minus this thread, which also works.
    // With 20 documents on 4 cores: min(4, 20/8+1=3) = 3, so 2 helpers. With 5 documents: min(4,
    // 1) = 1, so none.
    const unsigned helpers = unsigned(std::min<qsizetype>(cores, paths.size() / 8 + 1)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    // The calling thread works too, then waits for every helper before anything is merged.
    work();
    for (std::thread &thread : threads)
        thread.join();

    // Merging happens on this thread only, after every join, so the shared lists need no locks.
    QSet<QString> lessonIds;
    QHash<QString, QString> firstFileOf;
    int loaded = 0;
    QList<XpReference> xpReferences;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        DocumentReport &report = reports[size_t(i)];
        // Findings are re-added in document order, so which ones survive the caps never depends on
        // thread timing.
        absorb(*report.run);
        // Frees the document's Run once its findings are merged.
        report.run.reset();
        xpReferences += report.xpReferences;
        if (!report.loaded)
            continue;
        ++loaded;
        const QString &id = report.lessonId;
        lessonIds.insert(id);
        // The first document in name order keeps the id. If a.json and b.json both use
        // "greetings", the error goes on b.json and names a.json.
        if (const auto it = firstFileOf.constFind(id); it != firstFileOf.cend())
            add(Severity::Error, files.at(i), id,
                QStringLiteral("The lesson_id %1 is also used by %2: the two lessons share their scores and progress.")
                    .arg(quoted(id), *it));
        else
            firstFileOf.insert(id, files.at(i));
    }
    // XP targets are checked only after every id is known, because an exercise may credit a lesson
    // from a later document. Documents that failed to load add no references.
    for (const XpReference &reference : std::as_const(xpReferences))
        if (!lessonIds.contains(reference.target))
            add(Severity::Warning, reference.file, reference.lessonId,
                reference.where + QStringLiteral(" credits its XP to the lesson %1, which this locale does not have.")
                                      .arg(quoted(reference.target)));
    // Also reached when the locale has no lesson documents at all. Only en counts as an error,
    // since other locales fall back to English.
    if (loaded == 0) {
        if (locale == QLatin1String("en"))
            add(Severity::Error, locale, QString(), QStringLiteral("No lesson of this locale loads: learners see an empty lesson list."));
        else
            add(Severity::Warning, locale, QString(),
                QStringLiteral("No lesson of this locale loads: learners who choose it see the English lessons."));
    }
}

void LessonSetChecker::Run::checkDocument(const QString &path, const QString &file, DocumentReport &report)
{
    QString error;
    // Read and size errors stop the check before any parsing.
    const QByteArray bytes = readBytes(path, m_checker.m_limits.maxDocumentBytes, &error);
    if (!error.isEmpty()) {
        add(Severity::Error, file, QString(), QStringLiteral("The lesson document ") + error + QLatin1Char('.'));
        return;
    }
    CollectingSink sink;
    std::optional<Lesson> lesson;
    try {
        // The lesson id is read from the raw JSON before the full load, so a document that fails
        // to load is still reported under its id.
        const boost::json::value value = json::parse(bytes);
        if (const auto *object = value.if_object())
            if (const auto *id = object->if_contains("lesson_id"); id && id->is_string())
                report.lessonId = json::toQString(id->get_string());
        // The sink collects what the reader reports, which is added to the message if the load
        // fails.
        lesson = Lesson::fromJson(value, path, &sink);
    } catch (const Failure &e) {
        error = e.toString();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // If fromJson returns nothing without throwing, error is empty and the message holds only its
    // opening and the reader's messages.
    if (!lesson) {
        QString message = QStringLiteral("The program does not load this lesson: ") + shortened(error, 300);
        for (const QString &reported : std::as_const(sink.messages))
            message += QStringLiteral(" (") + shortened(reported, 120) + QLatin1Char(')');
        add(Severity::Error, file, report.lessonId, message);
        return;
    }
    report.loaded = true;
    checkLesson(*lesson, file);
    // This Run serves one document, so its list holds only that document's XP references.
    report.xpReferences = std::move(m_xpReferences);
}

// Listed findings pass through add() again, so they can overflow here too. The other Run's
// per-file and set-wide dropped counts are added on top; the lesson id of a file's closing line
// becomes the other Run's.
void LessonSetChecker::Run::absorb(const Run &other)
{
    for (const Finding &finding : other.m_findings)
        add(finding.severity, finding.file, finding.lessonId, finding.message);
    for (auto it = other.m_overflow.cbegin(); it != other.m_overflow.cend(); ++it) {
        Overflow &overflow = m_overflow[it.key()];
        overflow.count += it->count;
        overflow.lessonId = it->lessonId;
        overflow.anyError = overflow.anyError || it->anyError;
    }
    m_setOverflow.count += other.m_setOverflow.count;
    m_setOverflow.anyError = m_setOverflow.anyError || other.m_setOverflow.anyError;
}

void LessonSetChecker::Run::checkUiStrings(const QString &locale, const QStringList &englishKeys)
{
    const QString file = locale + QStringLiteral("/ui.json");
    const QString path = m_setFolder + QLatin1Char('/') + file;
    // A missing ui.json, or a folder of that name, ends the check of the UI strings.
    if (!QFileInfo(path).isFile()) {
        if (locale == QLatin1String("en"))
            add(Severity::Error, file, QString(),
                QStringLiteral("en/ui.json is missing: the program refuses to install a lesson set without it."));
        else
            add(Severity::Warning, file, QString(),
                QStringLiteral("ui.json is missing: the locale is not offered in the locale list, and the English strings stand in."));
        return;
    }
    QString error;
    const QByteArray bytes = readBytes(path, m_checker.m_limits.maxDocumentBytes, &error);
    boost::json::object strings;
    if (error.isEmpty()) {
        try {
            boost::json::value value = json::parse(bytes);
            // Valid JSON whose top level is an array or a scalar is reported through the same
            // error path as a parse failure.
            if (!value.is_object())
                throw Failure::format(QStringLiteral("its top level is not a JSON object"));
            strings = std::move(value.as_object());
        } catch (const Failure &e) {
            error = QStringLiteral("cannot be read: ") + e.toString();
        } catch (const std::exception &e) {
            error = QStringLiteral("cannot be read: ") + QString::fromUtf8(e.what());
        }
    }
    // Read and parse errors share one message. en gets only a full stop; other locales are told
    // they fall back to English.
    if (!error.isEmpty()) {
        add(Severity::Error, file, QString(),
            QStringLiteral("ui.json ") + shortened(error, 300)
                + (locale == QLatin1String("en") ? QStringLiteral(".")
                                                 : QStringLiteral(": the program falls back to English for this locale.")));
        return;
    }

    QStringList missing;
    for (const QString &key : englishKeys) {
        const QByteArray utf8 = key.toUtf8();
        // boost::json looks keys up by string_view, so the key is passed as UTF-8 with its exact
        // byte length.
        const boost::json::value *value = strings.if_contains(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (!value)
            missing.append(key);
        else if (!value->is_string() && !kSettingKeys.contains(key))
            add(Severity::Warning, file, QString(),
                QStringLiteral("The UI string \"%1\" is not a text: the screens show the key instead.").arg(key));
    }
    // With 25 missing keys, the first 20 are named and " and 5 more" is added.
    if (!missing.isEmpty()) {
        QString listed = missing.mid(0, kMissingKeysListed).join(QStringLiteral(", "));
        if (missing.size() > kMissingKeysListed)
            listed += QStringLiteral(" and %1 more").arg(missing.size() - kMissingKeysListed);
        add(Severity::Warning, file, QString(),
            QStringLiteral("%1 UI strings are missing, the English defaults stand in: %2.").arg(missing.size()).arg(listed));
    }

    // Returns a null pointer when the member is absent.
    const auto member = [&](const char *key) { return strings.if_contains(key); };
    // hide_export may be absent or null; any other value that is not true or false is an error.
    if (const auto *v = member("hide_export"); v && !v->is_null() && !v->is_bool())
        add(Severity::Error, file, QString(), QStringLiteral("hide_export must be true or false: the lock cannot be read."));
    // The salt and the hash may each be absent or null; any other non-text value is an error.
    for (const char *key : {"unlock_password_salt", "unlock_password_hash"})
        if (const auto *v = member(key); v && !v->is_null() && !v->is_string())
            add(Severity::Error, file, QString(),
                QStringLiteral("%1 must be a text: the lesson set cannot be unlocked.").arg(QLatin1String(key)));
    // An unknown icon name resolves to the fallback icon, so comparing with it finds names
    // IconMapper does not know. A non-text app_icon is not checked.
    if (const auto *v = member("app_icon"); v && v->is_string()) {
        const QString icon = json::toQString(v->get_string());
        if (IconMapper::getIcon(icon) == IconMapper::fallbackIcon())
            add(Severity::Warning, file, QString(),
                QStringLiteral("The app_icon %1 is not an icon name: the question-mark icon is shown.").arg(quoted(icon)));
    }
    // Only an empty text is reported; an absent or non-text teaching member is not.
    if (const auto *v = member("teaching"); v && v->is_string() && v->get_string().empty())
        add(Severity::Warning, file, QString(),
            QStringLiteral("The teaching language is empty: words are spoken in the default voice."));
}

// ---------------------------------------------------------------------------
// Lessons

void LessonSetChecker::Run::checkLesson(const Lesson &lesson, const QString &file)
{
    const QString &id = lesson.lessonId;
    // An empty icon_name and an unknown one get different messages but show the same fallback
    // icon.
    if (lesson.iconName.isEmpty())
        add(Severity::Warning, file, id, QStringLiteral("The lesson has no icon_name: the question-mark icon is shown."));
    else if (IconMapper::getIcon(lesson.iconName) == IconMapper::fallbackIcon())
        add(Severity::Warning, file, id,
            QStringLiteral("The icon_name %1 is not an icon name: the question-mark icon is shown.").arg(quoted(lesson.iconName)));

    // The pass-score test is an else-if, so it runs only for an exam that has exercises.
    if (lesson.exam() && lesson.exercises.isEmpty()) {
        add(Severity::Error, file, id, QStringLiteral("The lesson is an exam but has no exercises: there is nothing to take."));
    } else if (lesson.exam() && lesson.examPassedScore && *lesson.examPassedScore > lesson.totalScore()) {
        add(Severity::Error, file, id,
            QStringLiteral("The exam needs %1 points to pass, but its exercises give at most %2: no one can pass it.")
                .arg(*lesson.examPassedScore)
                .arg(lesson.totalScore()));
    }

    // The main content is always checked; checkMarkup returns at once when it holds no speech,
    // sound or image tag.
    checkMarkup(lesson.mainContentHtml, Markup::Page, QStringLiteral("main_content_html"), file, id);
    // tables and table_collection share one check; listName only names the list in messages.
    if (lesson.tables)
        checkTables(*lesson.tables, "tables", file, id);
    if (lesson.tableCollection)
        checkTables(*lesson.tableCollection, "table_collection", file, id);
    if (lesson.flashCards) {
        // Positions in messages are 1-based, so the first card is "flash card 1".
        for (qsizetype i = 0; i < lesson.flashCards->size(); ++i) {
            const Flashcard &card = lesson.flashCards->at(i);
            const QString where = QStringLiteral("flash card %1").arg(i + 1);
            checkMarkup(card.front, Markup::SpeechOnly, where + QStringLiteral(" front"), file, id);
            checkMarkup(card.back, Markup::SpeechOnly, where + QStringLiteral(" back"), file, id);
            if (card.note)
                checkMarkup(*card.note, Markup::SpeechOnly, where + QStringLiteral(" note"), file, id);
        }
    }
    if (lesson.miniStories) {
        for (qsizetype i = 0; i < lesson.miniStories->size(); ++i) {
            const MiniStory &story = lesson.miniStories->at(i);
            for (qsizetype j = 0; j < story.lines.size(); ++j)
                if (story.lines.at(j).notes)
                    checkMarkup(*story.lines.at(j).notes, Markup::SpeechOnly,
                                QStringLiteral("mini story %1, line %2, notes").arg(i + 1).arg(j + 1), file, id);
        }
    }
    if (lesson.buttons) {
        for (qsizetype i = 0; i < lesson.buttons->size(); ++i) {
            const Button &button = lesson.buttons->at(i);
            const QString where = QStringLiteral("Button %1 (%2)").arg(i + 1).arg(quoted(button.buttonName));
            // A non-empty mp3 is checked as a sound. Otherwise the button needs a non-blank tts:
            // an empty mp3 with a blank tts gets a warning.
            if (button.mp3 && !button.mp3->isEmpty())
                checkSound(*button.mp3, where, file, id);
            else if (button.tts.trimmed().isEmpty())
                add(Severity::Warning, file, id, where + QStringLiteral(" has neither a text to speak nor an mp3 to play."));
        }
    }
    // Exercises are numbered from 1 and named by their title when they have one.
    for (qsizetype i = 0; i < lesson.exercises.size(); ++i) {
        const Exercise &exercise = lesson.exercises.at(i);
        QString where = QStringLiteral("Exercise %1").arg(i + 1);
        if (!exercise.title.isEmpty())
            where += QStringLiteral(" (%1)").arg(quoted(exercise.title));
        checkExercise(exercise, where, file, id);
    }
}

void LessonSetChecker::Run::checkTables(const QList<Table> &tables, const char *listName, const QString &file,
                                        const QString &id)
{
    // A title is TableTitle markup, cells are TableCell, and column headings and notes are
    // SpeechOnly, so sounds in them are reported as not playing.
    for (qsizetype t = 0; t < tables.size(); ++t) {
        const Table &table = tables.at(t);
        const QString where = QStringLiteral("%1 %2").arg(QLatin1String(listName)).arg(t + 1);
        checkMarkup(table.title, Markup::TableTitle, where + QStringLiteral(" title"), file, id);
        for (qsizetype c = 0; c < table.columns.size(); ++c)
            checkMarkup(table.columns.at(c), Markup::SpeechOnly,
                        where + QStringLiteral(" column heading %1").arg(c + 1), file, id);
        for (qsizetype r = 0; r < table.data.size(); ++r)
            for (qsizetype c = 0; c < table.data.at(r).size(); ++c)
                checkMarkup(table.data.at(r).at(c).content, Markup::TableCell,
                            where + QStringLiteral(" row %1 cell %2").arg(r + 1).arg(c + 1), file, id);
        if (table.strings)
            for (qsizetype s = 0; s < table.strings->size(); ++s)
                checkMarkup(table.strings->at(s), Markup::SpeechOnly, where + QStringLiteral(" note %1").arg(s + 1),
                            file, id);
    }
}

void LessonSetChecker::Run::checkExercise(const Exercise &exercise, const QString &where, const QString &file,
                                          const QString &id)
{
    // An XP exercise with a target is only recorded here; checkLocale tests the target once all
    // the locale's lessons are loaded.
    if (exercise.isXpExercise) {
        if (!exercise.associatedLessonId || exercise.associatedLessonId->isEmpty())
            add(Severity::Warning, file, id, where + QStringLiteral(" is an XP exercise without associated_lesson_id: its XP credit no lesson."));
        else
            m_xpReferences.append({file, id, where, *exercise.associatedLessonId});
    }
    // Without questions nothing else of the exercise is checked, not even its images.
    if (exercise.questions.isEmpty()) {
        add(Severity::Error, file, id, where + QStringLiteral(" has no questions."));
        return;
    }
    for (qsizetype q = 0; q < exercise.questions.size(); ++q) {
        const Question &question = exercise.questions.at(q);
        const QString at = where + QStringLiteral(", question %1").arg(q + 1);
        // The expected answer comes from judging::answerOf, as in the judging of a learner's
        // reply.
        const QString answer = judging::answerOf(question);
        switch (exercise.type) {
        case ExerciseType::Options: {
            // An empty choice list ends the Options checks for this question, but its image is
            // still checked after the switch.
            if (question.choices.isEmpty()) {
                add(Severity::Error, file, id, at + QStringLiteral(" has no choices to pick from."));
                break;
            }
            const bool found = std::any_of(question.choices.cbegin(), question.choices.cend(),
                                           [&](const QString &choice) { return judging::choiceCorrect(choice, answer); });
            // A missing answerText and an answer that matches no choice are separate errors; found
            // counts only when there is an answer.
            if (!question.answerText)
                add(Severity::Error, file, id, at + QStringLiteral(" has no answer: no choice can be right."));
            else if (!found)
                add(Severity::Error, file, id,
                    at + QStringLiteral(": the answer %1 is not among the choices.").arg(quoted(answer)));
            break;
        }
        case ExerciseType::Match: {
            // A missing list counts as empty.
            const qsizetype left = question.leftItems ? question.leftItems->size() : 0;
            const qsizetype right = question.rightItems ? question.rightItems->size() : 0;
            // No left items only warns. Fewer right items than left ones is an error; extra right
            // items are allowed.
            if (left == 0)
                add(Severity::Warning, file, id, at + QStringLiteral(" has no left_items: there is nothing to match."));
            else if (right < left)
                add(Severity::Error, file, id,
                    at + QStringLiteral(" has %1 left items but only %2 right items: some left items have no partner.")
                             .arg(left)
                             .arg(right));
            break;
        }
        case ExerciseType::Rearrange: {
            if (!question.textToScramble) {
                add(Severity::Error, file, id, at + QStringLiteral(" has no text_to_scramble: there are no words to arrange."));
                break;
            }
            // The built sentence is the words joined with single spaces, lower-cased
            // and trimmed for judging; empty words (from doubled spaces) can
            // stand at either end, where trimming removes them.
            const QStringList words = unicodeLower(*question.textToScramble).split(QLatin1Char(' '));
            // The answer is trimmed before splitting, so its outer spaces add no empty words.
            const QStringList wanted = unicodeLower(answer).trimmed().split(QLatin1Char(' '));
            // Counts each word button, adds one per word the answer needs, then looks for what is
            // left over.
            QHash<QString, int> count;
            for (const QString &word : words)
                ++count[word];
            bool buildable = true;
            for (const QString &word : wanted)
                if (--count[word] < 0)
                    buildable = false;
            // A leftover non-empty word is a button the answer never uses: text "a b c" with
            // answer "a b" leaves c, so it is not buildable. Leftover empty words are allowed.
            for (auto it = count.cbegin(); it != count.cend(); ++it)
                if (it.value() > 0 && !it.key().isEmpty())
                    buildable = false;
            // For "the  cat" with answer "The cat", the counts end at the 0, cat 0 and "" 1, so
            // the answer is buildable and the warning about empty word buttons follows.
            if (!buildable)
                add(Severity::Error, file, id,
                    at + QStringLiteral(": the answer %1 cannot be built from the words of %2.")
                             .arg(quoted(answer), quoted(*question.textToScramble)));
            else if (words.contains(QString()))
                add(Severity::Warning, file, id,
                    at + QStringLiteral(": text_to_scramble has doubled, leading or trailing spaces, which give empty word buttons."));
            break;
        }
        // typedAnswerCorrect(answer, answer) judges the answer as if it were typed. The typed side
        // is trimmed, so "cat " typed becomes "cat" and no longer matches "cat ".
        case ExerciseType::Fill:
        case ExerciseType::Hearing:
            // The typed text is trimmed before it is judged, the answer is not.
            if (answer.isEmpty())
                add(Severity::Error, file, id, at + QStringLiteral(" has no answer: no typed answer can be right."));
            else if (!judging::typedAnswerCorrect(answer, answer))
                add(Severity::Error, file, id,
                    at + QStringLiteral(": the answer %1 begins or ends with white space, which typed answers lose: no typed answer can be right.")
                             .arg(QLatin1Char('"') + answer + QLatin1Char('"')));
            break;
        }
        // Only the exercises with a question card show a picture.
        if (question.image && !question.image->isEmpty() && exercise.type != ExerciseType::Match
            && exercise.type != ExerciseType::Rearrange)
            checkImage(*question.image, at + QStringLiteral(", image"), file, id);
    }
}

// ---------------------------------------------------------------------------
// Markup and media

void LessonSetChecker::Run::checkMarkup(const QString &html, Markup where, const QString &what, const QString &file,
                                        const QString &id)
{
    // Only speech, sound and image elements are checked, and a tag's name
    // follows its "<" directly: markup without one of these is not parsed.
    static const QLatin1String kTags[] = {QLatin1String("<tts"), QLatin1String("<mp3"), QLatin1String("<img"),
                                          QLatin1String("<image")};
    // A cheap test before parsing. "<b>hi</b>" is never parsed, while "<TTS word=...>" still
    // matches because case is ignored.
    if (std::none_of(std::begin(kTags), std::end(kTags),
                     [&](QLatin1String tag) { return html.contains(tag, Qt::CaseInsensitive); }))
        return;
    // The markup goes through content::prepareForParsing as UTF-8 before gumbo reads it.
    const QByteArray source = content::prepareForParsing(html.toUtf8());
    GumboOptions options = kGumboDefaultOptions;
    // Parsed as a fragment in a body context: a snippet of page body, not a whole document.
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // Keeps gumbo from recording parse errors, which nothing here reads.
    options.max_errors = 0;
    // Every allocation of the parse goes to the arena given as userdata.
    options.allocator = &ParseArena::allocate;
    options.deallocator = &ParseArena::release;
    options.userdata = m_arena;
    // The whole tree lives in the arena: dropped at once, not node by node.
    const auto release = qScopeGuard([&] { m_arena->reset(); });
    const GumboOutput *output = gumbo_parse_with_options(&options, source.constData(), size_t(source.size()));
    // Without an output nothing is checked.
    if (!output)
        return;
    const bool soundLive = where != Markup::SpeechOnly;
    // An explicit stack instead of recursion, so deeply nested markup does not deepen the call
    // stack.
    std::vector<const GumboNode *> stack;
    // Only an element root is walked.
    if (output->root && output->root->type == GUMBO_NODE_ELEMENT)
        stack.push_back(output->root);
    while (!stack.empty()) {
        const GumboNode *node = stack.back();
        stack.pop_back();
        const GumboElement &element = node->v.element;
        bool descend = true;
        // Both img and image are checked; a missing or blank src is a warning, not an error.
        if (element.tag == GUMBO_TAG_IMG || element.tag == GUMBO_TAG_IMAGE) {
            const QString src = attribute(node, "src").value_or(QString()).trimmed();
            if (src.isEmpty())
                add(Severity::Warning, file, id, what + QStringLiteral(": an image without src shows a placeholder."));
            else
                checkImage(src, what + QStringLiteral(", image"), file, id);
        } else if (element.tag == GUMBO_TAG_UNKNOWN) {
            const QByteArray name = content::unknownTagName(node);
            // Other unknown tags are not checked themselves, but their children are.
            if (name == "tts" || name == "mp3") {
                descend = false; // nested markup is part of the label
                const bool speech = name == "tts";
                // The label is the element's content as content::elementLabel reads it; value is
                // the word attribute for speech and the src attribute for sound.
                const QString label = content::elementLabel(node);
                const QString value = attribute(node, speech ? "word" : "src").value_or(QString());
                const QString kind = speech ? QStringLiteral("speech element") : QStringLiteral("sound element");
                // A labelled element is named by its label: speech element "Hola".
                const QString named = label.isEmpty() ? kind : kind + QLatin1Char(' ') + quoted(label);
                // Closed by its own end tag, not by the end of the input or of
                // an element around it.
                GumboStringPiece endTag = element.original_end_tag;
                // gumbo_tag_from_original_text narrows the piece from "</tts>" to the name "tts"
                // in place.
                if (endTag.data && endTag.length > 0)
                    gumbo_tag_from_original_text(&endTag);
                // Closed only when the element has its own end tag text whose name, lower-cased,
                // equals the element name. "<tts word=a>a</TTS>" passes; "<tts word=a>a" at the
                // end of the input does not.
                const bool closed = endTag.data && endTag.length > 0
                                 && QByteArray(endTag.data, qsizetype(endTag.length)).toLower() == name;
                if (!closed) {
                    add(Severity::Error, file, id,
                        what + QStringLiteral(": the %1 is not closed with </%2>, so the text after it becomes part of its label.")
                                   .arg(named, QLatin1String(name)));
                }
                if (speech) {
                    // In a table title a tap speaks the label, elsewhere the word.
                    const bool spoken = where == Markup::TableTitle ? !label.isEmpty() : !value.trimmed().isEmpty();
                    // Nothing to see and nothing to say is an error; missing only one of the two
                    // is a warning.
                    if (!spoken && label.isEmpty())
                        add(Severity::Error, file, id, what + QStringLiteral(": an empty speech element shows an empty box and speaks nothing."));
                    else if (!spoken)
                        add(Severity::Warning, file, id, what + QStringLiteral(": the %1 has no word: a tap speaks nothing.").arg(named));
                    else if (label.isEmpty())
                        add(Severity::Warning, file, id,
                            what + QStringLiteral(": the speech element for %1 has no label: learners see an empty box.").arg(quoted(value)));
                } else if (!soundLive) {
                    // In SpeechOnly places every sound element is reported, whatever its src.
                    add(Severity::Warning, file, id,
                        what + QStringLiteral(": the %1 does not play here; sounds play on lesson pages and in tables.").arg(named));
                } else if (value.isEmpty()) {
                    // An mp3 without a src only warns; one with a src is resolved like a button's
                    // sound.
                    add(Severity::Warning, file, id, what + QStringLiteral(": the %1 has no src: a tap plays nothing.").arg(named));
                } else {
                    // The message names the element, so the finding points at that element.
                    checkSound(value, what + QStringLiteral(", ") + named, file, id);
                }
            }
        }
        if (!descend)
            continue;
        // Children are pushed last to first, so they are popped, and reported, in reading order.
        // Text and comment nodes are skipped.
        for (unsigned i = element.children.length; i-- > 0;) {
            const auto *child = static_cast<const GumboNode *>(element.children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE)
                stack.push_back(child);
        }
    }
}

void LessonSetChecker::Run::checkSound(const QString &source, const QString &what, const QString &file,
                                       const QString &id)
{
    // A path that leaves the lesson set is not played from the set, and a
    // package does not carry it; it is not looked for either (the checker
    // also runs on a server, which has no business with such paths).
    if (!source.startsWith(QLatin1String("http://")) && !source.startsWith(QLatin1String("https://"))) {
        // Three absolute forms are caught: what QDir calls absolute, such as "/x.mp3", a leading
        // backslash, and a drive form such as "C:/x.mp3".
        if (QDir::isAbsolutePath(source) || source.startsWith(QLatin1Char('\\'))
            || (source.size() > 1 && source.at(1) == QLatin1Char(':'))) {
            add(Severity::Warning, file, id,
                what + QStringLiteral(": the sound %1 is an absolute path: it plays only on a computer that has that file.")
                           .arg(quoted(source)));
            return;
        }
        // cleanPath resolves "..": "a/../../b.mp3" becomes "../b.mp3" and is reported, while
        // "a/../b.mp3" becomes "b.mp3" and passes.
        const QString clean = QDir::cleanPath(source);
        if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../"))) {
            add(Severity::Warning, file, id,
                what + QStringLiteral(": the sound %1 lies outside the lesson set, which does not carry it.").arg(quoted(source)));
            return;
        }
    }
    // Resolved as AudioPlayerService resolves it. A web address or a found file needs no further
    // check.
    const AudioPlayerService::Resolution resolution = AudioPlayerService::resolve(source, m_setFolder);
    switch (resolution.kind) {
    case AudioPlayerService::Resolution::Kind::Url:
    case AudioPlayerService::Resolution::Kind::File:
        return;
    // An asset reference must name an entry of the checker's asset bundle.
    case AudioPlayerService::Resolution::Kind::Asset:
        if (!m_checker.m_assets.contains(resolution.location))
            add(Severity::Error, file, id,
                what + QStringLiteral(": the sound %1 is not among the program's built-in assets.").arg(quoted(source)));
        return;
    case AudioPlayerService::Resolution::Kind::Missing:
        add(Severity::Error, file, id,
            what + QStringLiteral(": the sound file %1 is missing (paths are relative to the lesson-set folder).")
                       .arg(quoted(source)));
        return;
    }
}

void LessonSetChecker::Run::checkImage(const QString &source, const QString &what, const QString &file,
                                       const QString &id)
{
    // content::resolveImageSource is given the asset bundle and the set folder. Web and file
    // sources pass, an asset must be in the bundle, and missing or rejected sources are errors.
    const content::ImageSource resolved = content::resolveImageSource(source, &m_checker.m_assets, m_setFolder);
    switch (resolved.kind) {
    case content::ImageSource::Kind::Web:
    case content::ImageSource::Kind::File:
        return;
    case content::ImageSource::Kind::Asset:
        if (!m_checker.m_assets.contains(resolved.location))
            add(Severity::Error, file, id,
                what + QStringLiteral(" %1 is not among the program's built-in assets.").arg(quoted(source)));
        return;
    case content::ImageSource::Kind::Missing:
        add(Severity::Error, file, id,
            what + QStringLiteral(" %1 is missing (paths are relative to the lesson-set folder).").arg(quoted(source)));
        return;
    case content::ImageSource::Kind::Rejected:
        add(Severity::Error, file, id,
            what + QStringLiteral(" %1 cannot be shown: pictures come from web addresses, built-in assets or files inside the lesson set.")
                       .arg(quoted(source)));
        return;
    }
}

// ---------------------------------------------------------------------------

LessonSetChecker::LessonSetChecker(AssetBundle assets) : LessonSetChecker(std::move(assets), Limits())
{}

// The asset bundle is moved in and the limits are copied; a Run reads both through m_checker.
LessonSetChecker::LessonSetChecker(AssetBundle assets, Limits limits)
    : m_assets(std::move(assets)), m_limits(limits)
{}

// Each call makes its own Run, so findings never carry over from one call to the next.
QList<Finding> LessonSetChecker::checkFolder(const QString &lessonSetFolder) const
{
    Run run(*this, lessonSetFolder);
    run.checkSet();
    return run.result();
}

// Checks a single locale; the en folder of the set is not required here. Without englishKeys the
// built-in English keys are used.
QList<Finding> LessonSetChecker::checkLocaleFolder(const QString &lessonSetFolder, const QString &locale,
                                                   const std::optional<QStringList> &englishKeys) const
{
    Run run(*this, lessonSetFolder);
    run.checkLocale(locale, englishKeys ? *englishKeys : defaultEnglishKeys());
    return run.result();
}

// Reads the English defaults from the asset bundle. If they are not a JSON object, the list is
// empty and no UI string is reported missing.
QStringList LessonSetChecker::defaultEnglishKeys() const
{
    // Only Failure is caught; other exception types pass to the caller.
    try {
        const boost::json::value value = json::parse(m_assets.loadBytes(QStringLiteral("assets/en/ui.json")));
        if (const auto *object = value.if_object())
            return stringKeys(*object);
    } catch (const Failure &) {
        // No defaults: nothing to compare with.
    }
    return {};
}

// Closing overflow lines carry Error when any dropped finding was one, so they count here.
bool LessonSetChecker::hasErrors(const QList<Finding> &findings)
{
    return std::any_of(findings.cbegin(), findings.cend(),
                       [](const Finding &f) { return f.severity == Severity::Error; });
}

QString LessonSetChecker::severityName(Finding::Severity severity)
{
    return severity == Severity::Error ? QStringLiteral("error") : QStringLiteral("warning");
}

// One line per finding with three tab-separated fields: severity, file and message, for example
// "error", "en/a.json", "Exercise 1 has no questions." The lesson id is not written.
QString LessonSetChecker::formatLine(const Finding &finding)
{
    // Tabs and line breaks, Unicode line and paragraph separators included, become spaces, so no
    // field can break the line or add a column.
    const auto flat = [](QString text) {
        for (QChar &c : text)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
                || c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        return text;
    };
    return severityName(finding.severity) + QLatin1Char('\t') + flat(finding.file) + QLatin1Char('\t')
         + flat(finding.message);
}
