#pragma once
// The application's built-in worksheet functions with the least and most arguments each takes,
// so that a formula calling one with too few or too many (ROUND(A1), IF(a,b,c,d)) is refused
// before it is stored, as the application refuses it when it is typed.
//
// Names are looked up as files store them. The functions the file format has known from the
// start stand bare (ROUND); the later ones carry the "_xlfn." prefix (and "_xlws." for some),
// and without it they are no built-in function to the application but an unknown name. A
// function the table does not hold (an add-in's, a macro's, a later one whose arguments are
// not listed here) is not checked: an unknown function is the application's #NAME?, not a
// broken formula.

#include <string_view>

namespace ooxml {

struct BuiltinFunction
{
    std::string_view name;
    int minArguments = 0;
    int maxArguments = 0;
    // Its result can be a reference (INDEX(A:A,1)), and so an operand of ":" or an
    // intersection.
    bool returnsReference = false;
};

// The function a stored name calls; nullptr when it is none the table knows.
const BuiltinFunction *builtinFunction(std::string_view storedName);

} // namespace ooxml
