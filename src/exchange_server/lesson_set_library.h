#pragma once

#include "exchange_store.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The shared lesson sets of one exchange: the database rows and the package
// files in the data folder, changed together. Upload checks everything before
// anything is stored; a refused upload leaves no trace.
//
// Package files lie under <data>/lessonsets/ exactly where clients fetch them:
//   public/<language>/<code>.lessonsets.zip, unapproved/<language>/<code>.lessonsets.zip,
//   private/<code>.lessonsets.zip
class LessonSetLibrary
{
public:
    // How expensive a delete-password hash is (Argon2id). Minimum is for tests.
    enum class PasswordCost { Interactive, Moderate, Minimum };

    struct UploadForm {
        QString language;
        QString authorName;
        QString email;
        QString website;
        QString shortDescription;
        QString deletePassword;
        bool isPublic = false;
        std::optional<QString> photoBase64;
        QByteArray lessonZip;
    };
    struct Outcome {
        bool ok = false;
        QString code;       // the new set's code after an upload
        QString message;    // the reason on failure, the confirmation of a deletion
    };

    LessonSetLibrary(ExchangeStore &store, QString dataFolder, PasswordCost cost = PasswordCost::Interactive);

    // Checks the form and the archive (a locale folder's content: ui.json at
    // the top and lesson documents the program can read), turns it into an
    // installable package and stores it: unapproved when public (until
    // approved), else private.
    Outcome upload(const UploadForm &form);
    // Deletes the set when `password` matches its delete password.
    Outcome remove(const QString &code, const QString &password);
    // Moves an unapproved set into the public catalogue.
    Outcome approve(const QString &code);

    QString packagePath(const LessonSetRecord &record) const;
    QString dataFolder() const { return m_dataFolder; }
    ExchangeStore &store() { return m_store; }

    // Codes and language codes as they may appear in addresses and paths.
    static bool isCode(const QString &code);
    static bool isLanguage(const QString &language);
    // A fresh unguessable code: 10 characters from an alphabet without look-alikes.
    static QString newCode();

    // Sizes of an accepted upload.
    static constexpr qint64 kMaxArchiveBytes = qint64(64) << 20;
    static constexpr qint64 kMaxUnpackedBytes = qint64(256) << 20;
    static constexpr int kMaxEntries = 5000;

private:
    QString checkForm(const UploadForm &form) const;
    QString checkPhoto(const QString &base64) const;
    QString hashPassword(const QString &password) const;
    bool writePackage(const QString &path, const QByteArray &bytes) const;

    ExchangeStore &m_store;
    QString m_dataFolder;
    PasswordCost m_cost;
};
