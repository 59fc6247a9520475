// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_set_swap.h"

#include "services/lesson_set_files.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/background_task.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"

#include <QFile>

#include <exception>

namespace {

// Reads the whole package into memory for installArchive: an open or read error throws Failure,
// and a file above maxUnpackedBytes throws PackageError before anything is read.
QByteArray readPackageFile(const QString &file, const LessonPackage::Limits &limits)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot open file, path = '%1' (%2)")
                                      .arg(file, in.errorString()));
    // Anything larger could only unpack beyond the budget.
    if (in.size() > limits.maxUnpackedBytes)
        throw LessonPackage::PackageError(QStringLiteral("The lesson set package is larger than %1 MB.")
                                              .arg(limits.maxUnpackedBytes >> 20));
    QByteArray bytes = in.readAll();
    // readAll() gives back whatever it got without signalling failure, so the device error is
    // checked afterwards.
    if (in.error() != QFileDevice::NoError)
        throw Failure::fileSystem(QStringLiteral("FileSystemException: Cannot read file, path = '%1' (%2)")
                                      .arg(file, in.errorString()));
    return bytes;
}

} // namespace

LessonSetSwap::LessonSetSwap(LocalizationService &localization, StorageService &storage, QObject *parent)
    : QObject(parent), m_localization(localization), m_storage(storage)
{
}

void LessonSetSwap::importPackage(const QString &lessonSetFolder, const QString &packageFile, QObject *receiver,
                                  Completion done)
{
    // Import passes no Progress, so the worker ignores the report function it is given.
    swapInBackground(
        Operation::Import, lessonSetFolder,
        [packageFile, lessonSetFolder](const std::function<void(int)> &) {
            // Default Limits, the same for the size check in readPackageFile and for unpacking.
            const LessonPackage::Limits limits;
            LessonPackage::installArchive(readPackageFile(packageFile, limits), lessonSetFolder, limits);
        },
        receiver, std::move(done), {});
}

void LessonSetSwap::resetToBuiltIn(const QString &lessonSetFolder, QObject *receiver, Completion done, Scores scores)
{
    // Taken on this thread and captured by value, so the worker uses its own AssetBundle object
    // instead of calling into m_localization.
    const AssetBundle assets = m_localization.assets();
    swapInBackground(
        Operation::Reset, lessonSetFolder,
        [assets, lessonSetFolder](const std::function<void(int)> &) {
            // replaceFolder hands over a staging folder to fill; copyAssets writes the built-in
            // set there and replaceFolder does the swap.
            LessonPackage::replaceFolder(lessonSetFolder, [&assets](const QString &staging) {
                LessonSetFiles::copyAssets(assets, staging);
            });
        },
        receiver, std::move(done), {}, scores);
}

void LessonSetSwap::installPackage(const QString &lessonSetFolder, const QByteArray &package,
                                   const LessonPackage::Limits &limits, QObject *receiver, Completion done,
                                   Progress progress)
{
    swapInBackground(
        Operation::Install, lessonSetFolder,
        [package, lessonSetFolder, limits](const std::function<void(int)> &report) {
            LessonPackage::installArchive(package, lessonSetFolder, limits, [&report](qint64 unpacked, qint64 total) {
                // A total of 0 is skipped to avoid dividing by zero; 3 MB unpacked of 12 MB
                // reports 250.
                if (total > 0)
                    report(int(unpacked * 1000 / total));
            });
        },
        receiver, std::move(done), std::move(progress));
}

void LessonSetSwap::restorePrevious(const QString &lessonSetFolder, QObject *receiver, Completion done)
{
    // No Scores argument, so swapInBackground's default Reset applies and followUp resets all
    // scores.
    swapInBackground(
        Operation::Restore, lessonSetFolder,
        [lessonSetFolder](const std::function<void(int)> &) { LessonPackage::restoreFolder(lessonSetFolder); }, receiver,
        std::move(done), {});
}

bool LessonSetSwap::hasRestorableCopy(const QString &lessonSetFolder)
{
    // An empty folder name answers false without asking LessonPackage.
    return !lessonSetFolder.isEmpty() && LessonPackage::hasRestorableCopy(lessonSetFolder);
}

void LessonSetSwap::swapInBackground(Operation operation, const QString &folder,
                                     std::function<void(const std::function<void(int)> &report)> work,
                                     QObject *receiver, Completion done, Progress progress, Scores scores)
{
    // The QPointer becomes null once `receiver` is destroyed; both progress and `done` check it,
    // so neither reaches a caller that is gone.
    const QPointer<QObject> caller(receiver);
    std::function<void(int)> onProgress;
    if (progress)
        onProgress = [caller, progress = std::move(progress)](int permille) {
            if (caller)
                progress(permille);
        };
    // The outcome is handled in this object's context, not the caller's: the
    // follow-up steps must run even when the caller is gone.
    runInBackground<void>(
        this,
        [work = std::move(work)](const auto &report) { work([&report](int permille) { report(permille); }); },
        [this, operation, folder, scores, caller, done = std::move(done)](QFuture<void> future) {
            // Starts as Failed with swapped false; only the try block below can change that to
            // Swapped.
            Outcome outcome;
            outcome.operation = operation;
            try {
                // waitForFinished() rethrows an exception from the worker, so a failed swap is
                // caught before `swapped` is set, while a failing follow-up is caught after it,
                // giving Failed with swapped true.
                future.waitForFinished();
                outcome.swapped = true;
                followUp(operation, folder, scores);
                outcome.result = Outcome::Result::Swapped;
            } catch (const LessonPackage::InvalidLessonSet &e) {
                outcome.result = Outcome::Result::Invalid;
                outcome.failureText = e.text();
            } catch (const std::exception &e) {
                outcome.result = Outcome::Result::Failed;
                outcome.failureText = LessonPackage::failureText(e);
            } catch (...) {
                outcome.result = Outcome::Result::Failed;
                outcome.failureText = QStringLiteral("Exception: unknown failure");
            }
            if (!outcome.ok())
                diag(QStringLiteral("Lesson-set swap failed: ") + outcome.failureText);
            // Emitted whenever the folder was replaced, even if a follow-up step threw, so
            // listeners reload against the new folder.
            if (outcome.swapped)
                emit swapped(operation);
            // Exceptions from `done` are caught and logged here so they never leave this handler.
            if (caller && done) {
                try {
                    done(outcome);
                } catch (const std::exception &e) {
                    diag(QStringLiteral("Reporting a lesson-set swap failed: ") + QString::fromUtf8(e.what()));
                } catch (...) {
                    diag(QStringLiteral("Reporting a lesson-set swap failed."));
                }
            }
        },
        std::move(onProgress));
}

void LessonSetSwap::followUp(Operation operation, const QString &folder, Scores scores)
{
    // Every step runs even when one before it failed: a store that cannot be
    // written must not leave the old set loaded over the new folder. The
    // first failure is reported.
    std::exception_ptr first;
    // Runs one step, keeps only the first exception and lets the later steps run.
    auto step = [&first](auto &&body) {
        try {
            body();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    auto resetScores = [this, scores] {
        if (scores == Scores::Reset)
            m_storage.resetAllScores();
    };
    auto load = [this, &folder] { m_localization.load(folder); };
    auto storePath = [this, &folder] { m_storage.setCustomLessonSetPath(folder); };
    // Reset and Restore store the path before loading; Install loads first and stores the path
    // last. Every step still runs, so the order decides what has changed when a later step runs
    // and which failure is reported.
    switch (operation) {
    case Operation::Import:
        // An import leaves the stored custom lesson-set path as it was.
        step(resetScores);
        step(load);
        break;
    case Operation::Reset:
    case Operation::Restore:
        step(storePath);
        step(resetScores);
        step(load);
        break;
    case Operation::Install:
        step(resetScores);
        step(load);
        step(storePath);
        break;
    }
    // Rethrown into swapInBackground's handler, which reports Failed while `swapped` stays true.
    if (first)
        std::rethrow_exception(first);
}
