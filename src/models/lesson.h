// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utils/log_sink.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>

// The lesson document model: plain values read from one JSON document per
// lesson (fromJson), written back in a fixed key order (toJson), and copied
// with changes by the editors (copyWith). Reading fails with a Failure of kind
// Format on any wrong type, missing required key or unknown exercise kind; no
// partial lesson is ever produced.
//
// Optional values use std::optional: "none" in the format. Absent lesson lists
// (tables, table_collection, flash_cards, mini_stories, button_list) are
// std::nullopt, written back as null.

enum class ExerciseType { Fill, Options, Match, Rearrange, Hearing };

// "fill", "options", ... and back. fromName is exact (case-sensitive).
QString exerciseTypeName(ExerciseType type);
std::optional<ExerciseType> exerciseTypeFromName(const QString &name);
// "ExerciseType.fill"
QString exerciseTypeTextForm(ExerciseType type);

struct Question
{
    QString question;
    QString hint;
    QStringList choices;
    std::optional<QString> image;
    std::optional<QStringList> leftItems;
    std::optional<QStringList> rightItems;
    std::optional<QString> textToScramble;
    // Derived from hidden_answer and text_to_scramble when read.
    std::optional<QString> answerText;
    std::optional<QStringList> answerList;

    static Question fromJson(const boost::json::value &json);
    boost::json::object toJson() const;

    // Arguments left as std::nullopt keep this question's value: a copy never
    // turns a present optional value into none.
    Question copyWith(QString question, QString hint, QStringList choices,
                      std::optional<QString> answerText = std::nullopt,
                      std::optional<QStringList> answerList = std::nullopt,
                      std::optional<QString> image = std::nullopt,
                      std::optional<QStringList> leftItems = std::nullopt,
                      std::optional<QStringList> rightItems = std::nullopt,
                      std::optional<QString> textToScramble = std::nullopt) const;

    bool hasAnswer() const; // answer text present and non-empty, else answer list present and non-empty
    friend bool operator==(const Question &, const Question &) = default;
};

struct Exercise
{
    QString title;
    ExerciseType type = ExerciseType::Fill;
    QList<Question> questions;
    bool onMistakeReveal = false;
    int revealPeriod = 0;
    bool autoplayTts = false;      // autoplay_tts_onload_question
    bool onMistakePlayTts = false; // on_mistake_play_tts
    std::optional<int> correctAnswerDelay;
    std::optional<bool> showSpeakerIcon;
    bool isXpExercise = false;
    std::optional<QString> associatedLessonId;

    Exercise() = default;
    Exercise(QString title, ExerciseType type, QList<Question> questions, bool onMistakeReveal,
             int revealPeriod, bool autoplayTts, bool onMistakePlayTts,
             std::optional<QString> associatedLessonId = std::nullopt,
             std::optional<int> correctAnswerDelay = std::nullopt, bool isXpExercise = false,
             std::optional<bool> showSpeakerIcon = std::nullopt);

    static Exercise fromJson(const boost::json::value &json);
    boost::json::object toJson() const;

    // Whether a right answer to the question at `index` counts towards the
    // lesson's totalScore: every match question does, other kinds' questions
    // only when they have an answer.
    bool scoresQuestion(qsizetype index) const;

    // Members left out stay as they are; each has an initializer so that
    // designated initializers ({.title = ...}) compile without warnings.
    struct Changes {
        std::optional<QString> title{};
        std::optional<ExerciseType> type{};
        std::optional<bool> onMistakeReveal{};
        std::optional<int> revealPeriod{};
        std::optional<bool> autoplayTts{};
        std::optional<bool> onMistakePlayTts{};
        std::optional<int> correctAnswerDelay{};
        std::optional<bool> showSpeakerIcon{};
        std::optional<bool> isXpExercise{};
    };
    Exercise copyWith(QList<Question> questions, const Changes &changes) const;
    Exercise copyWith(QList<Question> newQuestions) const { return copyWith(std::move(newQuestions), Changes{}); }
    friend bool operator==(const Exercise &, const Exercise &) = default;
};

struct Button
{
    QString buttonName;
    QString tts;
    std::optional<QString> mp3;

    static Button fromJson(const boost::json::value &json);
    boost::json::object toJson() const;
    Button copyWith(QString name, QString tts, std::optional<QString> mp3 = std::nullopt) const;
    friend bool operator==(const Button &, const Button &) = default;
};

struct MiniStoryLine
{
    QString speaker;
    QString originalText;
    QString translation;
    std::optional<QString> notes;

    static MiniStoryLine fromJson(const boost::json::value &json);
    boost::json::object toJson() const;
    MiniStoryLine copyWith(QString speaker, QString originalText, QString translation,
                           std::optional<QString> notes = std::nullopt) const;
    friend bool operator==(const MiniStoryLine &, const MiniStoryLine &) = default;
};

struct MiniStory
{
    QString title;
    QList<MiniStoryLine> lines;

    static MiniStory fromJson(const boost::json::value &json);
    boost::json::object toJson() const;
    MiniStory copyWith(QString title, QList<MiniStoryLine> lines) const;
    friend bool operator==(const MiniStory &, const MiniStory &) = default;
};

struct Flashcard
{
    QString front;
    QString back;
    std::optional<QString> note;

    static Flashcard fromJson(const boost::json::value &json);
    boost::json::object toJson() const;
    Flashcard copyWith(QString front, QString back) const;
    friend bool operator==(const Flashcard &, const Flashcard &) = default;
};

struct TableCell
{
    QString content;
    bool isTtsTarget = false;

    // Needs a log to report a mistyped cell object (may be null in tests).
    static TableCell fromJson(const boost::json::value &json, LogSink *log = nullptr);
    // A plain value's text: its tts flag is set when it contains "<tts" in any case.
    static TableCell fromString(const QString &text);
    boost::json::object toJson() const;
    friend bool operator==(const TableCell &, const TableCell &) = default;
};

struct Table
{
    QString title;
    QStringList columns;
    QList<QList<TableCell>> data;
    std::optional<QStringList> strings;

    static Table fromJson(const boost::json::value &json, LogSink *log = nullptr);
    boost::json::object toJson() const;
    Table copyWith(QString title, QStringList columns, QList<QList<TableCell>> data) const;
    friend bool operator==(const Table &, const Table &) = default;
};

struct Lesson
{
    QString lessonId;
    QString lessonName;
    qint64 sortOrder = 999;
    QString iconName;
    QString shortDescription;
    QString mainContentHtml;
    std::optional<QList<Table>> tables;
    std::optional<QList<Table>> tableCollection;
    std::optional<QList<Flashcard>> flashCards;
    std::optional<QList<MiniStory>> miniStories;
    std::optional<QList<Button>> buttons; // button_list
    QList<Exercise> exercises;
    std::optional<bool> isExam;
    std::optional<qint64> examDuration; // seconds
    std::optional<QString> examEmail;
    std::optional<qint64> examPassedScore;

    // What the lesson list needs of a lesson whose content (page, tables,
    // cards, stories, buttons, exercises) has not been read: a large lesson
    // set is listed from outlines, and LocalizationService::loadContent reads
    // a lesson's content when it is opened. The figures are those of the
    // content on disk when the outline was made.
    struct Outline {
        qsizetype exerciseCount = 0;
        int totalScore = 0;
        int storableScore = 0;
        bool hasTables = false; // non-empty tables, flash_cards, mini_stories
        bool hasFlashcards = false;
        bool hasMiniStories = false;
        quint64 questionsFingerprint = 0;
        friend bool operator==(const Outline &, const Outline &) = default;
    };

    // Not read from the document.
    std::optional<QString> filePath;
    std::optional<Outline> outline; // present while the content is not read
    bool locked = false; // set by the lesson list; written as is_locked, never read
    int xp = 0;          // set by the lesson list from the progress store

    // Reads one document. On a type failure it first reports a missing
    // lesson_id / lesson_name to `log` (the program's error log, which also
    // writes the diagnostic output), then rethrows. With a null `log` the
    // reports go to the diagnostic output only.
    static Lesson fromJson(const boost::json::value &json, std::optional<QString> filePath,
                           LogSink *log = nullptr);
    boost::json::object toJson() const;

    // Maximum score: match exercises count every question; the other kinds
    // count questions with an answer. Computed on every call.
    int totalScore() const;
    // The part of totalScore that stored exercise scores can reach: XP
    // exercises earn XP for another lesson and never store a score, so the
    // lesson list's progress leaves them out (else no lesson holding one
    // could ever be complete).
    int storableScore() const;
    bool exam() const { return isExam.value_or(false); }
    bool hasContent() const { return !outline; }
    // Exercises of the lesson, also of an outline.
    qsizetype exerciseCount() const { return outline ? outline->exerciseCount : exercises.size(); }
    // Whether the lesson has any tables (not counting its table collection),
    // flash cards or mini stories; also of an outline.
    bool hasTables() const { return outline ? outline->hasTables : tables && !tables->isEmpty(); }
    bool hasFlashcards() const { return outline ? outline->hasFlashcards : flashCards && !flashCards->isEmpty(); }
    bool hasMiniStories() const { return outline ? outline->hasMiniStories : miniStories && !miniStories->isEmpty(); }
    // A copy that keeps the list's members and drops the content.
    Lesson outlined() const;

    // The parts of one question that are practised apart: one per pair of a
    // match question (named by its left item), else the whole question ("").
    static QStringList questionParts(ExerciseType type, const Question &question);
    // An order-free fingerprint of the lesson's questions: its id, each
    // question's exercise position and text, and each part; also of an
    // outline. Equal fingerprints mean (all but surely) the same questions.
    quint64 questionsFingerprint() const;

    struct Changes {
        std::optional<QList<Table>> tables{};
        std::optional<QList<Table>> tableCollection{};
        std::optional<QList<Flashcard>> flashCards{};
        std::optional<QList<MiniStory>> miniStories{};
        std::optional<QList<Button>> buttons{};
        std::optional<QList<Exercise>> exercises{};
    };
    Lesson copyWith(const Changes &changes) const;
    friend bool operator==(const Lesson &, const Lesson &) = default;
};

// A table together with the lesson it belongs to (the all-tables list).
struct TableWithLesson
{
    const Table *table = nullptr;
    std::shared_ptr<Lesson> lesson;
};

using LessonPtr = std::shared_ptr<Lesson>;
