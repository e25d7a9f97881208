#pragma once
// The chart of a chart object, its title and ranges of the title's characters.

#include "sheetserver/model/WorkbookChild.h"

#include <QString>

#include <string>
#include <vector>

namespace sheet {

// Where a chart lives: the worksheet whose drawing embeds it and its chart part.
struct ChartRef
{
    int sheetPosition = 0;
    std::string chartPart;
};

// One chart embedded in a worksheet: the frame's name, the chart part it shows, and whether the
// frame is locked when the sheet protects its objects (as the drawing said when it was listed).
struct ChartFrame
{
    QString name;
    std::string chartPart;
    bool locked = true;
};

std::vector<ChartFrame> chartFrames(WorkbookSession &book, int sheetPosition);

class Chart : public WorkbookChild
{
public:
    Chart(std::shared_ptr<WorkbookSession> session, ChartRef ref) : WorkbookChild(std::move(session)), m_ref(std::move(ref)) {}

protected:
    const char *className() const override { return "Chart"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ChartRef m_ref;
};

class ChartTitle : public WorkbookChild
{
public:
    ChartTitle(std::shared_ptr<WorkbookSession> session, ChartRef ref) : WorkbookChild(std::move(session)), m_ref(std::move(ref)) {}

protected:
    const char *className() const override { return "ChartTitle"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ChartRef m_ref;
};

// ChartTitle.Characters(Start, Length): Start counts from 1, Length -1 runs to the end.
class ChartCharacters : public WorkbookChild
{
public:
    ChartCharacters(std::shared_ptr<WorkbookSession> session, ChartRef ref, int start, int length)
        : WorkbookChild(std::move(session)), m_ref(std::move(ref)), m_start(start), m_length(length)
    {
    }

protected:
    const char *className() const override { return "Characters"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ChartRef m_ref;
    int m_start;
    int m_length;
};

} // namespace sheet
