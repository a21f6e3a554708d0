// The registry of the date texts that builds put in place of the host's
// date and date-time values. The library owns them while it is loaded (the
// host's values keep pointing to them across TermInfoLib and InitInfoLib),
// and knows them by pointer so that a later build does not convert them again.
#pragma once

#include <cstdint>

#include "vodrix.h"

namespace sqlbuild {

// Puts the DateLiteral of the value's text in place of its Text, unless Text
// already is a text of this registry.
void ConvertDateValue(ConditionValue& value, std::uint16_t valueType);

bool IsDateText(const char* text);

// Releases every registered text; the host's values that point to them must
// not be built again.
void ReleaseDateTexts();

}  // namespace sqlbuild
