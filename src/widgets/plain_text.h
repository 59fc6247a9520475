// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QString>

// Text that comes from a lesson set or a user is shown as it is written:
// never as markup, never with a mnemonic.

// A button text that shows every '&' (a single one would be taken as the
// mark of a keyboard shortcut and vanish).
inline QString plainButtonText(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return doubled;
}

// A label that shows `text` literally, whatever it looks like.
inline QLabel *makePlainLabel(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
