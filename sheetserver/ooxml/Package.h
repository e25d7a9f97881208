#pragma once
// An Office Open XML package: the zip container of a workbook (.xlsx, .xlsm, .xltx, .xltm,
// .xlam). Entries are read on demand; replaced, added and removed entries are held in memory
// until save. Saving copies every entry nothing changed raw (its compressed bytes, CRC and
// header fields as they were, never inflated and deflated again), writes the changed ones, and
// is atomic: the new package goes to a temporary file in the target's folder, which is then
// renamed over the target, keeping the target's permissions. A failed save leaves the target
// untouched and the package open as it was.
//
// Names are zip entry names ("xl/workbook.xml", no leading "/"); they are looked up without
// regard to ASCII case, as part names are.

#include "sheetserver/ooxml/Result.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {

// What reading one package may cost, as the field's careful readers bound zip bombs. Sizes are
// the inflated sizes the archive declares; libzip never inflates an entry beyond its declared
// size, and a package breaking a limit is refused when it is opened (TooLarge).
//
// No entry is refused for how well it compresses: a sheet formatted row by row down to its last
// row compresses 120:1 and better, a table of one repeated text 300:1, a picture of one colour
// near deflate's own limit of about 1030:1, which is also where a bomb sits; no ratio tells them
// apart. What a bomb costs is bounded by the sizes below and by the workbook's memory account,
// which counts what is built from the parts as well.
struct PackageLimits
{
    // One entry, and all entries of a package together.
    std::uint64_t maxEntryBytes = std::uint64_t(512) << 20;
    std::uint64_t maxPackageBytes = std::uint64_t(1) << 30;
    // Memory one open workbook may take (see MemoryAccount): the parts' texts, their DOMs (about
    // ten times the text, so a small part of tiny elements can cost gigabytes) and all that is
    // built from them. A workbook never costs the server much more, whatever other workbooks
    // are open beside it.
    std::uint64_t maxWorkbookMemory = std::uint64_t(1) << 30;
};

class Package
{
public:
    // Compression level of the entries a save writes (the unchanged ones keep theirs). Level 1
    // deflates workbook XML about five times faster than level 6, and the changed parts come
    // out 15 to 40% larger (a shared-string table at 5.4% of its XML instead of 3.9%).
    // A save rewrites every part a replace touched, so the time counts on every save while
    // the bytes hardly do.
    static constexpr int DefaultCompressionLevel = 1;
    // The limits every package of the process is read with (set once at start).
    static void setLimits(const PackageLimits &limits);
    static const PackageLimits &limits();

    Package();
    ~Package();
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    // Opens the package at path. An encrypted package (see EncryptedPackage) is decrypted in
    // memory with the format's default password or `password`, and every save encrypts it
    // again with the one that opened it: the decrypted bytes never reach a file. Failures:
    // FileNotFound; UnsupportedFormat for a binary workbook or a text file; Encrypted when no
    // password opens an encrypted package, CannotDecrypt when it is damaged or encrypted in a
    // way not read; TooLarge for one beyond the limits; Unreadable for anything else that is
    // not a readable zip holding [Content_Types].xml.
    //
    // The open file is locked (an advisory lock, whole file) so that another server opening it
    // learns that it is in use; the lock goes with close() and follows the file a save writes.
    [[nodiscard]] Result open(const QString &path, const QString &password = QString());
    void close();
    bool isOpen() const;
    bool isEncrypted() const;
    QString fileName() const;
    // True when another process held the file's lock at open: a workbook in use elsewhere,
    // which should then be treated as read-only.
    bool isLockedElsewhere() const;
    // Gives up the lock (a package opened for reading only must not keep writers out).
    void unlock();

    // The names of the current entries in archive order (added entries last).
    std::vector<std::string> entryNames() const;
    bool contains(std::string_view name) const;
    // The entry's name as the archive spells it, or empty when there is no such entry.
    std::string canonicalName(std::string_view name) const;

    // The size of the entry's bytes as the archive declares it (as replaced, when it was), or 0
    // when there is no such entry.
    std::uint64_t size(std::string_view name) const;

    // The entry's current bytes (as replaced, or as stored). MissingPart when there is no such
    // entry, Unreadable when its data is broken (bad CRC, truncated, too large).
    [[nodiscard]] Result read(std::string_view name, std::string &bytes) const;

    // Replaces an entry's bytes, or adds the entry when there is none. The package keeps the bytes.
    void write(std::string_view name, std::string bytes);
    // Removes an entry; false when there is none.
    bool remove(std::string_view name);

    // True when a write or remove is waiting for a save.
    bool isModified() const;
    // True when the entry was written since the package was opened or last saved.
    bool isChanged(std::string_view name) const;

    void setCompressionLevel(int level); // 1..9, DefaultCompressionLevel at open

    // Saves over the file the package was opened from (or last saved to), which must still be
    // there as it was read: see checkSameFile.
    [[nodiscard]] Result save();
    // Saves to path (replacing a file there atomically); the package then belongs to path.
    [[nodiscard]] Result saveAs(const QString &path);

    // Whether the package's path still names the file it was read from, unchanged: not
    // replaced by another file or by a link to one, nor written by someone else since.
    // WriteFailed otherwise; a save over the package's own path refuses then, up to the
    // moment of its rename, so that it never replaces a file other than the one read. A path
    // that was a link when the package was opened names the link's file.
    [[nodiscard]] Result checkSameFile() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ooxml
