// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/app_context.h"
#include "services/error_log_service.h"
#include "utils/asset_bundle.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class LessonSetSwap;
class LocalizationService;
class StorageService;
class Theme;
class AppShell;
class AudioPlayerService;
class ExamProvider;
class ExchangeClient;
class ExamResultQueue;
class QtTimerSource;
class ReviewStore;
class QtFileDialogs;
class QLockFile;
class QWidget;
class TtsService;

// The application entry: prepares the services of the run in their fixed
// order, loads the active lesson set and builds the root window (the lesson
// list in the main window, or the fatal start-up error screen).
class WordmereApp : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString storePath;              // "" = the platform's application-data folder
        QString tempDir;                // "" = the system's temporary folder (the log goes in a private folder in it)
        QString assetRoot = QStringLiteral(":/");
        std::function<void(const QString &)> setClipboardText; // "" = the system clipboard
        std::function<bool(const QUrl &)> openUrl;             // "" = the system's handler
        QString lessonSetsFolder;       // "" = "lessonsets" in the documents folder
    };

    WordmereApp(Theme &theme, Options options, QStringList arguments = {}, QObject *parent = nullptr);
    ~WordmereApp() override;

    // Preferences store, error log, stored lesson-set folder. Throws Failure;
    // the caller reports it and ends the program without touching any data.
    void initialise();
    // Loads the lesson set and returns the root window (the caller owns it).
    QWidget *start();

    LocalizationService &localization() const { return *m_localization; }
    StorageService &storage() const { return *m_storage; }
    ErrorLogService &errorLog() { return m_errorLog; }
    AppContext *context() const { return m_context.get(); }
    TtsService &tts() const { return *m_tts; }
    ExamProvider &exam() const { return *m_exam; }
    const QString &errorLogPath() const { return m_errorLogPath; }
    const std::optional<QString> &customLessonSetPath() const { return m_customPath; }

private:
    QWidget *buildMainWindow();

    Theme &m_theme;
    Options m_options;
    QStringList m_arguments; // handed over by the host; nothing uses them
    std::unique_ptr<StorageService> m_storage;
    ErrorLogService m_errorLog;
    std::unique_ptr<LocalizationService> m_localization;
    std::unique_ptr<TtsService> m_tts;
    std::unique_ptr<AudioPlayerService> m_audio;
    std::unique_ptr<QtTimerSource> m_timers;
    std::unique_ptr<ExamProvider> m_exam;
    std::unique_ptr<ExchangeClient> m_exchange;
    std::unique_ptr<LessonSetSwap> m_lessonSetSwap;
    std::unique_ptr<ExamResultQueue> m_examResults;
    std::unique_ptr<ReviewStore> m_review;
    std::unique_ptr<QtFileDialogs> m_fileDialogs;
    std::unique_ptr<AppContext> m_context;
    QString m_errorLogPath;
    std::shared_ptr<QLockFile> m_errorLogLock; // keeps other running copies off this run's log
    std::optional<QString> m_customPath;
};
