// Stored procedures: what CREATE PROCEDURE keeps (its parameters and the
// tokens of its body) in one store shared by every session of the server,
// until DROP PROCEDURE or the server's end.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/sql_lexer.h"

namespace tds {

struct Procedure {
    struct Parameter {
        std::string name;  // lower case, with its @
        ColumnType type;
        std::vector<Token> defaultValue;  // empty: the caller must give one
    };
    std::string name;  // as created
    std::vector<Parameter> parameters;
    std::vector<Token> body;
};

class ProcedureStore {
  public:
    static ProcedureStore& Instance();
    // False when a procedure of that name exists.
    bool Add(std::shared_ptr<const Procedure> procedure);
    std::shared_ptr<const Procedure> Find(const std::string& name) const;
    // False when there was none of that name.
    bool Remove(const std::string& name);

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<const Procedure>> procedures_;  // by lower-case name
};

}  // namespace tds
