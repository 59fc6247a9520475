// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/editor/html_editor_services.h"
#include "scripted_file_dialogs.h"
#include "utils/html_snippets.h"
#include "widgets/content_view.h"
#include "widgets/custom_html_editor.h"
#include "widgets/html_highlighter.h"
#include "world_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QQueue>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A screen that holds the editor, as the lesson editor's form does.
class HostScreen : public Screen
{
public:
    // The stretch under the editor takes any spare height, so the editor keeps the height it sets
    // for itself.
    explicit HostScreen(QWidget *child)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(child);
        layout->addStretch(1);
    }
};

// Creates the parent folders, then writes the bytes; a failing QVERIFY here returns from this
// helper only, and the calling test keeps running.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The HTML source editor inside a lesson's form: toolbar edits, undo, the
// speech and MP3 dialogs with the lesson set's audio folder, and the preview.
class TestHtmlEditor : public QObject
{
    Q_OBJECT

    std::unique_ptr<UiWorld> w;
    // The editor screens hold the lessons' content while the editor is open;
    // these screens are built here without the screens that lead to them.
    std::shared_ptr<void> contentHold;
    // Paths in `answers` are handed out in order as picks; `calls` records each picker request
    // with its filter. It outlives each test, so init clears it.
    ScriptedFileDialogs files;
    // Reads null once the host screen is popped and deleted; closingAfterTypingLeavesNothingBehind
    // polls on that.
    QPointer<CustomHtmlEditor> editor;
    // Every text the editor reports through its change callback, in order; it is a member of the
    // test object, so init empties it.
    QStringList changes;

    QString lessonPath() const { return w->setPath() + QStringLiteral("/en/l1.json"); }
    // The audio folder lies beside the lesson, and inserted src values name it relative to the
    // set, as "en/audio/…".
    QString audioFolder() const { return w->setPath() + QStringLiteral("/en/audio"); }
    QString snack() const { return w->shell->snackBar().currentMessage(); }

    // A null `path` (the default) gives the custom lesson written in init; any other path, such as
    // an asset key, is used as given.
    void open(const QString &html, const QString &path = {})
    {
        editor = new CustomHtmlEditor(htmlEditorServices(*w->context), html, QStringLiteral("en"), path.isNull() ? lessonPath() : path,
                                      [this](const QString &text) { changes << text; });
        w->shell->navigator().push(new HostScreen(editor));
        w->show();
    }
    // As the author does: a click into the field, then the selection.
    void select(int start, int end)
    {
        // A click first, as the author would, gives the field focus; the selection is then set
        // with its anchor at `start`.
        QTest::mouseClick(editor->sourceEdit()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
        QTextCursor c = editor->sourceEdit()->textCursor();
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        // With start equal to end this leaves a caret and no selection.
        editor->sourceEdit()->setTextCursor(c);
    }
    void click(const QString &tool)
    {
        // The failure message names the button that is missing.
        QToolButton *button = editor->toolButton(tool);
        QVERIFY2(button, qPrintable(tool));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    int caret() const { return editor->sourceEdit()->textCursor().position(); }
    // The colour the highlighter gave the character at `pos` of a line; none
    // when it is uncoloured.
    QColor colourOf(int blockNumber, int pos) const
    {
        // Scans the highlighter's format ranges on that line and returns the foreground of the
        // first range that covers `pos` and sets one; an invalid QColor means uncoloured.
        const QTextBlock block = editor->sourceEdit()->document()->findBlockByNumber(blockNumber);
        for (const QTextLayout::FormatRange &r : block.layout()->formats())
            if (pos >= r.start && pos < r.start + r.length && r.format.hasProperty(QTextFormat::ForegroundBrush))
                return r.format.foreground().color();
        return QColor();
    }
    // The glyphs a line draws, from left to right: "font:glyph@x,y" each
    // (however they are split into runs).
    static QStringList glyphsOf(const QTextLine &line)
    {
        struct Glyph
        {
            QPointF at;
            QString font;
            quint32 index;
        };
        QList<Glyph> glyphs;
        for (const QGlyphRun &run : line.glyphRuns()) {
            // A glyph's font is its family and style name, so the same glyph from two fonts does
            // not compare equal.
            const QString font = run.rawFont().familyName() + QLatin1Char(' ') + run.rawFont().styleName();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i)
                glyphs.append({positions.at(i), font, indexes.at(i)});
        }
        // Sorting by x, then y, font and index puts the glyphs into one order, so two layouts that
        // split the same glyphs into runs differently still produce the same list.
        std::sort(glyphs.begin(), glyphs.end(), [](const Glyph &a, const Glyph &b) {
            return std::make_tuple(a.at.x(), a.at.y(), a.font, a.index)
                 < std::make_tuple(b.at.x(), b.at.y(), b.font, b.index);
        });
        QStringList described;
        for (const Glyph &g : glyphs)
            described << QStringLiteral("%1:%2@%3,%4").arg(g.font).arg(g.index).arg(g.at.x()).arg(g.at.y());
        return described;
    }
    // `piece` repeated into one line just longer than the highlighter colours.
    static QString overlongLine(const QString &piece)
    {
        QString line;
        // Stops at the first length above the limit: the line is the smallest whole number of
        // pieces longer than kMaxColouredLine, so it is never exactly at the limit.
        while (line.size() <= HtmlHighlighter::kMaxColouredLine)
            line += piece;
        return line;
    }

private slots:
    void init()
    {
        w = std::make_unique<UiWorld>();
        // A custom set with one lesson, l1, whose path lessonPath returns.
        w->writeSetFile(QStringLiteral("en/ui.json"), R"({"app_title":"Mine","teaching":"de"})");
        w->writeSetFile(QStringLiteral("en/l1.json"), lessonDoc(QStringLiteral("l1"), 1, 0, 0));
        // Taken before loadSet, so the lessons' content is held from the start.
        contentHold = w->localization->keepContent();
        w->loadSet();
        // The editor's file pickers become the scripted ones, and the members that outlive each
        // test are emptied.
        w->context->fileDialogs = &files;
        files.answers.clear();
        files.calls.clear();
        changes.clear();
    }
    void cleanup()
    {
        // Cleared first, so no test reads an editor left over from an earlier one.
        editor = nullptr;
        w.reset();
    }

    void layoutAndTexts()
    {
        // A null text opens an empty editor.
        open(QString());
        QCOMPARE(editor->tabs()->count(), 2);
        QCOMPARE(editor->tabs()->tabText(0), QStringLiteral("Edit"));
        QCOMPARE(editor->tabs()->tabText(1), QStringLiteral("View Rendered"));
        QCOMPARE(editor->sourceEdit()->placeholderText(), QStringLiteral("Type your HTML content here..."));
        for (const char *name : {"ttsButton", "mp3Button", "boldButton", "italicButton", "alignLeftButton",
                                 "alignCenterButton", "alignRightButton", "textColorButton", "highlightColorButton",
                                 "bulletListButton", "numberListButton"})
            QVERIFY2(editor->toolButton(QString::fromLatin1(name)), name);
        // The editor's own height; HostScreen's stretch keeps the layout from changing it.
        QCOMPARE(editor->height(), 400);
    }

    void boldWithoutSelectionAppends()
    {
        // No selection was made, so the empty bold pair goes at the end of the text.
        open(QStringLiteral("Hello"));
        click(QStringLiteral("boldButton"));
        QCOMPARE(editor->text(), QStringLiteral("Hello<b></b>"));
        // The callback saw the new text too.
        QCOMPARE(changes.last(), QStringLiteral("Hello<b></b>"));
        QVERIFY(!editor->selection().valid());
    }

    void toolbarEditsSelection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caret");
        // The red span's opening tag from the snippets, used to build the texts below.
        const QString red = snippets::kRedOpen.toString();
        // The caret lands after the closing tag: "one " (4) + "<b>" (3) + "two" (3) + "</b>" (4) =
        // 14.
        QTest::newRow("bold on a word") << "one two three" << 4 << 7 << "boldButton" << "one <b>two</b> three" << 14;
        QTest::newRow("italic") << "ab" << 0 << 2 << "italicButton" << "<i>ab</i>" << 9;
        // 36 is the whole result: the 31-character opening <p> with its style, "x", then "</p>".
        QTest::newRow("centre") << "x" << 0 << 1 << "alignCenterButton" << "<p style=\"text-align: center;\">x</p>"
                                << 36;
        // Nothing is changed, and the caret stays where the empty selection was.
        QTest::newRow("red on an empty selection does nothing") << "abc" << 1 << 1 << "textColorButton" << "abc" << 1;
        // Colouring a selection that is already wholly red removes the span and keeps its content.
        QTest::newRow("red off") << red + "a</span>" << 0 << 34 << "textColorButton" << "a" << 0;
        // Yellow over a red span wraps it rather than replacing it.
        QTest::newRow("yellow around red") << red + "a</span>" << 0 << 34 << "highlightColorButton"
                                           << snippets::kYellowOpen.toString() + red + "a</span></span>" << 47;
        // A selection that touches two lines makes each whole line an item of one list.
        QTest::newRow("numbered list over two lines") << "one\ntwo" << 1 << 5 << "numberListButton"
                                                      << "<ol><li>one</li>\n<li>two</li></ol>" << 28;
        // An empty selection at the start makes only the first line an item.
        QTest::newRow("bulleted list at the very start") << "a\nb" << 0 << 0 << "bulletListButton"
                                                         << "<ul><li>a</li></ul>\nb" << 18;
    }
    void toolbarEditsSelection()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, tool);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        open(text);
        select(start, end);
        click(tool);
        QCOMPARE(editor->text(), expected);
        QCOMPARE(this->caret(), caret);
        // Every toolbar edit leaves a caret and no selection.
        QVERIFY(!editor->sourceEdit()->textCursor().hasSelection());
    }

    // A toolbar edit is one step of undo, and redo brings it back.
    void undoRestoresTextBeforeToolbarInsertion()
    {
        open(QString());
        // The text is typed through the edit itself, so it is on the undo stack below the two
        // toolbar edits.
        editor->sourceEdit()->setFocus();
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("one two"));
        QCOMPARE(editor->text(), QStringLiteral("one two"));
        select(4, 7);
        click(QStringLiteral("boldButton"));
        click(QStringLiteral("numberListButton"));
        QCOMPARE(editor->text(), QStringLiteral("<ol><li>one <b>two</b></li></ol>"));
        // Each toolbar edit is taken back by one Ctrl+Z, the list first, then the bold.
        QTest::keyClick(editor->sourceEdit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->text(), QStringLiteral("one <b>two</b>"));
        QTest::keyClick(editor->sourceEdit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->text(), QStringLiteral("one two"));
        // Undo also reports the text it restores through the change callback.
        QCOMPARE(changes.last(), QStringLiteral("one two"));
        // Ctrl+Shift+Z redoes the bold edit.
        QTest::keyClick(editor->sourceEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor->text(), QStringLiteral("one <b>two</b>"));
    }

    void speechDialogInsertsTag()
    {
        open(QStringLiteral("Hallo"));
        select(0, 5);
        click(QStringLiteral("ttsButton"));
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Insert TTS Tag"));
        auto *field = dialog->findChild<QLineEdit *>();
        QVERIFY(field);
        // The spoken word is typed into the dialog; the selected text stays as the tag's content.
        QTest::keyClicks(field, QStringLiteral("hallo"));
        UiWorld::press(dialog, QStringLiteral("Insert"));
        // Polled, since the tag is inserted after the dialog closes.
        QTRY_COMPARE(editor->text(), QStringLiteral("<tts word=\"hallo\">Hallo</tts>"));

        // An empty word inserts nothing.
        click(QStringLiteral("ttsButton"));
        dialog = w->waitForDialog();
        UiWorld::press(dialog, QStringLiteral("Insert"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(editor->text(), QStringLiteral("<tts word=\"hallo\">Hallo</tts>"));
    }

    void mp3DialogWithoutFolderAddsAndCreatesIt()
    {
        open(QStringLiteral("Listen"));
        select(0, 6);
        // The lesson set has no audio folder yet.
        QVERIFY(!QFileInfo::exists(audioFolder()));
        click(QStringLiteral("mp3Button"));
        Dialog *dialog = w->waitForDialog();
        QCOMPARE(dialog->title(), QStringLiteral("Manage MP3 Files"));
        // Without a folder the dialog offers no list and no delete or use buttons, only adding and
        // Cancel.
        QVERIFY(!dialog->findChild<QComboBox *>());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("deleteSelectedButton")));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("useSelectedButton")));
        QVERIFY(dialog->button(QStringLiteral("Cancel")));
        auto *add = dialog->findChild<QPushButton *>(QStringLiteral("addNewMp3Button"));
        QVERIFY(add);
        QCOMPARE(add->text(), QStringLiteral("Add New MP3"));

        // A name with letters outside ASCII and spaces, kept as it is in the copy, the src and the
        // message.
        const QString source = w->dir.filePath(QStringLiteral("picked/Grüße aus Köln.mp3"));
        writeBytes(source, "ID3 new");
        files.answers.enqueue(source);
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(!w->shell->currentDialog());
        // The copy is made into a folder that did not exist, so adding creates it.
        QCOMPARE(testsupport::readFile(audioFolder() + QStringLiteral("/Grüße aus Köln.mp3")), QByteArray("ID3 new"));
        // The selection "Listen" becomes the mp3 element's content.
        QCOMPARE(editor->text(), QStringLiteral("<mp3 src=\"en/audio/Grüße aus Köln.mp3\">Listen</mp3>"));
        QCOMPARE(snack(), QStringLiteral("Grüße aus Köln.mp3 added."));
    }

    void mp3DialogAddReplacesSameName()
    {
        writeBytes(audioFolder() + QStringLiteral("/a.mp3"), "old");
        open(QString());
        click(QStringLiteral("mp3Button"));
        Dialog *dialog = w->waitForDialog();
        auto *box = dialog->findChild<QComboBox *>();
        QVERIFY(box);
        QCOMPARE(box->count(), 1);
        // The existing file is listed but none is chosen, so Use is disabled.
        QCOMPARE(box->currentIndex(), -1);
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("useSelectedButton"))->isEnabled());
        const QString source = w->dir.filePath(QStringLiteral("a.mp3"));
        writeBytes(source, "new");
        files.answers.enqueue(source);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("addNewMp3Button")), Qt::LeftButton);
        QTRY_VERIFY(!w->shell->currentDialog());
        // A file of the same name is replaced without asking: "old" became "new".
        QCOMPARE(testsupport::readFile(audioFolder() + QStringLiteral("/a.mp3")), QByteArray("new"));
        // With no selection the mp3 element is empty.
        QCOMPARE(editor->text(), QStringLiteral("<mp3 src=\"en/audio/a.mp3\"></mp3>"));
    }

    void mp3DialogDeletesAndUsesSelected()
    {
        writeBytes(audioFolder() + QStringLiteral("/a.mp3"), "a");
        writeBytes(audioFolder() + QStringLiteral("/b.mp3"), "b");
        writeBytes(audioFolder() + QStringLiteral("/notes.txt"), "x");
        // Another lesson still plays a.mp3 from a sound button.
        w->writeSetFile(QStringLiteral("en/l2.json"),
                        lessonDoc(QStringLiteral("l2"), 2, 0, 0, false,
                                  R"("button_list":[{"button_name":"Hi","tts":"x","mp3":"en/audio/a.mp3"}])"));
        // Reloaded so the lesson l2, written after init, is part of the set when usage is checked.
        w->loadSet();
        open(QString());
        click(QStringLiteral("mp3Button"));
        Dialog *dialog = w->waitForDialog();
        auto *box = dialog->findChild<QComboBox *>();
        // Only a.mp3 and b.mp3 are listed; notes.txt is left out.
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->placeholderText(), QStringLiteral("Select existing MP3"));
        auto *remove = dialog->findChild<QPushButton *>(QStringLiteral("deleteSelectedButton"));
        auto *use = dialog->findChild<QPushButton *>(QStringLiteral("useSelectedButton"));
        box->setCurrentIndex(box->findText(QStringLiteral("a.mp3")));
        QVERIFY(remove->isEnabled() && use->isEnabled());
        // Deleting asks first and names the lessons that still use the file.
        QTest::mouseClick(remove, Qt::LeftButton);
        // The confirmation opens as a new dialog; polled until it replaces the manage dialog.
        QTRY_VERIFY(w->shell->currentDialog() != dialog);
        Dialog *ask = w->shell->currentDialog();
        QCOMPARE(ask->title(), QStringLiteral("Delete MP3 File"));
        QCOMPARE(ask->findChild<QLabel *>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Are you sure you want to delete \"a.mp3\"? It is still used by: \"Lesson l2\"."));
        UiWorld::press(ask, QStringLiteral("Cancel"));
        // Cancel returns to the manage dialog and the file is kept.
        QTRY_COMPARE(w->shell->currentDialog(), dialog);
        QVERIFY(QFileInfo::exists(audioFolder() + QStringLiteral("/a.mp3")));
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_VERIFY(w->shell->currentDialog() != dialog);
        UiWorld::press(w->shell->currentDialog(), QStringLiteral("Delete"));
        QTRY_COMPARE(w->shell->currentDialog(), dialog);
        QVERIFY(!QFileInfo::exists(audioFolder() + QStringLiteral("/a.mp3")));
        // After deleting, the list drops to one and nothing is chosen, so Delete is disabled
        // again.
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->currentIndex(), -1);
        QVERIFY(!remove->isEnabled());
        QCOMPARE(snack(), QStringLiteral("a.mp3 deleted."));
        QCOMPARE(w->shell->currentDialog(), dialog);

        // Index 0 is now b.mp3, the only file left.
        box->setCurrentIndex(0);
        QTest::mouseClick(use, Qt::LeftButton);
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(editor->text(), QStringLiteral("<mp3 src=\"en/audio/b.mp3\"></mp3>"));
    }

    // The list shows .mp3 files only: nothing else is copied in.
    void mp3DialogAddsOnlyMp3Files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("wave") << "song.wav";
        // The extension check is case-sensitive, so an upper-case .MP3 is refused.
        QTest::newRow("upper-case extension") << "SONG.MP3";
    }
    void mp3DialogAddsOnlyMp3Files()
    {
        QFETCH(QString, name);
        open(QStringLiteral("x"));
        click(QStringLiteral("mp3Button"));
        Dialog *dialog = w->waitForDialog();
        const QString source = w->dir.filePath(QStringLiteral("picked/") + name);
        writeBytes(source, "RIFF");
        files.answers.enqueue(source);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("addNewMp3Button")), Qt::LeftButton);
        // The picker was asked once, with an .mp3 filter, and the file picked through it was then
        // refused.
        QCOMPARE(files.calls.size(), 1);
        QCOMPARE(files.calls[0].filter, QStringLiteral("MP3 files (*.mp3)"));
        QCOMPARE(snack(), QStringLiteral("Only files whose names end in .mp3 can be added."));
        QVERIFY(!QFileInfo::exists(audioFolder() + QLatin1Char('/') + name));
        // After a refusal the dialog stays open and the text is unchanged.
        QCOMPARE(w->shell->currentDialog(), dialog);
        QCOMPARE(editor->text(), QStringLiteral("x"));
    }

    void mp3DialogCancelInsertsNothing()
    {
        open(QStringLiteral("x"));
        click(QStringLiteral("mp3Button"));
        UiWorld::press(w->waitForDialog(), QStringLiteral("Cancel"));
        QTRY_VERIFY(!w->shell->currentDialog());
        QCOMPARE(editor->text(), QStringLiteral("x"));
        // Cancel closes the dialog without asking for a file.
        QCOMPARE(files.calls.size(), 0);
    }

    // A built-in lesson's path is an asset key: there is no folder of the
    // lesson set to copy into, and nothing is written beside the program.
    void mp3DialogForBuiltInLessonCopiesNothing()
    {
        open(QString(), QStringLiteral("assets/en/l1.json"));
        click(QStringLiteral("mp3Button"));
        Dialog *dialog = w->waitForDialog();
        // There is no set folder to list, so no list of files.
        QVERIFY(!dialog->findChild<QComboBox *>());
        files.answers.enqueue(w->dir.filePath(QStringLiteral("x.mp3")));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("addNewMp3Button")), Qt::LeftButton);
        // The queued answer is never taken: the picker is not opened at all. init clears the queue
        // before the next test.
        QCOMPARE(files.calls.size(), 0);
        QCOMPARE(snack(), QStringLiteral("MP3 files can only be added to a custom lesson set."));
        QCOMPARE(w->shell->currentDialog(), dialog);
        // A relative path, so this checks beside the working directory.
        QVERIFY(!QFileInfo::exists(QStringLiteral("assets/en/audio")));
    }

    void previewRendersSpeechAndSoundBoxes()
    {
        open(QStringLiteral("<p>Hi <tts word=\"hallo\">Hallo</tts></p>"));
        editor->tabs()->setCurrentIndex(1);
        // Polled: the tts element appears once the preview tab has rendered.
        QTRY_COMPARE(editor->preview()->elementCount(), 1);
        editor->tabs()->setCurrentIndex(0);
        QTextCursor c = editor->sourceEdit()->textCursor();
        c.movePosition(QTextCursor::End);
        // Inserted through the cursor rather than typed keys; the rendered text must still match
        // the source.
        c.insertText(QStringLiteral("<mp3 src=\"en/audio/a.mp3\">Play</mp3>"));
        QCOMPARE(editor->renderedText(), editor->text());
        editor->tabs()->setCurrentIndex(1);
        // The mp3 element is the preview's second element, its content "Play" shown as text.
        QTRY_COMPARE(editor->preview()->elementCount(), 2);
        QVERIFY(editor->preview()->plainText().contains(QStringLiteral("Play")));
    }

    // Tags, and the program's own tags in colours of their own.
    void highlighterColoursTags()
    {
        open(QStringLiteral("<b class=\"x\">a</b> <tts word=\"w\">b</tts>"));
        const auto colourAt = [this](int pos) { return colourOf(0, pos); };
        // The expected colours depend on whether the theme is dark.
        const HtmlHighlighter::Colors colors = HtmlHighlighter::Colors::forBackground(w->theme.isDark());
        QCOMPARE(colourAt(1), colors.tag);
        QCOMPARE(colourAt(3), colors.attributeName);
        QCOMPARE(colourAt(10), colors.attributeValue);
        QCOMPARE(colourAt(21), colors.speechTag);
        QCOMPARE(colourAt(13), QColor());
    }

    // Keys never wait for the preview: it is built when its tab is opened,
    // from the text as it is then, and a preview of an older text is not
    // shown again.
    void previewFollowsTypingWhenOpened()
    {
        open(QStringLiteral("<p>Alpha</p>"));
        QTabBar *bar = editor->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QTRY_VERIFY(editor->preview()->plainText().contains(QStringLiteral("Alpha")));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        select(0, 0);
        // Ctrl+End puts the caret at the very end of the text.
        QTest::keyClick(editor->sourceEdit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("<p>Beta <tts word=\"b\">Bee</tts></p>"));
        // Each key still reaches the change callback at once.
        QCOMPARE(changes.last(), editor->text());
        // The preview still holds the old text: typing does not rebuild it.
        QVERIFY(!editor->preview()->html().contains(QStringLiteral("Beta")));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(editor->tabs()->currentIndex(), 1);
        // Checked without polling: opening the tab builds the preview from the current text before
        // the click returns.
        QVERIFY(editor->preview()->plainText().contains(QStringLiteral("Beta Bee")));
        QCOMPARE(editor->preview()->elementCount(), 1);
        QCOMPARE(editor->renderedText(), editor->text());
    }

    // The editor closed right after typing, its preview never built: nothing
    // is left behind to run later.
    void closingAfterTypingLeavesNothingBehind()
    {
        // A plain screen below, so popping the host screen leaves the navigator with a screen to
        // show.
        w->shell->navigator().push(new Screen);
        open(QStringLiteral("<p>Alpha</p>"));
        select(0, 0);
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("<b>x</b>"));
        const int seen = int(changes.size());
        w->shell->navigator().pop();
        // Polled until the host screen, and the editor with it, is deleted.
        QTRY_VERIFY(!editor);
        // Runs any pending deferred deletions now, so late work from the editor would show in
        // `changes`.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(int(changes.size()), seen);
    }

    // The state a line ends in colours the lines after it: typing that opens
    // a comment or a quoted value recolours them, and taking it back restores them.
    void typingRecoloursFollowingLines_data()
    {
        // Text typed at the very start that opens a state running past the end of its line.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("isComment");
        QTest::newRow("comment") << QStringLiteral("<!--") << true;
        QTest::newRow("open tag") << QStringLiteral("<p title=\"") << false;
    }
    void typingRecoloursFollowingLines()
    {
        QFETCH(QString, typed);
        QFETCH(bool, isComment);
        open(QStringLiteral("plain\nsecond line\n<b>third</b>"));
        const HtmlHighlighter::Colors colors = HtmlHighlighter::Colors::forBackground(w->theme.isDark());
        const QColor expected = isComment ? colors.comment : colors.attributeValue;
        QCOMPARE(colourOf(1, 0), QColor());
        QCOMPARE(colourOf(2, 1), colors.tag);
        select(0, 0);
        QTest::keyClicks(editor->sourceEdit(), typed);
        QCOMPARE(editor->text().left(typed.size()), typed);
        // The open comment or quoted value colours the following lines too.
        QCOMPARE(colourOf(1, 0), expected);
        QCOMPARE(colourOf(2, 1), expected);
        // One backspace per typed character takes it all back.
        for (int i = 0; i < typed.size(); ++i)
            QTest::keyClick(editor->sourceEdit(), Qt::Key_Backspace);
        QCOMPARE(colourOf(1, 0), QColor());
        QCOMPARE(colourOf(2, 1), colors.tag);
    }

    // A page pasted as one line stays uncoloured (colouring it would make
    // every key lay it out in thousands of pieces); the lines around it keep
    // their colours, and typing in it works as anywhere.
    void overlongLineStaysUncoloured()
    {
        const QString line = overlongLine(QStringLiteral("<p>Satz <b>fett</b></p>"));
        // The overlong line lies between two short tagged lines.
        open(QStringLiteral("<i>a</i>\n") + line + QStringLiteral("\n<u>b</u>"));
        const HtmlHighlighter::Colors colors = HtmlHighlighter::Colors::forBackground(w->theme.isDark());
        QCOMPARE(colourOf(0, 1), colors.tag);
        for (const int pos : {1, 9, 20, 100})
            QCOMPARE(colourOf(1, pos), QColor());
        QCOMPARE(colourOf(2, 1), colors.tag);
        select(20, 20);
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("xy"));
        QCOMPARE(editor->text().mid(20, 2), QStringLiteral("xy"));
        // Typing in the overlong line reaches the callback as anywhere else.
        QCOMPARE(changes.last(), editor->text());
        for (const int pos : {1, 9, 20, 100})
            QCOMPARE(colourOf(1, pos), QColor());
        QCOMPARE(colourOf(2, 1), colors.tag);
    }

    // Typing into a lesson written on one long line: every character lands
    // where the caret is, the caret follows, the text handed on (and so
    // saved) is exactly the text typed, and undo and redo walk it back and
    // forth.
    void typingInOverlongLineKeepsEverything()
    {
        const QString original = overlongLine(QStringLiteral("<p>Ein <b>Haus</b> &amp; <tts word=\"Haus\">Haus</tts></p>"));
        open(original);
        // The middle of the line, far from either end.
        const int at = int(original.size() / 2);
        select(at, at);
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("<i>neu</i>"));
        const QString typed = original.left(at) + QStringLiteral("<i>neu</i>") + original.mid(at);
        QCOMPARE(editor->text(), typed);
        QCOMPARE(changes.last(), typed);
        // The caret follows the ten typed characters.
        QCOMPARE(caret(), at + 10);
        // Still one line: nothing was split.
        QCOMPARE(editor->sourceEdit()->document()->blockCount(), 1);
        // One Ctrl+Z takes back all ten typed characters and reports the original through the
        // callback.
        QTest::keyClick(editor->sourceEdit(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->text(), original);
        QCOMPARE(changes.last(), original);
        QCOMPARE(caret(), at);
        QTest::keyClick(editor->sourceEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editor->text(), typed);
        QCOMPARE(changes.last(), typed);
    }

    // An overlong line laid out the quick way looks exactly as the shaper
    // would lay it out, also after a key: the same lines, the same glyphs at
    // the same places, the caret at the same places. Marks stay with their
    // letters, joining letters with their neighbours, brackets among
    // right-to-left words mirrored.
    void overlongLineLooksAsShaped_data()
    {
        // Every piece ends in a space, so the repeated line has places to wrap.
        QTest::addColumn<QString>("piece");
        QTest::newRow("markup") << QStringLiteral("<p style=\"text-align: left;\">Satz 1: <b>ein Haus</b>\t&amp;</p> ");
        QTest::newRow("letters") << QStringLiteral("<p>Straße, «Haus» – Привет, мир! Καλημέρα… 5 €</p> ");
        QTest::newRow("stress marks") << QStringLiteral("<p>Я иду\u0301 домо\u0301й, cafe\u0301 (x)</p> ");
        QTest::newRow("mark after a space") << QStringLiteral("<b>a</b> \u0301b \u0308 c ");
        QTest::newRow("right to left") << QStringLiteral("<p>\u05e9\u05dc\u05d5\u05dd (\u05e2\u05d5\u05dc\u05dd) \u0645\u0631\u062d\u0628\u0627 [x]</p> ");
        QTest::newRow("indic cluster") << QStringLiteral("<p>\u0928\u092e\u0938\u094d\u0924\u0947 ok</p> ");
        QTest::newRow("emoji") << QStringLiteral("<p>gut \U0001F44D\U0001F3FD \u2764\uFE0F ok</p> ");
    }
    void overlongLineLooksAsShaped()
    {
        QFETCH(QString, piece);
        open(overlongLine(piece));
        select(3, 3);
        // Two keys typed near the start, so the comparison runs on the layout after an edit.
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("ab"));
        QTextDocument *doc = editor->sourceEdit()->document();
        const QTextBlock block = doc->firstBlock();
        QTextLayout *shown = block.layout();
        // More than three lines, so wrapping across lines is compared.
        QVERIFY(shown->lineCount() > 3);

        // A reference layout of the same text, font and options, given each shown line's width and
        // position, so any difference comes from shaping alone.
        QTextLayout shaped(block.text(), doc->defaultFont());
        shaped.setTextOption(doc->defaultTextOption());
        shaped.beginLayout();
        for (int i = 0; i < shown->lineCount(); ++i) {
            QTextLine line = shaped.createLine();
            QVERIFY(line.isValid());
            line.setLineWidth(shown->lineAt(i).width());
            line.setPosition(shown->lineAt(i).position());
        }
        // No text is left for a further line: the reference ends where the shown layout ends.
        QVERIFY(!shaped.createLine().isValid());
        shaped.endLayout();
        for (int i = 0; i < shown->lineCount(); ++i) {
            const QTextLine mine = shown->lineAt(i);
            const QTextLine theirs = shaped.lineAt(i);
            QCOMPARE(mine.textStart(), theirs.textStart());
            QCOMPARE(mine.textLength(), theirs.textLength());
            QCOMPARE(glyphsOf(mine), glyphsOf(theirs));
            // The caret's x is compared at every third position of each line.
            for (int pos = mine.textStart(); pos < mine.textStart() + mine.textLength(); pos += 3)
                QCOMPARE(mine.cursorToX(pos), theirs.cursorToX(pos));
        }
    }

    // The length decides, keystroke by keystroke: a line cut below the limit
    // is coloured again, and one typed past it loses its colours.
    void lineColouredAgainWhenShortened()
    {
        QString line = overlongLine(QStringLiteral("<b>x</b>"));
        // Chops to kMaxColouredLine + 2 characters: size − (size − limit − 2) leaves limit + 2.
        line.chop(line.size() - HtmlHighlighter::kMaxColouredLine - 2);
        open(line);
        const HtmlHighlighter::Colors colors = HtmlHighlighter::Colors::forBackground(w->theme.isDark());
        // Two characters over the limit, so uncoloured.
        QCOMPARE(colourOf(0, 1), QColor());
        select(0, 0);
        QTest::keyClick(editor->sourceEdit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor->sourceEdit(), Qt::Key_Backspace);
        QTest::keyClick(editor->sourceEdit(), Qt::Key_Backspace);
        // Two backspaces leave exactly the limit, which is still coloured.
        QCOMPARE(editor->text().size(), HtmlHighlighter::kMaxColouredLine);
        QCOMPARE(colourOf(0, 1), colors.tag);
        // One more character takes it to limit + 1 and the colours go.
        QTest::keyClicks(editor->sourceEdit(), QStringLiteral("z"));
        QCOMPARE(colourOf(0, 1), QColor());
        // The text handed on is the first kMaxColouredLine characters followed by the typed "z".
        QCOMPARE(changes.last(), line.left(HtmlHighlighter::kMaxColouredLine) + QStringLiteral("z"));
    }
};

// Creates the application and runs the slots above in order.
QTEST_MAIN(TestHtmlEditor)
#include "tst_html_editor.moc"
