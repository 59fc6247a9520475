// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/password_service.h"

#include "utils/failure.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>

namespace {

constexpr qsizetype kSaltBytes = 16;

QString toBase64Url(const QByteArray &bytes)
{
    // Base64UrlEncoding alone keeps the "=" padding.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QByteArray decodeSalt(const QString &salt)
{
    const QByteArray text = salt.toUtf8();
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Qt accepts a lone trailing character (six bits, not a whole byte) and
    // silently drops it; that is not base64 either.
    qsizetype significant = text.size();
    while (significant > 0 && text.at(significant - 1) == '=')
        --significant;
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok || significant % 4 == 1)
        throw Failure(QStringLiteral("The password salt \"%1\" is not valid base64url.").arg(salt));
    return result.decoded;
}

} // namespace

namespace PasswordService {

QString generateSalt()
{
    std::array<quint32, kSaltBytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return toBase64Url(QByteArray(reinterpret_cast<const char *>(words.data()), kSaltBytes));
}

QString hashPassword(const QString &password, const QString &salt)
{
    const QByteArray message = password.toUtf8() + decodeSalt(salt);
    // The key is the salt's text, not its decoded bytes: stored hashes depend on it.
    const QByteArray mac = QMessageAuthenticationCode::hash(message, salt.toUtf8(), QCryptographicHash::Sha256);
    return toBase64Url(mac);
}

bool verifyPassword(const QString &password, const QString &salt, const QString &hash)
{
    const QString computed = hashPassword(password, salt);
    if (computed.size() != hash.size())
        return false;
    // Constant time for equal lengths: no early exit tells how many leading
    // characters of a guess were right.
    char16_t difference = 0;
    for (qsizetype i = 0; i < computed.size(); ++i)
        difference |= char16_t(computed.at(i).unicode() ^ hash.at(i).unicode());
    return difference == 0;
}

} // namespace PasswordService
