// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/lesson_installation_service.h"

#include "services/exchange_client.h"
#include "services/lesson_set_swap.h"
#include "utils/diagnostics.h"

namespace {

QString exceptionText(const QString &message)
{
    return QStringLiteral("Exception: ") + message;
}

} // namespace

LessonInstallationService::LessonInstallationService(ExchangeClient &client, LessonSetSwap &swap,
                                                     QString lessonSetsFolder, QObject *parent)
    : QObject(parent), m_client(client), m_swap(swap), m_folder(std::move(lessonSetsFolder))
{
}

void LessonInstallationService::installLessonSet(QPointer<QObject> screen, const QUrl &address, Callbacks callbacks)
{
    // One shared copy of the callbacks serves the progress, download, unpack and fail paths,
    // whichever of them runs last.
    auto shared = std::make_shared<Callbacks>(std::move(callbacks));
    ExchangeClient::Progress progress;
    // Download progress is forwarded only while the screen exists; a null `progress` callback
    // means no forwarding lambda is made at all.
    if (shared->progress)
        progress = [screen, shared](qint64 done, qint64 total) {
            if (screen)
                shared->progress(Stage::Downloading, done, total);
        };
    // A package larger than the unpacking budget could only be refused.
    m_client.download(address, this, std::move(progress),
                      [this, screen, shared](const ExchangeClient::Reply &reply) {
                          // Every non-200 reply fails the install, but only a transport failure is
                          // logged with its error text.
                          if (reply.status != 200) {
                              if (reply.transportFailed())
                                  diag(QStringLiteral("Lesson set download failed: ") + reply.error);
                              fail(screen, exceptionText(QStringLiteral("Failed to download lesson set.")), shared);
                              return;
                          }
                          unpack(screen, reply.body, shared);
                      },
                      m_limits.maxUnpackedBytes);
}

void LessonInstallationService::unpack(QPointer<QObject> screen, const QByteArray &package,
                                       const std::shared_ptr<Callbacks> &callbacks)
{
    // When the screen is gone once the download ends, the swap never starts, so the folder and the
    // loaded set stay untouched.
    if (!screen) {
        callbacks->done(false);
        return;
    }
    LessonSetSwap::Progress onProgress;
    if (callbacks->progress)
        onProgress = [callbacks](int permille) { callbacks->progress(Stage::Unpacking, permille, 1000); };
    // The swap reports to this service, which lives on; the screen only
    // decides whether the outcome is shown.
    m_swap.installPackage(
        m_folder, package, m_limits, this,
        [this, screen, callbacks](const LessonSetSwap::Outcome &outcome) {
            if (!outcome.ok()) {
                fail(screen, outcome.failureText, callbacks);
                return;
            }
            // The swap has already succeeded here, but with the screen gone there is no message
            // and the outcome is reported as false.
            if (!screen) {
                callbacks->done(false);
                return;
            }
            callbacks->showSnackBar(QStringLiteral("Lesson set loaded successfully!"), kSuccessSnackBarMs);
            callbacks->done(true);
        },
        [screen, onProgress](int permille) {
            // The screen is checked on every tick, so progress stops as soon as the screen goes.
            if (screen && onProgress)
                onProgress(permille);
        });
}

void LessonInstallationService::fail(QPointer<QObject> screen, const QString &failureText,
                                     const std::shared_ptr<Callbacks> &callbacks)
{
    // The snack bar needs the screen; `done(false)` runs either way, so the completion fires even
    // without it.
    if (screen)
        callbacks->showSnackBar(QStringLiteral("Failed to load lesson set: ") + failureText, kFailureSnackBarMs);
    callbacks->done(false);
}
