// Record images by field kind: one byte, int16, int32 or double for numbers
// and logicals, text for dates and times, terminated text without trailing
// blanks for characters, and block references for memos (negative for
// pictures, 0 for none). Nothing is written past a field's width.
#include "store/record_image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "store/bytes.h"
#include "store/errors.h"
#include "store/field_digits.h"

namespace vodstor {
namespace {

// The kind, column, offset and width of a description, side by side in it.
std::uint64_t ShapeOf(const FieldDescription& description) {
    static_assert(offsetof(FieldDescription, Width) - offsetof(FieldDescription, Kind) == 6);
    std::uint64_t shape;
    std::memcpy(&shape, &description.Kind, sizeof shape);
    return shape;
}

using Form = RecordImageWriter::Form;

// ParseFieldNumber and ParseFieldTruncated of a field's text; in the two
// forms the driver saves numbers in, the width and decimals are constants
// the readers fold in.
[[gnu::always_inline]] inline double NumberOf(Form form, int decimals, std::string_view raw) {
    switch (form) {
        case Form::kSavedNumber:
            return ParseFieldNumber(std::string_view(raw.data(), 20), 5);
        case Form::kRecordNumber:
            return ParseFieldNumber(std::string_view(raw.data(), 8), 0);
        default:
            return ParseFieldNumber(raw, decimals);
    }
}

[[gnu::always_inline]] inline bool TruncatedOf(Form form, int decimals, std::string_view raw,
                                               std::int64_t& whole) {
    switch (form) {
        case Form::kSavedNumber: {
            // The whole part as ParseFieldTruncated makes it, but by an
            // integer quotient, which by a constant is a multiplication where
            // a division of doubles would hold the next field up.
            const std::string_view text(raw.data(), 20);
            field_digits::Number number;
            if (!field_digits::ReadLastSixteen(text, 5, number))
                return ParseFieldTruncated(text, 5, whole);
            const auto quotient = static_cast<std::int64_t>(number.all / kWholePowersOfTen[5]);
            whole = number.negative ? -quotient : quotient;
            return true;
        }
        case Form::kRecordNumber:
            return ParseFieldTruncated(std::string_view(raw.data(), 8), 0, whole);
        default:
            return ParseFieldTruncated(raw, decimals, whole);
    }
}

[[gnu::always_inline]] inline double ValueOf(Form form, int decimals, std::string_view raw) {
    if (form == Form::kLogical) {
        char c = raw.empty() ? ' ' : raw.front();
        return c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 1 : 0;
    }
    // Text beyond a double's range reads as infinity, the double nearest it.
    return NumberOf(form, decimals, raw);
}

// The length without trailing blanks and zeros. Wide text fields are mostly
// blank, so runs of bytes are tested at once: a byte is a blank or a zero
// exactly when setting its 0x20 bit makes it a blank, and bytes that all are
// give such a byte when or-ed together.
std::size_t TrimmedLength(std::string_view raw) {
    const char* p = raw.data();
    std::size_t n = raw.size();
#if defined(__SSE2__)
    auto bytesAt = [p](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    auto blankLanes = [](__m128i bytes) {
        return static_cast<std::uint16_t>(LanesOf(_mm_or_si128(bytes, _mm_set1_epi8(' ')), ' '));
    };
    while (n >= 64 &&
           blankLanes(_mm_or_si128(_mm_or_si128(bytesAt(n - 64), bytesAt(n - 48)),
                                   _mm_or_si128(bytesAt(n - 32), bytesAt(n - 16)))) == 0xFFFF) {
        n -= 64;
    }
    while (n >= 16) {
        auto blanks = static_cast<std::size_t>(std::countl_one(blankLanes(bytesAt(n - 16))));
        n -= blanks;
        if (blanks < 16) return n;
    }
#endif
    while (n >= 8) {
        std::size_t blanks = TrailingBlanksOrZeros(p + n - 8);
        n -= blanks;
        if (blanks < 8) return n;
    }
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return n;
}

template <typename Integer>
Integer Clamped(double value) {
    constexpr double kLow = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<Integer>::max());
    return static_cast<Integer>(std::clamp(std::trunc(value), kLow, kHigh));
}

// A number as `Integer`: truncated toward zero and clamped to its range, in
// integers where the text allows.
template <typename Integer>
[[gnu::always_inline]] inline Integer IntegerOf(Form form, int decimals, std::string_view raw) {
    std::int64_t whole = 0;
    if (form != Form::kLogical && TruncatedOf(form, decimals, raw, whole)) {
        return static_cast<Integer>(std::clamp<std::int64_t>(
            whole, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
    }
    return Clamped<Integer>(ValueOf(form, decimals, raw));
}

template <typename Value>
void Store(std::uint8_t* at, Value value) {
    std::memcpy(at, &value, sizeof value);
}

bool IsPad(char c) {
    return c == ' ' || c == '\0';
}

// The block number in a memo field: digits between blanks (or zero bytes),
// 0 for none; false for anything else, a sign included.
bool MemoBlockOf(std::string_view raw, std::int32_t& block) {
    std::size_t i = 0;
    while (i < raw.size() && IsPad(raw[i])) ++i;
    std::int64_t value = 0;
    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) {
        value = value * 10 + (raw[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) return false;
    }
    while (i < raw.size() && IsPad(raw[i])) ++i;
    block = static_cast<std::int32_t>(value);
    return i == raw.size();
}

// Field bytes for a message: printable ones as they are, others in hex.
std::string Shown(std::string_view raw) {
    std::string text;
    for (char c : raw.substr(0, 16)) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text;
}

}  // namespace

std::int32_t RecordImageWriter::Write(const std::vector<FieldInfo>& fields,
                                      const std::uint8_t* record,
                                      FieldDescription* const* descriptions, std::int32_t count,
                                      std::uint8_t* image, const std::string& table,
                                      std::uint32_t position) {
    if (steps_.size() != static_cast<std::size_t>(count)) {
        std::int32_t status = Plan(fields, descriptions, count, table);
        if (status != kOk) return status;
    }
    // The steps before the one that stopped matched their descriptions, so
    // what they wrote stands whichever way the writing goes on.
    for (Stopped stopped = WriteSteps(0, record, descriptions, image);;
         stopped = WriteSteps(stopped.at, record, descriptions, image)) {
        if (stopped.why == Stop::kDone) return kOk;
        if (stopped.why == Stop::kBadMemo) {
            const Step& step = steps_[stopped.at];
            const FieldInfo& field = fields[step.description->Column];
            std::string_view raw(reinterpret_cast<const char*>(record) + step.from, step.length);
            return Fail(kBadMemo, "table " + table + " is damaged: field " + field.name +
                                      " of the record at position " + std::to_string(position) +
                                      " holds \"" + Shown(raw) +
                                      "\", which is no memo block number");
        }
        Step& step = steps_[stopped.at];
        if (StillFits(step, descriptions[stopped.at])) {
            step.description = descriptions[stopped.at];
        } else {
            std::int32_t status = Plan(fields, descriptions, count, table);
            if (status != kOk) return status;
        }
    }
}

bool RecordImageWriter::StillFits(const Step& step, const FieldDescription* description) {
    if (description == nullptr) return step.action == Action::kAbsent;
    return step.action != Action::kAbsent && ShapeOf(*description) == step.shape;
}

std::int32_t RecordImageWriter::Plan(const std::vector<FieldInfo>& fields,
                                     FieldDescription* const* descriptions, std::int32_t count,
                                     const std::string& table) {
    steps_.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        const FieldDescription* d = descriptions[i];
        Step step;
        if (d != nullptr) {
            if (d->Column >= fields.size()) {
                steps_.clear();
                return Fail(kBadArgument, "field description " + std::to_string(i) +
                                              " names field " + std::to_string(d->Column) +
                                              " but table " + table + " has " +
                                              std::to_string(fields.size()));
            }
            const FieldInfo& field = fields[d->Column];
            step.description = d;
            step.shape = ShapeOf(*d);
            step.from = static_cast<std::uint32_t>(field.offset);
            step.length = static_cast<std::uint32_t>(field.width);
            step.to = d->Offset;
            step.width = d->Width;
            step.form = FormOf(field);
            step.pointer = field.type == 'M' || field.type == 'B';
            step.decimals = static_cast<std::uint8_t>(field.decimals);
            step.action = ActionFor(d->Kind, d->Width);
        }
        steps_.push_back(step);
    }
    return kOk;
}

RecordImageWriter::Form RecordImageWriter::FormOf(const FieldInfo& field) {
    if (field.type == 'L') return Form::kLogical;
    if (field.width == 20 && field.decimals == 5) return Form::kSavedNumber;
    if (field.width == 8 && field.decimals == 0) return Form::kRecordNumber;
    return Form::kNumber;
}

RecordImageWriter::Action RecordImageWriter::ActionFor(std::uint16_t kind, std::uint16_t width) {
    struct Need {
        Action action;
        std::uint16_t width;  // the image bytes the value takes
    };
    Need need{Action::kNothing, 0};
    switch (kind) {
        case kFieldByte:
        case kFieldBit:
            need = {Action::kByte, 1};
            break;
        case kFieldShort:
            need = {Action::kShort, 2};
            break;
        case kFieldLong:
            need = {Action::kLong, 4};
            break;
        case kFieldDouble:
            need = {Action::kDouble, 8};
            break;
        case kFieldDate:
        case kFieldTime:
            need = {Action::kCopy, 0};
            break;
        case kFieldText:
            need = {Action::kText, 1};
            break;
        case kFieldMemo:
            need = {Action::kMemo, 4};
            break;
        case kFieldPicture:
            need = {Action::kPicture, 4};
            break;
        default:
            break;
    }
    return width >= need.width ? need.action : Action::kNothing;
}

[[gnu::flatten]] RecordImageWriter::Stopped RecordImageWriter::WriteSteps(
    std::size_t first, const std::uint8_t* record, FieldDescription* const* descriptions,
    std::uint8_t* image) const {
    // The bounds held apart from the vector: a store through the image could
    // otherwise change them, as far as the compiler knows.
    const std::size_t count = steps_.size();
    const Step* steps = steps_.data();
    for (std::size_t i = first; i < count; ++i) {
        const Step& step = steps[i];
        const FieldDescription* d = descriptions[i];
        if (d != step.description || (d != nullptr && ShapeOf(*d) != step.shape))
            return {Stop::kChanged, i};
        std::string_view raw(reinterpret_cast<const char*>(record) + step.from, step.length);
        std::uint8_t* at = image + step.to;
        switch (step.action) {
            case Action::kByte:
                *at = IntegerOf<std::uint8_t>(step.form, step.decimals, raw);
                break;
            case Action::kShort:
                Store(at, IntegerOf<std::int16_t>(step.form, step.decimals, raw));
                break;
            case Action::kLong:
                Store(at, IntegerOf<std::int32_t>(step.form, step.decimals, raw));
                break;
            case Action::kDouble:
                Store(at, ValueOf(step.form, step.decimals, raw));
                break;
            case Action::kCopy: {
                std::size_t n = std::min<std::size_t>(step.width, raw.size());
                std::memcpy(at, raw.data(), n);
                std::memset(at + n, 0, step.width - n);
                break;
            }
            case Action::kText: {
                std::size_t n = std::min<std::size_t>(TrimmedLength(raw), step.width - 1u);
                CopyShort(reinterpret_cast<char*>(at), raw.data(), n);
                at[n] = '\0';
                break;
            }
            case Action::kMemo:
            case Action::kPicture: {
                std::int32_t block = 0;
                if (!step.pointer) {
                    block = std::max(0, IntegerOf<std::int32_t>(step.form, step.decimals, raw));
                } else if (!MemoBlockOf(raw, block)) {
                    return {Stop::kBadMemo, i};
                }
                Store(at, step.action == Action::kPicture ? -block : block);
                break;
            }
            case Action::kAbsent:
            case Action::kNothing:
                break;
        }
    }
    return {Stop::kDone, count};
}

}  // namespace vodstor
