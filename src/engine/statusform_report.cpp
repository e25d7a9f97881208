// The status window's report: the lists it shows, through the run's report writer.

#include "engine/statusform.h"

#include "engine/RunReport.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>

QString TTstatusForm::formattedResult(int format, const QString &filename)
{
    struct Page
    {
        TResultListKind list;
        QWidget *page;
        const char *xmlElement;
        bool always;
    };
    const Page pages[] = {
        {rlChanged, TabSheet2, "Found", true},
        {rlNotChanged, TabSheet3, "NotFound", true},
        {rlErrors, errorsSheet, "Errors", true},
        {rlLinks, linkReportSheet, "Links", false},
        {rlInfos, infosSheet, "Infos", false},
    };
    // The lists the window shows, under the captions it shows them with.
    QList<TRunReport::Section> sections;
    for (const Page &p : pages)
        if (p.always || tabVisible(p.page))
            sections.append({pageCaption(PageControl1->indexOf(p.page)), QLatin1String(p.xmlElement), FModels[p.list]});
    // A run that was stopped says so, with how far it got.
    const QString end = shared()->terminated.load() ? statusText->text() : QString();
    const QString text = TRunReport::format(format, TRunReport::title(), sections, end);
    if (!filename.isEmpty())
        TRunReport::write(format, text, filename);
    return text;
}

void TTstatusForm::saveButtonClick()
{
    if (PresentForm(*SaveDialog, SaveDialog->windowTitle()) != mrOk)
        return;
    const QString name = SaveDialog->selectedFiles().value(0);
    if (name.isEmpty())
        return;
    // The extension decides, whatever filter was chosen.
    const QString ext = QFileInfo(name).suffix().toUpper();
    int format = rfCSV;
    if (ext == QLatin1String("HTM") || ext == QLatin1String("HTML"))
        format = rfHTML;
    else if (ext == QLatin1String("TAB"))
        format = rfTAB;
    else if (ext == QLatin1String("XML"))
        format = rfXML;
    try {
        formattedResult(format, name);
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
}
