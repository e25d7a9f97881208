/*
 * Builds failure values and turns them into text. message joins the file name, part, offset,
 * detail and, for the two memory refusals, a fixed reason, separating them with ": ".
 * applicationText gives each code that has one the application's wording and otherwise falls back
 * to message.
 */
#include "sheetserver/ooxml/Result.h"

#include <QFileInfo>

namespace ooxml {

namespace {

// The reasons the memory refusals end with: the first blames the file, the second the moment.
const QString TooLargeReason = QStringLiteral("the file is too large or damaged");
const QString ServerMemoryReason = QStringLiteral("the server ran out of memory with other workbooks open: process the file again");

} // namespace

Result Result::failure(Code code, const QString &fileName, const QString &detail, const QString &part,
                       std::int64_t offset)
{
    Result r;
    r.m_code = code;
    r.m_fileName = fileName;
    r.m_detail = detail;
    r.m_part = part;
    r.m_offset = offset;
    return r;
}

QString Result::message() const
{
    QString text;
    // Empty pieces are skipped, so no doubled separators appear: file "a.xlsx", no part, offset 12
    // and detail "bad" give "a.xlsx: offset 12: bad".
    const auto add = [&text](const QString &piece) {
        if (piece.isEmpty())
            return;
        if (!text.isEmpty())
            text += QLatin1String(": ");
        text += piece;
    };
    add(m_fileName);
    add(m_part);
    // Only -1 means no position, so offset 0 is still shown.
    if (m_offset >= 0)
        add(QStringLiteral("offset %1").arg(m_offset));
    add(m_detail);
    if (m_code == TooLarge)
        add(TooLargeReason);
    else if (m_code == ServerOutOfMemory)
        add(ServerMemoryReason);
    return text;
}

QString Result::applicationText() const
{
    switch (m_code) {
    case Unreadable:
        return QStringLiteral("Unable to read file");
    case TooLarge:
        // QFileInfo::fileName keeps only the last path component, so "/in/a.xlsx" is shown as
        // "a.xlsx".
        return QStringLiteral("'%1' cannot be opened: %2").arg(QFileInfo(m_fileName).fileName(), TooLargeReason);
    case ServerOutOfMemory:
        return QStringLiteral("'%1' cannot be opened: %2").arg(QFileInfo(m_fileName).fileName(), ServerMemoryReason);
    case UnsupportedFormat:
        return QStringLiteral("This file format is not supported: ") + QFileInfo(m_fileName).fileName();
    case CannotDecrypt:
        return QStringLiteral("'%1' cannot be decrypted: %2").arg(QFileInfo(m_fileName).fileName(), m_detail);
    case NotAFile:
        // Unlike the other cases, this shows the whole path as given.
        return QStringLiteral("Cannot access the file '%1'.").arg(m_fileName);
    default:
        return message();
    }
}

} // namespace ooxml
