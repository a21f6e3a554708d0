// The date texts that builds put in place of the host's date and date-time
// values. The process state owns them while the library is loaded (the host's
// values keep pointing to them across TermInfoLib and InitInfoLib), and they
// are known by pointer so that a later build does not convert them again.
#pragma once

#include <cstdint>

#include "vodrix.h"

namespace sqlbuild {

// Puts the DateLiteral of the value's text in place of its Text, unless Text
// already is one of these texts.
void ConvertDateValue(ConditionValue& value, std::uint16_t valueType);

bool IsDateText(const char* text);

// Releases every converted text; the host's values that point to them must
// not be built again.
void ReleaseDateTexts();

}  // namespace sqlbuild
