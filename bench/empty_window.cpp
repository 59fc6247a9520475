// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for start-up: a Qt Widgets window of the program's size and place
// that draws one line of text, nothing else (a window that draws no text
// would leave font loading out of the floor). bench/startup.sh starts it next
// to the program and reports the program's time and memory relative to it.
//
// --quit-after-first-frame ends the run once the first frame is drawn, as the
// program's option of that name does (for valgrind --tool=callgrind).

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Quits in the event loop turn after the window's first paint.
class QuitAfterPaint : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty window"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Wordmere"), &window), 0, Qt::AlignCenter);
    window.resize(1280, 720);
    window.move(10, 10);
    QuitAfterPaint quit;
    if (QApplication::arguments().contains(QStringLiteral("--quit-after-first-frame")))
        window.installEventFilter(&quit);
    window.show();
    return QApplication::exec();
}
