// SPDX-License-Identifier: GPL-3.0-or-later
// Lesson markup from outside, down the path every content view takes: the
// fragment is cut to the nesting budget, parsed, built into a document for a
// rendering context, laid out, asked about its live elements and text, and
// drawn. Images resolve against a lesson-set folder with one good and one
// broken picture; web images come from a stand-in network that answers at
// once (a small picture for addresses ending .png, an error otherwise).
//
// Input: byte 0 chooses the rendering context, byte 1 the width and the
// theme, the rest is the fragment as UTF-8.

#include "fuzz_support.h"

#include "content/content_document.h"
#include "content/content_markup.h"
#include "utils/asset_bundle.h"
#include "utils/json.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <boost/json/value.hpp>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kContexts = int(ContentContext::EditorPreview) + 1;

QByteArray smallPng()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A finished reply with canned content.
class CannedReply : public QNetworkReply
{
public:
    CannedReply(const QNetworkRequest &request, QByteArray body, QObject *parent)
        : QNetworkReply(parent), m_body(std::move(body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly);
        if (m_body.isEmpty())
            setError(QNetworkReply::ContentNotFoundError, QStringLiteral("not found"));
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            if (error() != QNetworkReply::NoError)
                emit errorOccurred(error());
            emit finished();
        });
    }
    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = std::min(max, m_body.size() - m_offset);
        if (n <= 0)
            return -1;
        std::memcpy(out, m_body.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

class CannedNetwork : public QNetworkAccessManager
{
public:
    QByteArray png;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        const bool picture = request.url().path().endsWith(QLatin1String(".png"));
        return new CannedReply(request, picture ? png : QByteArray(), this);
    }
};

struct World
{
    std::unique_ptr<QGuiApplication> app;
    QTemporaryDir lessonSet;
    AssetBundle assets;
    CannedNetwork network;
    content::ContentTheme light;
    content::ContentTheme dark;
    // Every input is drawn into the same window-sized canvas, clipped to its
    // own piece: a fresh 3 MB picture per input cost more than the drawing.
    QImage canvas{1040, 800, QImage::Format_ARGB32_Premultiplied};
};

World *world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    fuzz::quietDiagnostics();
    static int appArgc = 1;
    static char *appArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    world = new World;
    world->app = std::make_unique<QGuiApplication>(appArgc, appArgv);
    world->network.png = smallPng();
    const QDir root(world->lessonSet.path());
    root.mkpath(QStringLiteral("images"));
    QFile good(root.filePath(QStringLiteral("images/pic.png")));
    good.open(QIODevice::WriteOnly);
    good.write(world->network.png);
    good.close();
    QFile broken(root.filePath(QStringLiteral("images/broken.png")));
    broken.open(QIODevice::WriteOnly);
    broken.write(world->network.png.left(world->network.png.size() / 2));
    broken.close();
    QPalette palette;
    world->light = content::ContentTheme::fromPalette(palette, QGuiApplication::font());
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    world->dark = content::ContentTheme::fromPalette(palette, QGuiApplication::font());

    // The first document of a process loads the fonts (fontconfig reads its
    // caches) and the image plug-ins: seconds on a busy machine, which would
    // be charged to whichever input comes first. Pay it here, for every
    // context and both themes.
    for (int context = 0; context < kContexts; ++context) {
        for (const char theme : {'\x78', '\x79'}) {
            // Latin, Cyrillic, Greek, Arabic, CJK: each script makes the
            // font fallback look for fonts once.
            const QByteArray warmUp = QByteArray(1, char(context)) + theme
                                    + "<p>a <b>b</b> <i>i</i> <tts word=\"c\">c</tts> <mp3 src=\"d\">d</mp3></p><hr>"
                                      "<ul><li>e</li></ul><ol><li>e</li></ol><table><tr><td>f</td></tr></table>"
                                      "<h3>h</h3><img src=\"images/pic.png\"><p>"
                                    + QString::fromUtf16(u"\u044f \u03b1 \u0639\u0631\u0628 \u4e2d\u6587 \u3042 \uac00 \u2022 \u00e9").toUtf8()
                                    + "</p>";
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(warmUp.constData()), size_t(warmUp.size()));
        }
    }
    // The pages of the built-in lessons bring the styles and scripts that
    // real content uses.
    for (const QString &key : world->assets.catalogue()) {
        if (!key.endsWith(QLatin1String(".json")) || key.endsWith(QLatin1String("ui.json")))
            continue;
        try {
            const boost::json::value lesson = json::parse(world->assets.loadBytes(key));
            if (const boost::json::value *page = lesson.as_object().if_contains("main_content_html")) {
                const QByteArray warmUp = QByteArray("\x00\x78", 2) + json::toQString(page->as_string()).toUtf8();
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(warmUp.constData()), size_t(warmUp.size()));
            }
        } catch (const std::exception &) {
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const auto context = ContentContext(data[0] % kContexts);
    const int width = 20 + (data[1] >> 1) * 8; // 20 .. 1036 px
    const bool dark = data[1] & 1;
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    {
        content::ContentDocument document(context);
        document.setTheme(dark ? world->dark : world->light);
        document.setLessonSetRoot(&world->assets, world->lessonSet.path());
        document.setNetworkAccessManager(&world->network);
        document.setHtml(html);
        document.setTextWidth(width);
        QTextDocument *text = document.document();
        fuzz::check(text != nullptr, "no document after setHtml");
        const QSizeF extent = text->size();

        const int elements = document.elementCount();
        for (int i = 0; i < std::min(elements, 64); ++i) {
            const content::LiveElement &element = document.element(i);
            fuzz::check(element.position >= 0 && element.position < text->characterCount(),
                        "a live element outside its document");
            const QRectF rect = document.elementRect(i);
            (void)document.labelFont(i);
            if (rect.isValid()) {
                const int hit = document.elementAt(rect.center());
                fuzz::check(hit >= -1 && hit < elements, "elementAt answered no element of the document");
            }
        }
        (void)document.elementAt(QPointF(width / 2.0, extent.height() / 2));
        const int characters = text->characterCount();
        (void)document.plainText();
        (void)document.text(0, std::min(characters, 4000));
        document.setSelection(0, characters / 2);
        document.setFocusedElement(elements > 0 ? 0 : -1);

        // Drawn as a view draws it, clipped to a window-sized piece.
        const QRect piece(0, 0, std::min(width, 1040), int(std::clamp(extent.height(), 1.0, 800.0)));
        {
            QPainter painter(&world->canvas);
            painter.setClipRect(piece);
            painter.fillRect(piece, Qt::white);
            QAbstractTextDocumentLayout::PaintContext paint;
            paint.clip = QRectF(piece);
            text->documentLayout()->draw(&painter, paint);
        }

        // Web pictures answer in the next turn of the event loop.
        QCoreApplication::processEvents();
        (void)document.document()->size();
    }
    qDeleteAll(world->network.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    (void)markup::stripHtmlTags(html);
    (void)markup::stripTtsTags(html);
    return 0;
}
