// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/custom_html_editor.h"

#include "services/localization_service.h"
#include "utils/audio_files.h"
#include "utils/diagnostics.h"
#include "utils/failure.h"
#include "utils/icon_font.h"
#include "widgets/app_shell.h"
#include "widgets/content_view.h"
#include "widgets/dialog.h"
#include "widgets/divider.h"
#include "widgets/flow_layout.h"
#include "widgets/html_highlighter.h"
#include "widgets/labeled_field.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Runs a toolbar or dialog action; one that fails stops where it failed,
// shows nothing and leaves the editor as it was at that point.
template <typename Body>
void guardedAction(const char *what, Body &&body) noexcept
{
    // The body runs inside a try; catches go from the most specific, Failure with its own
    // toString, to std::exception, to anything else. Each one only writes a line through diag
    // naming the action, so nothing escapes into the Qt signal dispatch that called the action.
    try {
        body();
    } catch (const Failure &e) {
        diag(QString::fromLatin1(what) + QStringLiteral(" failed: ") + e.toString());
    } catch (const std::exception &e) {
        diag(QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        diag(QString::fromLatin1(what) + QStringLiteral(" failed"));
    }
}

} // namespace

// m_highlighter is built on m_source's document, so m_source must be created first, and the member
// order here keeps that. m_source, m_previewScroll and m_preview start without a parent and get
// one when they are added to a layout or a tab. m_rendered starts as the initial HTML, so the
// preview has content before any edit.
CustomHtmlEditor::CustomHtmlEditor(HtmlEditorServices services, const QString &initialHtml, const QString &locale,
                                   const QString &lessonFilePath, ChangeHandler onChanged, QWidget *parent)
    : QWidget(parent), m_ctx(std::move(services)), m_locale(locale), m_lessonFilePath(lessonFilePath),
      m_onChanged(std::move(onChanged)), m_tabs(new QTabWidget(this)), m_source(new QPlainTextEdit),
      m_highlighter(new HtmlHighlighter(m_source->document())), m_previewScroll(new QScrollArea),
      m_preview(new ContentView(ContentContext::EditorPreview)), m_rendered(initialHtml)
{
    setObjectName(QStringLiteral("customHtmlEditor"));
    // The editor keeps a fixed height of 400 whatever its content; the source and the preview
    // scroll inside it.
    setFixedHeight(400);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_tabs);

    // The "Edit" tab: the toolbar, then the source filling the rest.
    auto *editPage = new QWidget;
    auto *editLayout = new QVBoxLayout(editPage);
    editLayout->setContentsMargins(4, 6, 4, 4);
    editLayout->setSpacing(6);
    auto *bar = new QWidget(editPage);
    bar->setObjectName(QStringLiteral("htmlToolbar"));
    auto *flow = new FlowLayout(bar, 2);
    flow->setContentsMargins(0, 0, 0, 0);
    // Each tool's tooltip also becomes its accessible name and the action name in the failure log,
    // and its glyph is kept so that a theme change can redraw the icon.
    addTool(bar, QStringLiteral("ttsButton"), QStringLiteral("record_voice_over"), QStringLiteral("Insert TTS tag"),
            [this] { showTtsDialog(); });
    addTool(bar, QStringLiteral("mp3Button"), QStringLiteral("music_note"), QStringLiteral("Insert MP3 tag"),
            [this] { showMp3Dialog(); });
    addTool(bar, QStringLiteral("boldButton"), QStringLiteral("format_bold"), QStringLiteral("Bold"),
            [this] { insertTag(QStringLiteral("<b>{{SELECTION}}</b>")); });
    addTool(bar, QStringLiteral("italicButton"), QStringLiteral("format_italic"), QStringLiteral("Italic"),
            [this] { insertTag(QStringLiteral("<i>{{SELECTION}}</i>")); });
    addTool(bar, QStringLiteral("alignLeftButton"), QStringLiteral("format_align_left"), QStringLiteral("Align left"),
            [this] { insertTag(QStringLiteral("<p style=\"text-align: left;\">{{SELECTION}}</p>")); });
    addTool(bar, QStringLiteral("alignCenterButton"), QStringLiteral("format_align_center"),
            QStringLiteral("Align centre"),
            [this] { insertTag(QStringLiteral("<p style=\"text-align: center;\">{{SELECTION}}</p>")); });
    addTool(bar, QStringLiteral("alignRightButton"), QStringLiteral("format_align_right"),
            QStringLiteral("Align right"),
            [this] { insertTag(QStringLiteral("<p style=\"text-align: right;\">{{SELECTION}}</p>")); });
    addTool(bar, QStringLiteral("textColorButton"), QStringLiteral("format_color_text"), QStringLiteral("Red text"),
            [this] { toggleTextColor(); });
    addTool(bar, QStringLiteral("highlightColorButton"), QStringLiteral("format_color_fill"),
            QStringLiteral("Yellow background"), [this] { toggleHighlightColor(); });
    addTool(bar, QStringLiteral("bulletListButton"), QStringLiteral("format_list_bulleted"),
            QStringLiteral("Bulleted list"), [this] { toggleList(QStringLiteral("ul")); });
    addTool(bar, QStringLiteral("numberListButton"), QStringLiteral("format_list_numbered"),
            QStringLiteral("Numbered list"), [this] { toggleList(QStringLiteral("ol")); });
    editLayout->addWidget(bar);

    m_source->setObjectName(QStringLiteral("htmlSource"));
    m_source->setAccessibleName(QStringLiteral("HTML source"));
    m_source->setPlaceholderText(QStringLiteral("Type your HTML content here..."));
    m_source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab moves the focus out of the source instead of typing a tab character, so keyboard users
    // can reach the toolbar and the tabs.
    m_source->setTabChangesFocus(true);
    m_source->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_applying = true;
    m_source->setPlainText(initialHtml);
    m_applying = false;
    // Mouse presses land on the viewport, not on the QPlainTextEdit itself, so both objects are
    // filtered. Together they catch focus, clicks and keys.
    m_source->installEventFilter(this);
    m_source->viewport()->installEventFilter(this);
    // A stretch of 1 gives the source all the height below the toolbar.
    editLayout->addWidget(m_source, 1);
    m_tabs->addTab(editPage, QStringLiteral("Edit"));

    // The "View Rendered" tab.
    m_preview->setObjectName(QStringLiteral("htmlPreview"));
    auto *previewPage = new QWidget;
    auto *previewLayout = new QVBoxLayout(previewPage);
    previewLayout->setContentsMargins(12, 8, 12, 8);
    previewLayout->addWidget(m_preview);
    // The stretch below keeps the preview at the top, at its own height-for-width size, instead of
    // stretching it to the page height.
    previewLayout->addStretch(1);
    m_previewScroll->setWidget(previewPage);
    // A resizable widget makes the page follow the scroll area's width. The ContentView then takes
    // that width and its heightForWidth sets the height, and the area scrolls only vertically when
    // that height is larger.
    m_previewScroll->setWidgetResizable(true);
    m_previewScroll->setFrameShape(QFrame::NoFrame);
    m_tabs->addTab(m_previewScroll, QStringLiteral("View Rendered"));
    // The optional hook is given the preview view itself; without a hook nothing is attached.
    if (m_ctx.attachPreview)
        m_ctx.attachPreview(m_preview);

    // Index 1 is the "View Rendered" tab. Edits made while it is hidden only mark the preview
    // stale, so 50 keystrokes on the Edit tab cost no renders and switching tabs costs one.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1 && m_previewStale)
            refreshPreview();
    });
    // This is connected after the initial setPlainText, so loading the starting HTML does not call
    // the change handler.
    connect(m_source, &QPlainTextEdit::textChanged, this, [this] { _updateRenderedHtml(); });
    // The cursor's place counts as the user's choice only after the user moves it. Cursor moves
    // made inside applyEdit run with m_applying set, so the validity that applyEdit chose is kept.
    const auto touched = [this] {
        if (!m_applying)
            m_selectionValid = true;
    };
    connect(m_source, &QPlainTextEdit::cursorPositionChanged, this, touched);
    connect(m_source, &QPlainTextEdit::selectionChanged, this, touched);

    m_ctx.theme.follow(this, [this](const ThemeColors &c) {
        m_highlighter->setColors(HtmlHighlighter::Colors::forBackground(c.dark));
        // In focus the border grows from 1px to 2px and the padding shrinks by 1px on each side
        // (1+4 and 2+3 both make 5), so the text does not shift when the source gains focus.
        m_source->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; "
                                               "background: %2; color: %3; padding: 4px 6px; } "
                                               "QPlainTextEdit:focus { border: 2px solid %4; padding: 3px 5px; }")
                                    .arg(c.dark ? QStringLiteral("#5a5a5a") : QStringLiteral("#9e9e9e"),
                                         c.surface.name(), c.text.name(), c.focusRing.name()));
        // Icons are redrawn from the glyph property that addTool stored, in the current text
        // colour.
        for (QToolButton *tool : std::as_const(m_tools))
            tool->setIcon(IconFont::icon(tool->property("glyph").toString(), c.text));
    });
}

QToolButton *CustomHtmlEditor::addTool(QWidget *bar, const QString &name, const QString &glyph, const QString &tip,
                                       std::function<void()> action)
{
    auto *tool = new QToolButton(bar);
    tool->setObjectName(name);
    tool->setProperty("glyph", glyph);
    tool->setToolTip(tip);
    tool->setAccessibleName(tip);
    tool->setAutoRaise(true);
    tool->setIconSize(QSize(22, 22));
    tool->setCursor(Qt::PointingHandCursor);
    // A click leaves the focus, and so the selection's highlight, in the source.
    tool->setFocusPolicy(Qt::TabFocus);
    // The tip is captured by value; its qPrintable pointer only has to live until guardedAction
    // returns, which happens within the same expression.
    connect(tool, &QToolButton::clicked, this, [action = std::move(action), tip] { guardedAction(qPrintable(tip), action); });
    // bar's layout is the FlowLayout that the constructor created on it.
    bar->layout()->addWidget(tool);
    m_tools.append(tool);
    return tool;
}

QToolButton *CustomHtmlEditor::toolButton(const QString &objectName) const
{
    // This is a linear search in creation order; it returns nullptr for an unknown name.
    for (QToolButton *tool : m_tools)
        if (tool->objectName() == objectName)
            return tool;
    return nullptr;
}

QString CustomHtmlEditor::text() const
{
    // The raw text keeps non-breaking spaces as typed (toPlainText would turn
    // them into plain spaces); only paragraph ends become line breaks.
    QString raw = m_source->document()->toRawText();
    // Blocks are joined by U+2029, which is one character like '\n'. So "a⏎b" comes out as "a\nb"
    // with the same length, and offsets in this text match the QTextCursor positions used by
    // selection() and applyEdit.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

snippets::Selection CustomHtmlEditor::selection() const
{
    // Before the user focuses, clicks or moves the cursor, or after an edit that left no caret,
    // the cursor's place is not the user's, so a default Selection is returned instead.
    if (!m_selectionValid)
        return {};
    const QTextCursor cursor = m_source->textCursor();
    // Start is never after end, whichever way the selection was dragged.
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

bool CustomHtmlEditor::eventFilter(QObject *watched, QEvent *event)
{
    // A focus-in or a press marks the selection valid even when the cursor does not move and so
    // sends no signal.
    if ((watched == m_source || watched == m_source->viewport())
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        m_selectionValid = true;
    if (watched == m_source && event->type() == QEvent::KeyPress) {
        // Redo is Ctrl+Shift+Z everywhere, whatever the platform's own keys are.
        const auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers must match exactly, so Ctrl+Alt+Shift+Z passes through. Returning true
        // keeps the edit from handling the key as well.
        if (key->key() == Qt::Key_Z && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
            m_source->redo();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomHtmlEditor::applyEdit(const snippets::Edit &edit)
{
    // m_applying keeps the touched handler from marking the selection valid while this method
    // moves the cursor.
    m_applying = true;
    QTextCursor cursor(m_source->document());
    // One edit block: the whole change is one step of undo, and the change
    // handler runs once, with the final text.
    cursor.beginEditBlock();
    // The anchor sits at from and the cursor moves to from+removed, so insertText replaces that
    // range. For example, from 5 and removed 3 replace characters 5 to 7; removed 0 is a plain
    // insertion.
    cursor.setPosition(edit.from);
    cursor.setPosition(edit.from + edit.removed, QTextCursor::KeepAnchor);
    cursor.insertText(edit.inserted);
    cursor.endEditBlock();
    // With a caret the cursor goes there and the selection counts as the user's. Without one the
    // cursor goes to the end and the next action gets a default Selection until the user touches
    // the source again.
    if (edit.caret) {
        cursor.setPosition(*edit.caret);
        m_source->setTextCursor(cursor);
        m_selectionValid = true;
    } else {
        cursor.movePosition(QTextCursor::End);
        m_source->setTextCursor(cursor);
        m_selectionValid = false;
    }
    m_applying = false;
}

void CustomHtmlEditor::insertTag(const QString &templ)
{
    // The template is applied to the current text and to the selection, if valid.
    applyEdit(snippets::insertTag(text(), selection(), templ));
}

void CustomHtmlEditor::toggleTextColor()
{
    // An empty result leaves the text untouched; this holds for the three toggles.
    if (const auto edit = snippets::toggleSpan(text(), selection(), snippets::kRedOpen))
        applyEdit(*edit);
}

void CustomHtmlEditor::toggleHighlightColor()
{
    if (const auto edit = snippets::toggleSpan(text(), selection(), snippets::kYellowOpen))
        applyEdit(*edit);
}

void CustomHtmlEditor::toggleList(const QString &tag)
{
    if (const auto edit = snippets::toggleList(text(), selection(), tag))
        applyEdit(*edit);
}

void CustomHtmlEditor::_updateRenderedHtml()
{
    // m_rendered always holds the latest text, whether or not the preview shows it yet.
    m_rendered = text();
    m_previewStale = true;
    if (m_tabs->currentIndex() == 1)
        refreshPreview();
    // The handler gets the new text once per change. applyEdit's single edit block makes a whole
    // toolbar edit one change, and a handler that throws is only logged.
    if (m_onChanged)
        guardedAction("Content change", [this] { m_onChanged(m_rendered); });
}

void CustomHtmlEditor::refreshPreview()
{
    m_preview->setHtml(m_rendered);
    m_previewStale = false;
}

void CustomHtmlEditor::showTtsDialog()
{
    auto *field = new LabeledField(QStringLiteral("Word for TTS"));
    field->setObjectName(QStringLiteral("ttsWordField"));
    // The answer callback reads the field only through this QPointer, so a field already destroyed
    // when the answer arrives is not read.
    QPointer<LabeledField> typed(field);
    // Cancel's answer is an empty QVariant, which is false as a bool; Insert answers true.
    m_dialog = Dialog::ask(this, QStringLiteral("Insert TTS Tag"), field,
                           {Dialog::ButtonSpec{QStringLiteral("Cancel"), QVariant()},
                            Dialog::ButtonSpec{QStringLiteral("Insert"), true, Dialog::ButtonKind::Text, {},
                                               QStringLiteral("insertButton"), Dialog::ButtonRole::Default}},
                           this, [this, typed](const QVariant &answer) {
                               if (!answer.toBool() || !typed)
                                   return;
                               const QString word = typed->text();
                               // An empty word inserts nothing.
                               if (!word.isEmpty())
                                   insertTag(snippets::ttsTemplate(word));
                           });
}

void CustomHtmlEditor::showMp3Dialog()
{
    // The folder can be empty; listing happens before any dialog is built, and addNewMp3 refuses
    // the empty folder later.
    const QString folder = audiofiles::folderFor(m_lessonFilePath);
    const QStringList names = audiofiles::listMp3(folder);
    // No dialog opens over an editor that is not shown.
    if (!isVisible())
        return;

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("mp3DialogContent"));
    content->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QComboBox *files = nullptr;
    QPushButton *remove = nullptr;
    QPushButton *use = nullptr;
    const ThemeColors &c = m_ctx.theme.colors();
    // The combo box and its two buttons exist only when the folder holds MP3 files. They are
    // created together, and the handlers that use them are connected only inside the same
    // condition.
    if (!names.isEmpty()) {
        files = new QComboBox(content);
        files->setObjectName(QStringLiteral("mp3FileBox"));
        files->setPlaceholderText(QStringLiteral("Select existing MP3"));
        files->addItems(names);
        // No entry is chosen at first, so the placeholder shows and both buttons stay disabled
        // until the user picks a file.
        files->setCurrentIndex(-1);
        layout->addWidget(files);
        auto *row = new QHBoxLayout;
        remove = new QPushButton(IconFont::icon(QStringLiteral("delete"), c.danger), QStringLiteral("Delete Selected"),
                                 content);
        remove->setObjectName(QStringLiteral("deleteSelectedButton"));
        use = new QPushButton(IconFont::icon(QStringLiteral("check"), c.primaryText), QStringLiteral("Use Selected"),
                              content);
        use->setObjectName(QStringLiteral("useSelectedButton"));
        remove->setProperty("variant", "text");
        use->setProperty("variant", "text");
        remove->setEnabled(false);
        use->setEnabled(false);
        row->addWidget(remove);
        row->addWidget(use);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addWidget(new Divider(content));
    auto *add = new QPushButton(IconFont::icon(QStringLiteral("add"), c.primaryText), QStringLiteral("Add New MP3"),
                                content);
    add->setObjectName(QStringLiteral("addNewMp3Button"));
    add->setProperty("variant", "text");
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    layout->addLayout(addRow);

    // Only the finish calls below answer with a string. Cancel's empty QVariant is not a QString,
    // so it inserts nothing, and an empty path is refused as well.
    Dialog *dialog = Dialog::ask(this, QStringLiteral("Manage MP3 Files"), content,
                                 {Dialog::ButtonSpec{QStringLiteral("Cancel"), QVariant()}}, this,
                                 [this](const QVariant &answer) {
                                     const QString path = answer.toString();
                                     if (answer.typeId() == QMetaType::QString && !path.isEmpty())
                                         insertTag(snippets::mp3Template(path));
                                 });
    m_dialog = dialog;
    QPointer<Dialog> guard(dialog);

    if (files) {
        // Each connection uses the dialog as context, so it is dropped when the dialog is
        // destroyed.
        connect(files, &QComboBox::currentIndexChanged, dialog, [remove, use](int index) {
            remove->setEnabled(index >= 0);
            use->setEnabled(index >= 0);
        });
        connect(use, &QPushButton::clicked, dialog, [this, files, guard] {
            if (guard && files->currentIndex() >= 0)
                guard->finish(audiofiles::lessonPath(m_locale, files->currentText()));
        });
        connect(remove, &QPushButton::clicked, dialog, [this, files, folder, guard] {
            if (files->currentIndex() < 0)
                return;
            const QString name = files->currentText();
            // A file still in use would leave silent links behind: say which lessons use it.
            const QStringList users = lessonsUsing(audiofiles::lessonPath(m_locale, name));
            QString text = QStringLiteral("Are you sure you want to delete \"") + name + QStringLiteral("\"?");
            if (!users.isEmpty())
                text += QStringLiteral(" It is still used by: ") + users.join(QStringLiteral(", ")) + QLatin1Char('.');
            // Cancel has the default role, so just confirming the prompt keeps the file. The MP3
            // dialog is the context of the answer callback.
            Dialog *ask = Dialog::askText(
                this, QStringLiteral("Delete MP3 File"), text,
                {Dialog::ButtonSpec{QStringLiteral("Cancel"), false, Dialog::ButtonKind::Text, {},
                                    QStringLiteral("cancelButton"), Dialog::ButtonRole::Default},
                 Dialog::ButtonSpec{QStringLiteral("Delete"), true, Dialog::ButtonKind::Text, {},
                                    QStringLiteral("deleteButton"), Dialog::ButtonRole::Destructive}},
                guard.data(), [this, files, folder, guard, name](const QVariant &answer) {
                    // Once the MP3 dialog is gone, its combo box must not be touched.
                    if (!answer.toBool() || !guard)
                        return;
                    guardedAction("Deleting an MP3 file", [&] {
                        const QString path = QDir(folder).filePath(name);
                        // A file already missing from disk is still taken out of the list. A
                        // failed remove shows the error and leaves the list as it was.
                        if (QFile::exists(path)) {
                            QFile file(path);
                            if (!file.remove()) {
                                m_ctx.shell.showSnackBar(QStringLiteral("Could not delete ") + name + QStringLiteral(": ")
                                                         + file.errorString());
                                return;
                            }
                        }
                        const int at = files->findText(name);
                        if (at >= 0)
                            files->removeItem(at);
                        files->setCurrentIndex(-1);
                        // The confirmation is shown only while both the MP3 dialog and the editor
                        // are visible.
                        if (guard->isVisible() && isVisible())
                            m_ctx.shell.showSnackBar(name + QStringLiteral(" deleted."));
                    });
                });
            // Plain text format makes a file or lesson name that contains markup characters show
            // as typed.
            if (auto *label = ask->findChild<QLabel *>(QStringLiteral("dialogText")))
                label->setTextFormat(Qt::PlainText);
        });
    }
    // A raw pointer is passed on; addNewMp3 guards it with a QPointer before the file picker runs.
    connect(add, &QPushButton::clicked, dialog, [this, folder, dialog] { addNewMp3(folder, dialog); });
}

QStringList CustomHtmlEditor::lessonsUsing(const QString &path) const
{
    QStringList names;
    // Matching is on the exact attribute text src="path", so a tag written with other quoting or
    // spacing is not counted.
    const QString src = QStringLiteral("src=\"") + path + QLatin1Char('"');
    // The open lesson is checked from the live source, not from its stored content, so unsaved
    // edits count.
    if (m_source->toPlainText().contains(src))
        names.append(QStringLiteral("this lesson"));
    for (const LessonPtr &lesson : m_ctx.localization.lessons()) {
        // This lesson's content is what the editor holds; its buttons are stored.
        const bool own = lesson->filePath && *lesson->filePath == m_lessonFilePath;
        // Buttons are checked for every lesson, the open one too, because only its content is live
        // in the editor.
        bool uses = !own && lesson->mainContentHtml.contains(src);
        for (const Button &button : lesson->buttons.value_or(QList<Button>()))
            uses = uses || button.mp3 == path;
        const QString name = own ? QStringLiteral("this lesson") : QLatin1Char('"') + lesson->lessonName + QLatin1Char('"');
        // A name already listed is skipped. So a path used both in the source and in the open
        // lesson's buttons gives "this lesson" once.
        if (uses && !names.contains(name))
            names.append(name);
    }
    return names;
}

void CustomHtmlEditor::addNewMp3(const QString &folder, Dialog *dialog)
{
    QPointer<Dialog> guard(dialog);
    guardedAction("Adding an MP3 file", [&] {
        // Without a file picker hook, the Add button does nothing.
        if (!m_ctx.openFile)
            return;
        if (folder.isEmpty()) {
            // A built-in lesson, or a new one before a custom set exists:
            // there is no lesson-set folder to keep the file in.
            m_ctx.shell.showSnackBar(QStringLiteral("MP3 files can only be added to a custom lesson set."));
            return;
        }
        // The list shows the .mp3 files of the folder and nothing else: only
        // such a file is taken, so that what is added can be chosen again.
        const std::optional<QString> source =
            m_ctx.openFile(this, QStringLiteral("Select MP3"), QStringLiteral("MP3 files (*.mp3)"));
        // The MP3 dialog may have closed while the picker was open; then nothing is copied.
        if (!source || !guard)
            return;
        // The check is case-sensitive: "song.MP3" is refused even though the filter offered it.
        if (!QFileInfo(*source).fileName().endsWith(QLatin1String(".mp3"))) {
            m_ctx.shell.showSnackBar(QStringLiteral("Only files whose names end in .mp3 can be added."));
            return;
        }
        // From here on the name that copyInto returns is used for the list and the lesson path.
        const QString name = audiofiles::copyInto(*source, folder);
        // The file stays copied even when the dialog has closed; only the list and the answer are
        // skipped.
        if (!guard || !guard->isVisible())
            return;
        if (auto *files = guard->content()->findChild<QComboBox *>(QStringLiteral("mp3FileBox"))) {
            // A name already in the list is not added twice, and it is selected either way.
            if (files->findText(name) < 0)
                files->addItem(name);
            files->setCurrentIndex(files->findText(name));
        }
        if (isVisible())
            m_ctx.shell.showSnackBar(name + QStringLiteral(" added."));
        // Answering with the new file's lesson path makes the ask callback insert its MP3 tag.
        guard->finish(audiofiles::lessonPath(m_locale, name));
    });
}
