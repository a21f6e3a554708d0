// Store field names: column names cut to eight characters with a repeat
// count, kept unique within one table definition by its FieldNameRegistry.
#pragma once

#include <string>
#include <vector>

namespace vodrix {

// The names given out to the fields of one definition; each definition
// builds its own.
class FieldNameRegistry {
  public:
    // The store name for a column: its first eight characters, followed by
    // the number of earlier columns cut to the same name when that is not 0,
    // and by the next count while the result is already in the definition.
    std::string StoreFieldName(const std::string& columnName);
    // Enters a name given out otherwise (RecordNum, "Expr_" names).
    void Reserve(const std::string& name);
    bool Holds(const std::string& name) const;

  private:
    std::vector<std::string> cutNames_;  // each column's name cut, without its count
    std::vector<std::string> given_;     // every name the definition holds
};

}  // namespace vodrix
