// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class AppShell;
class AudioPlayerService;
class ExamProvider;
class ExamResultQueue;
class ExchangeClient;
class LessonSetSwap;
class ReviewStore;
class TimerSource;
class TtsService;
class ErrorLogService;
class LocalizationService;
class Screen;
class StorageService;
class Theme;
class QWidget;

// The platform's file-open and file-save dialogs, behind one seam: the
// program uses QtFileDialogs, tests answer in advance. A filter is in
// QFileDialog's form, e.g. "Zip archives (*.zip)". Nothing means cancelled.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<QString> openFile(QWidget *parent, const QString &title, const QString &filter) = 0;
    virtual std::optional<QString> saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                                            const QString &filter) = 0;
};

// What every screen is handed: the services of the run and the shell it lives
// in. Screens keep a reference; the context outlives them all.
struct AppContext
{
    LocalizationService &localization;
    StorageService &storage;
    ErrorLogService &errorLog;
    AppShell &shell;
    Theme &theme;

    // Opens a web or mailto address in the system's handler; false on failure.
    std::function<bool(const QUrl &)> openUrl;
    // Puts text on the clipboard.
    std::function<void(const QString &)> setClipboardText;
    // Screens that come with later features: left empty until they exist, and
    // the places that open them do nothing meanwhile.
    std::function<Screen *(const LessonPtr &lesson, const std::optional<QString> &studentName)> makeLessonScreen;
    std::function<Screen *()> makeCatalogueScreen;

    // Speech and sound; the program always sets them, tests only when they
    // need them (media.h does nothing while they are absent).
    TtsService *tts = nullptr;
    AudioPlayerService *audio = nullptr;

    // The pauses and countdowns of exercises and exams (virtual in tests),
    // the exam session of the run and the lesson-exchange client.
    TimerSource *timers = nullptr;
    ExamProvider *exam = nullptr;
    ExchangeClient *exchange = nullptr;
    // Exam results on their way to the server and those kept for another
    // try; outlives every screen. Nothing is posted while it is unset.
    ExamResultQueue *examResults = nullptr;

    // Where import, reset and installation put a lesson set ("lessonsets" in
    // the documents folder in the program), and the file dialogs; the package
    // entries of the side menu do nothing while either is unset.
    QString lessonSetsFolder = {};
    FileDialogs *fileDialogs = nullptr;
    // Import, reset and installation swap the lesson set in
    // lessonSetsFolder through this one service; the program and the test
    // world always set it.
    LessonSetSwap *lessonSetSwap = nullptr;
    // Review items and their history, in the preferences file. Unset (or a
    // store that could not open) records nothing and offers no review.
    ReviewStore *review = nullptr;
};
