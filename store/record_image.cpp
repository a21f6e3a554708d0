// Record images by field kind: one byte, int16, int32 or double for numbers
// and logicals, text for dates and times, terminated text without trailing
// blanks for characters, and block references for memos (negative for
// pictures, 0 for none). Nothing is written past a field's width.
#include "store/record_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "store/bytes.h"
#include "store/errors.h"
#include "store/field_digits.h"

namespace vodstor {
namespace {

double ValueOf(const FieldInfo& field, std::string_view raw) {
    if (field.type == 'L') {
        char c = raw.empty() ? ' ' : raw.front();
        return c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 1 : 0;
    }
    double value = ParseFieldNumber(raw, field.decimals);
    return std::isfinite(value) ? value : 0;
}

// The length without trailing blanks and zeros, whole words of blanks first:
// wide text fields are mostly blank, so four words at a time before one.
size_t TrimmedLength(std::string_view raw) {
    const char* p = raw.data();
    size_t n = raw.size();
    while (n >= 32 && (WordWithoutBlanks(p + n - 32) | WordWithoutBlanks(p + n - 24) |
                       WordWithoutBlanks(p + n - 16) | WordWithoutBlanks(p + n - 8)) == 0) {
        n -= 32;
    }
    while (n >= 8) {
        size_t blanks = TrailingBlanks(p + n - 8);
        n -= blanks;
        if (blanks < 8) break;
    }
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return n;
}

template <typename Integer>
Integer Clamped(double value) {
    constexpr double low = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max());
    return static_cast<Integer>(std::clamp(std::trunc(value), low, high));
}

// A number as `Integer`: truncated toward zero and clamped to its range, in
// integers where the text allows.
template <typename Integer>
Integer IntegerOf(const FieldInfo& field, std::string_view raw) {
    int64_t whole = 0;
    if (field.type != 'L' && ParseFieldTruncated(raw, field.decimals, whole)) {
        return static_cast<Integer>(std::clamp<int64_t>(whole, std::numeric_limits<Integer>::min(),
                                                        std::numeric_limits<Integer>::max()));
    }
    return Clamped<Integer>(ValueOf(field, raw));
}

template <typename Value>
void Store(uint8_t* at, Value value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace

int32_t WriteRecordImage(const std::vector<FieldInfo>& fields, const uint8_t* record,
                         FieldDescription* const* descriptions, int32_t count, uint8_t* image,
                         const std::string& table) {
    for (int32_t i = 0; i < count; ++i) {
        const FieldDescription* d = descriptions[i];
        if (d == nullptr) continue;
        if (d->Column >= fields.size()) {
            return Fail(kBadArgument, "field description " + std::to_string(i) + " names field " +
                                          std::to_string(d->Column) + " but table " + table +
                                          " has " + std::to_string(fields.size()));
        }
        const FieldInfo& field = fields[d->Column];
        std::string_view raw(reinterpret_cast<const char*>(record) + field.offset,
                             static_cast<size_t>(field.width));
        uint8_t* at = image + d->Offset;
        size_t width = d->Width;
        switch (d->Kind) {
            case kFieldByte:
            case kFieldBit:
                if (width >= 1) *at = IntegerOf<uint8_t>(field, raw);
                break;
            case kFieldShort:
                if (width >= 2) Store(at, IntegerOf<int16_t>(field, raw));
                break;
            case kFieldLong:
                if (width >= 4) Store(at, IntegerOf<int32_t>(field, raw));
                break;
            case kFieldDouble:
                if (width >= 8) Store(at, ValueOf(field, raw));
                break;
            case kFieldDate:
            case kFieldTime: {
                size_t n = std::min(width, raw.size());
                std::memcpy(at, raw.data(), n);
                std::memset(at + n, 0, width - n);
                break;
            }
            case kFieldText: {
                if (width == 0) break;
                size_t n = TrimmedLength(raw);
                n = std::min(n, width - 1);
                std::memcpy(at, raw.data(), n);
                at[n] = '\0';
                break;
            }
            case kFieldMemo:
            case kFieldPicture: {
                if (width < 4) break;
                auto block = IntegerOf<int32_t>(field, raw);
                if (block < 0) block = 0;
                Store(at, d->Kind == kFieldPicture ? -block : block);
                break;
            }
            default:
                break;
        }
    }
    return kOk;
}

}  // namespace vodstor
