// Definitions of new tables: field names of 1 to 10 characters, the dBASE
// type letters with their widths, memo fields only with a memo file, and
// tags of 12-byte numeric keys over one N or F field.
#include "store/definition.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "store/errors.h"
#include "store/names.h"

namespace vodstor {
namespace {

// Turns the caller's raw definition arrays into the FieldInfo and TagDefinition lists a new table
// is built from, stopping at the first entry that does not fit. ReadDefinition walks the fields
// first, because each tag is then looked up by name in the finished field list. Both lists grow
// during the walk, so after a failure they can hold the entries accepted so far and the caller has
// to discard them. Refusals inside the two loops name the path and the zero-based position of the
// entry.
constexpr std::size_t kMaxName = 10;
constexpr std::int32_t kMaxFields = 1024;
constexpr std::int32_t kMaxTags = 47;

// Empty when the width and decimals suit the type, else why not.
std::string CheckShape(char type, int width, int decimals) {
    switch (type) {
        case 'C':
        case 'T':
            if (width < 1 || width > 254 || decimals != 0) return "needs a width of 1 to 254";
            return {};
        case 'N':
        case 'F':
            if (width < 1 || width > 20) return "needs a width of 1 to 20";
            // Decimals need a point and at least one digit before it, hence width - 2: a width of
            // 5 allows 3 decimals, as in 9.999, and a width of 1 or 2 allows none.
            if (decimals < 0 || (decimals > 0 && decimals > width - 2)) {
                return "has more decimals than its width allows";
            }
            return {};
        case 'L':
            if (width != 1 || decimals != 0) return "needs a width of 1";
            return {};
        case 'D':
            if (width != 8 || decimals != 0) return "needs a width of 8";
            return {};
        case 'M':
        case 'B':
            if (width != 10 || decimals != 0) return "needs a width of 10";
            return {};
        default:
            return "has an unknown type letter";
    }
}

}  // namespace

std::int32_t ReadDefinition(const std::string& path, std::int32_t fieldCount,
                            const StoreFieldDefinition* fields, std::int32_t indexCount,
                            const StoreIndexDefinition* indexes, bool withMemo,
                            std::vector<FieldInfo>& fieldList,
                            std::vector<IndexFile::TagDefinition>& tags) {
    std::string table = "cannot create table " + path + ": ";
    // The texts here and below spell out 1024 and 47, so a change of kMaxFields or kMaxTags has to
    // be made there as well.
    if (fieldCount < 1 || fieldCount > kMaxFields || fields == nullptr) {
        return Fail(kBadDefinition, table + "a table needs 1 to 1024 fields");
    }
    if (indexCount < 0 || indexCount > kMaxTags || (indexCount > 0 && indexes == nullptr)) {
        return Fail(kBadDefinition, table + "an index holds 0 to 47 tags");
    }
    // Byte 0 of a record is the deletion mark, so the first field starts at 1; widths of 10 and 5
    // give offsets 1 and 11.
    std::size_t offset = 1;
    for (std::int32_t i = 0; i < fieldCount; ++i) {
        const StoreFieldDefinition& d = fields[i];
        std::string which = table + "field " + std::to_string(i);
        if (d.Name == nullptr || d.Name[0] == '\0')
            return Fail(kBadDefinition, which + " has no name");
        // Looks at 11 bytes at most: a result of 11 already proves the name too long, wherever it
        // ends.
        std::size_t length = strnlen(d.Name, kMaxName + 1);
        if (length > kMaxName) {
            return Fail(kBadDefinition, which + " has a name longer than 10 characters");
        }
        FieldInfo field;
        field.name.assign(d.Name, length);
        // The mask keeps the argument within 0 to 255, where toupper is defined. Lower-case
        // letters are accepted and stored in upper case, the form CheckShape compares with.
        field.type = static_cast<char>(std::toupper(d.Type & 0xFF));
        field.width = d.Width;
        field.decimals = d.Decimals;
        std::string problem = CheckShape(field.type, field.width, field.decimals);
        if (!problem.empty())
            return Fail(kBadDefinition, which + " (" + field.name + ") " + problem);
        if ((field.type == 'M' || field.type == 'B') && !withMemo) {
            return Fail(kBadDefinition, which + " (" + field.name +
                                            ") is a memo field of a table " +
                                            "created without a memo file");
        }
        field.offset = offset;
        offset += static_cast<std::size_t>(field.width);
        fieldList.push_back(field);
    }
    for (std::int32_t i = 0; i < indexCount; ++i) {
        const StoreIndexDefinition& d = indexes[i];
        std::string which = table + "index " + std::to_string(i);
        if (d.TagName == nullptr || d.TagName[0] == '\0' || strnlen(d.TagName, 11) > 10) {
            return Fail(kBadDefinition, which + " needs a tag name of 1 to 10 characters");
        }
        if (d.KeyLength != 12 || d.KeyCount != 1 || d.KeyFields == nullptr ||
            d.KeyFields[0].Name == nullptr) {
            return Fail(kBadDefinition, which + " (" + d.TagName + ") needs one numeric key " +
                                            "field of key length 12");
        }
        // The copy stops one character past the longest field name, so an overlong key name is not
        // cut down to the name of a real field.
        std::string key(d.KeyFields[0].Name, strnlen(d.KeyFields[0].Name, kMaxName + 1));
        std::size_t field = 0;
        while (field < fieldList.size() && !SameName(fieldList[field].name, key)) ++field;
        // The test for the end of the list has to come first, since fieldList[field] does not
        // exist when no name matched.
        if (field == fieldList.size() ||
            (fieldList[field].type != 'N' && fieldList[field].type != 'F')) {
            return Fail(kBadDefinition, which + " (" + d.TagName + ") keys on " + key +
                                            ", which is not a numeric field of the table");
        }
        fieldList[field].tagged = true;
        tags.push_back({d.TagName, fieldList[field].name});
    }
    return kOk;
}

}  // namespace vodstor
