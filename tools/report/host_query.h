// The QueryDescription a host hands to the library, filled from a checked
// report. The library writes into the records while it builds, so each build
// needs a fresh HostQuery.
#pragma once

#include "host/query_records.h"
#include "report_file.h"

namespace report {

class HostQuery {
  public:
    explicit HostQuery(const Report& report);
    HostQuery(const HostQuery&) = delete;
    HostQuery& operator=(const HostQuery&) = delete;

    QueryDescription* Description() { return query_; }

  private:
    FieldRef* Field(const FieldDef& def, std::uint16_t valueType);
    SelectionEntry* Condition(const ConditionDef& def, bool grouped);

    host::QueryRecords records_;
    QueryDescription* query_ = nullptr;
};

}  // namespace report
