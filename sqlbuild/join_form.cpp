// Reading the join-form setting.
#include "sqlbuild/join_form.h"

namespace sqlbuild {

// Checks the length before any character, so a setting with blanks around it, or an empty one,
// gives the old form; only A to Z fold.
JoinForm JoinFormOf(std::string_view setting) {
    constexpr std::string_view kAnsi = "ansi";
    if (setting.size() != kAnsi.size()) return JoinForm::Old;
    for (std::size_t i = 0; i < kAnsi.size(); ++i) {
        char c = setting[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kAnsi[i]) return JoinForm::Old;
    }
    return JoinForm::Ansi;
}

}  // namespace sqlbuild
