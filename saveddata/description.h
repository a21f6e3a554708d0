// Ownership of a TableDescription: one block of FieldDescription records, the
// array of pointers to them and each field's name, released together.
#pragma once

#include <cstdint>
#include <memory>

#include "vodrix.h"

namespace vodrix {

struct DescriptionRelease {
    void operator()(TableDescription* description) const;
};
using OwnedDescription = std::unique_ptr<TableDescription, DescriptionRelease>;

// A description of `count` fields, each with no name, kind 11 and every
// other member 0.
OwnedDescription NewDescription(std::uint16_t count);

// Gives field `field` an owned copy of `name`; without memory for it the
// field keeps its name.
void NameField(FieldDescription& field, const char* name);

// Sets each field's column number and offset from the widths before it and
// the record length. False when the record would not fit 65,535 bytes.
bool LayOutFields(TableDescription& description);

}  // namespace vodrix
