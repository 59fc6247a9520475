#include "services/lesson_installation_service.h"

#include "services/exchange_client.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/background_task.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"

namespace {

QString exceptionText(const QString &message)
{
    return QStringLiteral("Exception: ") + message;
}

} // namespace

LessonInstallationService::LessonInstallationService(ExchangeClient &client, LocalizationService &localization,
                                                     StorageService &storage, QString lessonSetsFolder, QObject *parent)
    : QObject(parent), m_client(client), m_localization(localization), m_storage(storage),
      m_folder(std::move(lessonSetsFolder))
{
}

void LessonInstallationService::installLessonSet(QPointer<QObject> screen, const QUrl &address, Callbacks callbacks)
{
    auto shared = std::make_shared<Callbacks>(std::move(callbacks));
    ExchangeClient::Progress progress;
    if (shared->progress)
        progress = [screen, shared](qint64 done, qint64 total) {
            if (screen)
                shared->progress(Stage::Downloading, done, total);
        };
    // A package larger than the unpacking budget could only be refused.
    m_client.download(address, this, std::move(progress),
                      [this, screen, shared](const ExchangeClient::Reply &reply) {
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
    if (!screen) {
        callbacks->done(false);
        return;
    }
    std::function<void(int)> onProgress;
    if (callbacks->progress)
        onProgress = [screen, callbacks](int permille) {
            if (screen)
                callbacks->progress(Stage::Unpacking, permille, 1000);
        };
    const QString folder = m_folder;
    const LessonPackage::Limits limits = m_limits;
    runInBackground<void>(
        this,
        [package, folder, limits](const auto &report) {
            LessonPackage::installArchive(package, folder, limits, [&report](qint64 done, qint64 total) {
                if (total > 0)
                    report(int(done * 1000 / total));
            });
        },
        [this, screen, callbacks](QFuture<void> outcome) {
            try {
                outcome.waitForFinished();
            } catch (const LessonPackage::PackageError &e) {
                fail(screen, exceptionText(e.message()), callbacks);
                return;
            } catch (const Failure &e) {
                fail(screen, e.toString(), callbacks);
                return;
            } catch (const std::exception &e) {
                fail(screen, exceptionText(QString::fromUtf8(e.what())), callbacks);
                return;
            }
            activate(screen, callbacks);
        },
        std::move(onProgress));
}

void LessonInstallationService::activate(QPointer<QObject> screen, const std::shared_ptr<Callbacks> &callbacks)
{
    try {
        m_storage.resetAllScores();
        if (!screen) {
            callbacks->done(false);
            return;
        }
        m_localization.load(m_folder);
        m_storage.setCustomLessonSetPath(m_folder);
        if (!screen) {
            callbacks->done(false);
            return;
        }
    } catch (const Failure &e) {
        fail(screen, e.toString(), callbacks);
        return;
    } catch (const std::exception &e) {
        fail(screen, exceptionText(QString::fromUtf8(e.what())), callbacks);
        return;
    }
    callbacks->showSnackBar(QStringLiteral("Lesson set loaded successfully!"), kSuccessSnackBarMs);
    callbacks->done(true);
}

void LessonInstallationService::fail(QPointer<QObject> screen, const QString &failureText,
                                     const std::shared_ptr<Callbacks> &callbacks)
{
    if (screen)
        callbacks->showSnackBar(QStringLiteral("Failed to load lesson set: ") + failureText, kFailureSnackBarMs);
    callbacks->done(false);
}
