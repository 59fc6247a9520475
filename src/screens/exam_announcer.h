// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct AppContext;

// Tells screen readers when an exam enters its last minute, on whichever
// screen the learner is (the lesson page or an exercise): the countdown in the
// top screen's title bar takes the message as its accessible name, and an
// alert event asks for it to be read out (Qt 6.4 has no announcement event).
// Installed once for the run, like the results.
void announceExamLastMinute(AppContext &context);
