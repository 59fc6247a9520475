// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <boost/json/fwd.hpp>
#include <optional>

// One shared lesson set as the exchange server's catalogue describes it.
struct RemoteLesson
{
    QString code;
    QString authorName;
    QString email;
    QString website;
    QString language;
    QString shortDescription;
    std::optional<QString> photoBase64;
    // A paged catalogue names the photo by address (relative to the
    // catalogue's) instead of carrying it inline.
    std::optional<QString> photoUrl;
    QString directoryType = QStringLiteral("public");

    // Throws std::runtime_error when a required member is missing or not a
    // text, or an optional one has a type other than text or null.
    static RemoteLesson fromJson(const boost::json::value &value);

    // The package's path below the server's base address:
    // lessonsets/<directoryType>/[<language>/]<code>.lessonsets.zip, the
    // language only for the public and unapproved folders. Each part is
    // percent-encoded, so a server's values can't step outside lessonsets/.
    QString packagePath() const;
};
