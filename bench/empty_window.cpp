// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for start-up: an empty Qt Widgets window of the program's size and
// place, nothing else. bench/startup.sh starts it next to the program and
// reports the program's time and memory relative to it.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty window"));
    window.resize(1280, 720);
    window.move(10, 10);
    window.show();
    return QApplication::exec();
}
