// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utils/asset_bundle.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Finds what a learner would stumble over in a lesson set before anyone
// installs it: documents the loader refuses, icons that fall back to the
// question mark, images and sounds that are not there, broken speech and
// sound elements, exercises that cannot be answered, duplicate lesson ids and
// missing UI strings. It reads documents exactly as the program does
// (the same reader, the same file-name rules, the same media resolution), and
// never writes anything.
//
// Severities: an Error is something a learner hits (a lesson that does not
// load, a question that cannot be answered right, a picture or sound that is
// missing); a Warning is something the program papers over (an English
// string stands in, the fallback icon is drawn) or that only looks wrong.
//
// Costs: milliseconds on a normal set; documents are checked one at a time
// (memory stays small) on every core. Hostile input stays bounded: markup goes
// through the content renderer's pre-pass, documents and UI files above
// Limits are not read, and findings are capped per file and in all, each cap
// with one closing "and N more" finding.
class LessonSetChecker
{
public:
    struct Finding
    {
        enum class Severity { Error, Warning };
        Severity severity = Severity::Error;
        // Relative to the lesson-set folder with "/" separators: "en/lesson1.json",
        // "en/ui.json", "en" for a locale folder, "" for the set as a whole.
        QString file;
        // The lesson's lesson_id when the document could be read.
        QString lessonId;
        // Plain English for the author, one line.
        QString message;

        friend bool operator==(const Finding &, const Finding &) = default;
    };

    struct Limits
    {
        int maxFindingsPerFile = 100;
        int maxFindings = 10000; // in all; the rest are counted in one closing finding
        int maxDocumentsPerLocale = 20000;
        qint64 maxDocumentBytes = qint64(32) << 20;
    };

    // `assets`: the program's built-in assets, for the English defaults and
    // for media that lesson documents name by asset key ("assets/...").
    explicit LessonSetChecker(AssetBundle assets = AssetBundle());
    LessonSetChecker(AssetBundle assets, Limits limits);

    // Every locale folder of the lesson set in `lessonSetFolder`, and the set
    // as a whole (en/ui.json present). A folder that does not exist gives one
    // error finding.
    QList<Finding> checkFolder(const QString &lessonSetFolder) const;

    // One locale folder, `lessonSetFolder`/`locale`: its ui.json and lesson
    // documents, with media paths resolved against `lessonSetFolder` as the
    // program resolves them. `englishKeys`: the UI-string keys the locale is
    // compared with; without them, the keys of the program's English defaults
    // (assets/en/ui.json), which the loader merges into every custom locale.
    QList<Finding> checkLocaleFolder(const QString &lessonSetFolder, const QString &locale,
                                     const std::optional<QStringList> &englishKeys = std::nullopt) const;

    // The UI-string keys of the program's English defaults.
    QStringList defaultEnglishKeys() const;

    static bool hasErrors(const QList<Finding> &findings);
    // "error" or "warning".
    static QString severityName(Finding::Severity severity);
    // One line, no line feed: severity, file and message separated by tabs;
    // tabs and line breaks inside the parts become spaces.
    static QString formatLine(const Finding &finding);

private:
    class Run;

    AssetBundle m_assets;
    Limits m_limits;
};
