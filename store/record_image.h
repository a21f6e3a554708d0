// Writes stored records into a caller's record image, each field at its
// description's offset in the form its kind asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/table_file.h"
#include "vodfield.h"

namespace vodstor {

// A reader hands the same descriptions for every record, so the writer keeps
// what it made of them, the steps, and makes them again only when a
// description changes. Each step checks its description just before it
// writes (the pointer it was made from, then the shape), so that a
// description changed between two records is followed.
class RecordImageWriter {
  public:
    // `position` names the record in a failure's text: a memo field that
    // holds neither blanks nor a block number is damage.
    std::int32_t Write(const std::vector<FieldInfo>& fields, const std::uint8_t* record,
                       FieldDescription* const* descriptions, std::int32_t count,
                       std::uint8_t* image, const std::string& table, std::uint32_t position);

    // How a field's text reads as a number: a logical, or numeric text in
    // any width, in the width and decimals the driver saves numbers in, or
    // in those of its record numbers.
    enum class Form : std::uint8_t { kLogical, kNumber, kSavedNumber, kRecordNumber };

  private:
    enum class Action : std::uint8_t {
        kAbsent,   // no description
        kNothing,  // a kind this store does not write, or too narrow for its value
        kByte,
        kShort,
        kLong,
        kDouble,
        kCopy,  // dates and times: the text as it stands, zero-filled
        kText,
        kMemo,
        kPicture,
    };
    struct Step {
        const FieldDescription* description = nullptr;  // the one it was made from
        std::uint64_t shape = 0;  // the description's kind, column, offset and width
        std::uint32_t from = 0;   // the field's offset in the record
        std::uint32_t length = 0;
        std::uint16_t to = 0;  // the offset in the image
        std::uint16_t width = 0;
        Action action = Action::kAbsent;
        Form form = Form::kNumber;
        bool pointer = false;  // a memo field's block number, read strictly
        std::uint8_t decimals = 0;
    };

    // What a description's kind asks for; nothing where its width cannot
    // hold the value.
    static Action ActionFor(std::uint16_t kind, std::uint16_t width);
    static Form FormOf(const FieldInfo& field);
    // Whether `step` still stands for `description`, which may be another
    // pointer to the same shape.
    static bool StillFits(const Step& step, const FieldDescription* description);
    std::int32_t Plan(const std::vector<FieldInfo>& fields, FieldDescription* const* descriptions,
                      std::int32_t count, const std::string& table);

    enum class Stop : std::uint8_t { kDone, kChanged, kBadMemo };
    struct Stopped {
        Stop why = Stop::kDone;
        std::size_t at = 0;  // the step that stopped
    };
    // Writes the steps from `first` on, up to one whose description differs
    // from the one it was made from or whose memo field holds no block number.
    Stopped WriteSteps(std::size_t first, const std::uint8_t* record,
                       FieldDescription* const* descriptions, std::uint8_t* image) const;

    std::vector<Step> steps_;
};

}  // namespace vodstor
