// The program in German: every window is walked offscreen, built once without a language file
// and once with the shipped German one, and every text a person can see (captions, tab texts,
// headings, item lists, tool tips, window titles, menu entries) that is still the English
// text is reported with the key that would translate it.

#include "ui/main.h"

#include "engine/checkOfficeApp.h"
#include "engine/officeReplace.h"
#include "engine/officeThread.h"
#include "engine/statusform.h"
#include "settings/SearchLine.h"
#include "foundation/gui/WidgetsDialogPresenter.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/gui/FormInfo.h"
#include "foundation/gui/langForm.h"
#include "foundation/gui/FLogLevelDlg.h"
#include "platform/rtl/DateTime.h"
#include "sharepoint/SharePointAuthForm.h"
#include "support/SheetServer.h"
#include "tst_defaultmain_support.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/about.h"
#include "ui/searchLinesModel.h"
#include "ui/searchLinesPage.h"
#include "ui/updateForm.h"
#include "ui/ribbon/RibbonMarkup.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <iostream>
#include <QTreeView>

using uitest::closeStatusWindows;
using uitest::MainWindowTest;
using uitest::ScreenArea;

namespace {

const QString shippedLanguages = QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/Languages"));
const QString shippedSamples = QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/Samples"));

// Texts that differ only in their numbers (counts, times) are the same text.
QString withoutNumbers(QString text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    return text.replace(digits, QStringLiteral("#"));
}

// A text as a person reads it: accelerator marks gone, blanks trimmed.
QString readable(QString text)
{
    text.replace(QLatin1String("&&"), QString(QChar(0xFFFF))).remove(QLatin1Char('&'));
    text.replace(QChar(0xFFFF), QLatin1Char('&'));
    return text.simplified();
}

// Texts that are the same in both languages: names, numbers, codes and file patterns, and
// the few words German writes as English does.
bool sameInBothLanguages(const QString &text)
{
    static const QRegularExpression noWords(QStringLiteral("^[^A-Za-z]*$"));
    static const QRegularExpression pattern(QStringLiteral("^[*?.;\\w ]*\\*[*?.;\\w ]*$")); // "*.xml", "*.wk?"
    // An insert code on its own ("^p", "[!x-z]", "{n,m}"): a code character and no word.
    static const QRegularExpression code(QStringLiteral("^[\\^\\[\\]{}<>@?*!(),\\w-]{0,8}$"));
    static const QRegularExpression codeCharacter(QStringLiteral("[\\^\\[\\]{}<>@?*!]"));
    static const QRegularExpression versionCaption(QStringLiteral("^\\S+ - v[0-9.]+ : \\w+$"));
    static const QStringList names = {
        QStringLiteral("Zandrel"), QStringLiteral("Microsoft Excel"), QStringLiteral("Excel 98"),
        QStringLiteral("Excel 2000"), QStringLiteral("Excel 2002"), QStringLiteral("Excel XP"),
        QStringLiteral("Excel 2007"), QStringLiteral("N"), QStringLiteral("OK"), QStringLiteral("Import"),
        QStringLiteral("Export"), QStringLiteral("ISO"), QStringLiteral("SharePoint"), QStringLiteral("Tressel"),
        QStringLiteral("FAQ"), QStringLiteral("Forum"), QStringLiteral("Details"), QStringLiteral("Name"), QStringLiteral("Status"),
        QStringLiteral("Version"), QStringLiteral("Info"), QStringLiteral("Start")};
    return noWords.match(text).hasMatch() || versionCaption.match(text).hasMatch() || pattern.match(text).hasMatch() || (code.match(text).hasMatch() && codeCharacter.match(text).hasMatch()) ||
           names.contains(text) || text.startsWith(QLatin1String("Zandrel ")) ||
           text.contains(QLatin1String("Velmora"));
}

struct Seen
{
    QString where; // section and component, to find the key
    QString text;
};

void addText(QList<Seen> &out, const QObject *o, const char *what, const QString &raw)
{
    const QString text = readable(raw);
    if (text.isEmpty())
        return;
    const QWidget *window = o->isWidgetType() ? static_cast<const QWidget *>(o)->window() : nullptr;
    const QString section = window ? QString::fromLatin1(window->metaObject()->className()) : QString();
    out.append({section + QLatin1Char('/') + o->objectName() + QLatin1Char('.') + QLatin1String(what), text});
}

// Every text of the window's visible widgets, its menus and its window title.
QList<Seen> visibleTexts(QWidget *window)
{
    QList<Seen> out;
    addText(out, window, "Caption", window->windowTitle());
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        if (!w->isVisible() && !qobject_cast<QMenu *>(w))
            continue;
        if (!w->toolTip().isEmpty())
            addText(out, w, "Hint", w->toolTip());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            addText(out, w, "Caption", b->text());
        else if (auto *l = qobject_cast<QLabel *>(w))
            addText(out, w, "Caption", Qt::mightBeRichText(l->text()) ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            addText(out, w, "Caption", g->title());
        else if (auto *t = qobject_cast<QTabBar *>(w)) {
            // A tab widget's tab is translated as its page's caption.
            auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget());
            for (int i = 0; i < t->count(); ++i)
                addText(out, tabs ? static_cast<QObject *>(tabs->widget(i)) : w, tabs ? "Caption" : "tab", t->tabText(i));
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < c->count(); ++i)
                if (c->isEnabled() || i == c->currentIndex())
                    addText(out, w, "items", c->itemText(i));
        } else if (auto *list = qobject_cast<QListWidget *>(w)) {
            for (int i = 0; i < list->count(); ++i)
                addText(out, w, "items", list->item(i)->text());
        } else if (auto *h = qobject_cast<QHeaderView *>(w)) {
            for (int i = 0; h->model() && i < h->count(); ++i)
                if (!h->isSectionHidden(i))
                    addText(out, w->parentWidget(), "column",
                            h->model()->headerData(i, h->orientation(), Qt::DisplayRole).toString());
        } else if (auto *m = qobject_cast<QMenu *>(w)) {
            for (QAction *a : m->actions())
                if (a->isVisible())
                    addText(out, a, "Caption", a->text());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            addText(out, w, "placeholder", e->placeholderText());
        } else if (auto *d = qobject_cast<QDateTimeEdit *>(w)) {
            addText(out, w, "date", d->text());
        } else if (auto *bar = qobject_cast<QStatusBar *>(w)) {
            addText(out, w, "message", bar->currentMessage());
        }
        // Text boxes hold what the user typed or documents (release notes, found text): content,
        // not texts of the program.
    }
    return out;
}

// The rows of a result list, children included.
void addRows(QList<Seen> &out, QAbstractItemView *list, const QModelIndex &parent = {})
{
    const QAbstractItemModel *model = list->model();
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        addText(out, list, "row", index.data().toString());
        addRows(out, list, index);
    }
}

void pump()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The texts of a window on each page of each of its tab bars.
QList<Seen> walk(QWidget *window)
{
    window->show();
    pump();
    QList<Seen> out = visibleTexts(window);
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        const int was = bar->currentIndex();
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            pump();
            out += visibleTexts(window);
        }
        bar->setCurrentIndex(was);
    }
    return out;
}

// A status window's texts with the rows of its lists.
QList<Seen> statusTexts(TTstatusForm *status)
{
    QList<Seen> out = walk(status);
    for (QTreeView *list : status->findChildren<QTreeView *>())
        if (list->window() == status) // not the file dialog's
            addRows(out, list);
    return out;
}

// The standard question the program asks (Yes, No, Cancel), as it builds it.
TMessageBoxForm confirmation(const QString &text)
{
    TDialogRequest request;
    request.kind = TDialogRequest::MessageDialog;
    request.type = mtConfirmation;
    request.buttons = mbYes | mbNo | mbCancel;
    request.text = text;
    return BuildMessageBox(request);
}

// The texts of the standard question.
QList<Seen> question(const QString &text)
{
    TMessageBoxForm form = confirmation(text);
    return walk(form.box.get());
}

class TWalkedForm1 : public TForm1
{
public:
    TWalkedForm1() { setCommandLine({}); }

    // A replace run of the product's engine over one workbook with one line, started as the
    // Replace button starts it; the status window of the run.
    TTstatusForm *startReplaceRun(const QString &workbook, const QString &find, const QString &replace)
    {
        TSearchLinesModel *grid = actionsPage->model();
        QSet<const TSearchLineBase *> keep;
        for (int i = 0; i < settings()->lineCount(); ++i)
            keep.insert(settings()->line(i));
        grid->clear(keep);
        auto *line = qobject_cast<TSearchLineBase *>(FindSerializableClass(QStringLiteral("TSearchLine")).factory());
        line->Search_Box = find;
        line->Replace_Box = replace;
        grid->insertLine(0, line);
        ListOfFiles->setPlainText(workbook);
        setFileMode(2);
        btnReplace->click();
        return FOfficeThread ? dynamic_cast<TTstatusForm *>(FOfficeThread->statusForm.load()) : nullptr;
    }
    // Waits for the run to end and the window to take its end.
    void finishRun()
    {
        QPointer<TOfficeThread> run(FOfficeThread);
        if (run)
            EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(run.data(), 60000));
        for (int i = 0; i < 100 && (run || threadCount > 0); ++i)
            QApplication::processEvents();
    }
};


class GermanWindows : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        registerRibbonMarkup();
        SetRibbonMarkupFolder(QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/ribbon")));
    }
    void TearDown() override
    {
        SetRibbonMarkupFolder(QString());
        SetStringLoader(std::make_shared<TStringLoader>(QString()));
        SetToolkitLanguage(QString()); // later tests see the toolkit in English
        MainWindowTest::TearDown();
    }

    // Sets the language a user chose earlier, as the main window finds it at start.
    void chooseLanguage(const QString &name)
    {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora\\Zandrel"), true));
        reg.WriteString(QStringLiteral("Language"), name);
    }

    // The main window's placement as an earlier run kept it; a null one: none kept (a first
    // start).
    static void keepMainPlacement(const QRect &placement)
    {
        QWidget earlier;
        earlier.setObjectName(QStringLiteral("Form1"));
        auto *kept = new TFormInfo(&earlier);
        kept->defaultValues();
        QFile::remove(kept->DataFileName());
        freshStart();
        if (placement.isNull())
            return;
        kept->Load();
        earlier.move(placement.topLeft());
        earlier.resize(placement.size());
        kept->Save();
    }

    // What a start in German or in English finds: the placement kept from an earlier run.
    void prepareStart(bool german, const QRect &kept = {})
    {
        keepMainPlacement(kept);
        if (german) {
            QFile::copy(shippedLanguages + QStringLiteral("/de-DE.ini"), languageFolder() + QStringLiteral("de-DE.ini"));
            chooseLanguage(QStringLiteral("German"));
        }
    }
    // A start in German or in English, with the placement kept from an earlier run.
    std::unique_ptr<TWalkedForm1> start(bool german, const QRect &kept = {})
    {
        prepareStart(german, kept);
        std::unique_ptr<TWalkedForm1> form(CreateForm<TWalkedForm1>());
        pump();
        return form;
    }
    // Back to English after a start.
    static void endStart(std::unique_ptr<TWalkedForm1> &form)
    {
        form.reset();
        SetStringLoader(std::make_shared<TStringLoader>(QString()));
        SetToolkitLanguage(QString());
    }

    // Every window of the program in the language the main window loads.
    // With writeBack, every text that the language file lacks is written into it.
    QList<Seen> allWindows(bool writeBack = false)
    {
        freshStart();
        std::unique_ptr<TWalkedForm1> form(CreateForm<TWalkedForm1>());
        if (writeBack) {
            GetStringLoader()->setWriteBack(true);
            form->updateFormLanguage();
        }
        form->resize(1100, 900);
        QList<Seen> texts = walk(form.get());
        // The help panel sits inside the main window but translates itself from its own section.
        EXPECT_NE(form->helpPanel(), nullptr);
        {
            std::unique_ptr<TTstatusForm> status(CreateForm<TTstatusForm>());
            status->setJobType(false, true);
            texts += walk(status.get());
            // The progress texts of a run: while a workbook opens, then while it is searched.
            status->shared()->startTime = Now() - 83.4 / 86400.0;
            status->shared()->scans = 6;
            for (const bool opening : {true, false}) {
                status->shared()->openingDoc = opening;
                status->progressTimerTimer();
                texts += visibleTexts(status.get());
            }
        }
        texts += runWindows(*form);
        {
            std::unique_ptr<TQueryReplace> prompt(CreateForm<TQueryReplace>());
            texts += walk(prompt.get());
        }
        {
            std::unique_ptr<TcheckOffice> unresponsive(CreateForm<TcheckOffice>(nullptr));
            texts += walk(unresponsive.get());
        }
        {
            std::unique_ptr<TTLangForm> languages(CreateForm<TTLangForm>());
            texts += walk(languages.get());
        }
        {
            std::unique_ptr<TABox> about(CreateForm<TABox>());
            texts += walk(about.get());
        }
        {
            std::unique_ptr<TupdateForm> update(CreateForm<TupdateForm>(nullptr));
            update->setAttribute(Qt::WA_DeleteOnClose, false);
            texts += walk(update.get());
            // While the request runs, its OK button aborts it.
            update->setRequesting(true);
            texts += visibleTexts(update.get());
            update->setRequesting(false);
        }
        {
            std::unique_ptr<TfrmSharePointAuth> signIn(CreateForm<TfrmSharePointAuth>());
            texts += walk(signIn.get());
        }
        texts += question(QStringLiteral("?"));
        return texts;
    }

    // The status window after a replace run that changed a workbook, and after a run that
    // was cancelled.
    QList<Seen> runWindows(TWalkedForm1 &form)
    {
        QList<Seen> texts;
        sheettest::installSheetServer();
        const QString book = dir + QStringLiteral("/Sample1.xlsx");
        QFile::remove(book);
        EXPECT_TRUE(QFile::copy(shippedSamples + QStringLiteral("/Sample1.xlsx"), book));
        QFile::setPermissions(book, QFile::permissions(book) | QFile::WriteOwner);

        TTstatusForm *done = form.startReplaceRun(book, QStringLiteral("colour"), QStringLiteral("color"));
        EXPECT_NE(done, nullptr);
        form.finishRun();
        if (done) {
            EXPECT_EQ(done->cancelKind(), TTstatusForm::ckOK);
            texts += statusTexts(done);
            done->backups().clear();
        }
        closeStatusWindows();

        // Cancelled before the run could take its end: the question is answered Yes.
        TTstatusForm *cancelled = form.startReplaceRun(book, QStringLiteral("color"), QStringLiteral("colour"));
        EXPECT_NE(cancelled, nullptr);
        if (cancelled) {
            presenter.defaultAnswer = mrYes;
            cancelled->cancelButtonClick();
            EXPECT_EQ(cancelled->cancelKind(), TTstatusForm::ckClose);
            texts += statusTexts(cancelled);
        }
        form.finishRun();
        closeStatusWindows();
        return texts;
    }
};

TEST_F(GermanWindows, EveryTextAPersonSeesIsGerman)
{
    QSet<QString> english;
    for (const Seen &s : allWindows())
        english.insert(withoutNumbers(s.text));

    QFile::copy(shippedLanguages + QStringLiteral("/de-DE.ini"), languageFolder() + QStringLiteral("de-DE.ini"));
    chooseLanguage(QStringLiteral("German"));
    QStringList untranslated;
    for (const Seen &s : allWindows())
        if (english.contains(withoutNumbers(s.text)) && !sameInBothLanguages(s.text)
            && !untranslated.contains(s.where + " = " + s.text))
            untranslated << s.where + QStringLiteral(" = ") + s.text;
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.size() << " English texts in German windows:\n"
                                        << untranslated.join(QLatin1Char('\n')).toStdString();
}

// For translators: the language file the main window chose gets every text of every window
// written into it, and the file is printed (run with --gtest_also_run_disabled_tests).
TEST_F(GermanWindows, DISABLED_WritesEveryTextIntoAnEnglishFile)
{
    allWindows(true);
    for (const QFileInfo &file : QDir(languageFolder()).entryInfoList({QStringLiteral("*.ini")})) {
        QFile written(file.filePath());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        std::cout << "; " << file.fileName().toStdString() << "\n" << written.readAll().toStdString() << std::endl;
    }
}

// The German status window after a replace run over the installed samples, for the README
// (run with --gtest_also_run_disabled_tests).
TEST_F(GermanWindows, DISABLED_WritesThePictureOfTheGermanStatusWindow)
{
    QFile::copy(shippedLanguages + QStringLiteral("/de-DE.ini"), languageFolder() + QStringLiteral("de-DE.ini"));
    chooseLanguage(QStringLiteral("German"));
    freshStart();
    std::unique_ptr<TWalkedForm1> form(CreateForm<TWalkedForm1>());
    sheettest::installSheetServer();
    QStringList books;
    for (const char *name : {"Sample1.xlsx", "Sample2.xlsx", "Sample3.xlsx"}) {
        const QString book = dir + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(QFile::copy(shippedSamples + QLatin1Char('/') + QLatin1String(name), book));
        QFile::setPermissions(book, QFile::permissions(book) | QFile::WriteOwner);
        books << book;
    }
    TTstatusForm *status = form->startReplaceRun(books.join(QLatin1Char('\n')), QStringLiteral("colour"), QStringLiteral("color"));
    ASSERT_NE(status, nullptr);
    form->finishRun();
    status->changed->expandAll();
    status->resize(760, 420);
    pump();
    const QString docs = QStringLiteral(ZANDREL_TEST_DATA "/../../../docs/");
    EXPECT_TRUE(status->grab().save(QDir::cleanPath(docs + QStringLiteral("status-window-de.png"))));
    status->backups().clear();
    closeStatusWindows();
}

// The German window at 1,400 pixels shows each caption whole: on the ribbon (each tab), on
// each page and in the lists of its choice boxes.
TEST_F(GermanWindows, GermanCaptionsFitTheWindow)
{
    QFile::copy(shippedLanguages + QStringLiteral("/de-DE.ini"), languageFolder() + QStringLiteral("de-DE.ini"));
    chooseLanguage(QStringLiteral("German"));
    freshStart();
    const ScreenArea screen(QRect(0, 0, 1440, 960));
    std::unique_ptr<TWalkedForm1> form(CreateForm<TWalkedForm1>());
    form->resize(1400, 900);
    form->show();
    pump();
    QStringList clipped;
    const auto look = [&clipped](QWidget *window) {
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            QString text;
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                text = b->text();
            else if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap())
                text = l->text();
            else if (auto *c = qobject_cast<QComboBox *>(w); c && !c->isEditable())
                text = c->currentText();
            if (!text.isEmpty() && w->width() < w->sizeHint().width()) {
                const QString entry = w->objectName() + QStringLiteral(" \"") + readable(text) + QStringLiteral("\" ")
                                      + QString::number(w->width()) + QStringLiteral(" < ")
                                      + QString::number(w->sizeHint().width());
                if (!clipped.contains(entry))
                    clipped << entry;
            }
        }
    };
    for (QTabBar *bar : form->findChildren<QTabBar *>())
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            pump();
            look(form.get());
            // A ribbon tab scrolls sideways when its commands are wider than the window.
            for (QScrollArea *tab : form->findChildren<QScrollArea *>())
                if (tab->isVisible() && tab->objectName().endsWith(QLatin1String("Scroller"))
                    && tab->widget()->sizeHint().width() > tab->viewport()->width()
                    && !clipped.contains(tab->objectName()))
                    clipped << tab->objectName();
        }
    // The status window at the size it opens at.
    std::unique_ptr<TTstatusForm> status(CreateForm<TTstatusForm>());
    status->show();
    pump();
    look(status.get());
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    // The window's size in the status bar, as a resize shows it.
    form->resize(1400, 901);
    pump();
    auto *bar = form->findChild<QStatusBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("Breite: 1400  Höhe: 901"));
    // Paste and Insert are different commands: their German captions differ too.
    const QString paste = readable(form->findChild<QAction *>(QStringLiteral("acnPasteMenuItem"))->text());
    const auto *insert = form->findChild<QAbstractButton *>(QStringLiteral("btnInsert"));
    ASSERT_NE(insert, nullptr);
    EXPECT_NE(readable(insert->text()), paste);
}

// The captions of a status window as it is first shown.
struct StatusCaptions
{
    QString title, progressTab, foundTab, cancel, copyLog;
};

// Records the captions of each status window when it is first shown.
class StatusWindowWatcher : public QObject
{
public:
    QList<StatusCaptions> seen;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *status = qobject_cast<TTstatusForm *>(watched)) {
                auto *tabs = status->findChild<QTabWidget *>(QStringLiteral("PageControl1"));
                auto text = [status](const char *name) {
                    auto *b = status->findChild<QAbstractButton *>(QLatin1String(name));
                    return b ? readable(b->text()) : QString();
                };
                seen.append({status->windowTitle(), readable(tabs->tabText(0)), readable(tabs->tabText(1)),
                             text("cancelButton"), text("copyToClipboard")});
            }
        return false;
    }
};

class TStartedForm1 : public TForm1
{
public:
    explicit TStartedForm1(const QStringList &parameters) { setCommandLine(parameters); }
};

// Starts of one user, each in a desktop language; the last runs a search from the command line.
// The language the first start chose stays the user's language: the main window and the status
// window of the run both speak it, in either order of the desktops, and also when the run is the
// first start.
TEST_F(GermanWindows, TheFirstStartsLanguageServesEveryWindowOfTheNextStart)
{
    struct Order
    {
        const char *name;
        QList<QLocale::Language> earlier; // desktops of the starts before
        QLocale::Language second;         // the desktop of the start that runs
        const char *exitCommand; // the main window's command "E&xit"
        StatusCaptions status;
    };
    const StatusCaptions german{QStringLiteral("Dokumente werden bearbeitet..."), QStringLiteral("Fortschritt"),
                                QStringLiteral("2 Dateien mit Suchtext"), QStringLiteral("Abbrechen"),
                                QStringLiteral("Protokoll kopieren")};
    const Order orders[] = {
        {"English, then German", {QLocale::C}, QLocale::German, "Exit",
         {QStringLiteral("Processing documents..."), QStringLiteral("Progress"), QStringLiteral("2 Files with search text"),
          QStringLiteral("Cancel"), QStringLiteral("Copy log to clipboard")}},
        {"German, then English", {QLocale::German}, QLocale::C, "Beenden", german},
        {"German at once", {}, QLocale::German, "Beenden", german},
    };
    sheettest::installSheetServer();
    const QString books = dir + QStringLiteral("/books");
    QDir().mkpath(books);
    const QString book = books + QStringLiteral("/Sample1.xlsx");
    ASSERT_TRUE(QFile::copy(shippedSamples + QStringLiteral("/Sample1.xlsx"), book));
    QFile::setPermissions(book, QFile::permissions(book) | QFile::WriteOwner);
    std::unique_ptr<TSettings> job(create<TSettings>());
    job->setStartFolder(books);
    job->FileType = QStringLiteral("*.xlsx");
    job->Search_Subdir = false;
    job->addLine(TSearchLine::create2(QStringLiteral("colour"), QStringLiteral("color"), 0, 1, false, false, false, 0,
                                      65535, false, true));
    const QString jobFile = dir + QStringLiteral("/job.zdx");
    job->saveToFile(jobFile);
    job->DestroySearchLines();

    StatusWindowWatcher watcher;
    qApp->installEventFilter(&watcher);
    const QLocale desktop;
    for (const Order &order : orders) {
        SCOPED_TRACE(order.name);
        freshStart();
        QDir(languageFolder()).removeRecursively();
        QDir().mkpath(languageFolder());
        for (const char *file : {"de-DE.ini", "en-US.ini"})
            ASSERT_TRUE(QFile::copy(shippedLanguages + QLatin1Char('/') + QLatin1String(file),
                                    languageFolder() + QLatin1String(file)));
        for (const QLocale::Language earlier : order.earlier) {
            QLocale::setDefault(QLocale(earlier));
            {
                std::unique_ptr<TStartedForm1> start(CreateForm<TStartedForm1>(QStringList()));
                pump();
            }
            // The next start reads its language file afresh, as on another day.
            QFile::remove(languageFolder() + QStringLiteral("encodings.cfg"));
            ClearFileRegistryCache();
            FreeAppInfo();
        }
        QLocale::setDefault(QLocale(order.second));
        watcher.seen.clear();
        std::unique_ptr<TStartedForm1> second(
            CreateForm<TStartedForm1>(QStringList{QStringLiteral("/F=") + jobFile, QStringLiteral("/GS")}));
        pump();
        QPointer<TOfficeThread> run(second->officeThread());
        if (run)
            EXPECT_TRUE(TGUISynchronizableThread::WaitForWithEvents(run.data(), 60000));
        pump();
        EXPECT_EQ(readable(second->findChild<QAction *>(QStringLiteral("Exit1"))->text()),
                  QLatin1String(order.exitCommand));
        ASSERT_EQ(watcher.seen.size(), 1);
        const StatusCaptions &seen = watcher.seen.first();
        EXPECT_EQ(seen.title, order.status.title);
        EXPECT_EQ(seen.progressTab, order.status.progressTab);
        EXPECT_EQ(seen.foundTab, order.status.foundTab);
        EXPECT_EQ(seen.cancel, order.status.cancel);
        EXPECT_EQ(seen.copyLog, order.status.copyLog);
        closeStatusWindows();
        second.reset();
    }
    qApp->removeEventFilter(&watcher);
    QLocale::setDefault(desktop);
}

// The captions of a window that do not show whole: a button, check box, label or tab whose text
// is wider than the room its control gives it, or a control its parents cut. One line per fault.
QStringList cutCaptions(QWidget *window, const QString &where)
{
    QStringList cut;
    const auto report = [&](QWidget *w, const QString &text, int need, int room) {
        const QString line = where + QLatin1Char(' ') + w->objectName() + QStringLiteral(" \"") + readable(text)
                             + QStringLiteral("\" needs ") + QString::number(need) + QStringLiteral(", has ")
                             + QString::number(room);
        if (!cut.contains(line))
            cut << line;
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        QString text;
        int room = -1;
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            text = readable(b->text());
            room = w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width()
                   - (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
        } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(c);
            text = readable(c->text());
            room = w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
        } else if (auto *r = qobject_cast<QRadioButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(r);
            text = readable(r->text());
            room = w->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, r).width();
        } else if (auto *t = qobject_cast<QToolButton *>(w)) {
            if (!t->text().isEmpty() && t->toolButtonStyle() != Qt::ToolButtonIconOnly && t->width() < t->sizeHint().width())
                report(w, t->text(), t->sizeHint().width(), t->width());
        } else if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && !l->text().isEmpty()
                                                       && !Qt::mightBeRichText(l->text())) {
            text = readable(l->text());
            for (const QString &line : l->text().split(QLatin1Char('\n')))
                if (fm.horizontalAdvance(readable(line)) > l->contentsRect().width() - 2 * l->margin())
                    report(w, line, fm.horizontalAdvance(readable(line)), l->contentsRect().width());
        } else if (auto *l = qobject_cast<QLabel *>(w); l && l->wordWrap() && !l->text().isEmpty()) {
            // A wrapped text needs its height at its width.
            const int need = l->heightForWidth(l->width());
            if (need > l->height())
                report(w, l->text().left(40), need, l->height());
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            const int space = w->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
            for (int i = 0; i < bar->count(); ++i) {
                const int need = fm.horizontalAdvance(readable(bar->tabText(i)));
                const QRect tab = bar->tabRect(i);
                // Too narrow for its text, or partly beyond the bar (scrolled out of sight).
                if (bar->isTabVisible(i) && (need > tab.width() - space / 2 || tab.right() >= bar->width()))
                    report(w, bar->tabText(i), need, (tab & bar->rect()).width() - space / 2);
            }
        }
        // Labels that stand on one another (placed by hand rather than by a layout).
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty())
            for (const QLabel *other : w->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                if (other != l && other->isVisible() && !other->text().isEmpty() && other->geometry().intersects(l->geometry())
                    && l->objectName() < other->objectName())
                    report(w, l->text() + QStringLiteral(" / ") + other->text(), 0, 0);
        if (room >= 0 && !text.isEmpty() && fm.horizontalAdvance(text) > room)
            report(w, text, fm.horizontalAdvance(text), room);
        // Cut by a parent that is too small for it (outside a scrolling area, which brings it in reach).
        if ((room >= 0 || qobject_cast<QLabel *>(w)) && !text.isEmpty()) {
            bool scrolls = false;
            for (QWidget *p = w->parentWidget(); p && p != window && !scrolls; p = p->parentWidget())
                scrolls = qobject_cast<QAbstractScrollArea *>(p) != nullptr;
            const int shown = w->visibleRegion().boundingRect().width();
            if (!scrolls && shown > 0 && shown < w->width())
                report(w, text, w->width(), shown);
        }
    }
    return cut;
}

// Each tab of each tab bar of a window, in turn; `look` runs on each.
void eachTab(QWidget *window, const std::function<void(const QString &)> &look)
{
    look(QString());
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        if (!bar->isVisible())
            continue;
        const int was = bar->currentIndex();
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            pump();
            look(bar->objectName() + QLatin1Char('#') + QString::number(i));
        }
        bar->setCurrentIndex(was);
    }
}

// The visible horizontal scroll bars of a window's scrolling areas (lists, grids and text boxes
// aside, which scroll their contents by nature), with or without those of its ribbon tabs.
QStringList sidewaysScrolling(QWidget *window, const QString &where, bool withRibbon)
{
    QStringList found;
    for (QScrollArea *area : window->findChildren<QScrollArea *>()) {
        const bool ribbon = area->objectName().endsWith(QLatin1String("Scroller"));
        if (area->isVisible() && area->horizontalScrollBar()->isVisible() && (withRibbon || !ribbon))
            found << where + QLatin1Char(' ') + area->objectName() + QStringLiteral(" scrolls sideways: ")
                         + QString::number(area->widget()->minimumSizeHint().width()) + QStringLiteral(" in ")
                         + QString::number(area->viewport()->width());
    }
    return found;
}

// The main window and each other window of the program in turn, each made afresh; `look` runs on
// each with the window's name.
void eachProgramWindow(TWalkedForm1 &form, const std::function<void(QWidget *, const QString &)> &look)
{
    look(&form, QStringLiteral("main"));
    {
        std::unique_ptr<TTstatusForm> status(CreateForm<TTstatusForm>());
        status->setJobType(false, true);
        look(status.get(), QStringLiteral("status"));
    }
    {
        std::unique_ptr<TQueryReplace> prompt(CreateForm<TQueryReplace>());
        look(prompt.get(), QStringLiteral("prompt"));
    }
    {
        std::unique_ptr<TcheckOffice> unresponsive(CreateForm<TcheckOffice>(nullptr));
        look(unresponsive.get(), QStringLiteral("unresponsive"));
    }
    {
        std::unique_ptr<TTLangForm> languages(CreateForm<TTLangForm>());
        look(languages.get(), QStringLiteral("language"));
    }
    {
        std::unique_ptr<TABox> about(CreateForm<TABox>());
        look(about.get(), QStringLiteral("about"));
    }
    {
        std::unique_ptr<TupdateForm> update(CreateForm<TupdateForm>(nullptr));
        update->setAttribute(Qt::WA_DeleteOnClose, false);
        look(update.get(), QStringLiteral("update"));
    }
    {
        std::unique_ptr<TfrmSharePointAuth> signIn(CreateForm<TfrmSharePointAuth>());
        look(signIn.get(), QStringLiteral("signin"));
    }
    {
        TfrmLogLevel logLevel(nullptr);
        look(&logLevel, QStringLiteral("loglevel"));
    }
    {
        TMessageBoxForm question = confirmation(TranslateStr(5180, QStringLiteral("Save current settings?")));
        look(question.box.get(), QStringLiteral("question"));
    }
}

// Every caption of every window shows whole at the window's first size and at its smallest, in
// English and in German, on a 1280 x 800 screen. The main window opens with every ribbon group
// and every page whole (nothing scrolls sideways) and its smallest size scrolls its pages up and
// down only; every window opens with its frame on the screen. With ZANDREL_SHOTS set, each state
// is also saved there as a picture.
TEST_F(GermanWindows, EveryCaptionFitsAtTheFirstAndTheSmallestSize)
{
    const QString shots = qEnvironmentVariable("ZANDREL_SHOTS");
    const ScreenArea screen(QRect(0, 0, 1280, 800));
    QStringList cut;
    for (const bool german : {false, true}) {
        const QString language = german ? QStringLiteral("de") : QStringLiteral("en");
        std::unique_ptr<TWalkedForm1> form = start(german);
        const auto check = [&](QWidget *window, const QString &name) {
            window->show();
            pump();
            const QSize first = window->size();
            for (const bool smallest : {false, true}) {
                window->resize(smallest ? QSize(1, 1) : first);
                pump();
                const QString where = language + QLatin1Char(' ') + name + (smallest ? QStringLiteral(" smallest") : QStringLiteral(" first"));
                if (!smallest && !FormInfoScreenAreaHook().contains(window->frameGeometry()))
                    cut << where + QStringLiteral(" frame off the screen: ")
                               + QString::number(window->frameGeometry().width()) + QLatin1Char('x')
                               + QString::number(window->frameGeometry().height()) + QLatin1Char('+')
                               + QString::number(window->frameGeometry().x()) + QLatin1Char('+')
                               + QString::number(window->frameGeometry().y());
                eachTab(window, [&](const QString &tab) {
                    const QString state = where + (tab.isEmpty() ? QString() : QLatin1Char(' ') + tab);
                    cut += cutCaptions(window, state);
                    // The smallest window may scroll its ribbon's commands, never its pages.
                    cut += sidewaysScrolling(window, state, !smallest);
                    if (!shots.isEmpty())
                        window->grab().save(shots + QLatin1Char('/') + QString(where + QLatin1Char(' ') + tab).simplified().replace(QLatin1Char(' '), QLatin1Char('-')).replace(QLatin1Char('#'), QLatin1Char('-')) + QStringLiteral(".png"));
                });
            }
            window->resize(first);
        };
        eachProgramWindow(*form, check);
        endStart(form);
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.size() << " cut captions:\n" << cut.join(QLatin1Char('\n')).toStdString();
}

// As the program starts: the window is shown as soon as it is made, and start-up (the help
// panel, the tip strip, the last layout changes) runs after that. It opens at its final size,
// with every ribbon group and page whole: a window that grows once shown is resized before the
// window system has told where it put the frame, which then takes the resize's place as the
// client area's and puts the title bar above the screen.
TEST_F(GermanWindows, TheMainWindowOpensAtTheSizeItKeeps)
{
    const ScreenArea screen(QRect(0, 0, 1280, 800));
    QStringList faults;
    for (const bool german : {false, true}) {
        const QString language = german ? QStringLiteral("de") : QStringLiteral("en");
        prepareStart(german);
        std::unique_ptr<TWalkedForm1> form(CreateForm<TWalkedForm1>());
        form->show();
        const QSize opening = form->size();
        pump();
        if (form->size() != opening)
            faults << QStringLiteral("%1 opens at %2x%3, then grows to %4x%5")
                          .arg(language)
                          .arg(opening.width()).arg(opening.height())
                          .arg(form->size().width()).arg(form->size().height());
        eachTab(form.get(), [&](const QString &tab) {
            const QString where = language + QStringLiteral(" opening ") + tab;
            faults += cutCaptions(form.get(), where);
            faults += sidewaysScrolling(form.get(), where, true);
        });
        endStart(form);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// On a small screen with a panel at its top, every window opens with its whole frame (title bar
// included) on the screen's available area: in both languages, at a first start, when the
// placement an earlier run kept is larger than the screen and when it fits but the window's
// least size does not.
TEST_F(GermanWindows, EveryWindowOpensWithItsFrameOnTheScreen)
{
    const ScreenArea screen(QRect(0, 32, 1024, 736));
    const QRect earlierRuns[] = {QRect(), QRect(-50, -40, 2000, 1200), QRect(60, 80, 700, 500)};
    QStringList off;
    for (const bool german : {false, true})
        for (const QRect &kept : earlierRuns) {
            std::unique_ptr<TWalkedForm1> form = start(german, kept);
            eachProgramWindow(*form, [&](QWidget *window, const QString &name) {
                window->show();
                pump();
                const QRect area = FormInfoScreenAreaHook();
                const QRect frame = window->frameGeometry();
                if (!area.contains(frame))
                    off << QStringLiteral("%1 %2 after %3,%4 %5x%6: frame %7x%8+%9+%10 on %11x%12")
                               .arg(german ? QStringLiteral("de") : QStringLiteral("en"), name)
                               .arg(kept.x()).arg(kept.y()).arg(kept.width()).arg(kept.height())
                               .arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y())
                               .arg(area.width()).arg(area.height());
            });
            endStart(form);
        }
    EXPECT_TRUE(off.isEmpty()) << off.join(QLatin1Char('\n')).toStdString();
}

TEST_F(GermanWindows, AGermanQuestionHasGermanButtons)
{
    QFile::copy(shippedLanguages + QStringLiteral("/de-DE.ini"), languageFolder() + QStringLiteral("de-DE.ini"));
    chooseLanguage(QStringLiteral("German"));
    std::unique_ptr<TWalkedForm1> form(CreateForm<TWalkedForm1>());
    TMessageBoxForm question = confirmation(TranslateStr(5180, QStringLiteral("Save current settings?")));
    QStringList buttons;
    for (QAbstractButton *b : question.box->buttons())
        buttons << readable(b->text());
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Ja"), QStringLiteral("Nein")}));
    EXPECT_EQ(question.box->text(), QStringLiteral("Aktuelle Einstellungen speichern?"));
}

} // namespace
