// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"
#include "services/review_store.h"

#include <QList>
#include <QString>
#include <QStringList>

// Where review items meet the lessons of the loaded set: which items a
// question makes, which items the set still has, and the questions a review
// session shows. Pure: no storage, no widgets.
namespace review {

// Every item key the lessons' exercises can make in `lessonSet`: what
// ReviewStore::keepOnly keeps when the set is loaded again.
QList<ReviewItemKey> keysOf(const QString &lessonSet, const QList<LessonPtr> &lessons);

// Tidies the set's items when it is loaded: drops the items of questions the
// lessons no longer have (ReviewStore::keepOnly). Quick when nothing changed:
// the keys' fingerprint is kept, and items are only ever made from the
// lessons loaded, so the same keys cannot leave any item behind. Items
// checked in another locale of the set are left alone (their questions are
// translated, not gone). Returns how many were dropped, -1 when not checked,
// kNeedsContent when the questions changed but some lessons are outlines:
// call again once every lesson has its content.
constexpr int kNeedsContent = -2;
int tidyOnLoad(ReviewStore &store, const QString &lessonSet, const QString &locale, const QList<LessonPtr> &lessons);

// One question of a review session: a copy of its exercise holding only that
// question, in its own lesson, at its place in the lesson's list (so that the
// answer is recorded under the item's key). It scores nothing.
struct Step
{
    LessonPtr lesson;
    Exercise exercise;
    int exerciseIndex = -1;
};

// The questions of `items`, in the items' order, each question once (the
// pairs of one match question are one step). Items whose lesson, exercise or
// question the set no longer has are left out.
QList<Step> stepsFor(const QList<LessonPtr> &lessons, const QList<ReviewItem> &items);

} // namespace review
