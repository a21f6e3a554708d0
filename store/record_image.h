// Writes stored records into a caller's record image, each field at its
// description's offset in the form its kind asks for.
#ifndef VODSTOR_RECORD_IMAGE_H
#define VODSTOR_RECORD_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "store/table_file.h"
#include "vodfield.h"

namespace vodstor {

// A reader hands the same descriptions for every record, so the writer keeps
// what it made of them, the steps, and makes them again only when a
// description changes.
class RecordImageWriter {
  public:
    // `position` names the record in a failure's text: a memo field that
    // holds neither blanks nor a block number is damage.
    int32_t Write(const std::vector<FieldInfo>& fields, const uint8_t* record,
                  FieldDescription* const* descriptions, int32_t count, uint8_t* image,
                  const std::string& table, uint32_t position);

  private:
    enum class Action : uint8_t {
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
        uint64_t shape = 0;  // the description's kind, column, offset and width
        uint32_t from = 0;   // the field's offset in the record
        uint32_t length = 0;
        uint16_t to = 0;  // the offset in the image
        uint16_t width = 0;
        Action action = Action::kAbsent;
        bool logical = false;
        bool pointer = false;  // a memo field's block number, read strictly
        uint8_t decimals = 0;
    };

    // What a description's kind asks for; nothing where its width cannot
    // hold the value.
    static Action ActionFor(uint16_t kind, uint16_t width);
    bool Planned(FieldDescription* const* descriptions, int32_t count) const;
    int32_t Plan(const std::vector<FieldInfo>& fields, FieldDescription* const* descriptions,
                 int32_t count, const std::string& table);
    // Answers the step whose memo field holds no block number, or the count
    // of steps when there is none.
    size_t WriteSteps(const uint8_t* record, uint8_t* image) const;

    std::vector<Step> steps_;
};

}  // namespace vodstor

#endif
