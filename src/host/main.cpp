// Wordmere: the program. It owns the process and the main window, follows the
// system's light/dark setting, and runs the application in that window.

#include "platform.h"
#include "screens/wordmere_app.h"
#include "utils/failure.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    platform::prepareProcess();
#if defined(Q_OS_LINUX)
    // Qt's FFmpeg media back end crashes without an audio device; GStreamer
    // plays to a null sink.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wordmere"));
    QApplication::setApplicationVersion(QStringLiteral(WORDMERE_DISPLAY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("wordmere"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/branding/wordmere.svg")));

    // Arguments reach the application as UTF-8 text (Qt converts them from the
    // platform's form); the application takes none.
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();

    Theme theme;
    theme.apply(platform::systemPrefersDark());

    WordmereApp wordmere(theme, {}, arguments);
    try {
        wordmere.initialise();
    } catch (const Failure &e) {
        const QString text = QStringLiteral("Wordmere could not start.\n\n") + e.toString()
                           + QStringLiteral("\n\nNothing was changed or deleted.");
        std::fprintf(stderr, "%s\n", qPrintable(text));
        QMessageBox::critical(nullptr, QStringLiteral("Wordmere"), text);
        return 1;
    }

    std::unique_ptr<QWidget> window(wordmere.start());
    if (window->windowTitle().isEmpty())
        window->setWindowTitle(QStringLiteral("Wordmere"));
    window->resize(1280, 720);
    window->move(10, 10);
    platform::applyWindowTheme(window.get(), theme.isDark());
    window->show();

    // Follow the system's light/dark setting from now on (looked up after the
    // first frame so that start-up does not wait for it).
    QTimer::singleShot(0, window.get(), [&theme, w = window.get()] {
        platform::watchSystemTheme(w, [&theme, w](bool dark) {
            theme.switchTo(dark, w);
            platform::applyWindowTheme(w, dark);
        });
    });
    const int code = QApplication::exec();
    window.reset();
    return code;
}
