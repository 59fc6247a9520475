// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/pending_results_dialog.h"

#include "screens/app_context.h"
#include "services/exam_result_queue.h"
#include "services/localization_service.h"
#include "widgets/dialog.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Builds the text of one row: student, lesson, score out of total and the time the result was
// kept, joined by dashes. The time is converted to local time and formatted in the default
// locale's short format.
QString entryText(const ExamResultQueue::Entry &entry)
{
    // A result without a lesson name shows "?", so every row keeps the same four separators, e.g.
    // "Ann — ? — 7 / 10 — …".
    const QString lesson = entry.lessonName.isEmpty() ? QStringLiteral("?") : entry.lessonName;
    return entry.studentName + QStringLiteral(" \u2014 ") + lesson + QStringLiteral(" \u2014 ")
           + QString::number(entry.score) + QStringLiteral(" / ") + QString::number(entry.totalScore)
           + QStringLiteral(" \u2014 ")
           + QLocale().toString(entry.keptAt.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

// Returns the opened dialog, or null when the context has no result queue. The rows come from one
// snapshot of the queue taken here, and nothing in this function rebuilds them if the queue
// changes while the dialog is open.
Dialog *showPendingExamResults(AppContext &context, QWidget *from)
{
    ExamResultQueue *queue = context.examResults;
    if (!queue)
        return nullptr;
    const LocalizationService &l = context.localization;

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The %1 in the intro is filled with the queue's maximum age after getString, so a translated
    // text needs a %1 as well.
    auto *intro = makePlainLabel(l.getString(QStringLiteral("pending_results_intro"),
                                             QStringLiteral("These results have not reached the tutor yet. They are "
                                                            "sent again when the program starts, and dropped after %1 "
                                                            "days.")
                                                 .arg(ExamResultQueue::kMaxAgeDays)),
                                 content);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Only one of this label and the scroll area is visible; which one is decided after the rows
    // are built, from the same entries list.
    auto *empty = makePlainLabel(l.getString(QStringLiteral("pending_results_none"),
                                             QStringLiteral("No results are waiting.")),
                                 content);
    empty->setObjectName(QStringLiteral("pendingResultsEmpty"));
    layout->addWidget(empty);

    // The scroll area is created before its inner widget is known; setWidget is called only after
    // every row has been added.
    auto *scroll = new QScrollArea(content);
    // Its discard buttons take the focus, and scroll themselves into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumSize(440, 120);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("pendingResultsList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    const QString discardText = l.getString(QStringLiteral("pending_results_discard"), QStringLiteral("Discard"));
    // pending() is read once into a local list, and both the rows and the choice of dialog buttons
    // follow this same list.
    const QList<ExamResultQueue::Entry> entries = queue->pending();
    for (const ExamResultQueue::Entry &entry : entries) {
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("pendingResultRow"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        const QString text = entryText(entry);
        auto *label = makePlainLabel(text, row);
        label->setWordWrap(true);
        rowLayout->addWidget(label, 1);
        auto *discard = new QPushButton(plainButtonText(discardText), row);
        discard->setObjectName(QStringLiteral("discardPendingResult"));
        discard->setAccessibleName(discardText + QStringLiteral(": ") + text);
        discard->setProperty("variant", "text");
        // Only the id is captured, not the entry, so the handler does not depend on the local
        // list, which ends when this function returns.
        const quint64 id = entry.id;
        // The queue is held through a QPointer, so a click after the queue is gone only removes
        // the row. The row is the connection's context, so the connection ends with the row.
        QObject::connect(discard, &QPushButton::clicked, row, [queue = QPointer<ExamResultQueue>(queue), id, row] {
            if (queue)
                queue->discard(id);
            // The row is hidden at once but deleted later, because it is the context of the signal
            // that is being handled right now.
            row->hide();
            row->deleteLater();
        });
        rowLayout->addWidget(discard);
        rows->addWidget(row);
    }
    // The stretch keeps the rows packed at the top when there are too few to fill the area.
    rows->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    empty->setVisible(entries.isEmpty());
    scroll->setVisible(!entries.isEmpty());

    // The answers start at 1, so neither can be confused with the Close button's 0.
    enum Answer { SendNow = 1, DiscardAll = 2 };
    QList<Dialog::ButtonSpec> buttons;
    // With no entries only Close is offered: sending or discarding an empty queue is never shown.
    if (!entries.isEmpty()) {
        buttons.append({l.getString(QStringLiteral("pending_results_discard_all"), QStringLiteral("Discard all")),
                        int(DiscardAll), Dialog::ButtonKind::Text, {}, QStringLiteral("discardAllPendingResults"),
                        Dialog::ButtonRole::Destructive});
        buttons.append({l.getString(QStringLiteral("pending_results_send_now"), QStringLiteral("Send now")),
                        int(SendNow), Dialog::ButtonKind::Text, {}, QStringLiteral("sendPendingResults")});
    }
    buttons.append({l.getString(QStringLiteral("pending_results_close"), QStringLiteral("Close")), 0,
                    Dialog::ButtonKind::Raised, {}, QStringLiteral("closePendingResults"), Dialog::ButtonRole::Default});
    // Send now and Discard all act only in the answer callback, which captures the raw queue
    // pointer. The answer 0 from Close, or any other answer, does nothing.
    return Dialog::ask(from,
                       l.getString(QStringLiteral("pending_results_title"),
                                   QStringLiteral("Exam results waiting to be sent")),
                       content, buttons, queue, [queue](const QVariant &answer) {
                           if (answer == QVariant(int(SendNow)))
                               queue->resendAll();
                           else if (answer == QVariant(int(DiscardAll)))
                               queue->discardAll();
                       });
}
