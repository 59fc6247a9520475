// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Unlock password of a locked lesson set: HMAC-SHA-256 under a random salt,
// all in base64url with padding. Plain functions, no state.
namespace PasswordService {

// 16 bytes from the system's secure random source, base64url with "=" padding
// (24 characters).
QString generateSalt();
// HMAC-SHA-256 of (UTF-8 password + decoded salt bytes) keyed with the UTF-8
// bytes of the salt text itself; base64url with padding (44 characters).
// A salt that is not valid base64url throws Failure.
QString hashPassword(const QString &password, const QString &salt);
// hashPassword(password, salt) == hash, compared in constant time.
bool verifyPassword(const QString &password, const QString &salt, const QString &hash);

} // namespace PasswordService
