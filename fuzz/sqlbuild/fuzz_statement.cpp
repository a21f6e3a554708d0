// Builds random query descriptions with hostile names and values through
// BuildSQLQuery and FreeSQLQuery, and reads every statement as the server
// would: each name one name, each value one literal, nothing outside them
// but the statement's own words, written to exactly its measured length, the
// host's records changed only as allowed, and the same text a second time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_bytes.h"
#include "sqlbuild/build.h"
#include "sqlbuild/date_texts.h"
#include "sqlbuild/join_form.h"
#include "sqlbuild/literals.h"
#include "sqlbuild/pass.h"
#include "sqlbuild/statement.h"
#include "tests/sqlbuild/fixture_query.h"

namespace {

using sqlbuild_test::FixtureQuery;

// The fuzzer's bytes read as hostile texts, expressions and small numbers.
class Bytes : public fuzz_support::FuzzBytes {
  public:
    using FuzzBytes::FuzzBytes;

    // Pieces of a name or value that try to leave it: quotes, brackets,
    // statement ends, comments, control characters and CP1252 letters; now
    // and then one piece repeated into a long text.
    std::string Hostile(unsigned longest) {
        static const char* const kPieces[] = {
            "'",    "\"",   "[",  "]",    "]]",   ";",    "--",   "/*",
            "*/",   " ",    ".",  "a",    "B",    "_",    "1",    "%",
            "#",    "@",    "$",  ",",    "(",    ")",    "-",    "+",
            "\x01", "\x1f", "\t", "\x7f", "\xe4", "\xc9", "\xff", "DROP TABLE u",
        };
        std::string text;
        unsigned count = Below(longest + 1);
        for (unsigned i = 0; i < count; ++i) text += kPieces[Below(std::size(kPieces))];
        if (Below(16) == 0)
            text += std::string(Below(255) + 1, kPieces[Below(std::size(kPieces))][0]);
        return text;
    }

    // An expression (Kind 1) is SQL as the host wrote it; it is drawn from
    // characters that cannot end a statement or open a literal.
    std::string Expression() {
        static const char kLetters[] = "abAB01 +()";
        std::string text;
        for (unsigned i = Below(7); i > 0; --i) text += kLetters[Below(sizeof kLetters - 1)];
        return text;
    }
};

void Fail(const char* what, const std::string& statement = "", const std::string& text = "") {
    std::fprintf(stderr, "fuzz-sqlbuild: %s: %s\n%s\n", what, text.c_str(), statement.c_str());
    std::abort();
}

std::uint16_t Code(Bytes& bytes, std::initializer_list<std::uint16_t> codes) {
    unsigned pick = bytes.Below(static_cast<unsigned>(codes.size()) + 1);
    if (pick == codes.size()) return bytes.Next();
    return *(codes.begin() + pick);
}

// The session settings that change the statement, one fuzzed choice each.
struct Settings {
    char quote = 0;
    sqlbuild::JoinForm joinForm = sqlbuild::JoinForm::Old;
};

Settings ChooseSettings(Bytes& bytes) {
    Settings settings;
    settings.quote = bytes.Below(2) ? '"' : 0;
    settings.joinForm = bytes.Below(2) ? sqlbuild::JoinForm::Ansi : sqlbuild::JoinForm::Old;
    return settings;
}

// The installation's join form for one input; the default again after it.
class JoinFormScope {
  public:
    explicit JoinFormScope(sqlbuild::JoinForm form) { vodrix::Process.JoinSyntax = form; }
    ~JoinFormScope() { vodrix::Process.JoinSyntax = sqlbuild::JoinForm::Old; }
    JoinFormScope(const JoinFormScope&) = delete;
    JoinFormScope& operator=(const JoinFormScope&) = delete;
};

// The tokens of a statement that carry the host's texts.
struct Tokens {
    std::multiset<std::string> names;     // words, bracketed and quoted names, decoded
    std::multiset<std::string> literals;  // single-quoted literals, decoded
};

bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '#' || c == '@' || c == '$';
}

// The text from `at` up to the closing `close` (doubled inside), decoded;
// `at` is left after the closing character, or at npos when there is none.
std::string Enclosed(const std::string& text, std::size_t& at, char close) {
    std::string content;
    for (++at; at < text.size(); ++at) {
        if (text[at] != close) {
            content += text[at];
        } else if (at + 1 < text.size() && text[at + 1] == close) {
            content += close;
            ++at;
        } else {
            ++at;
            return content;
        }
    }
    at = std::string::npos;
    return content;
}

// Splits the statement into its tokens; aborts on any character that stands
// outside a name or a literal and is none of the statement's own.
Tokens Lex(const std::string& statement) {
    static const std::string kPunctuation = " ,.()=<>*{}+%-";
    Tokens tokens;
    for (std::size_t at = 0; at < statement.size();) {
        char c = statement[at];
        if (c == '[' || c == '"' || c == '\'') {
            std::string content = Enclosed(statement, at, c == '[' ? ']' : c);
            if (at == std::string::npos) Fail("a name or literal is not closed", statement);
            (c == '\'' ? tokens.literals : tokens.names).insert(content);
        } else if (IsWordCharacter(c)) {
            std::size_t end = at;
            while (end < statement.size() && IsWordCharacter(statement[end])) ++end;
            tokens.names.insert(statement.substr(at, end - at));
            at = end;
        } else if (c == '\r' && at + 1 < statement.size() && statement[at + 1] == '\n') {
            at += 2;
        } else if (c == '-' && at + 1 < statement.size() && statement[at + 1] == '-') {
            Fail("a comment outside every name and literal", statement);
        } else if (kPunctuation.find(c) != std::string::npos) {
            ++at;
        } else {
            Fail("a character escaped its name or literal", statement);
        }
    }
    return tokens;
}

// What a name means once written: the content of one bracketed identifier,
// otherwise the text itself.
std::string Meaning(const std::string& name) {
    if (name.empty() || name.front() != '[') return name;
    std::size_t at = 0;
    std::string content = Enclosed(name, at, ']');
    return at == name.size() ? content : name;
}

std::string Folded(std::string alias) {
    std::replace(alias.begin(), alias.end(), ' ', '_');
    std::replace(alias.begin(), alias.end(), '.', '_');
    return alias;
}

struct Snapshot {
    std::map<const char*, std::string> texts;  // every host text, by pointer
    std::set<const char*> aliases;
    std::vector<TableLink*> linkOrder;  // the host's order
    std::vector<char*> values;          // ConditionValue Text pointers
    std::vector<std::uint16_t> valueTypes;
    std::vector<std::string> names;     // names that the statement must hold whole
    std::vector<std::string> literals;  // values that must stand as one literal
};

void Describe(Bytes& bytes, FixtureQuery& f, Snapshot& snapshot, const Settings& settings) {
    auto remember = [&](char* text, bool alias) {
        if (!text) return text;
        snapshot.texts[text] = text;
        if (alias) snapshot.aliases.insert(text);
        return text;
    };
    auto mustHold = [&](const char* name, bool alias) {
        std::string text = name ? name : "";
        if (!text.empty()) snapshot.names.push_back(Meaning(alias ? Folded(text) : text));
    };
    // A field of a condition or sort: an expression now and then.
    auto field = [&](std::uint16_t valueType) {
        bool expression = bytes.Below(5) == 0;
        std::string name = expression ? bytes.Expression() : bytes.Hostile(6);
        FieldRef* result =
            f.Field(name.c_str(), valueType,
                    static_cast<std::uint16_t>(bytes.Below(4) == 0 ? bytes.Below(8) : 0),
                    expression ? kKindExpression : 0, static_cast<std::int16_t>(bytes.Below(3)));
        remember(result->Name, false);
        return result;
    };
    // A link's field: only its name is read, whatever its other bytes hold.
    auto linkField = [&]() {
        FieldRef* result = f.Field(bytes.Hostile(6).c_str(), bytes.Next(), bytes.Next(),
                                   static_cast<std::int16_t>(bytes.Below(3)),
                                   static_cast<std::int16_t>(bytes.Below(3)));
        remember(result->Name, false);
        return result;
    };

    std::vector<TableRef*> tables;
    for (unsigned i = bytes.Below(5); i > 0; --i) {
        TableRef* table =
            f.Table(bytes.Hostile(12).c_str(), bytes.Hostile(4).c_str(), bytes.Below(4) == 0);
        remember(table->Name, false);
        remember(table->Alias, true);
        tables.push_back(table);
        if (table->Excluded) continue;
        mustHold(table->Alias, true);
        if (!settings.quote && !std::strchr(table->Name, '.')) mustHold(table->Name, false);
    }
    for (unsigned i = bytes.Below(6); i > 0; --i) {
        bool expression = bytes.Below(5) == 0;
        std::string name = expression ? bytes.Expression() : bytes.Hostile(6);
        ResultColumn* column =
            f.Column(bytes.Hostile(4).c_str(), name.c_str(),
                     static_cast<std::uint16_t>(bytes.Below(3) == 0 ? bytes.Below(8) : 0),
                     expression ? kKindExpression : 0, static_cast<std::int16_t>(bytes.Below(3)));
        remember(column->Name, false);
        remember(column->TableAlias, true);
        if (expression) continue;
        mustHold(column->Name, false);
        mustHold(column->TableAlias, true);
    }
    if (!tables.empty()) {
        for (unsigned i = bytes.Below(6); i > 0; --i) {
            std::vector<FieldRef*> from, to;
            for (unsigned n = bytes.Below(3); n > 0; --n) from.push_back(linkField());
            for (unsigned n = bytes.Below(3); n > 0; --n) to.push_back(linkField());
            std::uint16_t join = Code(bytes, {3, 4, 5, 6, 7, 8, 9, 10, 11});
            // A join without operator text runs its two sides together.
            bool separated = join >= kJoinEqual && join <= kJoinNotEqual && join != kJoinFullOuter;
            if (!to.empty() && separated)
                for (const FieldRef* written : from) mustHold(written->Name, false);
            f.Link(tables[bytes.Below(static_cast<unsigned>(tables.size()))],
                   tables[bytes.Below(static_cast<unsigned>(tables.size()))], from, to, join);
        }
    }
    for (int list = 0; list < 2; ++list) {
        for (unsigned i = bytes.Below(6); i > 0; --i) {
            std::uint16_t valueType = Code(bytes, {0, 8, 9, 10, 11, 255});
            std::uint16_t op = static_cast<std::uint16_t>(bytes.Below(22));
            std::vector<std::string> texts;
            for (unsigned n = bytes.Below(4); n > 0; --n)
                texts.push_back(bytes.Below(4) == 0
                                    ? "      1999--0" + std::to_string(bytes.Below(10)) + "--1" +
                                          std::to_string(bytes.Below(10)) + ")"
                                    : bytes.Hostile(8));
            std::vector<const char*> values;
            for (const std::string& text : texts) values.push_back(text.c_str());
            std::string alias = bytes.Hostile(4);
            SelectionEntry* entry = list == 0
                                        ? f.Where(alias.c_str(), field(valueType), op, values)
                                        : f.Grouped(alias.c_str(), field(valueType), op, values);
            remember(entry->TableAlias, true);
            for (std::uint16_t v = 0; v < entry->Condition->ValueCount; ++v) {
                snapshot.values.push_back(remember(entry->Condition->Values[v]->Text, false));
                snapshot.valueTypes.push_back(valueType);
            }
            // Every condition of the plain list is written, in WHERE or HAVING.
            bool quoted =
                valueType != kValueTruth && valueType != kValueDate && valueType != kValueDateTime;
            if (list == 0 && op != kOperatorNone && quoted)
                for (const std::string& text : texts)
                    if (!sqlbuild::IsNumericLiteral(text)) snapshot.literals.push_back(text);
        }
    }
    for (unsigned i = bytes.Below(5); i > 0; --i) {
        SortEntry* sort =
            f.Sort(bytes.Hostile(4).c_str(), field(0), static_cast<std::uint16_t>(bytes.Below(4)));
        remember(sort->TableAlias, true);
    }
    f.Query().Distinct = static_cast<std::int16_t>(bytes.Below(3));
    if (bytes.Below(4) == 0) f.Query().HasGroupedSelection = 0;
    const QueryDescription& query = f.Query();
    snapshot.linkOrder.assign(query.Links, query.Links + query.LinkCount);
}

// Every host text still reads as before, except that an alias may have its
// blanks and full stops folded.
void CheckHostTexts(const Snapshot& snapshot) {
    for (const auto& [pointer, before] : snapshot.texts) {
        std::string now = pointer;
        if (now == before) continue;
        if (!snapshot.aliases.count(pointer) || now != Folded(before))
            Fail("a host text changed beyond folding");
    }
}

// Value pointers change only for dates, and then to a registered text.
void CheckValues(const Snapshot& snapshot, const QueryDescription& query) {
    std::size_t next = 0;
    for (SelectionEntry** list : {query.Selection, query.GroupedSelection}) {
        std::uint16_t count = list == query.Selection ? query.SelectionCount : query.GroupedCount;
        for (std::uint16_t i = 0; i < count; ++i)
            for (std::uint16_t v = 0; v < list[i]->Condition->ValueCount; ++v, ++next) {
                char* now = list[i]->Condition->Values[v]->Text;
                if (now == snapshot.values[next]) continue;
                std::uint16_t type = snapshot.valueTypes[next];
                if ((type != kValueDate && type != kValueDateTime) || !sqlbuild::IsDateText(now))
                    Fail("a value changed that is not a converted date");
            }
    }
}

// A starts-with value as its pattern writes it: its wildcards taken literally.
std::string LiteralPrefix(const std::string& value) {
    std::string prefix;
    for (char c : value) {
        if (c == '%' || c == '_' || c == '[') {
            prefix += '[';
            prefix += c;
            prefix += ']';
        } else {
            prefix += c;
        }
    }
    return prefix;
}

void CheckTokens(const Snapshot& snapshot, const std::string& statement) {
    Tokens tokens = Lex(statement);
    for (const std::string& name : snapshot.names)
        if (!tokens.names.count(name)) Fail("a name did not stay one name", statement, name);
    for (const std::string& value : snapshot.literals)
        if (!tokens.literals.count(value) && !tokens.literals.count(value + "%") &&
            !tokens.literals.count(LiteralPrefix(value) + "%"))
            Fail("a value did not stay one literal", statement, value);
}

// BuildSQLQuery's answer and statement; the statement is released at once.
ReturnCode Build(FixtureQuery& f, char quote, std::string& statement, std::string& error) {
    char* text = nullptr;
    char errorText[254] = "";
    ReturnCode code = BuildSQLQuery(&f.Session(quote), &f.Query(), &text, errorText);
    statement = text ? text : "";
    error = errorText;
    FreeSQLQuery(&text, nullptr);
    if (text) Fail("FreeSQLQuery left the statement pointer set");
    return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    Settings settings = ChooseSettings(bytes);
    JoinFormScope joinForm(settings.joinForm);
    FixtureQuery f;
    Snapshot snapshot;
    Describe(bytes, f, snapshot, settings);

    std::string statement, error;
    ReturnCode code = Build(f, settings.quote, statement, error);
    // What a writing pass would write now, every date already converted.
    sqlbuild::StatementPass measuring(sqlbuild::CurrentBuildSettings());
    sqlbuild::ComposeStatement(*f.Session(settings.quote).Options, f.Query(), measuring);
    if (code != kReturnOk) {
        // The ANSI form refuses link shapes it cannot write with their meaning.
        bool refusedShape = measuring.Refusal() != 0 && statement.empty();
        bool tooLong = error == "SQL statement too long." && measuring.TooLong();
        if (code != kReturnFailed || !(tooLong || refusedShape))
            Fail("a statement was refused that fits");
        sqlbuild::ReleaseDateTexts();
        return 0;
    }
    if (statement.size() != measuring.Length())
        Fail("statement length differs from the measure", statement);

    const QueryDescription& query = f.Query();
    std::multiset<TableLink*> links(query.Links, query.Links + query.LinkCount);
    if (links != std::multiset<TableLink*>(snapshot.linkOrder.begin(), snapshot.linkOrder.end()))
        Fail("the links array lost or gained a link");
    for (std::uint16_t i = 1; i < query.LinkCount; ++i)
        if (query.Links[i - 1]->Depth > query.Links[i]->Depth) Fail("links out of depth order");
    CheckHostTexts(snapshot);
    CheckValues(snapshot, query);
    CheckTokens(snapshot, statement);

    // A second build from the host's own link order: dates are not converted
    // again and folded aliases compare as before, so the text is the same.
    std::copy(snapshot.linkOrder.begin(), snapshot.linkOrder.end(), query.Links);
    std::string again;
    if (Build(f, settings.quote, again, error) != kReturnOk || again != statement)
        Fail("a second build gave another statement", statement);
    sqlbuild::ReleaseDateTexts();
    return 0;
}
