// The compound-file reader in both of its uses, on any bytes:
//  - a code project: read, every module's source decompressed, the first readable module
//    changed, the project written and read back (what we write must read again, with as many
//    modules);
//  - an encrypted package's container: EncryptionInfo read, the EncryptedPackage stream read
//    in pieces from the file and decrypted with the format's default password and one other,
//    as far as each gets. Seeds encrypted with the default password decrypt all the way.

#include "FuzzTarget.h"

#include "sheetserver/ooxml/CompoundFile.h"
#include "sheetserver/ooxml/EncryptedPackage.h"
#include "sheetserver/ooxml/VbaProject.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

namespace {

void readProject(QByteArrayView bytes)
{
    ooxml::VbaProject project;
    if (!project.read(bytes, QStringLiteral("vbaProject.bin")))
        return;
    (void)project.isLocked();
    (void)project.unlock("fuzz");
    int readable = -1;
    for (int i = 0; i < int(project.modules().size()); ++i)
        if (project.source(i) && readable < 0)
            readable = i;
    if (readable >= 0)
        project.setSource(readable, *project.source(readable) + "' fuzzed\r\n");
    ooxml::VbaProject again;
    if (!again.read(project.write(), QStringLiteral("vbaProject.bin")) || again.modules().size() != project.modules().size())
        std::abort();
}

// Key derivation runs the spin count the file names (up to ten million rounds, by design):
// inputs naming more than a few thousand, or writing the number in a way harder to see here,
// would only make the fuzzer slow.
bool derivationIsCheap(QByteArrayView bytes)
{
    ooxml::CompoundFile container;
    if (!container.read(bytes))
        return true; // opening stops at the container
    const QByteArray info = container.stream(QStringLiteral("EncryptionInfo"));
    for (qsizetype at = info.indexOf("spinCount"); at >= 0; at = info.indexOf("spinCount", at + 1)) {
        const QByteArray value = info.mid(at + 9, 24);
        QByteArray digits;
        for (const char c : value) {
            if (c == 'x' || c == 'X' || c == '&')
                return false;
            if (c >= '0' && c <= '9')
                digits += c;
            else if (!digits.isEmpty())
                break;
        }
        if (digits.size() > 5 || digits.toInt() > 20000)
            return false;
    }
    return true;
}

void openContainer(QByteArrayView bytes)
{
    if (!derivationIsCheap(bytes))
        return;
    ooxml::EncryptedPackage package;
    std::uint64_t received = 0;
    (void)package.open(ooxml::ByteSource(bytes), QStringLiteral("fuzz.xlsx"), QStringLiteral("fuzz"), 8 << 20,
                       [&received](const char *, std::size_t size) {
                           received += size;
                           return true;
                       });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    readProject(bytes);
    openContainer(bytes);
    return 0;
}
