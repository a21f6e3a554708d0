// Builds random query descriptions and checks every statement: written to
// exactly its measured length, the host's records changed only in link order
// and depth, date values and folded aliases, every value inside a literal,
// and the same text from a second build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sqlbuild/build.h"
#include "sqlbuild/date_texts.h"
#include "sqlbuild/links.h"
#include "sqlbuild/pass.h"
#include "sqlbuild/statement.h"
#include "tests/sqlbuild/fixture_query.h"

namespace {

using sqlbuild_test::FixtureQuery;

// Reads the fuzzer's bytes as small numbers and texts; zero when used up.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned Below(unsigned bound) { return Next() % bound; }
    std::string Text(const char* alphabet, unsigned longest) {
        std::string text;
        unsigned length = Below(longest + 1);
        std::size_t letters = std::strlen(alphabet);
        for (unsigned i = 0; i < length; ++i) text += alphabet[Next() % letters];
        return text;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Names and aliases never hold a single quote or "#"; values are the only
// texts with "#", so any "#" outside a text literal is a value become SQL.
constexpr const char* kNameLetters = "abAB_1 .[]\"-";
constexpr const char* kAliasLetters = "abAB .";
constexpr const char* kValueLetters = "#'0123456789.-+eE a%;";

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz-sqlbuild: %s\n", what);
    std::abort();
}

// The statement with every single-quoted literal removed; aborts on an
// unterminated one.
std::string OutsideLiterals(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\'') {
            out += text[i];
            continue;
        }
        for (++i;; ++i) {
            if (i >= text.size()) Fail("unterminated literal");
            if (text[i] != '\'') continue;
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
                continue;
            }
            break;
        }
    }
    return out;
}

std::uint16_t Code(Bytes& bytes, std::initializer_list<std::uint16_t> codes) {
    unsigned pick = bytes.Below(static_cast<unsigned>(codes.size()) + 1);
    if (pick == codes.size()) return bytes.Next();
    return *(codes.begin() + pick);
}

struct Snapshot {
    std::map<const char*, std::string> texts;  // every host text, by pointer
    std::multiset<TableLink*> links;
    std::vector<TableLink*> linkOrder;  // the host's order
    std::vector<char*> values;          // ConditionValue Text pointers
    std::vector<std::uint16_t> valueTypes;
    std::set<const char*> aliases;
};

void Describe(Bytes& bytes, FixtureQuery& f, Snapshot& snapshot) {
    std::vector<TableRef*> tables;
    auto remember = [&](char* text, bool alias) {
        if (!text) return text;
        snapshot.texts[text] = text;
        if (alias) snapshot.aliases.insert(text);
        return text;
    };
    auto field = [&](std::uint16_t valueType) {
        FieldRef* result = f.Field(bytes.Text(kNameLetters, 6).c_str(), valueType,
                                   bytes.Below(4) == 0 ? bytes.Below(8) : 0,
                                   bytes.Below(5) == 0 ? kKindExpression : 0, bytes.Below(3));
        remember(result->Name, false);
        return result;
    };
    unsigned tableCount = bytes.Below(5);
    for (unsigned i = 0; i < tableCount; ++i) {
        TableRef* table = f.Table(bytes.Text(kNameLetters, 12).c_str(),
                                  bytes.Text(kAliasLetters, 4).c_str(), bytes.Below(4) == 0);
        remember(table->Name, false);
        remember(table->Alias, true);
        tables.push_back(table);
    }
    unsigned columnCount = bytes.Below(6);
    for (unsigned i = 0; i < columnCount; ++i) {
        ResultColumn* column =
            f.Column(bytes.Text(kAliasLetters, 4).c_str(), bytes.Text(kNameLetters, 6).c_str(),
                     bytes.Below(3) == 0 ? bytes.Below(8) : 0,
                     bytes.Below(5) == 0 ? kKindExpression : 0, bytes.Below(3));
        remember(column->Name, false);
        remember(column->TableAlias, true);
    }
    if (!tables.empty()) {
        unsigned linkCount = bytes.Below(6);
        for (unsigned i = 0; i < linkCount; ++i) {
            std::vector<FieldRef*> from, to;
            for (unsigned n = bytes.Below(3); n > 0; --n) from.push_back(field(0));
            for (unsigned n = bytes.Below(3); n > 0; --n) to.push_back(field(0));
            f.Link(tables[bytes.Below(static_cast<unsigned>(tables.size()))],
                   tables[bytes.Below(static_cast<unsigned>(tables.size()))], from, to,
                   Code(bytes, {3, 4, 5, 6, 7, 8, 9, 10, 11}));
        }
    }
    for (int list = 0; list < 2; ++list) {
        unsigned entryCount = bytes.Below(6);
        for (unsigned i = 0; i < entryCount; ++i) {
            std::uint16_t valueType = Code(bytes, {0, 8, 9, 10, 11, 255});
            std::uint16_t op = bytes.Below(22);
            std::vector<std::string> texts;
            for (unsigned n = bytes.Below(4); n > 0; --n)
                texts.push_back(bytes.Below(4) == 0
                                    ? "      1999--0" + std::to_string(bytes.Below(10)) + "--1" +
                                          std::to_string(bytes.Below(10)) + ")"
                                    : bytes.Text(kValueLetters, 8));
            std::vector<const char*> values;
            for (const std::string& text : texts) values.push_back(text.c_str());
            std::string alias = bytes.Text(kAliasLetters, 4);
            SelectionEntry* entry = list == 0
                                        ? f.Where(alias.c_str(), field(valueType), op, values)
                                        : f.Grouped(alias.c_str(), field(valueType), op, values);
            remember(entry->TableAlias, true);
            for (std::uint16_t v = 0; v < entry->Condition->ValueCount; ++v) {
                snapshot.values.push_back(remember(entry->Condition->Values[v]->Text, false));
                snapshot.valueTypes.push_back(valueType);
            }
        }
    }
    unsigned sortCount = bytes.Below(5);
    for (unsigned i = 0; i < sortCount; ++i) {
        SortEntry* sort = f.Sort(bytes.Text(kAliasLetters, 4).c_str(), field(0), bytes.Below(4));
        remember(sort->TableAlias, true);
    }
    f.Query().Distinct = static_cast<std::int16_t>(bytes.Below(3));
    if (bytes.Below(4) == 0) f.Query().HasGroupedSelection = 0;
    snapshot.linkOrder = f.LinkList();
    snapshot.links.insert(snapshot.linkOrder.begin(), snapshot.linkOrder.end());
}

// Every host text still reads as before, except that an alias may have its
// blanks and full stops folded.
void CheckHostTexts(const Snapshot& snapshot) {
    for (const auto& [pointer, before] : snapshot.texts) {
        std::string now = pointer;
        if (now == before) continue;
        if (!snapshot.aliases.count(pointer) || now.size() != before.size())
            Fail("a host text changed");
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != before[i] && !((before[i] == ' ' || before[i] == '.') && now[i] == '_'))
                Fail("an alias changed beyond folding");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, size);
    FixtureQuery f;
    Snapshot snapshot;
    Describe(bytes, f, snapshot);
    char quote = bytes.Below(2) ? '"' : 0;
    SessionRecord& session = f.Session(quote);
    QueryDescription& query = f.Query();

    if (query.LinkCount > 1) sqlbuild::OrderLinks(query);
    sqlbuild::StatementPass measuring;
    sqlbuild::ComposeStatement(*session.Options, query, measuring);
    if (measuring.TooLong()) {
        sqlbuild::ReleaseDateTexts();
        return 0;
    }
    sqlbuild::StatementPass writing(measuring.Length());
    sqlbuild::ComposeStatement(*session.Options, query, writing);
    if (writing.Length() != measuring.Length()) Fail("written length differs from the measure");
    std::unique_ptr<char[]> text = writing.TakeText();
    std::string statement = text.get();
    if (statement.size() != measuring.Length()) Fail("statement length differs from the measure");

    std::multiset<TableLink*> links(query.Links, query.Links + query.LinkCount);
    if (links != snapshot.links) Fail("the links array lost or gained a link");
    for (std::uint16_t i = 1; i < query.LinkCount; ++i)
        if (query.Links[i - 1]->Depth > query.Links[i]->Depth) Fail("links out of depth order");
    CheckHostTexts(snapshot);
    // Value pointers change only for dates, and then to a registered text.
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
    if (OutsideLiterals(statement).find('#') != std::string::npos)
        Fail("a value escaped its literal");

    // A second build from the host's own link order: dates are not converted
    // again and folded aliases compare as before, so the text is the same.
    std::copy(snapshot.linkOrder.begin(), snapshot.linkOrder.end(), query.Links);
    std::unique_ptr<char[]> again;
    if (sqlbuild::BuildStatementText(&session, &query, again, nullptr) != kReturnOk ||
        statement != again.get())
        Fail("a second build gave another statement");
    sqlbuild::ReleaseDateTexts();
    return 0;
}
