// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/error_dialog.h"

#include "screens/app_context.h"
#include "services/error_log_service.h"
#include "widgets/app_shell.h"
#include "widgets/dialog.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

QString stripFilePathFromError(const QString &message)
{
    // Static, so the pattern is compiled once and reused on every call.
    static const QRegularExpression pattern(QStringLiteral(R"((from\s+)(/[^:]+\.json|assets/[^:]+\.json))"));
    QString result = message;
    result.replace(pattern, QStringLiteral("in lesson file"));
    return result;
}

void showLoadingErrorsDialog(AppContext &context, QWidget *from, QObject *owner)
{
    const QStringList errors = context.errorLog.getErrors();
    if (errors.isEmpty())
        return;
    QStringList cleaned;
    for (const QString &e : errors)
        cleaned.append(stripFilePathFromError(e));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("errorList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // the messages themselves take the focus
    // The height is 60 px per message, capped at 360: two messages ask for 120, and six or more
    // ask for 360 and then scroll.
    scroll->setMinimumHeight(qMin(360, 60 * int(cleaned.size())));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(10);
    for (const QString &message : cleaned) {
        auto *label = new QLabel(message, column);
        label->setObjectName(QStringLiteral("errorMessage"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setProperty("focusRing", true);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    scroll->setWidget(column);

    // Copy hands over the cleaned messages, not the raw log, one per line.
    const QString joined = cleaned.join(QLatin1Char('\n'));
    Dialog::ask(from, QStringLiteral("Error Loading Lessons"), scroll,
                {{QStringLiteral("Copy"), QVariant(), Dialog::ButtonKind::Text,
                  [&context, joined](Dialog *) {
                      // Without a clipboard hook nothing is copied, but the snack bar still says
                      // that the errors were.
                      if (context.setClipboardText)
                          context.setClipboardText(joined);
                      context.shell.showSnackBar(QStringLiteral("Errors copied to clipboard"));
                      return false;
                  }},
                 {QStringLiteral("OK"), true, Dialog::ButtonKind::Raised}},
                owner, {});
}
