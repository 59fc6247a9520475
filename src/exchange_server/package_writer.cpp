/*
 * Packs every file that LessonPackage::packageEntries lists under a folder into an in-memory zip
 * archive, and returns the archive's bytes. packFolder opens a libzip archive over an empty
 * growable buffer source and adds each file from bytes held in a local vector. It picks deflate or
 * store per file with worthDeflating, then closes the archive so that libzip writes it into the
 * buffer. Finally it reads the buffer back whole. Every failure goes through fail, which throws
 * LessonPackage::PackageError with a common prefix.
 */
#include "package_writer.h"

#include "services/lesson_package.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace {

QString zipText(zip_t *archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

[[noreturn]] void fail(const QString &message)
{
    throw LessonPackage::PackageError(QStringLiteral("Cannot create the package: ") + message);
}

} // namespace

namespace PackageWriter {

bool worthDeflating(const QByteArray &bytes)
{
    constexpr qsizetype kSample = 64 * 1024;
    // Files under 512 bytes are always deflated. Larger ones are judged on their first 64 KiB,
    // deflated at the fastest level (1), and a failed trial counts as worth deflating.
    if (bytes.size() < 512)
        return true;
    const qsizetype n = std::min(bytes.size(), kSample);
    uLongf bound = compressBound(uLong(n));
    std::vector<Bytef> out(bound);
    if (compress2(out.data(), &bound, reinterpret_cast<const Bytef *>(bytes.constData()), uLong(n), 1) != Z_OK)
        return true;
    // Example: a 64 KiB sample (65536 bytes) must shrink below 58982.4 bytes, so a result of 60000
    // bytes means the file is stored as it is.
    return double(bound) < 0.9 * double(n);
}

QByteArray packFolder(const QString &folder)
{
    const QStringList entries = LessonPackage::packageEntries(folder);
    if (entries.isEmpty())
        fail(QStringLiteral("the folder holds no files"));

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(text);
    }
    struct SourceFree {
        void operator()(zip_source_t *s) const { zip_source_free(s); }
    };
    // This releases the buffer source on every exit path. Once the archive has taken the source,
    // the keep below adds a reference, so the guard's free and the archive's own release balance.
    std::unique_ptr<zip_source_t, SourceFree> targetGuard(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(text);
    }
    zip_error_fini(&error);
    zip_source_keep(target); // zip_close writes into it; we read it afterwards
    struct ArchiveDiscard {
        void operator()(zip_t *z) const { zip_discard(z); }
    };
    std::unique_ptr<zip_t, ArchiveDiscard> guard(archive);

    std::vector<QByteArray> contents; // borrowed by libzip until zip_close
    // The vector is reserved to the entry count, so push_back never reallocates it while libzip
    // holds pointers into its elements.
    contents.reserve(size_t(entries.size()));
    const QDir root(folder);
    for (const QString &name : entries) {
        QFile file(root.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            fail(name + QStringLiteral(": ") + file.errorString());
        contents.push_back(file.readAll());
        const QByteArray &bytes = contents.back();
        zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source)
            fail(name + QStringLiteral(": ") + zipText(archive));
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add rejected still belongs to the caller, so it is freed here
            // before throwing.
            zip_source_free(source);
            fail(name + QStringLiteral(": ") + zipText(archive));
        }
        zip_set_file_compression(archive, zip_uint64_t(index), worthDeflating(bytes) ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // If zip_close fails, the guard still discards the archive.
    if (zip_close(archive) != 0)
        fail(zipText(archive));
    (void)guard.release(); // zip_close freed it

    zip_stat_t st;
    zip_stat_init(&st);
    // The buffer must report its size and be opened before it can be read back in one call.
    if (zip_source_stat(target, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(target) != 0)
        fail(QString::fromUtf8(zip_error_strerror(zip_source_error(target))));
    QByteArray result(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(target, result.data(), st.size);
    zip_source_close(target);
    if (read < 0 || zip_uint64_t(read) != st.size)
        fail(QString::fromUtf8(zip_error_strerror(zip_source_error(target))));
    return result;
}

} // namespace PackageWriter
