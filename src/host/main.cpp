// SPDX-License-Identifier: GPL-3.0-or-later
// Wordmere: the program. It owns the process and the main window, follows the
// system's light/dark setting, and runs the application in that window.

#include "beside_start.h"
#include "platform.h"
#include "screens/wordmere_app.h"
#include "services/audio_player_service.h"
#include "services/localization_service.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPluginLoader>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Runs `work` once `window` has painted its first frame (in the event loop
// turn after that paint), so that start-up does not wait for it.
class AfterFirstFrame : public QObject
{
public:
    AfterFirstFrame(QWidget *window, std::function<void()> work) : QObject(window), m_work(std::move(work))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_work();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_work;
};

// `wordmere --self-test`: once the first frame is drawn, reports whether the
// program found what it ships inside and beside itself (the built-in lesson
// set, the icon fonts, the sound module) and quits. Packaging tests run the
// installed program this way.
void runSelfTest(const WordmereApp &wordmere)
{
    const qsizetype lessons = wordmere.localization().lessons().size();
    const bool fonts = IconFont::isAvailable(IconStyle::Filled) && IconFont::isAvailable(IconStyle::Outlined);
    const QString sound = AudioPlayerService::loadBackend();
    const bool ok = lessons > 0 && fonts && sound.isEmpty();
    std::printf("self-test: %s: %lld lessons in the %s lesson set, icon fonts %s, sound module %s\n",
                ok ? "ok" : "FAILED", static_cast<long long>(lessons),
                wordmere.customLessonSetPath() ? "custom" : "built-in", fonts ? "loaded" : "missing",
                sound.isEmpty() ? "loaded" : qPrintable(QStringLiteral("missing (%1)").arg(sound)));
    std::fflush(stdout);
    QCoreApplication::exit(ok ? 0 : 1);
}

} // namespace

int main(int argc, char *argv[])
{
    platform::prepareProcess();
#if defined(Q_OS_LINUX)
    // Qt's FFmpeg media back end crashes without an audio device; GStreamer
    // plays to a null sink.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
    // The preferences store's SQLite driver is a plug-in. Loading it (and
    // SQLite with it) overlaps the toolkit's connection to the display. It is
    // named by its path, found here before the thread starts: with no
    // application object yet, the thread must not ask Qt for plug-in folders.
    const QString storeDriver =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/sqldrivers/qsqlite");
    const BesideStart storeDriverLoad([storeDriver] { QPluginLoader(storeDriver).load(); });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wordmere"));
    QApplication::setApplicationVersion(QStringLiteral(WORDMERE_DISPLAY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("wordmere"));
    // The font database is filled when the first text is measured, which
    // with fontconfig costs as much as the rest of the first screen. Filling
    // it here lets it overlap the preferences store and the lesson set; the
    // interface thread waits for it only if it gets there first (the
    // database is guarded by a lock of Qt's own).
    const BesideStart fontDatabase([] { QFontDatabase::families(); });

    // Arguments reach the application as UTF-8 text (Qt converts them from the
    // platform's form); the application takes none.
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const bool selfTest = arguments.removeAll(QStringLiteral("--self-test")) > 0;
    // For profiling start-up (valgrind, perf): the run ends once the first
    // frame is drawn, before anything deferred past it.
    const bool quitAfterFirstFrame = arguments.removeAll(QStringLiteral("--quit-after-first-frame")) > 0;

    Theme theme;
    theme.apply(platform::systemPrefersDark());

    WordmereApp wordmere(theme, {}, arguments);
    try {
        wordmere.initialise();
    } catch (const Failure &e) {
        const QString text = QStringLiteral("Wordmere could not start.\n\n") + e.toString()
                           + QStringLiteral("\n\nNothing was changed or deleted.");
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/branding/wordmere.svg")));
        QMessageBox::critical(nullptr, QStringLiteral("Wordmere"), text);
        return 1;
    }

    std::unique_ptr<QWidget> window(wordmere.start());
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(QStringLiteral("Wordmere"));
    window->resize(1280, 720);
    window->move(10, 10);
    platform::applyWindowTheme(window.get(), theme.isDark());

    // After the first frame: the window icon (reading the SVG loads an icon
    // engine plug-in and rendering it for the window manager costs a few
    // milliseconds) and following the system's light/dark setting.
    new AfterFirstFrame(window.get(), [&theme, &wordmere, selfTest, quitAfterFirstFrame, w = window.get()] {
        if (quitAfterFirstFrame) {
            QCoreApplication::exit(0);
            return;
        }
        if (selfTest) {
            runSelfTest(wordmere);
            return;
        }
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/branding/wordmere.svg")));
        platform::watchSystemTheme(w, [&theme, w](bool dark) {
            theme.switchTo(dark, w);
            platform::applyWindowTheme(w, dark);
        });
    });
    window->show();
    const int code = QApplication::exec();
    window.reset();
    return code;
}
