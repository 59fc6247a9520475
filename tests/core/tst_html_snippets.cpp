// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/audio_files.h"
#include "utils/failure.h"
#include "utils/html_snippets.h"

#include <QTemporaryDir>
#include <QTest>

using snippets::Selection;

namespace {

// The opening tags as QStrings, so the data rows can concatenate them. From the rows below, kRed
// is 26 characters and kYellow is 40.
const QString kRed = snippets::kRedOpen.toString();
const QString kYellow = snippets::kYellowOpen.toString();

} // namespace

// The toolbar transformations of the HTML source editor, by their exact
// resulting text and caret.
class TestHtmlSnippets : public QObject
{
    Q_OBJECT

private slots:
    void insertTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("expected");
        // The caret lands at the selection start plus the length of the inserted text. For
        // example, "<b>two</b>" inserted at 4 gives 14.
        QTest::addColumn<int>("caret"); // -1: selection cleared

        const QString bold = QStringLiteral("<b>{{SELECTION}}</b>");
        // With no selection, the snippet is appended with an empty selection and no caret is set.
        QTest::newRow("no selection appends the empty snippet")
            << "Hello world" << -1 << -1 << bold << "Hello world<b></b>" << -1;
        QTest::newRow("word in the middle of a line")
            << "one two three" << 4 << 7 << bold << "one <b>two</b> three" << 14;
        QTest::newRow("caret only inserts at the caret")
            << "ab" << 1 << 1 << bold << "a<b></b>b" << 8;
        // Every placeholder in the template is replaced, not only the first.
        QTest::newRow("placeholder twice")
            << "x" << 0 << 1 << QStringLiteral("{{SELECTION}}-{{SELECTION}}") << "x-x" << 3;
        // The word is inserted as given: the quote inside it is not escaped.
        QTest::newRow("speech tag keeps the word unescaped")
            << "Hi" << 0 << 2 << snippets::ttsTemplate(QStringLiteral("a\"b")) << "<tts word=\"a\"b\">Hi</tts>" << 24;
        QTest::newRow("sound tag")
            << "" << 0 << 0 << snippets::mp3Template(QStringLiteral("en/audio/Grüße 1.mp3"))
            << "<mp3 src=\"en/audio/Grüße 1.mp3\"></mp3>" << 38;
        // End 9 is clamped to the text length 2, so only "b" is wrapped. The caret is 1 + 8 = 9.
        QTest::newRow("selection past the end is clamped")
            << "ab" << 1 << 9 << bold << "a<b>b</b>" << 9;
    }
    void insertTag()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, templ);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        const snippets::Edit edit = snippets::insertTag(text, Selection{start, end}, templ);
        QCOMPARE(snippets::apply(text, edit), expected);
        QCOMPARE(edit.caret.value_or(-1), caret);
    }

    void toggleSpan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("opening");
        // A null QString marks "no edit". An empty QString would instead mean an edit that
        // produces empty text.
        QTest::addColumn<QString>("expected"); // null: nothing happens
        QTest::addColumn<int>("caret");

        QTest::newRow("empty selection does nothing") << "abc" << 1 << 1 << kRed << QString() << 0;
        QTest::newRow("no selection does nothing") << "abc" << -1 << -1 << kYellow << QString() << 0;
        // Wrapping "hi" at 4 adds 26 + 7 characters for the tags, so the caret moves to 37.
        QTest::newRow("red wraps")
            << "say hi now" << 4 << 6 << kRed << "say " + kRed + "hi</span> now" << 4 + 33;
        // The selection covers the whole red span (26 + 2 + 7 characters from 1). Removing the
        // tags shortens the text by 33, so the caret goes to 1 - 33, clamped to 0.
        QTest::newRow("red on a whole red span removes its tags")
            << "x" + kRed + "hi</span>y" << 1 << 1 + 26 + 2 + 7 << kRed << "xhiy" << 1 - 33;
        // Only a span of the same colour is removed. Any other span is wrapped once more.
        QTest::newRow("yellow on a red span wraps it")
            << kRed + "hi</span>" << 0 << 35 << kYellow << kYellow + kRed + "hi</span></span>" << 47;
        QTest::newRow("yellow on a whole yellow span removes its tags")
            << kYellow + "a</span>" << 0 << 48 << kYellow << "a" << -47;
        QTest::newRow("span of another colour is wrapped")
            << "<span style=\"color: blue;\">a</span>" << 0 << 35 << kRed
            << kRed + "<span style=\"color: blue;\">a</span></span>" << 33;
    }
    void toggleSpan()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, opening);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        const auto edit = snippets::toggleSpan(text, Selection{start, end}, opening);
        if (expected.isNull()) {
            QVERIFY(!edit);
            return;
        }
        QVERIFY(edit);
        QCOMPARE(snippets::apply(text, *edit), expected);
        // The caret moves by the change in length, from the selection's start.
        QCOMPARE(*edit->caret, std::max(0, caret));
    }

    void toggleList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("tag");
        // Null means toggleList returns no edit. The caret is the selection start plus the change
        // in length, never below 0.
        QTest::addColumn<QString>("expected"); // null: nothing happens
        QTest::addColumn<int>("caret");

        QTest::newRow("no selection does nothing") << "a\nb" << -1 << -1 << "ol" << QString() << 0;
        // Both touched lines become items. The text grows from 7 to 34 characters, so the caret
        // moves 27 from 1.
        QTest::newRow("two lines become a numbered list")
            << "one\ntwo" << 1 << 5 << "ol" << "<ol><li>one</li>\n<li>two</li></ol>" << 1 + 27;
        QTest::newRow("the list selected again gives the lines back")
            << "<ol><li>one</li>\n<li>two</li></ol>" << 0 << 34 << "ol" << "one\ntwo" << 0;
        // A caret alone inside an existing list works on its own line only. That line is wrapped
        // again instead of the list being removed.
        QTest::newRow("caret in one line of the list wraps that line once more")
            << "<ol><li>one</li>\n<li>two</li></ol>" << 3 << 3 << "ol" << "<ol><li><ol><li>one</li></li></ol>\n<li>two</li></ol>"
            << 3 + 18;
        QTest::newRow("caret at the very start works on the first line")
            << "first\nsecond" << 0 << 0 << "ul" << "<ul><li>first</li></ul>\nsecond" << 18;
        QTest::newRow("caret just after a line break takes the next line")
            << "a\nb\nc" << 2 << 2 << "ul" << "a\n<ul><li>b</li></ul>\nc" << 2 + 18;
        // Only lines the selection touches are wrapped. Their leading spaces stay inside the item.
        QTest::newRow("only surrounding lines, text around kept")
            << "x\n  y\nz" << 3 << 4 << "ul" << "x\n<ul><li>  y</li></ul>\nz" << 3 + 18;
        // The list is recognised after trimming, and the spaces outside it are kept. The caret 5 -
        // 16 is clamped to 0.
        QTest::newRow("trimmed list with spaces around is unwrapped, spaces kept")
            << "  <ul><li>a</li></ul>  " << 5 << 5 << "ul" << "  a  " << 0;
        // A list is removed only when its tag matches the requested one.
        QTest::newRow("bulleted tags are not a numbered list")
            << "<ul><li>a</li></ul>" << 0 << 19 << "ol" << "<ol><li><ul><li>a</li></ul></li></ol>" << 18;
        QTest::newRow("empty text") << "" << 0 << 0 << "ol" << "<ol><li></li></ol>" << 18;
        // The selection stops before the line break, so only the first line is wrapped.
        QTest::newRow("selection ending on a line break keeps the next line out")
            << "a\nb" << 0 << 1 << "ul" << "<ul><li>a</li></ul>\nb" << 18;
    }
    void toggleList()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, tag);
        QFETCH(QString, expected);
        QFETCH(int, caret);
        const auto edit = snippets::toggleList(text, Selection{start, end}, tag);
        if (expected.isNull()) {
            QVERIFY(!edit);
            return;
        }
        QVERIFY(edit);
        const QString result = snippets::apply(text, *edit);
        QCOMPARE(result, expected);
        QCOMPARE(*edit->caret, caret);
        // Whatever the edit, the caret must stay within the resulting text.
        QVERIFY(*edit->caret >= 0 && *edit->caret <= result.size());
    }

    // The audio folder of a lesson and what it lists.
    void audioFolder()
    {
        // Everything written here is removed when the temporary directory is destroyed.
        QTemporaryDir dir;
        const QString lesson = dir.filePath(QStringLiteral("en/l1.json"));
        // The audio folder is an "audio" directory beside the lesson file.
        const QString folder = audiofiles::folderFor(lesson);
        QCOMPARE(folder, dir.filePath(QStringLiteral("en/audio")));
        // A relative lesson path and an empty one both give no folder.
        QVERIFY(audiofiles::folderFor(QStringLiteral("assets/en/l1.json")).isEmpty());
        QVERIFY(audiofiles::folderFor(QString()).isEmpty());
        // Before anything is copied, listing the folder gives nothing.
        QVERIFY(audiofiles::listMp3(folder).isEmpty());

        const QString source = dir.filePath(QStringLiteral("Grüße aus Köln.mp3"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ID3 one");
        f.close();
        // The file keeps its non-ASCII name. The folder must exist after this call, or opening
        // LOUD.MP3 below would fail.
        QCOMPARE(audiofiles::copyInto(source, folder), QStringLiteral("Grüße aus Köln.mp3"));
        QFile upper(folder + QStringLiteral("/LOUD.MP3"));
        QVERIFY(upper.open(QIODevice::WriteOnly));
        upper.close();
        // LOUD.MP3, which is empty and has an upper-case extension, is not listed.
        QCOMPARE(audiofiles::listMp3(folder), QStringList{QStringLiteral("Grüße aus Köln.mp3")});
        // Gives the path relative to the language folder, with the space in the file name kept.
        QCOMPARE(audiofiles::lessonPath(QStringLiteral("en"), QStringLiteral("a b.mp3")), QStringLiteral("en/audio/a b.mp3"));
        // Copying a source that does not exist throws Failure instead of returning a name.
        QVERIFY_THROWS_EXCEPTION(Failure, audiofiles::copyInto(dir.filePath(QStringLiteral("missing.mp3")), folder));
    }
};

// Generates a main() that runs these tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestHtmlSnippets)
#include "tst_html_snippets.moc"
