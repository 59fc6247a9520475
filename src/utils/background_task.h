// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// Runs `work` on the global thread pool so that the interface thread stays
// free, and hands its outcome to `done` on the thread of `context`, only while
// `context` exists. `done` receives the finished future: result() (or
// waitForFinished() for void) rethrows what `work` threw. `work` gets a
// reporter for progress in thousandths (0-1000, rising); `onProgress` sees
// it, thinned out, on the thread of `context`.
//
// `work` must not touch objects of the interface thread: it gets copies.
template <typename T, typename Work, typename Done>
void runInBackground(QObject *context, Work work, Done done, std::function<void(int permille)> onProgress = {})
{
    auto promise = std::make_shared<QPromise<T>>();
    auto *watcher = new QFutureWatcher<T>(context);
    if (onProgress)
        QObject::connect(watcher, &QFutureWatcherBase::progressValueChanged, context, std::move(onProgress));
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->future());
    });
    promise->start();
    promise->setProgressRange(0, 1000);
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        const auto report = [&promise](int permille) { promise->setProgressValue(permille); };
        try {
            if constexpr (std::is_void_v<T>)
                work(report);
            else
                promise->addResult(work(report));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}
