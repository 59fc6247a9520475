// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A whole program world for widget tests: its own store, error log, lesson
// set and shell, in one temporary folder; nothing of the user's is touched.

#include "screens/app_context.h"
#include "services/error_log_service.h"
#include "services/lesson_set_swap.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "test_support.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct UiWorld
{
    // dir is declared first, so it exists before storage uses its path and is destroyed last,
    // after every member that writes into the folder.
    QTemporaryDir dir;
    StorageService storage{dir.filePath(QStringLiteral("prefs.sqlite"))};
    ErrorLogService errorLog;
    // These are created in the constructor body, after storage and errorLog are ready.
    std::unique_ptr<LocalizationService> localization;
    std::unique_ptr<LessonSetSwap> lessonSetSwap;
    Theme theme;
    // Members are destroyed in reverse order, so context goes before shell, and shell before
    // theme, while context still refers to both.
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<AppContext> context;
    // These record what the context's clipboard and URL callbacks receive, for tests to inspect.
    QStringList clipboard;
    QList<QUrl> openedUrls;

    UiWorld()
    {
        // The store is initialised before LocalizationService is built on top of it.
        storage.init();
        errorLog.startRun(dir.filePath(QStringLiteral("errors.txt")));
        // The bundle holds the English defaults only; lesson sets are custom.
        testsupport::writeFile(dir.filePath(QStringLiteral("bundle")), QStringLiteral("assets/en/ui.json"),
                               R"({"app_title":"Built-in","teaching":"ru","score_display":"Score:",)"
                               R"("overall_progress":"Overall progress:","settings_title":"Settings",)"
                               R"("reset_scores_confirm_confirm":"Reset","unload_lessons_confirm_dialog_cancel":"Cancel",)"
                               R"("scores_reset_success_snackbar":"Scores reset","cancel_button":"Cancel",)"
                               R"("unlock_button":"Unlock","incorrect_password_snackbar":"Wrong password",)"
                               R"("lessonset_unlocked_snackbar":"Unlocked","unlock_lessonset_title":"Unlock lesson set"})");
        localization = std::make_unique<LocalizationService>(storage, errorLog,
                                                             AssetBundle(dir.filePath(QStringLiteral("bundle"))));
        // The system language is fixed to "en" so the English bundle defaults are picked whatever
        // the host locale is.
        localization->setSystemLanguageProvider([] { return QStringLiteral("en"); });
        // Light is applied before the shell is built, so the shell starts in the light theme.
        theme.apply(false);
        shell = std::make_unique<AppShell>(theme);
        shell->resize(1000, 700);
        context.reset(new AppContext{*localization, storage, errorLog, *shell, theme,
                                     [this](const QUrl &u) {
                                         openedUrls << u;
                                         // Opening a URL only records it and reports success.
                                         return true;
                                     },
                                     [this](const QString &t) { clipboard << t; }, {}, {}});
        lessonSetSwap = std::make_unique<LessonSetSwap>(*localization, storage);
        // The swap service needs localization, so it is created after the context and attached
        // afterwards; the world keeps ownership and the context holds a plain pointer.
        context->lessonSetSwap = lessonSetSwap.get();
    }

    QString setPath() const { return dir.filePath(QStringLiteral("set")); }
    // rel is a path inside the set folder, e.g. "en/a.json".
    void writeSetFile(const QString &rel, const QByteArray &bytes) { testsupport::writeFile(setPath(), rel, bytes); }
    void loadSet() { localization->load(setPath()); }

    void show()
    {
        shell->show();
        // On failure QVERIFY returns from show only; the calling test records the failure but
        // keeps running.
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
    }

    Dialog *waitForDialog()
    {
        Dialog *dialog = nullptr;
        // QTRY_VERIFY returns void on failure, which this function cannot, so it sits in a void
        // lambda; dialog is reassigned on every retry and stays null if no dialog appears in time.
        [&] { QTRY_VERIFY((dialog = shell->currentDialog()) != nullptr); }();
        return dialog;
    }
    static void press(Dialog *dialog, const QString &text)
    {
        // The button is looked up by its visible text.
        QPushButton *button = dialog->button(text);
        QVERIFY2(button, qPrintable(QStringLiteral("no button ") + text));
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// A lesson document with `exercises` exercises of `questions` answered
// questions each.
inline QByteArray lessonDoc(const QString &id, int sortOrder, int exercises, int questions, bool exam = false,
                            const QByteArray &extra = {})
{
    // For exercises 2 and questions 1, ex becomes two
    // {"type":"fill","questions":[{"question":"q","hidden_answer":"a"}]} objects joined by a
    // comma; zero exercises leaves the array empty.
    QByteArray ex;
    for (int e = 0; e < exercises; ++e) {
        QByteArray qs;
        for (int q = 0; q < questions; ++q)
            qs += QByteArray(q ? "," : "") + R"({"question":"q","hidden_answer":"a"})";
        ex += QByteArray(e ? "," : "") + R"({"type":"fill","questions":[)" + qs + "]}";
    }
    // %3 is "is_exam":true, or nothing, and %5 is extra with a leading comma or nothing; the three
    // are substituted in one pass, so a percent sign inside them is not read as a placeholder.
    return QStringLiteral(R"({"lesson_id":"%1","lesson_name":"Lesson %1","sort_order":%2,%3"exercises":[%4]%5})")
        .arg(id)
        .arg(sortOrder)
        .arg(exam ? QStringLiteral(R"("is_exam":true,)") : QString(), QString::fromUtf8(ex),
             extra.isEmpty() ? QString() : QStringLiteral(",") + QString::fromUtf8(extra))
        .toUtf8();
}
