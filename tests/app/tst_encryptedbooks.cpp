// Workbooks encrypted with a password to open, run through the whole program: changed with the
// settings' password and left byte for byte as they were without it, and nothing decrypted
// written anywhere on the way.

#include "tst_app_support.h"

#include "sheetserver/ooxml/CompoundFile.h"

namespace {

const QString Password = QStringLiteral("open sesame");

QString encryptionScript()
{
    return QStringLiteral(ZANDREL_SOURCE_DIR "/tests/sheetserver/ooxml/data/encrypted_package.py");
}

// Runs the fixture script (encrypt: "agile" or "standard"; "decrypt"), which checks what it
// writes with an independent reader.
bool runScript(const QStringList &args)
{
    QProcess p;
    p.start(python, QStringList{encryptionScript()} + args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    EXPECT_TRUE(ok) << p.readAllStandardError().toStdString();
    return ok;
}

class EncryptedBooks : public CommandLine
{
protected:
    // The folder's first book encrypted in the agile form, the second in the standard form, the
    // third left plain.
    void makeMixedBooks(const QString &folder)
    {
        makeBooks(3, folder);
        const QStringList forms{QStringLiteral("agile"), QStringLiteral("standard")};
        for (int i = 0; i < forms.size(); ++i) {
            const QString path = folder + QStringLiteral("/book%1.xlsx").arg(i + 1, 4, 10, QLatin1Char('0'));
            ASSERT_TRUE(runScript({forms[i], path, path, Password}));
        }
    }

    QList<QByteArray> encryptedOriginals(const QString &folder)
    {
        QList<QByteArray> originals;
        for (int i = 1; i <= 2; ++i)
            originals << testenv::readFile(folder + QStringLiteral("/book%1.xlsx").arg(i, 4, 10, QLatin1Char('0')));
        return originals;
    }

    Outcome runJob(const QString &folder, bool withPassword, const QString &report)
    {
        const QString job = writeJob(QFileInfo(folder).fileName() + QStringLiteral(".zdx"), folder,
                                     {{QStringLiteral("colour"), QStringLiteral("color")}}, true,
                                     [&](TSettings *s) { s->Password = withPassword ? Password : QString(); });
        return run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                    QStringLiteral("/G"), QStringLiteral("/Q")});
    }

    // Every file below the test's root that holds text only a decrypted part has.
    QStringList filesWithDecryptedText() const
    {
        QStringList found;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = testenv::readFile(path);
            for (const char *text : {"The colour of the door", "The color of the door", "<sst ", "<worksheet "})
                if (bytes.contains(text))
                    found << path + QStringLiteral(": ") + QLatin1String(text);
        }
        return found;
    }
};

TEST_F(EncryptedBooks, theSettingsPasswordOpensThemAndTheyStayEncrypted)
{
    const QString folder = root + QStringLiteral("/withpassword");
    makeMixedBooks(folder);
    const QList<QByteArray> originals = encryptedOriginals(folder);

    const Outcome o = runJob(folder, true, root + QStringLiteral("/with.xml"));
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_EQ(reportSections(root + QStringLiteral("/with.xml")).value(QStringLiteral("Found")).size(), 3);

    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const QString name = folder + QStringLiteral("/book%1").arg(i, 4, 10, QLatin1Char('0'));
        QString readable = name + QStringLiteral(".xlsx");
        if (i <= 2) {
            // Still encrypted, with the same password, and the backup is the original file.
            EXPECT_TRUE(testenv::readFile(readable).startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
            EXPECT_EQ(testenv::readFile(name + QStringLiteral(".bak")), originals[i - 1]);
            readable = root + QStringLiteral("/decrypted%1.xlsx").arg(i);
            ASSERT_TRUE(runScript({QStringLiteral("decrypt"), name + QStringLiteral(".xlsx"), readable, Password}));
        }
        const QStringList c = cells(readable);
        EXPECT_TRUE(c.contains(QStringLiteral("Notes!B2=The color of the door"))) << c.join(' ').toStdString();
        // Our own decrypted copy must not count in the scan below.
        if (i <= 2)
            QFile::remove(readable);
    }
    EXPECT_EQ(filesWithDecryptedText(), QStringList());
}

TEST_F(EncryptedBooks, withoutThePasswordTheyAreLeftAsTheyWereWithTheApplicationsMessage)
{
    const QString folder = root + QStringLiteral("/nopassword");
    makeMixedBooks(folder);
    const QList<QByteArray> originals = encryptedOriginals(folder);

    const QString report = root + QStringLiteral("/without.xml");
    const Outcome o = runJob(folder, false, report);
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    const QStringList errors = reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors"));
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    for (const QString &e : errors)
        EXPECT_TRUE(e.contains(QStringLiteral("The password you supplied is not correct"))) << e.toStdString();
    for (int i = 1; i <= 2; ++i) {
        const QString name = folder + QStringLiteral("/book%1").arg(i, 4, 10, QLatin1Char('0'));
        EXPECT_EQ(testenv::readFile(name + QStringLiteral(".xlsx")), originals[i - 1]);
        EXPECT_FALSE(QFileInfo::exists(name + QStringLiteral(".bak")));
    }
    EXPECT_TRUE(cells(folder + QStringLiteral("/book0003.xlsx")).contains(QStringLiteral("Notes!B2=The color of the door")));
    EXPECT_EQ(filesWithDecryptedText(), QStringList());
}

// A book whose EncryptionInfo is larger than any real one (100 KB) is refused before anything
// in it is read, with a row that names the stream, and left as it was; the others are changed.
TEST_F(EncryptedBooks, anOversizedEncryptionHeaderGetsItsRowAndTheBookIsLeftAsItWas)
{
    const QString folder = root + QStringLiteral("/oversized");
    makeMixedBooks(folder);
    const QString book = folder + QStringLiteral("/book0001.xlsx");
    ooxml::CompoundFile container;
    ASSERT_TRUE(container.read(testenv::readFile(book)));
    QByteArray info = container.stream(QStringLiteral("EncryptionInfo"));
    info.insert(info.lastIndexOf("</encryption>"), QByteArray(100000, ' '));
    ASSERT_TRUE(container.setStream(QStringLiteral("EncryptionInfo"), info));
    testenv::writeFile(book, container.write());
    const QByteArray bytes = testenv::readFile(book);

    const QString report = root + QStringLiteral("/oversized.xml");
    const Outcome o = runJob(folder, true, report);
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    const QStringList errors = reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors"));
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("the stream \"EncryptionInfo\" holds %1 bytes").arg(info.size()))) << errors[0].toStdString();
    EXPECT_TRUE(testenv::readFile(book) == bytes);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/book0001.bak")));
    EXPECT_EQ(reportSections(report).value(QStringLiteral("Found")).size(), 2);
}

} // namespace
