// The program in German: every window is walked offscreen, built once without a language file
// and once with the shipped German one, and every text a person can see (captions, tab texts,
// headings, item lists, tool tips, window titles, menu entries) that is still the English
// text is reported with the key that would translate it.

#include "ui/main.h"

#include "engine/checkOfficeApp.h"
#include "engine/officeReplace.h"
#include "engine/statusform.h"
#include "foundation/gui/WidgetsDialogPresenter.h"
#include "foundation/gui/langForm.h"
#include "tst_defaultmain_support.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/about.h"
#include "ui/ribbon/RibbonMarkup.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <iostream>
#include <QTreeView>

using uitest::MainWindowTest;

namespace {

const QString shippedLanguages = QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/Languages"));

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
        }
        // Text boxes hold what the user typed or documents (release notes, found text): content,
        // not texts of the program.
    }
    return out;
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

// The texts of the standard question the program asks, as it builds it.
QList<Seen> question(const QString &text)
{
    TDialogRequest request;
    request.kind = TDialogRequest::MessageDialog;
    request.type = mtConfirmation;
    request.buttons = mbYes | mbNo | mbCancel;
    request.text = text;
    TMessageBoxForm form = BuildMessageBox(request);
    return walk(form.box.get());
}

class TWalkedForm1 : public TForm1
{
public:
    TWalkedForm1() { setCommandLine({}); }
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
        MainWindowTest::TearDown();
    }

    // Sets the language a user chose earlier, as the main window finds it at start.
    void chooseLanguage(const QString &name)
    {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora\\Zandrel"), true));
        reg.WriteString(QStringLiteral("Language"), name);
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
        }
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
        texts += question(QStringLiteral("?"));
        return texts;
    }
};

TEST_F(GermanWindows, EveryTextAPersonSeesIsGerman)
{
    QSet<QString> english;
    for (const Seen &s : allWindows())
        english.insert(s.text);

    QFile::copy(shippedLanguages + QStringLiteral("/de-DE.ini"), languageFolder() + QStringLiteral("de-DE.ini"));
    chooseLanguage(QStringLiteral("German"));
    QStringList untranslated;
    for (const Seen &s : allWindows())
        if (english.contains(s.text) && !sameInBothLanguages(s.text) && !untranslated.contains(s.where + " = " + s.text))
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

TEST_F(GermanWindows, AGermanQuestionHasGermanButtons)
{
    QFile::copy(shippedLanguages + QStringLiteral("/de-DE.ini"), languageFolder() + QStringLiteral("de-DE.ini"));
    chooseLanguage(QStringLiteral("German"));
    std::unique_ptr<TWalkedForm1> form(CreateForm<TWalkedForm1>());
    TDialogRequest request;
    request.kind = TDialogRequest::MessageDialog;
    request.type = mtConfirmation;
    request.buttons = mbYes | mbNo | mbCancel;
    request.text = TranslateStr(5180, QStringLiteral("Save current settings?"));
    TMessageBoxForm question = BuildMessageBox(request);
    QStringList buttons;
    for (QAbstractButton *b : question.box->buttons())
        buttons << readable(b->text());
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Ja"), QStringLiteral("Nein")}));
    EXPECT_EQ(question.box->text(), QStringLiteral("Aktuelle Einstellungen speichern?"));
}

} // namespace
