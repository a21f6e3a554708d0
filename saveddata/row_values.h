// RowValues: the values of one row of a transfer, gathered field by field
// and put with the record's append in one store call, or where the store
// lacks that call one call per value. Its rooms are kept from row to row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vodfield.h"
#include "vodrix.h"
#include "vodstor.h"

namespace vodrix {

struct StoreHandles;

class RowValues {
  public:
    explicit RowValues(const TableDescription& description);

    // Whether the rooms fit a table of `description`'s sizes.
    bool Fits(const TableDescription& description) const {
        return description.Count == fieldCount_ && description.RecordLength == recordLength_;
    }
    // Forgets the values gathered, for the next row.
    void Clear() { count_ = 0; }

    void Number(double value, int field);
    // A number in hundredths; one whose hundredths lie beyond a double's
    // range goes as decimal text, which the store keeps in exponent form.
    void Hundredths(double units, int field);
    void Logical(bool value, const FieldDescription& field);
    // Text, memo text or memo bytes ('C', 'M', 'B') of `length` bytes, which
    // stay where they are until the row is put; text ends at a zero byte
    // before that.
    void Bytes(const void* value, std::uint32_t length, char form, int field) {
        values_[count_++] = {value, static_cast<std::int32_t>(length), field, form};
    }
    // Where a field's value made here is kept: its place in a record image.
    char* Staging(const FieldDescription& field) { return staging_.get() + field.Offset; }

    // Puts the values gathered so far one call each, without appending.
    std::int32_t PutEach(const StoreHandles& table, char* errorText) const;
    // Puts the values and appends the record.
    std::int32_t Append(const StoreHandles& table, char* errorText) const;

  private:
    // Room for a number's decimal text in exponent form.
    static constexpr std::size_t kNumberTextRoom = 48;
    // Where a number lives while its row is put: the double, or for one
    // whose hundredths no double holds, its decimal text.
    struct NumberRoom {
        double value;
        char text[kNumberTextRoom];
    };

    std::uint16_t fieldCount_;
    std::uint16_t recordLength_;
    std::unique_ptr<StoreFieldValue[]> values_;  // at most one value a field
    std::unique_ptr<NumberRoom[]> numbers_;      // one a field
    std::unique_ptr<char[]> staging_;            // a record image and one byte
    std::size_t count_ = 0;
};

}  // namespace vodrix
