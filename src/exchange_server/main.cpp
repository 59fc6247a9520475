// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_command.h"

#include <QCoreApplication>

// wordmere-exchange: the reference lesson-exchange server (see exchange_command.h).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wordmere-exchange"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return runExchangeCommand(arguments);
}
