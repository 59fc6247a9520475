// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/json.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The lesson set that ships with the program: complete interface texts in
// every locale, documents that all read, and every feature of the format in
// use somewhere, so that every screen has something to show.
class TestBuiltinAssets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built in initTestCase with its database inside m_dir, so the run writes only into the
    // temporary folder; it is a pointer because it can only be made once that folder's path is
    // known.
    std::unique_ptr<StorageService> m_storage;
    ErrorLogService m_log;
    // Declared after m_storage and m_log, so it is destroyed before both of the services it was
    // built from.
    std::unique_ptr<LocalizationService> m_loc;

    // Interface keys that every locale must define as non-empty strings. They are written as one
    // space-separated literal and split on single spaces, so a doubled space would add an empty
    // key. initTestCase pins the count at 96, so adding or dropping a key means changing that
    // number too.
    static QStringList uiKeys()
    {
        return QStringLiteral(
                   "about_screen_title available_words_title cancel_button check_answer_button check_button "
                   "correct_answer_prefix dictionary_gender dictionary_meanings dictionary_part_of_speech "
                   "dictionary_synonyms dictionary_title dictionary_title_drawer dictionary_translation "
                   "drag_item_here_label exam_leave_dialog_cancel exam_leave_dialog_content exam_leave_dialog_leave "
                   "exam_leave_dialog_title exam_results_back_to_lessons exam_results_failed exam_results_mistakes "
                   "exam_results_passed exam_results_sent_failed_body exam_results_sent_failed_exception "
                   "exam_results_sent_success exam_results_student exam_results_time_taken exam_results_title "
                   "exam_results_your_score export_lessonsets_empty_source_error export_lessonsets_no_path_snackbar "
                   "export_lessonsets_success_snackbar export_lessonsets_title failed_to_create_zip_error "
                   "failed_to_load_lesson_set_snackbar failed_to_reset_lesson_set_snackbar feedback_correct "
                   "feedback_incorrect_fill_in_the_blank feedback_incorrect_match feedback_incorrect_multiple_choice "
                   "feedback_incorrect_rearrange fill_in_exercise_type hint_prefix incorrect_password_snackbar "
                   "interactive_vocabulary_title invalid_file_snackbar invalid_lesson_set_snackbar lesson_content_title "
                   "lesson_options_title lesson_set_loaded_snackbar lessonset_unlocked_snackbar load_lesson_sets_title "
                   "locale_setting_label look_up_button mini_stories_title next_question_button no_definitions_found "
                   "no_exercises_generated_for_table no_table_available_for_exercise options_exercise_type "
                   "overall_progress password_input_label practice_exercises_title "
                   "reset_lessonsets_confirm_dialog_confirm reset_lessonsets_confirm_dialog_content "
                   "reset_lessonsets_confirm_dialog_title reset_lessonsets_success_snackbar reset_scores_confirm_confirm "
                   "reset_scores_confirm_content reset_scores_confirm_title reset_scores_title "
                   "review_correct_matches_message score_display scores_reset_success_snackbar "
                   "select_columns_for_exercise select_exercise_options select_exercise_type select_locale_label "
                   "settings_title start_button student_name_input_label table_collection_try_it_button "
                   "table_try_it_button tables_grammar_title take_lessons_button unload_lessons_confirm_dialog_cancel "
                   "unload_lessons_title unlock_button unlock_lessonset_dialog_title unlock_lessonset_title "
                   "word_bank_title your_answer_label app_title app_description app_icon teaching")
            .split(QLatin1Char(' '));
    }

private slots:
    // Runs before every data function, so the locale rows below are read from a service that has
    // already loaded.
    void initTestCase()
    {
        // Storage is opened and initialised before the localization service is given it.
        m_storage = std::make_unique<StorageService>(m_dir.filePath(QStringLiteral("prefs.sqlite")));
        m_storage->init();
        // Errors go to a file in the temporary folder; the locale test reads them back through
        // m_log.
        m_log.startRun(m_dir.filePath(QStringLiteral("errors.txt")));
        m_loc = std::make_unique<LocalizationService>(*m_storage, m_log, AssetBundle());
        // The system language is fixed to "en" before load is called without a locale, so the
        // starting locale does not depend on the machine running the tests.
        m_loc->setSystemLanguageProvider([] { return QStringLiteral("en"); });
        m_loc->load(std::nullopt);
        // Catches a slip in the key list. "a b" splits into 2 keys, but "a  b" splits into 3, one
        // of them empty.
        QCOMPARE(uiKeys().size(), 96);
    }

    // One row per locale the service reports, named by its code.
    void everyLocaleIsCompleteAndReadsCleanly_data()
    {
        QTest::addColumn<QString>("locale");
        for (const QString &code : m_loc->getAvailableLocales())
            QTest::newRow(qPrintable(code)) << code;
    }
    void everyLocaleIsCompleteAndReadsCleanly()
    {
        QFETCH(QString, locale);
        // Cleared first, so only errors raised by this switch count against the locale.
        m_log.clearErrors();
        m_loc->switchLocale(locale);
        QCOMPARE(m_log.getErrors(), QStringList());
        QVERIFY(!m_loc->lessons().isEmpty());
        for (const QString &key : uiKeys()) {
            // Keys are looked up as JSON strings in the locale's interface object. Each value must
            // exist, be a string and be non-empty, and a failure names the key.
            const auto *value = m_loc->uiStrings().if_contains(json::toJsonString(key));
            QVERIFY2(value && value->is_string() && !value->get_string().empty(), qPrintable(key));
        }
        QVERIFY(!m_loc->hideExport());
        QCOMPARE(m_loc->teachingLanguage().isEmpty(), false);
        // Lesson ids must be unique within a locale; the first duplicate fails the row and names
        // the id.
        QSet<QString> ids;
        for (const LessonPtr &lesson : m_loc->lessons()) {
            QVERIFY2(!ids.contains(lesson->lessonId), qPrintable(lesson->lessonId));
            ids.insert(lesson->lessonId);
        }
    }

    // Each flag is OR-ed across all English lessons, so one lesson per feature is enough to pass.
    void theEnglishSetUsesEveryFeature()
    {
        m_loc->switchLocale(QStringLiteral("en"));
        QSet<ExerciseType> kinds;
        bool speech = false, tables = false, collection = false, cards = false, stories = false, buttons = false;
        bool exam = false, xp = false;
        for (const LessonPtr &l : m_loc->lessons()) {
            speech |= l->mainContentHtml.contains(QLatin1String("<tts"));
            tables |= l->tables && !l->tables->isEmpty();
            collection |= l->tableCollection && !l->tableCollection->isEmpty();
            cards |= l->flashCards && !l->flashCards->isEmpty();
            stories |= l->miniStories && !l->miniStories->isEmpty();
            buttons |= l->buttons && !l->buttons->isEmpty();
            // An exam counts only when its duration and pass score are positive and the pass score
            // does not exceed the lesson's total. value_or(0) makes a missing value fail the "> 0"
            // test before the dereference runs.
            exam |= l->exam() && l->examDuration.value_or(0) > 0 && l->examPassedScore.value_or(0) > 0
                  && *l->examPassedScore <= l->totalScore();
            for (const Exercise &e : l->exercises) {
                kinds.insert(e.type);
                // An XP exercise counts only if it also names the lesson it belongs to.
                xp |= e.isXpExercise && e.associatedLessonId.has_value();
            }
        }
        QVERIFY(speech && tables && collection && cards && stories && buttons && exam && xp);
        // Exactly five distinct exercise types must appear across the English lessons.
        QCOMPARE(kinds.size(), 5);
    }

    // What the editor writes reads back as the same lesson: every built-in
    // document, written and read again, writes the same bytes.
    void everyLessonSurvivesAWriteAndARead()
    {
        // Reads straight from the bundle rather than through the localization service, so every
        // lesson document in the catalogue is checked whatever the current locale. Interface files
        // ending in "/ui.json" and non-JSON entries are skipped.
        const AssetBundle assets;
        int documents = 0;
        for (const QString &key : assets.catalogue()) {
            if (!key.endsWith(QLatin1String(".json")) || key.endsWith(QLatin1String("/ui.json")))
                continue;
            const Lesson read = Lesson::fromJson(json::parse(assets.loadBytes(key)), key);
            const QByteArray written = json::serialize(read.toJson());
            const Lesson again = Lesson::fromJson(json::parse(written), key);
            // The second serialization is compared with the first, not with the shipped bytes.
            // Formatting in the source file does not matter; only data lost or changed by a
            // write-then-read shows up.
            QVERIFY2(json::serialize(again.toJson()) == written, qPrintable(key));
            ++documents;
        }
        // Guards against a filter or catalogue that lets nothing through, which would make the
        // loop above pass without checking anything.
        QVERIFY(documents >= 10);
    }
};

// Runs without a GUI application; these checks need no fonts or painting.
QTEST_GUILESS_MAIN(TestBuiltinAssets)
#include "tst_builtin_assets.moc"
