#pragma once
// A package encrypted with a password: a compound file holding the stream EncryptionInfo (how
// the key is derived from the password and checked) and the stream EncryptedPackage (the zip,
// encrypted). Two forms are read: the agile form (XML EncryptionInfo, AES in CBC mode over
// 4096-byte segments, SHA-1 or SHA-2, the spin count the file names, an HMAC over the
// encrypted stream) and the standard form (binary EncryptionInfo, AES in ECB mode, SHA-1,
// 50,000 spins, no HMAC). A save always writes the agile form, which every reader of such
// files opens: an agile original keeps its cipher, hash and spin count, a standard one gets
// AES-256 with SHA-512 and 100,000 spins. Salts and keys are fresh on every save.
//
// Nothing here touches the disk: the caller reads the file's bytes and writes the sealed ones.
// The crypto is nettle's (AES, SHA-1, SHA-2, HMAC); randomness comes from the kernel.

#include "sheetserver/ooxml/CompoundFile.h"
#include "sheetserver/ooxml/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>

namespace ooxml {

// The password the format itself publishes for files encrypted "with no password" (a workbook
// only marked read-only with encryption): readers try it before asking anyone. It is the
// format's published default, not a secret of ours.
inline constexpr QStringView DefaultEncryptionPassword = u"VelvetSweatshop";

// Spin counts beyond this are refused: the applications write 100,000, and a file naming
// billions would keep the server hashing for hours.
inline constexpr std::uint32_t MaxEncryptionSpinCount = 10'000'000;

// The agile form's parameters, as a save writes them.
struct AgileParameters
{
    int keyBits = 256;
    int blockSize = 16;
    int saltSize = 16;
    QString hashAlgorithm = QStringLiteral("SHA512");
    std::uint32_t spinCount = 100000;
};

class EncryptedPackage
{
public:
    enum class Form { Agile, Standard };

    // Decrypts the package held in `file` (the compound file's bytes) into `zip`. The default
    // password is tried first, then `password` unless it is null. Failures: Encrypted when no
    // password tried opens it; CannotDecrypt when the file is damaged (a failed HMAC check, a
    // malformed EncryptionInfo or EncryptedPackage), beyond the limits (maxPackageBytes, the
    // spin count) or encrypted in a way not read here (a certificate key encryptor).
    // `file` is let go of once its container is read, so that at most the encrypted stream
    // and the zip are held at once.
    [[nodiscard]] Result open(QByteArray file, const QString &fileName, const QString &password,
                              std::uint64_t maxPackageBytes, std::string &zip);

    // The compound file with `zip` encrypted anew in the agile form, under the password the
    // package was opened with; the container's other streams as they were.
    [[nodiscard]] Result seal(std::string_view zip, const QString &fileName, QByteArray &file) const;

    Form form() const { return m_form; }
    const AgileParameters &parameters() const { return m_parameters; }

private:
    CompoundFile m_container; // as read, EncryptedPackage emptied (it is large and never needed again)
    Form m_form = Form::Agile;
    AgileParameters m_parameters;
    QString m_password;
};

} // namespace ooxml
