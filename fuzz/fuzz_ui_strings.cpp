// SPDX-License-Identifier: GPL-3.0-or-later
// A lesson set's ui.json from outside, read the way start-up reads it: the
// bytes become en/ui.json of a custom lesson set on disk, which
// LocalizationService::load reads, completes from the built-in English
// strings (writing the file back when keys were missing) and answers from.
// Every getter must answer or fail with a Failure; a file that loaded must
// read back through switchLocale as the same strings.

#include "fuzz_support.h"

#include "services/error_log_service.h"
#include "services/localization_service.h"
#include "services/storage_service.h"
#include "utils/failure.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

struct World
{
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QTemporaryDir> folder;
    QString lessonSet;
    QString uiJson;
    std::unique_ptr<StorageService> storage;
    ErrorLogService errorLog;
    std::unique_ptr<LocalizationService> localization;
};

World *world = nullptr;

// Every run rewrites ui.json; on a RAM disk that costs no disk flushes.
std::unique_ptr<QTemporaryDir> makeFolder()
{
    if (QDir(QStringLiteral("/dev/shm")).exists()) {
        auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/wordmere-fuzz-XXXXXX"));
        if (dir->isValid())
            return dir;
    }
    return std::make_unique<QTemporaryDir>();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::fail("cannot write the lesson set's ui.json");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    fuzz::quietDiagnostics();
    static int appArgc = 1;
    static char *appArgv[] = {(*argv)[0], nullptr};
    world = new World;
    world->app = std::make_unique<QCoreApplication>(appArgc, appArgv);
    world->folder = makeFolder();
    const QDir root(world->folder->path());
    root.mkpath(QStringLiteral("set/en"));
    world->lessonSet = root.filePath(QStringLiteral("set"));
    world->uiJson = root.filePath(QStringLiteral("set/en/ui.json"));
    world->storage = std::make_unique<StorageService>(root.filePath(QStringLiteral("store.sqlite")));
    world->storage->init();
    world->errorLog.startRun(root.filePath(QStringLiteral("errors.txt")));
    world->localization = std::make_unique<LocalizationService>(*world->storage, world->errorLog);
    world->localization->setSystemLanguageProvider([] { return QStringLiteral("en"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LocalizationService &service = *world->localization;
    writeFile(world->uiJson, fuzz::byteArray(data, size));

    service.load(world->lessonSet);
    fuzz::check(service.currentLocale() == QLatin1String("en"), "load left a locale other than en");
    const boost::json::object loaded = service.uiStrings();

    (void)service.appTitle();
    (void)service.appDescription();
    (void)service.appIcon();
    (void)service.teachingLanguage();
    (void)service.dictionaryApiKey();
    (void)service.unlockPasswordSalt();
    (void)service.unlockPasswordHash();
    try {
        (void)service.hideExport();
    } catch (const Failure &) {
    }
    int asked = 0;
    for (const auto &entry : loaded) {
        if (++asked > 64)
            break;
        (void)service.getString(json::toQString(std::string_view(entry.key())));
    }
    (void)service.getAvailableLocales();

    // What load kept (and wrote back when it completed the file) reads again
    // as the same strings.
    try {
        service.switchLocale(QStringLiteral("en"));
    } catch (const Failure &) {
        fuzz::check(loaded.empty(), "strings that loaded could not be read again");
        return 0;
    }
    fuzz::check(loaded.empty() || service.uiStrings() == loaded, "ui.json read back as other strings");
    return 0;
}
