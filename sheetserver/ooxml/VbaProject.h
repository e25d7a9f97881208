#pragma once
// A workbook's code project (xl/vbaProject.bin): the compound file with the project's PROJECT
// stream, its VBA storage's "dir" stream (compressed: the project's name, code page and
// modules) and one stream per module, whose compressed source starts at the module's text
// offset (what comes before it is a compiled cache).
//
// Reading gives each module's name, kind and source bytes (in the project's code page; the
// caller turns them into text). Writing a module's source stores it compressed from offset 0,
// drops its cache, and resets the _VBA_PROJECT stream so that the application compiles the
// project anew from source the next time it opens the workbook. Every other stream stays.

#include "sheetserver/ooxml/CompoundFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace ooxml {

namespace vba {
// The compression of the code project's streams: a signature byte, then chunks of up to 4096
// bytes, each either LZ77-style tokens or raw bytes.
QByteArray compress(QByteArrayView data);
// nullopt when the container is malformed (bad signature, a chunk header without its
// signature bits, a copy reaching before the chunk's start).
std::optional<QByteArray> decompress(QByteArrayView data);

// The project's obfuscated PROJECT-stream values (CMG, DPB, GC): the hex text decoded and
// de-obfuscated; nullopt when the text is not a well-formed value.
std::optional<QByteArray> decryptValue(QByteArrayView hexText);
} // namespace vba

class VbaProject
{
public:
    // The application's component kinds.
    enum ModuleType { StdModule = 1, ClassModule = 2, Designer = 3, Document = 100 };

    struct Module
    {
        QString name;         // as the dir stream holds it (code page decoded by the caller)
        QByteArray nameBytes; // MBCS name bytes from the dir stream
        QString streamName;
        ModuleType type = StdModule;
        std::uint32_t textOffset = 0;
        qsizetype offsetRecord = -1; // where the text offset sits in the decompressed dir stream
    };

    // What reading a project may cost (see CompoundFile::Bounds); read() refuses a file past
    // them, and a caller may check a file's size against them before it has the bytes.
    static const CompoundFile::Bounds &bounds();

    // Reads the project; Unreadable (naming the stream, or the bound) when the container, the
    // dir stream or a module stream it names is broken, or the file is past the bounds.
    [[nodiscard]] Result read(QByteArrayView bytes, const QString &partName);
    QByteArray write() const { return m_file.write(); }

    // The project's code page (the dir stream's), which decides how names and source text
    // become characters.
    int codePage() const { return m_codePage; }
    QByteArray nameBytes() const { return m_name; }
    // Locked for viewing: the PROJECT stream's visibility value says the project is hidden, and
    // it was not unlocked since it was read.
    bool isLocked() const { return m_locked && !m_unlocked; }
    // Unlocks a locked project for as long as this object lives when the password (in the
    // project's code page) is the one whose hash the PROJECT stream holds. The stream itself is
    // never touched, so the project is written back as locked as it was read.
    bool unlock(QByteArrayView password);

    const std::vector<Module> &modules() const { return m_modules; }
    // The module's source (attribute lines included), decompressed from its text offset;
    // nullopt when the stream is broken.
    std::optional<QByteArray> source(int module) const;
    // Stores new source for a module (see the file comment).
    void setSource(int module, QByteArrayView source);

    const CompoundFile &file() const { return m_file; }

private:
    CompoundFile m_file;
    QByteArray m_dir; // decompressed
    QByteArray m_name;
    int m_codePage = 1252;
    bool m_locked = false;
    bool m_unlocked = false;
    QByteArray m_password; // the de-obfuscated DPB value
    std::vector<Module> m_modules;
};

} // namespace ooxml
