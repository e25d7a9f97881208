/*
 * Locates installed documents by name. It tries the exact path first, then a case-insensitive
 * match among the install folder's files, and else returns the exact path. ReadDocumentText reads
 * a file whole and decodes its bytes with a guessed encoding.
 */
#include "ui/InstalledDocuments.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/StdRegistry.h"
#include "platform/CodePages.h"

#include <QDir>
#include <QFileInfo>

QString InstalledDocument(const QString &name)
{
    const QString folder = InstallFolder();
    const QString exact = folder + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(folder).entryList(QDir::Files);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + entry;
    return exact;
}

QString ReadDocumentText(const QString &fileName)
{
    const QByteArray bytes = OpenFileStream(fileName, QIODevice::ReadOnly)->readAll();
    return platform::TextEncoding::decodeGuessed(bytes);
}
