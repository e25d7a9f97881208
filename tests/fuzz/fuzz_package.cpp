// The package reader with its part parsers: any bytes as a workbook file, opened, every XML
// part parsed, every worksheet's cells and the shared strings read.

#include "FuzzTarget.h"

#include "sheetserver/ooxml/Package.h"
#include "sheetserver/ooxml/SharedStrings.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"
#include "sheetserver/ooxml/Worksheet.h"

#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The input as a file the package can open by name, without touching the disk.
class MemoryFile
{
public:
    MemoryFile(const std::uint8_t *data, std::size_t size) : m_fd(::memfd_create("workbook.xlsx", 0))
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
    }
    ~MemoryFile() { ::close(m_fd); }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool limited = [] {
        // Small limits keep each run fast; the checks are the same as with the defaults.
        ooxml::PackageLimits limits;
        limits.maxEntryBytes = limits.maxPackageBytes = 8 << 20;
        limits.maxWorkbookMemory = 64 << 20;
        ooxml::Package::setLimits(limits);
        return true;
    }();
    (void)limited;
    const MemoryFile file(data, size);
    ooxml::SpreadsheetDocument doc;
    if (!doc.open(file.path()))
        return 0;
    for (const std::string &name : doc.document().package().entryNames()) {
        if (name.size() > 4 && (name.ends_with(".xml") || name.ends_with(".rels")))
            (void)doc.document().part("/" + name);
    }
    (void)doc.sharedStrings();
    for (int i = 0; i < doc.sheetCount(); ++i)
        (void)doc.worksheet(i);
    return 0;
}
