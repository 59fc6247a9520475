// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pieces shared by the editors of a lesson's flash cards, mini stories and
// sound buttons.

#include "screens/editor/editor_screen.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "widgets/dialog.h"
#include "widgets/divider.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <exception>
#include <functional>

namespace lessonparts {

// "<heading><lesson name>" over a divider, at the top of a list screen.
inline void addHeading(QVBoxLayout *form, const QString &heading, const QString &lessonName)
{
    QLabel *label = makePlainLabel(heading + lessonName);
    label->setObjectName(QStringLiteral("lessonHeading"));
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    form->addWidget(label);
    form->addWidget(new Divider);
}

// The outline of a multi-line field, as the one-line fields have it.
inline QString multiLineFieldStyle(const ThemeColors &c)
{
    return QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 4px 6px; "
                          "background: %2; } QPlainTextEdit:focus { border: 2px solid %3; padding: 3px 5px; }")
        .arg(c.dark ? QStringLiteral("#5a5a5a") : QStringLiteral("#9e9e9e"), c.surface.name(), c.focusRing.name());
}

// A multi-line text field with its label above it.
inline QPlainTextEdit *addMultiLineField(Theme &theme, QVBoxLayout *layout, const QString &label,
                                         const QString &objectName, const QString &text = {})
{
    QLabel *caption = makePlainLabel(label);
    caption->setProperty("role", "fieldLabel");
    layout->addWidget(caption);
    auto *edit = new QPlainTextEdit;
    caption->setBuddy(edit);
    theme.follow(edit, [edit](const ThemeColors &c) { edit->setStyleSheet(multiLineFieldStyle(c)); });
    edit->setObjectName(objectName);
    edit->setAccessibleName(label);
    edit->setTabChangesFocus(true);
    edit->setPlainText(text);
    edit->setFixedHeight(72);
    layout->addWidget(edit);
    return edit;
}

// Runs a write of the lesson from a dialog button or a slot: a failure stops
// the action (no success message follows) and is shown on `screen` as every
// editor shows a failed write. Answers whether the body completed.
template <typename Body>
bool attempt(EditorScreen *screen, Body &&body, const QString &prefix = QStringLiteral("Error saving lesson: "))
{
    return screen->runWrite([&] { body(); }, prefix);
}

// Changes `list` and writes the lesson. When the write fails the list goes
// back to what is stored, so that trying again cannot add an entry twice.
// Answers whether the change was written.
template <typename T, typename Change, typename Rebuild, typename Write>
bool changeAndWrite(QList<T> &list, Change &&change, Rebuild &&rebuild, Write &&write, EditorScreen *screen)
{
    const QList<T> before = list;
    change(list);
    rebuild();
    if (attempt(screen, write))
        return true;
    list = before;
    rebuild();
    return false;
}

// The add or edit dialog of a list entry: Cancel, and Add (or Save) running
// `confirm`, which keeps the dialog open by answering false.
inline void askEntryDialog(QWidget *from, bool adding, const QString &addTitle, const QString &editTitle,
                           QWidget *content, std::function<bool(Dialog *)> confirm)
{
    Dialog::ask(from, adding ? addTitle : editTitle, content,
                {Dialog::ButtonSpec{QStringLiteral("Cancel"), QVariant(), Dialog::ButtonKind::Text, {},
                                    QStringLiteral("cancelButton")},
                 Dialog::ButtonSpec{adding ? QStringLiteral("Add") : QStringLiteral("Save"), true,
                                    Dialog::ButtonKind::Text, std::move(confirm), QStringLiteral("confirmButton"),
                                    Dialog::ButtonRole::Default}},
                from, [](const QVariant &) {});
}

} // namespace lessonparts
