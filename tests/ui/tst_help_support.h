#pragma once
// Helpers of the help, tips, about and e-mail tests: what the desktop and the help viewer
// were asked to open, and a small main window whose install folder is a test folder.

#include "platform/HelpViewer.h"
#include "tst_defaultmain_support.h"
#include "ui/TipOfTheDay.h"
#include "ui/defaultmain.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace uitest {

// Records every address the desktop is asked to open (web pages, mail links, documents)
// through QDesktopServices' URL handlers, and every help page through the help viewer's
// opener.
class OpenedRecorder : public QObject
{
    Q_OBJECT
public:
    OpenedRecorder()
    {
        for (const char *scheme : schemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
        platform::HelpViewer::setOpener([this](const QUrl &url) {
            helpPages << url;
            return true;
        });
    }
    ~OpenedRecorder() override
    {
        for (const char *scheme : schemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        platform::HelpViewer::setOpener({});
    }
    QList<QUrl> urls;
    QList<QUrl> helpPages;

public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }

private:
    static constexpr const char *schemes[] = {"http", "https", "mailto", "file"};
};

// The base main window with the smallest product part; its attachments are those the test
// puts into `attachments`.
class THelpTestForm : public TdefaultForm
{
public:
    THelpTestForm() { setCommandLine({}); }
    void saveSettings(TSettingsBase *) override {}
    TEmailAttachments attachments;
    QString applicationName = QStringLiteral("Microsoft Excel");
    QString applicationVersion = QStringLiteral("16.0");
    TfTipOfTheDay *tipStrip() const { return findChild<TfTipOfTheDay *>(); }
    QWidget *bottomPanel() const { return findChild<QWidget *>(QStringLiteral("pnlBottom")); }

protected:
    void createAppInfo() override { CreateZandrelAppInfo(); }
    void prepareEmailAttachments(TEmailAttachments &files, QString &name, QString &version) override
    {
        files = attachments;
        name = applicationName;
        version = applicationVersion;
    }
    void terminateApplication() override {}
};

// A main-window test whose program lives in a folder of its own (the install folder), so that
// the installed documents, help pages and configuration are the test's.
class InstalledProgramTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        install = testenv::makeTempDir(QStringLiteral("install")) + QLatin1Char('/');
        SetRunningModuleFileName(install + QStringLiteral("zandrel"));
    }
    std::unique_ptr<THelpTestForm> makeForm()
    {
        FreeAppInfo();
        std::unique_ptr<THelpTestForm> form(new THelpTestForm);
        form->afterConstruction();
        pump(); // afterCreate
        return form;
    }
    QString install; // ends with "/"
};

} // namespace uitest
