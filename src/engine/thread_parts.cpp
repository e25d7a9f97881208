// The texts a workbook carries besides its cells: hyperlinks, shapes, headers and footers,
// chart titles, sheet names, data sources, connections, defined names, queries and pictures.
// Each handler reads a text, applies the line with the program's own replacement and writes
// the text back when it changed. Only a replace run writes (pictures aside, which a search-only
// run replaces in the open workbook it never saves), so a search-only run never fails on a
// write it does not need.

#include "engine/thread.h"

#include "engine/officeThreadCalls.h"

#include "foundation/core/LoadStrings.h"
#include "foundation/core/logging.h"
#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <vector>

using engineole::ignoringFailure;
using engineole::member;
using engineole::objectOf;
using engineole::setMember;
using engineole::textOf;

namespace {

// What the application's text objects take or give in one call.
constexpr int TextPiece = 255;

// The application's constants.
constexpr int msoGroup = 6;
// Shape type sent to handleTable; a msoGroup shape is walked through its GroupItems instead.
constexpr int msoTable = 19;
// These are pivot cache SourceType values, tested in replaceInPivotTables. The query types below
// come from a separate enumeration read from QueryType, which is why xlDAORecordset shares a value
// with xlExternal and xlODBCQuery with xlDatabase.
constexpr int xlConsolidation = 3;
constexpr int xlDatabase = 1;
constexpr int xlExternal = 2;
constexpr int xlADORecordset = 7;
constexpr int xlDAORecordset = 2;
constexpr int xlODBCQuery = 1;
constexpr int xlWebQuery = 4;
constexpr int xlOLEDBQuery = 5;
constexpr int xlTextImport = 6;
// How many palette entries nearestPaletteIndex chooses among when a hyperlink's range refuses an
// exact HighlightColor.
constexpr int HyperlinkPaletteSize = 16;

// The application's own refusal of a shape's TextFrame ("Unable to get the TextFrame
// property"): the shape has no text, which is no error. Later in the same shape the same code
// is a refusal of its own.
constexpr HRESULT HasNoText = HRESULT(0x800A03EC);

// The index is either a 1-based position or a name: replaceInDefinedNames looks a defined name up
// by its old text.
ole::Variant item(const ole::Variant &collection, const ole::Variant &index)
{
    return member(collection, QStringLiteral("Item"), {index});
}

// A failing read raises to the caller. Every walk below reads the count once, before it changes
// anything.
int countOf(const ole::Variant &collection)
{
    return member(collection, QStringLiteral("Count")).toInt();
}

// A member that does not exist on this object reads as Nothing.
ole::Variant optionalMember(const ole::Variant &object, const QString &name)
{
    // Any failure of the read gives Nothing, not only an absent member, so replaceInConnections
    // treats it as a connection without that kind of data.
    try {
        return member(object, name);
    } catch (const std::exception &) {
        return ole::Variant::nothing();
    }
}

} // namespace

// Every part handler below writes its error rows through this one call.
void TEmailThread::errorRow(const QString &text)
{
    addErrorFile(text);
}

void TEmailThread::linkReportRow(const QString &text)
{
    addLinkReport(text);
}

// ---------------------------------------------------------------------------------------
// The order of the line pass

void TEmailThread::applyLineToSheet(const ole::Variant &sheet, TSearchLineBase *line)
{
    // Ranges is a bit set of lookIn flags, and each set bit runs its part in this fixed order,
    // cells first. Shapes are guarded here because reading Shapes itself may raise. Chart titles
    // and the sheet name raise on to the caller.
    const int bits = line->Ranges;
    if (bits & lookInCells)
        doReplace(sheet, line);
    if (bits & lookInShapes)
        ignoringFailure("shapes", [&] { replaceInShapes(member(sheet, QStringLiteral("Shapes")), line); });
    if (bits & lookInHeaders)
        replaceInHeadersFooters(sheet, false, line);
    if (bits & lookInFooters)
        replaceInHeadersFooters(sheet, true, line);
    if (bits & lookInChartTitles)
        replaceInChartTitles(sheet, line);
    if (bits & lookInSheetNames)
        replaceInSheetName(sheet, line);
    // The links bit covers the sheet's pivot and query tables here, and the workbook's link
    // sources and connections in applyLineToWorkbook.
    if (bits & lookInLinks) {
        replaceInPivotTables(sheet, line);
        replaceInQueryTables(sheet, line);
    }
    // Pictures follow no bit. A line of normal search type whose search text is exactly ^g swaps
    // every shape of the sheet for the replacement file.
    if (line->Search_Box == QLatin1String("^g") && line->SearchType == searchNormal)
        replacePictures(sheet, line);
}

void TEmailThread::applyLineToWorkbook(TSearchLineBase *line)
{
    const int bits = line->Ranges;
    // A reference to the workbook being processed. Only replaceInQueries reads the application's
    // ActiveWorkbook instead.
    const ole::Variant &book = ActiveDocument;
    if (bits & lookInCodeModules)
        replaceInCodeModules(book, line);
    if (bits & lookInBuiltInProperties)
        replaceInDocumentProperties(book, true, line);
    if (bits & lookInCustomProperties)
        replaceInDocumentProperties(book, false, line);
    if (bits & lookInLinks) {
        replaceInLinkSources(book, 2, line); // OLE links
        replaceInLinkSources(book, 1, line); // links to other workbooks
        replaceInConnections(book, line);
    }
    if (bits & lookInDefinedNames)
        replaceInDefinedNames(book, line);
    if (bits & lookInDataSources)
        replaceInQueries(line);
}

// ---------------------------------------------------------------------------------------
// Hyperlinks

void TEmailThread::replaceInHyperlinks(const ole::Variant &sheet)
{
    // justfind marks a search-only run: links are then scanned and counted but never written.
    const bool replaceRun = !settings->justfind;
    // This read is outside the per-link try, so a sheet whose Hyperlinks cannot be read raises to
    // the caller.
    const ole::Variant links = member(sheet, QStringLiteral("Hyperlinks"));
    const int count = countOf(links);
    for (int i = 1; i <= count && !isCancelled(); ++i) {
        try {
            const ole::Variant link = item(links, i);
            QString address = textOf(member(link, QStringLiteral("Address")));
            const QString oldAddress = address;
            QString tip = textOf(member(link, QStringLiteral("ScreenTip")));
            // The lines that changed each text: they count once that text is written.
            QList<TSearchLineBase *> addressLines, tipLines;
            // The last non-null line in the settings, whichever line made the change. Its
            // Highlight choice decides how a changed link is marked.
            TSearchLineBase *last = nullptr;
            for (int l = 0; l < settings->lineCount(); ++l) {
                if (isCancelled())
                    return;
                TSearchLineBase *line = settings->line(l);
                if (!line)
                    continue;
                last = line;
                if (line->Ranges & lookInHyperlinks) {
                    // Both texts get their turn: no short cut.
                    if (hyperlinkReplacementFor(address, line))
                        addressLines << line;
                    if (replacementFor(tip, line))
                        tipLines << line;
                }
            }
            // Neither text changed, so there is at most a no-change report row, and only for a
            // link that has an address.
            if (addressLines.isEmpty() && tipLines.isEmpty()) {
                if (settings->LinkReport && !oldAddress.isEmpty())
                    linkReportRow(oldAddress + QStringLiteral(" (no change)"));
                continue;
            }
            // A search-only run counts each line once per text it would change and moves on.
            // Nothing is written, highlighted or reported.
            if (!replaceRun) {
                countChanges(addressLines + tipLines);
                continue;
            }
            // Each text is written on its own: one the workbook refuses (a character it cannot
            // store) is a row, and the other may still go in.
            auto refused = [&](const QString &reason) {
                errorRow(TranslateFmt(61052, QStringLiteral("Hyperlink \"%s\" at %s: %s"),
                                      {oldAddress, linkCell(sheet, link, i), reason}));
            };
            // Set once either text is accepted. Only then is the link highlighted and reported.
            bool taken = false;
            if (!addressLines.isEmpty()) {
                try {
                    setMember(link, QStringLiteral("Address"), address);
                    countChanges(addressLines);
                    taken = true;
                    // The shown text follows the address only when it was the old address itself,
                    // so a custom caption stays. A failure here is ignored, so the counted address
                    // stands.
                    ignoringFailure("TextToDisplay", [&] {
                        if (textOf(member(link, QStringLiteral("TextToDisplay"))) == oldAddress)
                            setMember(link, QStringLiteral("TextToDisplay"), address);
                    });
                } catch (const std::exception &e) {
                    // The address is taken back so that the report row below does not claim an
                    // address the workbook refused.
                    address = oldAddress;
                    refused(failedCallMessage(e));
                }
            }
            if (!tipLines.isEmpty()) {
                try {
                    setMember(link, QStringLiteral("ScreenTip"), tip);
                    countChanges(tipLines);
                    taken = true;
                } catch (const std::exception &e) {
                    refused(failedCallMessage(e));
                }
            }
            if (!taken)
                continue;
            // Highlight 1 tries the exact colour first and, on refusal, the nearest of the palette
            // entries. Highlight 2 sets the index to 0. A failure here falls to the outer catch,
            // which also drops the report row.
            if (last && last->Highlight == 1) {
                const ole::Variant range = member(link, QStringLiteral("Range"));
                try {
                    setMember(range, QStringLiteral("HighlightColor"), last->ReplaceHighlightColor);
                } catch (const std::exception &) {
                    setMember(range, QStringLiteral("HighlightColorIndex"),
                              nearestPaletteIndex(last->ReplaceHighlightColor, HyperlinkPaletteSize));
                }
            } else if (last && last->Highlight == 2) {
                setMember(member(link, QStringLiteral("Range")), QStringLiteral("HighlightColorIndex"), 0);
            }
            if (settings->LinkReport)
                linkReportRow(oldAddress + QStringLiteral(" => ") + address);
        } catch (const std::exception &e) {
            // Any other failure of this link is logged with its 1-based index, and the walk goes
            // on with the next link.
            LogException(lvDebug, QStringLiteral("hyperlink ") + QString::number(i), e);
        }
    }
}

QString TEmailThread::linkCell(const ole::Variant &sheet, const ole::Variant &link, int index)
{
    try {
        // Address with both absolute flags false gives a plain reference such as B7 instead of
        // $B$7. An unnamed sheet gives an empty prefix before the '!'.
        const QString cell = textOf(member(member(link, QStringLiteral("Range")), QStringLiteral("Address"),
                                           {false, false}));
        return engineole::nameOr(sheet, QString()) + QLatin1Char('!') + cell;
    } catch (const std::exception &) {
        // Any failure of the lookup falls back to the link's 1-based index.
        return QString::number(index);
    }
}

void TEmailThread::countChanges(const QList<TSearchLineBase *> &lines)
{
    // A line in both lists counts twice. With addressLines [A] and tipLines [A, B], A gets two
    // changes and B one.
    for (TSearchLineBase *line : lines)
        changeMade(line);
}

// ---------------------------------------------------------------------------------------
// Worksheet parts

void TEmailThread::replaceInShapes(const ole::Variant &shapes, TSearchLineBase *searchLine)
{
    try {
        // The count is read once. Shapes are only read and rewritten here, never added or removed,
        // so the indices stay valid.
        const int count = countOf(shapes);
        for (int i = 1; i <= count && !isCancelled(); ++i) {
            const ole::Variant shape = item(shapes, i);
            // Each shape's text step is guarded on its own, so a refused shape gives its row and
            // the walk continues.
            guardShapeText(shape, i, [&] {
                ole::Variant frame;
                try {
                    frame = member(shape, QStringLiteral("TextFrame"));
                } catch (const EOleSysError &e) {
                    // Any other code from the frame read raises to guardShapeText, which turns it
                    // into an error row naming the shape.
                    if (e.ErrorCode() == HasNoText)
                        return;
                    throw;
                }
                auto characters = [&](const ole::VariantList &args = {}) {
                    return member(frame, QStringLiteral("Characters"), args);
                };
                // The whole text: one piece may go on, so pieces are read until one adds nothing.
                const auto read = [&] {
                    QString text = textOf(member(characters(), QStringLiteral("Text")));
                    // A text of exactly 255 characters may be cut short. Example: a 600-character
                    // text reads 255, then the piece from 256 adds 255 more and the piece from 511
                    // adds 90 more. The read from 601 adds nothing, which ends the loop. A failed
                    // piece read also ends it.
                    if (text.size() == TextPiece) {
                        qsizetype done = 0;
                        do {
                            done = text.size();
                            ignoringFailure("shape text piece", [&] {
                                text += textOf(member(characters({int(done) + 1, TextPiece}), QStringLiteral("Text")));
                            });
                        } while (text.size() > done);
                    }
                    return text;
                };
                const TTextWrite write = [&](const QString &changed) {
                    // The text is written as its first 255 characters, then each further piece is
                    // inserted after what is there. For 600 characters, 0–254 are set, 255–509
                    // inserted at 256, and 510–599 inserted at 511.
                    setMember(characters(), QStringLiteral("Text"), changed.left(TextPiece));
                    for (qsizetype p = TextPiece; p < changed.size(); p += TextPiece)
                        objectOf(characters({int(p) + 1}))->call(QStringLiteral("Insert"), {changed.mid(p, TextPiece)});
                };
                QString text = read();
                const QString old = text;
                replaceThenWrite(
                    text, searchLine, [&](const QString &changed) { writeOrPutBack(ActiveDocument, write, read, old, changed); },
                    [&](const QString &reason) { return shapeRow(shape, i, reason); });
            });
            // This runs even when the text step failed: a group recurses into its members and a
            // table goes to handleTable. A failure here only skips the shape's inner parts.
            ignoringFailure("shape kind", [&] {
                const int type = member(shape, QStringLiteral("Type")).toInt();
                if (type == msoGroup)
                    replaceInShapes(member(shape, QStringLiteral("GroupItems")), searchLine);
                else if (type == msoTable)
                    handleTable(member(shape, QStringLiteral("Table")), searchLine);
            });
        }
    } catch (const EHalfWritten &) {
        // A half-written text raises on, already named by guardShapeText. Other failures, such as
        // reading Count or an Item, end this collection's walk with only a debug log.
        throw;
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("shapes"), e);
    }
}

void TEmailThread::guardShapeText(const ole::Variant &shape, int index, const std::function<void()> &step)
{
    // The catch order sets the outcome. A half-written text raises again with the shape's name, an
    // OLE failure becomes an error row, and anything else is only logged.
    try {
        step();
    } catch (const EHalfWritten &e) {
        throw EHalfWritten(shapeRow(shape, index, e.Message()));
    } catch (const EOleSysError &e) {
        LogException(lvDebug, QStringLiteral("shape text"), e);
        // Past the text frame any failure means a text that is there could not be read or
        // written: the person must learn of it, with the shape it concerns.
        errorRow(shapeRow(shape, index, e.Message()));
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("shape text"), e);
    }
}

QString TEmailThread::shapeRow(const ole::Variant &shape, int index, const QString &reason)
{
    // Message 61050 with the shape's Name, or its 1-based index when the Name cannot be had.
    return TranslateFmt(61050, QStringLiteral("Shape \"%s\": %s"), {engineole::nameOr(shape, QString::number(index)), reason});
}

void TEmailThread::replaceInHeadersFooters(const ole::Variant &sheet, bool footers, TSearchLineBase *searchLine)
{
    static const QStringList headers{QStringLiteral("LeftHeader"), QStringLiteral("CenterHeader"),
                                     QStringLiteral("RightHeader")};
    static const QStringList footerNames{QStringLiteral("LeftFooter"), QStringLiteral("CenterFooter"),
                                         QStringLiteral("RightFooter")};
    // One guard covers all three parts, so a failure on the left part skips the center and right
    // of this call. Written texts are cut to 255 characters. Error rows name the sheet, or else
    // its number FCurrentSheet.
    ignoringFailure(footers ? "footers" : "headers", [&] {
        const ole::Variant setup = member(sheet, QStringLiteral("PageSetup"));
        for (const QString &name : footers ? footerNames : headers) {
            QString text = textOf(member(setup, name));
            replaceThenWrite(
                text, searchLine, [&](const QString &changed) { setMember(setup, name, changed.left(TextPiece)); },
                [&](const QString &reason) {
                    return TranslateFmt(61054, QStringLiteral("%s of sheet \"%s\": %s"),
                                        {name, engineole::nameOr(sheet, QString::number(FCurrentSheet)), reason});
                });
        }
    });
}

void TEmailThread::replaceInChartTitles(const ole::Variant &sheet, TSearchLineBase *searchLine)
{
    // Read outside any guard, so a sheet without ChartObjects raises to applyLineToSheet's caller.
    const ole::Variant charts = member(sheet, QStringLiteral("ChartObjects"));
    const int count = countOf(charts);
    for (int i = 1; i <= count && !isCancelled(); ++i)
        ignoringFailure("chart title", [&] {
            const ole::Variant chart = member(item(charts, i), QStringLiteral("Chart"));
            if (!member(chart, QStringLiteral("HasTitle")).toBool())
                return;
            const ole::Variant characters =
                member(member(chart, QStringLiteral("ChartTitle")), QStringLiteral("Characters"));
            QString text = textOf(member(characters, QStringLiteral("Text")));
            replaceThenWrite(
                text, searchLine, [&](const QString &changed) { setMember(characters, QStringLiteral("Text"), changed); },
                [&](const QString &reason) {
                    return TranslateFmt(61055, QStringLiteral("Chart title of \"%s\": %s"),
                                        {engineole::nameOr(item(charts, i), QString::number(i)), reason});
                });
        });
}

void TEmailThread::replaceInSheetName(const ole::Variant &sheet, TSearchLineBase *searchLine)
{
    // This runs after every other sheet part except tables and pictures in applyLineToSheet, so
    // the earlier parts' rows still name the sheet as it was.
    QString name = textOf(member(sheet, QStringLiteral("Name")));
    // An invalid or duplicate name raises on to the workbook's own error row.
    replaceThenWrite(name, searchLine, [&](const QString &changed) { setMember(sheet, QStringLiteral("Name"), changed); }, {});
}

void TEmailThread::replaceInPivotTables(const ole::Variant &sheet, TSearchLineBase *searchLine)
{
    // Nothing means the sheet has no pivot tables. Tables are walked last to first, each in its
    // own try, so a failing table gives an error row with the raw message and the others still
    // run.
    ignoringFailure("pivot tables", [&] {
        const ole::Variant tables = member(sheet, QStringLiteral("PivotTables"));
        if (tables.isEmptyNullOrNothing())
            return;
        for (int i = countOf(tables); i >= 1 && !isCancelled(); --i) {
            const ole::Variant table = item(tables, i);
            try {
                const ole::Variant cache = member(table, QStringLiteral("PivotCache"));
                const TRefusalRow refused = [&](const QString &reason) {
                    return TranslateFmt(61059, QStringLiteral("Pivot table \"%s\": %s"),
                                        {engineole::nameOr(table, QString::number(i)), reason});
                };
                // Reads one text of the cache and writes it back when the line changes it.
                auto replaceIn = [&](const ole::Variant &object, const QString &name, const ole::VariantList &args = {}) {
                    QString text = textOf(member(object, name, args));
                    madeChange(
                        text, searchLine, [&](const QString &changed) { objectOf(object)->put(name, changed, args); },
                        refused);
                };
                switch (member(cache, QStringLiteral("SourceType")).toInt()) {
                case xlConsolidation: {
                    const ole::Variant ranges = member(cache, QStringLiteral("SourceData"));
                    // Consolidation sources come as an array of range texts. Its first dimension's
                    // count is the number of ranges, and each one is read and written through
                    // SourceData with arguments (j, 1). Anything other than an array counts as
                    // none.
                    const int count = ranges.type() == ole::Variant::Type::Array
                                          ? int(ranges.arrayValue().bounds.value(0).count)
                                          : 0;
                    for (int j = 1; j <= count; ++j)
                        replaceIn(cache, QStringLiteral("SourceData"), {j, 1});
                    break;
                }
                case xlDatabase: {
                    QString text = textOf(member(cache, QStringLiteral("SourceData")));
                    // A database source is not written in place. A new cache is created from the
                    // changed source, and the table is switched to it with ChangePivotCache.
                    madeChange(
                        text, searchLine,
                        [&](const QString &changed) {
                            const ole::Variant fresh = objectOf(member(ActiveDocument, QStringLiteral("PivotCaches")))
                                                           ->call(QStringLiteral("Create"), {},
                                                                  {{QStringLiteral("SourceType"), xlDatabase},
                                                                   {QStringLiteral("SourceData"), changed}});
                            objectOf(table)->call(QStringLiteral("ChangePivotCache"), {fresh});
                        },
                        refused);
                    break;
                }
                case xlExternal:
                    // For external sources, an ADO recordset carries its text in the recordset's
                    // Source, and every other query type in the cache's Connection.
                    if (member(cache, QStringLiteral("QueryType")).toInt() == xlADORecordset)
                        replaceIn(member(cache, QStringLiteral("Recordset")), QStringLiteral("Source"));
                    else
                        replaceIn(cache, QStringLiteral("Connection"));
                    break;
                default:
                    break;
                }
            } catch (const std::exception &e) {
                errorRow(rtl::exceptionMessage(e));
            }
        }
    });
}

void TEmailThread::replaceInQueryTables(const ole::Variant &sheet, TSearchLineBase *searchLine)
{
    ignoringFailure("query tables", [&] {
        const ole::Variant tables = member(sheet, QStringLiteral("QueryTables"));
        if (tables.isEmptyNullOrNothing())
            return;
        // Walked last to first, each table under its own guard, so a failure skips only that
        // table.
        for (int i = countOf(tables); i >= 1 && !isCancelled(); --i)
            ignoringFailure("query table", [&] {
                const ole::Variant table = item(tables, i);
                ole::Variant holder;
                QString property;
                // Text, OLE DB, ODBC and web queries keep their text in Connection, an ADO
                // recordset in Source, and a DAO recordset in the Name of the recordset's Parent.
                // Any other type is left alone.
                switch (member(table, QStringLiteral("QueryType")).toInt()) {
                case xlTextImport:
                case xlOLEDBQuery:
                case xlODBCQuery:
                case xlWebQuery:
                    holder = table;
                    property = QStringLiteral("Connection");
                    break;
                case xlADORecordset:
                    holder = member(table, QStringLiteral("Recordset"));
                    property = QStringLiteral("Source");
                    break;
                case xlDAORecordset:
                    holder = member(member(table, QStringLiteral("Recordset")), QStringLiteral("Parent"));
                    property = QStringLiteral("Name");
                    break;
                default:
                    return;
                }
                QString text = textOf(member(holder, property));
                madeChange(
                    text, searchLine, [&](const QString &changed) { setMember(holder, property, changed); },
                    [&](const QString &reason) {
                        return TranslateFmt(61057, QStringLiteral("Query table \"%s\": %s"),
                                            {engineole::nameOr(table, QString::number(i)), reason});
                    });
            });
    });
}

void TEmailThread::replacePictures(const ole::Variant &sheet, TSearchLineBase *searchLine)
{
    // A single guard covers the sheet: the first failure ends the picture swap for the rest of the
    // sheet, and the shapes done so far stay replaced.
    ignoringFailure("pictures", [&] {
        const ole::Variant shapes = member(sheet, QStringLiteral("Shapes"));
        // From the last down: each new picture goes to the end, past the shapes still to do.
        for (int i = countOf(shapes); i >= 1; --i) {
            const ole::Variant shape = item(shapes, i);
            // The picture is embedded, not linked, so the workbook carries it. Left, Top, Width
            // and Height are copied from the shape it replaces.
            ole::NamedArguments named{{QStringLiteral("LinkToFile"), false}, {QStringLiteral("SaveWithDocument"), true}};
            for (const char *place : {"Left", "Top", "Width", "Height"})
                named.append({QLatin1String(place), member(shape, QLatin1String(place))});
            const ole::Variant picture =
                objectOf(shapes)->call(QStringLiteral("AddPicture"), {searchLine->Replace_Box}, named);
            setMember(picture, QStringLiteral("Name"), member(shape, QStringLiteral("Name")));
            // Deleting shape i moves the new picture down to index i but never shifts shapes 1 to
            // i-1. With three shapes, after i = 3 the order is 1, 2, new.
            objectOf(shape)->call(QStringLiteral("Delete"));
            // Counted once per shape: the line's search text is not compared with anything here.
            changeMade(searchLine);
        }
    });
}

// ---------------------------------------------------------------------------------------
// Workbook parts

void TEmailThread::replaceInConnections(const ole::Variant &workbook, TSearchLineBase *searchLine)
{
    // Applies the line to one text property; a failing write becomes an error row.
    auto replaceIn = [&](const ole::Variant &object, const QString &name, const QString &errorFormat) {
        // The error format takes the reason, the old text and the changed text, in that order, so
        // each format text must keep its three %s in that order.
        const QString old = textOf(member(object, name));
        QString text = old;
        replaceThenWrite(
            text, searchLine, [&](const QString &changed) { setMember(object, name, changed); },
            [&](const QString &reason) { return Format(errorFormat, {reason, old, text}); });
    };
    // Read outside a guard, so a workbook without Connections raises. Each connection then has its
    // own guard, and a failure ends that connection's remaining properties.
    const ole::Variant connections = member(workbook, QStringLiteral("Connections"));
    const int count = countOf(connections);
    for (int i = 1; i <= count && !isCancelled(); ++i)
        ignoringFailure("connection", [&] {
            const ole::Variant connection = item(connections, i);
            // The name goes first. Then the OLE DB data, or failing that the ODBC data, gives
            // Connection, SourceConnectionFile and SourceDataFile in turn.
            replaceIn(connection, QStringLiteral("Name"), QStringLiteral("Error [%s] changing Connection.name from [%s] to [%s]"));
            ole::Variant data = optionalMember(connection, QStringLiteral("OLEDBConnection"));
            if (data.isEmptyNullOrNothing())
                data = optionalMember(connection, QStringLiteral("ODBCConnection"));
            if (data.isEmptyNullOrNothing())
                return;
            replaceIn(data, QStringLiteral("Connection"),
                      QStringLiteral("Error [%s] changing OLEDb/ODBC Connection.connection from [%s] to [%s]"));
            // The missing space and the missing "from" are the texts users know.
            replaceIn(data, QStringLiteral("SourceConnectionFile"),
                      QStringLiteral("Error [%s] changing OLEDb/ODBC Connection.sourceConnectionFilefrom [%s] to [%s]"));
            replaceIn(data, QStringLiteral("SourceDataFile"),
                      QStringLiteral("Error [%s] changing OLEDb/ODBC Connection.sourceDataFile [%s] to [%s]"));
        });
}

void TEmailThread::replaceInDefinedNames(const ole::Variant &workbook, TSearchLineBase *searchLine)
{
    const bool replaceRun = !settings->justfind;
    std::vector<TChange> renames;
    const ole::Variant names = member(workbook, QStringLiteral("Names"));
    const int count = countOf(names);
    for (int i = 1; i <= count; ++i) {
        // A cancel during the walk returns before any rename is made.
        if (isCancelled())
            return; // renames not made yet are dropped
        ignoringFailure("defined name", [&] {
            const ole::Variant definedName = item(names, i);
            const QString name = textOf(member(definedName, QStringLiteral("Name")));
            QString newName = name;
            // A rename counts once it is made, after the walk; a search run counts the find now.
            if (replaceRun ? replacementFor(newName, searchLine) : tryReplace(newName, searchLine))
                renames.emplace_back(name, newName);
            // The value is handled at once, whether or not the name changes. The refusal row shows
            // the attempted value, because newValue is captured by reference.
            const QString value = textOf(member(definedName, QStringLiteral("Value")));
            QString newValue = value;
            replaceThenWrite(
                newValue, searchLine,
                [&](const QString &changed) { setMember(definedName, QStringLiteral("Value"), changed); },
                [&](const QString &reason) {
                    return Format(QStringLiteral("Error [%s] in [%s] changing Defined Name %s's value from [%s] to [%s]"),
                                  {reason, currentFilename, name, value, newValue});
                });
        });
    }
    // Renamed only now: a name renamed during the walk could move within the collection and
    // be met twice or not at all.
    for (const TChange &change : renames) {
        // A search-only run never renames, since its finds were counted during the walk.
        if (isCancelled() || !replaceRun)
            break;
        try {
            // Looked up by old name rather than position. Each rename made counts one change; a
            // refused one gives an error row and the next rename still runs.
            setMember(item(names, change.oldValue), QStringLiteral("Name"), change.newValue);
            changeMade(searchLine);
        } catch (const std::exception &e) {
            errorRow(Format(QStringLiteral("Error [%s] changing Defined Name [%s] to [%s]"),
                            {rtl::exceptionMessage(e), change.oldValue, change.newValue}));
        }
    }
}

void TEmailThread::replaceInQueries(TSearchLineBase *searchLine)
{
    ignoringFailure("queries", [&] {
        // Queries come from the application's ActiveWorkbook, not from a workbook argument. They
        // are walked last to first under one guard, so the first failure ends the rest.
        const ole::Variant queries =
            member(member(officeApplication(), QStringLiteral("ActiveWorkbook")), QStringLiteral("Queries"));
        for (int i = countOf(queries); i >= 1; --i) {
            const ole::Variant query = item(queries, i);
            QString text = textOf(member(query, QStringLiteral("Formula")));
            // Written in place: deleting the query and adding it again would lose its
            // description and load settings.
            madeChange(
                text, searchLine, [&](const QString &changed) { setMember(query, QStringLiteral("Formula"), changed); },
                [&](const QString &reason) {
                    return TranslateFmt(61058, QStringLiteral("Query \"%s\": %s"),
                                        {engineole::nameOr(query, QString::number(i)), reason});
                });
        }
    });
}
