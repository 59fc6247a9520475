// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

class QWidget;
class QImage;
struct AppContext;

// "Share Lesson": publishes one locale of the custom lesson set on the
// exchange server with a short author profile, and shows the code under
// which it can be fetched and deleted again.
class ShareLessonDialog
{
public:
    static void open(AppContext &context, QWidget *from, const QString &locale);

    // The photo as sent: turned upright by its EXIF orientation, stretched to
    // 80 x 80 by nearest neighbour, PNG, standard base64. Nothing for a file
    // that is not a readable image.
    static std::optional<QString> photoFromFile(const QString &path);
    // The legal text viewer ("Privacy Policy" or "Terms of Service").
    static void _showUrlContentDialog(AppContext &context, QWidget *from, const QString &path);
};
