// Literal forms of values: text literals with their quotes doubled, and the
// test for a value that may stand unquoted in a statement.
#pragma once

#include <string>
#include <string_view>

namespace sqlbuild {

// The text with every single quote doubled.
std::string DoubleQuotes(std::string_view text);

// A sign, digits with at most one decimal point (at least one digit), and an
// optional exponent: the only values written without quotes.
bool IsNumericLiteral(std::string_view text);

}  // namespace sqlbuild
