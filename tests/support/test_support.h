// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Small helpers shared by the tests.
namespace testsupport {

// Writes bytes to root/relativePath, creating folders; fails the test on error.
void writeFile(const QString &root, const QString &relativePath, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// The repository's tests/data folder.
QString dataPath(const QString &relative);

} // namespace testsupport
