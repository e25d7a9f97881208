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
// Both directions go segment by segment: the encrypted stream is read from the file in pieces
// and the zip's bytes handed on as they are decrypted; a save reads the zip in pieces and
// writes the sealed stream as it is made. No whole copy of either is held, so an encrypted
// workbook costs the server hardly more than a plain one. Nothing decrypted is written
// anywhere but where the caller's sink puts it.
// The crypto is nettle's (AES, SHA-1, SHA-2, HMAC); randomness comes from the kernel.

#include "sheetserver/ooxml/CompoundFile.h"
#include "sheetserver/ooxml/Result.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>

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

    // Decrypts the package in the compound file `file` and hands the zip's bytes to `zip`, in
    // order. The default password is tried first, then `password` unless it is null. The file is
    // read once: the integrity check (agile form) is taken over the very bytes decrypted, as
    // they are, and checked at the end, so what `zip` was given may be used only when this
    // succeeds. Failures: Encrypted when no password tried opens it; CannotDecrypt when the
    // file is damaged (a failed HMAC check, a malformed EncryptionInfo or EncryptedPackage),
    // beyond the limits (maxPackageBytes, the spin count) or encrypted in a way not read here
    // (a certificate key encryptor); Unreadable when the file cannot be read or `zip` refuses.
    [[nodiscard]] Result open(const ByteSource &file, const QString &fileName, const QString &password,
                              std::uint64_t maxPackageBytes, const CompoundFile::Sink &zip);

    // Writes the compound file to `out` with `zip` encrypted anew in the agile form, under the
    // password the package was opened with; the container's other streams as they were.
    [[nodiscard]] Result seal(const ByteSource &zip, const QString &fileName, CompoundFile::Output &out) const;

    Form form() const { return m_form; }

    // For tests only (nothing else sets it): called once, as decryption begins, with how many
    // bytes of the EncryptedPackage stream have been read so far, so that a test can change
    // the file at that moment.
    using DecryptionHook = std::function<void(std::uint64_t streamBytesRead)>;
    static void setDecryptionHook(DecryptionHook hook);
    const AgileParameters &parameters() const { return m_parameters; }

private:
    CompoundFile m_container; // as read, EncryptedPackage left in the file (it is large and read once)
    Form m_form = Form::Agile;
    AgileParameters m_parameters;
    QString m_password;
};

} // namespace ooxml
