#pragma once
// The criteria of Find, FindNext and Replace, and the ones the application remembers between
// calls. The Application owns one FindCriteriaMemory for the whole process: an argument that a
// call leaves out takes what the last Find or Replace left, as the application does.
//
//   Find    remembers LookIn, LookAt, SearchOrder and MatchByte (MatchCase is not kept: an
//           omitted MatchCase is False);
//   Replace remembers LookAt, SearchOrder, MatchCase and MatchByte;
//   FindNext and FindPrevious reuse the whole criteria of the last Find.
//
// Before any call: LookIn values, LookAt part, SearchOrder rows, MatchCase and MatchByte off.

#include "sheetserver/model/WildcardMatcher.h"

#include <QString>

#include <optional>

namespace sheet {

struct FindCriteria
{
    // The application's constants, as they come over the wire.
    // Comments (-4144) is not searched by this server and is refused.
    enum class LookIn { Formulas = -4123, Values = -4163 };
    enum class SearchOrder { ByRows = 1, ByColumns = 2 };
    enum class SearchDirection { Next = 1, Previous = 2 };

    QString what;
    QString replacement; // Replace only
    LookIn lookIn = LookIn::Values;
    WildcardMatcher::LookAt lookAt = WildcardMatcher::LookAt::Part;
    SearchOrder searchOrder = SearchOrder::ByRows;
    SearchDirection searchDirection = SearchDirection::Next;
    bool matchCase = false;
    bool matchByte = false;

    WildcardMatcher::Options matcherOptions() const;
    // The compiled What; check isValid() (What at most 255 characters).
    WildcardMatcher matcher() const;

    // Argument checks of the members: false with `*error` for a value the application refuses.
    static bool lookInFromInt(int value, LookIn *out);
    static bool lookAtFromInt(int value, WildcardMatcher::LookAt *out);
    static bool searchOrderFromInt(int value, SearchOrder *out);
    static bool searchDirectionFromInt(int value, SearchDirection *out);
};

// The arguments of one Find or Replace call; an empty optional is an omitted argument.
struct FindArguments
{
    QString what;
    std::optional<int> lookIn, lookAt, searchOrder, searchDirection;
    std::optional<bool> matchCase, matchByte;
    QString replacement; // Replace only
};

class FindCriteriaMemory
{
public:
    // The criteria of a Find: omitted arguments from memory; remembers the result for FindNext.
    // False with `*error` when an argument is out of range or What is too long (nothing is
    // remembered then).
    bool find(const FindArguments &args, FindCriteria *criteria, QString *error);
    // The criteria of a Replace: omitted arguments from memory; remembers the kept ones. The
    // Replacement is also limited to 255 characters.
    bool replace(const FindArguments &args, FindCriteria *criteria, QString *error);
    // The last Find's criteria, or nothing before the first Find.
    const std::optional<FindCriteria> &lastFind() const { return m_lastFind; }

    void reset();

private:
    bool resolve(const FindArguments &args, FindCriteria *criteria, QString *error, const QString &refusal) const;

    FindCriteria::LookIn m_lookIn = FindCriteria::LookIn::Values;
    WildcardMatcher::LookAt m_lookAt = WildcardMatcher::LookAt::Part;
    FindCriteria::SearchOrder m_searchOrder = FindCriteria::SearchOrder::ByRows;
    bool m_matchCase = false;
    bool m_matchByte = false;
    std::optional<FindCriteria> m_lastFind;
};

} // namespace sheet
