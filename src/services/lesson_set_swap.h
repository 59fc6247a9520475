// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/lesson_package.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class ErrorLogService;
class LocalizationService;
class StorageService;

// Puts a new lesson set in place of the lesson-set folder and brings the rest
// of the program in line with it: import of a package file, reset to a copy
// of the built-in set, installation of a downloaded package.
//
// Each operation runs its file work on a worker thread and swaps the folder
// all or nothing (LessonPackage::replaceFolder). Once the swap is done, its
// follow-up steps (scores reset, custom lesson-set path stored, the set
// loaded into LocalizationService) always run, on this object's thread,
// whether or not the screen that started it is still there: disk,
// preferences and the loaded set never disagree. Only the report to the
// caller depends on the caller: `done` runs while `receiver` exists, and the
// caller decides what to show and when. A swap that is refused or fails
// before the folder was replaced changes nothing.
//
// The service keeps no state between operations and lives for the run.
class LessonSetSwap : public QObject
{
    Q_OBJECT
public:
    enum class Operation { Import, Reset, Install, Restore };

    struct Outcome {
        enum class Result {
            Swapped,   // the new set is in place and loaded
            Invalid,   // the package holds no en/ui.json; nothing changed
            Failed,    // failureText says why; nothing changed unless `swapped`
        };
        Operation operation = Operation::Import;
        Result result = Result::Failed;
        // The failure's text form ("Exception: ...", "FileSystemException: ...").
        QString failureText;
        // Whether the folder was replaced (also when a follow-up step failed).
        bool swapped = false;

        bool ok() const { return result == Result::Swapped; }
    };
    using Completion = std::function<void(const Outcome &outcome)>;
    // Unpacking progress in thousandths, on this object's thread.
    using Progress = std::function<void(int permille)>;

    LessonSetSwap(LocalizationService &localization, StorageService &storage, QObject *parent = nullptr);

    // Import (the lesson list's side menu): reads the package file, swaps it
    // in, resets all scores and loads the folder. The stored custom
    // lesson-set path is left as it was.
    void importPackage(const QString &lessonSetFolder, const QString &packageFile, QObject *receiver,
                       Completion done);
    // What a reset does to the stored scores and XP.
    enum class Scores {
        Reset, // the learner starts the fresh set anew
        Keep,  // the set goes on under the same lesson ids (the editor's editable copy of the built-in set)
    };
    // Reset: a fresh copy of the built-in set is swapped in, stored as the
    // custom lesson set, scores reset (unless kept) and the folder loaded.
    // Also the way the editor gets an editable copy of the built-in set.
    void resetToBuiltIn(const QString &lessonSetFolder, QObject *receiver, Completion done,
                        Scores scores = Scores::Reset);
    // Installation of a downloaded package: swapped in, scores reset, the
    // folder loaded and stored as the custom lesson set.
    void installPackage(const QString &lessonSetFolder, const QByteArray &package, const LessonPackage::Limits &limits,
                        QObject *receiver, Completion done, Progress progress = {});
    // Every swap keeps the set it replaced as a restorable copy (one level).
    // Restoring swaps that copy back in (the set it replaces becomes the
    // copy in turn), stores the folder as the custom lesson set, resets all
    // scores, as the swap that replaced it did, and loads the folder.
    void restorePrevious(const QString &lessonSetFolder, QObject *receiver, Completion done);
    static bool hasRestorableCopy(const QString &lessonSetFolder);

signals:
    // A swap and its follow-up steps are done (also when no receiver is left).
    void swapped(LessonSetSwap::Operation operation);

private:
    void swapInBackground(Operation operation, const QString &folder,
                          std::function<void(const std::function<void(int)> &report)> work, QObject *receiver,
                          Completion done, Progress progress, Scores scores = Scores::Reset);
    void followUp(Operation operation, const QString &folder, Scores scores);

    LocalizationService &m_localization;
    StorageService &m_storage;
};
