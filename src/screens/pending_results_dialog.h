// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Dialog;
class QWidget;
struct AppContext;

// The exam results waiting to be sent, one row each (student, lesson, score,
// when it was kept) with a button that discards it; the dialog's buttons
// send them all now or discard them all. Nothing opens without a queue.
Dialog *showPendingExamResults(AppContext &context, QWidget *from);
