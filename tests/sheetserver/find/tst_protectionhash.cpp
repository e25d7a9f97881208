/*
 * Checks the workbook-protection password hashes against known answers: the legacy four-digit hex
 * hash, the salted iterated hash for several algorithms and spin counts, and the three verdicts of
 * checkProtectionPassword over a ProtectionHash that holds the legacy value, the iterated one,
 * both, or neither. Each test feeds a const array of cases through one loop and prints the
 * password when a case fails.
 */
#include "sheetserver/model/ProtectionHash.h"

#include <gtest/gtest.h>

namespace {

using sheet::PasswordCheck;
using sheet::ProtectionHash;

// Each case compares the uppercase hex text the function returns, and the empty password is
// expected to give an empty string rather than a hash.
TEST(ProtectionHash, LegacyKnownAnswers)
{
    // Values written by an independent workbook writer for the same passwords, and (for the
    // characters outside Latin-1) worked out by hand from the published algorithm.
    const struct
    {
        const char16_t *password;
        const char *hash;
    } cases[] = {
        {u"secret", "DAA7"},
        {u"password", "83AF"},
        {u"test", "CBEB"},
        {u"a", "CE88"},
        {u"Zandrel-2026!", "B24A"},
        {u"äöü", "CBB8"},
        {u"€uro", "CBFB"},    // "€" is byte 0x80 in Windows-1252
        {u"\u3042", "CECE"},  // no Windows-1252 byte: its low byte 0x42
        {u"\u0100", "CE48"},  // low byte 0x00: its high byte 0x01
        {u"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheet::legacyPasswordHash(QString::fromUtf16(c.password)), QString::fromLatin1(c.hash))
            << QString::fromUtf16(c.password).toStdString();
}

TEST(ProtectionHash, IteratedKnownAnswers)
{
    // One fixed salt serves every case, so each expected Base64 value changes only with the
    // password, the algorithm name and the spin count.
    const QByteArray salt = QByteArray::fromBase64("AAECAwQFBgcICQoLDA0ODw==");
    const struct
    {
        const char16_t *password;
        const char *algorithm;
        qint64 spinCount;
        const char *base64;
    } cases[] = {
        {u"secret", "SHA-512", 100000,
         "M5SOVnbQG4SHyBnRVAYzAx8mPtxyyzMuWxcMv7tkyFO3MBXX9OJjklwPglNHdoHVkKPm4MPfUblqHmAsXfF5HA=="},
        {u"secret", "SHA-256", 1000, "1hdOzZLouJopG52Jpm7ALbqjaKBQSVMESrN0DqUJGaZ="},
        {u"Pässwörd", "SHA-1", 10, "7aF6JFg5nHQYk++XZeM+lpInme0="},
        {u"", "sha-512", 0,
         "2qKVvu1OLulMJAFbVq9ia08h759E8rPUD8QckJAKa/G0hnxDxXzaVNG2/Uhps/I87V4Lo8BdCxaA307H0HYkAw=="},
    };
    // The last case spells its algorithm in lowercase and uses a spin count of 0, and still
    // expects a hash, so names are matched without regard to case and zero iterations are allowed.
    for (const auto &c : cases) {
        const QString password = QString::fromUtf16(c.password);
        EXPECT_EQ(sheet::iteratedPasswordHash(password, QString::fromLatin1(c.algorithm), salt, c.spinCount).toBase64(),
                  QByteArray(c.base64))
            << c.algorithm;
        // A byte-order mark in front of the password is not part of it.
        EXPECT_EQ(sheet::iteratedPasswordHash(QChar(0xFEFF) + password, QString::fromLatin1(c.algorithm), salt, c.spinCount)
                      .toBase64(),
                  QByteArray(c.base64));
    }
    // An algorithm the function does not know, or a spin count one above MaxSpinCount, yields an
    // empty byte array instead of a hash.
    EXPECT_TRUE(sheet::iteratedPasswordHash(QStringLiteral("x"), QStringLiteral("WHIRLPOOL"), salt, 1).isEmpty());
    EXPECT_TRUE(sheet::iteratedPasswordHash(QStringLiteral("x"), QStringLiteral("SHA-512"), salt,
                                            sheet::MaxSpinCount + 1).isEmpty());
}

TEST(ProtectionHash, CheckPassword)
{
    // The same salt, spin count and hash as the SHA-256 known answer above, so "secret" must
    // verify and any other password must not.
    ProtectionHash strong;
    strong.algorithmName = QStringLiteral("SHA-256");
    strong.saltValue = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
    strong.spinCount = 1000;
    strong.hashValue = QStringLiteral("1hdOzZLouJopG52Jpm7ALbqjaKBQSVMESrN0DqUJGaZ=");
    ProtectionHash legacy;
    // Lowercase hex is expected to match the legacy hash of "secret", so the hex comparison
    // ignores case.
    legacy.legacy = QStringLiteral("daa7");
    ProtectionHash both = strong;
    both.legacy = QStringLiteral("83AF"); // "password": the iterated hash decides
    ProtectionHash unknown = strong;
    // An algorithm the checker cannot compute turns the verdict into Unverifiable rather than
    // Wrong.
    unknown.algorithmName = QStringLiteral("RIPEMD-128");
    ProtectionHash badHex;
    // A legacy value that is not hex also gives Unverifiable instead of a comparison.
    badHex.legacy = QStringLiteral("XYZ");

    const struct
    {
        const ProtectionHash *hash;
        const char *password;
        PasswordCheck expected;
    } cases[] = {
        {&strong, "secret", PasswordCheck::Correct},   {&strong, "Secret", PasswordCheck::Wrong},
        {&strong, "", PasswordCheck::Wrong},           {&legacy, "secret", PasswordCheck::Correct},
        {&legacy, "secreT", PasswordCheck::Wrong},     {&both, "secret", PasswordCheck::Correct},
        {&both, "password", PasswordCheck::Wrong},     {&unknown, "secret", PasswordCheck::Unverifiable},
        {&badHex, "secret", PasswordCheck::Unverifiable},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sheet::checkProtectionPassword(QString::fromUtf8(c.password), *c.hash), c.expected) << c.password;

    // A default ProtectionHash has no password, and then any password at all is Correct.
    const ProtectionHash none;
    EXPECT_FALSE(none.hasPassword());
    EXPECT_EQ(sheet::checkProtectionPassword(QStringLiteral("anything"), none), PasswordCheck::Correct);
}

} // namespace
