// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// The text transformations of the HTML source editor's toolbar, free of
// widgets so that their exact results can be checked on their own.
//
// A selection is a start and an end position (start not after end); a start
// below zero means the field has no selection at all (never focused, or
// cleared by an insertion). Each transformation answers one replacement of a
// range, so the editor can apply it as a single undoable step, and where the
// caret goes afterwards.
namespace snippets {

inline constexpr QStringView kSelection = u"{{SELECTION}}";
inline constexpr QStringView kRedOpen = u"<span style=\"color: red;\">";
inline constexpr QStringView kYellowOpen = u"<span style=\"background-color: yellow;\">";
inline constexpr QStringView kSpanClose = u"</span>";

struct Selection
{
    int start = -1;
    int end = -1;
    bool valid() const { return start >= 0; }
};

struct Edit
{
    int from = 0;       // where the replaced range starts
    int removed = 0;    // its length
    QString inserted;   // what takes its place
    // The caret afterwards (no selection); nullopt: the selection is cleared.
    std::optional<int> caret;
};

// The text with `edit` applied.
QString apply(const QString &text, const Edit &edit);

// Wraps the selection in `templ` (every {{SELECTION}} becomes the selected
// text) and puts the caret just behind it; without a selection the template,
// emptied of its placeholder, is appended to the text.
Edit insertTag(const QString &text, Selection selection, const QString &templ);

// Removes `opening` ... </span> when the selection is exactly such a span,
// else wraps the selection in one. Nothing (nullopt) for an empty or missing
// selection.
std::optional<Edit> toggleSpan(const QString &text, Selection selection, QStringView opening);

// Turns the lines the selection touches into a list of `tag` ("ul" or "ol"),
// or back into plain lines when they already are one. Nothing without a
// selection.
std::optional<Edit> toggleList(const QString &text, Selection selection, const QString &tag);

// The toolbar's ready-made templates.
QString ttsTemplate(const QString &word);
QString mp3Template(const QString &path);

} // namespace snippets
