// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/wordmere_app.h"

#include "providers/exam_provider.h"
#include "screens/editor/editor_screen.h"
#include "screens/exam_announcer.h"
#include "screens/exam_result_screen.h"
#include "screens/get_lessons_screen.h"
#include "screens/lesson_details_screen.h"
#include "screens/lesson_list_screen.h"
#include "screens/qt_file_dialogs.h"
#include "screens/startup_error_screen.h"
#include "services/audio_player_service.h"
#include "services/exam_result_queue.h"
#include "services/exchange_client.h"
#include "services/lesson_package.h"
#include "services/lesson_set_swap.h"
#include "services/lesson_set_files.h"
#include "services/localization_service.h"
#include "services/review_store.h"
#include "services/storage_service.h"
#include "services/tts_service.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/timer_source.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The main window: the shell with the lesson list as its home screen, titled
// with the lesson set's app_title.
class MainWindow : public QWidget
{
public:
    MainWindow(AppContext &context, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("mainWindow"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&context.shell);
        context.shell.setParent(this);
        setWindowTitle(context.localization.appTitle());
        const auto retitle = [this, &context] { setWindowTitle(context.localization.appTitle()); };
        QObject::connect(&context.localization, &LocalizationService::changed, this, retitle);
        QObject::connect(&context.localization, &LocalizationService::loaded, this, retitle);
        resize(1280, 720);
        move(10, 10);
        EditorScreen::guardWindowClose(context, this);
    }
};

} // namespace

WordmereApp::WordmereApp(Theme &theme, Options options, QStringList arguments, QObject *parent)
    : QObject(parent), m_theme(theme), m_options(std::move(options)), m_arguments(std::move(arguments))
{
    if (!m_options.setClipboardText)
        m_options.setClipboardText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (m_options.lessonSetsFolder.isEmpty())
        m_options.lessonSetsFolder = LessonSetFiles::defaultLessonSetsFolder();
}

WordmereApp::~WordmereApp()
{
    if (m_exam)
        m_exam->dispose();
}

void WordmereApp::initialise()
{
    m_storage = std::make_unique<StorageService>(m_options.storePath.isEmpty() ? StorageService::defaultPath()
                                                                               : m_options.storePath);
    m_storage->init();
    // The log lives in a folder of this user's own, in a file of this run's
    // own: other users and other running copies neither block nor empty it.
    const QString temp = m_options.tempDir.isEmpty() ? QDir::tempPath() : m_options.tempDir;
    ErrorLogService::RunFile runFile = ErrorLogService::claimRunFile(temp);
    m_errorLogLock = std::move(runFile.lock);
    m_errorLogPath = runFile.path;
    m_errorLog.startRun(m_errorLogPath);
    m_customPath = m_storage->getCustomLessonSetPath();
}

QWidget *WordmereApp::start()
{
    try {
        m_localization = std::make_unique<LocalizationService>(*m_storage, m_errorLog, AssetBundle(m_options.assetRoot));
        m_localization->setOutlineCacheFolder(LocalizationService::defaultOutlineCacheFolder());
        // A package install cut short (the program ended half-way) may have
        // left the lesson set beside its folder: put it back before loading.
        try {
            LessonPackage::recoverInterruptedInstall(m_options.lessonSetsFolder);
        } catch (const LessonPackage::PackageError &e) {
            diag(QStringLiteral("Lesson-set folder not checked: ") + e.message());
        }
        m_localization->load(m_customPath);
        // Speech follows the language the loaded set teaches. Neither service
        // starts anything until it is first asked to speak or play.
        m_tts = std::make_unique<TtsService>();
        m_tts->setLanguage(m_localization->teachingLanguage());
        m_audio = std::make_unique<AudioPlayerService>(*m_localization);
        m_timers = std::make_unique<QtTimerSource>();
        m_exam = std::make_unique<ExamProvider>(*m_timers);
        m_exchange = std::make_unique<ExchangeClient>(ExchangeClient::defaultBaseUrl());
        m_lessonSetSwap = std::make_unique<LessonSetSwap>(*m_localization, *m_storage);
        m_examResults = std::make_unique<ExamResultQueue>(*m_storage, m_exchange.get());
        // Review lives beside the scores; a store that cannot open costs the
        // learner the review, never the lessons.
        m_review = std::make_unique<ReviewStore>(m_storage->databasePath(), ReviewClock::system());
        try {
            m_review->init();
        } catch (const Failure &e) {
            diag(QStringLiteral("Review is off for this run: ") + e.toString());
        }
        return buildMainWindow();
    } catch (const Failure &e) {
        return new StartupErrorScreen(e.toString(), QStringLiteral("at start-up, while loading the lesson set"),
                                      m_errorLog.content(), m_options.setClipboardText);
    } catch (const std::exception &e) {
        return new StartupErrorScreen(QString::fromUtf8(e.what()),
                                      QStringLiteral("at start-up, while loading the lesson set"),
                                      m_errorLog.content(), m_options.setClipboardText);
    }
}

QWidget *WordmereApp::buildMainWindow()
{
    auto *shell = new AppShell(m_theme);
    m_context.reset(new AppContext{*m_localization, *m_storage, m_errorLog, *shell, m_theme, m_options.openUrl,
                                   m_options.setClipboardText, {}, {}, m_tts.get(), m_audio.get()});
    AppContext &context = *m_context;
    context.timers = m_timers.get();
    context.exam = m_exam.get();
    context.exchange = m_exchange.get();
    context.examResults = m_examResults.get();
    m_fileDialogs = std::make_unique<QtFileDialogs>();
    context.lessonSetsFolder = m_options.lessonSetsFolder;
    context.fileDialogs = m_fileDialogs.get();
    context.lessonSetSwap = m_lessonSetSwap.get();
    context.review = m_review && m_review->isOpen() ? m_review.get() : nullptr;
    ExamResultScreen::showResultsWhenExamsEnd(context);
    announceExamLastMinute(context);
    // Results kept from a run whose network was down go out once the window
    // is up; nothing waits for them.
    QTimer::singleShot(3000, shell, [queue = QPointer<ExamResultQueue>(m_examResults.get())] {
        if (queue)
            queue->resendAll();
    });
    m_context->makeLessonScreen = [&context](const LessonPtr &lesson, const std::optional<QString> &studentName) {
        return new LessonDetailsScreen(context, lesson, studentName);
    };
    m_context->makeCatalogueScreen = [&context] { return new GetLessonsScreen(context); };
    auto *window = new MainWindow(*m_context);
    shell->navigator().push(new LessonListScreen(*m_context));
    return window;
}
