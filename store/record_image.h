// Writes a stored record into a caller's record image, each field at its
// description's offset in the form its kind asks for.
#ifndef VODSTOR_RECORD_IMAGE_H
#define VODSTOR_RECORD_IMAGE_H

#include <cstdint>
#include <vector>

#include "store/table_file.h"
#include "vodfield.h"

namespace vodstor {

int32_t WriteRecordImage(const std::vector<FieldInfo>& fields, const uint8_t* record,
                         FieldDescription* const* descriptions, int32_t count, uint8_t* image,
                         const std::string& table);

}  // namespace vodstor

#endif
