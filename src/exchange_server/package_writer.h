#pragma once

#include <QByteArray>
#include <QString>

// Writes the exchange's packages: the same entries, names and order as
// LessonPackage::buildArchive (every regular file below `folder`, "/"
// separators, UTF-8 names), but a file whose first bytes do not shrink under
// deflate (MP3, PNG, JPEG: the bulk of a lesson set) is stored as it is.
// Deflating them gains nothing and costs most of an upload's time. Throws
// LessonPackage::PackageError.
namespace PackageWriter {

QByteArray packFolder(const QString &folder);

// Whether deflate pays for these bytes (judged on a sample of their start).
bool worthDeflating(const QByteArray &bytes);

} // namespace PackageWriter
