// dBASE field and tag names compare without regard to case.
#ifndef VODSTOR_NAMES_H
#define VODSTOR_NAMES_H

#include <cctype>
#include <cstddef>
#include <string>

namespace vodstor {

inline bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace vodstor

#endif
