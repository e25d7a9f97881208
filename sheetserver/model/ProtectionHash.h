#pragma once
// Passwords of sheet and workbook protection as a workbook stores them.
//
// Two forms exist side by side:
//  - the legacy 16-bit verifier (the "password" attribute, four hex digits): the password is
//    brought down to 8-bit characters (Windows-1252 where the character has a byte there,
//    otherwise its low byte, or its high byte when the low one is 0), then folded into 15 bits
//    by rotate-and-xor from the last character to the first, xored with the length and 0xCE4B;
//  - the salted, iterated hash (algorithmName, hashValue, saltValue, spinCount; base64):
//    H0 = H(salt || password as UTF-16LE), then Hi+1 = H(Hi || i as 4-byte little-endian) for
//    i = 0 .. spinCount-1. MD2, MD4, MD5, RIPEMD-160, SHA-1, SHA-256, SHA-384 and SHA-512 are
//    understood; others (RIPEMD-128, WHIRLPOOL) cannot be verified.
// A leading byte-order mark (U+FEFF) in a password is not part of it.

#include <QByteArray>
#include <QString>

namespace sheet {

// The protection attributes of a sheetProtection or workbookProtection element. The workbook's
// attributes are "workbookPassword", "workbookAlgorithmName", ... ; the caller reads them into
// these fields.
struct ProtectionHash
{
    QString legacy;        // "password": hex, empty when absent
    QString algorithmName; // empty when absent
    QString hashValue;     // base64
    QString saltValue;     // base64
    qint64 spinCount = 0;

    bool hasPassword() const { return !legacy.isEmpty() || !hashValue.isEmpty(); }
};

// Spin counts above this are refused rather than computed (a hostile file could ask for hours).
constexpr qint64 MaxSpinCount = 10'000'000;

// The legacy verifier of `password`, as the 16-bit number.
quint16 legacyPasswordVerifier(const QString &password);
// The "password" attribute for a new protection: four upper-case hex digits, or empty for an
// empty password (the attribute is then left out).
QString legacyPasswordHash(const QString &password);

// The iterated hash of `password`, raw; empty for an unknown algorithm or a spin count out of
// range.
QByteArray iteratedPasswordHash(const QString &password, const QString &algorithmName, const QByteArray &salt,
                                qint64 spinCount);

enum class PasswordCheck { Correct, Wrong, Unverifiable };

// Checks `password` against the element's hash: the iterated form when it is there, the legacy
// one otherwise. An element without either takes any password.
PasswordCheck checkProtectionPassword(const QString &password, const ProtectionHash &hash);

} // namespace sheet
