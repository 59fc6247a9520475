// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "screens/app_context.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <optional>

// File dialogs answered in advance, in order (nothing = cancelled); every
// call is recorded.
class ScriptedFileDialogs : public FileDialogs
{
public:
    // One record for each dialog request, so a test can check which kind of dialog was asked for
    // and with what title, suggested name and filter.
    struct Call {
        QString kind;
        QString title;
        QString suggestedName;
        QString filter;
    };
    // Taken front first, one for each call of either kind. An entry holding nothing answers as a
    // cancel, and so does an empty queue.
    QQueue<std::optional<QString>> answers;
    QList<Call> calls;

    std::optional<QString> openFile(QWidget *, const QString &title, const QString &filter) override
    {
        // The call is logged before any answer is taken, so cancelled calls are recorded too. An
        // open request carries no suggested name.
        calls.append({QStringLiteral("open"), title, {}, filter});
        return answers.isEmpty() ? std::nullopt : answers.dequeue();
    }
    std::optional<QString> saveFile(QWidget *, const QString &title, const QString &suggestedName,
                                    const QString &filter) override
    {
        calls.append({QStringLiteral("save"), title, suggestedName, filter});
        return answers.isEmpty() ? std::nullopt : answers.dequeue();
    }
};
