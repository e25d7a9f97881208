/*
 * Resolves the criteria of one Find or Replace call by merging its arguments over what
 * FindCriteriaMemory holds, checking each argument, and then writing back the settings that call
 * kind keeps. resolve only reads the memory. find and replace each call it first and write the
 * memory only when it succeeds, so a refused call leaves the remembered settings as they were.
 * FindNext later reads the whole criteria that find stored.
 */
#include "sheetserver/model/FindCriteria.h"

namespace sheet {

namespace {

// The refusals for an argument out of range, in the application's wording; resolve is given the
// one that fits its caller.
const QString kFindFailed = QStringLiteral("Unable to get the Find property of the Range class");
const QString kReplaceFailed = QStringLiteral("Replace method of Range class failed");

} // namespace

WildcardMatcher::Options FindCriteria::matcherOptions() const
{
    WildcardMatcher::Options options;
    if (matchCase)
        options |= WildcardMatcher::MatchCase;
    if (matchByte)
        options |= WildcardMatcher::MatchByte;
    return options;
}

WildcardMatcher FindCriteria::matcher() const
{
    return WildcardMatcher(what, lookAt, matcherOptions());
}

bool FindCriteria::lookInFromInt(int value, LookIn *out)
{
    // Comments and every other constant fail here, so a Find that asks for comments is refused
    // instead of being searched as values.
    if (value != int(LookIn::Values) && value != int(LookIn::Formulas))
        return false;
    *out = LookIn(value);
    return true;
}

bool FindCriteria::lookAtFromInt(int value, WildcardMatcher::LookAt *out)
{
    // Only 1 and 2 pass, and each is cast straight to the enum.
    if (value != 1 && value != 2)
        return false;
    *out = WildcardMatcher::LookAt(value);
    return true;
}

bool FindCriteria::searchOrderFromInt(int value, SearchOrder *out)
{
    if (value != 1 && value != 2)
        return false;
    *out = SearchOrder(value);
    return true;
}

bool FindCriteria::searchDirectionFromInt(int value, SearchDirection *out)
{
    if (value != 1 && value != 2)
        return false;
    *out = SearchDirection(value);
    return true;
}

bool FindCriteriaMemory::resolve(const FindArguments &args, FindCriteria *c, QString *error,
                                 const QString &refusal) const
{
    // Cleared first so that a call that succeeds returns no stale message.
    error->clear();
    c->what = args.what;
    c->replacement = args.replacement;
    // The fields start from memory, and each argument that was given overrides its field below.
    // SearchDirection is never remembered, so an omitted one is Next.
    c->lookIn = m_lookIn;
    c->lookAt = m_lookAt;
    c->searchOrder = m_searchOrder;
    c->searchDirection = FindCriteria::SearchDirection::Next;
    c->matchCase = m_matchCase;
    c->matchByte = m_matchByte;
    // Short-circuit: the first bad argument stops the checks and may leave c half filled, which
    // both callers then throw away.
    const bool ok = (!args.lookIn || FindCriteria::lookInFromInt(*args.lookIn, &c->lookIn))
                    && (!args.lookAt || FindCriteria::lookAtFromInt(*args.lookAt, &c->lookAt))
                    && (!args.searchOrder || FindCriteria::searchOrderFromInt(*args.searchOrder, &c->searchOrder))
                    && (!args.searchDirection
                        || FindCriteria::searchDirectionFromInt(*args.searchDirection, &c->searchDirection));
    if (!ok) {
        *error = refusal;
        return false;
    }
    // The booleans need no check, so they are applied only after every enum argument has passed.
    if (args.matchCase)
        c->matchCase = *args.matchCase;
    if (args.matchByte)
        c->matchByte = *args.matchByte;
    // What is checked after the arguments, so a call with both a bad argument and a long What gets
    // the argument's refusal.
    if (c->what.size() > WildcardMatcher::MaxLength) {
        *error = WildcardMatcher::tooLongMessage();
        return false;
    }
    return true;
}

bool FindCriteriaMemory::find(const FindArguments &args, FindCriteria *criteria, QString *error)
{
    FindCriteria c;
    if (!resolve(args, &c, error, kFindFailed))
        return false;
    // MatchCase is not one of the settings a Find keeps or takes.
    c.matchCase = args.matchCase.value_or(false);
    m_lookIn = c.lookIn;
    m_lookAt = c.lookAt;
    m_searchOrder = c.searchOrder;
    m_matchByte = c.matchByte;
    // Cleared so that FindNext, which reuses m_lastFind whole, carries no replacement text.
    c.replacement.clear();
    m_lastFind = c;
    *criteria = c;
    return true;
}

bool FindCriteriaMemory::replace(const FindArguments &args, FindCriteria *criteria, QString *error)
{
    FindCriteria c;
    if (!resolve(args, &c, error, kReplaceFailed))
        return false;
    // Checked here because resolve limits only What.
    if (c.replacement.size() > WildcardMatcher::MaxLength) {
        *error = WildcardMatcher::tooLongMessage();
        return false;
    }
    // Replace has no LookIn of its own: it changes what the cells hold, as their formulas show.
    c.lookIn = FindCriteria::LookIn::Formulas;
    // m_lookIn and m_lastFind are left alone, so a Find after a Replace still takes LookIn from
    // the last Find. FindNext still continues the last Find.
    m_lookAt = c.lookAt;
    m_searchOrder = c.searchOrder;
    m_matchCase = c.matchCase;
    m_matchByte = c.matchByte;
    *criteria = c;
    return true;
}

// Returns to the defaults and drops the last Find.
void FindCriteriaMemory::reset()
{
    *this = FindCriteriaMemory();
}

} // namespace sheet
