// Store field names, unique within one definition.
#include "saveddata/field_names.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace vodrix {

namespace {

constexpr std::size_t kCutLength = 8;
constexpr std::size_t kStoreNameRoom = 10;  // the longest name a dBASE field takes

// dBASE readers take field names without regard to case.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The cut name followed by the count, shortened so that both fit the room.
std::string Counted(const std::string& cut, std::size_t count) {
    if (count == 0) return cut;
    std::string digits = std::to_string(count);
    return cut.substr(0, kStoreNameRoom - std::min(digits.size(), kStoreNameRoom)) + digits;
}

}  // namespace

std::string FieldNameRegistry::StoreFieldName(const std::string& columnName) {
    std::string cut = columnName.substr(0, kCutLength);
    std::size_t count =
        static_cast<std::size_t>(std::count(cutNames_.begin(), cutNames_.end(), cut));
    std::string name = Counted(cut, count);
    while (Holds(name)) name = Counted(cut, ++count);
    cutNames_.push_back(cut);
    given_.push_back(name);
    return name;
}

void FieldNameRegistry::Reserve(const std::string& name) {
    given_.push_back(name);
}

bool FieldNameRegistry::Holds(const std::string& name) const {
    return std::any_of(given_.begin(), given_.end(),
                       [&](const std::string& given) { return SameName(given, name); });
}

}  // namespace vodrix
