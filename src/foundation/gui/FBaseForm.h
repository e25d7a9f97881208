#pragma once
// The base of the program's windows. A window is made in two phases:
//
//     auto *w = CreateForm<TMyForm>(owner);   // new TMyForm(owner), then afterConstruction()
//
// The constructor builds the widgets (objectName = the component names language files use).
// afterConstruction() then restores placements that load themselves (TFormInfo::AutoLoad) and
// runs DoCreate: the creation handler chain formCreate() (each class does its part around
// its base's), the choice of the process's language file when this window manages it,
// translation, and AfterLanguageLoaded().

#include "foundation/gui/FormInfo.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/Logging_C.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QComboBox;

class TBaseForm : public QDialog, public ITranslatableForm, public IPositionedForm
{
    Q_OBJECT
public:
    // Creating a window off the GUI thread is logged, not prevented.
    explicit TBaseForm(QWidget *AOwner = nullptr);
    ~TBaseForm() override;

    // The second phase of creation; an override must call the base first. Runs once.
    virtual void afterConstruction();

    // The form class name language files know this window by; the C++ class name unless a
    // window says otherwise.
    QString vclClassName() const override;

    // The language of this window; empty means that the main window's language applies.
    QString Language() const { return GetLanguage(); }
    virtual QString GetLanguage() const;
    virtual void SetLanguage(const QString &Value);

    // Called once at the end of creation, after translation.
    virtual void AfterLanguageLoaded() {}
    // Translates the window again from the global string loader.
    virtual void updateFormLanguage();

    // Former component names for older language files.
    QString GetPreviousName(const QString &ACurrentName) const override;
    void SetPreviousName(const QString &name, const QString &value);

    using TNotifyEvent = std::function<void(QObject *sender)>;
    // The language dialog (foundation/gui/langForm.h) sets the language it was opened with.
    friend void ShowLanguageDialog(TBaseForm &owner, const TNotifyEvent &onlineEvent);
    // The log-level dialog: the chosen level on OK, else level.
    static TLogLevel ShowLogLevelDialog(TLogLevel level);

    void SetPosition(TPosition APosition) override { FPosition = APosition; }
    TPosition Position() const { return FPosition; }

protected:
    // Loads the design's placements, runs formCreate, picks and loads the language file when
    // this window manages it, translates the window and calls AfterLanguageLoaded.
    virtual void DoCreate();
    // The creation handler chain; empty in the base.
    virtual void formCreate() {}

    // The first showing places the window: centred when its mode says so, and always with its
    // frame inside the screen's available area; once more when the window system frames it.
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    // A title bar above the screen's available area could never be grabbed again.
    void keepTitleBarOnScreen();

    bool FManageLanguage = false; // this window chooses the process's language file
    bool FLoadCombos = false;     // also translate item lists in updateFormLanguage
    QList<QComboBox *> FCombos;   // the item lists to translate; empty: all of them

private:
    QList<QPair<QString, QString>> FPreviousNames;
    QString FLanguage;
    TPosition FPosition = poDesigned;
    bool FConstructed = false;
    bool FPlaced = false;
    bool FFramePending = false; // shown, but its frame's size not known yet
};

// Makes a window and completes its creation; the caller owns it (or its Qt parent does). A
// window whose creation raises is freed.
template <class T, class... Args> T *CreateForm(Args &&...args)
{
    std::unique_ptr<T> form(new T(std::forward<Args>(args)...));
    form->afterConstruction();
    return form.release();
}

// The application's main window (the first one made through the application); null until set.
// Qt's own texts (the standard buttons of message boxes, file dialogs) and the date boxes in
// the language of a culture code ("de-DE"), from the toolkit's translations; none for
// English or when the toolkit has none for that language. An empty code gives the
// toolkit's English.
void SetToolkitLanguage(const QString &cultureCode);

// The caption of a standard button (OK, Cancel, Abort, Close, ...) in the language of the
// program's windows.
QString StandardButtonCaption(QDialogButtonBox::StandardButton button);

// A window's smallest size does not follow the height a wrapped text needs at its width; this
// keeps the label at least that high whenever its width changes, so no size of the window cuts
// the text off.
class QLabel;
void KeepWrappedTextWhole(QLabel *label);

QWidget *ApplicationMainForm();
void SetApplicationMainForm(QWidget *form);
