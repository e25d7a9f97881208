#pragma once
// The notes and form controls of a worksheet, as its Shapes list them: a note (Type
// msoComment) for each cell comment that has its box in the sheet's legacy drawing, and a
// form control (Type msoFormControl) for each button, check box, option button, group box,
// label, list box, drop-down, scroll bar, spinner or edit box there.
//
// A note's text is its comment's text; a control's is its caption. Names are the ones the
// application gives: the control element's, else the shape's own, else the kind and the shape's
// number in its sheet ("Comment 1", "Button 2", "Check Box 3").

#include "sheetserver/ooxml/CommentsPart.h"
#include "sheetserver/ooxml/VmlDrawing.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sheet {

class WorkbookSession;

class LegacyShapes
{
public:
    // The sheet's notes and controls; empty when it has no legacy drawing (or it cannot be read).
    static std::optional<LegacyShapes> of(const std::shared_ptr<WorkbookSession> &book, int sheet);

    // Shapes of the drawing that are listed (notes with a comment, form controls); their
    // positions in VmlDrawing::shapes().
    std::vector<std::size_t> listed() const;
    // The listed shape with that number; -1 when there is none.
    int find(unsigned shapeId) const;
    unsigned shapeId(std::size_t shape) const { return m_drawing->shapes()[shape].shapeId; }

    bool isNote(std::size_t shape) const;
    // The application's XlFormControl (xlButtonControl 0 ... xlSpinner 9); -1 for a note.
    int formControlType(std::size_t shape) const;
    // Notes and controls with a caption have a text frame; list boxes, scroll bars and such
    // have none.
    bool hasText(std::size_t shape) const;
    bool isLocked(std::size_t shape) const { return m_drawing->shapes()[shape].locked; }
    QString name(std::size_t shape) const;
    std::optional<ooxml::VmlDrawing::Box> box(std::size_t shape) const;

    QString text(std::size_t shape) const;
    // The comment's text or the caption changed; the parts that changed are marked so.
    void replaceText(std::size_t shape, int start, int length, const QString &replacement);
    // A note goes with its comment (and the thread beside it); a control with its control
    // element and control properties.
    void remove(std::size_t shape);

private:
    LegacyShapes(WorkbookSession &book, int sheet, std::string part, std::shared_ptr<ooxml::VmlDrawing> vml);
    std::optional<ooxml::CommentsPart> comments() const;
    void store();

    WorkbookSession *m_session;
    int m_sheet;
    std::string m_partName;
    std::shared_ptr<ooxml::VmlDrawing> m_drawing; // shared with the cache of drawings read
};

// Gives the formulas of a worksheet's legacy drawing (its controls' links and ranges) what
// rewrite returns, through the drawing its shapes share. True when any changed; the part is
// then written.
bool rewriteLegacyFormulas(WorkbookSession &book, int sheet, const std::function<std::optional<std::string>(std::string_view)> &rewrite);

} // namespace sheet
