// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <functional>

// Shown instead of the program when loading the lesson set failed in a way
// nothing below caught. It shows the error log of this run (or the error
// itself when the log is empty) and can copy the details.
class StartupErrorScreen : public QWidget
{
    Q_OBJECT
public:
    StartupErrorScreen(const QString &error, const QString &stack, const QString &log,
                       std::function<void(const QString &)> setClipboardText, QWidget *parent = nullptr);

    // What the copy button puts on the clipboard.
    QString copyText() const;
    // The text shown below the heading.
    QString detailsText() const;

private:
    QString m_error;
    QString m_stack;
    QString m_log;
};
