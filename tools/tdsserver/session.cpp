// The conversation with one client; see session.h.
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "bytes.h"
#include "charset.h"
#include "login.h"
#include "script.h"
#include "tokens.h"

namespace tds {

Session::Session(int fd, const ServerConfig& config, uint16_t spid)
    : channel_(fd),
      config_(config),
      spid_(spid),
      reply_(channel_),
      database_(config, spid, reply_),
      scriptPlayer_(channel_, reply_) {
    channel_.setSpid(spid);
}

std::string_view Session::batchText(std::string_view payload) const {
    // From TDS 7.2 on the text follows ALL_HEADERS, which opens with its length.
    if (!isTds72Plus(reply_.version())) return payload;
    ByteReader r(payload);
    const uint32_t headers = r.u32();
    return r.ok() && headers <= payload.size() ? payload.substr(headers) : std::string_view();
}

void Session::run() {
    if (!login()) return;
    uint8_t type = 0;
    std::string payload;
    while (!channel_.closed() && channel_.readMessage(type, payload)) {
        if (type == kAttention) {
            reply_.done(kDoneAttention, 0, 0);
            reply_.finish();
        } else if (type == kSqlBatch) {
            batch(ucs2ToUtf8(batchText(payload)));
        } else {
            reply_.error(16, "Only SQL batches are supported by this server.", true);
            reply_.finish();
        }
    }
}

bool Session::login() {
    uint8_t type = 0;
    std::string payload;
    if (!channel_.readMessage(type, payload)) return false;
    if (type == kPrelogin) {
        reply_.buffer() = preloginReply();
        if (!reply_.finish() || !channel_.readMessage(type, payload)) return false;
    }
    auto req = type == kLogin7 ? parseLogin7(payload) : std::nullopt;
    if (!req) return false;
    reply_.setVersion(negotiatedVersion(req->tdsVersion));
    bool knownDb = req->database.empty() || lower(req->database) == lower(config_.dbName) ||
                   lower(req->database) == "master";
    if (req->user != config_.user || req->password != config_.password)
        return refuseLogin(18456, 14, "Login failed for user '" + req->user + "'.");
    if (!knownDb)
        return refuseLogin(4060, 11,
                           "Cannot open database \"" + req->database +
                               "\" requested by the login. The login failed.");
    if (!config_.dbPath.empty() && !database_.open())
        return refuseLogin(4060, 11, "Cannot open the server's database.");
    int packetSize = req->packetSize >= 512 && req->packetSize <= 32767
                         ? static_cast<int>(req->packetSize)
                         : 4096;
    std::string& out = reply_.buffer();
    const TdsVersion version = reply_.version();
    putEnvChange(out, 1, config_.dbName, "master");
    putMessage(out, version, false, 5701, 2, 0,
               "Changed database context to '" + config_.dbName + "'.");
    putEnvChange(out, 2, "us_english", "");
    putMessage(out, version, false, 5703, 1, 0, "Changed language setting to us_english.");
    putCollationChange(out);
    putEnvChange(out, 4, std::to_string(packetSize), std::to_string(channel_.packetSize()));
    putLoginAck(out, version);
    reply_.done(kDoneCount, 0, spid_);
    bool ok = reply_.finish();
    channel_.setPacketSize(packetSize);
    return ok;
}

bool Session::refuseLogin(int32_t number, uint8_t severity, const std::string& text) {
    reply_.error(number, text, true, severity);
    reply_.finish();
    return false;
}

void Session::batch(const std::string& sql) {
    if (config_.verbose) std::fprintf(stderr, "batch: %s\n", sql.c_str());
    std::vector<Token> tokens;
    std::string lexError;
    Outcome outcome = Outcome::Next;
    if (!tokenize(sql, tokens, lexError)) {
        reply_.error(105, lexError, true);
    } else {
        std::vector<Statement> statements = splitBatch(tokens);
        bool native = true;
        for (const auto& s : statements)
            native = native && (s.kind == Statement::Kind::Set || s.kind == Statement::Kind::Use);
        const ScriptEntry* entry = nullptr;
        if (!native && config_.script) entry = config_.script->match(sql);
        if (entry) {
            outcome = scriptPlayer_.play(*entry, options_.textSize);
        } else if (statements.empty()) {
            reply_.done(kDoneFinal, 0, 0);
        } else if (!native && !database_.isOpen()) {
            reply_.error(50000, "No script entry answers this batch.", true);
        } else {
            for (size_t i = 0; i < statements.size() && outcome == Outcome::Next; ++i)
                outcome = statement(statements[i], i + 1 == statements.size());
        }
    }
    if (channel_.closed()) return;
    if (channel_.attentionSeen()) {
        reply_.done(kDoneAttention, 0, 0);
        channel_.clearAttention();
    }
    reply_.finish();
}

Outcome Session::statement(const Statement& s, bool last) {
    switch (s.kind) {
        case Statement::Kind::Set:
            return setOption(s, last);
        case Statement::Kind::Use:
            return useDatabase(s, last);
        default:
            return database_.answer(s, last, options_);
    }
}

Outcome Session::setOption(const Statement& s, bool last) {
    const auto& t = s.tokens;
    if (t.size() >= 3 && t[1].isWord("TEXTSIZE") && t[2].kind == Token::Kind::Number) {
        long long n = std::atoll(t[2].text.c_str());
        options_.textSize = n <= 0 ? 4096 : n;
    } else if (t.size() >= 3 && t[1].isWord("FMTONLY")) {
        options_.formatOnly = t[2].isWord("ON");
    } else if (t.size() >= 3 && t[1].isWord("QUOTED_IDENTIFIER")) {
        options_.quotedIdentifier = t[2].isWord("ON");
    }
    reply_.done(Reply::more(last), 0, 0);
    return reply_.proceed();
}

Outcome Session::useDatabase(const Statement& s, bool last) {
    std::string name = s.tokens.size() >= 2 ? s.tokens[1].text : "";
    if (lower(name) != lower(config_.dbName) && lower(name) != "master") {
        reply_.error(
            911,
            "Database '" + name + "' does not exist. Make sure that the name is entered correctly.",
            last);
        return reply_.proceed();
    }
    putEnvChange(reply_.buffer(), 1, config_.dbName, config_.dbName);
    putMessage(reply_.buffer(), reply_.version(), false, 5701, 1, 0,
               "Changed database context to '" + config_.dbName + "'.");
    reply_.done(Reply::more(last), 0, 0);
    return reply_.proceed();
}

}  // namespace tds
