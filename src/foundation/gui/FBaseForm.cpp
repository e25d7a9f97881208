#include "foundation/gui/FBaseForm.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/gui/FLogLevelDlg.h"
#include "foundation/gui/HelpKey.h"
#include "foundation/core/LangUtils.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/gui/ThreadGUISyncHelper.h"
#include "foundation/gui/TranslationAdapters.h"
#include "foundation/core/logging.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTranslator>
#include <QWindow>

#include <memory>
#include <optional>

namespace {

QPointer<QWidget> g_mainForm;

// The GUI thread is the process's first thread, whose id is the process id.
quint32 guiThreadOsId()
{
    return IsGUIThread() ? CurrentThreadOsId() : quint32(QCoreApplication::applicationPid());
}

// The locale of the language file's culture; none while no language file was chosen.
std::optional<QLocale> g_languageLocale;

} // namespace

void SetToolkitLanguage(const QString &cultureCode)
{
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    QString code = cultureCode;
    const QLocale locale(code.replace(QLatin1Char('-'), QLatin1Char('_')));
    if (code.isEmpty())
        g_languageLocale.reset();
    else
        g_languageLocale = locale;
    if (code.isEmpty() || locale.language() == QLocale::English || locale.language() == QLocale::C)
        return;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        TLogger::GetLogger()->logInfo(QStringLiteral("No toolkit translation for %s in %s"), {code, folder});
        return;
    }
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
}

namespace {

// Date boxes write dates as the language does (day, month and year in its order, with a
// four-digit year); time boxes keep their 24-hour form.
void showDatesInLanguage(QWidget *form)
{
    if (!g_languageLocale)
        return;
    QString format = g_languageLocale->dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    for (QDateTimeEdit *edit : form->findChildren<QDateTimeEdit *>()) {
        edit->setLocale(*g_languageLocale);
        if (edit->displayedSections() & QDateTimeEdit::DateSections_Mask)
            edit->setDisplayFormat(format);
    }
}

} // namespace

QString StandardButtonCaption(QDialogButtonBox::StandardButton button)
{
    // The toolkit's own text, in the language its translation was installed for.
    QDialogButtonBox box;
    return box.addButton(button)->text();
}

namespace {

class WrappedTextKeeper : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto *label = static_cast<QLabel *>(watched);
            const int need = label->heightForWidth(label->width());
            if (need != label->minimumHeight())
                label->setMinimumHeight(need);
        }
        return false;
    }
};

} // namespace

void KeepWrappedTextWhole(QLabel *label)
{
    label->installEventFilter(new WrappedTextKeeper(label));
}

QWidget *ApplicationMainForm()
{
    return g_mainForm;
}

void SetApplicationMainForm(QWidget *form)
{
    g_mainForm = form;
}

TBaseForm::TBaseForm(QWidget *AOwner)
    : QDialog(AOwner)
{
    InstallHelpKey();
    if (!IsGUIThread())
        LogFmt(QStringLiteral("ERROR: Thread %d which is not the VCL thread (%d) is creating form %s"),
               {int(CurrentThreadOsId()), int(guiThreadOsId()), QString::fromLatin1(metaObject()->className())},
               lvError);
}

TBaseForm::~TBaseForm() = default;

QString TBaseForm::vclClassName() const
{
    return QString::fromLatin1(metaObject()->className());
}

void TBaseForm::afterConstruction()
{
    if (FConstructed)
        return;
    FConstructed = true;
    // The design is complete: placements that restore themselves do it now, before the
    // creation handlers run.
    for (TFormInfo *info : findChildren<TFormInfo *>(QString(), Qt::FindDirectChildrenOnly))
        info->Loaded();
    DoCreate();
}

void TBaseForm::DoCreate()
{
    formCreate();
    if (FManageLanguage) {
        // A language nobody chose comes from the locale, which may name one without a
        // language file ("C", or a language not translated yet): that falls back quietly.
        const bool fromLocale = Language().isEmpty();
        if (fromLocale)
            SetLanguage(LocalLanguageName());
        const QString language = Language();
        QString actual;
        const QString fileName = LanguageNameToFile(language, actual, false);
        // Without a file the texts are the built-in English ones, so English is the language
        // chosen; it is kept like any other, or a later start in another desktop language
        // would speak that one instead.
        if (fileName.isEmpty())
            actual = DefaultLanguage().LanguageName();
        SetStringLoader(std::make_shared<TStringLoader>(fileName));
        // The culture of the language the file was found for; a file found by a name of no
        // culture ("C.ini") leaves the toolkit in English.
        const TLanguage found = LanguageByName(actual);
        SetToolkitLanguage(!fileName.isEmpty() && found.Name.compare(actual, Qt::CaseInsensitive) == 0 ? found.Code
                                                                                                     : QString());
        // "German" is content with the file of "German - Austria".
        if (actual.compare(language, Qt::CaseInsensitive) != 0
            && actual.left(language.size()).compare(language, Qt::CaseInsensitive) != 0) {
            const QString text =
                TranslateFmt(-1,
                             QStringLiteral("Configured language name \"%s\" does not have an existing corresponding "
                                            "language file. Using language \"%s\" instead."),
                             {language, actual});
            if (fromLocale)
                TLogger::GetLogger()->logInfo(text);
            else
                PushMessage(text, 3000);
            SetLanguage(actual);
        }
    }
    updateFormLanguage();
    AfterLanguageLoaded();
}

void TBaseForm::updateFormLanguage()
{
    const std::shared_ptr<TStringLoader> loader = GetStringLoader();
    LoadForm(*loader, this);
    showDatesInLanguage(this);
    // Forms placed inside this window are skipped by its translation: each has its own section.
    for (TBaseForm *inner : findChildren<TBaseForm *>())
        if (!inner->isWindow())
            inner->updateFormLanguage();
    if (!FLoadCombos)
        return;
    if (FCombos.isEmpty())
        LoadCombos(*loader, this);
    else
        for (QComboBox *combo : std::as_const(FCombos))
            LoadCombo(*loader, combo);
}

QString TBaseForm::GetLanguage() const
{
    if (!FLanguage.isEmpty())
        return FLanguage;
    TLogger::GetLogger()->logDebug(QStringLiteral("language not set for %s.%s. Defaulting to mainForm if possible"),
                                   {vclClassName(), objectName()});
    auto *main = qobject_cast<TBaseForm *>(ApplicationMainForm());
    if (main && main != this)
        return main->Language();
    return QString();
}

void TBaseForm::SetLanguage(const QString &Value)
{
    FLanguage = Value;
}

QString TBaseForm::GetPreviousName(const QString &ACurrentName) const
{
    for (const auto &entry : FPreviousNames)
        if (entry.first == ACurrentName)
            return entry.second;
    return ACurrentName;
}

void TBaseForm::SetPreviousName(const QString &name, const QString &value)
{
    for (auto &entry : FPreviousNames) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    FPreviousNames.append({name, value});
}

void TBaseForm::showEvent(QShowEvent *event)
{
    if (!FPlaced && !event->spontaneous()) {
        FPlaced = true;
        if (FPosition == poScreenCenter)
            move(FormInfoScreenAreaHook().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        KeepFrameInsideScreen(this);
        FFramePending = !windowHandle() || windowHandle()->frameMargins().isNull();
    }
    QDialog::showEvent(event);
}

void TBaseForm::keepTitleBarOnScreen()
{
    const int top = windowHandle() ? windowHandle()->framePosition().y() : pos().y();
    if (top < FormInfoScreenAreaHook().top())
        KeepFrameInsideScreen(this);
}

bool TBaseForm::event(QEvent *event)
{
    if (FPlaced && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // The window system reports the frame with a move or resize after it has framed the
        // window. Until then a resize places the client area where the frame was meant to be,
        // and a title bar above the screen could never be grabbed again.
        const bool framed = windowHandle() && !windowHandle()->frameMargins().isNull();
        if (FFramePending && framed) {
            FFramePending = false;
            KeepFrameInsideScreen(this);
        } else {
            keepTitleBarOnScreen();
        }
    }
    return QDialog::event(event);
}

TLogLevel TBaseForm::ShowLogLevelDialog(TLogLevel level)
{
    TfrmLogLevel dialog(nullptr);
    dialog.SetLogLevel(level);
    if (PresentForm(dialog, QStringLiteral("log level")) == mrOk)
        return dialog.GetLogLevel();
    return level;
}
