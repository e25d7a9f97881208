// The about box offscreen: its three pages, the documents read each time their page is
// chosen, and what a missing or unreadable document shows inside its page.

#include "tst_help_support.h"
#include "ui/about.h"

#include "support/ShippedLanguage.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

using uitest::InstalledProgramTest;
using uitest::OpenedRecorder;

namespace {

class AboutBox : public InstalledProgramTest
{
protected:
    void SetUp() override
    {
        InstalledProgramTest::SetUp();
        FreeAppInfo();
        CreateZandrelAppInfo();
        box.reset(CreateForm<TABox>());
        box->show();
        pump();
    }
    void TearDown() override
    {
        box.reset();
        InstalledProgramTest::TearDown();
    }
    void choose(QWidget *page)
    {
        box->PageControl->setCurrentIndex(0);
        box->PageControl->setCurrentWidget(page);
        pump();
    }
    std::unique_ptr<TABox> box;
};

} // namespace

TEST_F(AboutBox, ThreePagesWithTheProgramTheReleaseNotesAndTheLicence)
{
    ASSERT_EQ(box->PageControl->count(), 3);
    EXPECT_EQ(box->PageControl->tabText(0), QStringLiteral("Application"));
    EXPECT_EQ(box->PageControl->tabText(1), QStringLiteral("Release Notes"));
    EXPECT_EQ(box->PageControl->tabText(2), QStringLiteral("License Agreement"));
    EXPECT_TRUE(box->ProductName->text().startsWith(QStringLiteral("Zandrel")));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About"));

    // UTF-16 release notes with their byte-order mark; an HTML licence.
    const QString notes = QStringLiteral("Version 1.0\r\nÄnderungen");
    testenv::writeFile(install + QStringLiteral("whatsnew.txt"),
                       QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(notes.utf16()), notes.size() * 2));
    testenv::writeFile(install + QStringLiteral("license.htm"),
                       "<html><body><h2>Licence</h2><p>Use it well.</p></body></html>");
    choose(box->whatsNewTab);
    EXPECT_EQ(box->whatsnew->toPlainText(), QStringLiteral("Version 1.0\nÄnderungen"));
    choose(box->licenceTab);
    EXPECT_EQ(box->licence->toPlainText(), QStringLiteral("Licence\nUse it well."));

    // Read again each time: a changed file shows its new text.
    testenv::writeFile(install + QStringLiteral("whatsnew.txt"), "Version 1.1");
    choose(box->whatsNewTab);
    EXPECT_EQ(box->whatsnew->toPlainText(), QStringLiteral("Version 1.1"));
}

TEST_F(AboutBox, MissingOrUnreadableDocumentsAreReportedInsideTheirPage)
{
    const QString notes = install + QStringLiteral("whatsnew.txt");
    const QString licence = install + QStringLiteral("license.htm");
    choose(box->whatsNewTab);
    EXPECT_EQ(box->whatsnew->toPlainText(), QStringLiteral("Cannot find file: ") + notes);
    choose(box->whatsNewTab); // each choice adds the line again
    EXPECT_EQ(box->whatsnew->toPlainText(),
              QStringLiteral("Cannot find file: ") + notes + QLatin1Char('\n') + QStringLiteral("Cannot find file: ") + notes);

    choose(box->licenceTab);
    EXPECT_EQ(box->licence->toPlainText(), QStringLiteral("Cannot find file: ") + licence);
    // A folder in the document's place exists but cannot be loaded.
    QDir().mkpath(licence);
    choose(box->licenceTab);
    EXPECT_TRUE(box->licence->toPlainText().startsWith(QStringLiteral("Cannot load file: ") + licence + QLatin1Char('\n')))
        << box->licence->toPlainText().toStdString();
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST_F(AboutBox, ButtonsCallTheAboutButtonCallbackWithTheirNumbers)
{
    QList<QPair<QString, int>> calls;
    GetAppInfo()->onButton = [&](QObject *source, int button) { calls.append({source->objectName(), button}); };
    box->webSiteButton->click();
    box->otherProductsButton->click();
    EXPECT_EQ(calls, (QList<QPair<QString, int>>{{QStringLiteral("webSiteButton"), 3},
                                                 {QStringLiteral("otherProductsButton"), 4}}));
    // Without a callback the buttons do nothing.
    GetAppInfo()->onButton = nullptr;
    OpenedRecorder opened;
    box->webSiteButton->click();
    EXPECT_TRUE(opened.urls.isEmpty());
}

// The line in the banner and the comments under the program's name are captions of the box:
// they speak the language of the start, with the program's name and the year filled in.
TEST_F(AboutBox, TheBannerLineAndTheCommentsAreInTheLanguageOfTheStart)
{
    const struct
    {
        const char *file; // in the shipped language folder; none: the built-in texts
        QString line, commentsStart, commentsEnd;
    } languages[] = {
        {nullptr, QStringLiteral("Search and replace across many workbooks"), QStringLiteral("Zandrel applies "),
         QStringLiteral("Copyright \u00A9 %1 Velmora. All rights reserved.")},
        {"de-DE.ini", QStringLiteral("Suchen und Ersetzen in vielen Arbeitsmappen"), QStringLiteral("Zandrel wendet "),
         QStringLiteral("Copyright \u00A9 %1 Velmora. Alle Rechte vorbehalten.")},
    };
    for (const auto &language : languages) {
        SCOPED_TRACE(language.file ? language.file : "built-in");
        const ScopedShippedLanguage shipped(language.file);
        ASSERT_TRUE(shipped.loaded());
        box.reset(CreateForm<TABox>());
        auto *line = box->findChild<QLabel *>(QStringLiteral("bannerLine"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), language.line);
        const QString comments = box->Comments->text();
        EXPECT_TRUE(comments.startsWith(language.commentsStart)) << comments.toStdString();
        EXPECT_TRUE(comments.endsWith(language.commentsEnd.arg(TAppInfo::getYear()))) << comments.toStdString();
    }
}

// Pictures of the about box's pages with the installed documents, for a person to look at:
// run with --gtest_also_run_disabled_tests; they go to the test root's "pictures" folder.
TEST_F(AboutBox, DISABLED_WritesPictures)
{
    for (const char *name : {"whatsnew.txt", "license.htm"})
        QFile::copy(QStringLiteral(ZANDREL_BIN_DIR "/") + QLatin1String(name), install + QLatin1String(name));
    const QString folder = testenv::root() + QStringLiteral("/pictures/");
    QDir().mkpath(folder);
    for (int page = 0; page < 3; ++page) {
        box->PageControl->setCurrentIndex(page);
        pump();
        EXPECT_TRUE(box->grab().save(folder + QStringLiteral("about-%1.png").arg(page)));
    }
}
