// fixture_query: builds QueryDescriptions as a host would, with every record
// and text owned by the fixture and every text a writable copy, and builds
// statements from them through the exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/query_records.h"
#include "vodrix.h"

namespace sqlbuild_test {

// The host records of the shared host library; every link starts with a
// depth the library must either write or leave, so tests see which it did.
class FixtureQuery : public host::QueryRecords {
  public:
    TableLink* Link(TableRef* from, TableRef* to, std::vector<FieldRef*> fromFields,
                    std::vector<FieldRef*> toFields, std::uint16_t join = kJoinEqual) {
        TableLink* link =
            QueryRecords::Link(from, to, std::move(fromFields), std::move(toFields), join);
        link->Depth = 0xBEEF;
        return link;
    }
};

// A copy of a field of a packed record, for comparisons that take references.
template <class T>
T Value(T value) {
    return value;
}

using BuildFunction = ReturnCode(VODCALL*)(SessionRecord*, QueryDescription*, char**, char*);
using FreeFunction = ReturnCode(VODCALL*)(char**, char*);

struct BuildResult {
    ReturnCode code = -1;
    std::string text;       // the statement, when one was handed out
    std::string error;      // the error-text buffer
    bool released = false;  // the statement pointer read null after FreeSQLQuery
};

// Builds the fixture's statement through the given exports and releases it.
inline BuildResult BuildWith(BuildFunction build, FreeFunction release, FixtureQuery& fixture,
                             char quote = 0) {
    BuildResult result;
    char* text = nullptr;
    char error[254] = "";
    result.code = build(&fixture.Session(quote), &fixture.Query(), &text, error);
    result.error = error;
    if (text) result.text = text;
    release(&text, nullptr);
    result.released = text == nullptr;
    return result;
}

// The text with carriage returns and line feeds shown as \r and \n.
inline std::string Visible(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

}  // namespace sqlbuild_test
