// Checks the caller's field and index definitions of a new table and turns
// them into the store's own field list and tag list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/index_file.h"
#include "store/table_file.h"
#include "vodstor.h"

namespace vodstor {

std::int32_t ReadDefinition(const std::string& path, std::int32_t fieldCount,
                            const StoreFieldDefinition* fields, std::int32_t indexCount,
                            const StoreIndexDefinition* indexes, bool withMemo,
                            std::vector<FieldInfo>& fieldList,
                            std::vector<IndexFile::TagDefinition>& tags);

}  // namespace vodstor
