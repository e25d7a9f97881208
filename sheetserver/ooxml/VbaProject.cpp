#include "sheetserver/ooxml/VbaProject.h"

#include "sheetserver/ooxml/VbaPassword.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>

namespace ooxml {

namespace vba {

namespace {

constexpr int kChunkSize = 4096;
// How many earlier positions with the same three-byte prefix the compressor tries. The format
// does not require the longest match; this bounds the work on long runs of equal bytes.
constexpr int kMaxCandidates = 128;

// The number of bits a copy token gives its offset at `difference` bytes into a chunk.
int offsetBits(qsizetype difference)
{
    int bits = 4;
    while ((qsizetype(1) << bits) < difference)
        ++bits;
    return bits;
}

QByteArray compressChunk(const unsigned char *data, int length)
{
    QByteArray out;
    std::vector<int> head(1 << 12, -1), previous(length, -1);
    const auto hashAt = [&](int p) { return ((data[p] << 8) ^ (data[p + 1] << 4) ^ data[p + 2]) & 0xFFF; };
    const auto remember = [&](int p) {
        if (p + 2 < length) {
            const int h = hashAt(p);
            previous[p] = head[h];
            head[h] = p;
        }
    };
    int p = 0;
    while (p < length) {
        const qsizetype flagAt = out.size();
        out.append('\0');
        unsigned char flags = 0;
        for (int bit = 0; bit < 8 && p < length; ++bit) {
            int bestLength = 0, bestOffset = 0;
            if (p > 0 && p + 2 < length) {
                const int bits = offsetBits(p);
                const int maxLength = std::min((0xFFFF >> bits) + 3, length - p);
                int tries = 0;
                for (int c = head[hashAt(p)]; c >= 0 && tries < kMaxCandidates; c = previous[c], ++tries) {
                    int n = 0;
                    while (n < maxLength && data[c + n] == data[p + n])
                        ++n;
                    if (n > bestLength) {
                        bestLength = n;
                        bestOffset = p - c;
                        if (n == maxLength)
                            break;
                    }
                }
            }
            if (bestLength >= 3) {
                const int bits = offsetBits(p);
                const std::uint16_t token = std::uint16_t(((bestOffset - 1) << (16 - bits)) | (bestLength - 3));
                out.append(char(token & 0xFF));
                out.append(char(token >> 8));
                flags |= std::uint8_t(1u << bit);
                for (int k = 0; k < bestLength; ++k)
                    remember(p + k);
                p += bestLength;
            } else {
                out.append(char(data[p]));
                remember(p);
                ++p;
            }
        }
        out[flagAt] = char(flags);
    }
    return out;
}

} // namespace

QByteArray compress(QByteArrayView data)
{
    QByteArray out(1, '\x01');
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    for (qsizetype start = 0; start < data.size(); start += kChunkSize) {
        const int length = int(std::min<qsizetype>(kChunkSize, data.size() - start));
        const QByteArray tokens = compressChunk(bytes + start, length);
        std::uint16_t header;
        if (tokens.size() <= kChunkSize) {
            header = std::uint16_t(0xB000 | (tokens.size() + 2 - 3));
            out.append(char(header & 0xFF)).append(char(header >> 8)).append(tokens);
        } else {
            // Tokens would not fit: the chunk goes raw, always 4096 bytes (a short last chunk
            // is padded, which only happens to data that does not compress at all).
            header = 0x3000 | (kChunkSize + 2 - 3);
            out.append(char(header & 0xFF)).append(char(header >> 8));
            out.append(data.data() + start, length);
            out.append(kChunkSize - length, '\0');
        }
    }
    return out;
}

std::optional<QByteArray> decompress(QByteArrayView data)
{
    if (data.isEmpty() || data[0] != '\x01')
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(data.data());
    const qsizetype n = data.size();
    QByteArray out;
    out.reserve(n * 3);
    qsizetype pos = 1;
    while (pos < n) {
        if (pos + 2 > n)
            return std::nullopt;
        const std::uint16_t header = std::uint16_t(in[pos] | in[pos + 1] << 8);
        if (((header >> 12) & 7) != 3)
            return std::nullopt;
        const qsizetype chunkEnd = std::min(n, pos + (header & 0x0FFF) + 3);
        pos += 2;
        if (!(header & 0x8000)) {
            const qsizetype length = std::min<qsizetype>(kChunkSize, n - pos);
            out.append(data.data() + pos, length);
            pos += length;
            continue;
        }
        const qsizetype chunkStart = out.size();
        while (pos < chunkEnd) {
            const unsigned char flags = in[pos++];
            for (int bit = 0; bit < 8 && pos < chunkEnd; ++bit) {
                if (!(flags & (1u << bit))) {
                    out.append(char(in[pos++]));
                    continue;
                }
                if (pos + 2 > chunkEnd)
                    return std::nullopt;
                const std::uint16_t token = std::uint16_t(in[pos] | in[pos + 1] << 8);
                pos += 2;
                const qsizetype difference = out.size() - chunkStart;
                const int bits = offsetBits(difference);
                const qsizetype length = (token & (0xFFFF >> bits)) + 3;
                const qsizetype offset = (token >> (16 - bits)) + 1;
                // A chunk holds at most 4096 bytes; bounding it also bounds what a crafted
                // stream of copy tokens can make us allocate.
                if (offset > difference || difference + length > kChunkSize)
                    return std::nullopt;
                // Byte by byte: a copy may overlap what it writes (a run).
                for (qsizetype k = 0; k < length; ++k)
                    out.append(out.at(out.size() - offset));
            }
        }
    }
    return out;
}

std::optional<QByteArray> decryptValue(QByteArrayView hexText)
{
    const QByteArray d = QByteArray::fromHex(hexText.toByteArray());
    if (d.size() * 2 != hexText.size() || d.size() < 7)
        return std::nullopt;
    const auto *b = reinterpret_cast<const unsigned char *>(d.constData());
    const unsigned char seed = b[0], versionEnc = b[1], projKeyEnc = b[2];
    if ((seed ^ versionEnc) != 2)
        return std::nullopt;
    unsigned char unencrypted1 = seed ^ projKeyEnc, encrypted1 = projKeyEnc, encrypted2 = versionEnc;
    qsizetype at = 3;
    const auto next = [&]() {
        const unsigned char enc = b[at++];
        const unsigned char plain = enc ^ std::uint8_t(encrypted2 + unencrypted1);
        encrypted2 = encrypted1;
        encrypted1 = enc;
        unencrypted1 = plain;
        return plain;
    };
    const int ignored = (seed & 6) / 2;
    if (at + ignored + 4 > d.size())
        return std::nullopt;
    for (int i = 0; i < ignored; ++i)
        next();
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::uint32_t(next()) << (8 * i);
    if (length > std::uint32_t(d.size() - at))
        return std::nullopt;
    QByteArray out;
    for (std::uint32_t i = 0; i < length; ++i)
        out.append(char(next()));
    return out;
}

} // namespace vba

namespace {

// Record ids of the dir stream that matter here.
enum : std::uint16_t {
    kCodePage = 0x0003,
    kProjectName = 0x0004,
    kProjectVersion = 0x0009,
    kDirEnd = 0x0010,
    kModuleName = 0x0019,
    kModuleStreamName = 0x001A,
    kModuleProcedural = 0x0021,
    kModuleNonProcedural = 0x0022,
    kModuleOffset = 0x0031,
    kModuleStreamNameUnicode = 0x0032,
    kModuleNameUnicode = 0x0047,
};

QString fromUtf16(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

// The name part of a "Key=Name/&H..." line of the PROJECT stream.
QByteArray projectLineName(const QByteArray &value)
{
    const qsizetype slash = value.indexOf('/');
    return slash < 0 ? value : value.left(slash);
}

} // namespace

const CompoundFile::Bounds &VbaProject::bounds()
{
    // A project holds a stream per module, and a storage with three or four streams per form: a
    // large one has a few hundred modules and some megabytes. The file is held whole while it is
    // read and its streams beside it, so its size bounds what a project can cost.
    static const CompoundFile::Bounds bounds = [] {
        CompoundFile::Bounds b;
        b.fileBytes = std::uint64_t(64) << 20;
        b.entries = 65536;
        return b;
    }();
    return bounds;
}

Result VbaProject::read(QByteArrayView bytes, const QString &partName)
{
    m_modules.clear();
    m_locked = m_unlocked = false;
    m_password.clear();
    if (Result r = m_file.read(bytes, partName, bounds()); !r)
        return r;
    const auto fail = [&](const QString &detail) {
        return Result::failure(Result::Unreadable, QString(), detail, partName);
    };
    if (!m_file.hasStream(QStringLiteral("VBA/dir")))
        return fail(QStringLiteral("the code project has no dir stream"));
    const std::optional<QByteArray> dir = vba::decompress(m_file.stream(QStringLiteral("VBA/dir")));
    if (!dir)
        return fail(QStringLiteral("the dir stream is not a valid compressed container"));
    m_dir = *dir;

    const char *d = m_dir.constData();
    qsizetype pos = 0;
    Module *module = nullptr;
    QByteArray streamNameBytes;
    while (pos + 6 <= m_dir.size()) {
        const std::uint16_t id = qFromLittleEndian<std::uint16_t>(d + pos);
        // The version record's size field says 4, but 6 bytes of version follow it.
        const qsizetype size = id == kProjectVersion ? 6 : qsizetype(qFromLittleEndian<std::uint32_t>(d + pos + 2));
        const qsizetype at = pos + 6;
        if (size > m_dir.size() - at)
            return fail(QStringLiteral("the dir stream is truncated at offset %1").arg(pos));
        const QByteArray data = m_dir.mid(at, size);
        pos = at + size;
        switch (id) {
        case kCodePage:
            if (size >= 2)
                m_codePage = qFromLittleEndian<std::uint16_t>(data.constData());
            break;
        case kProjectName:
            m_name = data;
            break;
        case kModuleName:
            m_modules.emplace_back();
            module = &m_modules.back();
            module->nameBytes = data;
            break;
        case kModuleNameUnicode:
            if (module)
                module->name = fromUtf16(data);
            break;
        case kModuleStreamName:
            if (module)
                module->streamName = QString::fromLatin1(data);
            break;
        case kModuleStreamNameUnicode:
            if (module)
                module->streamName = fromUtf16(data);
            break;
        case kModuleOffset:
            if (module && size == 4) {
                module->textOffset = qFromLittleEndian<std::uint32_t>(data.constData());
                module->offsetRecord = at;
            }
            break;
        case kModuleProcedural:
            if (module)
                module->type = StdModule;
            break;
        case kModuleNonProcedural:
            if (module)
                module->type = ClassModule; // told apart below, by the PROJECT stream
            break;
        default:
            break;
        }
        if (id == kDirEnd)
            break;
    }
    QSet<int> streams;
    for (const Module &m : m_modules) {
        const QString stream = QStringLiteral("VBA/") + m.streamName;
        if (m.streamName.isEmpty() || m.offsetRecord < 0 || !m_file.hasStream(stream))
            return fail(QStringLiteral("module \"%1\" has no stream").arg(m.streamName));
        // Storing one module's source rewrites its stream from offset 0: a second module on the
        // same stream would lose its own.
        if (streams.contains(m_file.find(stream)))
            return fail(QStringLiteral("two modules share the stream \"%1\"").arg(m.streamName));
        streams.insert(m_file.find(stream));
        // A stream that ends before its source begins lost its source: the project is damaged,
        // and changing its other modules would save this one without its code.
        if (m.textOffset >= m_file.streamSize(stream))
            return fail(QStringLiteral("the stream of module \"%1\" ends before its source").arg(m.streamName));
    }

    // The PROJECT stream tells documents and designers from classes, and holds the visibility.
    const QByteArray project = m_file.stream(QStringLiteral("PROJECT"));
    for (QByteArray line : project.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('['))
            break; // the host's and workspace's sections follow the project's properties
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).toLower();
        const QByteArray value = line.mid(eq + 1);
        ModuleType kind;
        if (key == "document")
            kind = Document;
        else if (key == "baseclass")
            kind = Designer;
        else {
            if (key == "gc") {
                const std::optional<QByteArray> state = vba::decryptValue(QByteArray(value).replace('"', ""));
                m_locked = state && state->size() == 1 && state->at(0) == '\0';
            } else if (key == "dpb") {
                m_password = vba::decryptValue(QByteArray(value).replace('"', "")).value_or(QByteArray());
            }
            continue;
        }
        const QByteArray name = projectLineName(value).toLower();
        for (Module &m : m_modules)
            if (m.type == ClassModule && m.nameBytes.toLower() == name)
                m.type = kind;
    }
    return Result();
}

bool VbaProject::unlock(QByteArrayView password)
{
    if (m_locked && !m_unlocked)
        m_unlocked = vba::passwordMatches(m_password, password);
    return !isLocked();
}

std::optional<QByteArray> VbaProject::source(int module) const
{
    const Module &m = m_modules.at(module);
    const QByteArray stream = m_file.stream(QStringLiteral("VBA/") + m.streamName);
    if (m.textOffset > std::uint32_t(stream.size()))
        return std::nullopt;
    return vba::decompress(QByteArrayView(stream).sliced(m.textOffset));
}

void VbaProject::setSource(int module, QByteArrayView source)
{
    Module &m = m_modules.at(module);
    m_file.setStream(QStringLiteral("VBA/") + m.streamName, vba::compress(source));
    m.textOffset = 0;
    qToLittleEndian<std::uint32_t>(0, m_dir.data() + m.offsetRecord);
    m_file.setStream(QStringLiteral("VBA/dir"), vba::compress(m_dir));
    // Reserved 0x61CC, version 0xFFFF (which makes the application compile from source), a
    // reserved byte and two undefined ones; no performance cache.
    static const char kResetVbaProject[] = {'\xCC', '\x61', '\xFF', '\xFF', '\x00', '\x00', '\x00'};
    m_file.setStream(QStringLiteral("VBA/_VBA_PROJECT"), QByteArray(kResetVbaProject, sizeof kResetVbaProject));
}

} // namespace ooxml
