// The command-line help page names the log levels that -loglevel= takes, and only those: a
// person who copies a value from the page gets a program that starts.

#include "foundation/core/Logging_C.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

TEST(CommandLineHelp, TheLogLevelsItNamesAreTheOnesTaken)
{
    QFile page(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/help/zandrel/commandline.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    const QRegularExpressionMatch row =
        QRegularExpression(QStringLiteral("<tr><td>[^\\n]*<code>-loglevel=[^<]*</code>[^\\n]*</tr>")).match(html);
    ASSERT_TRUE(row.hasMatch());

    // The names given as <code> after the switch's own cell.
    const QString effect = row.captured(0).section(QStringLiteral("</td>"), 1);
    QStringList named;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("<code>([^<]*)</code>")).globalMatch(effect))
        named << m.captured(1);

    QStringList levels;
    for (int l = llNone; l <= llAll; ++l)
        levels << LogLevelName(TLogLevel(l));
    EXPECT_EQ(named, levels);
    for (const QString &name : std::as_const(named)) {
        EXPECT_NO_THROW(LogLevelFromName(name)) << name.toStdString();
        EXPECT_NO_THROW(LogLevelFromName(name.toLower())) << name.toStdString();
    }
    // As the page says: a level's number is no name.
    EXPECT_THROW(LogLevelFromName(QStringLiteral("3")), Exception);
}
