// The string-table form used where there are no Windows resources: a module
// that carries messages exports an array of these, ended by a null text.
#pragma once

namespace platform {

struct StringResource {
    unsigned id;
    const char* text;
};

inline constexpr const char* kStringTableName = "vodrix_strings";

}  // namespace platform
