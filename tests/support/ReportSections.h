#pragma once
// What a run's XML report lists, read back independently of the code that wrote it.

#include "support/TestEnv.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

// The file names of each section of an XML report ("Found", "NotFound", "Errors", ...), or
// another attribute of its rows ("message").
inline QMap<QString, QStringList> reportSections(const QString &path, const QString &attribute = QStringLiteral("name"))
{
    QMap<QString, QStringList> sections;
    QXmlStreamReader xml(testenv::readFile(path));
    QString section;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QStringLiteral("file")) {
            sections[section] << xml.attributes().value(attribute).toString();
            xml.skipCurrentElement();
        }
        else if (xml.name() != QStringLiteral("Results"))
            section = xml.name().toString();
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return sections;
}
