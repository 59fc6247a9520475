// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The content renderer: lesson markup (an HTML fragment with <tts> and <mp3>)
// turned into a page a content view lays out and draws. One fragment goes
// through four steps, each in a file of its own in this folder:
//
//   1. content_prepass    bounds the UTF-8 source (nesting, attributes, element
//                         and text budgets) so the parser's cost stays linear;
//   2. libgumbo           parses it as a browser parses a body fragment;
//   3. content_builder    walks the tree and writes a QTextDocument through a
//                         cursor: blocks, lists, tables, text with its character
//                         formats (content_css reads inline `style`), and inline
//                         objects (content_objects) for speech, sound and images;
//   4. content_document   (this file) owns the result: the context's style, the
//                         theme, the live elements, image loading, and drawing
//                         and hit-testing of the inline objects.
//
// A document is built when it is first asked about (its QTextDocument, its
// elements or its text), not by each setter, and laid out once, at the width
// asked for. A label's size is measured once per element and width.
//
// content_markup names the rendering contexts and holds the text helpers that
// need no document. A new element: its tag's style in
// Builder::applyTagStyle, its structure in Builder::enterElement/leave, an
// inline object of its own in content_objects.h with its drawing here; if it
// may nest or repeat without bound, a budget in content_prepass.h.

#include "content/content_markup.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QTextObjectInterface>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

class AssetBundle;
class QNetworkAccessManager;
class QPalette;
class QTextDocument;

namespace content {

// The inline objects a content document holds, by QTextFormat object type.
enum ObjectType {
    LiveObject = QTextFormat::UserObject + 1,  // speech and sound elements
    ImageObject = QTextFormat::UserObject + 2, // <img>
};

enum class LiveKind { Speech, Sound };

// A speech or sound element that takes taps in its context.
struct LiveElement
{
    LiveKind kind = LiveKind::Speech;
    QString label;      // the element's plain text content
    QString attribute;  // `word` (speech) or `src` (sound) as written; empty when missing
    QString activation; // what a tap asks for: the word, the label (table titles) or the source
    int position = 0;   // of its object character in the document
};

// Colours and the font family a document is drawn with. Sizes come from the
// context, never from here.
struct ContentTheme
{
    QFont font;
    bool dark = false;
    QColor text{0x21, 0x21, 0x21};
    QColor accent{0x21, 0x96, 0xF3}; // speech elements, focus ring
    QColor sound{0x43, 0xA0, 0x47};  // sound elements
    QColor primary{0x21, 0x96, 0xF3}; // table titles
    QColor link{0x21, 0x96, 0xF3};
    QColor rule{0x9E, 0x9E, 0x9E};   // hr and table borders
    QColor highlight{0x21, 0x96, 0xF3};
    QColor highlightedText{Qt::white};
    QColor placeholder{0xBD, 0xBD, 0xBD};

    // Text from the Text role, the accent from Highlight (lighter on dark
    // backgrounds so it stays readable), dark when the window colour is dark.
    static ContentTheme fromPalette(const QPalette &palette, const QFont &font);
    bool operator==(const ContentTheme &other) const = default;
};

// How one rendering context draws markup. Pixel sizes throughout.
struct ContextStyle
{
    bool soundLive = false;          // mp3 elements take taps (tts always do)
    bool speechSpeaksLabel = false;  // a tap on tts asks for its label instead of `word`
    bool plainBoldLabels = false;    // speech labels bold, without box or colour
    std::optional<int> labelPx;      // label size; surrounding text size when absent
    int bodyPx = 16;                 // default text size
    bool bodyBold = false;
    int documentMargin = 0;
    bool centred = false;
    bool paragraphZeroMargins = false;
    std::optional<int> paragraphPx;
    bool paragraphBold = false;
    bool paragraphPrimary = false;   // paragraphs in the theme's primary colour
    bool paragraphPre = false;       // white space inside p kept as written
    int ruleMargin = 8;              // vertical margin of hr
    int maxHeight = 0;               // 0: no limit; the view clips to it
};

ContextStyle contextStyle(ContentContext context);

// Where an <img src> may be read from. Images come only from the web, from
// the application's assets, or from files inside the custom lesson-set
// folder; everything else is rejected and drawn as a placeholder.
struct ImageSource
{
    enum class Kind {
        Rejected, // not a place images may come from
        Missing,  // inside the lesson-set folder, but no such file
        Web,
        Asset,
        File,
    };
    Kind kind = Kind::Rejected;
    QString location; // address, asset key or canonical file path
};

ImageSource resolveImageSource(const QString &src, const AssetBundle *assets,
                               const std::optional<QString> &customBasePath);

// One fragment of lesson markup turned into a QTextDocument as its context
// says: parsed as a browser parses a body fragment, then built block by block
// (Qt's own HTML import would drop our elements). Speech and sound elements
// become inline objects drawn by this class; nothing in the markup is ever
// executed or fetched from outside the places resolveImageSource allows.
class ContentDocument : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ContentDocument(ContentContext context, QObject *parent = nullptr);
    ~ContentDocument() override;

    ContentContext context() const { return m_context; }
    const ContextStyle &style() const { return m_style; }

    void setHtml(const QString &fragment);
    const QString &html() const { return m_html; }
    // Rebuilds with the new colours and font family.
    void setTheme(const ContentTheme &theme);
    const ContentTheme &theme() const { return m_theme; }
    // Rebuilds; images already loaded from elsewhere are forgotten.
    void setLessonSetRoot(const AssetBundle *assets, const std::optional<QString> &customBasePath);
    // Web images are fetched through `manager` (not owned); without one the
    // document makes its own on the first web image.
    void setNetworkAccessManager(QNetworkAccessManager *manager);

    // The document, laid out at the width set last (when first asked for).
    QTextDocument *document() const;
    void setTextWidth(qreal width);

    int elementCount() const
    {
        ensureBuilt();
        return int(m_elements.size());
    }
    const LiveElement &element(int index) const
    {
        ensureBuilt();
        return m_elements.at(index);
    }
    // Where element `index` is drawn, in document coordinates, as laid out now.
    QRectF elementRect(int index) const;
    // The font element `index`'s label is drawn in.
    QFont labelFont(int index) const;
    // The live element drawn at `point`, or -1.
    int elementAt(const QPointF &point) const;
    // Document positions [from, to) as a reader sees them: labels in place of
    // object characters, a line break between blocks.
    QString text(int from, int to) const;
    QString plainText() const;

    // Drawing state kept by the view.
    void setFocusedElement(int index);
    int focusedElement() const { return m_focused; }
    void setSelection(int from, int to);

    // QTextObjectInterface
    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;

signals:
    // The layout changed by itself (an image arrived): sizes may differ.
    void layoutChanged();

private:
    struct ImageEntry
    {
        enum class State { Pending, Ready, Failed };
        State state = State::Pending;
        QImage image;
    };
    class Builder;

    // A live element's label as the layout places it and drawObject draws it.
    struct LabelMetrics
    {
        QFont font;
        QString text;     // the label, elided when it cannot fit a line
        qreal textWidth = 0;
        qreal ascent = 0; // of the label font
        qreal chrome = 0; // border + padding on each side
        qreal margin = 0; // outside the border, left and right
        qreal above = 0;  // the box above the baseline
        qreal below = 0;  // and below it
        QSizeF size;      // of the object as the layout places it
    };
    // Measured once per element and text width: the layout, every paint and
    // every hit test ask for it, and measuring shapes the label's text.
    LabelMetrics labelMetrics(const QTextFormat &format) const;
    static LabelMetrics measureLabel(const QTextDocument *doc, const QTextFormat &format);

    // Marks the document for a rebuild; focus and selection go with it.
    void invalidate();
    void ensureBuilt() const;
    void rebuild();
    void ensureLayout() const;
    int indexAtPosition(int position) const;
    QSizeF imageSize(const QTextFormat &format) const;
    // Loads or starts loading the image of `src`; the key names it in the cache.
    QString requestImage(const QString &src);
    void imageArrived(QNetworkReply *reply, const QString &key);

    ContentContext m_context;
    ContextStyle m_style;
    ContentTheme m_theme;
    QString m_html;
    std::unique_ptr<QTextDocument> m_document;
    bool m_stale = true; // m_document and m_elements do not show the current markup, theme or folder yet
    QVector<LiveElement> m_elements;
    QHash<QString, ImageEntry> m_images;          // by key
    QHash<QString, QVector<int>> m_imagePositions; // key -> object positions in the current build
    const AssetBundle *m_assets = nullptr;
    std::optional<QString> m_customBasePath;
    QPointer<QNetworkAccessManager> m_network;
    QList<QPointer<QNetworkReply>> m_replies;
    QNetworkAccessManager *m_ownNetwork = nullptr;
    int m_webRequests = 0;
    mutable std::vector<std::optional<LabelMetrics>> m_labelMetrics; // by element index
    mutable qreal m_labelMetricsWidth = -1;                          // the text width they were measured at
    int m_focused = -1;
    int m_selectionFrom = 0;
    int m_selectionTo = 0;
};

} // namespace content
