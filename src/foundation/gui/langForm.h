#pragma once
// The language selection dialog: one entry per language file in the user's language folder
// (copied there from the installation when needed), shown by its language name.

#include "foundation/gui/FBaseForm.h"
#include "foundation/core/LangUtils.h"

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

struct TLanguageData
{
    TLanguage language; // the null language when the file's name names none
    QString FileName;
};

class TTLangForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TTLangForm(QWidget *AOwner = nullptr);
    ~TTLangForm() override;

    // Fills the language list. Raises "Cannot find language by code %s" for a file whose name
    // carries a culture code the language table does not hold.
    void afterConstruction() override;
    QString vclClassName() const override { return QStringLiteral("TTLangForm"); }

    // Selects lang; without it, the user's own language, else one of the same language, else
    // English.
    void setLanguage(const QString &lang);
    // The selected entry's text, or empty.
    QString getLanguage() const;

    // Called with the link when "More languages online..." is clicked.
    TNotifyEvent event;

    QLabel *lblLanguage;
    QListWidget *languages;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    QLabel *online;
    TFormInfo *FormInfo1;

protected:
    void formCreate() override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void fillLanguageList();
    void onlineClick();
    void FormDestroy();

    std::vector<TLanguageData> FlanguageDatas;
};

// The language dialog for owner: on OK the choice becomes owner's language (it takes effect
// at the next start; a change is announced). onlineEvent is called with the link that was
// clicked. Raises when the language list cannot be built; nothing is shown then.
void ShowLanguageDialog(TBaseForm &owner, const TBaseForm::TNotifyEvent &onlineEvent);
