// What a user's own files make of later starts: a settings file that says something the
// program cannot read starts nothing, and the language the first start chose is the language
// of every later one.

#include "tst_app_support.h"

namespace {

class UserFiles : public CommandLine
{
protected:
    // The desktop of the next start speaks this language and nothing else.
    void setDesktopLanguage(const QString &lang)
    {
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("LANG"), lang);
    }
};

} // namespace

// An escape the program never writes ("<?char U+110000?>" in the middle of a find text) would
// have been read as nothing, and the run would have replaced a text the file does not say.
TEST_F(UserFiles, aSettingsFileWithAnUnreadableCharacterEscapeStartsNoRun)
{
    makeBooks(1);
    const QByteArray before = digest(book(1));
    const QString job = writeJob(QStringLiteral("bad.zdx"), books, {{QStringLiteral("colour"), QStringLiteral("color")}});
    QByteArray bytes = testenv::readFile(job);
    ASSERT_TRUE(bytes.contains(">colour<"));
    testenv::writeFile(job, bytes.replace(">colour<", ">col<?char U+110000?>our<"));
    const QString report = root + QStringLiteral("/r.xml");

    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")},
                          60000);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 2) << o.output.toStdString();
    const QString why = QStringLiteral("<?char U+110000?>\" in element \"FindWhat\"");
    EXPECT_TRUE(o.errors.contains(why)) << o.errors.toStdString();
    EXPECT_TRUE(reportSections(report, QStringLiteral("message")).value(QStringLiteral("Errors")).join(' ').contains(why));
    EXPECT_EQ(digest(book(1)), before);
    EXPECT_EQ(QDir(books).entryList({QStringLiteral("*.bak")}, QDir::Files), QStringList());
}

// The first start takes the desktop's language when a file serves it and English otherwise;
// whichever it was, later starts keep it whatever their desktop says. What a start says of a
// parameter it does not know shows which language it speaks.
TEST_F(UserFiles, theFirstStartsLanguageIsKeptAlsoWhenNoFileServedIt)
{
    const QString english = QStringLiteral("Invalid command line parameter /NOSUCHSWITCH");
    const QString german = QStringLiteral("Ungültiger Befehlszeilenparameter /NOSUCHSWITCH");
    const struct
    {
        const char *desktops[2]; // of the first start and the next
        QString said;            // by both starts
    } orders[] = {
        {{"fr_FR.UTF-8", "de_DE.UTF-8"}, english}, // no French file
        {{"de_DE.UTF-8", "fr_FR.UTF-8"}, german},
        {{"C.UTF-8", "de_DE.UTF-8"}, english},
    };
    for (const auto &order : orders) {
        SCOPED_TRACE(order.desktops[0]);
        SetUp(); // a user of their own
        for (const char *desktop : order.desktops) {
            SCOPED_TRACE(desktop);
            setDesktopLanguage(QLatin1String(desktop));
            const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/NOSUCHSWITCH"), QStringLiteral("/Q")}, 60000);
            ASSERT_TRUE(o.finished);
            EXPECT_TRUE(o.errors.contains(order.said)) << o.errors.toStdString();
        }
    }
}
