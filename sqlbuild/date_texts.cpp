// The converted date texts, kept in the process state in order of address.
#include "sqlbuild/date_texts.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "common/process_state.h"
#include "sqlbuild/dates.h"

namespace sqlbuild {

namespace {

using KeptText = std::unique_ptr<char[]>;

// The first kept text at or after `text`; std::less orders unrelated pointers.
auto FirstAtOrAfter(const char* text) {
    auto& texts = vodrix::Process.DateTexts;
    return std::lower_bound(texts.begin(), texts.end(), text,
                            [](const KeptText& kept, const char* wanted) {
                                return std::less<const char*>()(kept.get(), wanted);
                            });
}

}  // namespace

void ConvertDateValue(ConditionValue& value, std::uint16_t valueType) {
    if (IsDateText(value.Text)) return;
    std::string literal = DateLiteral(value.Text, valueType);
    auto text = std::make_unique<char[]>(literal.size() + 1);
    std::memcpy(text.get(), literal.c_str(), literal.size() + 1);
    char* kept = text.get();
    vodrix::Process.DateTexts.insert(FirstAtOrAfter(kept), std::move(text));
    value.Text = kept;
}

bool IsDateText(const char* text) {
    if (!text) return false;
    auto found = FirstAtOrAfter(text);
    return found != vodrix::Process.DateTexts.end() && found->get() == text;
}

void ReleaseDateTexts() {
    vodrix::Process.DateTexts.clear();
}

}  // namespace sqlbuild
