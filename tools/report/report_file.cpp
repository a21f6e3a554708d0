// Reads a report file with nlohmann-json and checks it completely before
// anything is built: names, aliases, operators, value forms, the order of the
// grouped markers and the link chains, each fault named by its place.
#include "report_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <utility>

#include "cp1252.h"
#include "vodrix.h"

namespace report {
namespace {

using nlohmann::json;

// Value type code for numbers: any code the library does not treat otherwise.
constexpr std::uint16_t kValueNumber = 6;
// Lengths are counted after the text has become CP1252, one byte per character, so an accented
// letter uses one of the 255 places although it takes two bytes in the UTF-8 file.
constexpr std::size_t kMaxName = 255;
// Object::Array holds every list of the report to this, the largest 16-bit unsigned number: 65535
// entries pass, 65536 are refused.
constexpr std::size_t kMaxCount = 65535;
// From here on neighbouring whole numbers share one double: 9007199254740993.0 is read as
// 9007199254740992. NumberValue therefore refuses the limit itself too, since it may be the
// rounded form of its neighbour.
constexpr double kExactInDouble = 9007199254740992.0;  // 2^53

// An initializer_list only points at its elements. The constants below keep their arrays alive for
// the whole run, so passing a table by value copies no entries; a table built in a function must
// not outlive that function.
template <typename Code>
using NameTable = std::initializer_list<std::pair<const char*, Code>>;

const NameTable<std::uint16_t> kAggregates = {{"none", kAggregateNone}, {"sum", kAggregateSum},
                                              {"avg", kAggregateAvg},   {"max", kAggregateMax},
                                              {"min", kAggregateMin},   {"count", kAggregateCount}};
const NameTable<std::uint16_t> kJoins = {{"inner", kJoinEqual},
                                         {"left outer", kJoinLeftOuter},
                                         {"right outer", kJoinRightOuter},
                                         {"greater", kJoinGreater},
                                         {"less", kJoinLess},
                                         {"greater or equal", kJoinGreaterOrEqual},
                                         {"less or equal", kJoinLessOrEqual},
                                         {"not equal", kJoinNotEqual}};
const NameTable<std::uint16_t> kValueTypes = {{"number", kValueNumber},
                                              {"text", kValueText},
                                              {"date", kValueDate},
                                              {"datetime", kValueDateTime},
                                              {"truth", kValueTruth}};
// The order of the rows here matters only for the error message, but the numeric order of the
// codes matters to Checker::Condition, which sorts operators into groups by comparing codes.
const NameTable<std::uint16_t> kOperators = {{"=", kOperatorEqual},
                                             {"<>", kOperatorNotEqual},
                                             {"<", kOperatorLess},
                                             {">=", kOperatorGreaterOrEqual},
                                             {">", kOperatorGreater},
                                             {"<=", kOperatorLessOrEqual},
                                             {"between", kOperatorBetween},
                                             {"not between", kOperatorNotBetween},
                                             {"in", kOperatorIn},
                                             {"not in", kOperatorNotIn},
                                             {"starts with", kOperatorStartsWith},
                                             {"not starts with", kOperatorNotStartsWith},
                                             {"like", kOperatorMatches},
                                             {"not like", kOperatorNotMatches}};
const NameTable<std::uint16_t> kDirections = {
    {"asc", kSortAscending}, {"desc", kSortDescending}, {"group", kSortGroupOnly}};
// No marker may have the code 0: ReadGrouped takes 0 to mean that an item is a condition.
const NameTable<std::uint16_t> kMarkers = {
    {"(", kMarkerOpen}, {")", kMarkerClose}, {"and", kMarkerAnd}};

// Being noreturn, it lets functions such as Choice and NumberValue end in a call of it without
// returning a value. The place is empty only for faults of the document as a whole, which then
// stand without a prefix.
[[noreturn]] void Fail(const std::string& place, const std::string& what) {
    throw ReportFileError(place.empty() ? what : place + ": " + what);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

template <typename Code>
std::string NameList(NameTable<Code> names) {
    std::string list;
    for (const auto& [name, code] : names) list += (list.empty() ? "" : ", ") + Quoted(name);
    return list;
}

// The members of one JSON object, checked against the keys it may hold.
class Object {
  public:
    // The JSON value is kept by reference, so the document must outlive the Object; the key list
    // is needed only during construction and may be a temporary. Refusing unknown keys means that
    // a misspelt optional key is reported instead of being quietly treated as absent.
    Object(const json& value, std::string place, std::initializer_list<const char*> keys)
        : value_(value), place_(std::move(place)) {
        if (!value.is_object())
            Fail(place_, std::string("expected an object, found ") + value.type_name());
        for (const auto& item : value.items()) {
            if (std::none_of(keys.begin(), keys.end(),
                             [&](const char* k) { return item.key() == k; })) {
                std::string allowed;
                for (const char* k : keys) allowed += (allowed.empty() ? "" : ", ") + Quoted(k);
                Fail(At(item.key()), "unknown key (expected one of " + allowed + ")");
            }
        }
    }

    // Builds the path that error messages show: "heading" in the third column gives
    // "columns[2].heading", while a key of the outermost object, whose place is empty, stands
    // alone.
    std::string At(const std::string& key) const {
        return place_.empty() ? key : place_ + "." + key;
    }
    const std::string& Place() const { return place_; }
    bool Has(const char* key) const { return value_.contains(key); }
    // Throws nlohmann's own exception for an absent key, which ParseReport does not turn into a
    // ReportFileError at that stage, so callers ask Has first.
    const json& Get(const char* key) const { return value_.at(key); }

    // The fallback replaces an absent key only. A key that is present with an empty string returns
    // that empty string, and null is refused as a wrong type, so callers that need content must
    // check for emptiness themselves.
    std::string Text(const char* key, bool required, const std::string& fallback = "") const {
        if (!Has(key)) {
            if (required) Fail(place_, std::string("missing \"") + key + "\"");
            return fallback;
        }
        return TextValue(Get(key), At(key));
    }

    // Only JSON's true and false are taken; 1 or "true" is refused rather than converted.
    bool Flag(const char* key) const {
        if (!Has(key)) return false;
        if (!Get(key).is_boolean())
            Fail(At(key), std::string("expected true or false, found ") + Get(key).type_name());
        return Get(key).get<bool>();
    }

    // A null fallback makes the key required. Otherwise the fallback passes through the same
    // search as a given name, so it must itself be in the table: an absent "join" becomes "inner"
    // and then kJoinEqual. Names must match exactly, including case.
    std::uint16_t Choice(const char* key, NameTable<std::uint16_t> names,
                         const char* fallback) const {
        const std::string name = Text(key, fallback == nullptr, fallback ? fallback : "");
        for (const auto& [candidate, code] : names) {
            if (name == candidate) return code;
        }
        Fail(At(key),
             "unknown value " + Quoted(name) + " (expected one of " + NameList(names) + ")");
    }

    // The result refers into the document, or to one shared empty array when an optional key is
    // absent, so callers can loop without a special case. A required array may still be empty
    // here; where that is wrong the caller refuses it.
    const json& Array(const char* key, bool required) const {
        static const json empty = json::array();
        if (!Has(key)) {
            if (required) Fail(place_, std::string("missing \"") + key + "\"");
            return empty;
        }
        const json& array = Get(key);
        if (!array.is_array())
            Fail(At(key), std::string("expected an array, found ") + array.type_name());
        if (array.size() > kMaxCount) Fail(At(key), "more than 65535 entries");
        return array;
    }

    // Every string that enters the report's fields passes through here, so later checks can treat
    // one byte as one character. It is static because the entries of "values" have no key to be
    // looked up by.
    static std::string TextValue(const json& value, const std::string& place) {
        if (!value.is_string())
            Fail(place, std::string("expected a string, found ") + value.type_name());
        const auto text = Utf8ToCp1252(value.get<std::string>());
        if (!text) Fail(place, "holds a character that the single-byte character set CP1252 lacks");
        if (text->find('\0') != std::string::npos) Fail(place, "holds a NUL character");
        return *text;
    }

  private:
    const json& value_;
    std::string place_;
};

// Indexes count from zero, as in the JSON array: the first table is "tables[0]".
std::string Item(const std::string& place, std::size_t index) {
    return place + "[" + std::to_string(index) + "]";
}

bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a CP1252 letter such as 0xE9 is negative and would pass for a
        // control character without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// The test for emptiness also protects the callers: CheckAlias, CheckColumnName and CheckTableName
// read the first or last character afterwards without asking again, so they must call this first.
void CheckLength(const std::string& text, const std::string& place) {
    if (text.empty()) Fail(place, "must not be empty");
    if (text.size() > kMaxName) Fail(place, "longer than 255 characters");
    if (HasControl(text)) Fail(place, "holds a control character");
}

// Aliases are written into the statement as they stand (blanks and full
// stops folded), so they are kept to name characters.
void CheckAlias(const std::string& alias, const std::string& place) {
    CheckLength(alias, place);
    // isalpha and isalnum are undefined for negative values other than EOF, hence the casts.
    // Whether they accept a byte above 0x7F as a letter depends on the C locale in force.
    if (!std::isalpha(static_cast<unsigned char>(alias[0])) && alias[0] != '_') {
        Fail(place, "an alias must begin with a letter or '_'");
    }
    for (const char c : alias) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ' ' && c != '.') {
            Fail(place, "an alias may hold letters, digits, '_', blanks and full stops only");
        }
    }
}

// The library brackets a column name that is not a plain identifier itself
// (doubling a ']' in it), but takes a name that begins with '[' as bracketed
// already: such a name must end with its only ']'.
void CheckColumnName(const std::string& name, const std::string& place) {
    CheckLength(name, place);
    const bool bracketed = name.front() == '[';
    // "[Order No]" passes, since its first ']' is also its last character. "[a]b]" fails because
    // find stops at index 2 while the last index is 4, and "[" alone fails for want of a closing
    // bracket.
    if (bracketed && (name.size() < 2 || name.back() != ']' || name.find(']') != name.size() - 1)) {
        Fail(place, "a bracketed name must end with its only ']'");
    }
}

void CheckTableName(const std::string& name, const std::string& place) {
    CheckLength(name, place);
    if (name.find_first_of("[]\"';") != std::string::npos) {
        Fail(place, "a table name must not hold brackets, quotes or ';'");
    }
    // Splitting at full stops finds an empty part at the front or in the middle: "a..b" gives "a",
    // "" and "b". After a final full stop getline yields no further part, so "dbo." gives just
    // "dbo" and needs the separate test after the loop.
    std::istringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '.')) {
        if (part.empty()) Fail(place, "a part of the qualified name is empty");
    }
    if (name.back() == '.') Fail(place, "a part of the qualified name is empty");
}

// Checks whatever refers to a table by alias, and turns conditions into the library's text forms.
// It holds the table list by reference, so that list must be complete before the first check and
// must outlive the Checker.
class Checker {
  public:
    explicit Checker(const std::vector<TableDef>& tables) : tables_(tables) {}

    bool KnownAlias(const std::string& alias) const {
        return std::any_of(tables_.begin(), tables_.end(),
                           [&](const TableDef& t) { return t.alias == alias; });
    }

    void RequireAlias(const std::string& alias, const std::string& place) const {
        if (!KnownAlias(alias)) Fail(place, "no table has the alias " + Quoted(alias));
    }

    // A field: "table" and a column name under `nameKey`, or "expression".
    FieldDef Field(const Object& object, const char* nameKey) const {
        FieldDef field;
        const bool expression = object.Has("expression");
        // Equal answers mean that both keys are there or that neither is, and both cases are
        // faults; past this point exactly one of them is present.
        if (expression == object.Has(nameKey)) {
            Fail(object.Place(),
                 std::string("give either \"") + nameKey + "\" (with \"table\") or \"expression\"");
        }
        if (expression) {
            if (object.Has("table")) Fail(object.At("table"), "an expression takes no table");
            field.expression = true;
            // An expression is not put through CheckLength as names are, so it may exceed 255
            // characters and contain line breaks.
            field.name = object.Text("expression", true);
            if (field.name.empty()) Fail(object.At("expression"), "must not be empty");
        } else {
            field.table = object.Text("table", true);
            RequireAlias(field.table, object.At("table"));
            field.name = object.Text(nameKey, true);
            CheckColumnName(field.name, object.At(nameKey));
        }
        field.aggregate = object.Choice("aggregate", kAggregates, "none");
        field.aggregateDistinct = object.Flag("distinct");
        if (field.aggregateDistinct && field.aggregate == kAggregateNone) {
            Fail(object.At("distinct"), "\"distinct\" needs an aggregate");
        }
        return field;
    }

    // Settles the operator and the number of values first, then converts each value to text by the
    // declared type. The text form depends on that type, which is why "type" is required and never
    // inferred from the JSON value.
    ConditionDef Condition(const json& value, const std::string& place) const {
        const Object object(value, place,
                            {"table", "field", "expression", "aggregate", "distinct", "type",
                             "operator", "values"});
        ConditionDef condition;
        condition.field = Field(object, "field");
        condition.valueType = object.Choice("type", kValueTypes, nullptr);
        condition.op = object.Choice("operator", kOperators, nullptr);
        const json& values = object.Array("values", true);
        const std::size_t count = values.size();
        // These tests rely on the numeric order of the operator codes: the comparisons must be the
        // lowest codes up to kOperatorLessOrEqual, and the pattern operators the highest from
        // kOperatorStartsWith on. A new code placed elsewhere would get the wrong rule for its
        // values. "in" and "not in" fall into none of the three groups and take one or more
        // values.
        const bool single = condition.op <= kOperatorLessOrEqual;
        const bool pair = condition.op == kOperatorBetween || condition.op == kOperatorNotBetween;
        const bool pattern = condition.op >= kOperatorStartsWith;
        if (single && count != 1)
            Fail(object.At("values"), "this operator takes exactly one value");
        if (pair && count != 2) Fail(object.At("values"), "this operator takes exactly two values");
        if (count == 0) Fail(object.At("values"), "needs at least one value");
        if (condition.field.aggregate != kAggregateNone && pattern) {
            // The aggregate form writes one comparison: several patterns and a
            // prefix test that is not met cannot be written there.
            if (count != 1) Fail(object.At("values"), "a pattern on an aggregate takes one value");
            if (condition.op == kOperatorNotStartsWith) {
                Fail(object.At("operator"), "\"not starts with\" cannot be used on an aggregate");
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            // The order of the values is kept, which gives the two bounds of "between" their
            // roles. The pattern flag matters for numbers only: "12%" is accepted with "like" and
            // refused with "=".
            condition.values.push_back(
                Value(values[i], condition.valueType, pattern, Item(object.At("values"), i)));
        }
        return condition;
    }

  private:
    // Fail does not return, so the truth case cannot run on into the date case. Numbers are
    // handled by the default branch, which any type code added to kValueTypes would also reach
    // until it has a case of its own.
    static std::string Value(const json& value, std::uint16_t type, bool pattern,
                             const std::string& place) {
        switch (type) {
            case kValueTruth:
                if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
                Fail(place, std::string("expected true or false, found ") + value.type_name());
            case kValueDate:
                return DateValue(Object::TextValue(value, place), place);
            case kValueDateTime:
                return DateTimeValue(Object::TextValue(value, place), place);
            case kValueText:
                // No CheckLength here: an empty text is a valid value to compare with.
                return Object::TextValue(value, place);
            default:
                return NumberValue(value, pattern, place);
        }
    }

    static std::string NumberValue(const json& value, bool pattern, const std::string& place) {
        // Integers come as they were written; a whole number beyond what a
        // double holds exactly would come back changed.
        if (value.is_number_float() && std::abs(value.get<double>()) >= kExactInDouble &&
            value.get<double>() == std::floor(value.get<double>())) {
            // Integers too large for 64 bits also end up here, because the parser falls back to a
            // double: 18446744073709551615 is still kept as an integer, 18446744073709551616 is
            // not. Written as a string, either keeps all its digits.
            Fail(place, "a whole number this large is not kept exactly; give it as a string (\"" +
                            value.dump() + "\" is how it would be read)");
        }
        // Integers keep their digits, but fractions are written anew from the double: 1.50 becomes
        // "1.5". A number given as a string is passed on unchanged.
        if (value.is_number()) return value.dump();
        const std::string text = Object::TextValue(value, place);
        // The whole text must match, with digits on both sides of a decimal point: "-12.5e3"
        // passes, while "+5", ".5" and "5." do not.
        static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
        static const std::regex digits(R"([-0-9.%_]+)");
        if (std::regex_match(text, number) || (pattern && std::regex_match(text, digits))) {
            return text;
        }
        Fail(place, "expected a number, found " + Quoted(text));
    }

    // Does no checking of its own: the characters must already be known to be digits, as
    // CheckDate's pattern ensures before it calls this.
    static int Digits(const std::string& text, std::size_t at, std::size_t count) {
        int number = 0;
        for (std::size_t i = at; i < at + count; ++i) number = number * 10 + (text[i] - '0');
        return number;
    }

    // Looks at the first ten characters only, so that DateTimeValue can use it on a text with a
    // time behind the date. Callers must judge the remainder themselves, and may cut at fixed
    // positions once this has returned.
    static void CheckDate(const std::string& text, const std::string& place) {
        static const std::regex form(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
        if (text.size() < 10 || !std::regex_match(text.substr(0, 10), form)) {
            Fail(place, "expected a date as YYYY-MM-DD, found " + Quoted(text));
        }
        const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
        // February has 29 here, and the leap year test below takes the day away again: 2000-02-29
        // exists because 2000 divides by 400, 1900-02-29 does not.
        static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // The month must be tested before the day, since month 00 or 13 would otherwise index
        // outside kDays.
        if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
            (month == 2 && day == 29 && !leap)) {
            Fail(place, "no such date: " + Quoted(text));
        }
    }

    // The library reads a date's year, month and day at fixed positions of a
    // text with a six-character prefix: "Date (1999, 01, 31)".
    static std::string DateValue(const std::string& text, const std::string& place) {
        CheckDate(text, place);
        if (text.size() != 10) Fail(place, "expected a date as YYYY-MM-DD, found " + Quoted(text));
        // The digits are copied with their leading zeros, which keeps the positions fixed: year at
        // 6, month at 12, day at 16. Writing the month as a plain number would shift the day.
        return "Date (" + text.substr(0, 4) + ", " + text.substr(5, 2) + ", " + text.substr(8, 2) +
               ")";
    }

    // A date and time (a blank or 'T' between them) goes into a timestamp escape with one digit
    // added, so the text carries hundredths: "1999-01-31 12:00:00.00".
    static std::string DateTimeValue(const std::string& text, const std::string& place) {
        CheckDate(text, place);
        // The leading blank belongs to the pattern, and the whole time may be missing. Hours run
        // to 23 and seconds to 59; a time zone such as "Z" is refused.
        static const std::regex form(
            R"(( ([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9](\.[0-9]{1,2})?)?)?)");
        // ISO 8601's 'T' between date and time is taken as the blank.
        std::string time = text.substr(10);
        if (!time.empty() && time[0] == 'T') time[0] = ' ';
        if (!std::regex_match(time, form)) {
            Fail(place,
                 "expected YYYY-MM-DD HH:MM:SS (seconds and up to two decimals optional), found " +
                     Quoted(text));
        }
        // Each step fills up to the length the next one tests, so their order matters.
        // "1999-01-31T12:30" has 16 characters here, gets ":00" to make 19, "." to make 20, and
        // two zeros to make 22: "1999-01-31 12:30:00.00". With "12:30:45.5" the text has 21 and
        // needs just one zero.
        std::string full = text.substr(0, 10) + (time.empty() ? " 00:00" : time);
        if (full.size() == 16) full += ":00";
        if (full.size() == 19) full += ".";
        while (full.size() < 22) full += '0';
        return full;
    }

    const std::vector<TableDef>& tables_;
};

std::vector<TableDef> ReadTables(const Object& top) {
    const json& tables = top.Array("tables", true);
    if (tables.empty()) Fail(top.At("tables"), "needs at least one table");
    std::vector<TableDef> out;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const Object table(tables[i], Item(top.At("tables"), i), {"name", "alias", "excluded"});
        TableDef def{table.Text("name", true), table.Text("alias", true), table.Flag("excluded")};
        CheckTableName(def.name, table.At("name"));
        CheckAlias(def.alias, table.At("alias"));
        // The comparison is exact, as in KnownAlias, so links, columns and conditions must repeat
        // an alias in the same case.
        for (const TableDef& earlier : out) {
            if (earlier.alias == def.alias)
                Fail(table.At("alias"), "alias " + Quoted(def.alias) + " is used twice");
        }
        out.push_back(std::move(def));
    }
    return out;
}

std::vector<LinkDef> ReadLinks(const Object& top, const Checker& checker) {
    const json& links = top.Array("links", false);
    std::vector<LinkDef> out;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const Object link(links[i], Item(top.At("links"), i), {"from", "to", "fields", "join"});
        LinkDef def;
        def.from = link.Text("from", true);
        checker.RequireAlias(def.from, link.At("from"));
        def.to = link.Text("to", true);
        checker.RequireAlias(def.to, link.At("to"));
        // Tested ahead of Choice, which would only call the name unknown. A value that is not a
        // string compares unequal here and is then refused by Choice for its type.
        if (link.Has("join") && link.Get("join") == "full outer") {
            Fail(link.At("join"), "a full outer join cannot be written as a WHERE condition");
        }
        def.join = link.Choice("join", kJoins, "inner");
        const json& fields = link.Array("fields", true);
        if (fields.empty()) Fail(link.At("fields"), "needs at least one pair of fields");
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const Object pair(fields[k], Item(link.At("fields"), k), {"from", "to"});
            // Both lists grow by one in each turn, so fromFields[k] always belongs with
            // toFields[k].
            def.fromFields.push_back(pair.Text("from", true));
            CheckColumnName(def.fromFields.back(), pair.At("from"));
            def.toFields.push_back(pair.Text("to", true));
            CheckColumnName(def.toFields.back(), pair.At("to"));
        }
        out.push_back(std::move(def));
    }
    return out;
}

// The grouped list is a sum of terms: conditions next to each other are
// ORed, "and" joins two of them, and "(" ... ")" groups them (no nesting).
std::vector<GroupedItem> ReadGrouped(const Object& top, const Checker& checker) {
    const json& items = top.Array("grouped_selection", false);
    const std::string place = top.At("grouped_selection");
    std::vector<GroupedItem> out;
    bool open = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string at = Item(place, i);
        GroupedItem item;
        // For an empty list the value is only a stand-by: an opening marker is neither a condition
        // nor a closing one, so the first item is not taken to follow either.
        const std::uint16_t previous = out.empty() ? std::uint16_t{kMarkerOpen} : out.back().marker;
        const bool afterCondition = !out.empty() && previous == 0;
        // Any string is read as a marker and anything else as a condition, so a stray number is
        // refused by Condition as not being an object.
        if (items[i].is_string()) {
            const std::string marker = items[i].get<std::string>();
            for (const auto& [name, code] : kMarkers) {
                if (marker == name) item.marker = code;
            }
            if (item.marker == 0)
                Fail(at,
                     "unknown marker " + Quoted(marker) + " (expected \"(\", \")\" or \"and\")");
            // The state is the previous item plus whether a group is open. With conditions a, b
            // and c, the list a, "and", "(", b, c, ")" passes and means a AND (b OR c); a, "(", b,
            // ")" fails because "(" directly follows a condition.
            if (item.marker == kMarkerOpen && (open || afterCondition)) {
                Fail(at, open ? "groups cannot be nested"
                              : "\"(\" must start the list or follow \")\" or \"and\"");
            }
            // Demanding a condition just before ")" rules out both an empty group and one that
            // breaks off after "and".
            if (item.marker == kMarkerClose && (!open || !afterCondition)) {
                Fail(at, open ? "\")\" must follow a condition" : "\")\" without \"(\"");
            }
            if (item.marker == kMarkerAnd && !afterCondition)
                Fail(at, "\"and\" must follow a condition");
            if (previous == kMarkerClose && !out.empty() && item.marker != kMarkerOpen) {
                Fail(at, "after \")\" comes \"(\" or a condition");
            }
            open = item.marker == kMarkerOpen ? true : item.marker == kMarkerClose ? false : open;
        } else {
            item.condition = checker.Condition(items[i], at);
            if (item.condition.field.aggregate != kAggregateNone) {
                Fail(at, "conditions on aggregates belong in \"selection\"");
            }
        }
        out.push_back(std::move(item));
    }
    // The loop only looks back from each item, so what is still unfinished after the last one has
    // to be caught here.
    if (open) Fail(place, "a \"(\" is not closed");
    if (!out.empty() && out.back().marker == kMarkerAnd) Fail(place, "the list ends with \"and\"");
    return out;
}

Report ReadReport(const json& document) {
    const Object top(document, "",
                     {"title", "distinct", "tables", "links", "columns", "selection",
                      "grouped_selection", "sort"});
    Report report;
    report.title = top.Text("title", false);
    report.distinct = top.Flag("distinct");
    // The tables come first because every later part is checked against their aliases. The Checker
    // below refers to report.tables itself, which must not change while it is in use.
    report.tables = ReadTables(top);
    const Checker checker(report.tables);
    report.links = ReadLinks(top, checker);

    const json& columns = top.Array("columns", true);
    if (columns.empty()) Fail(top.At("columns"), "needs at least one column");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Object column(columns[i], Item(top.At("columns"), i),
                            {"table", "name", "expression", "aggregate", "distinct", "heading"});
        ColumnDef def{checker.Field(column, "name"), column.Text("heading", false)};
        // A heading is optional and may be empty, so it gets this test alone instead of
        // CheckLength.
        if (HasControl(def.heading)) Fail(column.At("heading"), "holds a control character");
        report.columns.push_back(std::move(def));
    }

    const json& selection = top.Array("selection", false);
    for (std::size_t i = 0; i < selection.size(); ++i) {
        report.selection.push_back(checker.Condition(selection[i], Item(top.At("selection"), i)));
    }
    report.groupedSelection = ReadGrouped(top, checker);
    // An absent key and an empty array both give false here.
    report.hasGroupedSelection = !report.groupedSelection.empty();

    const json& sort = top.Array("sort", false);
    for (std::size_t i = 0; i < sort.size(); ++i) {
        const Object entry(sort[i], Item(top.At("sort"), i),
                           {"table", "field", "expression", "aggregate", "distinct", "direction"});
        report.sort.push_back(
            {checker.Field(entry, "field"), entry.Choice("direction", kDirections, "asc")});
    }
    return report;
}

// Where the token that stopped the reading of the document begins, as "line L, column C".
std::string OutOfRangePlace(const std::string& jsonText) {
    // Every event but an error answers true, so the reading runs on until the parser reports the
    // number it cannot hold; that answer is false and ends it.
    struct Stop : nlohmann::json_sax<json> {
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(string_t&) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t position, const std::string& token,
                         const nlohmann::detail::exception&) override {
            // The position given is the end of the token. In {"a": 1e999} it is 11 and the token
            // has 5 characters, so the number starts at offset 6, reported as column 7. The
            // comparison keeps the unsigned subtraction from wrapping round.
            at = position >= token.size() ? position - token.size() : 0;
            return false;
        }
        std::size_t at = 0;
    } stop;
    json::sax_parse(jsonText, &stop);
    std::size_t line = 1, column = 1;
    // Columns count bytes of the UTF-8 text, so an accented letter earlier in the line moves the
    // column by more than one.
    for (std::size_t i = 0; i < stop.at && i < jsonText.size(); ++i) {
        if (jsonText[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

Report ParseReport(const std::string& jsonText, const std::string& source) {
    json document;
    try {
        // parse_error is derived from json::exception, so its handler must stand first or the
        // general one would take syntax errors as well.
        document = json::parse(jsonText);
    } catch (const json::parse_error& error) {
        std::string what = error.what();
        // nlohmann's messages begin with an identifier in square brackets; the text after it
        // already gives line and column.
        const auto bracket = what.find("] ");
        if (bracket != std::string::npos) what = what.substr(bracket + 2);
        throw ReportFileError(source + ": not valid JSON: " + what);
    } catch (const json::exception&) {
        // A number out of range: its place comes from a second reading.
        throw ReportFileError(source + ": " + OutOfRangePlace(jsonText) +
                              ": a number beyond the range of a double");
    }
    try {
        return ReadReport(document);
    } catch (const ReportFileError& error) {
        // Adds the source in front of the place, giving for example "sales.json:
        // columns[2].heading: holds a control character".
        throw ReportFileError(source + ": " + error.what());
    }
}

Report LoadReportFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ReportFileError(path + ": cannot be read");
    std::ostringstream text;
    // Nothing is copied from an empty file, and the empty text is then refused by ParseReport as
    // invalid JSON.
    text << file.rdbuf();
    if (file.bad()) throw ReportFileError(path + ": cannot be read");
    return ParseReport(text.str(), path);
}

}  // namespace report
