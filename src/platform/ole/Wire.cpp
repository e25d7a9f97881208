/*
 * Carries messages between automation peers over a Unix socket as frames, each a 4-byte
 * little-endian length followed by one CBOR map. appendFrame and FrameWriter build frames into a
 * buffer that writeAll sends. FrameReader::read refills its buffer through fill and receive, then
 * checks the payload with FrameChecker against Limits before decoding it. It charges a
 * BufferBudget for both raw bytes and decoded items. writeValue and decodeValue map each Variant
 * type to plain CBOR or to a tagged item, with objects carried as integer ids. Peers are accepted
 * by uid, through an optional check that can be replaced for client connections.
 */
#include "platform/ole/Wire.h"

#include "platform/ole/OleErrors.h"
#include "platform/UnixSocket.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QMutex>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace ole::wire {

namespace {

QMutex g_checkMutex;
// Guarded by g_checkMutex; while it is empty, only our own uid is accepted.
PeerCheck g_clientCheck;

} // namespace

void setClientPeerCheck(PeerCheck check)
{
    QMutexLocker lock(&g_checkMutex);
    g_clientCheck = std::move(check);
}

bool peerPasses(int fd, const PeerCheck &check)
{
    const long long uid = platform::peerUid(fd);
    if (uid < 0)
        return false;
    // A failed uid lookup rejects the peer. Without a check installed, only a peer running as the
    // same user passes.
    return check ? check(uid_t(uid)) : uid_t(uid) == ::getuid();
}

bool clientAcceptsPeer(int fd)
{
    PeerCheck check;
    {
        QMutexLocker lock(&g_checkMutex);
        // The check is copied under the lock and run after the lock is released, so a slow check
        // never blocks setClientPeerCheck.
        check = g_clientCheck;
    }
    return peerPasses(fd, check);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    std::size_t size = std::size_t(bytes.size());
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; EINTR
        // simply retries.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void appendFrame(QByteArray &buffer, const QCborValue &map)
{
    const QByteArray payload = map.toCbor();
    const quint32 length = quint32(payload.size());
    // The length is written in little-endian order: a 300-byte payload gives the header bytes
    // 0x2C, 0x01, 0x00, 0x00.
    const char header[4] = {char(length & 0xff), char((length >> 8) & 0xff), char((length >> 16) & 0xff),
                            char((length >> 24) & 0xff)};
    buffer.append(header, 4);
    buffer.append(payload);
}

// The CBOR writer targets m_payload, and nothing reaches the caller's buffer until the destructor
// runs.
FrameWriter::FrameWriter(QByteArray &buffer) : m_buffer(buffer), m_writer(&m_payload)
{
}

FrameWriter::~FrameWriter()
{
    // The frame is appended only when the writer goes out of scope, so that scope must end before
    // the buffer is sent.
    const quint32 length = quint32(m_payload.size());
    const char header[4] = {char(length & 0xff), char((length >> 8) & 0xff), char((length >> 16) & 0xff),
                            char((length >> 24) & 0xff)};
    m_buffer.append(header, 4);
    m_buffer.append(m_payload);
}

bool BufferBudget::take(qint64 bytes)
{
    // This is a lock-free reservation: on failure, compare_exchange_weak reloads used and the
    // limit is checked again.
    qint64 used = m_used.load();
    do {
        // Writing the test as bytes > limit - used means the sum never overflows. With limit 100
        // and 90 used, taking 20 fails.
        if (bytes > m_limit - used)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

void BufferBudget::give(qint64 bytes)
{
    m_used -= bytes;
}

qint64 BufferBudget::used() const
{
    return m_used.load();
}

namespace {

// Walks one item and everything inside it. Every container's count is compared with the bytes
// left before anything is read from it: each item takes at least one byte.
class FrameChecker
{
public:
    FrameChecker(QByteArrayView payload, const Limits &limits)
        : m_reader(reinterpret_cast<const quint8 *>(payload.data()), payload.size()), m_size(quint64(payload.size())), m_limits(limits)
    {
    }

    quint64 items() const { return m_items; }

    bool check()
    {
        // The top-level item must be a map.
        if (!m_reader.isMap() || !item(0))
            return false;
        // Exactly one map: bytes after it are a malformed frame, not a second message.
        return m_reader.lastError() == QCborError::NoError && quint64(m_reader.currentOffset()) == m_size;
    }

private:
    // The offset is clamped so that an offset past the end reads as zero bytes left instead of
    // wrapping around.
    quint64 bytesLeft() const { return m_size - std::min<quint64>(m_size, quint64(m_reader.currentOffset())); }

    bool item(int depth)
    {
        // Every item at any depth counts toward maxItems.
        if (++m_items > m_limits.maxItems || depth > m_limits.maxDepth)
            return false;
        switch (m_reader.type()) {
        case QCborStreamReader::Array:
        case QCborStreamReader::Map:
            return container(depth);
        case QCborStreamReader::Tag:
            return tagged(depth);
        case QCborStreamReader::Invalid:
            return false;
        default:
            // Strings are checked against the bytes left by the reader itself, and skipped
            // without being copied.
            return m_reader.next();
        }
    }

    bool container(int depth)
    {
        const bool map = m_reader.isMap();
        if (m_reader.isLengthKnown()) {
            // With 10 bytes left, a map declaring 6 pairs fails because 6 > 10 / 2, while an array
            // of 10 passes. Containers of indefinite length skip this test and are bounded only as
            // they are walked.
            const quint64 count = m_reader.length();
            // A map's count is of pairs: two items each, compared without multiplying.
            if (count > bytesLeft() / (map ? 2 : 1))
                return false;
        }
        if (!m_reader.enterContainer())
            return false;
        // The loop stops on a reader error as well as at the end, so truncated input ends the
        // walk.
        while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext()) {
            if (!item(depth + 1))
                return false;
        }
        return m_reader.lastError() == QCborError::NoError && m_reader.leaveContainer();
    }

    bool tagged(int depth)
    {
        // Reading the tag moves the reader onto the tagged item. Tags other than TagArray simply
        // wrap one checked item.
        const quint64 tag = quint64(m_reader.toTag());
        if (!m_reader.next())
            return false;
        if (tag != TagArray)
            return item(depth + 1);
        // [[lower,count],([lower,count],)[elements]]: the counts' product must be the number
        // of elements, computed so that it cannot wrap around.
        if (!m_reader.isArray() || !m_reader.isLengthKnown() || m_reader.length() < 2 || m_reader.length() > 3)
            return false;
        // Two entries mean one dimension and three mean two. The outer array is entered directly,
        // so its item is counted here by hand.
        const quint64 dimensions = m_reader.length() - 1;
        m_items += 1;
        if (!m_reader.enterContainer())
            return false;
        quint64 total = 1;
        for (quint64 d = 0; d < dimensions; ++d) {
            qint64 count = -1;
            // For example, bounds with counts 3 and 4 require an elements array of exactly 12.
            if (!bound(&count) || __builtin_mul_overflow(total, quint64(count), &total))
                return false;
        }
        if (!m_reader.isArray() || !m_reader.isLengthKnown() || m_reader.length() != total)
            return false;
        if (!item(depth + 1))
            return false;
        // Nothing may follow the elements array inside the tagged array.
        return !m_reader.hasNext() && m_reader.leaveContainer();
    }

    // One [lower, count] pair; count is never negative.
    bool bound(qint64 *count)
    {
        // The pair and its two integers count as three items, because they are not walked through
        // item().
        m_items += 3;
        if (!m_reader.isArray() || !m_reader.isLengthKnown() || m_reader.length() != 2 || !m_reader.enterContainer())
            return false;
        if (!m_reader.isInteger() || !m_reader.next() || !m_reader.isInteger())
            return false;
        *count = m_reader.toInteger();
        // A negative count is refused, whether the CBOR item itself is negative or its value reads
        // as negative.
        if (m_reader.isNegativeInteger() || *count < 0 || !m_reader.next())
            return false;
        return !m_reader.hasNext() && m_reader.leaveContainer();
    }

    QCborStreamReader m_reader;
    const quint64 m_size;
    const Limits &m_limits;
    quint64 m_items = 0;
};

} // namespace

bool isWellFormedFrame(QByteArrayView payload, const Limits &limits, quint64 *items)
{
    // The size is checked before any parsing, and the item count is reported only for a valid
    // frame.
    if (quint64(payload.size()) > limits.maxFrameBytes)
        return false;
    FrameChecker checker(payload, limits);
    if (!checker.check())
        return false;
    if (items)
        *items = checker.items();
    return true;
}

FrameReader::FrameReader(const Limits &limits, BufferBudget *budget) : m_limits(limits), m_budget(budget)
{
}

FrameReader::~FrameReader()
{
    // Both the buffer charge and the last decoded frame's charge go back to the budget.
    if (m_budget)
        m_budget->give(m_charged + m_decodedCharge);
}

bool FrameReader::resizeBuffer(qsizetype size)
{
    // Only growth beyond what is already charged is taken from the budget; shrinking keeps the
    // charge.
    if (m_budget && size > m_charged) {
        if (!m_budget->take(size - m_charged))
            return false;
        m_charged = size;
    }
    m_data.resize(size);
    return true;
}

namespace {

// The peer of a call usually answers within tens of microseconds: the reply, or the next call of
// a client working through a workbook. Sleeping in recv for that costs a context switch on each
// side, which on virtual machines takes longer than the answer itself; so a read first polls
// the socket for a short while and only then blocks.
constexpr auto PollBeforeBlocking = std::chrono::microseconds(60);

ssize_t receive(int fd, char *data, std::size_t size)
{
    // Non-blocking reads repeat until the 60 µs deadline, while data or a real error returns at
    // once.
    const auto until = std::chrono::steady_clock::now() + PollBeforeBlocking;
    for (;;) {
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return n;
        if (std::chrono::steady_clock::now() >= until)
            break;
    }
    ssize_t n;
    // After that comes a blocking recv, restarted whenever a signal interrupts it; a result of 0
    // means the peer closed.
    do
        n = ::recv(fd, data, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

FrameReader::Fill FrameReader::fill(int fd, qsizetype needed)
{
    constexpr qsizetype Chunk = 64 * 1024;
    while (m_data.size() - m_begin < needed) {
        if (m_begin > 0) {
            // Frames already handed out make room at the front.
            m_data.remove(0, m_begin);
            m_begin = 0;
        }
        const qsizetype used = m_data.size();
        // Room for the rest of the frame, but at most as much again as has arrived: a header
        // alone buys its sender no more than a chunk.
        const qsizetype room = std::clamp<qsizetype>(needed - used, Chunk, std::max(Chunk, used));
        if (!resizeBuffer(used + room)) {
            // When the budget refuses, the buffer returns to its received size and the frame is
            // reported as over budget.
            m_data.resize(used);
            return Fill::OverBudget;
        }
        const ssize_t n = receive(fd, m_data.data() + used, std::size_t(room));
        // Only the bytes actually received stay in the buffer; a short read loops back to ask for
        // more.
        m_data.resize(used + std::max<ssize_t>(n, 0));
        if (n <= 0)
            return Fill::Closed;
    }
    return Fill::Ok;
}

ReadStatus FrameReader::read(int fd, QCborValue *map)
{
    // The previous frame's decoded charge is released, and the caller's map cleared, only now,
    // since the caller held that value until this call. A positive charge implies a budget,
    // because it is set only when one exists.
    if (m_decodedCharge > 0) {
        *map = QCborValue();
        m_budget->give(std::exchange(m_decodedCharge, 0));
    }
    // Over budget is reported as Invalid, not as Closed.
    const auto status = [](Fill f) { return f == Fill::Closed ? ReadStatus::Closed : ReadStatus::Invalid; };
    if (const Fill f = fill(fd, 4); f != Fill::Ok)
        return status(f);
    const auto *header = reinterpret_cast<const unsigned char *>(m_data.constData() + m_begin);
    const quint32 length = quint32(header[0]) | quint32(header[1]) << 8 | quint32(header[2]) << 16
        | quint32(header[3]) << 24;
    // The declared length is checked before any byte of the payload is buffered.
    if (length > m_limits.maxFrameBytes)
        return ReadStatus::Invalid;
    if (const Fill f = fill(fd, 4 + qsizetype(length)); f != Fill::Ok)
        return status(f);
    const QByteArrayView payload(m_data.constData() + m_begin + 4, qsizetype(length));
    // The frame is consumed before validation, so a malformed frame is skipped rather than read
    // again.
    m_begin += 4 + qsizetype(length);
    quint64 items = 0;
    if (!isWellFormedFrame(payload, m_limits, &items))
        return ReadStatus::Invalid;
    if (m_budget) {
        // Decoding is charged at a fixed DecodedItemBytes per counted item and paid before
        // fromCbor allocates.
        const qint64 decoded = qint64(items) * DecodedItemBytes;
        if (!m_budget->take(decoded))
            return ReadStatus::Invalid;
        m_decodedCharge = decoded;
    }
    QCborParserError error;
    *map = QCborValue::fromCbor(payload.toByteArray(), &error);
    if (error.error != QCborError::NoError || !map->isMap())
        return ReadStatus::Invalid;
    // A big frame's buffer is not kept for the small ones that usually follow.
    if (m_begin == m_data.size() && m_data.size() > 1024 * 1024) {
        m_data = QByteArray();
        m_begin = 0;
        if (m_budget)
            m_budget->give(std::exchange(m_charged, 0));
    }
    return ReadStatus::Ok;
}

void writeValue(QCborStreamWriter &w, const Variant &value, const ObjectIdFunction &objectId)
{
    using T = Variant::Type;
    switch (value.type()) {
    case T::Empty: w.appendUndefined(); return;
    case T::Null: w.appendNull(); return;
    case T::Bool: w.append(value.toBool()); return;
    case T::Int16:
    case T::Int32:
    // All integer widths go out as one CBOR integer. decodeValue gives back Int32 when the value
    // fits in an int and Int64 otherwise.
    case T::Int64: w.append(qint64(value.toInt64())); return;
    case T::Double: w.append(value.toDouble()); return;
    case T::String: {
        const QString text = value.toString();
        // Only a lone surrogate makes a text invalid UTF-16, and UTF-8 has no form for one.
        if (text.isValidUtf16()) {
            w.append(text);
            return;
        }
        // Each UTF-16 unit is written as two little-endian bytes under TagUtf16String, so lone
        // surrogates survive the round trip.
        QByteArray units(text.size() * 2, Qt::Uninitialized);
        qToLittleEndian<char16_t>(text.utf16(), text.size(), units.data());
        w.append(QCborTag(TagUtf16String));
        w.appendByteString(units.constData(), units.size());
        return;
    }
    case T::Date:
        w.append(QCborTag(TagDate));
        w.append(value.dateValue());
        return;
    case T::Currency:
        w.append(QCborTag(TagCurrency));
        w.append(qint64(value.currencyValue()));
        return;
    case T::Error:
        w.append(QCborTag(TagError));
        w.append(qint64(value.errorCode()));
        return;
    case T::Dispatch: {
        const DispatchPtr object = value.toDispatch();
        w.append(QCborTag(TagObject));
        // Nothing is sent as id 0, and any other object gets its id from objectId.
        w.append(quint64(object ? objectId(object) : 0));
        return;
    }
    case T::Array: {
        const VariantArray &a = value.arrayValue();
        w.append(QCborTag(TagArray));
        // One bound pair is written per dimension, followed by the elements array, which is the
        // layout FrameChecker::tagged accepts.
        w.startArray(quint64(a.bounds.size() + 1));
        for (const VariantArray::Bound &b : a.bounds) {
            w.startArray(2);
            w.append(qint64(b.lower));
            w.append(qint64(b.count));
            w.endArray();
        }
        w.startArray(quint64(a.elements.size()));
        for (const Variant &element : a.elements)
            writeValue(w, element, objectId);
        w.endArray();
        w.endArray();
        return;
    }
    }
}

[[noreturn]] static void malformed()
{
    throw EConvertError(QStringLiteral("Malformed automation value"));
}

Variant decodeValue(const QCborValue &value, const std::function<DispatchPtr(quint64)> &objectOf)
{
    switch (value.type()) {
    case QCborValue::Undefined: return Variant();
    case QCborValue::Null: return Variant::null();
    case QCborValue::False: return Variant(false);
    case QCborValue::True: return Variant(true);
    case QCborValue::Integer: {
        const qint64 i = value.toInteger();
        // Integers that fit in an int decode as Int32, and all others as Int64.
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return Variant(int(i));
        return Variant(std::int64_t(i));
    }
    case QCborValue::Double: return Variant(value.toDouble());
    case QCborValue::String: return Variant(value.toString());
    case QCborValue::Tag: break;
    default: malformed();
    }
    const quint64 tag = quint64(value.tag());
    const QCborValue inner = value.taggedValue();
    switch (tag) {
    case TagObject: {
        if (!inner.isInteger() || inner.toInteger() < 0)
            malformed();
        const quint64 id = quint64(inner.toInteger());
        // Id 0 stands for Nothing, and any other id is resolved through objectOf.
        return id == 0 ? Variant::nothing() : Variant(objectOf(id));
    }
    case TagDate:
        if (!inner.isDouble() && !inner.isInteger())
            malformed();
        return Variant::date(inner.toDouble());
    case TagCurrency:
        if (!inner.isInteger())
            malformed();
        return Variant::currency(inner.toInteger());
    case TagError:
        if (!inner.isInteger())
            malformed();
        // The code is narrowed to 32 bits before it becomes an HRESULT.
        return Variant::error(HRESULT(qint32(inner.toInteger())));
    case TagUtf16String: {
        const QByteArray units = inner.toByteArray();
        if (!inner.isByteArray() || units.size() % 2 != 0)
            malformed();
        QString text(units.size() / 2, Qt::Uninitialized);
        // Each unit takes two bytes, so 6 bytes give a three-unit string; an odd byte count is
        // malformed.
        qFromLittleEndian<char16_t>(units.constData(), text.size(), text.data());
        return Variant(text);
    }
    case TagArray: {
        const QCborArray outer = inner.toArray();
        if (!inner.isArray() || outer.size() < 2 || outer.size() > 3)
            malformed();
        VariantArray a;
        qint64 total = 1;
        for (qsizetype d = 0; d + 1 < outer.size(); ++d) {
            const QCborArray bound = outer[d].toArray();
            if (bound.size() != 2 || !bound[0].isInteger() || !bound[1].isInteger() || bound[1].toInteger() < 0)
                malformed();
            a.bounds.append({bound[0].toInteger(), bound[1].toInteger()});
            // Bounds of 2^32 x 2^32 must not multiply to 0 and pass for an empty array.
            if (__builtin_mul_overflow(total, bound[1].toInteger(), &total))
                malformed();
        }
        const QCborArray elements = outer.last().toArray();
        // The element count must match the product of the counts; for example, counts 2 and 3 need
        // six elements.
        if (elements.size() != total)
            malformed();
        a.elements.reserve(elements.size());
        for (const QCborValue &element : elements)
            a.elements.append(decodeValue(element, objectOf));
        return Variant(a);
    }
    default: malformed();
    }
}

} // namespace ole::wire
