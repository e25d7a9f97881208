// The base of the program's windows: creation order, translation at creation, the choice of
// the language file by the managing window, and the language and log-level dialogs.

#include "foundation/core/DialogPresenter.h"
#include "foundation/gui/FBaseForm.h"
#include "foundation/gui/FLogLevelDlg.h"
#include "foundation/core/LangUtils.h"
#include "foundation/gui/langForm.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"
#include "tst_appinfo_env.h"
#include "tst_guibridge_support.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QSlider>

#include <gtest/gtest.h>

#include <memory>

using guitest::processUntil;

namespace {

// Shared record of creation steps written by all three window levels and cleared in each
// BaseFormTest SetUp.
QStringList g_steps;

// A three-level chain of windows; each level records its part of creation.
class TLevel1Form : public TBaseForm
{
public:
    // The object names "LevelForm" and "lblText" and the class name TLevelForm from vclClassName
    // are the keys a language file uses: the section [TLevelForm] with LevelForm.Caption and
    // lblText.Caption (see languageFile).
    explicit TLevel1Form(QWidget *owner = nullptr) : TBaseForm(owner)
    {
        setObjectName(QStringLiteral("LevelForm"));
        setWindowTitle(QStringLiteral("Levels"));
        lblText = new QLabel(QStringLiteral("Built-in"), this);
        lblText->setObjectName(QStringLiteral("lblText"));
        g_steps << QStringLiteral("construct");
    }
    QString vclClassName() const override { return QStringLiteral("TLevelForm"); }
    QLabel *lblText;

protected:
    void formCreate() override
    {
        g_steps << QStringLiteral("1");
        TBaseForm::formCreate();
    }
    // It records the label text at the moment the hook runs, showing whether translation has
    // already been applied.
    void AfterLanguageLoaded() override { g_steps << QStringLiteral("loaded:") + lblText->text(); }
};

class TLevel2Form : public TLevel1Form
{
protected:
    // Each level logs before and after calling its base, so g_steps shows how the calls nest.
    void formCreate() override
    {
        g_steps << QStringLiteral("2 before");
        TLevel1Form::formCreate();
        g_steps << QStringLiteral("2 after");
    }
};

class TLevel3Form : public TLevel2Form
{
public:
    // Set by a test before afterConstruction. manage makes this the window that picks the
    // process's language file, and a non-empty configured is passed to SetLanguage.
    bool manage = false;
    QString configured;

protected:
    void formCreate() override
    {
        g_steps << QStringLiteral("3 before");
        TLevel2Form::formCreate();
        g_steps << QStringLiteral("3 after");
        // Both are set after the base handlers return but before translation runs, so the language
        // chosen here is the one applied.
        if (!configured.isEmpty())
            SetLanguage(configured);
        FManageLanguage = manage;
    }
};

// A private language folder, the local language and the global loader for one test.
class BaseFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_steps.clear();
        g_folder = testenv::makeTempDir(QStringLiteral("languages")) + QLatin1Char('/');
        m_previousHook = UserLanguageFolderHook;
        UserLanguageFolderHook = [] { return g_folder; };
    }
    void TearDown() override
    {
        UserLanguageFolderHook = m_previousHook;
        // m_locale was default-constructed with the fixture and so holds the default locale from
        // before the test. The global string loader is cleared so no test inherits another's
        // translations.
        QLocale::setDefault(m_locale);
        SetStringLoader(nullptr);
    }
    static void languageFile(const QString &name, const QString &caption)
    {
        // Translates the window caption to caption and the label to caption followed by " text".
        testenv::writeFile(g_folder + name, QStringLiteral("[TLevelForm]\nLevelForm.Caption=%1\nlblText.Caption=%1 text\n")
                                                .arg(caption)
                                                .toUtf8());
    }

    static QString g_folder;
    // Records dialog requests and answers them from a script instead of showing real dialogs.
    TScopedFakeDialogPresenter fake;

private:
    TLanguageFolderFunc m_previousHook = nullptr;
    QLocale m_locale;
};
QString BaseFormTest::g_folder;

TEST_F(BaseFormTest, CreationRunsTheHandlersAroundTheirBasesThenTranslatesThenAnnounces)
{
    languageFile(QStringLiteral("German.ini"), QStringLiteral("Ebenen"));
    SetStringLoader(std::make_shared<TStringLoader>(g_folder + QStringLiteral("German.ini")));
    std::unique_ptr<TLevel3Form> form(CreateForm<TLevel3Form>());
    // Construction comes first, then formCreate from the most derived level inward, then
    // translation from the loader, and last AfterLanguageLoaded, which already sees "Ebenen text".
    EXPECT_EQ(g_steps, QStringList({"construct", "3 before", "2 before", "1", "2 after", "3 after", "loaded:Ebenen text"}));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ebenen"));
}

TEST_F(BaseFormTest, WindowWithoutLanguageFileKeepsItsBuiltInTexts)
{
    // No loader is set, so both texts keep the values given in the constructor.
    std::unique_ptr<TLevel3Form> form(CreateForm<TLevel3Form>());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Levels"));
    EXPECT_EQ(g_steps.last(), QStringLiteral("loaded:Built-in"));
}

// The managing window picks the process's language file. A configured name without a file
// falls back to what was found and says so three seconds later; a language that only came
// from the locale falls back quietly. Without any file the built-in texts are English, and
// English is the language kept, however it was chosen.
TEST_F(BaseFormTest, ManagingWindowPicksTheLanguageFile)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale french(QLocale::French, QLocale::France);
    QLocale::setDefault(english);
    // This is the name LocalLanguage reports for English while English is the default locale,
    // which is the fallback when "Klingon" has no file.
    const QString englishName = LocalLanguage().Name;
    const QString builtIn = QStringLiteral("English");
    const struct
    {
        QLocale locale;
        const char *configured;
        const char *file; // null: no language file at all
        QString language;
        QString caption;
        QString announced; // the language named in the message; null: no message
    } cases[] = {
        // German Windows: the file found belongs to "German - Austria", which begins with German.
        {german, "", "German.ini", QStringLiteral("German"), QStringLiteral("Ebenen"), QString()},
        // A language that only came from the locale ("C", French) and has no file: the built-in
        // English texts, without a word.
        {QLocale::c(), "", nullptr, builtIn, QStringLiteral("Levels"), QString()},
        {french, "", nullptr, builtIn, QStringLiteral("Levels"), QString()},
        {english, "Klingon", "en.ini", englishName, QStringLiteral("Ebenen"), englishName},
        {english, "Klingon", nullptr, builtIn, QStringLiteral("Levels"), builtIn},
    };
    QStringList messages;
    for (const auto &c : cases) {
        SCOPED_TRACE(QLocale::languageToString(c.locale.language()).toStdString() + " " + c.configured);
        // A fresh folder per case, seen by the language-folder hook through g_folder.
        g_folder = testenv::makeTempDir(QStringLiteral("languages")) + QLatin1Char('/');
        if (c.file)
            languageFile(QLatin1String(c.file), QStringLiteral("Ebenen"));
        QLocale::setDefault(c.locale);
        // The window is built with new and afterConstruction instead of CreateForm, so manage and
        // configured are set before formCreate runs.
        auto *form = new TLevel3Form;
        std::unique_ptr<TLevel3Form> owner(form);
        form->manage = true;
        form->configured = QLatin1String(c.configured);
        form->afterConstruction();
        EXPECT_EQ(form->Language(), c.language);
        EXPECT_EQ(form->windowTitle(), c.caption);
        // The process's texts now come from that file too.
        EXPECT_EQ(GetStringLoader()->myIsLibrary(), c.file == nullptr);
        // Only the "Klingon" cases expect a message, collected in case order.
        if (!c.announced.isNull())
            messages << QStringLiteral("Configured language name \"Klingon\" does not have an existing corresponding "
                                       "language file. Using language \"%1\" instead.")
                            .arg(c.announced);
    }
    // No message is shown while the windows are created. processUntil then runs the event loop for
    // up to 7000 ms until enough have arrived, even though every window has been destroyed by
    // then.
    EXPECT_TRUE(fake.shown.isEmpty());
    processUntil([&] { return fake.shown.size() >= messages.size(); }, 7000);
    ASSERT_EQ(fake.shown.size(), messages.size());
    // Only the end of each text is compared, so any prefix before the message does not matter.
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(fake.shown[i].request.text.endsWith(messages[i])) << qPrintable(fake.shown[i].request.text);
}

TEST_F(BaseFormTest, PreviousNamesAnswerForRecordedNamesOnly)
{
    std::unique_ptr<TLevel1Form> form(CreateForm<TLevel1Form>());
    form->SetPreviousName(QStringLiteral("VelmoraontheWeb1"), QStringLiteral("old1"));
    form->SetPreviousName(QStringLiteral("VelmoraontheWeb1"), QStringLiteral("old2"));
    EXPECT_EQ(form->GetPreviousName(QStringLiteral("VelmoraontheWeb1")), QStringLiteral("old2"));
    EXPECT_EQ(form->GetPreviousName(QStringLiteral("lblText")), QStringLiteral("lblText"));
}

TEST_F(BaseFormTest, LogLevelDialogGivesTheTrackBarOnOkOnly)
{
    for (int answer : {int(mrOk), int(mrCancel)}) {
        int shownAt = -1;
        // Runs while the dialog is up: it notes the slider's starting position and then moves it
        // to llDebug.
        fake.whileShown = [&](const TDialogRequest &r) {
            auto *slider = r.form->findChild<QSlider *>(QStringLiteral("tbLogLevel"));
            shownAt = slider->value();
            slider->setValue(llDebug);
        };
        fake.answers = {answer};
        const TLogLevel result = TBaseForm::ShowLogLevelDialog(llInfo);
        // llInfo puts the slider at position 3.
        EXPECT_EQ(shownAt, 3);
        // OK returns the slider's level, and Cancel returns the level passed in.
        EXPECT_EQ(result, answer == mrOk ? llDebug : llInfo);
    }
}

// The language dialog over an installation's language files.
class LanguageDialogTest : public AppInfoTest
{
protected:
    void SetUp() override
    {
        AppInfoTest::SetUp();
        // The counter gives each test its own program name and so a new user folder, which the
        // install's language files are copied into on first use.
        static int run = 0;
        // Each test its own user folder, filled from the installation on first use.
        program = QStringLiteral("LangTest%1").arg(++run);
        createAppInfo(program);
        m_locale = QLocale();
        // English (US) is fixed as the default so fallbacks to the user's own language are
        // predictable. The previous default is restored in TearDown before the base teardown.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        AppInfoTest::TearDown();
    }
    void installLanguages(const QStringList &names)
    {
        for (const QString &name : names)
            testenv::writeFile(install + QStringLiteral("/Languages/") + name, "[global]\n");
    }
    QStringList listed(TTLangForm &dlg)
    {
        QStringList texts;
        for (int i = 0; i < dlg.languages->count(); ++i)
            texts << dlg.languages->item(i)->text();
        return texts;
    }

    QString program;
    TScopedFakeDialogPresenter fake;

private:
    QLocale m_locale;
};

TEST_F(LanguageDialogTest, ListShowsFileNamesAndCodesAsLanguageNames)
{
    // Only .ini files are listed. A plain file name shows as is, a bare code shows as that code's
    // language name, and "French.fr-CA.ini" shows under the name for fr-CA rather than "French".
    // The list is sorted.
    installLanguages({"German.ini", "de-DE.ini", "French.fr-CA.ini", "English.ini", "notes.txt"});
    std::unique_ptr<TTLangForm> dlg(CreateForm<TTLangForm>());
    QStringList expected{QStringLiteral("German"), LanguageByCode(QStringLiteral("de-DE")).Name,
                         LanguageByCode(QStringLiteral("fr-CA")).Name, QStringLiteral("English")};
    expected.sort();
    EXPECT_EQ(listed(*dlg), expected);
    // Its placement keeps the size only; the dialog opens centred.
    EXPECT_EQ(dlg->Position(), poScreenCenter);
    // The files were copied into the user's language folder.
    EXPECT_TRUE(QFileInfo::exists(GetAppInfo()->UserLanguageFolder() + QStringLiteral("French.fr-CA.ini")));

    // Matching ignores case, and getLanguage returns the spelling shown in the list.
    dlg->setLanguage(QStringLiteral("GERMAN"));
    EXPECT_EQ(dlg->getLanguage(), QStringLiteral("German"));
    // Not in the list: the item of the user's own language, else English.
    dlg->setLanguage(QStringLiteral("Klingon"));
    EXPECT_EQ(dlg->getLanguage(), QStringLiteral("English"));
}

TEST_F(LanguageDialogTest, UnknownCultureCodeInAFileNameKeepsTheDialogFromShowing)
{
    // The unknown code in "German.xx-YY.ini" makes ShowLanguageDialog throw before any dialog is
    // requested.
    installLanguages({"German.ini", "German.xx-YY.ini"});
    TBaseForm owner;
    try {
        ShowLanguageDialog(owner, {});
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot find language by code xx-YY"));
    }
    EXPECT_TRUE(fake.shown.isEmpty());
}

TEST_F(LanguageDialogTest, ChoosingAnotherLanguageAnnouncesItOnce)
{
    installLanguages({"German.ini", "French.fr-CA.ini"});
    const QString french = LanguageByCode(QStringLiteral("fr-CA")).Name;
    // The same language in another case with OK is not announced. Choosing French after German, or
    // after no language, is announced. Cancel keeps the old language silently.
    const struct
    {
        const char *before;
        const char *choose; // null: keep the preselected entry
        int answer;
        QString after;
        bool announced;
    } cases[] = {
        {"GERMAN", nullptr, mrOk, QStringLiteral("German"), false},
        {"German", "French", mrOk, french, true},
        {"", "French", mrOk, french, true},
        {"German", "French", mrCancel, QStringLiteral("German"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + (c.choose ? c.choose : "same"));
        fake.shown.clear();
        fake.answers = {c.answer};
        // Picks the entry by prefix, which must match exactly one item. It does nothing for a null
        // choose, keeping the preselected entry.
        fake.whileShown = [&](const TDialogRequest &r) {
            auto *dlg = qobject_cast<TTLangForm *>(r.form);
            if (!dlg || !c.choose)
                return;
            const auto items = dlg->languages->findItems(QLatin1String(c.choose), Qt::MatchStartsWith);
            ASSERT_EQ(items.size(), 1);
            dlg->languages->setCurrentItem(items[0]);
        };
        TBaseForm owner;
        owner.SetLanguage(QLatin1String(c.before));
        ShowLanguageDialog(owner, {});
        EXPECT_EQ(owner.Language(), c.after);
        // The language dialog itself is always the first request, and a change of language adds a
        // second telling the user to exit.
        ASSERT_EQ(fake.shown.size(), c.announced ? 2 : 1);
        if (c.announced)
            EXPECT_EQ(fake.shown[1].request.text,
                      QStringLiteral("You must exit %1 before the new language will take effect").arg(program));
    }
}

TEST_F(LanguageDialogTest, OnlineLinkCallsTheEventWithTheLink)
{
    installLanguages({"German.ini"});
    std::unique_ptr<TTLangForm> dlg(CreateForm<TTLangForm>());
    QObject *sender = nullptr;
    dlg->event = [&](QObject *s) { sender = s; };
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Releasing the left button over online calls event with online itself as the sender, and the
    // test checks its "Tag" property.
    QCoreApplication::sendEvent(dlg->online, &release);
    ASSERT_EQ(sender, dlg->online);
    EXPECT_EQ(sender->property("Tag").toInt(), 13);
}

} // namespace
