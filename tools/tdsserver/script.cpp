// Script file parsing and batch matching; see script.h.
#include "tools/tdsserver/script.h"

#include <cctype>
#include <fstream>

#include "tools/tdsserver/sql_lexer.h"

namespace tds {
namespace {

// Turns a line-based text file into a list of entries, each a compiled regex with the answers that
// follow it, and finds the entry for a batch. Load splits a line into a directive word and the
// rest, and passes the rest of result and row lines to ParseColumns and ParseRow, which tokenize
// it and cut it up with SplitList. Directives other than query work on the newest entry, and row,
// repeat and fail on that entry's newest answer, so the order of lines matters.
std::string Trim(std::string s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Splits at commas outside parentheses, so decimal(12,2) stays in one item. There is at least one
// item: an empty list gives one empty item, which both parsers refuse, as they do the empty item a
// trailing comma leaves.
std::vector<std::vector<Token>> SplitList(const std::vector<Token>& t) {
    std::vector<std::vector<Token>> items(1);
    int depth = 0;
    for (const auto& tok : t) {
        if (tok.IsOp("(")) ++depth;
        if (tok.IsOp(")")) --depth;
        if (depth == 0 && tok.IsOp(",")) {
            items.emplace_back();
            continue;
        }
        items.back().push_back(tok);
    }
    return items;
}

bool ParseColumns(const std::string& text, std::vector<ColumnInfo>& out, std::string& error) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, error)) return false;
    for (auto& item : SplitList(tokens)) {
        if (item.size() < 2) {
            error = "a column needs a name and a type";
            return false;
        }
        const bool raw = item.size() >= 3 && item.back().IsWord("RAW");
        if (raw) item.pop_back();
        // For "price decimal(12,2) not null" the item has nine tokens; end becomes 7, and tokens 1
        // to 6 are rendered as the type.
        bool notNull = !raw && item.size() >= 4 && item[item.size() - 2].IsWord("NOT") &&
                       item.back().IsWord("NULL");
        std::size_t end = notNull ? item.size() - 2 : item.size();
        auto type = ParseDeclaration(RenderTokens(item, 1, end));
        if (!type) {
            error = "unknown type '" + RenderTokens(item, 1, end) + "'";
            return false;
        }
        type->nullable = !notNull;
        type->raw = raw;
        out.push_back({item[0].text, "script", *type});
    }
    return true;
}

bool ParseRow(const std::string& text, std::vector<Value>& out, std::string& error) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens, error)) return false;
    for (auto& item : SplitList(tokens)) {
        // The minus sign is a token of its own, so a negative number arrives as two tokens.
        bool negative = item.size() == 2 && item[0].IsOp("-");
        const Token* t = item.size() == 1 ? &item[0] : negative ? &item[1] : nullptr;
        if (!t) {
            error = "a value must be NULL, a number, 'text' or 0xHEX";
            return false;
        }
        if (t->IsWord("NULL")) {
            out.push_back(Value::Null());
        } else if (t->kind == Token::Kind::String) {
            out.push_back(Value::OfText(t->text));
        } else if (t->kind == Token::Kind::Number && t->text.size() > 2 &&
                   (t->text[1] == 'x' || t->text[1] == 'X')) {
            // Hex is tested before plain numbers because its digits may include E, which would
            // pass for an exponent below. 0x0AFF gives the two bytes 0A and FF.
            std::string bytes;
            for (std::size_t i = 2; i + 1 < t->text.size(); i += 2)
                bytes.push_back(static_cast<char>(std::stoi(t->text.substr(i, 2), nullptr, 16)));
            out.push_back(Value::OfBlob(bytes));
        } else if (t->kind == Token::Kind::Number) {
            // The sign is joined on before the conversion so that the lowest 64-bit integer still
            // fits. A point or an exponent makes a real: 5 is an integer, 5.0 and 5e0 are reals.
            // stoll and stod throw when the number is out of range, which Load reports as a bad
            // number.
            std::string n = (negative ? "-" : "") + t->text;
            if (n.find_first_of(".eE") == std::string::npos)
                out.push_back(Value::OfInteger(std::stoll(n)));
            else
                out.push_back(Value::OfReal(std::stod(n)));
        } else {
            error = "a value must be NULL, a number, 'text' or 0xHEX";
            return false;
        }
    }
    return true;
}

// Squeezes each run of whitespace to one space and drops it at both ends, as a space is written
// only between two other characters. SELECT and 1 on separate lines become "SELECT 1", so patterns
// need not allow for line breaks.
std::string Collapse(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace

bool Script::Load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    // number is captured by reference, so the message names the line reached at the time of the
    // call.
    auto fail = [&](const std::string& why) {
        error = path + ": line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::size_t space = line.find_first_of(" \t");
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
        if (word == "query") {
            try {
                entries_.push_back(
                    {rest, std::regex(rest, std::regex::icase | std::regex::ECMAScript), {}});
            } catch (const std::regex_error&) {
                return fail("bad regular expression");
            }
            continue;
        }
        if (entries_.empty()) return fail("'" + word + "' before the first query");
        // Fetched anew for each line, because adding an entry can move the others in memory and
        // leave an older reference dangling.
        auto& answers = entries_.back().answers;
        std::string why;
        // Covers the conversions inside ParseRow as well as those below, so a missing or
        // overflowing number ends as a message with its line.
        try {
            if (word == "result") {
                ScriptAnswer a;
                if (!ParseColumns(rest, a.columns, why)) return fail(why);
                answers.push_back(std::move(a));
            } else if (word == "row" || word == "repeat") {
                if (answers.empty() || answers.back().kind != ScriptAnswer::Kind::Result)
                    return fail("'" + word + "' outside a result");
                auto& a = answers.back();
                if (word == "repeat") {
                    if (a.rows.empty()) return fail("'repeat' before any row");
                    // The count starts at 1 for the row itself, so a row followed by "repeat 9" is
                    // sent ten times, and a second repeat adds to that.
                    a.rows.back().second += std::stoll(rest);
                    continue;
                }
                std::vector<Value> row;
                if (!ParseRow(rest, row, why)) return fail(why);
                // ScriptPlayer::Result reads one value per column by index, so the widths must
                // agree.
                if (row.size() != a.columns.size())
                    return fail("row width differs from the result's columns");
                a.rows.emplace_back(std::move(row), 1);
            } else if (word == "error" || word == "fail") {
                if (word == "fail" &&
                    (answers.empty() || answers.back().kind != ScriptAnswer::Kind::Result))
                    return fail("'fail' outside a result");
                ScriptAnswer errorAnswer;
                // fail writes into the result already stored, while error fills a new answer that
                // is added once it has parsed.
                ScriptAnswer& a = word == "fail" ? answers.back() : errorAnswer;
                if (word == "fail") a.fails = true;
                if (word == "error") a.kind = ScriptAnswer::Kind::Error;
                std::size_t used = 0;
                // used tells how many characters stoi took: in "208 16 Invalid name" it stops
                // after 208, the tail then gives 16, and what remains is the message.
                a.number = std::stoi(rest, &used);
                std::string tail = Trim(rest.substr(used));
                a.severity = std::stoi(tail, &used);
                a.message = Trim(tail.substr(used));
                if (word == "error") answers.push_back(std::move(errorAnswer));
            } else if (word == "done" || word == "delay") {
                ScriptAnswer a;
                a.kind = word == "done" ? ScriptAnswer::Kind::Done : ScriptAnswer::Kind::Delay;
                a.count = std::stoll(rest);
                answers.push_back(std::move(a));
            } else if (word == "drop") {
                ScriptAnswer a;
                a.kind = ScriptAnswer::Kind::Drop;
                answers.push_back(std::move(a));
            } else {
                return fail("unknown directive '" + word + "'");
            }
        } catch (const std::exception&) {
            return fail("bad number");
        }
    }
    return true;
}

// The pattern may match anywhere in the batch unless it is anchored, and the first hit in file
// order wins, so broad patterns belong after narrow ones. The pointer refers into entries_ and can
// dangle once Load adds more; null means that no entry matched.
const ScriptEntry* Script::Match(const std::string& batch) const {
    std::string text = Collapse(batch);
    for (const auto& e : entries_) {
        if (std::regex_search(text, e.pattern)) return &e;
    }
    return nullptr;
}

}  // namespace tds
