// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDebug>
#include <QString>

// The diagnostic output: the console the program was started from. Never shown
// to the user and never written to the error log. Tests catch these lines with
// QTest::ignoreMessage(QtInfoMsg, ...).
inline void diag(const QString &message)
{
    qInfo().noquote() << message;
}
