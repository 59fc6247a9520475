// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/lesson_package.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class ExchangeClient;
class LessonSetSwap;

// Downloads a lesson-set package and makes it the active lesson set: the
// package replaces the lesson-set folder all or nothing (a refused or broken
// package leaves the folder and the loaded lesson set as they were), the
// scores are reset, the folder is loaded and stored as the custom lesson set.
//
// The download runs on the network, the unpacking on a worker thread
// (LessonSetSwap). A calling screen that goes away during the download ends
// the install before anything changes; once the swap has begun, the scores,
// the stored path and the loaded set follow it whether or not the screen is
// still there, and only the messages are left out. One service serves any
// number of installs; it keeps no state between them.
class LessonInstallationService : public QObject
{
    Q_OBJECT
public:
    enum class Stage { Downloading, Unpacking };
    // Progress of the stage: bytes (or thousandths while unpacking) done and
    // in all; total is -1 while unknown.
    using Progress = std::function<void(Stage stage, qint64 done, qint64 total)>;
    // A transient message for the calling screen, shown for `milliseconds`.
    using ShowSnackBar = std::function<void(const QString &text, int milliseconds)>;
    // The outcome: true when the lesson set was installed and loaded.
    using Completion = std::function<void(bool installed)>;

    struct Callbacks {
        ShowSnackBar showSnackBar;
        Completion done;
        Progress progress = {};
    };

    LessonInstallationService(ExchangeClient &client, LessonSetSwap &swap, QString lessonSetsFolder,
                              QObject *parent = nullptr);

    // Installs the package at `address`. While `screen` exists its callbacks
    // run on this service's thread: snack bars for the outcome, and `done`
    // exactly once. When `screen` goes away first, nothing more is shown and
    // `done(false)` still runs (it must not touch the screen); a download
    // still under way is then not installed. Failures never escape.
    void installLessonSet(QPointer<QObject> screen, const QUrl &address, Callbacks callbacks);

    static constexpr int kSuccessSnackBarMs = 4000;
    static constexpr int kFailureSnackBarMs = 4000;

    const QString &lessonSetsFolder() const { return m_folder; }
    void setLimits(const LessonPackage::Limits &limits) { m_limits = limits; }

private:
    void unpack(QPointer<QObject> screen, const QByteArray &package, const std::shared_ptr<Callbacks> &callbacks);
    void fail(QPointer<QObject> screen, const QString &failureText, const std::shared_ptr<Callbacks> &callbacks);

    ExchangeClient &m_client;
    LessonSetSwap &m_swap;
    QString m_folder;
    LessonPackage::Limits m_limits;
};
