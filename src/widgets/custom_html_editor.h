// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utils/html_snippets.h"
#include "widgets/dialog.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppShell;
class ContentView;
class Dialog;
class HtmlHighlighter;
class LocalizationService;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;
class Theme;

// What the content editor needs from the program around it.
struct HtmlEditorServices
{
    // The lessons that may still use an MP3 file.
    LocalizationService &localization;
    Theme &theme;
    // Where its messages show.
    AppShell &shell;
    // Asks the author for a file to open (a filter in QFileDialog's form);
    // nothing when cancelled. Unset: adding files does nothing.
    std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &filter)> openFile;
    // Makes the preview's speech and sound elements speak and play, and lets
    // it load the lesson set's images.
    std::function<void(ContentView *preview)> attachPreview;
};

// The editor of a lesson's main content: the HTML source in a plain-text
// field with a toolbar that wraps the selection in ready-made snippets (each
// one undoable step), dialogs that insert speech and sound tags (the sound
// dialog also manages the MP3 files beside the lesson), and a second tab with
// the content as the learner will see it.
//
// The change handler is called with the whole text after every change. The
// preview is rebuilt when it is shown, so typing never waits for it.
class CustomHtmlEditor : public QWidget
{
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const QString &html)>;

    // `lessonFilePath` is the lesson's document; its folder holds the `audio`
    // folder the MP3 dialog manages. `locale` starts the paths it inserts.
    CustomHtmlEditor(HtmlEditorServices services, const QString &initialHtml, const QString &locale,
                     const QString &lessonFilePath, ChangeHandler onChanged, QWidget *parent = nullptr);

    QString text() const;
    // The text the preview shows (the text as of the last change).
    QString renderedText() const { return m_rendered; }

    QTabWidget *tabs() const { return m_tabs; }
    QPlainTextEdit *sourceEdit() const { return m_source; }
    ContentView *preview() const { return m_preview; }
    HtmlHighlighter *highlighter() const { return m_highlighter; }
    // The toolbar's buttons by object name: ttsButton, mp3Button, boldButton,
    // italicButton, alignLeftButton, alignCenterButton, alignRightButton,
    // textColorButton, highlightColorButton, bulletListButton, numberListButton.
    QToolButton *toolButton(const QString &objectName) const;
    // The selection the toolbar works on; invalid until the author has put
    // the caret in the field, and again after an insertion without one.
    snippets::Selection selection() const;
    // The open speech or MP3 dialog, if any.
    Dialog *openDialog() const { return m_dialog; }

    // Toolbar actions.
    void insertTag(const QString &templ);
    void toggleTextColor();
    void toggleHighlightColor();
    void toggleList(const QString &tag);
    void showTtsDialog();
    void showMp3Dialog();

    // Rebuilds the preview now (it is otherwise rebuilt when its tab shows).
    void refreshPreview();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *addTool(QWidget *bar, const QString &name, const QString &glyph, const QString &tip,
                         std::function<void()> action);
    void applyEdit(const snippets::Edit &edit);
    void _updateRenderedHtml();
    // The lessons of the locale whose content or sound buttons use the MP3 at
    // `path` (as a lesson stores it), this lesson by what the editor holds.
    QStringList lessonsUsing(const QString &path) const;
    void addNewMp3(const QString &folder, Dialog *dialog);

    HtmlEditorServices m_ctx;
    QString m_locale;
    QString m_lessonFilePath;
    ChangeHandler m_onChanged;
    QTabWidget *m_tabs;
    QPlainTextEdit *m_source;
    HtmlHighlighter *m_highlighter;
    QScrollArea *m_previewScroll;
    ContentView *m_preview;
    QList<QToolButton *> m_tools;
    QString m_rendered;
    QPointer<Dialog> m_dialog;
    bool m_selectionValid = false;
    bool m_applying = false;
    bool m_previewStale = true;
};
