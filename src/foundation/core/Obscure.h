#pragma once
// Obscured values of the serialiser's files. This hides texts from a casual reader; it is not
// encryption: the pass phrase is a constant of the file format, so anyone holding the program
// can read the values back.
//
// ObscureText: the UTF-8 bytes of the text through Blowfish in 8-bit cipher feedback, keyed by
// the SHA-1 digest of the UTF-16LE bytes of the pass phrase, with the encryption of eight zero
// bytes as initial vector; every call starts afresh, so equal texts give equal results. The
// result is Base64 (standard alphabet, "=" padding).

#include <QByteArray>
#include <QString>

namespace obscure {

// The pass phrase of the format. Files obscured with any other phrase cannot be read back.
inline constexpr char16_t SerializerPassPhrase[] = u"Vt5#Mq9%Zr2&Kx7*Pw4(Hb8)Ln3-Jy6+Gd1=Fs0[Ce9]Ua2{Wo7}Xi4<Sk5>Yp8?Tz1!";

// The marker that ends a wrapped value (a single property stored obscured in a plain run).
inline constexpr char WrapMarker[] = "_O";

// Raw cipher-feedback transform under a pass phrase; exposed for the tests' pinned vectors.
QByteArray cfb8Obscure(const QByteArray &plain, const QString &passPhrase);
QByteArray cfb8Unobscure(const QByteArray &cipher, const QString &passPhrase);
// One Blowfish block (8 bytes) under a raw key, for the tests' reference vectors.
QByteArray blowfishEncryptBlock(const QByteArray &key, const QByteArray &block);

} // namespace obscure

QString ObscureText(const QString &AText);
// Base64 that does not decode, or bytes that are not UTF-8, give a garbled (possibly empty) text.
QString UnobscureText(const QString &AObscured);

// A non-empty value V becomes ObscureText(V + "_O") + "_O"; an empty one stays empty.
QString WrapObscured(const QString &AValue);
// True when AText is a wrapped value; AValue then receives the value.
bool UnwrapObscured(const QString &AText, QString &AValue);

// The element name that stands for a property name in obscured runs of the older XML form:
// the Base64 of the UTF-16LE bytes of the obscured (or wrapped) name, "=" replaced by "_".
QString EncodeObscuredName(const QString &AName, bool ARunObscured);
