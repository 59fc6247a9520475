// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "content/content_markup.h"

#include <QWidget>
#include <memory>
#include <optional>

class AssetBundle;
class QMimeData;
class QNetworkAccessManager;

// Shows one fragment of lesson markup as its context says, sized to its
// content (height for width), with text selection. Speech and sound elements
// are drawn inline as boxed labels and take clicks and keys of their own; the
// view only reports them, the screen decides what to do.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    explicit ContentView(ContentContext context, QWidget *parent = nullptr);
    ~ContentView() override;

    ContentContext context() const;
    void setHtml(const QString &fragment);
    QString html() const;
    // Where images may come from: asset keys, and files inside the custom
    // lesson-set folder (never outside it). Web images are fetched too.
    void setLessonSetRoot(const AssetBundle *assets, const std::optional<QString> &customBasePath);
    // Web images go through `manager` (not owned) when given; otherwise the
    // view makes its own on the first web image.
    void setNetworkAccessManager(QNetworkAccessManager *manager);

    // The live elements in document order, and where they are drawn.
    int elementCount() const;
    QRect elementRect(int index) const;
    // The text as a reader sees it: element labels, no object characters.
    QString plainText() const;
    // The selected text as a reader sees it (labels, no object characters).
    QString selectedText() const;

    // Whether `pos` is on a character or a live element (where a drag
    // selects text), not on the space around them.
    bool isOnText(const QPointF &pos) const;
    // Someone else took the press under way (a swipe): it ends here, as no
    // tap, and the text it began to select is no longer selected.
    void cancelPress();
    // A press of the mouse is under way on the view.
    bool isPressed() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A speech element was activated: the text to speak (its word, or its
    // label where the context says so).
    void speakRequested(const QString &text);
    // A sound element was activated: its source.
    void playRequested(const QString &source);
    // A click that hit no live element and selected nothing.
    void backgroundClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // What a copy puts on the clipboard: the selection as plain text.
    virtual QMimeData *createMimeDataFromSelection() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
