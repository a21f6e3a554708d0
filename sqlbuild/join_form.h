// The installation's choice of join form, as WIN.INI gives it. InitInfoLib
// reads it into the process state; each build reads that once and passes it
// down to the one place that decides how FROM and WHERE read.
#pragma once

#include <string_view>

#include "common/process_state.h"

namespace sqlbuild {

using JoinForm = vodrix::JoinForm;

// The WIN.INI place of the setting.
inline constexpr const char* kJoinFormSection = "vodrix";
inline constexpr const char* kJoinFormKey = "JoinSyntax";

// "ansi" in any case selects the ANSI form; anything else the old one.
JoinForm JoinFormOf(std::string_view setting);

}  // namespace sqlbuild
