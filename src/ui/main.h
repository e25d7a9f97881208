#pragma once
// The product's main window and the program's main form: the office main window with a
// ribbon in place of the menu bar, whose commands are the actions of the window's action
// manager; the ribbon's recent items follow the recent-files list, and while a grid cell is
// edited the insert-code galleries offer the codes that fit the edited column. It supplies the
// spreadsheet pieces: the run class, the default look-in part, the hidden rows and columns
// option, the line files and the product's help and web commands.

#include "ui/defaultofficemain.h"

class QCheckBox;
class TActionManager;
class TUIRibbon;

class TForm1 : public TdefaultOfficeForm, public IRibbonAware
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *AOwner = nullptr);
    ~TForm1() override;

    QString vclClassName() const override { return QStringLiteral("TForm1"); }

    bool RibbonLoaded() const { return fRibbonLoaded; }
    TUIRibbon *ribbon() const { return rbMain; }
    TActionManager *actionManager() const { return ActionManager; }

    void loadSettings() override;
    void saveSettings(TSettingsBase *asettings) override;

    // --- ribbon ------------------------------------------------------------------------
    void createRibbon();
    void rbMainLoaded();
    void loadRibbonRecentItems();
    // Only for an existing file once the ribbon is loaded: an item of that name (any case)
    // goes, and the name comes back at the top (first) or at the end.
    void addRibbonRecentItem(const QString &name, bool first);
    void RecentFileAdded(const QString &fileName) override;
    void cmdRecentExecute();
    // Insert-code mode is on while a cell is edited (column != -1) and the galleries hold
    // the codes of that column.
    void updateInsertGalleries(int column);
    void fillInsertCodeGalleries(int searchType, bool replaceColumn);
    // Replaces the selection of the focused control with the code in the sender's caption
    // (the text inside its last parentheses), as one undoable edit.
    void insertWordCode(QObject *Sender);

    // --- commands ----------------------------------------------------------------------
    void Usermanual1Click(QObject *Sender) override;
    void processCommandLine() override;
    void prescanCommandLineParam(const QString &parameter) override;
    void eachCommandLineParam(const QString &parameter) override;
    // The names of the workbooks open in the running spreadsheet application go to the
    // typed list of files; a workbook with unsaved changes stays open and is left out.
    void importFilesClick();

    // The report of a start that ends before a window handles its command line (no display,
    // a bad log level, an end signal): the report file the parameters name, as the window
    // would take it, with one error row, the reason. Nothing when they name none.
    static void reportStartEnded(const QStringList &parameters, const QString &reason);

protected:
    void formCreate() override;
    // The ribbon's texts of the string table in the window's language.
    void AfterLanguageLoaded() override;
    void createAppInfo() override;
    TOfficeThreadClass threadClass() const override;
    int defaultRanges() const override { return 1; }
    void addStrings(const QString &filename, TStringList *list) override;
    void saveStrings(TStringList *list, const QString &filename) override;
    void importOpenFiles() override { importFilesClick(); }
    void runEnded(const TRunEnd &end) override { recordRunOutcome(int(end.code), end.reason); }
    // The XML report of a command-line run that could not start: one error row, the reason.
    void reportNotStarted(const QString &reason) override;

private:
    static void writeNotStartedReport(const QString &fileName, const QString &reason);
    void buildActions();
    // "/G", "/GS": a run of the window's controls as they stand, asking nothing.
    void runFromCommandLine(const QString &parameter);
    TLineFileCaptions gridCaptions() const;
    TLineFileStatus lineFileProgress();

    bool fRibbonLoaded = false;
    TUIRibbon *rbMain = nullptr;
    TActionManager *ActionManager = nullptr;
    QCheckBox *processHidden = nullptr;
};

// The program's main form, fully created (the ribbon's element list registered first).
TForm1 *createMainForm();
