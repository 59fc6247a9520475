// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextLayout>

class QTextBlock;
class QTextDocument;

// Colours the HTML source of lesson content: tags, attribute names and
// values, comments, and the program's own speech and sound tags in colours
// of their own. A tag may run over several lines; the block state carries
// where the scan stands (inside a tag, a quoted value or a comment).
//
// A change rescans the blocks it touched, and the following ones only while
// their starting state differs. Colours are kept as ranges on each block's
// layout, so the cost of a keystroke follows the number of tags in its line,
// not its characters.
//
// A line longer than kMaxColouredLine (a page pasted as one line) is laid out
// again as a whole on every key, so it is kept cheap: it stays uncoloured
// (every colour range splits its text into more pieces to shape), it is only
// scanned for the state it ends in, its layout keeps its glyphs between
// keys (the caret and the repaint would otherwise shape it again), and its
// words of characters that the fixed-pitch font draws one glyph each,
// exactly where the text shaper would put them, are laid out without the
// shaper. Such a line costs a few megabytes of glyphs while it is that long.
class HtmlHighlighter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxColouredLine = 10000;

    struct Colors
    {
        QColor tag;
        QColor attributeName;
        QColor attributeValue;
        QColor speechTag;
        QColor soundTag;
        QColor comment;
        QColor entity;

        static Colors forBackground(bool dark);
    };

    explicit HtmlHighlighter(QTextDocument *document);
    void setColors(const Colors &colors);
    // Colours the whole document again.
    void rehighlight();

private:
    void contentsChanged(int from, int removed, int added);
    // Rescans from `block` to at least `end` (a document position), then on
    // while a block's end state changed.
    void rehighlight(QTextBlock block, int end);
    // The colour ranges of one line scanned from `state` (none collected
    // without `ranges`); the state at its end.
    int scan(QStringView text, int state, QList<QTextLayout::FormatRange> *ranges) const;

    QPointer<QTextDocument> m_document;
    QTextCharFormat m_tag;
    QTextCharFormat m_attributeName;
    QTextCharFormat m_attributeValue;
    QTextCharFormat m_speechTag;
    QTextCharFormat m_soundTag;
    QTextCharFormat m_comment;
    QTextCharFormat m_entity;
    // The parts of an overlong line that need no shaper.
    QTextCharFormat m_unshaped;
};
