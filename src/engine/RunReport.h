#pragma once
// The run's report: its result lists as an HTML page, comma-separated text, tab-separated text
// or XML. TRunReport is a run output of its own (it keeps the rows it is given); format()
// writes any set of lists, so the status window reports the lists it shows through it too.
//
// Files are UTF-8. The HTML page declares that charset, and XML without a declaration is UTF-8
// by definition; the comma- and tab-separated files start with a byte-order mark so that
// spreadsheet programs read them as UTF-8 too.

#include "engine/RunOutput.h"
#include "engine/statusform_model.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>

class TRunReport : public IRunOutput
{
public:
    // The formats, as formattedResult numbers them.
    enum { rfHTML = 1, rfCSV = 2, rfTAB = 3, rfXML = 4 };

    // One list of the report: its heading and its rows.
    struct Section
    {
        QString caption;
        QString xmlElement;
        const TResultListModel *rows = nullptr;
    };

    TRunReport();
    ~TRunReport() override;

    // IRunOutput: rows are kept (addresses without credentials); progress is ignored.
    void setStatus(const QString &) override {}
    void setTaskProgressPercentage(int) override {}
    void setChangesMade(const QString &) override {}
    void setJobType(bool justFind, bool) override { FJustFind = justFind; }
    void addChangedFile(int filenumber, const QString &filename, const QString &errortext, int count,
                        const QString &filedisplayname) override;
    void addNotChangedFile(int filenumber, const QString &filename, const QString &filedisplayname) override;
    void addErrorFile(int filenumber, const QString &filename, const QString &errortext,
                      const QString &filedisplayname) override;
    void addInfoFile(int filenumber, const QString &filename, const QString &infotext,
                     const QString &filedisplayname) override;
    void addLinkReport(int fileNumber, const QString &filename, const QString &errortext,
                       const QString &filedisplayname) override;
    void addChildRows(TResultListKind list, const QList<TResultChildRow> &rows) override;

    const TResultListModel &rows(TResultListKind list) const { return *FLists[list]; }
    // The report of the kept rows: changed, not changed and errors always, the link report and
    // information when they have rows.
    QString text(int format) const;

    // "<program> <version> Results".
    static QString title();
    // The report of the sections in a format; raises Exception "Invalid format N" for another.
    // A run that did not get to its end gives its status as `end`, written before the
    // sections (in XML as the element Status).
    static QString format(int format, const QString &title, const QList<Section> &sections,
                          const QString &end = QString());
    // Writes a report text to a file, replacing it; raises EFCreateError when it cannot.
    static void write(int format, const QString &text, const QString &filename);
    // The file number as reports write it: empty for rows that belong to no file.
    static QString rawFileNumber(const TResultRow &row);

    // A top-level row as every list keeps it: addresses without credentials, the display name
    // defaulting to the file name.
    static TResultRow makeRow(int number, const QString &filename, const QString &text, int count,
                              const QString &displayname);
    static TResultRow makeChildRow(const TResultChildRow &child);

private:
    std::array<std::unique_ptr<TResultListModel>, rlInfos + 1> FLists;
    bool FJustFind = false;
};
