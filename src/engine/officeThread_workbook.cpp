// Look-in handlers that work on a workbook as a whole (code modules, links to other
// workbooks, document properties), the revision property of a changed workbook, and the
// cells of table shapes.

#include "engine/officeThread.h"

#include "engine/officeThreadCalls.h"

#include "foundation/core/LoadStrings.h"
#include "foundation/core/logging.h"
#include "platform/ole/Dispatch.h"
#include "platform/ole/OleErrors.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QLocale>

#include <cmath>

using engineole::ignoringFailure;
using engineole::member;
using engineole::objectOf;
using engineole::setMember;

namespace engineole {

QString textOf(const ole::Variant &value)
{
    // An unset text property comes back Null or Empty; both read as no text.
    return value.isEmptyNullOrNothing() ? QString() : value.toString();
}

QString nameOr(const ole::Variant &object, const QString &fallback)
{
    try {
        const QString name = textOf(member(object, QStringLiteral("Name")));
        return name.isEmpty() ? fallback : name;
    } catch (const std::exception &) {
        return fallback;
    }
}

ole::Variant call(const ole::Variant &object, const QString &name, const ole::VariantList &args,
                  const ole::NamedArguments &named)
{
    return objectOf(object)->call(name, args, named);
}

} // namespace engineole

using engineole::textOf;

namespace {

// The editor's window titled caption, or Nothing.
ole::Variant passwordWindow(const ole::Variant &editor, const QString &caption)
{
    const ole::Variant windows = member(editor, QStringLiteral("Windows"));
    const int count = member(windows, QStringLiteral("Count")).toInt();
    for (int i = 1; i <= count; ++i) {
        const ole::Variant window = member(windows, QStringLiteral("Item"), {i});
        if (textOf(member(window, QStringLiteral("Caption"))) == caption)
            return window;
    }
    return ole::Variant::nothing();
}

} // namespace

QString TOfficeThread::currentFileOrUrl() const
{
    return FSharePointUrlNoCredentials.isEmpty() ? currentFilename : FSharePointUrlNoCredentials;
}

void TOfficeThread::unlockCodeProject(const ole::Variant &project)
{
    // Other runs may share the application, and with it its one code editor: between two of our
    // calls another run can make its own project the active one, and the password window is
    // then that project's, possibly under the same name. So the window is used only when the
    // active project is still ours once the window is in hand (projects of one name are told
    // apart by their file), and the steps are taken again otherwise.
    constexpr int Rounds = 10;
    const ole::Variant application = officeApplication();
    const ole::Variant editor = member(application, QStringLiteral("VBE"));
    const QString fileName = textOf(member(project, QStringLiteral("FileName")));
    const QString caption = textOf(member(project, QStringLiteral("Name"))) + QStringLiteral(" Password");
    for (int round = 0; round < Rounds; ++round) {
        try {
            setMember(editor, QStringLiteral("ActiveVBProject"), project);
            // The project-properties command asks for the project's password in a window of its
            // own. The server opens it before Execute returns, so there is nothing to wait for.
            const ole::Variant command = engineole::call(member(editor, QStringLiteral("CommandBars")),
                                                         QStringLiteral("FindControl"), {}, {{QStringLiteral("Id"), 2578}});
            engineole::call(command, QStringLiteral("Execute"));
            const ole::Variant window = passwordWindow(editor, caption);
            const ole::Variant active = member(editor, QStringLiteral("ActiveVBProject"));
            if (active.isEmptyNullOrNothing() || textOf(member(active, QStringLiteral("FileName"))) != fileName)
                continue;
            // No window: the project was not locked after all, and no password is typed.
            if (window.isEmptyNullOrNothing())
                return;
            setMember(window, QStringLiteral("Password"), settings->UnprotectPassword);
            engineole::call(window, QStringLiteral("OK"));
            return;
        } catch (const EOleSysError &e) {
            // The window closed, or another one took its place, between two of our calls.
            if (e.ErrorCode() != ole::hr::ObjectDisconnected && e.ErrorCode() != HRESULT(0x8002000B))
                throw;
        }
    }
    // Never had the editor to ourselves: the modules cannot be read, and the run says so.
    throw Exception(QStringLiteral("The code editor stayed busy with other projects"));
}

void TOfficeThread::replaceInCodeModules(const ole::Variant &workbook, TSearchLineBase *searchLine)
{
    ole::Variant components;
    try {
        const ole::Variant project = member(workbook, QStringLiteral("VBProject"));
        // A project locked for viewing is opened with the unprotect password. A wrong password
        // leaves it locked: its components are still listed, but reading their code fails
        // module by module below, silently.
        if (member(project, QStringLiteral("Protection")).toInt() == 1)
            unlockCodeProject(project);
        components = member(project, QStringLiteral("VBComponents"));
    } catch (const std::exception &e) {
        LogException(lvDebug, QStringLiteral("code modules"), e);
        addErrorFile(QStringLiteral("Access to code modules disallowed for term [") + searchLine->Search_Box +
                   QStringLiteral("]. See the help file under Code Modules security"));
        return;
    }

    const int count = member(components, QStringLiteral("Count")).toInt();
    for (int i = 1; i <= count; ++i) {
        if (isCancelled())
            break;
        ole::Variant component;
        try {
            component = member(components, QStringLiteral("Item"), {i});
            const ole::Variant module = member(component, QStringLiteral("CodeModule"));
            const int lines = member(module, QStringLiteral("CountOfLines")).toInt();
            // The module's code as it stands; read again after a refused change.
            const auto code = [&] {
                const int now = member(module, QStringLiteral("CountOfLines")).toInt();
                return now > 0 ? textOf(member(module, QStringLiteral("Lines"), {1, now})) : QString();
            };
            QString text = lines > 0 ? textOf(member(module, QStringLiteral("Lines"), {1, lines})) : QString();
            const QString old = text;
            // As the code editor does it: the old lines go, the new ones come.
            const TTextWrite rewrite = [&](const QString &changed) {
                const int now = member(module, QStringLiteral("CountOfLines")).toInt();
                if (now > 0)
                    engineole::call(module, QStringLiteral("DeleteLines"), {1, now});
                engineole::call(module, QStringLiteral("InsertLines"), {1, changed});
            };
            replaceThenWrite(
                text, searchLine, [&](const QString &changed) { writeOrPutBack(workbook, rewrite, code, old, changed); },
                [&](const QString &reason) {
                    return TranslateFmt(61053, QStringLiteral("Code module \"%s\": %s"),
                                        {engineole::nameOr(component, QString::number(i)), reason});
                });
        } catch (const EHalfWritten &e) {
            throw EHalfWritten(TranslateFmt(61053, QStringLiteral("Code module \"%s\": %s"),
                                            {engineole::nameOr(component, QString::number(i)), e.Message()}));
        } catch (const std::exception &e) {
            // A module that cannot be read (a locked project whose password was wrong) is
            // passed over in silence.
            LogException(lvDebug, QStringLiteral("code module"), e);
        }
    }
}

void TOfficeThread::writeOrPutBack(const ole::Variant &workbook, const TTextWrite &write,
                                   const std::function<QString()> &read, const QString &old, const QString &text)
{
    const bool saved = member(workbook, QStringLiteral("Saved")).toBool();
    try {
        write(text);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &refusal) {
        // A step that went through before the refused one left the item neither old nor new:
        // the old text goes back the same way, and the workbook is as clean as it was, so that
        // a refused change neither loses text nor makes the workbook changed.
        try {
            if (read() != old) {
                write(old);
                if (saved)
                    setMember(workbook, QStringLiteral("Saved"), true);
            }
        } catch (const std::exception &e) {
            throw EHalfWritten(Format(QStringLiteral("its change was refused (%s) and its text could not be put back "
                                                     "(%s): the workbook is not saved"),
                                      {rtl::exceptionMessage(refusal), rtl::exceptionMessage(e)}));
        }
        throw;
    }
}

void TOfficeThread::replaceInLinkSources(const ole::Variant &workbook, int linkType, TSearchLineBase *searchLine)
{
    const ole::Variant links = engineole::call(workbook, QStringLiteral("LinkSources"), {linkType});
    if (links.isEmptyNullOrNothing() || links.type() != ole::Variant::Type::Array)
        return;
    const qsizetype count = links.arrayValue().elements.size();
    // From the last down: a changed link may leave the list.
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (isCancelled())
            break;
        const QString old = textOf(links.arrayValue().elements.at(i));
        QString text = old;
        // A link the workbook will not change raises on to the workbook's own error row.
        madeChange(text, searchLine,
                   [&](const QString &changed) { engineole::call(workbook, QStringLiteral("ChangeLink"), {old, changed, linkType}); },
                   {});
    }
}

void TOfficeThread::replaceInDocumentProperties(const ole::Variant &workbook, bool builtIn,
                                                TSearchLineBase *searchLine)
{
    auto replaceIn = [&](const ole::Variant &property, const QString &which) {
        ole::Variant value;
        try {
            value = member(property, QStringLiteral("Value"));
        } catch (const EOleException &e) {
            // The application answers the value of a built-in property the workbook does not
            // have with an error: there is nothing to search, and it is no fault.
            if (!builtIn)
                throw;
            LogMsg(QStringLiteral("document property ") + which + QStringLiteral(" has no value: ") + e.Message(),
                   lvDebug);
            return;
        }
        QString text = textOf(value);
        // A date or number property read as text may get a text back that is no date or
        // number: the workbook refuses it, and that is a row, not a change.
        replaceThenWrite(
            text, searchLine, [&](const QString &changed) { setMember(property, QStringLiteral("Value"), changed); },
            [&](const QString &reason) {
                return TranslateFmt(61051, QStringLiteral("Document property \"%s\": %s"),
                                    {engineole::nameOr(property, which), reason});
            });
    };
    ignoringFailure("document properties", [&] {
        const ole::Variant properties = member(
            workbook, builtIn ? QStringLiteral("BuiltinDocumentProperties") : QStringLiteral("CustomDocumentProperties"));
        QString field;
        searchLine->search_box_without_field_prefix(field);
        if (!field.isEmpty()) {
            replaceIn(member(properties, QStringLiteral("Item"), {field}), field);
            return;
        }
        const int count = member(properties, QStringLiteral("Count")).toInt();
        for (int i = 1; i <= count; ++i)
            ignoringFailure("document property",
                            [&] { replaceIn(member(properties, QStringLiteral("Item"), {i}), QString::number(i)); });
    });
}

void TOfficeThread::bumpRevisionProperty(const ole::Variant &workbook)
{
    const QString name = settings->ISOName;
    bool found = false;
    ignoringFailure("revision property", [&] {
        const ole::Variant properties = member(workbook, QStringLiteral("CustomDocumentProperties"));
        const int count = member(properties, QStringLiteral("Count")).toInt();
        for (int i = 1; i <= count && !found; ++i) {
            ignoringFailure("revision property item", [&] {
                const ole::Variant property = member(properties, QStringLiteral("Item"), {i});
                if (member(property, QStringLiteral("Name")).toString().toUpper() != name.toUpper())
                    return;
                const ole::Variant old = member(property, QStringLiteral("Value"));
                bool ok = false;
                double increment = QLocale().toDouble(settings->ISOIncrement.trimmed(), &ok);
                if (!ok)
                    increment = QLocale::c().toDouble(settings->ISOIncrement.trimmed(), &ok);
                if (!ok)
                    throw EConvertError(QStringLiteral("'") + settings->ISOIncrement + QStringLiteral("' is not a valid floating point value"));
                const double sum = old.toDouble() + increment;
                // A whole number stays a whole number, so that the property keeps its type.
                const ole::Variant value = (std::floor(sum) == sum && std::fabs(sum) < 2147483647.0)
                                               ? ole::Variant(int(sum))
                                               : ole::Variant(sum);
                revisionChange = TranslateFmt(10080, QStringLiteral("Revision in property %s updated from %s to %s"),
                                              {name, old.toString(), value.toString()});
                setMember(property, QStringLiteral("Value"), value);
                found = true;
            });
        }
    });
    if (!found)
        revisionChange = TranslateFmt(10090, QStringLiteral("Unable to find revision property %s"), {name});
}

void TOfficeThread::handleTable(const ole::Variant &table, TSearchLineBase *searchLine)
{
    const int rows = member(member(table, QStringLiteral("Rows")), QStringLiteral("Count")).toInt();
    const int columns = member(member(table, QStringLiteral("Columns")), QStringLiteral("Count")).toInt();
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c)
            ignoringFailure("table cell", [&] {
                const ole::Variant range = member(
                    member(member(member(table, QStringLiteral("Cell"), {r, c}), QStringLiteral("Shape")),
                           QStringLiteral("TextFrame")),
                    QStringLiteral("TextRange"));
                QString text = textOf(member(range, QStringLiteral("Text")));
                replaceThenWrite(
                    text, searchLine, [&](const QString &changed) { setMember(range, QStringLiteral("Text"), changed); },
                    [&](const QString &reason) {
                        return TranslateFmt(61056, QStringLiteral("Table cell %d, %d: %s"), {r, c, reason});
                    });
            });
}
