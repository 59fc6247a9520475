#pragma once

// Pieces shared by the editors of a lesson's flash cards, mini stories and
// sound buttons.

#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "widgets/divider.h"
#include "widgets/plain_text.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <exception>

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
// the action (no success message follows) and is reported to the diagnostic
// output only. Answers whether the body completed.
template <typename Body>
bool attempt(const QString &what, Body &&body) noexcept
{
    try {
        body();
        return true;
    } catch (const Failure &e) {
        diag(what + QStringLiteral(" failed: ") + e.toString());
    } catch (const std::exception &e) {
        diag(what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        diag(what + QStringLiteral(" failed"));
    }
    return false;
}

} // namespace lessonparts
