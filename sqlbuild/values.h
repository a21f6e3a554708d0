// The written form of one condition value, by the field's value type and the
// form the condition takes.
#pragma once

#include <cstdint>
#include <string>

#include "sqlbuild/join_form.h"
#include "vodrix.h"

namespace sqlbuild {

enum class ValueForm {
    Comparison,  // a WHERE comparison
    Pattern,     // a WHERE LIKE pattern (operators 13 to 16)
    Having,      // a HAVING condition
};

// Text values as quoted literals; truth values as 0 or 1; dates as the
// literal a measuring pass put in place. A value that would stand unquoted
// does so only when it is a numeric literal, and is quoted otherwise, so that
// no value ever becomes SQL. Starts-with patterns gain "%". The ANSI join
// form single-quotes date literals.
std::string ConditionValueText(std::uint16_t valueType, const char* text, std::uint16_t code,
                               ValueForm form, JoinForm joins);

}  // namespace sqlbuild
