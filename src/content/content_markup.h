// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The rich-text markup of lessons: HTML fragments with two elements of our
// own, <tts word="..">label</tts> (speaks `word`) and <mp3 src="..">label</mp3>
// (plays `src`). The same fragment can be shown in several places, each with
// its own look and its own set of live elements: a ContentContext.
enum class ContentContext {
    LessonMain,         // lesson page: tts + mp3; hr thin grey line; labels 14 px
    TableTitle,         // tts (speaks its label, not word) + mp3; p large, bold, primary colour
    TableCell,          // tts + mp3; p medium, white space kept; at most 50 px high
    TableColumnHeader,  // tts only, label bold without box; bold text
    TableNote,          // tts; body size
    FlashcardFace,      // tts; centred, medium headline size
    FlashcardNote,      // tts; centred, body size
    FlashcardListEntry, // tts; body
    TableListEntry,     // tts; 16 px bold
    MiniStoryNote,      // tts; body size
    EditorPreview,      // tts + mp3; as LessonMain, p medium with white space kept
};

namespace markup {

// Every "<[^>]*>" removed; entities and white space stay as written.
QString stripHtmlTags(const QString &html);
// Every "<tts[^>]*>" and every "</tts>" removed (case-sensitive); labels stay.
QString stripTtsTags(const QString &html);

} // namespace markup
