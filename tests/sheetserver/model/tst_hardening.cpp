// The server against hostile peers and hostile workbooks, each in a sheetserver process of its
// own with the limits its [Limits] configuration gives: malformed and oversized frames, too many
// connections, too few descriptors, zip bombs and parts that parse to gigabytes, and a workbook
// that another server has open. Memory is read from the server's /proc entry.

#include "SheetTest.h"
#include "ZipCompare.h"

#include "platform/ole/Apartment.h"
#include "platform/ole/Automation.h"
#include "platform/ole/Wire.h"
#include "platform/UnixSocket.h"
#include "sheetserver/ooxml/CompoundFile.h"
#include "sheetserver/ooxml/CompressedEntry.h"
#include "support/TestEnv.h"

#include <QCborMap>
#include <QCborStreamWriter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <future>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ole;
using namespace sheettest;

namespace {

// A keep-alive sheetserver on a socket of its own, its configuration folder holding only the
// given [Limits] lines.
class ServerProcess
{
public:
    explicit ServerProcess(const QByteArray &limits = {}, int maxDescriptors = 0)
    {
        const QString dir = testenv::makeTempDir(QStringLiteral("hardening"));
        QDir().mkpath(dir + QStringLiteral("/config/zandrel"));
        testenv::writeFile(dir + QStringLiteral("/config/zandrel/sheetserver.ini"), "[Limits]\n" + limits);
        m_socket = dir + QStringLiteral("/s.sock");
        m_log = dir + QStringLiteral("/server.log");
        m_process.setStandardErrorFile(m_log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        m_process.setProcessEnvironment(env);
        if (maxDescriptors > 0) {
            m_process.setChildProcessModifier([maxDescriptors] {
                const rlimit limit{rlim_t(maxDescriptors), rlim_t(maxDescriptors)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        m_process.start(QStringLiteral(ZANDREL_BIN_DIR "/sheetserver"),
                        {QStringLiteral("--automation"), QStringLiteral("--keep-alive"), QStringLiteral("--socket"), m_socket});
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(m_socket) && timer.elapsed() < 10000)
            QThread::msleep(10);
        // The socket's name appears when it is bound, a moment before it listens: a connection
        // in between is refused, which a loaded machine turns into a failed first call.
        int probe = -1;
        while ((probe = platform::connectUnixSocket(m_socket)) < 0 && timer.elapsed() < 10000)
            QThread::msleep(10);
        if (probe >= 0)
            ::close(probe);
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    const QString &socket() const { return m_socket; }
    qint64 pid() const { return m_process.processId(); }
    // What the server wrote to its log (standard error) so far.
    QString log() const { return QString::fromUtf8(testenv::readFile(m_log)); }
    // Alive and not a zombie (QProcess learns of an exit only in an event loop).
    bool isRunning() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    }

    // A line of /proc/PID/status in MiB ("VmHWM" the peak, "VmRSS" now).
    double statusMiB(const char *key) const { return processStatusMiB(pid(), key); }

    // Seconds of processor time the server used so far.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_process;
    QString m_socket;
    QString m_log;
};

QByteArray frame(const QByteArray &payload)
{
    const quint32 n = quint32(payload.size());
    const char header[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char((n >> 24) & 0xff)};
    return QByteArray(header, 4) + payload;
}

QByteArray helloFrame()
{
    return frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1}}.toCborValue().toCbor());
}

// An invoke of the root's member with the CBOR bytes of one more key ("args" or "value") as
// the last pair of the map, written as is.
QByteArray invokePayload(const char *kind, const QByteArray &lastKey, const QByteArray &lastValueCbor)
{
    QByteArray bytes;
    QCborStreamWriter w(&bytes);
    w.startMap(6);
    w.append(QLatin1StringView("op"));
    w.append(QLatin1StringView("invoke"));
    w.append(QLatin1StringView("id"));
    w.append(1);
    w.append(QLatin1StringView("obj"));
    w.append(1);
    w.append(QLatin1StringView("name"));
    w.append(QLatin1StringView("Version"));
    w.append(QLatin1StringView("kind"));
    w.append(QLatin1StringView(kind));
    w.append(QLatin1StringView(lastKey.constData()));
    return bytes + lastValueCbor; // the writer's map is complete once the last value follows
}

// Connects and says hello; -1 when the server does not answer, or answers that it is busy.
int helloConnection(const QString &socket)
{
    const int fd = platform::connectUnixSocket(socket);
    if (fd < 0)
        return -1;
    QCborValue reply;
    wire::FrameReader reader;
    if (!wire::writeAll(fd, helloFrame()) || reader.read(fd, &reply) != wire::ReadStatus::Ok
        || !reply[QStringLiteral("ok")].toBool()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the server does with a frame sent after hello: Closed when it drops the connection.
wire::ReadStatus answerTo(const QString &socket, const QByteArray &bytes)
{
    const int fd = helloConnection(socket);
    if (fd < 0)
        return wire::ReadStatus::Closed;
    wire::writeAll(fd, bytes);
    ::shutdown(fd, SHUT_WR);
    QCborValue reply;
    wire::FrameReader reader;
    const wire::ReadStatus status = reader.read(fd, &reply);
    ::close(fd);
    return status;
}

bool serves(const ServerProcess &server)
{
    try {
        return connectToServer(server.socket())->get(QStringLiteral("Version")).toString() == QStringLiteral("16.0");
    } catch (const std::exception &) {
        return false;
    }
}

QByteArray cborUnsigned(quint8 major, quint64 value)
{
    QByteArray bytes(1, char(major << 5 | 27));
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xff));
    return bytes;
}

TEST(Hardening, HostileFramesCloseOnlyTheirConnection)
{
    ServerProcess server;
    ASSERT_TRUE(serves(server));
    const double baseline = server.statusMiB("VmRSS");

    const QByteArray hugeArray = [] {
        // [[1, 2^32], [1, 2^32], []]: the bounds' product wraps to 0 in 64 bits.
        QByteArray v = QByteArray::fromHex("d99c44") + QByteArray(1, char(0x83));
        for (int d = 0; d < 2; ++d)
            v += QByteArray(1, char(0x82)) + QByteArray(1, char(0x01)) + cborUnsigned(0, quint64(1) << 32);
        return v + QByteArray(1, char(0x80));
    }();
    const qint64 items = 60ll << 20;
    const QByteArray oneByteItems = QByteArray(1, char(0x81)) + cborUnsigned(4, quint64(items)) + QByteArray(items, '\0');
    const struct Case
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"array bounds whose product overflows", frame(invokePayload("put", "value", hugeArray))},
        {"60 MiB of one-byte items", frame(invokePayload("call", "args", oneByteItems))},
        {"a length over the frame limit", QByteArray::fromHex("ffffffff") + QByteArray(1024, 'x')},
        {"bytes after the map", frame(invokePayload("get", "args", QByteArray(1, char(0x80))) + QByteArray(1, '\0'))},
        {"a map count beyond the frame", frame(cborUnsigned(5, quint64(1) << 62))},
        {"an array count beyond the frame", frame(invokePayload("call", "args", cborUnsigned(4, 1000)))},
        {"nesting without end", frame(invokePayload("call", "args", QByteArray(5000, char(0x81)) + QByteArray(1, '\0')))},
        {"not a map", frame(QByteArray(1, '\0'))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(answerTo(server.socket(), c.bytes), wire::ReadStatus::Closed) << c.name;
        EXPECT_TRUE(server.isRunning()) << c.name;
        EXPECT_TRUE(serves(server)) << c.name;
    }
    // The 60 MiB frame is buffered once and refused before any value is built from it.
    EXPECT_LT(server.statusMiB("VmHWM"), baseline + 200);
    EXPECT_LT(server.statusMiB("VmRSS"), baseline + 80);
}

TEST(Hardening, SlowPeersCostWhatTheySentAndNoMoreThanTheBudget)
{
    ServerProcess server("MaxBufferedBytes=50000000\n");
    ASSERT_TRUE(serves(server));
    const double baseline = server.statusMiB("VmRSS");
    // Ten frames announced at 64 MiB that send 1 MiB each and stall: 10 MiB held, not 640.
    QList<int> stalled;
    for (int i = 0; i < 10; ++i) {
        const int fd = helloConnection(server.socket());
        ASSERT_GE(fd, 0);
        wire::writeAll(fd, QByteArray::fromHex("fcffff03") + QByteArray(1 << 20, 'x'));
        stalled.append(fd);
    }
    QThread::msleep(200);
    EXPECT_LT(server.statusMiB("VmRSS"), baseline + 60);
    EXPECT_TRUE(serves(server));
    // Over the budget the connection goes, however slowly its bytes come.
    const QByteArray bigString = QByteArray(1, char(0x81)) + cborUnsigned(2, 48 << 20) + QByteArray(48 << 20, 'y');
    EXPECT_EQ(answerTo(server.socket(), frame(invokePayload("call", "args", bigString))), wire::ReadStatus::Closed);
    for (int fd : stalled)
        ::close(fd);
    EXPECT_TRUE(serves(server));

    // Frames waiting for their turn hold their decoded values, which cost many times their
    // bytes: of fifteen with just under a million items each, sent at once, only those the
    // budget has room for are held (the one in its call costs about 190 MB on its own).
    ServerProcess fresh("MaxBufferedBytes=100000000\n");
    ASSERT_TRUE(serves(fresh));
    const double before = fresh.statusMiB("VmHWM");
    const quint64 count = (1u << 20) - 64;
    const QByteArray items = frame(invokePayload("call", "args", cborUnsigned(4, count) + QByteArray(qsizetype(count), '\0')));
    QList<int> many;
    for (int i = 0; i < 15; ++i)
        many.append(helloConnection(fresh.socket()));
    for (int fd : many)
        wire::writeAll(fd, items);
    QThread::msleep(3000);
    EXPECT_LT(fresh.statusMiB("VmHWM"), before + 250);
    for (int fd : many)
        ::close(fd);
    EXPECT_TRUE(serves(fresh));
}

// The connection limit taken up in several ways. One more is closed at once while the holders
// are busy. Connections that never finish their hello lose their places after a moment; so do
// clients that said hello and went silent, when a newcomer needs the place, unless they hold a
// workbook. A real client waits for a place, so that nobody is locked out for good.
TEST(Hardening, ConnectionsBeyondTheLimitAreClosedAndIdleOnesGiveWay)
{
    const struct Case
    {
        const char *name;
        QByteArray sent; // what each holder sends; null: a whole hello, answered
        bool holdsWorkbook;
    } cases[] = {
        {"clients that said hello", QByteArray(), false},
        {"clients that hold a workbook", QByteArray(), true},
        {"connections that say nothing", QByteArray(""), false},
        {"a hello that never ends", helloFrame().left(6), false},
    };
    for (const Case &c : cases) {
        ServerProcess server("MaxConnections=4\nHelloTimeoutMs=500\nIdleTimeoutMs=500\n");
        ASSERT_TRUE(serves(server)) << c.name;
        QList<int> held;
        QList<DispatchPtr> books;
        if (c.holdsWorkbook) {
            while (books.size() < 4) {
                const DispatchPtr workbooks = connectToServer(server.socket())->get(QStringLiteral("Workbooks")).toDispatch();
                books.append(workbooks->call(QStringLiteral("Add")).toDispatch());
            }
        }
        // The connection of serves() may not have ended yet when the holders come: one of
        // them can then be turned away. Such a holder is replaced until four hold a place.
        for (int attempt = 0; !c.holdsWorkbook && held.size() < 4 && attempt < 20; ++attempt) {
            while (held.size() < 4) {
                const int fd = c.sent.isNull() ? helloConnection(server.socket()) : platform::connectUnixSocket(server.socket());
                ASSERT_GE(fd, 0) << c.name;
                wire::writeAll(fd, c.sent);
                held.append(fd);
            }
            QThread::msleep(100);
            held.removeIf([](int fd) {
                // Still open: nothing to read (a holder's hello was answered already). Turned
                // away: the busy answer, the end of the stream, or a reset when the server
                // closed it with bytes left unread.
                char byte;
                const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return false;
                ::close(fd);
                return true;
            });
        }
        ASSERT_EQ(held.size() + books.size(), 4) << c.name;
        EXPECT_EQ(helloConnection(server.socket()), -1) << c.name;
        if (c.holdsWorkbook) {
            // However long they are silent, their places stay theirs.
            QThread::msleep(1500);
            EXPECT_EQ(helloConnection(server.socket()), -1) << c.name;
            books.removeLast();
        } else {
            // A real client waits until a place comes free.
            QElapsedTimer waited;
            waited.start();
            EXPECT_TRUE(serves(server)) << c.name;
            EXPECT_LT(waited.elapsed(), 5000) << c.name;
            ::close(held.takeLast());
        }
        QThread::msleep(100);
        EXPECT_TRUE(serves(server)) << c.name;
        for (int fd : held)
            ::close(fd);
    }
}

TEST(Hardening, OutOfDescriptorsTheServerRestsInsteadOfSpinning)
{
    ServerProcess server({}, 16);
    ASSERT_TRUE(serves(server));
    QList<int> open;
    for (int i = 0; i < 24; ++i) {
        const int fd = platform::connectUnixSocket(server.socket());
        if (fd >= 0)
            open.append(fd);
    }
    QThread::msleep(100);
    const double before = server.cpuSeconds();
    QThread::msleep(1000);
    EXPECT_LT(server.cpuSeconds() - before, 0.2);
    for (int fd : open)
        ::close(fd);
    QThread::msleep(1200); // the longest rest
    EXPECT_TRUE(serves(server));
}

// ---- workbooks that cost more than they look ----

// A raw deflate of text that ends byte-aligned with no reference back into it, so that such
// pieces can follow each other; the last one finishes the stream.
std::string deflatePiece(const std::string &text, bool last)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// head, then chunk `repeats` times, then tail, with chunk compressed only once.
void fillRepeated(ooxml::CompressedEntry *entry, const std::string &head, const std::string &chunk,
                  std::uint64_t repeats, const std::string &tail)
{
    const std::string piece = deflatePiece(chunk, false);
    entry->compressed = deflatePiece(head, false);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(head.data()), uInt(head.size()));
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef *>(chunk.data()), uInt(chunk.size()));
    for (std::uint64_t i = 0; i < repeats; ++i) {
        entry->compressed += piece;
        crc = crc32_combine(crc, chunkCrc, z_off_t(chunk.size()));
    }
    entry->compressed += deflatePiece(tail, true);
    entry->crc = std::uint32_t(crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef *>(tail.data()), uInt(tail.size())),
                                             z_off_t(tail.size())));
    entry->size = head.size() + chunk.size() * repeats + tail.size();
}

const std::string SheetHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/"
                              "spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Alpha</t></is></c></row>";
const std::string SheetTail = "</sheetData></worksheet>";

// A copy of a real workbook whose first sheet (or the entry `replaced`, of the fixture given) is
// replaced by sheet, plus extra entries stored as they are.
QString workbookWith(const char *name, ooxml::CompressedEntry *sheet, const QList<QByteArray> &extras = {},
                     const char *replaced = "xl/worksheets/sheet1.xml", const char *fixtureName = "openpyxl.xlsx")
{
    const QString path = copyOf(fixtureName, true);
    const QString target = QFileInfo(path).absolutePath() + QLatin1Char('/') + QLatin1String(name);
    QFile::rename(path, target);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(target).constData(), 0, &error);
    EXPECT_NE(z, nullptr);
    if (sheet) {
        const zip_int64_t index = zip_name_locate(z, replaced, 0);
        EXPECT_GE(index, 0);
        zip_source_t *src = sheet->source(z);
        EXPECT_EQ(zip_file_replace(z, zip_uint64_t(index), src, 0), 0);
    }
    for (qsizetype i = 0; i < extras.size(); ++i) {
        zip_source_t *src = zip_source_buffer(z, extras[i].constData(), zip_uint64_t(extras[i].size()), 0);
        const zip_int64_t index = zip_file_add(z, QByteArray("xl/media/part" + QByteArray::number(i) + ".bin").constData(), src, 0);
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    return target;
}

QString findInFirstSheet(const DispatchPtr &app, const QString &path)
{
    const DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    QString address;
    try {
        const DispatchPtr sheet = object(book, "Worksheets", {1});
        const Variant found = object(sheet, "Cells")->call(QStringLiteral("Find"), {QStringLiteral("Alpha")});
        address = found.isNothing() ? QString() : found.toDispatch()->get(QStringLiteral("Address")).toString();
    } catch (...) {
        book->call(QStringLiteral("Close"), {false});
        throw;
    }
    book->call(QStringLiteral("Close"), {false});
    return address;
}

TEST(Hardening, BombsAreRefusedWithAClearErrorAndTheServerStaysSmall)
{
    // Small workbook and server limits, so that the cases stay quick; the defaults are the same
    // checks.
    ServerProcess server("MaxWorkbookBytes=33554432\nMaxWorkbookMemory=16777216\nMaxServerMemory=201326592\n");
    const DispatchPtr app = connectToServer(server.socket());

    // 1 GiB of tiny elements in 1 MiB; 12 MiB of one letter (a thousand to one); 40 parts of
    // 1 MiB that pass each alone; a sheet of 150,000 numbered rows that parses to about 40 MiB;
    // 20 MiB of shared strings, few elements but kept as text beside what is built from them.
    std::string tinyElements;
    for (int i = 0; i < (1 << 20) / 8; ++i)
        tinyElements += "<row/>  ";
    ooxml::CompressedEntry elements, letters, parsed;
    fillRepeated(&elements, SheetHead, tinyElements, 1024, SheetTail);
    fillRepeated(&letters, SheetHead, "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + std::string(12 << 20, 'a') + "</t></is></c></row>",
                 1, SheetTail);
    QList<QByteArray> parts;
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        QRandomGenerator(quint32(i)).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        parts.append(bytes);
    }
    std::string rows;
    for (int r = 2; r < 150000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) + "</v></c></row>";
    fillRepeated(&parsed, SheetHead, rows, 1, SheetTail);
    ooxml::CompressedEntry strings;
    std::string entry = "<si><t>";
    for (int i = 0; i < 600; ++i)
        entry += char('a' + QRandomGenerator(quint32(i)).bounded(26));
    entry += "</t></si>";
    fillRepeated(&strings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">",
                 entry, (20 << 20) / entry.size(), "</sst>");

    const struct Case
    {
        const char *name;
        QString path;
    } cases[] = {
        {"elements.xlsx", workbookWith("elements.xlsx", &elements)},
        {"letters.xlsx", workbookWith("letters.xlsx", &letters)},
        {"parts.xlsx", workbookWith("parts.xlsx", nullptr, parts)},
        {"parsed.xlsx", workbookWith("parsed.xlsx", &parsed)},
        {"strings.xlsx", workbookWith("strings.xlsx", &strings, {}, "xl/sharedStrings.xml", "xlsxwriter.xlsx")},
    };
    const QString good = copyOf("openpyxl.xlsx", true);
    for (const Case &c : cases) {
        const Raised error = raised([&] { findInFirstSheet(app, c.path); });
        EXPECT_TRUE(error.message.contains(QLatin1String("too large or damaged"))) << c.name << ": " << qPrintable(error.message);
        EXPECT_TRUE(error.message.contains(QLatin1String(c.name))) << qPrintable(error.message);
        // A good workbook in the same server is still processed.
        EXPECT_EQ(findInFirstSheet(app, good), QStringLiteral("$A$3")) << c.name;
    }
    EXPECT_EQ(workbooks(app)->get(QStringLiteral("Count")).toInt(), 0);
    // The refused sheet is dropped with its workbook; the peak stays within the limits' reach.
    EXPECT_LT(server.statusMiB("VmHWM"), 200);
    EXPECT_LT(server.statusMiB("VmRSS"), 150);
}

// Memory that runs out while a workbook opens (or is first searched) is the workbook's size
// error, whichever step meets it: each account below stops a valid workbook at another part.
TEST(Hardening, AnOpenThatRunsOutOfMemoryGivesTheSizeError)
{
    const QString path = copyOf("openpyxl.xlsx", true);
    for (const int account : {1, 600, 1500, 3000, 6000, 12000, 24000}) {
        ServerProcess server("MaxWorkbookMemory=" + QByteArray::number(account) + "\n");
        const DispatchPtr app = connectToServer(server.socket());
        const Raised error = raised([&] { findInFirstSheet(app, path); });
        if (error.message.isEmpty())
            continue; // the account holds all this workbook needs
        EXPECT_TRUE(error.message.contains(QLatin1String("openpyxl.xlsx")) && error.message.endsWith(QLatin1String("the file is too large or damaged")))
            << account << ": " << qPrintable(error.message);
        EXPECT_TRUE(serves(server)) << account;
    }
}

// A bound on the server's memory too small to start a connection's thread (where every hello
// was answered "busy") is raised to the least the server serves with, and its log says so.
TEST(Hardening, AServerMemoryBoundTooSmallToServeIsRaised)
{
    ServerProcess server("MaxServerMemory=60000000\n");
    ASSERT_TRUE(serves(server)) << qPrintable(server.log());
    const DispatchPtr app = connectToServer(server.socket());
    EXPECT_EQ(findInFirstSheet(app, copyOf("openpyxl.xlsx", true)), QStringLiteral("$A$3"));
    EXPECT_TRUE(server.log().contains(QStringLiteral("MaxServerMemory=60000000 is less than the server needs to serve; raised to ")))
        << qPrintable(server.log());
    EXPECT_TRUE(server.isRunning());
}

// An encrypted workbook's EncryptionInfo is read whole before any password is tried; one of
// 48 MiB of tiny XML elements (parsed, well over half a gigabyte) is refused by its size, before
// it is read, with the stream named; the server's peak stays near its idle figure.
TEST(Hardening, AnOversizedEncryptionHeaderIsRefusedBeforeItIsRead)
{
    const QString path = copyOf("encrypted.xlsx", true);
    ooxml::CompoundFile container;
    ASSERT_TRUE(container.read(testenv::readFile(path)));
    QByteArray info = container.stream(QStringLiteral("EncryptionInfo"));
    QByteArray elements;
    elements.reserve(48 << 20);
    while (elements.size() < (48 << 20))
        elements += "<a/><b/><c/><d/>";
    info.insert(info.lastIndexOf("</encryption>"), elements);
    elements.clear();
    ASSERT_TRUE(container.setStream(QStringLiteral("EncryptionInfo"), info));
    const QByteArray file = container.write();
    testenv::writeFile(path, file);

    ServerProcess server;
    const DispatchPtr app = connectToServer(server.socket());
    ASSERT_EQ(workbooks(app)->get(QStringLiteral("Count")).toInt(), 0);
    const double idle = server.statusMiB("VmHWM");
    const Raised error = raised([&] {
        workbooks(app)->call(QStringLiteral("Open"), {path}, {{QStringLiteral("Password"), QStringLiteral("not the test password")}});
    });
    EXPECT_EQ(error.message, QStringLiteral("'encrypted.xlsx' cannot be decrypted: the stream \"EncryptionInfo\" holds %1 bytes, "
                                            "more than the 65536 read here")
                                 .arg(info.size()));
    EXPECT_LT(server.statusMiB("VmHWM"), idle + 30);
    EXPECT_EQ(workbooks(app)->get(QStringLiteral("Count")).toInt(), 0);
    EXPECT_TRUE(testenv::readFile(path) == file);
}

// Names that are no workbook file: each is refused at once with the cannot-access text, and
// the server goes on serving (a FIFO used to keep the call, and every client, waiting for a
// writer).
TEST(Hardening, WhatIsNoFileIsRefusedAtOnce)
{
    ServerProcess server;
    const QString dir = testenv::makeTempDir(QStringLiteral("nofile"));
    const QString fifo = dir + QStringLiteral("/pipe.xlsx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir + QStringLiteral("/device.xlsx");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString socket = dir + QStringLiteral("/socket.xlsx");
    const int listening = platform::listenUnixSocket(socket);
    ASSERT_GE(listening, 0);
    const QString folder = dir + QStringLiteral("/folder.xlsx");
    ASSERT_TRUE(QDir().mkpath(folder));

    for (const QString &path : {fifo, device, socket, folder}) {
        // In a thread of its own, so that an open that waits fails the case instead of the run.
        const auto answer = std::make_shared<std::promise<Raised>>();
        std::thread([answer, serverSocket = server.socket(), path] {
            Apartment apartment;
            answer->set_value(raised([&] { workbooks(connectToServer(serverSocket))->call(QStringLiteral("Open"), {path}); }));
        }).detach();
        std::future<Raised> future = answer->get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << qPrintable(path);
        const Raised error = future.get();
        EXPECT_EQ(error.message, QStringLiteral("Cannot access the file '%1'").arg(path));
        EXPECT_EQ(error.code, HRESULT(0x800A03EC)) << qPrintable(path);
        EXPECT_TRUE(serves(server)) << qPrintable(path);
    }
    ::close(listening);
}

TEST(Hardening, AWorkbookOpenInAnotherServerOpensReadOnly)
{
    ServerProcess first;
    ServerProcess second;
    const QString path = copyOf("openpyxl.xlsx", true);
    const QByteArray original = testenv::readFile(path);
    const DispatchPtr firstApp = connectToServer(first.socket());
    const DispatchPtr secondApp = connectToServer(second.socket());

    const DispatchPtr mine = workbooks(firstApp)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_FALSE(mine->get(QStringLiteral("ReadOnly")).toBool());
    cell(mine, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("unsaved change"));

    const DispatchPtr theirs = workbooks(secondApp)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_TRUE(theirs->get(QStringLiteral("ReadOnly")).toBool());
    cell(theirs, 1, 1, 1)->put(QStringLiteral("Value"), QStringLiteral("lost change"));
    EXPECT_TRUE(raised([&] { theirs->call(QStringLiteral("Save")); }).message.contains(QLatin1String("read-only")));
    theirs->call(QStringLiteral("Close"), {false});
    EXPECT_EQ(testenv::readFile(path), original);

    // The lock follows the file a save writes, and goes with Close.
    mine->call(QStringLiteral("Save"));
    const DispatchPtr again = workbooks(secondApp)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_TRUE(again->get(QStringLiteral("ReadOnly")).toBool());
    again->call(QStringLiteral("Close"), {false});
    mine->call(QStringLiteral("Close"), {false});
    const DispatchPtr free = workbooks(secondApp)->call(QStringLiteral("Open"), {path}).toDispatch();
    EXPECT_FALSE(free->get(QStringLiteral("ReadOnly")).toBool());
    EXPECT_EQ(cell(free, 1, 1, 1)->get(QStringLiteral("Value")).toString(), QStringLiteral("unsaved change"));
    free->call(QStringLiteral("Close"), {false});
}

} // namespace

namespace {

// A whole command-line run of zandrel, as bench/run-cli.sh makes one, over a folder whose
// workbook another server has open with changes: the run's server opens it read-only, the save
// is refused with the read-only text in the report, and the file stays as it was.
TEST(Hardening, ARunOverAWorkbookOpenElsewhereLeavesItUntouched)
{
    const QString folder = testenv::makeTempDir(QStringLiteral("shared-run"));
    const QString path = folder + QStringLiteral("/book.xlsx");
    ASSERT_EQ(ziptest::runPythonReader(path, QStringLiteral("import xlsxwriter\nb = xlsxwriter.Workbook(path)\n"
                                                            "b.add_worksheet().write_string(0, 0, 'the colour')\nb.close()\n")),
              QString());
    const QByteArray original = testenv::readFile(path);
    ServerProcess other;
    const DispatchPtr theirs = workbooks(connectToServer(other.socket()))->call(QStringLiteral("Open"), {path}).toDispatch();
    cell(theirs, 1, 1, 2)->put(QStringLiteral("Value"), QStringLiteral("their unsaved change"));

    QString job = QString::fromUtf8(
        testenv::readFile(QStringLiteral(ZANDREL_TEST_DATA "/../../../../src/app/samples/Sample - plain text.zdx.in")));
    ASSERT_FALSE(job.isEmpty());
    job.replace(QRegularExpression(QStringLiteral("<StartFolder>[^<]*</StartFolder>")),
                QStringLiteral("<StartFolder>") + folder + QStringLiteral("</StartFolder>"));
    job.replace(QStringLiteral("<Backup>True</Backup>"), QStringLiteral("<Backup>False</Backup>"));
    const QString jobFile = testenv::writeFile(testenv::makeTempDir(QStringLiteral("job")) + QStringLiteral("/job.zdx"), job.toUtf8());
    const QString report = QFileInfo(jobFile).absolutePath() + QStringLiteral("/report.xml");

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZANDREL_AUTOMATION_CLASSES")); // the sheetserver beside zandrel
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(ZANDREL_BIN_DIR "/zandrel"), {QStringLiteral("-svc"), QStringLiteral("/F=") + jobFile,
                                                           QStringLiteral("/REPORT=") + report, QStringLiteral("/G"),
                                                           QStringLiteral("/Q")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString rows = QString::fromUtf8(testenv::readFile(report));
    EXPECT_TRUE(rows.contains(QLatin1String("book.xlsx")) && rows.contains(QLatin1String("read-only"))) << qPrintable(rows);
    EXPECT_EQ(testenv::readFile(path), original);
    theirs->call(QStringLiteral("Close"), {false});
}

} // namespace
