#pragma once
// The about box of the Help menu: the program's identity, the release notes and the licence
// installed with the program, and buttons to the maker's web site and to the list of the
// maker's other products. The documents are read again each time their page is chosen; a
// missing or unreadable one is reported inside its page, never in a dialog.

#include "foundation/gui/FBaseForm.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;

class TABox : public TBaseForm
{
    Q_OBJECT
public:
    explicit TABox(QWidget *AOwner = nullptr);

    QString vclClassName() const override { return QStringLiteral("TABox"); }

    // The buttons reach the main window through the application information's about-button
    // callback (when set): 3 for the web site, 4 for other products.
    void webSiteButtonClick(QObject *Sender);
    void otherProductsButtonClick(QObject *Sender);
    // Loads the document of the page that has just become active.
    void PageControlChange();

    QTabWidget *PageControl = nullptr;
    QWidget *ApplicationTab = nullptr;
    QWidget *whatsNewTab = nullptr;
    QWidget *licenceTab = nullptr;
    QPlainTextEdit *whatsnew = nullptr;
    QTextBrowser *licence = nullptr;
    QPushButton *webSiteButton = nullptr;
    QPushButton *otherProductsButton = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Comments = nullptr;

    // The comments get the program's name and the year once their caption is translated.
    void AfterLanguageLoaded() override;

private:
    void aboutButton(QObject *Sender, int which);

    QLabel *banner = nullptr;
    QLabel *bannerLine = nullptr; // the line under the program's name in the banner
    QLabel *ProgramIcon = nullptr;
};
