#pragma once
// One document property of a workbook: a built-in one (a fixed list, in the application's order
// and names, mapped onto the core and app parts) or a custom one (docProps/custom.xml, by its
// position there). Name, Value (the default member) and Type with the application's numbers.

#include "sheetserver/model/WorkbookChild.h"

#include <QString>

namespace sheet {

class DocumentProperty : public WorkbookChild
{
public:
    // The application's property types.
    enum PropertyType { Number = 1, Boolean = 2, Date = 3, String = 4, Float = 5 };

    DocumentProperty(std::shared_ptr<WorkbookSession> session, bool builtIn, int index);

    static int builtinCount();
    // The position (from 0) of a built-in property by its name, without regard to case; -1 when
    // there is none.
    static int builtinIndex(const QString &name);
    // The custom properties' count, and the position of one by its name (-1 when none).
    static int customCount(WorkbookSession &book);
    static int customIndex(WorkbookSession &book, const QString &name);
    // Adds a custom property of the given type; the value must convert to it. Returns its position.
    static int addCustom(WorkbookSession &book, const QString &name, int type, const ole::Variant &value);

    QString name() const;
    int type() const;
    // Raises when the workbook does not hold a value for a built-in property.
    ole::Variant value() const;
    void setValue(const ole::Variant &value);

protected:
    const char *className() const override { return "DocumentProperty"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    bool m_builtIn;
    int m_index;
};

} // namespace sheet
