// SPDX-License-Identifier: GPL-3.0-or-later
// Lesson documents from outside: any bytes are decoded as JSON and read as a
// lesson. Reading either fails with a Failure or gives a lesson; a lesson that
// was read writes a document that reads back as the same lesson and writes the
// same bytes again (the editors rely on that when they save and re-read).

#include "fuzz_support.h"

#include "models/lesson.h"
#include "services/error_log_service.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <boost/json/value.hpp>
#include <optional>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boost::json::value document;
    try {
        document = json::parse(fuzz::bytes(data, size));
    } catch (const Failure &) {
        return 0;
    }
    // Logs show a document that did not read in its text form.
    (void)json::textForm(document);

    ErrorLogService log = ErrorLogService::collecting();
    std::optional<Lesson> lesson;
    try {
        lesson = Lesson::fromJson(document, QStringLiteral("fuzz/lesson.json"), &log);
    } catch (const Failure &) {
        return 0;
    }
    (void)lesson->totalScore();

    const QByteArray written = json::serialize(lesson->toJson());
    std::optional<Lesson> again;
    try {
        again = Lesson::fromJson(json::parse(written), lesson->filePath, &log);
    } catch (const Failure &e) {
        std::fprintf(stderr, "fuzz: %s\n", e.what());
        fuzz::fail("a lesson that was read wrote a document that does not read");
    }
    // The one loss the format has: a question with both an answer text (from
    // text_to_scramble) and an answer list writes hidden_answer as the text,
    // so the list does not come back.
    Lesson expected = *lesson;
    for (Exercise &exercise : expected.exercises)
        for (Question &question : exercise.questions)
            if (question.answerText && question.answerList)
                question.answerList.reset();
    fuzz::check(*again == expected, "a written lesson reads back as a different lesson");
    fuzz::check(json::serialize(again->toJson()) == written, "a lesson read back writes other bytes");
    fuzz::check(again->totalScore() == expected.totalScore(), "the maximum score changed on the way");

    // A copy with every list given anew is the same lesson.
    Lesson::Changes all;
    all.tables = lesson->tables;
    all.tableCollection = lesson->tableCollection;
    all.flashCards = lesson->flashCards;
    all.miniStories = lesson->miniStories;
    all.buttons = lesson->buttons;
    all.exercises = lesson->exercises;
    fuzz::check(lesson->copyWith(all) == *lesson, "copyWith with the same lists changed the lesson");
    fuzz::check(lesson->copyWith({}) == *lesson, "copyWith with nothing given changed the lesson");
    return 0;
}
