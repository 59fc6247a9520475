// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QList>

class StorageService;

// The progress of the lesson list, read from the progress store: what the
// header and the lesson tiles show, and which lessons are locked.
//
// The lock chain: the first lesson that is not an exam is open, and each
// later one opens when the non-exam lesson before it is complete. Exams are
// never locked, add no points and leave the chain as it is. A lesson is
// complete when its current scores, or the best scores its exercises have
// reached, add up to exactly its storable score (a sum above it, after
// questions were removed, does not count). The best scores keep it complete
// when a mastered exercise is opened again, which resets its current score
// to 0: a learner who only looked must not lose the lessons they had opened.
namespace LessonProgress {

struct Lesson {
    int sum = 0;     // the current stored scores added up
    int bestSum = 0; // the best scores added up
    int xp = 0;
    bool locked = false;
};

struct Summary {
    QList<Lesson> lessons; // one per lesson, in list order
    int earned = 0;        // current scores of the non-exam lessons
    int possible = 0;      // storable scores of the non-exam lessons
    int totalXp = 0;       // XP of every lesson, exams included
};

// Reads every score, best score and XP of `lessons`; failures of the store
// pass to the caller.
Summary compute(const QList<LessonPtr> &lessons, const StorageService &storage);

} // namespace LessonProgress
