// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <exception>

// The one exception type of the program. Loaders catch it per document and go
// on; user actions catch it and show its text. `toString()` is the text form
// that users and logs see: "Exception: <message>" for a plain failure, the
// message alone for format errors, and a kind-specific form for the rest.
class Failure : public std::exception
{
public:
    enum class Kind {
        Plain,          // "Exception: " + message
        Format,         // malformed or mistyped document content: message as is
        FileSystem,     // a file could not be read or written: message as is
        MissingAsset,   // an asset key is not in the bundle: message as is
        Storage,        // the preferences store failed: message as is
        LocaleNotFound, // "LocaleNotFoundException: " + message + " (Locale: " + code + ")"
    };

    explicit Failure(QString message, Kind kind = Kind::Plain, QString detail = {})
        : m_kind(kind), m_message(std::move(message)), m_detail(std::move(detail)),
          m_utf8(toString().toUtf8())
    {}

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // Extra datum of some kinds (the locale code of LocaleNotFound).
    const QString &detail() const { return m_detail; }

    QString toString() const
    {
        switch (m_kind) {
        case Kind::Plain: return QStringLiteral("Exception: ") + m_message;
        case Kind::LocaleNotFound:
            return QStringLiteral("LocaleNotFoundException: ") + m_message
                 + QStringLiteral(" (Locale: ") + m_detail + QLatin1Char(')');
        default: return m_message;
        }
    }

    const char *what() const noexcept override { return m_utf8.constData(); }

    static Failure format(QString message) { return Failure(std::move(message), Kind::Format); }
    static Failure fileSystem(QString message) { return Failure(std::move(message), Kind::FileSystem); }

private:
    Kind m_kind;
    QString m_message;
    QString m_detail;
    QByteArray m_utf8;
};
