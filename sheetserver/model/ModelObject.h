#pragma once
// The base of every object-model class: one member table per class answers the calls, and
// every call passes the test hooks first (when the server was started with them).

#include "platform/ole/MemberTable.h"

#include <QString>

namespace sheet {

class ModelObject : public ole::Dispatch
{
public:
    ole::Variant invoke(const ole::Invocation &invocation) final;

protected:
    // The class name the hooks and the journal see ("Workbooks").
    virtual const char *className() const = 0;
    // Answers the call, normally through the class's member table.
    virtual ole::Variant dispatch(const ole::Invocation &invocation) = 0;
    // The workbook file a call concerns, for hooks that pick calls by file: the file an Open or
    // SaveAs names, else the file of the workbook the object belongs to.
    virtual QString hookFile(const ole::Invocation &invocation) const;
};

// The FileName argument of a call whose first parameter it is (positional or named).
// Empty when there is none or it is not text.
QString fileNameArgument(const ole::Invocation &invocation);
QString fileNameArgumentOrRaise(const ole::Invocation &invocation);

} // namespace sheet
