// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/html_snippets.h"

#include <QStringList>
#include <algorithm>

namespace snippets {

QString apply(const QString &text, const Edit &edit)
{
    QString result = text;
    result.replace(edit.from, edit.removed, edit.inserted);
    return result;
}

namespace {

// Positions outside the text are taken as its nearest end, so that a stale
// selection can never index past the text.
Selection clamped(const QString &text, Selection selection)
{
    if (!selection.valid())
        return selection;
    const int length = int(text.size());
    selection.start = std::clamp(selection.start, 0, length);
    selection.end = std::clamp(selection.end, selection.start, length);
    return selection;
}

} // namespace

Edit insertTag(const QString &text, Selection selection, const QString &templ)
{
    selection = clamped(text, selection);
    Edit edit;
    if (!selection.valid()) {
        QString empty = templ;
        empty.replace(kSelection.toString(), QString());
        edit.from = int(text.size());
        edit.inserted = empty;
        return edit;
    }
    QString snippet = templ;
    snippet.replace(kSelection.toString(), text.mid(selection.start, selection.end - selection.start));
    edit.from = selection.start;
    edit.removed = selection.end - selection.start;
    edit.inserted = snippet;
    edit.caret = selection.start + int(snippet.size());
    return edit;
}

std::optional<Edit> toggleSpan(const QString &text, Selection selection, QStringView opening)
{
    selection = clamped(text, selection);
    if (!selection.valid() || selection.start == selection.end)
        return std::nullopt;
    const QString selected = text.mid(selection.start, selection.end - selection.start);
    Edit edit;
    edit.from = selection.start;
    edit.removed = int(selected.size());
    // An opening tag cannot overlap the closing one, so a selection that
    // starts and ends with them holds both whole.
    if (selected.startsWith(opening) && selected.endsWith(kSpanClose))
        edit.inserted = selected.mid(opening.size(), selected.size() - opening.size() - kSpanClose.size());
    else
        edit.inserted = opening.toString() + selected + kSpanClose.toString();
    // Removing the tags can put the caret before the text's start; it stays
    // inside the text.
    const int newLength = int(text.size()) - edit.removed + int(edit.inserted.size());
    edit.caret = std::clamp(selection.start + int(edit.inserted.size()) - edit.removed, 0, newLength);
    return edit;
}

std::optional<Edit> toggleList(const QString &text, Selection selection, const QString &tag)
{
    selection = clamped(text, selection);
    if (!selection.valid())
        return std::nullopt;
    const int blockStart = selection.start > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), selection.start - 1)) + 1 : 0;
    int blockEnd = int(text.indexOf(QLatin1Char('\n'), selection.end));
    if (blockEnd < 0)
        blockEnd = int(text.size());
    const QString block = text.mid(blockStart, blockEnd - blockStart);
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const QString trimmed = block.trimmed();

    QString result;
    if (trimmed.startsWith(open) && trimmed.endsWith(close)) {
        result = block;
        result.remove(open);
        result.remove(close);
        result.remove(QStringLiteral("<li>"));
        result.remove(QStringLiteral("</li>"));
    } else {
        const QStringList lines = block.split(QLatin1Char('\n'));
        QStringList items;
        items.reserve(lines.size());
        for (const QString &line : lines)
            items.append(QStringLiteral("<li>") + line + QStringLiteral("</li>"));
        result = open + items.join(QLatin1Char('\n')) + close;
    }
    Edit edit;
    edit.from = blockStart;
    edit.removed = int(block.size());
    edit.inserted = result;
    // Removing tags in front of the caret can move it before the text's
    // start; it stays inside the text.
    const int newLength = int(text.size()) - edit.removed + int(result.size());
    edit.caret = std::clamp(selection.start + int(result.size()) - edit.removed, 0, newLength);
    return edit;
}

QString ttsTemplate(const QString &word)
{
    return QStringLiteral("<tts word=\"") + word + QStringLiteral("\">{{SELECTION}}</tts>");
}

QString mp3Template(const QString &path)
{
    return QStringLiteral("<mp3 src=\"") + path + QStringLiteral("\">{{SELECTION}}</mp3>");
}

} // namespace snippets
