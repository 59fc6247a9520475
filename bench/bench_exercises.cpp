// SPDX-License-Identifier: GPL-3.0-or-later
// wordmere_bench_exercises [--questions N] [--pairs N] [--runs N]
//
// The exercise screens under load, in ms (median and worst of --runs):
//   open     building a multiple-choice screen over an exercise of N
//            questions (default 1,000), laid out and painted once;
//   advance  answering a question and moving to the next one (judging,
//            recording, the pause run at once, the new question built,
//            laid out and painted);
//   store    the score write alone, as an answer makes it
//            (StorageService::setExerciseScore on the preferences file in
//            the temporary folder), the part of an advance that waits for
//            the disk;
//   frame    one auto-scroll frame of a match question with --pairs pairs
//            (default 50) while a chip is held at the bottom edge, with the
//            repaint it causes.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "bench_support.h"
#include "providers/exam_provider.h"
#include "screens/app_context.h"
#include "screens/exercise_screen.h"
#include "screens/exercises/match_exercise.h"
#include "services/error_log_service.h"
#include "services/exercise_session.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/asset_bundle.h"
#include "utils/timer_source.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::elapsedMs;
using bench::report;

void settle(QWidget *widget)
{
    QCoreApplication::processEvents();
    widget->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int questions = 1000;
    int pairs = 50;
    int runs = 20;
    bench::readIntOptions(app.arguments(), {{"--questions", &questions, 2}, {"--pairs", &pairs, 1}, {"--runs", &runs, 1}});

    bench::Services services;
    StorageService &storage = services.storage;
    ErrorLogService &errorLog = services.errorLog;
    LocalizationService &localization = services.localization;
    Theme theme;
    theme.apply(false);
    AppShell shell(theme);
    shell.resize(1280, 720);
    ManualTimerSource timers;
    ExamProvider exam(timers);
    AppContext context{localization, storage, errorLog, shell, theme, {}, {}, {}, {}};
    context.timers = &timers;
    context.exam = &exam;
    shell.show();
    shell.navigator().push(new Screen);
    QCoreApplication::processEvents();

    auto lesson = std::make_shared<Lesson>();
    lesson->lessonId = QStringLiteral("bench");
    Exercise options;
    options.type = ExerciseType::Options;
    options.title = QStringLiteral("Choose");
    for (int i = 0; i < questions; ++i) {
        Question q;
        q.question = QStringLiteral("Question number %1: which form fits here?").arg(i);
        q.answerText = QStringLiteral("answer %1").arg(i);
        q.hint = QStringLiteral("Think about it");
        q.choices = {*q.answerText, QStringLiteral("wrong a"), QStringLiteral("wrong b"), QStringLiteral("wrong c")};
        options.questions.append(q);
    }
    Exercise match;
    match.type = ExerciseType::Match;
    {
        Question q;
        QStringList left, right;
        for (int i = 0; i < pairs; ++i) {
            left << QStringLiteral("left item %1").arg(i);
            right << QStringLiteral("right %1").arg(i);
        }
        q.leftItems = left;
        q.rightItems = right;
        match.questions.append(q);
    }
    lesson->exercises = {options, match};

    std::vector<double> openMs, advanceMs, storeMs, frameMs;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        ExerciseScreen *screen = makeExerciseScreen(context, lesson, &lesson->exercises[0]);
        shell.navigator().push(screen);
        settle(&shell);
        openMs.push_back(elapsedMs(timer));

        timer.restart();
        screen->session().answerChoice(screen->session().answer());
        timers.advance(800);
        settle(&shell);
        advanceMs.push_back(elapsedMs(timer));
        shell.navigator().pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    for (int run = 0; run < runs * 10; ++run) {
        QElapsedTimer timer;
        timer.start();
        storage.setExerciseScore(lesson->lessonId, 0, run % questions + 1);
        storeMs.push_back(elapsedMs(timer));
    }

    auto *matchScreen = qobject_cast<MatchExerciseScreen *>(makeExerciseScreen(context, lesson, &lesson->exercises[1]));
    shell.navigator().push(matchScreen);
    settle(&shell);
    QScrollBar *bar = matchScreen->scrollArea()->verticalScrollBar();
    const QPoint bottom = matchScreen->mapToGlobal(QPoint(10, matchScreen->height() - 5));
    for (int run = 0; run < runs * 10; ++run) {
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        matchScreen->match().setDragPosition(bottom);
        QElapsedTimer timer;
        timer.start();
        matchScreen->match()._handleTick();
        matchScreen->repaint();
        frameMs.push_back(elapsedMs(timer));
    }
    std::printf("exercise of %d questions, match of %d pairs\n", questions, pairs);
    report("open", openMs);
    report("advance", advanceMs);
    report("store", storeMs);
    report("frame", frameMs);
    return 0;
}
