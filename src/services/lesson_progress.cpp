// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_progress.h"

#include "services/storage_service.h"

#include <algorithm>

namespace LessonProgress {

// Walks the lessons in order, adding each one's stored XP to the total. Only non-exam lessons
// count towards earned and possible scores. Every lesson, exams included, gets one entry.
Summary compute(const QList<LessonPtr> &lessons, const StorageService &storage)
{
    Summary summary;
    summary.lessons.reserve(lessons.size());
    // Starts true so the first non-exam lesson is never locked. Exams neither lock nor change it.
    bool previousComplete = true;
    for (const LessonPtr &lesson : lessons) {
        Lesson progress;
        progress.xp = storage.getLessonXp(lesson->lessonId);
        summary.totalXp += progress.xp;
        for (int i = 0; i < int(lesson->exerciseCount()); ++i) {
            const int current = storage.getExerciseScore(lesson->lessonId, i);
            progress.sum += current;
            // Scores stored before best scores were kept have no best yet.
            progress.bestSum += std::max(current, storage.getBestExerciseScore(lesson->lessonId, i));
        }
        if (!lesson->exam()) {
            const int total = lesson->storableScore();
            summary.possible += total;
            summary.earned += progress.sum;
            progress.locked = !previousComplete;
            // The next lesson unlocks once either the current or the best sum reaches the full
            // score: current 8 of 10 with best 10 still unlocks it.
            previousComplete = progress.sum == total || progress.bestSum == total;
        }
        summary.lessons.append(progress);
    }
    return summary;
}

} // namespace LessonProgress
