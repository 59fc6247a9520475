// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/exam_announcer.h"

#include "providers/exam_provider.h"
#include "screens/app_context.h"
#include "services/localization_service.h"
#include "widgets/app_shell.h"
#include "widgets/navigator.h"
#include "widgets/screen.h"

#include <QAccessible>
#include <QLabel>
#include <memory>

namespace {
// The count of seconds left at which the announcement is made.
constexpr qint64 kLastMinute = 60;
}

void announceExamLastMinute(AppContext &context)
{
    if (!context.exam)
        return;
    // The seconds left at the last notification, so the message is given once,
    // when the countdown crosses into the last minute.
    auto previous = std::make_shared<qint64>(-1);
    // The shell is the context object, so the handler stays connected for the shell's lifetime.
    // The shared counter lives in the lambda's copies.
    QObject::connect(context.exam, &ExamProvider::changed, &context.shell, [&context, previous] {
        const ExamProvider &exam = *context.exam;
        const bool running = exam.isExamActive() && exam.isTimerStarted();
        const qint64 now = running ? exam.remainingSeconds() : -1;
        const qint64 before = *previous;
        *previous = now;
        // The message goes out only on a step that lands exactly on 60 from above. For example, 61
        // to 60 announces, and 60 to 60 does not. A jump such as 62 to 59 never announces. A
        // stopped timer stores -1, so a run that starts at 60 stays silent.
        if (!running || now != kLastMinute || before <= kLastMinute)
            return;
        Screen *top = context.shell.navigator().top();
        if (!top)
            return;
        // The title bar's countdown is used when it is shown; otherwise the whole top screen
        // carries the message.
        QWidget *target = top->findChild<QLabel *>(QStringLiteral("appBarTrailing"));
        if (!target || !target->isVisible())
            target = top;
        const QString message = context.localization.getString(QStringLiteral("exam_last_minute_announcement"),
                                                               QStringLiteral("One minute left in the exam."));
        // Setting the name sends its NameChanged event.
        target->setAccessibleName(message);
        QAccessibleEvent alert(target, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    });
}
