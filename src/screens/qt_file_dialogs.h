// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/app_context.h"

// The file dialogs of the platform, through QFileDialog. Each call waits for
// the user's choice (the dialog is modal to the window).
class QtFileDialogs : public FileDialogs
{
public:
    std::optional<QString> openFile(QWidget *parent, const QString &title, const QString &filter) override;
    std::optional<QString> saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                                    const QString &filter) override;

private:
    QString m_lastFolder; // the folder of the last choice, where the next dialog opens
};
