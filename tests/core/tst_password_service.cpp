// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/password_service.h"
#include "utils/failure.h"

#include <QTest>

// Expected hashes were computed outside the program with openssl:
//   message = UTF-8 password + base64url-decoded salt bytes
//   openssl dgst -sha256 -mac HMAC -macopt key:<salt text> -binary message | base64 | tr '+/' '-_'
namespace {

// Bytes 00 01 .. 0f.
const QString kSaltPlain = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
// Bytes fb ef be fb ef be ff ff ff 00 11 22 33 44 55 66: uses '-' and '_'.
const QString kSaltUrlAlphabet = QStringLiteral("--------____ABEiM0RVZg==");

} // namespace

// Qt Test runs each private slot as one test; a slot named X_data fills rows for slot X, and X
// reads each row through QFETCH by the column names that X_data declared with addColumn.
class TestPasswordService : public QObject
{
    Q_OBJECT

private slots:
    void saltShapeAndRandomness();
    void hashMatchesReference_data();
    void hashMatchesReference();
    void verify_data();
    void verify();
    void invalidSaltThrows_data();
    void invalidSaltThrows();
};

// 24 base64 characters ending in "==" mean 16 bytes: five full groups of 3 bytes give 20
// characters, and the last byte takes 2 characters plus two padding signs.
void TestPasswordService::saltShapeAndRandomness()
{
    const QString first = PasswordService::generateSalt();
    const QString second = PasswordService::generateSalt();
    QCOMPARE(first.size(), 24);
    QVERIFY(first.endsWith(QStringLiteral("==")));
    // Two salts in a row must differ, so a generator that returns a constant fails here.
    QVERIFY(first != second);
    // The last two characters are the padding checked above, so only the first 22 are checked.
    // isLetterOrNumber also accepts non-ASCII letters, so the next check limits each character to
    // ASCII, leaving letters, digits, '-' and '_'.
    for (const QChar c : first.left(22)) {
        QVERIFY2(c.isLetterOrNumber() || c == u'-' || c == u'_', qPrintable(first));
        QVERIFY(c.unicode() < 128);
    }
    // A fresh salt is usable for hashing, and the hash has its fixed shape.
    const QString hash = PasswordService::hashPassword(QStringLiteral("x"), first);
    // A SHA-256 result is 32 bytes: ten groups of 3 give 40 characters, and the last 2 bytes give
    // 3 characters plus one '=', 44 in all with exactly one padding sign.
    QCOMPARE(hash.size(), 44);
    QVERIFY(hash.endsWith(u'='));
    QVERIFY(!hash.endsWith(QStringLiteral("==")));
}

// Together the rows check letter case, UTF-8 encoding of non-ASCII text, the empty password, and a
// salt whose text uses '-' and '_', which the standard base64 alphabet lacks.
void TestPasswordService::hashMatchesReference_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("hash");

    QTest::newRow("ascii") << QStringLiteral("secret") << kSaltPlain
                           << QStringLiteral("Ubyb9kqwLHQsqJOMYXisJEVIQnijyFyvNAjKgbKdz4y=");
    QTest::newRow("capitalised") << QStringLiteral("Secret") << kSaltPlain
                                 << QStringLiteral("NHbBvtTxUIWM9gYaSuyjzQt_8GpeEZrK4Rbb5oRJnWI=");
    QTest::newRow("non-ascii") << QStringLiteral("пароль ü") << kSaltPlain
                               << QStringLiteral("yQasiNfUutr8uAj6r8RyrubntRtTovOFOBV5bAa9UeA=");
    // A null QString stands for the password here; it must hash like an empty UTF-8 password.
    QTest::newRow("empty") << QString() << kSaltPlain
                           << QStringLiteral("CbOMT8t8gN9LLYBo8O7LFOqHTc4xTx-pUMjboeySsMk=");
    QTest::newRow("url alphabet salt") << QStringLiteral("secret") << kSaltUrlAlphabet
                                       << QStringLiteral("Sv7tyIHLW_BcKlc-63V3NAF98zdkeX3dPDbqRsYbeDc=");
    QTest::newRow("url alphabet salt, non-ascii") << QStringLiteral("пароль ü") << kSaltUrlAlphabet
                                                  << QStringLiteral("dYq_cnoTih0gq3m6gfbozMY5f0ksOHgKsiPyJozLJMs=");
}

void TestPasswordService::hashMatchesReference()
{
    QFETCH(QString, password);
    QFETCH(QString, salt);
    QFETCH(QString, hash);
    QCOMPARE(PasswordService::hashPassword(password, salt), hash);
}

// These rows reuse hashes from hashMatchesReference_data, so a wrong reference value there also
// breaks the rows here that expect true.
void TestPasswordService::verify_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("expected");

    const QString secretHash = QStringLiteral("Ubyb9kqwLHQsqJOMYXisJEVIQnijyFyvNAjKgbKdz4y=");
    const QString emptyHash = QStringLiteral("CbOMT8t8gN9LLYBo8O7LFOqHTc4xTx-pUMjboeySsMk=");
    const QString russianHash = QStringLiteral("yQasiNfUutr8uAj6r8RyrubntRtTovOFOBV5bAa9UeA=");

    QTest::newRow("right password") << QStringLiteral("secret") << kSaltPlain << secretHash << true;
    QTest::newRow("other letter case") << QStringLiteral("SECRET") << kSaltPlain << secretHash << false;
    QTest::newRow("trailing space") << QStringLiteral("secret ") << kSaltPlain << secretHash << false;
    // Only the salt changes here, so a result of true would mean the salt has no effect on the
    // comparison.
    QTest::newRow("other salt") << QStringLiteral("secret") << kSaltUrlAlphabet << secretHash << false;
    QTest::newRow("non-ascii right") << QStringLiteral("пароль ü") << kSaltPlain << russianHash << true;
    QTest::newRow("non-ascii other case") << QStringLiteral("Пароль Ü") << kSaltPlain << russianHash << false;
    QTest::newRow("empty vs hash of empty") << QString() << kSaltPlain << emptyHash << true;
    QTest::newRow("empty vs hash of secret") << QString() << kSaltPlain << secretHash << false;
    // chopped(1) drops the single '='; the result must be false, so a hash with its padding
    // missing is not taken as a match.
    QTest::newRow("hash without padding") << QStringLiteral("secret") << kSaltPlain << secretHash.chopped(1) << false;
    // Keeps the 44-character shape and the padding but changes the last data character, so only
    // the content differs.
    QTest::newRow("hash with last character changed")
        << QStringLiteral("secret") << kSaltPlain << secretHash.chopped(2) + QStringLiteral("p=") << false;
    // An empty stored hash gives false, not a Failure.
    QTest::newRow("empty hash") << QStringLiteral("secret") << kSaltPlain << QString() << false;
}

void TestPasswordService::verify()
{
    QFETCH(QString, entered);
    QFETCH(QString, salt);
    QFETCH(QString, hash);
    QFETCH(bool, expected);
    QCOMPARE(PasswordService::verifyPassword(entered, salt, hash), expected);
}

// Every salt here must be rejected, while the well-formed ones in the rows above are accepted.
void TestPasswordService::invalidSaltThrows_data()
{
    QTest::addColumn<QString>("salt");
    // '+' and '/' belong to the standard alphabet, not the URL alphabet that generateSalt uses.
    QTest::newRow("standard alphabet") << QStringLiteral("AAECAwQFBgcICQoLDA0ODw+/");
    QTest::newRow("punctuation") << QStringLiteral("not base64!");
    QTest::newRow("padding in the middle") << QStringLiteral("AA==AA==");
    QTest::newRow("too much padding") << QStringLiteral("AAECAwQFBgcICQoLDA0ODw===");
    // Five characters leave one character alone at the end, which carries 6 bits, less than a
    // whole byte.
    QTest::newRow("lone trailing character") << QStringLiteral("AAECA");
    QTest::newRow("non-ascii") << QStringLiteral("AAECAwQFBgcICQoLDA0OD€==");
}

// Both calls must throw, so verifyPassword reports a bad salt as a Failure and does not turn it
// into false.
void TestPasswordService::invalidSaltThrows()
{
    QFETCH(QString, salt);
    QVERIFY_THROWS_EXCEPTION(Failure, PasswordService::hashPassword(QStringLiteral("secret"), salt));
    QVERIFY_THROWS_EXCEPTION(
        Failure, PasswordService::verifyPassword(QStringLiteral("secret"), salt,
                                                 QStringLiteral("Ubyb9kqwLHQsqJOMYXisJEVIQnijyFyvNAjKgbKdz4y=")));
}

// Builds main with a QCoreApplication and no GUI. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPasswordService)
#include "tst_password_service.moc"
