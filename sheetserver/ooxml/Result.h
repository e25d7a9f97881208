#pragma once
// The outcome of a package or part operation. Errors are values, not exceptions: the server
// turns each into an error reply and goes on with the next workbook. A message names the file,
// the part (when one is involved) and the byte offset (when the failure has one), so that a
// batch log points at the broken place.

#include <QString>

#include <cstdint>

namespace ooxml {

class Result
{
public:
    enum Code {
        Ok = 0,
        FileNotFound,      // nothing at the path
        NotAFile,          // something that is no regular file (a folder, FIFO, device or socket)
        Unreadable,        // not a package at all, or a broken one ("Unable to read file")
        TooLarge,          // inflates or parses beyond the reading limits (a zip bomb, or damage)
        UnsupportedFormat, // a workbook format we do not read (binary .xls, .xlsb, delimited text)
        Encrypted,         // a password-encrypted package that no password tried opens
        CannotDecrypt,     // an encrypted package that is damaged or encrypted in a way not read here
        MissingPart,       // the package lacks a part it needs
        MalformedPart,     // a part is not well-formed XML, or breaks its schema where we depend on it
        WriteFailed,       // saving failed; the target is untouched
        InvalidArgument,   // the caller asked for something impossible (a bad name, reference, ...)
        PartOfArray,       // a write into an array formula's range other than its whole range
        DamagedPart,       // a part the workbook cannot be opened without is there but cannot be read
        ServerOutOfMemory, // the server ran out of memory while other workbooks held some: not the file's fault
    };

    Result() = default;
    static Result failure(Code code, const QString &fileName, const QString &detail,
                          const QString &part = QString(), std::int64_t offset = -1);

    bool ok() const { return m_code == Ok; }
    explicit operator bool() const { return ok(); }

    Code code() const { return m_code; }
    const QString &fileName() const { return m_fileName; }
    const QString &part() const { return m_part; }
    std::int64_t offset() const { return m_offset; } // -1 when the failure has no position
    const QString &detail() const { return m_detail; }
    // TooLarge or ServerOutOfMemory: refused for the memory it needs, not for damage; a caller
    // that turns a failure into its own keeps these as they are.
    bool isMemoryRefusal() const { return m_code == TooLarge || m_code == ServerOutOfMemory; }

    // "FILE: PART: offset N: DETAIL" with the absent pieces left out.
    QString message() const;

    // The wording the application shows for this failure where it has one:
    // "Unable to read file", "This file format is not supported: NAME", "Cannot access the file
    // 'PATH'.", "'NAME' cannot be decrypted: DETAIL", "'NAME' cannot be opened: REASON" for the
    // memory refusals; else message().
    QString applicationText() const;

private:
    Code m_code = Ok;
    QString m_fileName;
    QString m_part;
    QString m_detail;
    std::int64_t m_offset = -1;
};

} // namespace ooxml
