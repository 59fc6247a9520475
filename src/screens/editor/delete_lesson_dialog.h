// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;
struct AppContext;

// "Delete Lesson": removes a shared lesson set from the exchange server with
// its code and delete password. Nothing changes locally.
class DeleteLessonDialog
{
public:
    static void open(AppContext &context, QWidget *from);
};
