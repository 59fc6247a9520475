// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/lesson.h"

#include <span>
#include <string_view>

// What the program knows about each exercise kind, one row per kind in
// exerciseKinds(): its document name, how the learner answers, what its
// question card offers and how its square looks. The rows stand in lesson.cpp
// beside the kind names of the document format: a new kind is one row there
// and one view under screens/exercises, not a case in every switch.
struct ExerciseKind
{
    // How an answer is given.
    enum class Input {
        Typed,  // typed into a field, checked with a button
        Choice, // one of the offered choices; the choice is the check
        Board,  // pieces placed one by one, then checked with a button
    };

    ExerciseType type;
    std::string_view name;        // document name: "fill", "options", ...
    std::string_view displayName; // for people: "Fill in the blank", ...
    Input input;
    bool heard;                   // the question is listened to, not read
    bool questionCard;            // title heading, image, hint and answer line on a card
    bool speakerButton;           // offers a speaker button (show_speaker_icon)
    std::string_view icon;        // icon-font name of its square
    unsigned rgb;                 // colour of its square, 0xRRGGBB
    std::string_view incorrectKey; // UI string of the banner after a wrong answer
};

// Every kind, in the editor's order.
std::span<const ExerciseKind> exerciseKinds();
const ExerciseKind &exerciseKind(ExerciseType type);
