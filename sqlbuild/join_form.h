// The form in which links are written: the old dialect's *= and =* conditions
// in WHERE (the default), or ANSI JOIN ... ON in FROM. One process-wide
// choice, made by InitInfoLib from WIN.INI and dropped by TermInfoLib.
#pragma once

#include <string_view>

namespace sqlbuild {

enum class JoinForm { Old, Ansi };

// The WIN.INI place of the setting.
inline constexpr const char* kJoinFormSection = "vodrix";
inline constexpr const char* kJoinFormKey = "JoinSyntax";

// "ansi" in any case selects the ANSI form; anything else the old one.
JoinForm JoinFormOf(std::string_view setting);

JoinForm CurrentJoinForm();
void SetJoinForm(JoinForm form);

}  // namespace sqlbuild
