#pragma once
// Worksheet.ChartObjects: the charts embedded in a worksheet (the graphic frames of its drawing
// that show a chart part), in drawing order. Charts inside groups and chart sheets are not
// chart objects of a worksheet.

#include "sheetserver/model/Chart.h"

namespace sheet {

// Worksheet.ChartObjects(Index): the collection, or with Index (a number from 1 or a name) one
// chart object.
ole::Variant worksheetChartObjects(const std::shared_ptr<WorkbookSession> &book, int sheetPosition, const ole::Variant &index);

class ChartObjects : public WorkbookChild
{
public:
    ChartObjects(std::shared_ptr<WorkbookSession> session, int position) : WorkbookChild(std::move(session)), m_position(position) {}

protected:
    const char *className() const override { return "ChartObjects"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int m_position;
};

class ChartObject : public WorkbookChild
{
public:
    ChartObject(std::shared_ptr<WorkbookSession> session, int position, int index, ChartFrame frame)
        : WorkbookChild(std::move(session)), m_position(position), m_index(index), m_frame(std::move(frame))
    {
    }

protected:
    const char *className() const override { return "ChartObject"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    int m_position;
    int m_index; // from 1
    ChartFrame m_frame;
};

} // namespace sheet
