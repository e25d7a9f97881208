#pragma once
// The text of a shape or of a table cell's shape: TextFrame with Characters(Start, Length) and
// TextRange. Characters with no arguments is the whole text; Start counts from 1 and Length
// runs to the end when left out. Paragraphs read as joined by a line feed.

#include "sheetserver/model/ShapeRef.h"
#include "sheetserver/model/WorkbookChild.h"

#include <QString>

namespace sheet {

class TextFrame : public WorkbookChild
{
public:
    TextFrame(std::shared_ptr<WorkbookSession> session, ShapeRef ref) : WorkbookChild(std::move(session)), m_ref(std::move(ref)) {}

protected:
    const char *className() const override { return "TextFrame"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ShapeRef m_ref;
};

// A range of a shape's text: Characters (Start from 1, Length -1 for "to the end") and the
// whole text as TextRange. Text of Characters reads at most 255 characters, as the
// application's does.
class Characters : public WorkbookChild
{
public:
    Characters(std::shared_ptr<WorkbookSession> session, ShapeRef ref, int start, int length, bool textRange = false)
        : WorkbookChild(std::move(session)), m_ref(std::move(ref)), m_start(start), m_length(length), m_textRange(textRange)
    {
    }

    static constexpr int MaxCharactersText = 255;

    // The range's characters, and its Text (cut to 255 characters but for TextRange).
    QString range();
    QString text();
    // Replaces the range's characters with text, or (insert) puts text before them.
    void write(const QString &text, bool insert);

protected:
    const char *className() const override { return m_textRange ? "TextRange2" : "Characters"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    ShapeRef m_ref;
    int m_start;
    int m_length;
    bool m_textRange;
};

} // namespace sheet
