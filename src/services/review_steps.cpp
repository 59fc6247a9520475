// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/review_steps.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace review {

// Walks each non-null lesson, each exercise by its position in the lesson's list, and each
// question in it, and adds one key per part that Lesson::questionParts gives for the exercise's
// type. A question with three parts gives three keys that differ only in part. The position, not
// an id, ties a key to its exercise, so moving an exercise within its lesson changes its keys.
QList<ReviewItemKey> keysOf(const QString &lessonSet, const QList<LessonPtr> &lessons)
{
    QList<ReviewItemKey> keys;
    for (const LessonPtr &lesson : lessons) {
        // Null entries are skipped here as in tidyOnLoad and stepsFor, so a list with gaps is
        // accepted.
        if (!lesson)
            continue;
        for (qsizetype e = 0; e < lesson->exercises.size(); ++e) {
            const Exercise &exercise = lesson->exercises.at(e);
            for (const Question &question : exercise.questions) {
                for (const QString &part : Lesson::questionParts(exercise.type, question))
                    keys.append(ReviewItemKey{lessonSet, lesson->lessonId, int(e), question.question, part});
            }
        }
    }
    return keys;
}

// The steps run in this order: the locale gate, the fingerprint compare, the empty-store shortcut,
// the outline gate, and only then keepOnly. The fingerprint is stored only after keepOnly returns,
// so if keepOnly throws, the next load checks again.
int tidyOnLoad(ReviewStore &store, const QString &lessonSet, const QString &locale, const QList<LessonPtr> &lessons)
{
    const QString checked = store.checkedLocale(lessonSet);
    if (!checked.isEmpty() && checked != locale)
        return -1;
    // The first check of a set pins its locale, and later calls with another locale stop at the
    // test above.
    if (checked.isEmpty())
        store.setCheckedLocale(lessonSet, locale);
    // Order-free, so that lessons loaded in another order agree; outlines
    // carry their lesson's share, so an unchanged large set is checked
    // without reading its lessons.
    quint64 fingerprint = 0x9E3779B97F4A7C15ULL;
    bool outlines = false;
    for (const LessonPtr &lesson : lessons) {
        if (!lesson)
            continue;
        // Unsigned addition wraps modulo 2^64, so the total is the same for any order of lessons.
        fingerprint += lesson->questionsFingerprint();
        outlines = outlines || !lesson->hasContent();
    }
    // The cast keeps all 64 bits, so the compare is exact. A set never checked reads 0, because an
    // invalid QVariant converts to 0.
    if (store.checkedKeys(lessonSet) == qint64(fingerprint))
        return 0;
    // With no items in the set nothing can be dropped, so outlines do not matter and the
    // fingerprint is recorded at once.
    if (store.itemCount(lessonSet) == 0) {
        store.setCheckedKeys(lessonSet, qint64(fingerprint));
        return 0;
    }
    // keepOnly is reached only when every lesson has content, since the keys it keeps are built
    // from the lessons' exercises.
    if (outlines)
        return kNeedsContent;
    const int dropped = store.keepOnly(lessonSet, keysOf(lessonSet, lessons));
    store.setCheckedKeys(lessonSet, qint64(fingerprint));
    return dropped;
}

// Indexes lessons by id and keeps the first lesson with a given id. Each item must still find its
// lesson, an exercise index in range, a question with the same text and its part among that
// question's parts. Items that fail are skipped silently.
QList<Step> stepsFor(const QList<LessonPtr> &lessons, const QList<ReviewItem> &items)
{
    QHash<QString, LessonPtr> byId;
    for (const LessonPtr &lesson : lessons) {
        if (lesson && !byId.contains(lesson->lessonId))
            byId.insert(lesson->lessonId, lesson);
    }
    QList<Step> steps;
    QSet<QString> taken;
    for (const ReviewItem &item : items) {
        const LessonPtr lesson = byId.value(item.key.lessonId);
        if (!lesson || item.key.exerciseIndex < 0 || item.key.exerciseIndex >= lesson->exercises.size())
            continue;
        const Exercise &exercise = lesson->exercises.at(item.key.exerciseIndex);
        const auto question = std::find_if(exercise.questions.begin(), exercise.questions.end(),
                                           [&](const Question &q) { return q.question == item.key.question; });
        if (question == exercise.questions.end() || !Lesson::questionParts(exercise.type, *question).contains(item.key.part))
            continue;
        // The step identity leaves out the part, so items for several parts of one question
        // collapse into the first one met.
        const QString id = item.key.lessonId + QChar(0x1F) + QString::number(item.key.exerciseIndex) + QChar(0x1F)
                         + item.key.question;
        if (taken.contains(id))
            continue;
        taken.insert(id);
        Step step{lesson, exercise, item.key.exerciseIndex};
        // The copied exercise keeps only the found question; the lesson is shared through the
        // pointer and is not modified.
        step.exercise.questions = {*question};
        // Practice of what was learnt: no lesson XP rides on it.
        step.exercise.isXpExercise = false;
        step.exercise.associatedLessonId.reset();
        steps.append(std::move(step));
    }
    return steps;
}

} // namespace review
