// TableDescription allocation, naming, layout and release.
#include "saveddata/description.h"

#include <cstdint>
#include <memory>

#include "query/statement.h"

namespace vodrix {

void DescriptionRelease::operator()(TableDescription* description) const {
    if (!description) return;
    if (description->Fields) {
        for (std::uint16_t f = 0; f < description->Count; ++f)
            delete[] description->Fields[f]->Name;
        // All records sit in one block that starts at Fields[0], so this frees them together; the
        // names must go first, as they are reached through the records.
        delete[] description->Fields[0];
        delete[] description->Fields;
    }
    delete description;
}

OwnedDescription NewDescription(std::uint16_t count) {
    OwnedDescription description(new TableDescription{});
    // Fields stays null here, so the release never reads a Fields[0] that does not exist.
    if (count == 0) return description;
    auto fields = std::make_unique<FieldDescription*[]>(count);
    auto records = std::make_unique<FieldDescription[]>(count);
    for (std::uint16_t f = 0; f < count; ++f) {
        records[f].Kind = kFieldText;
        fields[f] = &records[f];
    }
    // The description owns both blocks from here (see DescriptionRelease).
    records.release();
    description->Fields = fields.release();
    description->Count = count;
    return description;
}

void NameField(FieldDescription& field, const char* name) {
    // Copied before the old name is freed, so a throw changes nothing and `name` may be the
    // field's own.
    char* copy = DuplicateText(name);
    delete[] field.Name;
    field.Name = copy;
}

// Widths 4, 10 and 20 give offsets 0, 4 and 14 and a RecordLength of 34.
bool LayOutFields(TableDescription& description) {
    std::uint32_t offset = 0;
    for (std::uint16_t f = 0; f < description.Count; ++f) {
        FieldDescription& field = *description.Fields[f];
        field.Column = f;
        field.Offset = static_cast<std::uint16_t>(offset);
        offset += field.Width;
        // Checked on each pass, so the next offset fits its 16 bits; on false RecordLength keeps
        // its old value.
        if (offset > UINT16_MAX) return false;
    }
    description.RecordLength = static_cast<std::uint16_t>(offset);
    return true;
}

}  // namespace vodrix
