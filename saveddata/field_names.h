// Store field names: column names cut to eight characters with a repeat
// count, kept unique within the definition being built by the process-wide
// FieldNameRegistry.
#pragma once

#include <string>
#include <vector>

namespace vodrix {

class NameRegistry {
  public:
    // The store name for a column: its first eight characters, followed by
    // the number of earlier columns cut to the same name when that is not 0,
    // and by the next count while the result is already in the definition.
    std::string StoreFieldName(const std::string& columnName);
    // Enters a name given out otherwise (RecordNum, "Expr_" names).
    void Reserve(const std::string& name);
    bool Holds(const std::string& name) const;
    // Ends a definition.
    void Clear();

  private:
    std::vector<std::string> cutNames_;  // each column's name cut, without its count
    std::vector<std::string> given_;     // every name the definition holds
};

// The registry of the definition being built; emptied when it ends.
extern NameRegistry FieldNameRegistry;

inline std::string StoreFieldName(const std::string& columnName) {
    return FieldNameRegistry.StoreFieldName(columnName);
}

}  // namespace vodrix
