// The process-wide registry of converted date texts.
#include "sqlbuild/date_texts.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "sqlbuild/dates.h"

namespace sqlbuild {

namespace {

// A function-local static: the texts are released when the library is
// unloaded, never while a host may still point to them.
std::unordered_map<const char*, std::unique_ptr<char[]>>& DateTexts() {
    static std::unordered_map<const char*, std::unique_ptr<char[]>> texts;
    return texts;
}

}  // namespace

void ConvertDateValue(ConditionValue& value, std::uint16_t valueType) {
    if (IsDateText(value.Text)) return;
    std::string literal = DateLiteral(value.Text, valueType);
    auto text = std::make_unique<char[]>(literal.size() + 1);
    std::memcpy(text.get(), literal.c_str(), literal.size() + 1);
    char* kept = text.get();
    DateTexts().emplace(kept, std::move(text));
    value.Text = kept;
}

bool IsDateText(const char* text) {
    return text && DateTexts().count(text) != 0;
}

void ReleaseDateTexts() {
    DateTexts().clear();
}

}  // namespace sqlbuild
