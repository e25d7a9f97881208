/*
 * A modal dialog for choosing the interface language from the .ini files in the user's language
 * folder. The constructor only builds the widgets and placement info. afterConstruction fills the
 * list; setLanguage then picks the row for the current language, and getLanguage reads the choice
 * back. The list sorts itself, so each item's UserRole holds its index in FlanguageDatas instead
 * of relying on its row. ShowLanguageDialog drives this sequence and hands the result to the
 * owner, while clicks on the online label reach the event callback through the event filter.
 */
#include "foundation/gui/langForm.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/StdRegistry.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

TTLangForm::TTLangForm(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    // Object names are what the window's translation builds its keys from, so renaming a component
    // loses its translated texts unless the form records the former name.
    setObjectName(QStringLiteral("langForm"));
    setWindowTitle(QStringLiteral("Options"));
    auto *layout = new QVBoxLayout(this);

    lblLanguage = new QLabel(QStringLiteral("&Language"), this);
    lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
    layout->addWidget(lblLanguage);
    languages = new QListWidget(this);
    languages->setObjectName(QStringLiteral("languages"));
    // Sorting makes rows differ from insertion order, hence the UserRole index set in
    // fillLanguageList.
    languages->setSortingEnabled(true);
    lblLanguage->setBuddy(languages);
    layout->addWidget(languages);

    online = new QLabel(QStringLiteral("More languages online..."), this);
    online->setObjectName(QStringLiteral("online"));
    online->setProperty("Tag", 13);
    online->setCursor(Qt::PointingHandCursor);
    QFont linkFont = online->font();
    linkFont.setUnderline(true);
    online->setFont(linkFont);
    online->setStyleSheet(QStringLiteral("color: blue"));
    // A label has no click signal; eventFilter turns its left-button release into onlineClick.
    online->installEventFilter(this);
    layout->addWidget(online);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setToolTip(QStringLiteral("Save changes and close"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setToolTip(QStringLiteral("Cancel changes and close"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    FormInfo1 = new TFormInfo(this);
    FormInfo1->setObjectName(QStringLiteral("FormInfo1"));
    // Placement is not loaded automatically; formCreate loads it explicitly through
    // LoadFormPlacement.
    FormInfo1->AutoLoad = false;
    FormInfo1->FormName = QStringLiteral("langForm");
    FormInfo1->recordPosition = false;
    FormInfo1->DefaultPositionSizeAndNotPos = poScreenCenter;
}

TTLangForm::~TTLangForm()
{
    // FormDestroy saves the placement and drops the language data before the list is emptied.
    FormDestroy();
    languages->clear();
}

void TTLangForm::afterConstruction()
{
    TBaseForm::afterConstruction();
    // The list is filled only here, after base construction; setLanguage called on an empty list
    // finds no rows and clears the selection.
    fillLanguageList();
    raise();
}

void TTLangForm::formCreate()
{
    TBaseForm::formCreate();
    LoadFormPlacement(FormInfo1);
}

void TTLangForm::FormDestroy()
{
    FormInfo1->Save();
    FlanguageDatas.clear();
}

void TTLangForm::fillLanguageList()
{
    TLogger *log = TLogger::GetLogger();
    TAppInfo *info = GetAppInfo();
    const QString folder = info->UserLanguageFolder();
    log->logInfo(QStringLiteral("Loading language list from: ") + folder);
    // A missing folder is filled in first-run mode, while an existing one is refreshed in
    // upgrade-overwrite mode; either way the copy happens before the folder is read.
    if (!QDir(folder).exists()) {
        log->logInfo(QStringLiteral("user language folder does not exist. Copying from install path."));
        info->copyInstallFiles(QStringLiteral("Languages"), QStringLiteral("*.*"), folder, cifmFirstRun);
    } else {
        info->copyInstallFiles(QStringLiteral("Languages"), QStringLiteral("*.*"), folder, cifmUpgradeOverwrite);
    }

    // Both are cleared together so that every UserRole index matches an entry in FlanguageDatas.
    languages->clear();
    FlanguageDatas.clear();
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        // German.de-DE.ini: display German, code de-DE; de-DE.ini: no code of its own.
        const QString stem = name.left(name.size() - 4);
        // For "German.de-DE.ini" the stem splits at its last dot into display "German" and code
        // "de-DE"; any name with a code part then shows language.Name, not the part before the
        // dot.
        const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
        QString code = dot >= 0 ? stem.mid(dot + 1) : QString();
        QString display = dot >= 0 ? stem.left(dot) : stem;
        // A file named just ".ini", or whose name starts with a dot, has an empty display part and
        // is skipped.
        if (display.isEmpty())
            continue;
        // Only the first letter is upper-cased: "de-DE.ini" gives "De-DE" before the checks below.
        display[0] = display[0].toUpper();
        const bool codeInName = !code.isEmpty();
        if (!codeInName)
            code = CodeForFileName(name, 0);
        const TLanguage language = code.isEmpty() ? NullLanguage : LanguageByCode(code);
        // A file named by its code ("de-DE.ini", "de.ini") shows the language's full name.
        if (codeInName || display.compare(code, Qt::CaseInsensitive) == 0
            || display.compare(code.section(QLatin1Char('-'), 0, 0), Qt::CaseInsensitive) == 0)
            display = language.Name;
        log->logInfo(QStringLiteral("  dialog found language: ") + name + QStringLiteral(" as ") + display);
        auto *item = new QListWidgetItem(display);
        // UserRole holds the index of the entry appended on the next line, so index and entry
        // always match.
        item->setData(Qt::UserRole, int(FlanguageDatas.size()));
        FlanguageDatas.push_back({language, dir.filePath(name)});
        languages->addItem(item);
    }
}

void TTLangForm::setLanguage(const QString &lang)
{
    TLogger *log = TLogger::GetLogger();
    const TLanguage local = LocalLanguage();
    log->logInfo(QStringLiteral("langform initializing language to: \"%s\""), {lang});
    // localItem and english keep the last matching row, fallback the first.
    int english = -1, localItem = -1, fallback = -1;
    for (int i = 0; i < languages->count(); ++i) {
        const QString text = languages->item(i)->text();
        // An exact name match, with case ignored, wins at once and skips the fallbacks.
        if (text.compare(lang, Qt::CaseInsensitive) == 0) {
            languages->setCurrentRow(i);
            log->logInfo(QStringLiteral("  found"));
            return;
        }
        if (text.compare(QLatin1String("ENGLISH"), Qt::CaseInsensitive) == 0)
            english = i;
        const TLanguage &language = FlanguageDatas.at(size_t(languages->item(i)->data(Qt::UserRole).toInt())).language;
        if (language == local)
            localItem = i;
        if (fallback < 0 && language.LanguageCode().compare(local.LanguageCode(), Qt::CaseInsensitive) == 0)
            fallback = i;
    }
    // Without an exact match the order is: the local language itself, then a row with the same
    // language code, then English, else no selection.
    if (localItem >= 0) {
        log->logInfo(QStringLiteral("  not found. defaulting to local ") + local.LanguageName());
        languages->setCurrentRow(localItem);
    } else if (fallback >= 0) {
        log->logInfo(QStringLiteral("  not found. defaulting to fallback "));
        languages->setCurrentRow(fallback);
    } else {
        log->logInfo(QStringLiteral("  not found. defaulting to English"));
        if (english >= 0)
            languages->setCurrentRow(english);
        else
            languages->setCurrentRow(-1);
    }
}

QString TTLangForm::getLanguage() const
{
    const QListWidgetItem *item = languages->currentItem();
    // With no current item, or one that is not selected (as after setCurrentRow(-1)), the result
    // is empty.
    const QString text = item && item->isSelected() ? item->text() : QString();
    TLogger::GetLogger()->logInfo(QStringLiteral("lanform returning language on request as: ") + text);
    return text;
}

void TTLangForm::onlineClick()
{
    // Nothing happens when no callback was set.
    if (event)
        event(online);
}

bool TTLangForm::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == online && e->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
        onlineClick();
    // The event is always passed on to the base filter, so the label's release is not swallowed.
    return TBaseForm::eventFilter(watched, e);
}

void ShowLanguageDialog(TBaseForm &owner, const TBaseForm::TNotifyEvent &onlineEvent)
{
    // The dialog is owned here and deleted on return, whichever way it closed.
    std::unique_ptr<TTLangForm> dialog(CreateForm<TTLangForm>(&owner));
    dialog->event = onlineEvent;
    dialog->setLanguage(owner.FLanguage);
    // Any answer but OK leaves the owner's language untouched.
    if (PresentForm(*dialog, QStringLiteral("language selection")) != mrOk)
        return;
    const QString choice = dialog->getLanguage();
    // Without a language the built-in English texts show; a change either way takes a restart.
    const QString current = owner.FLanguage.isEmpty() ? QStringLiteral("English") : owner.FLanguage;
    // Case is ignored, so choosing "english" while FLanguage is empty counts as no change and
    // shows no message; an empty choice never shows it.
    if (current.toUpper() != choice.toUpper() && !choice.isEmpty())
        ShowInfoMessage(TranslateFmt(4440, QStringLiteral("You must exit %s before the new language will take effect"),
                                     {GetProgramName()}));
    // Once OK was pressed, SetLanguage receives the choice even when it is unchanged or empty.
    owner.SetLanguage(choice);
}
