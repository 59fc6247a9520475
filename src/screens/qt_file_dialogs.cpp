// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Opens in the folder of the last choice while it still exists as a directory. Otherwise,
// including before any choice has been made, it opens in the user's documents folder.
QString startFolder(const QString &last)
{
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

// The dialog is parented to the top window of the parent. Cancelling gives an empty path, which is
// returned as nullopt and leaves m_lastFolder unchanged.
std::optional<QString> QtFileDialogs::openFile(QWidget *parent, const QString &title, const QString &filter)
{
    const QString path = QFileDialog::getOpenFileName(parent ? parent->window() : nullptr, title,
                                                      startFolder(m_lastFolder), filter);
    if (path.isEmpty())
        return std::nullopt;
    m_lastFolder = QFileInfo(path).absolutePath();
    return path;
}

std::optional<QString> QtFileDialogs::saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                                               const QString &filter)
{
    // The suggested name is joined to the start folder, so the dialog opens there with the name
    // already filled in.
    const QString path = QFileDialog::getSaveFileName(parent ? parent->window() : nullptr, title,
                                                      QDir(startFolder(m_lastFolder)).filePath(suggestedName), filter);
    if (path.isEmpty())
        return std::nullopt;
    // Only a confirmed path moves the remembered folder, to the folder that holds the chosen file.
    m_lastFolder = QFileInfo(path).absolutePath();
    return path;
}
