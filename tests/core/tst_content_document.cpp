// SPDX-License-Identifier: GPL-3.0-or-later
#include "content/content_document.h"
#include "content/content_markup.h"
#include "content/content_prepass.h"
#include "test_support.h"
#include "utils/asset_bundle.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QTimer>
#include <QtTest>

using content::ContentDocument;
using content::ImageSource;
using content::LiveKind;

// Registers both types so they can serve as QTest data columns.
Q_DECLARE_METATYPE(ContentContext)
Q_DECLARE_METATYPE(ImageSource::Kind)

namespace {

// Encodes a solid red image of the given size as PNG bytes in memory. It is used both for files
// written into lesson-set folders and for FakeNetwork replies, where the 40 by 120 size sets the
// height the page grows to.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A web that answers every request from memory: addresses containing
// "fail" get an error, the others the image.
class FakeReply : public QNetworkReply
{
public:
    // The device is opened read-only and unbuffered, so reads are served by readData straight from
    // m_data. Finishing is deferred to a zero-delay timer, so the reply completes only once the
    // event loop runs, after the caller has connected to it. A failing reply reports its error and
    // empties its data before finished is emitted, so nothing can be read from it.
    FakeReply(const QNetworkRequest &request, QByteArray data, bool fail, QObject *parent)
        : QNetworkReply(parent), m_data(std::move(data))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this, fail] {
            if (fail) {
                setError(ContentNotFoundError, QStringLiteral("not found"));
                emit errorOccurred(ContentNotFoundError);
                m_data.clear();
            }
            setFinished(true);
            emit finished();
        });
    }
    // Does nothing; every reply still finishes through its timer.
    void abort() override {}
    bool isSequential() const override { return true; }
    // Unread bytes of m_data plus anything held by the base class.
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    // Copies at most max bytes from the read position and advances it. With 100 bytes and max 64,
    // it returns 64, then 36, then 0 once the data is used up.
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = std::min(max, qint64(m_data.size()) - m_pos);
        std::memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// Records each requested address in order and answers it with image; the tests count requests to
// show how often the page asked for an image.
class FakeNetwork : public QNetworkAccessManager
{
public:
    QList<QUrl> requests;
    QByteArray image = pngBytes(40, 120);

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        requests.append(request.url());
        // Replies are parented to the manager, so they are deleted with it at the end of each
        // test.
        return new FakeReply(request, image, request.url().path().contains(QLatin1String("fail")), this);
    }
};

// QTextCursor::charFormat gives the format of the character before the cursor, so the cursor is
// placed one past position to read the character at position.
QTextCharFormat formatAt(QTextDocument *document, int position)
{
    QTextCursor cursor(document);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

QString repeated(const char *piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += QLatin1String(piece);
    return out;
}

int find(QTextDocument *document, const QString &text)
{
    return document->find(text).selectionStart();
}

} // namespace

class TestContentDocument : public QObject
{
    Q_OBJECT

private slots:
    // Each row lists one letter per live element (S speech, M sound), the expected label and
    // activation for each, and the plain text. In a table title a tap speaks the label; in the
    // other contexts shown it speaks the word attribute.
    void speechAndSoundElements_data()
    {
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("kinds"); // one letter per live element: S speech, M sound
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("activations");
        QTest::addColumn<QString>("plain");

        const QString hello = QStringLiteral(R"(<p>Say <tts word="hello">Hello!</tts> now</p>)");
        QTest::newRow("lesson: tap speaks word") << ContentContext::LessonMain << hello << "S"
                                                 << QStringList{"Hello!"} << QStringList{"hello"} << "Say Hello! now";
        QTest::newRow("table title: tap speaks label")
            << ContentContext::TableTitle << hello << "S" << QStringList{"Hello!"} << QStringList{"Hello!"}
            << "Say Hello! now";
        QTest::newRow("column header: tap speaks word")
            << ContentContext::TableColumnHeader << hello << "S" << QStringList{"Hello!"} << QStringList{"hello"}
            << "Say Hello! now";
        QTest::newRow("missing word speaks empty text")
            << ContentContext::LessonMain << "<tts>Hello!</tts>" << "S" << QStringList{"Hello!"} << QStringList{""}
            << "Hello!";
        QTest::newRow("bold inside: one plain label")
            << ContentContext::LessonMain << R"(<tts word="w"><b>Big</b> cat</tts>)" << "S"
            << QStringList{"Big cat"} << QStringList{"w"} << "Big cat";
        QTest::newRow("empty element still takes taps")
            << ContentContext::FlashcardFace << R"(a<tts word="w"></tts>b)" << "S" << QStringList{""}
            << QStringList{"w"} << "ab";
        // The self-closing form is taken as an opening tag. The element runs to where the
        // paragraph closes, so its label is "b c" and "a " stays outside it.
        QTest::newRow("self-closing tts swallows what follows, as a browser does")
            << ContentContext::LessonMain << R"(<p>a <tts word="x"/> b <b>c</b></p><p>z</p>)" << "S"
            << QStringList{"b c"} << QStringList{"x"} << "a b c\nz";
        QTest::newRow("tag names ignore case") << ContentContext::LessonMain << R"(<TTS word="w">L</TTS>)" << "S"
                                               << QStringList{"L"} << QStringList{"w"} << "L";
        QTest::newRow("entities decoded in word and label")
            << ContentContext::LessonMain << R"(<tts word="a&amp;b">x &lt; y</tts>)" << "S" << QStringList{"x < y"}
            << QStringList{"a&b"} << "x < y";
        QTest::newRow("mp3 plays in lesson content")
            << ContentContext::LessonMain << R"(<mp3 src="ru/audio/a.mp3">Listen</mp3> <tts word="w">W</tts>)"
            << "MS" << QStringList{"Listen", "W"} << QStringList{"ru/audio/a.mp3", "w"} << "Listen W";
        QTest::newRow("mp3 missing src plays empty source")
            << ContentContext::TableCell << "<mp3>Listen</mp3>" << "M" << QStringList{"Listen"} << QStringList{""}
            << "Listen";
        // In a flash-card face an mp3 tag yields no element; only its text remains.
        QTest::newRow("mp3 on a flash card is plain text")
            << ContentContext::FlashcardFace << R"(<mp3 src="a.mp3"><b>Listen</b></mp3>)" << "" << QStringList{}
            << QStringList{} << "Listen";
        // Only the outer tts becomes an element; the inner one adds its text to the outer label.
        QTest::newRow("nested tts: the outer one is the element")
            << ContentContext::LessonMain << R"(<tts word="o">a <tts word="i">b</tts></tts>)" << "S"
            << QStringList{"a b"} << QStringList{"o"} << "a b";
    }
    // Checks the count of elements first, then each element's kind, label, activation and
    // position, and finally the plain text.
    void speechAndSoundElements()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        QFETCH(QString, kinds);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, activations);
        QFETCH(QString, plain);

        ContentDocument doc(context);
        doc.setHtml(html);
        QCOMPARE(doc.elementCount(), kinds.size());
        for (int i = 0; i < doc.elementCount(); ++i) {
            const content::LiveElement &e = doc.element(i);
            QCOMPARE(e.kind, kinds.at(i) == QLatin1Char('S') ? LiveKind::Speech : LiveKind::Sound);
            QCOMPARE(e.label, labels.at(i));
            QCOMPARE(e.activation, activations.at(i));
            // The element sits on an object character of the document.
            QCOMPARE(doc.document()->characterAt(e.position), QChar(QChar::ObjectReplacementCharacter));
        }
        QCOMPARE(doc.plainText(), plain);
    }

    // stripHtmlTags and stripTtsTags work on raw text: entities are not decoded, and white space
    // is not touched.
    void stripping_data()
    {
        QTest::addColumn<bool>("ttsOnly");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tags: entity stays as written, label stays")
            << false << R"(<b>Cats</b> &amp; <tts word="x">dogs</tts>)" << "Cats &amp; dogs";
        QTest::newRow("tags: white space untouched") << false << "a  <i>b</i>\n c" << "a  b\n c";
        // Everything from a lone "<" up to the next ">" is removed. "a < b <i>c" loses "< b <i>"
        // and becomes "a c".
        QTest::newRow("tags: unclosed bracket stays") << false << "a < b <i>c" << "a c";
        // A "<" with no ">" after it is kept with the rest of the text, so "a<b>c<d e" becomes
        // "ac<d e".
        QTest::newRow("tags: a tag left open at the end stays") << false << "a<b>c<d e" << "ac<d e";
        QTest::newRow("tts: upper-case TTS untouched")
            << true << R"(<TTS word="x">A</TTS> <tts word="y">B</tts>)" << R"(<TTS word="x">A</TTS> B)";
        QTest::newRow("tts: other tags stay") << true << R"(<tts>x</tts><b>y</b>)" << "x<b>y</b>";
        // The same holds for a tts opening tag cut off at the end of the input.
        QTest::newRow("tts: an opening tag left open at the end stays") << true << "<tts>x</tts> <tts word"
                                                                        << "x <tts word";
    }
    void stripping()
    {
        QFETCH(bool, ttsOnly);
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(ttsOnly ? markup::stripTtsTags(html) : markup::stripHtmlTags(html), expected);
    }

    // White space collapses as in a browser, except inside pre and inside table-cell paragraphs.
    void textAndWhiteSpace_data()
    {
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        const auto main = ContentContext::LessonMain;
        QTest::newRow("white space collapses") << main << "  a \n\t b  <i> c </i> " << "a b c";
        QTest::newRow("paragraphs") << main << "<p>a</p>\n<p>b</p>" << "a\nb";
        QTest::newRow("br breaks, trailing br does not") << main << "<p>a<br>b<br></p><p>c</p>" << "a\nb\nc";
        QTest::newRow("pre keeps spaces") << main << "<pre>a  b\n c</pre>" << "a  b\n c";
        QTest::newRow("table cell paragraphs keep spaces") << ContentContext::TableCell << "<p>a  b\n c</p>"
                                                           << "a  b\n c";
        QTest::newRow("table cell text outside p collapses") << ContentContext::TableCell << "a  b" << "a b";
        QTest::newRow("entities") << main << "x &amp; y &lt;z&gt;&nbsp;!" << "x & y <z> !";
        QTest::newRow("lists") << main << "<ul><li>one<li>two<ol><li>three</ol></ul>" << "one\ntwo\nthree";
        QTest::newRow("table") << main << "<table><tr><td>1<td>2</table>after" << "1\n2\nafter";
        // U+FFFC and U+FDD0 written in the markup come out as U+FFFD. Only real live elements
        // occupy object characters, which speechAndSoundElements relies on.
        QTest::newRow("object characters in the text are not objects")
            << main << QString::fromUtf16(u"a\uFFFC\uFDD0b") << QString::fromUtf16(u"a\uFFFD\uFFFDb");
        QTest::newRow("hidden content") << main << R"(a<span style="display:none">b</span><p hidden>c</p>d)"
                                        << "ad";
    }
    // The same markup can read differently per context, so each row sets its context.
    void textAndWhiteSpace()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        QFETCH(QString, plain);
        ContentDocument doc(context);
        doc.setHtml(html);
        QCOMPARE(doc.plainText(), plain);
    }

    // One page covering nested and ordered lists, a table with a spanning header, centred text, a
    // heading after a rule, and a link.
    void structure()
    {
        ContentDocument doc(ContentContext::LessonMain);
        doc.setHtml(QStringLiteral(
            "<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul><ol><li>d</li></ol>"
            R"(<table border="1"><tr><th colspan="2">h</th></tr><tr><td>1</td><td>2</td></tr></table>)"
            R"(<p style="text-align: center;">mid</p><hr><h3>Title</h3><p>go <a href="x">there</a></p>)"));
        QTextDocument *d = doc.document();

        // find locates the first block holding each letter; "a" is the first of the two items in
        // the outer list.
        const QTextList *outer = d->findBlock(find(d, "a")).textList();
        QVERIFY(outer);
        QCOMPARE(outer->count(), 2);
        QCOMPARE(outer->format().style(), QTextListFormat::ListDisc);
        const QTextList *inner = d->findBlock(find(d, "c")).textList();
        QVERIFY(inner && inner != outer);
        // The nested list must be indented further than the list that holds it.
        QVERIFY(inner->format().indent() > outer->format().indent());
        QCOMPARE(d->findBlock(find(d, "d")).textList()->format().style(), QTextListFormat::ListDecimal);

        QTextCursor inTable(d);
        inTable.setPosition(find(d, "h"));
        const QTextTable *table = inTable.currentTable();
        QVERIFY(table);
        QCOMPARE(table->rows(), 2);
        QCOMPARE(table->columns(), 2);
        // The header cell's colspan of 2 covers both columns of the 2 by 2 table.
        QCOMPARE(table->cellAt(0, 0).columnSpan(), 2);
        QCOMPARE(formatAt(d, find(d, "h")).fontWeight(), int(QFont::Bold));
        QVERIFY(table->format().border() > 0);

        QCOMPARE(d->findBlock(find(d, "mid")).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        const QTextBlock title = d->findBlock(find(d, "Title"));
        QCOMPARE(title.blockFormat().headingLevel(), 3);
        // The rule is not a block of its own: it is stored as a trailing-rule property on the
        // block just before the heading.
        QVERIFY(title.previous().blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
        // The paragraph after the table keeps its distance (Qt would drop the
        // paragraph's own top margin there).
        QVERIFY(table->format().bottomMargin() >= 16);
        // The space before a link is not part of the link.
        QVERIFY(formatAt(d, find(d, "there")).fontUnderline());
        // The character just before "there" is the space, which must not be underlined.
        QVERIFY(!formatAt(d, find(d, "there") - 1).fontUnderline());
    }

    // Each row names a context, the markup, the text to probe, its expected pixel size, boldness
    // and primary colour, and the pixel size of the first label's font.
    void contextStyles_data()
    {
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<int>("labelSize");

        QTest::newRow("title p: large, bold, primary; label body size")
            << ContentContext::TableTitle << R"(<p>T <tts word="w">L</tts></p>U)" << "T" << 22 << true << true << 16;
        QTest::newRow("title without p: default size")
            << ContentContext::TableTitle << R"(<p>T <tts word="w">L</tts></p>U)" << "U" << 16 << false << false
            << 16;
        QTest::newRow("lesson: labels 14") << ContentContext::LessonMain << R"(<h3>T <tts word="w">L</tts></h3>)"
                                           << "T" << 19 << true << false << 14;
        QTest::newRow("cell p: medium size") << ContentContext::TableCell << R"(<p>T <tts word="w">L</tts></p>)"
                                             << "T" << 14 << false << false << 14;
        QTest::newRow("face: headline size, label follows it")
            << ContentContext::FlashcardFace << R"(T <tts word="w">L</tts>)" << "T" << 28 << false << false << 28;
        QTest::newRow("list entry title: bold") << ContentContext::TableListEntry << R"(<p>T <tts>L</tts></p>)"
                                                << "T" << 16 << true << false << 16;
    }
    void contextStyles()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        QFETCH(QString, probe);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, primary);
        QFETCH(int, labelSize);

        ContentDocument doc(context);
        doc.setHtml(html);
        QTextDocument *d = doc.document();
        // The character format may leave the size unset, so the font is resolved against the
        // document's default to get the size actually used.
        const QFont font = formatAt(d, find(d, probe)).font().resolve(d->defaultFont());
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(font.bold(), bold);
        // Compares the probe's text colour with the theme's primary colour; only title paragraphs
        // are expected to match.
        QCOMPARE(formatAt(d, find(d, probe)).foreground().color() == doc.theme().primary, primary);
        QCOMPARE(doc.labelFont(0).pixelSize(), labelSize);
    }

    // Where the view hit-tests an element is where the layout draws it:
    // in plain text, centred text, lists and table cells alike.
    void elementRectsMatchDrawing_data()
    {
        // Each row is drawn and hit-tested as a whole page 400 pixels wide.
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        QTest::newRow("lesson") << ContentContext::LessonMain
                                << R"(<h3>T <tts word="a">one</tts></h3><p>x <tts word="b">two</tts> y</p>)"
                                   R"(<ul><li><tts word="c">three</tts></li></ul>)"
                                   R"(<table><tr><td>q</td><td><tts word="d">four</tts></td></tr></table>)";
        QTest::newRow("centred") << ContentContext::FlashcardFace << R"(<tts word="a">one</tts> and more words)";
        QTest::newRow("long label elided") << ContentContext::LessonMain
                                           << "<tts>" + QString(300, QLatin1Char('w')) + "</tts>";
    }
    void elementRectsMatchDrawing()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        ContentDocument doc(context);
        doc.setHtml(html);
        doc.setTextWidth(400);
        // One extra row, so a fractional document height is not cut off when truncated to int.
        QImage image(400, int(doc.document()->size().height()) + 1, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        doc.document()->documentLayout()->draw(&painter, {});
        painter.end();

        QVERIFY(doc.elementCount() > 0);
        QList<QRectF> rects;
        for (int i = 0; i < doc.elementCount(); ++i) {
            rects.append(doc.elementRect(i));
            QVERIFY(rects.last().right() <= 400);
            // The centre of each element's rectangle must hit-test back to that element's index.
            QCOMPARE(doc.elementAt(rects.last().center()), i);
        }
        // Every pixel of a box lies in its element's rectangle, and every
        // rectangle shows a box: the blue pixels are the boxes (the rest of
        // the text is black).
        QList<int> hits(rects.size(), 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Box pixels are told apart by colour: where blue exceeds red by at least 60.
                // Black text, the white background and grey edges have equal channels and are
                // skipped.
                if (c.blue() - c.red() < 60)
                    continue;
                const auto inside = std::find_if(rects.cbegin(), rects.cend(), [&](const QRectF &r) {
                    // One pixel of slack on each side allows for anti-aliased edges.
                    return r.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5));
                });
                QVERIFY2(inside != rects.cend(), qPrintable(QStringLiteral("stray box pixel at %1,%2").arg(x).arg(y)));
                // The matching rectangle's index is its distance from the start of the list.
                ++hits[inside - rects.cbegin()];
            }
        for (int i = 0; i < hits.size(); ++i)
            QVERIFY2(hits[i] > 20, qPrintable(QString::number(i)));
        // The bottom-right corner of the page holds no element, so elementAt returns -1.
        QCOMPARE(doc.elementAt(QPointF(399, image.height() - 1)), -1);
    }

    // A word longer than 200 letters gets an invisible break opportunity
    // after every 200 letters (Qt's layout would otherwise search the rest of
    // the word on every line); the reader's text does not show them.
    void longWordsGetBreakOpportunities_data()
    {
        // A 1000-letter word gets breaks after letters 200, 400, 600 and 800, which makes 4. A
        // word of exactly 200 letters gets none, and two 1000-letter words get 8.
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("breaks");
        const QString word(1000, QLatin1Char('w'));
        QTest::newRow("text") << ContentContext::LessonMain << word << 4;
        QTest::newRow("text after a short word") << ContentContext::LessonMain << "ab " + word << 4;
        QTest::newRow("200 letters exactly") << ContentContext::LessonMain << word.left(200) << 0;
        QTest::newRow("white space kept") << ContentContext::EditorPreview << "<p>" + word + "\n" + word + "</p>" << 8;
    }
    void longWordsGetBreakOpportunities()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        QFETCH(int, breaks);
        ContentDocument doc(context);
        doc.setHtml(html);
        doc.setTextWidth(300);
        // Breaks are counted as U+200B in the document's raw text. The reader's plainText must
        // still equal the source without its p tags.
        QCOMPARE(doc.document()->toPlainText().count(QChar(0x200B)), breaks);
        QString expected = html;
        expected.remove(QStringLiteral("<p>")).remove(QStringLiteral("</p>"));
        QCOMPARE(doc.plainText(), expected);
    }

    // A label elided to fit one width shows whole when the page is wider,
    // and elided again when it narrows: its size follows the width it is laid
    // out at.
    void labelFollowsTheWidth()
    {
        // The label is 300 letters, far wider than 400 pixels, so it has to be elided at the
        // narrow width.
        ContentDocument doc(ContentContext::LessonMain);
        doc.setHtml("<p>a <tts>" + QString(300, QLatin1Char('w')) + "</tts></p>");
        doc.setTextWidth(400);
        QVERIFY(doc.elementRect(0).right() <= 400);
        doc.setTextWidth(8000);
        const QRectF wide = doc.elementRect(0);
        // At a width of 8000 the whole label fits, and it measures over 1000 pixels.
        QVERIFY2(wide.width() > 1000, qPrintable(QString::number(wide.width())));
        QCOMPARE(doc.elementAt(wide.center()), 0);
        doc.setTextWidth(400);
        QVERIFY(doc.elementRect(0).right() <= 400);
    }

    // Each row gives markup, text the page must show and text it must not show. An empty mustShow
    // is contained in any text, so those rows only check what is kept out.
    void hostileMarkup_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("mustShow");
        QTest::addColumn<QString>("mustNotShow");

        // Builds n copies of the opening markup followed by the word "deep".
        const auto nested = [](const QString &open, int n) -> QString {
            QString s;
            for (int i = 0; i < n; ++i)
                s += open;
            return s + QStringLiteral("deep");
        };
        QTest::newRow("empty") << "" << "" << "x";
        QTest::newRow("white space only") << " \n\t " << "" << "x";
        QTest::newRow("unclosed everything") << "<p><b><i>text<ul><li>x<table><tr><td>y<tts word=q>z" << "y"
                                             << "q";
        QTest::newRow("stray end tags") << "</tts></p></table></ul>ok</li></td>" << "ok" << "<";
        QTest::newRow("script") << "<script>document.write('pwned')</script>after" << "after" << "pwned";
        QTest::newRow("script inside tts") << R"(<tts word="w">a<script>pwned()</script>b</tts>)" << "ab"
                                           << "pwned";
        QTest::newRow("style and template") << "<style>p{}pwned</style><template>pwned</template>ok" << "ok"
                                            << "pwned";
        QTest::newRow("event handlers and javascript links")
            << R"x(<a href="javascript:pwned()" onclick="pwned()">link</a><img src="javascript:pwned()" onerror="pwned()">)x"
            << "link" << "pwned";
        QTest::newRow("svg and iframe") << R"(<svg><script>pwned</script><text>pwned</text></svg><iframe srcdoc="pwned">pwned</iframe>ok)"
                                        << "ok" << "pwned";
        QTest::newRow("unterminated comment") << "ok<!-- pwned" << "ok" << "pwned";
        QTest::newRow("1 MB attribute") << "<tts word=\"" + QString(1 << 20, QLatin1Char('A')) + "\">big</tts>"
                                        << "big" << "AAAA";
        QTest::newRow("1 MB style") << "<span style=\"" + QString(1 << 20, QLatin1Char(';')) + "color:red\">s</span>"
                                    << "s" << "x";
        QTest::newRow("huge spans") << R"(<table><tr><td colspan="100000" rowspan="100000">c</td></tr></table>)"
                                    << "c" << "x";
        QTest::newRow("10000 nested div") << nested("<div>", 10000) << "deep" << "<";
        QTest::newRow("10000 nested b") << nested("<b>", 10000) << "deep" << "<";
        QTest::newRow("10000 nested tts") << nested("<tts word=a>", 10000) << "deep" << "<";
        QTest::newRow("10000 nested tables") << nested("<table><tr><td>", 10000) << "deep" << "<";
        QTest::newRow("10000 nested lists") << nested("<ul><li>", 10000) << "deep" << "<";
        // After 300 spans, 50 nested scripts each holding "pwned": none of that text may appear.
        QTest::newRow("10000 nested scripts past the limit")
            << nested("<span>", 300) + nested("<script>pwned", 50) << "" << "pwned";
        QTest::newRow("10000 unclosed p") << nested("<p>x", 10000) << "deep" << "<";
        // Includes a NUL, the non-character U+FFFF and an unpaired high surrogate.
        QTest::newRow("odd characters")
            << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0xFFFF) + QChar(0xD800) + QStringLiteral("c"))
            << "a" << "x";
    }
    // Each row runs in two contexts. The height check makes the layout run, and elementRect is
    // called on every element so that code runs on the same input too.
    void hostileMarkup()
    {
        QFETCH(QString, html);
        QFETCH(QString, mustShow);
        QFETCH(QString, mustNotShow);
        // What it costs is measured by the hostile rows of bench_render, not here.
        for (const ContentContext context : {ContentContext::LessonMain, ContentContext::TableCell}) {
            ContentDocument doc(context);
            doc.setHtml(html);
            doc.setTextWidth(500);
            QVERIFY(doc.document()->size().height() >= 0);
            const QString text = doc.plainText();
            QVERIFY2(text.contains(mustShow), qPrintable(text.left(200)));
            QVERIFY2(!text.contains(mustNotShow), qPrintable(text.left(200)));
            for (int i = 0; i < doc.elementCount(); ++i) {
                QVERIFY(!doc.element(i).label.contains(mustNotShow));
                doc.elementRect(i);
            }
        }
    }

    // One tag with thousands of attributes costs the HTML parser time in
    // proportion to their count squared. What reaches the parser is capped,
    // and the attributes the renderer reads survive, the first of each name
    // winning as in a browser.
    void manyAttributesOnOneTag_data()
    {
        // Each row puts 5000 attributes on one tag; the ones the renderer reads come before, after
        // or among them.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("activation"); // of the one live element; empty: none expected
        QTest::addColumn<bool>("red");           // the label text is red

        QString attributes;
        for (int i = 0; i < 5000; ++i)
            attributes += QStringLiteral(" a%1=\"%1\"").arg(i);
        QTest::newRow("tts: word after them") << "<tts" + attributes + " word=\"late\">label</tts>" << "late" << false;
        QTest::newRow("tts: first word wins") << "<tts word=\"first\"" + attributes + " word=\"second\">label</tts>"
                                              << "first" << false;
        // The attribute name is matched regardless of case, and an unquoted value is read whole.
        QTest::newRow("mp3: src after them") << "<mp3" + attributes + " SRC=a.mp3>label</mp3>" << "a.mp3" << false;
        QTest::newRow("span: style after them")
            << "<span" + attributes + " style=\"color: #ff0000\">label</span>" << "" << true;
        // The quotes are removed, so the values are unquoted. A stray "=x/" must not stop
        // "word=w/" being read, and the slash stays part of the unquoted value.
        const QString unquoted = QString(attributes).remove(QLatin1Char('"'));
        QTest::newRow("unquoted and odd spellings") << "<tts" + unquoted + " =x/ word=w/>label</tts>" << "w/" << false;
    }
    void manyAttributesOnOneTag()
    {
        QFETCH(QString, html);
        QFETCH(QString, activation);
        QFETCH(bool, red);

        // The pre-pass output must stay under 2000 bytes and hold at most kMaxAttributes equals
        // signs, whatever the input size.
        const QByteArray prepared = content::prepareForParsing(html.toUtf8());
        QVERIFY2(prepared.size() < 2000, qPrintable(QString::number(prepared.size())));
        QVERIFY(prepared.count('=') <= content::kMaxAttributes);

        ContentDocument doc(ContentContext::LessonMain);
        doc.setHtml(html);
        QCOMPARE(doc.plainText(), QStringLiteral("label"));
        QCOMPARE(doc.elementCount(), activation.isEmpty() ? 0 : 1);
        if (!activation.isEmpty())
            QCOMPARE(doc.element(0).activation, activation);
        // Only the span row sets a colour, so only its label is red.
        QCOMPARE(formatAt(doc.document(), find(doc.document(), "label")).foreground().color() == QColor(Qt::red), red);
    }

    // The parser keeps at most three identical formatting elements open in a
    // row; elements whose attributes differ only where they are split ("a ab"
    // and "aa b") are not identical, and all four count against the nesting
    // budget: the element after them is one too deep.
    void formattingElementsToldApartByTheirAttributes()
    {
        // Four b tags, then kMaxNesting - 8 spans, then the i element.
        const QString html = QStringLiteral("<b a ab><b aa b><b aa b><b aa b>")
                           + repeated("<span>", content::kMaxNesting - 8) + QStringLiteral("<i>x</i>");
        const QByteArray prepared = content::prepareForParsing(html.toUtf8());
        // The i tag is removed while its text "x" stays, at the very end of the output.
        QVERIFY(!prepared.contains("<i>"));
        QVERIFY(prepared.contains("<b a ab>"));
        QVERIFY(prepared.endsWith("x"));
    }

    // Tags with a few attributes each, as lessons write them, pass unchanged.
    void ordinaryMarkupPassesThePrePassUnchanged()
    {
        // Double-quoted, single-quoted, unquoted and empty values plus a comment must come out
        // byte for byte the same.
        const QByteArray html = R"(<p style="text-align: left;">Say <tts word="hello">Hello!</tts></p>)"
                                R"(<table border="1" cellpadding="4"><tr><td colspan=2 rowspan='1' align=center>x)"
                                R"(</table><img src="a.png" width="10" height="10" alt="" title=""><!-- note -->)";
        QCOMPARE(content::prepareForParsing(html), html);
    }

    // Speech and sound elements nested past the depth the parser is given
    // still speak and play: what is deeper is flattened into them, not dropped.
    void deepElementsStayLive_data()
    {
        // Each row buries live elements deep in markup; labels, activations and the plain text
        // must come out as if they were shallow.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("activations");
        QTest::addColumn<QString>("plain");

        const QString live = QStringLiteral(R"(<tts word="w">W</tts> <mp3 src="s.mp3">M</mp3> end)");
        QTest::newRow("300 spans") << repeated("<span>", 300) + live << QStringList{"W", "M"}
                                   << QStringList{"w", "s.mp3"} << "W M end";
        QTest::newRow("10000 divs") << repeated("<div>", 10000) + live << QStringList{"W", "M"}
                                    << QStringList{"w", "s.mp3"} << "W M end";
        QTest::newRow("10000 b") << repeated("<b>", 10000) + live << QStringList{"W", "M"}
                                 << QStringList{"w", "s.mp3"} << "W M end";
        QTest::newRow("10000 tables") << repeated("<table><tr><td>", 10000) + live << QStringList{"W", "M"}
                                      << QStringList{"w", "s.mp3"} << "W M end";
        // Tag names are matched without regard to case, and a long unknown
        // name counts like any other.
        QTest::newRow("300 SPAN, closed as span") << repeated("<SPAN>", 300) + repeated("</span>", 300) + live
                                                  << QStringList{"W", "M"} << QStringList{"w", "s.mp3"} << "W M end";
        QTest::newRow("300 long unknown names")
            << repeated("<x-an-element-name-longer-than-most-tag-names>", 300) + live << QStringList{"W", "M"}
            << QStringList{"w", "s.mp3"} << "W M end";
        QTest::newRow("formatting inside the label, deep")
            << repeated("<span>", 300) + R"(<tts word="w"><b>big</b> <i>cat</i></tts>)" << QStringList{"big cat"}
            << QStringList{"w"} << "big cat";
        // Deep down, the outer tts still speaks for the whole span: its label is "a b c". The next
        // tts stays a separate element.
        QTest::newRow("tts inside tts, deep: the outer one speaks")
            << repeated("<span>", 300) + R"(<tts word="o">a <tts word="i">b</tts> c</tts><tts word="n">d</tts>)"
            << QStringList{"a b c", "d"} << QStringList{"o", "n"} << "a b cd";
        // Deep elements are closed before the shallow paragraph opens, so the two labels sit on
        // separate lines.
        QTest::newRow("deep elements closed, then shallow ones")
            << repeated("<span>", 300) + R"(<tts word="1">x</tts>)" + repeated("</span>", 300)
                   + R"(<p><tts word="2">y</tts></p>)"
            << QStringList{"x", "y"} << QStringList{"1", "2"} << "x\ny";
    }
    // Every element must have a non-empty rectangle whose centre hit-tests back to it.
    void deepElementsStayLive()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, activations);
        QFETCH(QString, plain);

        ContentDocument doc(ContentContext::LessonMain);
        doc.setHtml(html);
        doc.setTextWidth(500);
        QCOMPARE(doc.elementCount(), labels.size());
        for (int i = 0; i < doc.elementCount(); ++i) {
            QCOMPARE(doc.element(i).label, labels.at(i));
            QCOMPARE(doc.element(i).activation, activations.at(i));
            const QRectF rect = doc.elementRect(i);
            QVERIFY(!rect.isEmpty());
            QCOMPARE(doc.elementAt(rect.center()), i);
        }
        // Trimmed, so only white space at the start or end may differ from the expected text.
        QCOMPARE(doc.plainText().trimmed(), plain);
    }

    // An element with nothing to show still has room to be tapped, in every
    // context that makes it live.
    void emptyElementsHaveATapTarget_data()
    {
        // Two rows per context: an element alone, and one holding a single space between words.
        QTest::addColumn<ContentContext>("context");
        QTest::addColumn<QString>("html");
        const QList<QPair<const char *, ContentContext>> contexts{
            {"lesson", ContentContext::LessonMain},          {"table title", ContentContext::TableTitle},
            {"table cell", ContentContext::TableCell},       {"column header", ContentContext::TableColumnHeader},
            {"table note", ContentContext::TableNote},       {"flash card face", ContentContext::FlashcardFace},
            {"flash card note", ContentContext::FlashcardNote}, {"flash card list", ContentContext::FlashcardListEntry},
            {"table list", ContentContext::TableListEntry},  {"mini story", ContentContext::MiniStoryNote},
            {"editor preview", ContentContext::EditorPreview}};
        for (const auto &[name, context] : contexts) {
            QTest::addRow("%s, alone", name) << context << R"(<tts word="x"></tts>)";
            QTest::addRow("%s, in text", name) << context << R"(a <tts word="x"> </tts> b)";
        }
    }
    void emptyElementsHaveATapTarget()
    {
        QFETCH(ContentContext, context);
        QFETCH(QString, html);
        ContentDocument doc(context);
        doc.setHtml(html);
        doc.setTextWidth(300);
        QCOMPARE(doc.elementCount(), 1);
        QCOMPARE(doc.element(0).label, QString());
        const QRectF rect = doc.elementRect(0);
        // A tap target at least 6 by 6 pixels; the failure message shows the size.
        QVERIFY2(rect.width() >= 6 && rect.height() >= 6, qPrintable(QStringLiteral("%1 x %2").arg(rect.width()).arg(rect.height())));
        QCOMPARE(doc.elementAt(rect.center()), 0);
    }

    // custom is true when the document has a lesson-set folder and false for the built-in set.
    // "SET/" in location is replaced by that folder's resolved path.
    void imageSources_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<ImageSource::Kind>("kind");
        QTest::addColumn<QString>("location"); // "SET/" stands for the lesson-set folder

        using K = ImageSource::Kind;
        QTest::newRow("https") << "https://example.com/a.png" << true << K::Web << "https://example.com/a.png";
        // The space in the address is percent-encoded in the location.
        QTest::newRow("http") << "http://example.com/a b.png" << true << K::Web << "http://example.com/a%20b.png";
        QTest::newRow("asset key") << "assets/en/images/a.png" << true << K::Asset << "assets/en/images/a.png";
        QTest::newRow("set file") << "en/images/a.png" << true << K::File << "SET/en/images/a.png";
        QTest::newRow("set file, backslashes") << "en\\images\\a.png" << true << K::File << "SET/en/images/a.png";
        // Without a lesson-set folder, a set-relative path is read from the bundle under
        // "assets/".
        QTest::newRow("built-in set: asset") << "en/images/a.png" << false << K::Asset << "assets/en/images/a.png";
        // The path is acceptable but no such file exists, which gives Missing with an empty
        // location.
        QTest::newRow("missing file") << "en/images/none.png" << true << K::Missing << "";
        QTest::newRow("climbing out") << "../outside/secret.png" << true << K::Rejected << "";
        QTest::newRow("climbing out midway") << "en/../../outside/secret.png" << true << K::Rejected << "";
        QTest::newRow("climbing, encoded") << "%2e%2e/outside/secret.png" << true << K::Rejected << "";
        // Even a path that would land back inside the set is rejected once it holds a ".."
        // segment.
        QTest::newRow("climbing within") << "en/../en/images/a.png" << true << K::Rejected << "";
        QTest::newRow("asset climbing") << "assets/../secret.png" << false << K::Rejected << "";
        QTest::newRow("absolute path") << "/etc/passwd" << true << K::Rejected << "";
        QTest::newRow("file url") << "file:///etc/passwd" << true << K::Rejected << "";
        QTest::newRow("drive") << "C:/Windows/win.ini" << true << K::Rejected << "";
        QTest::newRow("unc") << "\\\\server\\share\\a.png" << true << K::Rejected << "";
        QTest::newRow("data url") << "data:image/png;base64,AAAA" << true << K::Rejected << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << true << K::Rejected << "";
        // Only lower-case http and https are taken as web addresses.
        QTest::newRow("upper-case scheme") << "HTTP://example.com/a.png" << true << K::Rejected << "";
        // The path is inside the set, but the link there points outside it.
        QTest::newRow("file link pointing out") << "en/images/link.png" << true << K::Rejected << "";
        QTest::newRow("folder link pointing out") << "en/out/secret.png" << true << K::Rejected << "";
        QTest::newRow("empty") << "" << true << K::Rejected << "";
    }
    // Builds root/set holding a.png, and root/outside holding secret.png. Inside the set are a
    // file link to that secret and a folder link to outside.
    void imageSources()
    {
        QFETCH(QString, src);
        QFETCH(bool, custom);
        QFETCH(ImageSource::Kind, kind);
        QFETCH(QString, location);

        QTemporaryDir root;
        const QString set = root.filePath(QStringLiteral("set"));
        testsupport::writeFile(set, QStringLiteral("en/images/a.png"), pngBytes(4, 4));
        testsupport::writeFile(root.path(), QStringLiteral("outside/secret.png"), pngBytes(4, 4));
        // QVERIFY fails the row if the system cannot create the link.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside/secret.png")), set + "/en/images/link.png"));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside")), set + "/en/out"));
        const AssetBundle assets(root.path());

        const ImageSource source =
            content::resolveImageSource(src, &assets, custom ? std::optional<QString>(set) : std::nullopt);
        QCOMPARE(source.kind, kind);
        // The expected location uses the canonical path, so it matches even when the temporary
        // folder's path goes through a link.
        location.replace(QLatin1String("SET/"), QFileInfo(set).canonicalFilePath() + QLatin1Char('/'));
        QCOMPARE(source.location, location);
    }

    // An image inside the set is drawn at its size, scaled down to the page;
    // one that escapes through a link is a small placeholder.
    void imagesDrawnOnlyFromInsideTheSet()
    {
        // Three images: one inside the set, one reached through a link to outside, and one that
        // does not exist.
        QTemporaryDir root;
        const QString set = root.filePath(QStringLiteral("set"));
        testsupport::writeFile(set, QStringLiteral("en/images/tall.png"), pngBytes(800, 1600));
        testsupport::writeFile(root.path(), QStringLiteral("outside/tall.png"), pngBytes(800, 1600));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside/tall.png")), set + "/en/images/link.png"));

        const auto heightOf = [&](const QString &src) {
            ContentDocument doc(ContentContext::LessonMain);
            doc.setLessonSetRoot(nullptr, set);
            doc.setHtml(QStringLiteral("<img src=\"%1\">").arg(src));
            doc.setTextWidth(216); // 200 inside the margins
            return doc.document()->size().height();
        };
        // 800 by 1600 scaled down to 200 wide is 400 high.
        QVERIFY(heightOf(QStringLiteral("en/images/tall.png")) >= 400);
        // A link that escapes the set draws a placeholder under 60 pixels high; so does a missing
        // file.
        QVERIFY(heightOf(QStringLiteral("en/images/link.png")) < 60);
        QVERIFY(heightOf(QStringLiteral("en/images/none.png")) < 60);
    }

    // A view sets the theme, the markup and the lesson-set folder one after
    // the other: the page is parsed and built once, so a web image is asked
    // for once.
    void viewSetUpBuildsThePageOnce()
    {
        // Images are fetched through the fake network, so its request list shows how often the
        // page asked.
        FakeNetwork network;
        ContentDocument doc(ContentContext::LessonMain);
        doc.setNetworkAccessManager(&network);
        QPalette palette;
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Base, Qt::black);
        doc.setTheme(content::ContentTheme::fromPalette(palette, QFont()));
        doc.setHtml(QString::fromUtf8("<img src='https://example.com/ok.png'> <tts word='w'>W</tts>"));
        doc.setLessonSetRoot(nullptr, std::nullopt);
        doc.setTextWidth(600);
        // The one tts element exists, and the web image was asked for once despite the three
        // set-up calls.
        QCOMPARE(doc.elementCount(), 1);
        QCOMPARE(network.requests.size(), 1);
    }

    // The page is laid out before either reply arrives. Each reply, failed or not, is then
    // expected to signal one layout change.
    void webImagesArriveLater()
    {
        FakeNetwork network;
        ContentDocument doc(ContentContext::LessonMain);
        doc.setNetworkAccessManager(&network);
        doc.setHtml(QString::fromUtf8("<img src='https://example.com/ok.png'><img src='https://example.com/fail.png'>"));
        doc.setTextWidth(600);
        const qreal before = doc.document()->size().height();
        // Both images were requested during setup, before the event loop ran.
        QCOMPARE(network.requests.size(), 2);
        QSignalSpy changed(&doc, &ContentDocument::layoutChanged);
        // QTRY_COMPARE runs the event loop, so the zero-delay timers in FakeReply fire and the
        // replies finish.
        QTRY_COMPARE(changed.size(), 2);
        // Once the 40 by 120 image arrives, the page is at least its height.
        QVERIFY(doc.document()->size().height() >= 120);
        QVERIFY(before < 60);
    }
};

// Creates a full application, since these tests lay out, paint and measure text with fonts.
QTEST_MAIN(TestContentDocument)
#include "tst_content_document.moc"
