#pragma once
// A compiled PCRE2 expression (16-bit code units) as search lines use it: UTF, dot matches
// line breaks, caseless unless asked, matching never accepts an empty match, no JIT, the
// default limits, the character tables of the current locale.
//
// The object owns its PCRE2 code and is not copyable; a copy of a search line compiles its
// own (see TSearchLineBase::copy).

#include "platform/rtl/Exceptions.h"

#include <QString>
#include <QStringView>

#include <memory>

// A pattern PCRE2 rejects: the message is PCRE2's own text; Offset() says where (in
// UTF-16 code units) compilation stopped.
class ERegularExpressionError : public Exception
{
public:
    ERegularExpressionError(const QString &message, int offset) : Exception(message), m_offset(offset) {}
    int Offset() const { return m_offset; }
    const char *ClassName() const override { return "ERegularExpressionError"; }
    std::shared_ptr<Exception> clone() const override { return std::make_shared<ERegularExpressionError>(*this); }
    [[noreturn]] void raise() const override { throw *this; }

private:
    int m_offset;
};

class CompiledRegex
{
public:
    enum class Case { Insensitive, Sensitive };

    // Compiles the pattern; raises ERegularExpressionError when PCRE2 rejects it.
    CompiledRegex(const QString &pattern, Case matchCase);
    ~CompiledRegex();
    CompiledRegex(const CompiledRegex &) = delete;
    CompiledRegex &operator=(const CompiledRegex &) = delete;

    const QString &pattern() const { return m_pattern; }
    Case matchCase() const { return m_case; }
    int captureCount() const;

    // Whether the expression matches anywhere in the subject.
    bool matches(const QString &subject) const;

    // Every match of the subject replaced. In the replacement "$n", "${n}", "$name" and
    // "${name}" insert a captured group (nothing when the group took no part in that match)
    // and "$$" one "$"; a "$" that names no group of this expression stands for itself. A
    // backslash is an ordinary character. Raises Exception with PCRE2's message when matching
    // fails (a match limit reached).
    QString replace(const QString &subject, const QString &replacement) const;

    // The replacement as PCRE2 takes it: every "$" that names no group doubled.
    QString substitutionFormat(const QString &replacement) const;

private:
    struct Code;
    std::unique_ptr<Code> d;
    QString m_pattern;
    Case m_case;
};
