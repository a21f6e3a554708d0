// One client connection from login to close: checks the login, then takes
// SQL batches apart, answers SET and USE itself and the rest from the
// database or the script, and answers ATTENTION at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/tdsserver/batch.h"
#include "tools/tdsserver/channel.h"
#include "tools/tdsserver/config.h"
#include "tools/tdsserver/database.h"
#include "tools/tdsserver/dialect.h"
#include "tools/tdsserver/reply.h"
#include "tools/tdsserver/script_player.h"

namespace tds {

class Session {
  public:
    Session(int fd, const ServerConfig& config, std::uint16_t spid);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void Run();

  private:
    bool Login();
    // Sends a login's ERROR and DONE and ends the session: always false.
    bool RefuseLogin(std::int32_t number, std::uint8_t severity, const std::string& text);
    std::string_view BatchText(std::string_view payload) const;
    void Batch(const std::string& sql);
    // How a statement of a compiled batch ends: on to the next, out of a
    // loop or the batch, or stopped by attention.
    enum class Flow { Next, Break, Continue, Return, Stop };
    Flow Run(const Node& n, Variables& vars);
    // EXEC of a stored procedure: its arguments, positional or by name,
    // taken as values, and its body run with them.
    Flow Execute(const Procedure& procedure, const Statement& call, Variables& vars);
    bool SyntaxError(const Node& n, Failure& failure);
    // The statement with @@ROWCOUNT, @@ERROR and @@TRANCOUNT as their values.
    Statement WithSystemValues(const Statement& s) const;
    // The first row of an expression statement's values: what IF, WHILE,
    // SET, SELECT @v = and PRINT evaluate, and EXEC each argument.
    struct Evaluation {
        std::vector<Value> row;
        std::uint32_t rows = 0;
        bool failed = false;   // the error has been sent
        bool stopped = false;  // attention, or the connection is gone
    };
    Evaluation Evaluate(const Statement& s, const Variables& vars);
    // Notes @@ERROR and @@ROWCOUNT after a statement.
    void NoteResult();
    Outcome RunStatement(const Statement& s, bool last, const Variables* vars = nullptr);
    Outcome SetOption(const Statement& s, bool last);
    Outcome UseDatabase(const Statement& s, bool last);

    Channel channel_;
    const ServerConfig& config_;
    Reply reply_;
    SessionOptions options_;
    Database database_;
    ScriptPlayer scriptPlayer_;
    std::int32_t lastError_ = 0;
    std::uint32_t rowCount_ = 0;
    int nesting_ = 0;  // procedures running inside each other
};

}  // namespace tds
