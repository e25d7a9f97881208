#pragma once
// The automation protocol's transport, shared by clients and servers: Unix stream sockets
// (made and reached through platform/UnixSocket.h, at any path length) whose peer must be the
// same user, frames of a 4-byte little-endian length and one CBOR map
// (64 MiB at most), and the CBOR form of every Variant kind.
//
// Values: undefined = Empty, null = Null, bool, integer (Int32 when it fits, else Int64),
// float64 = Double, text = String; tag 40000 on an unsigned id = object (0 = Nothing); tag 40001
// on a float64 = Date; tag 40002 on an integer = Currency (x10000); tag 40003 on an integer =
// Error SCODE; tag 40004 on [[lower1,count1],([lower2,count2],)[elements row-major]] = Array;
// tag 40005 on a byte string of UTF-16LE code units = String holding a lone surrogate, which
// CBOR text (UTF-8) cannot carry and a workbook's text can.

#include "platform/ole/Variant.h"

#include <QByteArray>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QString>

#include <atomic>
#include <functional>
#include <sys/types.h>

namespace ole::wire {

constexpr quint32 MaxFrameSize = 64u * 1024u * 1024u;

// What one frame and one peer may cost the receiving side. A frame is checked against these
// before any value is built from it, since a value tree costs many times its CBOR bytes (a
// one-byte item becomes a value of about a hundred bytes).
struct Limits
{
    // A frame's payload; the protocol's maximum, a peer may be held to less.
    quint32 maxFrameBytes = MaxFrameSize;
    // CBOR items in one frame (every array element, map key and value counts). Calls and
    // replies of real runs hold a few dozen; a million leaves room for big Value arrays.
    quint64 maxItems = 1u << 20;
    // Containers inside containers.
    int maxDepth = 32;
};

// Checks one frame's payload: exactly one CBOR map and nothing after it, every count within
// the bytes left, the item and depth limits kept, and array values whose bounds match their
// elements. Nothing is allocated for the items it walks. items, when given, is set to the
// number of items the frame holds.
bool isWellFormedFrame(QByteArrayView payload, const Limits &limits, quint64 *items = nullptr);

// What one CBOR item costs once decoded: its place in the value tree, and the Variant a call
// builds from it.
constexpr qint64 DecodedItemBytes = 64;

// The bytes all readers of one server may hold at once, frames in progress included, so that
// many slow peers cannot make the server buffer a frame cap each. Thread-safe.
class BufferBudget
{
public:
    explicit BufferBudget(qint64 limit) : m_limit(limit) {}
    bool take(qint64 bytes);
    void give(qint64 bytes);
    qint64 used() const;

private:
    const qint64 m_limit;
    std::atomic<qint64> m_used{0};
};

enum Tag : quint64 {
    TagObject = 40000,
    TagDate = 40001,
    TagCurrency = 40002,
    TagError = 40003,
    TagArray = 40004,
    TagUtf16String = 40005,
};

// A peer passes when this answers true for its uid; the default accepts only our own uid.
// Tests replace it to prove that a foreign peer is refused (nullptr restores the default).
using PeerCheck = std::function<bool(uid_t)>;
void setClientPeerCheck(PeerCheck check);
bool clientAcceptsPeer(int fd);
bool peerPasses(int fd, const PeerCheck &check);

// Writes whole buffers; false when the peer is gone. Never raises SIGPIPE.
bool writeAll(int fd, const QByteArray &bytes);
// Appends one frame (length prefix and the CBOR of the map) to a buffer.
void appendFrame(QByteArray &buffer, const QCborValue &map);

// Appends one frame written straight to CBOR (calls go this way: no value tree is built).
// The length is filled in when the writer goes.
class FrameWriter
{
public:
    explicit FrameWriter(QByteArray &buffer);
    ~FrameWriter();
    QCborStreamWriter &cbor() { return m_writer; }

private:
    QByteArray &m_buffer;
    // The writer only writes to an array of its own (it does not append after existing bytes).
    QByteArray m_payload;
    QCborStreamWriter m_writer;
};

enum class ReadStatus { Ok, Closed, Invalid };

// Reads frames from one socket, taking whatever has arrived in one go. Its buffer grows with
// the bytes that arrived, never ahead of them to the length a header announces.
class FrameReader
{
public:
    FrameReader() = default;
    // budget (may be null) is charged for the buffer and must outlive the reader.
    FrameReader(const Limits &limits, BufferBudget *budget);
    ~FrameReader();
    FrameReader(const FrameReader &) = delete;
    FrameReader &operator=(const FrameReader &) = delete;

    // Invalid for a frame over the limits, one that is not exactly one well-formed CBOR map,
    // or one the budget has no room for. The budget is charged for the decoded map too, until
    // the next read (which first empties *map) or the reader's end: frames waiting for their
    // turn hold their values, which cost many times their bytes.
    ReadStatus read(int fd, QCborValue *map);

private:
    enum class Fill { Ok, Closed, OverBudget };
    Fill fill(int fd, qsizetype needed);
    bool resizeBuffer(qsizetype size);

    Limits m_limits;
    BufferBudget *m_budget = nullptr;
    QByteArray m_data;
    qsizetype m_charged = 0; // what the budget holds for m_data
    qint64 m_decodedCharge = 0; // what it holds for the map read last
    qsizetype m_begin = 0;
};

// Value codec. Objects go through the callbacks: encoding asks for an object's id (raising when
// it cannot be sent), decoding for the object of an id. Decoding raises EConvertError on a
// malformed value.
using ObjectIdFunction = std::function<quint64(const DispatchPtr &)>;
void writeValue(QCborStreamWriter &writer, const Variant &value, const ObjectIdFunction &objectId);
Variant decodeValue(const QCborValue &value, const std::function<DispatchPtr(quint64)> &objectOf);

} // namespace ole::wire
