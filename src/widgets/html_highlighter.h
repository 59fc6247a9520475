// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

// Colours the HTML source of lesson content: tags, attribute names and
// values, comments, and the program's own speech and sound tags in colours
// of their own. A tag may run over several lines; the block state carries
// where the scan stands (inside a tag, a quoted value or a comment).
class HtmlHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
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

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat m_tag;
    QTextCharFormat m_attributeName;
    QTextCharFormat m_attributeValue;
    QTextCharFormat m_speechTag;
    QTextCharFormat m_soundTag;
    QTextCharFormat m_comment;
    QTextCharFormat m_entity;
};
