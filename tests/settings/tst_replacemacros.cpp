/*
 * Tests macros::replace_box_Substituted, which expands "@NAME" macros in a text for a given
 * workbook path. The fixture fixes the clock so date and time macros give known values, and
 * afterwards resets both the clock and the clipboard reader. Cases cover parts of the file name,
 * date parts, environment variables, random characters and the clipboard read from the GUI thread
 * and from a worker.
 */
#include "settings/ReplaceMacros.h"

#include "PrintQString.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class ReplaceMacros : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With 2024-03-07 09:05:01, @TIME gives "090501" and @DATE gives "20240307", both
        // zero-padded.
        macros::setClock([] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1)); });
    }
    void TearDown() override
    {
        // Passing empty functions removes the overrides, so other tests do not inherit this clock
        // or reader.
        macros::setClock({});
        macros::setClipboardReader({});
    }
    // The default workbook "/data/in/Report.xlsx" gives folder "/data/in/", name "Report" and
    // extension ".xlsx".
    static QString expand(const char16_t *text, const QString &workbook = QStringLiteral("/data/in/Report.xlsx"))
    {
        return macros::replace_box_Substituted(QString::fromUtf16(text), workbook);
    }
};

} // namespace

TEST_F(ReplaceMacros, ExpandsNamesForTheWorkbook)
{
    struct Case
    {
        const char16_t *text;
        const char16_t *expected;
    };
    // Macro names ignore case, and an "@" that ends a name is consumed ("@DATE@x"). "@@" gives
    // "@". An "@" at the end or before a digit or space stays. Unknown names come back upper-cased
    // with their "@". "@FILENAME.bak" keeps ".bak" as text, and an unset @ENV_ variable gives an
    // empty text.
    const Case cases[] = {
        {u"no macros", u"no macros"},
        {u"@INPUTPATH|@INPUTFILE|@INPUTFILENAME|@INPUTEXTENSION|@FILENAME",
         u"/data/in/|Report|Report.xlsx|.xlsx|Report"},
        {u"@FULLINPUTFILENAME", u"/data/in/Report.xlsx"},
        {u"@TIME @_HOUR:@_MINUTE:@_SECOND", u"090501 09:05:01"},
        {u"@DATE @_YEAR-@_MONTH-@_DAY @DATETIME", u"20240307 2024-03-07 20240307090501"},
        {u"@date", u"20240307"},
        {u"@DATE@x", u"20240307x"},
        {u"a@@b", u"a@b"},
        {u"end@", u"end@"},
        {u"@1 @ x", u"@1 @ x"},
        {u"@nosuch.", u"@NOSUCH."},
        {u"@FILENAME.bak", u"Report.bak"},
        {u"@ENV_ZANDREL_UNSET_VARIABLE!", u"!"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expand(c.text), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.text).toStdString();
}

TEST_F(ReplaceMacros, FilePartsWithoutFolderOrExtension)
{
    // "plain" has no folder and no dot, so the path and extension are empty and the whole text is
    // the file name.
    EXPECT_EQ(expand(u"@INPUTPATH|@INPUTFILE|@INPUTEXTENSION", QStringLiteral("plain")), QStringLiteral("|plain|"));
    // A long "extension" is part of the name.
    EXPECT_EQ(expand(u"@INPUTFILE", QStringLiteral("/a/b.verylongpart")), QStringLiteral("b.verylongpart"));
    // A dot in a folder name does not start an extension of the file.
    EXPECT_EQ(expand(u"@INPUTFILE", QStringLiteral("/a.d/b")), QStringLiteral("b"));
}

TEST_F(ReplaceMacros, EnvironmentVariablesIgnoreCase)
{
    qputenv("ZANDREL_MACRO_TEST", "value");
    // A lower-case macro name finds an upper-case variable; the next lines check a mixed-case
    // variable found through an upper-case name.
    EXPECT_EQ(expand(u"<@env_zandrel_macro_test>"), QStringLiteral("<value>"));
    qputenv("Zandrel_Mixed_Case", "mixed");
    EXPECT_EQ(expand(u"@ENV_ZANDREL_MIXED_CASE"), QStringLiteral("mixed"));
}

TEST_F(ReplaceMacros, RandomCharactersComeFromTheirRanges)
{
    // The "@" that ends a name is consumed, so a macro right after a macro needs "@@".
    const QString digits = expand(u"@RANDOMDIGIT@@RANDOMDIGIT@@RANDOMDIGIT");
    ASSERT_EQ(digits.size(), 3);
    for (QChar c : digits)
        EXPECT_TRUE(c >= u'0' && c <= u'9');
    const QString letter = expand(u"@randomletter");
    ASSERT_EQ(letter.size(), 1);
    EXPECT_TRUE(letter[0] >= u'A' && letter[0] <= u'Z');
}

TEST_F(ReplaceMacros, ClipboardOnTheGuiThreadAndFromAWorker)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    EXPECT_EQ(expand(u"[@CLIPBOARD]"), QStringLiteral("[clip]"));

    QString fromWorker;
    // The worker's expansion has to get the text from the GUI thread. The main thread processes
    // events while it waits so that request can be answered.
    QThread *worker = QThread::create([&] { fromWorker = expand(u"@clipboard"); });
    worker->start();
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    delete worker;
    EXPECT_EQ(fromWorker, QStringLiteral("clip"));

    // A GUI thread that does not answer gives an empty text instead of a hang.
    QString unanswered = QStringLiteral("unset");
    // Here the main thread waits without processing events, so clipboardText gives up after its
    // timeout of 50 and returns an empty string.
    QThread *blocked = QThread::create([&] { unanswered = macros::clipboardText(50); });
    blocked->start();
    blocked->wait();
    delete blocked;
    // Events are processed after the worker ends, so anything it left queued is handled before the
    // test continues.
    QCoreApplication::processEvents();
    EXPECT_EQ(unanswered, QString());

    // An injected reader is used instead of the clipboard; TearDown clears it again.
    macros::setClipboardReader([] { return QStringLiteral("injected"); });
    EXPECT_EQ(expand(u"@CLIPBOARD"), QStringLiteral("injected"));
}
