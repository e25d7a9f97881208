#include "sheetserver/ooxml/Package.h"

#include "sheetserver/ooxml/AtomicFile.h"
#include "sheetserver/ooxml/CompressedEntry.h"
#include "sheetserver/ooxml/Deflate.h"
#include "sheetserver/ooxml/EncryptedPackage.h"
#include "sheetserver/ooxml/FileFormat.h"
#include "sheetserver/ooxml/PartName.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace ooxml {

namespace {

QString libzipText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// A file that lives in memory only, never on a disk: the decrypted zip of an encrypted package
// is kept in one, so that libzip reads and writes it as it does any package's file.
int memoryFile()
{
    return ::memfd_create("sheetserver-package", MFD_CLOEXEC);
}

// Moves size bytes between data and a file from offset `at` with `transfer` (pread or pwrite),
// through short and interrupted calls; false when the file ends or fails first.
template <typename Transfer>
bool transferAll(Transfer transfer, char *data, std::size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = transfer(data, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

bool writeAllAt(int fd, const char *data, std::size_t size, off_t at)
{
    return transferAll([fd](char *d, std::size_t n, off_t o) { return ::pwrite(fd, d, n, o); }, const_cast<char *>(data), size, at);
}

// Where a save's new archive goes: a file replacing the target, or a memory file.
class ArchiveOutput
{
public:
    virtual ~ArchiveOutput() = default;
    virtual bool begin() = 0;
    virtual bool write(const void *data, std::uint64_t size) = 0;
    virtual bool seek(std::int64_t offset) = 0;
    virtual std::int64_t pos() const = 0;
    virtual std::int64_t size() const = 0;
    virtual bool commit() = 0;
    virtual QString errorString() const = 0;
};

class FileOutput final : public ArchiveOutput
{
public:
    FileOutput(const QString &target, const rtl::FileIdentity &expected) : m_file(target) { m_file.setExpectedTarget(expected); }
    bool begin() override { return m_file.begin(); }
    bool write(const void *data, std::uint64_t size) override { return m_file.write(data, size); }
    bool seek(std::int64_t offset) override { return m_file.seek(offset); }
    std::int64_t pos() const override { return m_file.pos(); }
    std::int64_t size() const override { return m_file.size(); }
    bool commit() override { return m_file.commit(); }
    QString errorString() const override { return m_file.errorString(); }

private:
    AtomicFile m_file;
};

class MemoryOutput final : public ArchiveOutput
{
public:
    ~MemoryOutput() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool begin() override
    {
        m_fd = memoryFile();
        return m_fd >= 0 || fail();
    }
    bool write(const void *data, std::uint64_t size) override
    {
        if (!writeAllAt(m_fd, static_cast<const char *>(data), std::size_t(size), off_t(m_pos)))
            return fail();
        m_pos += std::int64_t(size);
        m_size = std::max(m_size, m_pos);
        return true;
    }
    bool seek(std::int64_t offset) override
    {
        m_pos = offset;
        return true;
    }
    std::int64_t pos() const override { return m_pos; }
    std::int64_t size() const override { return m_size; }
    bool commit() override { return true; }
    QString errorString() const override { return m_error; }
    // The memory file holding the written archive, for the caller to close.
    int takeDescriptor() { return std::exchange(m_fd, -1); }

private:
    bool fail()
    {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int m_fd = -1;
    std::int64_t m_pos = 0, m_size = 0;
    QString m_error;
};

// The archive's byte source for libzip: reads come from the file the package was opened from
// (through its open descriptor, with our own position, so two archives can share it), writes go
// to an AtomicFile for the save target, or to a memory file for an encrypted package (which
// is encrypted from there). libzip reads the unchanged entries' compressed data through the
// read side while it writes the new archive through the write side: that is how they are
// copied raw.
struct ArchiveSource
{
    int fd = -1;
    std::int64_t pos = 0;
    QString targetPath;
    rtl::FileIdentity expectedTarget; // when valid, the only file the save may replace
    bool toMemory = false;
    std::unique_ptr<ArchiveOutput> out;
    std::unique_ptr<ArchiveOutput> written; // out once committed
    QString writeError;
    zip_error_t error;

    explicit ArchiveSource(int descriptor) : fd(descriptor) { zip_error_init(&error); }
    ~ArchiveSource()
    {
        if (fd >= 0)
            ::close(fd);
        zip_error_fini(&error);
    }

    // The descriptor for someone else to close; reads fail from then on.
    int takeDescriptor()
    {
        return std::exchange(fd, -1);
    }

    zip_int64_t fail(int zipError, int sysError = 0)
    {
        zip_error_set(&error, zipError, sysError);
        return -1;
    }

    std::int64_t fileSize() const
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : -1;
    }

    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<ArchiveSource *>(userdata)->handle(data, len, cmd);
    }

    zip_int64_t handle(void *data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            pos = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            ssize_t n;
            do
                n = ::pread(fd, data, std::size_t(len), off_t(pos));
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return fail(ZIP_ER_READ, errno);
            pos += n;
            return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            struct stat info;
            if (::fstat(fd, &info) != 0)
                return fail(ZIP_ER_READ, errno);
            st->size = zip_uint64_t(info.st_size);
            st->mtime = info.st_mtime;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, len);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(pos), zip_uint64_t(fileSize()), data, len, &error);
            if (to < 0)
                return -1;
            pos = to;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return pos;
        // Each write failure keeps the file's own reason (a full disk says so), which the
        // save reports instead of libzip's summary of it.
        case ZIP_SOURCE_BEGIN_WRITE:
            if (toMemory)
                out = std::make_unique<MemoryOutput>();
            else
                out = std::make_unique<FileOutput>(targetPath, expectedTarget);
            if (!out->begin()) {
                writeError = out->errorString();
                out.reset();
                return fail(ZIP_ER_TMPOPEN, errno);
            }
            return 0;
        case ZIP_SOURCE_WRITE:
            if (!out->write(data, len)) {
                writeError = out->errorString();
                return fail(ZIP_ER_WRITE, errno);
            }
            return zip_int64_t(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(out->pos()), zip_uint64_t(out->size()), data, len, &error);
            if (to < 0)
                return -1;
            if (out->seek(to))
                return 0;
            writeError = out->errorString();
            return fail(ZIP_ER_SEEK, errno);
        }
        case ZIP_SOURCE_TELL_WRITE:
            return out->pos();
        case ZIP_SOURCE_COMMIT_WRITE: {
            const bool ok = out->commit();
            writeError = out->errorString();
            written = std::move(out);
            return ok ? 0 : fail(ZIP_ER_RENAME, 0);
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            out.reset(); // removes the temporary file
            return 0;
        case ZIP_SOURCE_REMOVE:
            // Every entry removed: no package any more. Refused rather than deleting the file.
            return fail(ZIP_ER_INVAL, 0);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                                  ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                                  ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, -1);
        default:
            return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }
};

// Closes the descriptors of a file a save has just replaced. Their last close frees the old
// file's blocks, and on a file system mounted with online discard that waits for the device to
// trim them, often milliseconds. Nothing waits for it, so it happens off the saving thread.
void closeReplaced(std::array<int, 3> fds)
{
    const auto closeAll = [fds] {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
    };
    try {
        std::thread(closeAll).detach();
    } catch (const std::system_error &) {
        closeAll(); // no thread to be had: close here
    }
}

// An archive over an ArchiveSource; the source lives as long as the archive.
struct Archive
{
    std::unique_ptr<ArchiveSource> source;
    zip_t *zip = nullptr;

    ~Archive() { discard(); }

    void discard()
    {
        if (zip)
            zip_discard(zip);
        zip = nullptr;
        source.reset();
    }

    // Takes the descriptor. On failure returns libzip's reason.
    QString open(int fd, int flags)
    {
        discard();
        source = std::make_unique<ArchiveSource>(fd);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *src = zip_source_function_create(&ArchiveSource::callback, source.get(), &error);
        if (src) {
            zip = zip_open_from_source(src, flags, &error);
            if (!zip)
                zip_source_free(src);
        }
        const QString reason = zip ? QString() : libzipText(&error);
        zip_error_fini(&error);
        if (!zip)
            source.reset();
        return reason;
    }
};

struct Entry
{
    std::string name;
    zip_int64_t index = -1; // in the archive; -1 for an added entry
    bool removed = false;
    bool changed = false;
    std::string data; // the new bytes when changed
};

PackageLimits g_limits;

// The reason an entry may not be read, or empty.
QString entryOverLimits(const zip_stat_t &st)
{
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > g_limits.maxEntryBytes)
        return QStringLiteral("the part inflates to more than %1 bytes").arg(g_limits.maxEntryBytes);
    return QString();
}

// Reads size bytes, or as many as the entry gives before it ends or fails; returns the count.
zip_int64_t readUpTo(zip_file_t *file, char *data, zip_uint64_t size)
{
    zip_int64_t got = 0;
    while (zip_uint64_t(got) < size) {
        const zip_int64_t n = zip_fread(file, data + got, size - zip_uint64_t(got));
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

struct Package::Private
{
    QString path;
    rtl::FileIdentity opened; // the file at path as the package read it
    bool lockedElsewhere = false;
    Archive archive;
    // An encrypted package: how a save encrypts it again, and its file on disk (the one locked
    // and checked before a save), while the archive reads the decrypted zip from a memory file.
    std::unique_ptr<EncryptedPackage> encryption;
    int diskFd = -1;
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> byName; // lower-cased name -> entries index
    int level = DefaultCompressionLevel;

    void reset()
    {
        archive.discard();
        entries.clear();
        byName.clear();
        if (diskFd >= 0)
            ::close(diskFd);
        diskFd = -1;
    }

    // The descriptor of the package's file on disk.
    int fileDescriptor() const
    {
        return diskFd >= 0 ? diskFd : archive.source ? archive.source->fd : -1;
    }

    const Entry *find(std::string_view name) const
    {
        const auto it = byName.find(partname::folded(name));
        if (it == byName.end() || entries[it->second].removed)
            return nullptr;
        return &entries[it->second];
    }

    Entry *find(std::string_view name) { return const_cast<Entry *>(std::as_const(*this).find(name)); }

    Result fail(Result::Code code, const QString &detail, const std::string &part = {}) const
    {
        return Result::failure(code, path, detail, QString::fromStdString(part));
    }

    // Reads the package back from the file a save just wrote.
    Result load(const QString &fileName)
    {
        reset();
        path = fileName;
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(Result::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
        return load(fd);
    }

    // Takes fd, the encrypted package's file: decrypts it into a memory file and reads that.
    Result openEncrypted(int fd, const QString &password);
    // Encrypts the archive the writer wrote into memory and writes it to target.
    Result seal(const QString &target, const rtl::FileIdentity &expected, Archive &writer);
    // An encrypted package saved unchanged to fileName by a copy: that file becomes its file.
    Result reattach(const QString &fileName);

    // Takes fd, the package's zip open for reading: its file, or for an encrypted package the
    // memory file holding it decrypted, while diskFd is its file.
    Result load(int fd)
    {
        const int file = diskFd >= 0 ? diskFd : fd;
        opened = rtl::FileIdentity::ofDescriptor(file);
        // Another server holding the lock has the workbook open, perhaps with changes of its own.
        lockedElsewhere = ::flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        // No ZIP_CHECKCONS: writers disagree in small ways between local and central headers,
        // which the application forgives; broken data shows when a part is read (its CRC).
        const QString reason = archive.open(fd, ZIP_RDONLY);
        if (!archive.zip)
            return fail(Result::Unreadable, reason);
        const zip_int64_t count = zip_get_num_entries(archive.zip, 0);
        entries.reserve(std::size_t(count));
        std::uint64_t inflated = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char *name = zip_get_name(archive.zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            if (!name)
                continue;
            // The archive's directory declares every size: a bomb is refused before anything
            // inflates.
            zip_stat_t st;
            if (zip_stat_index(archive.zip, zip_uint64_t(i), 0, &st) == 0) {
                if (const QString reason = entryOverLimits(st); !reason.isEmpty())
                    return fail(Result::TooLarge, reason, name);
                inflated += st.size;
                if (inflated > g_limits.maxPackageBytes)
                    return fail(Result::TooLarge, QStringLiteral("the parts inflate to more than %1 bytes").arg(g_limits.maxPackageBytes));
            }
            Entry e;
            e.name = name;
            e.index = i;
            byName.emplace(partname::folded(e.name), entries.size());
            entries.push_back(std::move(e));
        }
        return Result();
    }

    // Every entry of the workbooks we meet is deflated or stored, unencrypted: such an entry's
    // bytes are read as they are stored and inflated here in one call, which is much faster
    // than libzip's streaming through zlib. Anything else goes through libzip.
    static bool isRawReadable(const zip_stat_t &st)
    {
        constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC
            | ZIP_STAT_ENCRYPTION_METHOD;
        return (st.valid & needed) == needed && st.encryption_method == ZIP_EM_NONE
            && (st.comp_method == ZIP_CM_DEFLATE || (st.comp_method == ZIP_CM_STORE && st.comp_size == st.size));
    }

    // Reads the stored bytes of the entry (st from zip_stat_index) and inflates them into
    // exactly the size the directory declares, so the limits checked on that size hold: data
    // that would inflate further is broken, not read. The CRC is checked as libzip would.
    Result readRaw(const Entry &e, const zip_stat_t &st, std::string &bytes) const
    {
        const auto broken = [&](const QString &detail, std::int64_t offset = -1) {
            bytes.clear();
            return Result::failure(Result::Unreadable, path, detail, QString::fromStdString(e.name), offset);
        };
        // A directory may claim any compressed size; the file holds at most its own size.
        const std::int64_t fileSize = archive.source->fileSize();
        if (fileSize < 0 || st.comp_size > zip_uint64_t(fileSize))
            return broken(QStringLiteral("the part's compressed size is beyond the end of the file"));
        zip_file_t *file = zip_fopen_index(archive.zip, zip_uint64_t(e.index), ZIP_FL_COMPRESSED);
        if (!file)
            return broken(libzipText(zip_get_error(archive.zip)));
        const bool stored = st.comp_method == ZIP_CM_STORE;
        thread_local std::string compressed;
        std::string &raw = stored ? bytes : compressed;
        raw.resize(st.comp_size);
        const zip_int64_t got = readUpTo(file, raw.data(), st.comp_size);
        const QString text = libzipText(zip_file_get_error(file));
        zip_fclose(file);
        if (zip_uint64_t(got) != st.comp_size)
            return broken(text, got);
        if (!stored) {
            bytes.resize(st.size);
            const bool inflated = deflate::inflateExactly(std::string_view(raw.data(), raw.size()), bytes);
            // The buffer of a large part is not kept for the small ones that usually follow.
            if (raw.capacity() > 8 * 1024 * 1024)
                std::string().swap(raw);
            if (!inflated)
                return broken(QStringLiteral("Compression error: the part's data is damaged"));
        }
        if (deflate::crc32(bytes) != st.crc)
            return broken(QStringLiteral("CRC error"));
        return Result();
    }

    Result readThroughLibzip(const Entry &e, const zip_stat_t &st, std::string &bytes) const
    {
        zip_file_t *file = zip_fopen_index(archive.zip, zip_uint64_t(e.index), 0);
        if (!file)
            return fail(Result::Unreadable, libzipText(zip_get_error(archive.zip)), e.name);
        bytes.resize(st.size);
        const zip_int64_t got = readUpTo(file, bytes.data(), st.size);
        // One more read: the CRC is checked when the data ends.
        char probe;
        const bool ended = zip_uint64_t(got) == st.size && zip_fread(file, &probe, 1) == 0;
        const QString text = libzipText(zip_file_get_error(file));
        zip_fclose(file);
        if (!ended) {
            bytes.clear();
            return Result::failure(Result::Unreadable, path, text, QString::fromStdString(e.name), got);
        }
        return Result();
    }

    // Writes the package with its pending changes to target. A second archive over the same
    // open file takes the changes, so a failure leaves this one exactly as it was. A target
    // given with expected is replaced only while it is still that file.
    Result commit(const QString &target, const rtl::FileIdentity &expected)
    {
        const auto failed = [&](const QString &detail, const std::string &part) {
            return Result::failure(Result::WriteFailed, target, detail, QString::fromStdString(part));
        };
        Archive writer;
        const int fd = ::dup(archive.source->fd);
        if (fd < 0)
            return failed(QString::fromLocal8Bit(std::strerror(errno)), {});
        const QString reason = writer.open(fd, 0);
        if (!writer.zip)
            return failed(reason, {});
        zip_t *z = writer.zip;
        std::vector<std::unique_ptr<CompressedEntry>> deflated; // read by libzip during zip_close
        for (Entry &e : entries) {
            if (e.removed) {
                if (e.index >= 0 && zip_delete(z, zip_uint64_t(e.index)) < 0)
                    return failed(libzipText(zip_get_error(z)), e.name);
                continue;
            }
            if (!e.changed)
                continue;
            auto data = std::make_unique<CompressedEntry>();
            if (!data->deflateFrom(e.data, level))
                return failed(QStringLiteral("cannot compress the part"), e.name);
            zip_source_t *src = data->source(z);
            if (!src)
                return failed(libzipText(zip_get_error(z)), e.name);
            deflated.push_back(std::move(data));
            zip_int64_t index = e.index;
            if (index >= 0) {
                if (zip_file_replace(z, zip_uint64_t(index), src, 0) < 0) {
                    zip_source_free(src);
                    return failed(libzipText(zip_get_error(z)), e.name);
                }
            } else if ((index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8)) < 0) {
                zip_source_free(src);
                return failed(libzipText(zip_get_error(z)), e.name);
            }
        }
        writer.source->targetPath = target;
        writer.source->expectedTarget = expected;
        writer.source->toMemory = encryption != nullptr;
        if (zip_close(z) < 0) {
            const QString text = writer.source->writeError.isEmpty() ? libzipText(zip_get_error(z)) : writer.source->writeError;
            return failed(text, {});
        }
        writer.zip = nullptr; // zip_close freed it
        if (encryption)
            return seal(target, expected, writer);
        closeReplaced({archive.source->takeDescriptor(), writer.source->takeDescriptor(), -1});
        const Result reopened = load(target);
        if (!reopened)
            return failed(QStringLiteral("the saved package cannot be read back: ") + reopened.detail(), {});
        return Result();
    }
};

Result Package::Private::openEncrypted(int fd, const QString &password)
{
    // The decrypted zip is held in memory: its file may be as large as one entry, checked
    // before anything is read.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(Result::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (std::uint64_t(st.st_size) > g_limits.maxEntryBytes) {
        ::close(fd);
        return fail(Result::TooLarge, QStringLiteral("the encrypted file is larger than %1 bytes").arg(g_limits.maxEntryBytes));
    }
    const int memory = memoryFile();
    if (memory < 0) {
        ::close(fd);
        return fail(Result::Unreadable, QStringLiteral("no memory for the decrypted package: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // The file is read once, in pieces, and the zip written to the memory file as it is
    // decrypted; the memory file is loaded only once the integrity check has passed over the
    // very bytes decrypted, and dropped otherwise.
    off_t written = 0;
    QString memoryError;
    const auto keep = [&](const char *data, std::size_t size) {
        if (!writeAllAt(memory, data, size, written)) {
            memoryError = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        written += off_t(size);
        return true;
    };
    auto encrypted = std::make_unique<EncryptedPackage>();
    Result r = encrypted->open(ByteSource(fd), path, password, g_limits.maxEntryBytes, keep);
    if (!memoryError.isEmpty())
        r = fail(Result::Unreadable, QStringLiteral("no memory for the decrypted package: ") + memoryError);
    if (!r) {
        ::close(memory);
        ::close(fd);
        return r;
    }
    encryption = std::move(encrypted);
    diskFd = fd;
    return load(memory);
}

namespace {

// Where the sealed package goes: the atomic file that replaces the target.
class SealedOutput final : public CompoundFile::Output
{
public:
    explicit SealedOutput(AtomicFile &file) : m_file(file) {}
    bool write(const char *data, std::size_t size) override { return m_file.write(data, size); }
    bool seek(std::uint64_t offset) override { return m_file.seek(std::int64_t(offset)); }

private:
    AtomicFile &m_file;
};

} // namespace

Result Package::Private::seal(const QString &target, const rtl::FileIdentity &expected, Archive &writer)
{
    const auto failed = [&](const QString &detail) { return Result::failure(Result::WriteFailed, target, detail); };
    auto *memory = static_cast<MemoryOutput *>(writer.source->written.get());
    const int zipFd = memory->takeDescriptor();
    AtomicFile out(target);
    out.setExpectedTarget(expected);
    SealedOutput sealed(out);
    Result r = out.begin() ? encryption->seal(ByteSource(zipFd), target, sealed) : failed(out.errorString());
    if (r && !out.commit())
        r = failed(out.errorString());
    else if (!r && !out.errorString().isEmpty())
        r = failed(out.errorString());
    if (!r) {
        ::close(zipFd);
        return r;
    }
    const int disk = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    if (disk < 0) {
        ::close(zipFd);
        return failed(QStringLiteral("the saved package cannot be read back: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    closeReplaced({archive.source->takeDescriptor(), writer.source->takeDescriptor(), std::exchange(diskFd, -1)});
    reset();
    path = target;
    diskFd = disk;
    return load(zipFd);
}

Result Package::Private::reattach(const QString &fileName)
{
    const int disk = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (disk < 0)
        return fail(Result::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    closeReplaced({std::exchange(diskFd, disk), -1, -1});
    path = fileName;
    opened = rtl::FileIdentity::ofDescriptor(disk);
    lockedElsewhere = ::flock(disk, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    return Result();
}

Package::Package() : d(std::make_unique<Private>()) {}

void Package::setLimits(const PackageLimits &limits)
{
    g_limits = limits;
}

const PackageLimits &Package::limits()
{
    return g_limits;
}

bool Package::isLockedElsewhere() const
{
    return isOpen() && d->lockedElsewhere;
}

void Package::unlock()
{
    if (isOpen() && d->fileDescriptor() >= 0)
        ::flock(d->fileDescriptor(), LOCK_UN);
}

Package::~Package()
{
    d->reset();
}

namespace {

// The file at path open for reading, or -1 with the failure in *failure. Only a regular file is
// read: a FIFO would keep the server waiting for a writer (and every other client with it), a
// device can give bytes without end. It is opened without blocking, so that a FIFO is seen
// before anything waits on it, and checked on the descriptor that is then read.
int openRegularFile(const QString &path, Result *failure)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all; whatever else exists there is no file either.
        const int error = errno;
        struct stat st;
        if (error == ENXIO || (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)))
            *failure = Result::failure(Result::NotAFile, path, QStringLiteral("not a file"));
        else if (error == ENOENT || error == ENOTDIR || error == ELOOP)
            *failure = Result::failure(Result::FileNotFound, path, QStringLiteral("no such file"));
        else
            *failure = Result::failure(Result::Unreadable, path, QString::fromLocal8Bit(std::strerror(error)));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *failure = Result::failure(Result::NotAFile, path, QStringLiteral("not a file"));
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

Result Package::open(const QString &path, const QString &password)
{
    close();
    Result failure;
    const int fd = openRegularFile(path, &failure);
    if (fd < 0)
        return failure;
    const FileFormat format = sniffFileFormat(fd);
    if (format != FileFormat::Zip && format != FileFormat::EncryptedPackage)
        ::close(fd);
    Result r;
    switch (format) {
    case FileFormat::Missing:
        return Result::failure(Result::Unreadable, path, QStringLiteral("the file cannot be read"));
    case FileFormat::BinaryWorkbook:
        return Result::failure(Result::UnsupportedFormat, path, QStringLiteral("a binary workbook"));
    case FileFormat::Text:
        return Result::failure(Result::UnsupportedFormat, path, QStringLiteral("a text file"));
    case FileFormat::EncryptedPackage:
        d->path = path;
        r = d->openEncrypted(fd, password);
        break;
    case FileFormat::Unknown:
        return Result::failure(Result::Unreadable, path, QStringLiteral("not a zip archive"), QString(), 0);
    case FileFormat::Zip:
        d->path = path;
        r = d->load(fd);
        break;
    }
    if (r && !contains("[Content_Types].xml"))
        r = Result::failure(Result::Unreadable, path, QStringLiteral("the archive has no [Content_Types].xml"));
    if (!r) {
        d->reset();
        d->encryption.reset();
    }
    return r;
}

bool Package::isEncrypted() const
{
    return isOpen() && d->encryption;
}

void Package::close()
{
    d->reset();
    d->encryption.reset();
    d->path.clear();
    d->level = DefaultCompressionLevel;
}

bool Package::isOpen() const
{
    return d->archive.zip != nullptr;
}

QString Package::fileName() const
{
    return d->path;
}

std::vector<std::string> Package::entryNames() const
{
    std::vector<std::string> names;
    names.reserve(d->entries.size());
    for (const Entry &e : d->entries)
        if (!e.removed)
            names.push_back(e.name);
    return names;
}

bool Package::contains(std::string_view name) const
{
    return d->find(name) != nullptr;
}

std::string Package::canonicalName(std::string_view name) const
{
    const Entry *e = d->find(name);
    return e ? e->name : std::string();
}

std::uint64_t Package::size(std::string_view name) const
{
    const Entry *e = d->find(name);
    if (!e)
        return 0;
    if (e->changed)
        return e->data.size();
    zip_stat_t st;
    if (zip_stat_index(d->archive.zip, zip_uint64_t(e->index), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return st.size;
}

Result Package::read(std::string_view name, std::string &bytes) const
{
    bytes.clear();
    const Entry *e = d->find(name);
    if (!e)
        return d->fail(Result::MissingPart, QStringLiteral("no such part"), std::string(name));
    if (e->changed) {
        bytes = e->data;
        return Result();
    }
    zip_stat_t st;
    if (zip_stat_index(d->archive.zip, zip_uint64_t(e->index), 0, &st) < 0)
        return d->fail(Result::Unreadable, libzipText(zip_get_error(d->archive.zip)), e->name);
    if (const QString reason = entryOverLimits(st); !reason.isEmpty())
        return d->fail(Result::TooLarge, reason, e->name);
    if (d->isRawReadable(st))
        return d->readRaw(*e, st, bytes);
    return d->readThroughLibzip(*e, st, bytes);
}

void Package::write(std::string_view name, std::string bytes)
{
    Entry *e = d->find(name);
    if (!e) {
        const std::string key = partname::folded(name);
        const auto it = d->byName.find(key);
        if (it != d->byName.end()) {
            // Removed earlier and written again: the archive's slot comes back to life.
            e = &d->entries[it->second];
            e->removed = false;
        } else {
            Entry added;
            added.name = std::string(name);
            d->byName.emplace(key, d->entries.size());
            d->entries.push_back(std::move(added));
            e = &d->entries.back();
        }
    }
    e->data = std::move(bytes);
    e->changed = true;
}

bool Package::remove(std::string_view name)
{
    Entry *e = d->find(name);
    if (!e)
        return false;
    e->removed = true;
    e->changed = false;
    e->data.clear();
    return true;
}

bool Package::isModified() const
{
    for (const Entry &e : d->entries)
        if (e.changed || (e.removed && e.index >= 0))
            return true;
    return false;
}

bool Package::isChanged(std::string_view name) const
{
    const Entry *e = d->find(name);
    return e && e->changed;
}

void Package::setCompressionLevel(int level)
{
    d->level = std::clamp(level, 1, 9);
}

Result Package::save()
{
    return saveAs(d->path);
}

Result Package::checkSameFile() const
{
    if (!isOpen())
        return Result::failure(Result::InvalidArgument, d->path, QStringLiteral("no package is open"));
    if (!rtl::namesSameFile(d->path, d->opened))
        return Result::failure(Result::WriteFailed, d->path, notTheOpenedFileText());
    return Result();
}

Result Package::saveAs(const QString &path)
{
    if (!isOpen())
        return Result::failure(Result::InvalidArgument, path, QStringLiteral("no package is open"));
    const bool samePlace = QFileInfo(path).absoluteFilePath() == QFileInfo(d->path).absoluteFilePath();
    if (samePlace) {
        if (Result r = checkSameFile(); !r)
            return r;
    }
    if (!isModified()) {
        if (samePlace)
            return Result(); // nothing to write: the file already holds exactly this package
        // libzip writes nothing for an unchanged archive; the copy is the same bytes anyway,
        // taken from the file as it was opened (the path may name another file by now).
        AtomicFile out(path);
        const int fd = d->fileDescriptor();
        std::string chunk(1 << 20, '\0');
        bool ok = out.begin();
        for (off_t at = 0; ok;) {
            const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = out.write(chunk.data(), std::uint64_t(n));
            at += n;
        }
        if (!ok || !out.commit())
            return Result::failure(Result::WriteFailed, path,
                                   out.errorString().isEmpty() ? QStringLiteral("cannot read the package") : out.errorString());
        return d->encryption ? d->reattach(path) : d->load(path);
    }
    return d->commit(path, samePlace ? d->opened : rtl::FileIdentity());
}

} // namespace ooxml
