// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The builder from a parse tree to a content document (internal to the
// content renderer). It walks the libgumbo tree without recursion and writes
// blocks, lists, tables and inline objects through a QTextCursor, as the
// document's context says; speech and sound elements become object
// characters recorded in the document's element list, images are requested
// from the document. It never reads or fetches anything itself.

#include "content/content_document.h"

#include <QBrush>
#include <QTextCursor>
#include <QTextListFormat>
#include <QTextTable>

#include <gumbo.h>

#include <deque>
#include <memory>
#include <vector>

namespace content {

// The label of an element as the renderer draws it (speech and sound boxes):
// all text below it, white space collapsed, script and style left out.
QString elementLabel(const GumboNode *node);
// The lower-case name of an element the parser does not know (its tag as
// written); empty when it has none.
QByteArray unknownTagName(const GumboNode *node);

// Blocks are made lazily, when the first inline content arrives, so that
// margins collapse as in a browser and empty elements leave no empty lines.
class ContentDocument::Builder
{
public:
    Builder(ContentDocument &owner, QTextDocument &document)
        : m_owner(owner), m_doc(document), m_style(owner.m_style), m_theme(owner.m_theme), m_cursor(&document)
    {}

    void build(const GumboNode *root);

private:
    struct Style
    {
        QTextCharFormat chr;
        Qt::Alignment align = Qt::AlignLeft;
        QBrush blockBackground;
        int indent = 0;
        int heading = 0;
        double fontPx = 16; // the context's body size, set at the root
        bool pre = false;
    };

    enum class Exit { None, Block, List, ListItem, Cell, SpaceAfter };

    // The table cell being filled, if any.
    struct CellRef
    {
        QTextTable *table = nullptr;
        int row = 0;
        int column = 0;
    };

    struct Placement
    {
        const GumboNode *node;
        int row;
        int column;
        int rowSpan;
        int columnSpan;
    };

    // A table being walked: its grid is known before the first cell is
    // filled. Held apart from Frame, which every element makes.
    struct TableWalk
    {
        int stage = 0;
        const GumboNode *caption = nullptr;
        std::vector<Placement> cells;
        size_t cellIndex = 0;
        int rows = 0;
        int columns = 0;
        QTextTable *table = nullptr;
        QTextTableFormat format;
        int savedListFloor = 0;
        CellRef savedCell;
        double cellPadding = 4;
    };

    struct Frame
    {
        const GumboNode *node = nullptr;
        unsigned next = 0;
        Style style;
        Exit exit = Exit::None;
        double bottomMargin = 0;
        int listIndex = -1;
        bool ownsList = false;
        std::unique_ptr<TableWalk> table; // tables only
    };

    struct ListContext
    {
        QTextListFormat format;
        QTextList *list = nullptr;
        int items = 0;
    };

    void visit(const GumboNode *node, const Style &parent);
    void enterElement(const GumboNode *node, const Style &parent);
    void leave(const Frame &frame);
    void stepTable(Frame &frame);
    // The table's grid, or null when it has no cells to draw as a table.
    std::unique_ptr<TableWalk> prepareTable(const GumboNode *node);

    void applyTagStyle(GumboTag tag, const GumboNode *node, Style &style, bool block);
    void applyCss(const QString &css, Style &style, bool block, bool *hidden);
    void setFontPx(Style &style, double px);

    void insertText(const QString &raw, const Style &style);
    void insertPreText(const QString &raw, const Style &style);
    void insertLive(const GumboNode *node, LiveKind kind, const Style &style);
    void insertImage(const GumboNode *node, const Style &style);
    void insertObject(const QTextCharFormat &format, const Style &style);
    void lineBreak(const Style &style);
    void rule(const Style &style);

    void openBlock(double topMargin);
    void closeBlock(double bottomMargin);
    void ensureBlock(const Style &style);
    void flushBreaks();
    void endLine();
    void materializeItem(const Style &style);
    void collapseCurrentBlock();
    bool firstBlockOfCell() const;
    void resetFlow(bool atStart);
    bool beforeInline(const Style &style, bool canJoin = false);
    void pendSpace(const QTextCharFormat &format);
    QFont carrierFont(const QFont &label, bool plain);

    ContentDocument &m_owner;
    QTextDocument &m_doc;
    const ContextStyle &m_style;
    const ContentTheme &m_theme;
    QTextCursor m_cursor;
    std::deque<Frame> m_stack;
    std::vector<ListContext> m_lists;

    bool m_needBlock = true;   // the next inline content starts a new block
    bool m_blockEmpty = true;  // the block the cursor is in holds nothing yet
    bool m_atFlowStart = true; // no block yet in this flow (document or cell): no top margin
    bool m_lineStart = true;
    bool m_pendingSpace = false;
    QTextCharFormat m_spaceFormat;
    QTextTable *m_afterTable = nullptr; // the cursor is in the block right after this table
    bool m_ruleNext = false;
    int m_pendingBreaks = 0;
    double m_pendingMargin = 0;
    int m_pendingItem = -1; // index in m_lists of a list item still waiting for its block
    int m_tableDepth = 0;
    int m_listFloor = 0; // lists below this index belong to the flow around the current table
    CellRef m_cell;
    Style m_breakStyle;
};

} // namespace content
