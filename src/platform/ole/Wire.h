#pragma once
// The automation protocol's transport, shared by clients and servers: Unix stream sockets
// whose peer must be the same user, frames of a 4-byte little-endian length and one CBOR map
// (64 MiB at most), and the CBOR form of every Variant kind.
//
// Values: undefined = Empty, null = Null, bool, integer (Int32 when it fits, else Int64),
// float64 = Double, text = String; tag 40000 on an unsigned id = object (0 = Nothing); tag 40001
// on a float64 = Date; tag 40002 on an integer = Currency (x10000); tag 40003 on an integer =
// Error SCODE; tag 40004 on [[lower1,count1],([lower2,count2],)[elements row-major]] = Array.

#include "platform/ole/Variant.h"

#include <QByteArray>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace ole::wire {

constexpr quint32 MaxFrameSize = 64u * 1024u * 1024u;

enum Tag : quint64 {
    TagObject = 40000,
    TagDate = 40001,
    TagCurrency = 40002,
    TagError = 40003,
    TagArray = 40004,
};

// A peer passes when this answers true for its uid; the default accepts only our own uid.
// Tests replace it to prove that a foreign peer is refused (nullptr restores the default).
using PeerCheck = std::function<bool(uid_t)>;
void setClientPeerCheck(PeerCheck check);
bool clientAcceptsPeer(int fd);
bool peerPasses(int fd, const PeerCheck &check);

// Connects to a socket path (paths longer than sockaddr_un allows are reached through their
// folder). Returns the descriptor (close-on-exec) or -1 with errno set.
int connectSocket(const QString &path);
// Binds and listens; -1 with errno set on failure.
int listenSocket(const QString &path);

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

// Reads frames from one socket, taking whatever has arrived in one go.
class FrameReader
{
public:
    // Invalid for a frame over the limit or one that is not a CBOR map.
    ReadStatus read(int fd, QCborValue *map);

private:
    bool fill(int fd, qsizetype needed);
    QByteArray m_data;
    qsizetype m_begin = 0;
};

// Value codec. Objects go through the callbacks: encoding asks for an object's id (raising when
// it cannot be sent), decoding for the object of an id. Decoding raises EConvertError on a
// malformed value.
using ObjectIdFunction = std::function<quint64(const DispatchPtr &)>;
void writeValue(QCborStreamWriter &writer, const Variant &value, const ObjectIdFunction &objectId);
Variant decodeValue(const QCborValue &value, const std::function<DispatchPtr(quint64)> &objectOf);

} // namespace ole::wire
