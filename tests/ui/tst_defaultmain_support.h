#pragma once
// A world for main-window tests: the settings classes registered, the program seen as
// "zandrel", an empty in-memory registry, fresh file registries and application information,
// and a scripted dialog presenter.

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/LangUtils.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/ZqApplication.h"
#include "foundation/gui/FormInfo.h"
#include "platform/LegacyRegistry.h"
#include "settings/FileRegistry.h"
#include "settings/settings.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace uitest {

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSettingsClasses();
        SetRunningModuleFileName(QStringLiteral("/usr/bin/zandrel"));
        InitZqApplication();
        store = std::make_shared<platform::MemoryRegistryStore>();
        platform::setDefaultRegistryStore(store);
        freshStart();
        dir = testenv::makeTempDir(QStringLiteral("mainwindow"));
        // A language file for the user's language, so that no window announces a missing one
        // (a delayed message that would show after the test has gone).
        languageFolder() = testenv::makeTempDir(QStringLiteral("languages")) + QLatin1Char('/');
        for (const QString &name : {LocalLanguageName(), QStringLiteral("English")})
            testenv::writeFile(languageFolder() + name + QStringLiteral(".ini"), "[global]\r\n");
        previousLanguageFolder = UserLanguageFolderHook;
        UserLanguageFolderHook = [] { return languageFolder(); };
    }
    static QString &languageFolder()
    {
        static QString folder;
        return folder;
    }
    // The program's first run for this user: no per-user data, nothing cached.
    static void freshStart()
    {
        ClearFileRegistryCache();
        FreeAppInfo();
        QFile::remove(TSerializableObject::GetRegistryFileName(
            GetCompanyNameHook() + QStringLiteral("\\") + GetApplicationNameHook() + QStringLiteral("\\application.info"),
            frftUser));
    }
    void TearDown() override
    {
        UserLanguageFolderHook = previousLanguageFolder;
        FreeAppInfo();
        ClearFileRegistryCache();
        platform::setDefaultRegistryStore(nullptr);
        SetRunningModuleFileName(QString());
    }

    // The next dialog answers: a message dialog gets `answer`; a file dialog gets `file`
    // chosen (OK) or, with an empty name, Cancel.
    void answerFileDialog(const QString &file)
    {
        fileAnswers << file;
        presenter.whileShown = [this](const TDialogRequest &request) {
            if (request.kind != TDialogRequest::Form || fileAnswers.isEmpty())
                return;
            if (auto *dialog = qobject_cast<QFileDialog *>(request.form))
                dialog->selectFile(fileAnswers.takeFirst());
        };
    }
    // Presenter answer list for a mix of message dialogs and file dialogs, in order.
    void script(std::initializer_list<int> answers) { presenter.answers = answers; }

    // Texts of every message shown so far.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto &s : presenter.shown)
            texts << s.request.text;
        return texts;
    }

    // A settings file whose FileType tells it apart.
    QString settingsFile(const QString &name, const QString &fileType)
    {
        std::unique_ptr<TSettings> s(create<TSettings>());
        s->FileType = fileType;
        const QString path = dir + QLatin1Char('/') + name;
        s->saveToFile(path);
        return path;
    }

    static void pump()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    std::shared_ptr<platform::MemoryRegistryStore> store;
    TLanguageFolderFunc previousLanguageFolder = nullptr;
    TScopedFakeDialogPresenter presenter;
    QStringList fileAnswers;
    QString dir;
};

// The status windows that runs leave for the user (deleting one may take others with it).
inline void closeStatusWindows()
{
    QList<QPointer<QWidget>> statusWindows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("TTstatusForm"))
            statusWindows << w;
    for (const QPointer<QWidget> &w : statusWindows)
        delete w.data();
}

// The screen's available area the windows are placed in, for one test: windows are kept inside
// it, and the platform's own screen may be smaller than a test's window.
class ScreenArea
{
public:
    explicit ScreenArea(const QRect &area) : m_previous(FormInfoScreenAreaHook)
    {
        s_area = area;
        FormInfoScreenAreaHook = [] { return s_area; };
    }
    ~ScreenArea() { FormInfoScreenAreaHook = m_previous; }
    ScreenArea(const ScreenArea &) = delete;
    ScreenArea &operator=(const ScreenArea &) = delete;

private:
    static inline QRect s_area;
    TScreenAreaFunc m_previous;
};

} // namespace uitest
