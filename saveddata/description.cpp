// TableDescription allocation, naming, layout and release.
#include "saveddata/description.h"

#include <cstdint>
#include <new>

#include "query/statement.h"

namespace vodrix {

void DescriptionRelease::operator()(TableDescription* description) const {
    if (!description) return;
    if (description->Fields) {
        for (std::uint16_t f = 0; f < description->Count; ++f)
            delete[] description->Fields[f]->Name;
        delete[] description->Fields[0];
        delete[] description->Fields;
    }
    delete description;
}

OwnedDescription NewDescription(std::uint16_t count) {
    OwnedDescription description(new (std::nothrow) TableDescription{});
    if (!description || count == 0) return description;
    description->Fields = new (std::nothrow) FieldDescription*[count];
    if (!description->Fields) return nullptr;
    FieldDescription* records = new (std::nothrow) FieldDescription[count]{};
    if (!records) {
        delete[] description->Fields;
        description->Fields = nullptr;
        return nullptr;
    }
    for (std::uint16_t f = 0; f < count; ++f) {
        records[f].Kind = kFieldText;
        description->Fields[f] = &records[f];
    }
    description->Count = count;
    return description;
}

bool NameField(FieldDescription& field, const char* name) {
    delete[] field.Name;
    field.Name = DuplicateText(name);
    return field.Name != nullptr;
}

bool LayOutFields(TableDescription& description) {
    std::uint32_t offset = 0;
    for (std::uint16_t f = 0; f < description.Count; ++f) {
        FieldDescription& field = *description.Fields[f];
        field.Column = f;
        field.Offset = static_cast<std::uint16_t>(offset);
        offset += field.Width;
        if (offset > UINT16_MAX) return false;
    }
    description.RecordLength = static_cast<std::uint16_t>(offset);
    return true;
}

}  // namespace vodrix
