// Both join forms through the exports into saved data: each description of
// the table below runs in the old form on a level-80 server and in the ANSI
// form on a level-110 server and saves the same records; the old form of an
// outer join fails on a level-90 server with the server's 4147 message.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/process_state.h"
#include "execution_fixture.h"
#include "tests/common/built_library.h"
#include "tests/sqlbuild/fixture_query.h"
#include "tests/support/windows_directory.h"

namespace execution_test {
namespace {

using sqlbuild_test::FixtureQuery;
using Describe = std::function<void(FixtureQuery&)>;

// A saved table as the host reads it back: its fields and its record images.
struct SavedTable {
    // Comes from a separate build of the same description and stays empty when that build fails.
    std::string statement;
    // One text a field, "name kind width", so that two tables' layouts compare with a plain ==.
    std::vector<std::string> fields;
    // Raw images of RecordLength bytes; they can hold zero bytes, so compare them whole and not as
    // C strings.
    std::vector<std::string> records;
};

// A test calls Restart first, which sets the server level and the join syntax, and then Refresh as
// often as it likes. Refresh returns plain copies, so its result outlives the next Restart.
class JoinFormsTest : public ExecutionTest {
  protected:
    // Overwrites the syntax the test has set while the base fixture is still up; the base teardown
    // comes last.
    void TearDown() override {
        vodrix_test::SetJoinSyntax(dir, "");
        ExecutionTest::TearDown();
    }

    // Serves the sample database at `level` and starts the library afresh
    // with `syntax` as the WIN.INI join syntax.
    void Restart(int level, const char* syntax) {
        // The library is down while the server and the setting change, so InitInfoLib starts with
        // both in place.
        TermInfoLib(errorText);
        ServeAtLevel(level);
        // A fatal assertion inside ServeAtLevel returns only from that function; this check stops
        // Restart as well.
        ASSERT_FALSE(HasFatalFailure());
        vodrix_test::SetJoinSyntax(dir, syntax);
        ASSERT_EQ(InitInfoLib(0), 0);
        test_support::UseBuiltLibraryMessages();
    }

    // Builds and runs a fresh description, saves every row and reads the
    // saved records back.
    SavedTable Refresh(const Describe& describe, const std::string& table) {
        SavedTable saved;
        // Two descriptions, because the build and the run each get one that no earlier call has
        // worked on.
        FixtureQuery statementOnly, run;
        describe(statementOnly);
        describe(run);
        char* text = nullptr;
        // BuildAndExecuteSQLQuery hands back a query handle but no text, so the statement is built
        // on its own for the operator checks and the failure messages.
        EXPECT_EQ(BuildSQLQuery(&session, &statementOnly.Query(), &text, errorText), 0);
        // Copied here, since the next line gives the library's buffer back.
        if (text) saved.statement = text;
        FreeSQLQuery(&text, nullptr);

        // Record numbers count on across tables; each table starts at 1.
        vodrix::Process.RecordCounter = 0;
        QueryHandle* query = nullptr;
        EXPECT_EQ(BuildAndExecuteSQLQuery(&session, &run.Query(), &query, errorText), 0)
            << errorText << "\n"
            << saved.statement << "\n"
            << testing::PrintToString(vodrix_test::TdsServerFixture::Messages());
        // Without a query there is nothing to save; the caller gets the statement with no fields
        // and no records.
        if (!query) return saved;
        SavedDataHandle* handle = nullptr;
        EXPECT_EQ(CreateSavedData(query, Location(TablePath(table)), &handle, errorText), 0)
            << errorText;
        // The 1 only lets the loop start. It ends when a call leaves written at 0 or returns
        // nonzero.
        for (int16_t written = 1; written != 0;) {
            if (ReadNextDynaSetRecord(query, handle, &written, errorText) != 0) break;
        }
        // From here on only the saved data handle is used, so the records come from the saved
        // table and not from the query.
        CloseSQLQuery(&query, nullptr);

        TableDescription* description = nullptr;
        EXPECT_EQ(FetchSavedDataInfo(nullptr, handle, &description, errorText), 0) << errorText;
        int32_t count = 0;
        EXPECT_EQ(GetNRecordsInSavedData(nullptr, handle, &count, errorText), 0);
        if (description) {
            for (std::uint16_t f = 0; f < description->Count; ++f) {
                const FieldDescription& field = *description->Fields[f];
                saved.fields.push_back(std::string(field.Name) + " " + std::to_string(field.Kind) +
                                       " " + std::to_string(field.Width));
            }
            // One byte more than a record, so the buffer is never empty; the extra byte is not
            // copied into the result.
            std::vector<char> image(description->RecordLength + 1u);
            // Record numbers run from 1 to count, both included.
            for (int32_t number = 1; number <= count; ++number) {
                // Clears what the record before left, so that bytes a read does not write are
                // equal in both tables.
                std::fill(image.begin(), image.end(), '\0');
                int16_t flag = 0;
                EXPECT_EQ(ReadSavedData(nullptr, handle, number, image.data(), description->Count,
                                        &flag, errorText),
                          0);
                // The explicit length keeps zero bytes inside the image; a C string would end at
                // the first.
                saved.records.emplace_back(image.data(), description->RecordLength);
            }
        }
        EXPECT_EQ(CloseSavedData(Location(TablePath(table)), &handle, errorText), 0);
        return saved;
    }
};

// Adds all five tables to the description, in the order the members are declared, whichever of
// them a case needs. KeepOnly then marks the others.
struct Tables {
    explicit Tables(FixtureQuery& f)
        : c(f.Table("customers", "c")),
          o(f.Table("dbo.orders", "o")),
          e(f.Table("employees", "e")),
          p(f.Table("products", "p")),
          l(f.Table("order_lines", "l")) {}
    TableRef *c, *o, *e, *p, *l;
};

// Joins on a column of the same name in both tables; each side gets a field reference of its own.
void Link(FixtureQuery& f, TableRef* from, TableRef* to, const char* field, std::uint16_t join) {
    f.Link(from, to, {f.Field(field)}, {f.Field(field)}, join);
}

// Only the tables a description links are listed.
void KeepOnly(Tables& t, std::initializer_list<TableRef*> kept) {
    for (TableRef* table : {t.c, t.o, t.e, t.p, t.l}) {
        bool keep = std::find(kept.begin(), kept.end(), table) != kept.end();
        // The other tables stay in the description and are only marked, so the pointers in Tables
        // remain usable.
        table->Excluded = keep ? 0 : 1;
    }
}

// describe runs four times in a test, twice for each form, each time on an empty FixtureQuery, so
// it must add everything itself and keep no state between calls.
struct EquivalenceCase {
    const char* name;
    Describe describe;
};

// Each case needs an outer join, because the test looks for the outer operators of both forms, and
// sorts, because records are compared in order. The level-90 test takes the first entry by its
// index.
const EquivalenceCase kCases[] = {
    {"left outer join restricted on its inner table by a date-time range",
     [](FixtureQuery& f) {
         Tables t(f);
         KeepOnly(t, {t.c, t.o});
         f.Column("c", "name");
         f.Column("o", "order_id");
         f.Column("o", "total");
         Link(f, t.c, t.o, "customer_id", kJoinLeftOuter);
         // The old form applies a restriction on the inner table within the join. An ANSI WHERE
         // would instead drop the customers without an order in the range, so the records agree
         // only if it acts in the ON.
         f.Where("o", f.Field("order_date", kValueDateTime), kOperatorBetween,
                 {"1999-01-01 00:00:00.00", "1999-06-30 23:59:59.00"});
         f.Sort("c", f.Field("name"), kSortAscending);
         f.Sort("o", f.Field("order_id"), kSortAscending);
     }},
    {"right outer join restricted on its inner table by a text",
     [](FixtureQuery& f) {
         Tables t(f);
         KeepOnly(t, {t.c, t.o});
         f.Column("c", "customer_id");
         f.Column("o", "order_id");
         f.Column("o", "status");
         // Starts from the inner table: a right outer link from o to c preserves c, just as a left
         // outer one from c to o does.
         Link(f, t.o, t.c, "customer_id", kJoinRightOuter);
         f.Where("o", f.Field("status", kValueText), kOperatorEqual, {"S"});
         f.Sort("c", f.Field("customer_id"), kSortAscending);
         f.Sort("o", f.Field("order_id"), kSortAscending);
     }},
    {"chain of left outer joins with a restriction at its end and a date",
     [](FixtureQuery& f) {
         Tables t(f);
         KeepOnly(t, {t.c, t.o, t.e});
         f.Column("c", "name");
         f.Column("o", "order_id");
         f.Column("e", "last_name");
         // The chain runs c, o, e, but its far link is given first, so the joins cannot simply
         // follow the order of the links.
         Link(f, t.o, t.e, "employee_id", kJoinLeftOuter);
         Link(f, t.c, t.o, "customer_id", kJoinLeftOuter);
         f.Where("e", f.Field("hire_date", kValueDate), kOperatorGreaterOrEqual,
                 {"Date (1995, 01, 01)"});
         // c is the preserved table, so this condition does remove rows, unlike the one on e.
         f.Where("c", f.Field("country", kValueText), kOperatorNotEqual, {"XX"});
         f.Sort("c", f.Field("name"), kSortAscending);
         f.Sort("o", f.Field("order_id"), kSortAscending);
     }},
    {"inner join beside an outer one, restrictions on both sides",
     [](FixtureQuery& f) {
         Tables t(f);
         KeepOnly(t, {t.c, t.o, t.e});
         f.Column("o", "order_id");
         f.Column("c", "city");
         f.Column("e", "first_name");
         // o is in the regular join and is also the preserved side of the outer one, which the old
         // form allows; an inner table there would be refused.
         Link(f, t.o, t.c, "customer_id", kJoinEqual);
         Link(f, t.o, t.e, "employee_id", kJoinLeftOuter);
         f.Where("e", f.Field("active", kValueTruth), kOperatorEqual, {"true"});
         f.Where("c", f.Field("rating", 0), kOperatorGreaterOrEqual, {"2"});
         f.Sort("o", f.Field("order_id"), kSortAscending);
     }},
    {"grouped restriction on the inner table, aggregates and HAVING",
     [](FixtureQuery& f) {
         Tables t(f);
         KeepOnly(t, {t.c, t.o});
         f.Column("c", "name");
         f.Column("o", "order_id", kAggregateCount);
         f.Column("o", "total", kAggregateSum);
         Link(f, t.c, t.o, "customer_id", kJoinLeftOuter);
         f.Grouped("o", f.Field("status", kValueText), kOperatorEqual, {"S"});
         f.Grouped("o", f.Field("total", 0), kOperatorGreater, {"1000"});
         // A count is never below 0, so this brings in HAVING without dropping a group.
         f.Where("o", f.Field("order_id", 0, kAggregateCount), kOperatorGreaterOrEqual, {"0"});
         f.Sort("c", f.Field("name"), kSortAscending);
     }},
    {"products without order lines, lines restricted by quantity",
     [](FixtureQuery& f) {
         Tables t(f);
         KeepOnly(t, {t.p, t.l});
         f.Column("p", "product_id");
         f.Column("l", "order_id");
         f.Column("l", "line_no");
         Link(f, t.p, t.l, "product_id", kJoinLeftOuter);
         f.Where("l", f.Field("quantity", 0), kOperatorGreater, {"5"});
         f.Sort("p", f.Field("product_id"), kSortAscending);
         f.Sort("l", f.Field("order_id"), kSortAscending);
         // Orders the lines of one product within one order.
         f.Sort("l", f.Field("line_no"), kSortAscending);
     }},
};

class Equivalence : public JoinFormsTest, public testing::WithParamInterface<EquivalenceCase> {};

TEST_P(Equivalence, BothFormsSaveTheSameRecords) {
    Restart(80, "old");
    // Saved under a name of its own, as is the ANSI table below, so the second run does not write
    // over the first.
    SavedTable old = Refresh(GetParam().describe, "old");
    Restart(110, "ansi");
    SavedTable ansi = Refresh(GetParam().describe, "ansi");
    // " *= " preserves the left table and " =* " the right one; either shows that the outer join
    // was written in the old form.
    bool oldOuter = old.statement.find(" *= ") != std::string::npos ||
                    old.statement.find(" =* ") != std::string::npos;
    EXPECT_TRUE(oldOuter) << old.statement;
    EXPECT_NE(ansi.statement.find("OUTER JOIN"), std::string::npos) << ansi.statement;
    EXPECT_EQ(old.fields, ansi.fields);
    // Two empty tables would compare equal and prove nothing.
    EXPECT_FALSE(old.records.empty()) << old.statement;
    EXPECT_EQ(old.records.size(), ansi.records.size());
    // Compared inside EXPECT_TRUE, so a failure prints the two statements and not the binary
    // images.
    EXPECT_TRUE(old.records == ansi.records) << old.statement << "\n" << ansi.statement;
}

INSTANTIATE_TEST_SUITE_P(JoinForms, Equivalence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EquivalenceCase>& equivalence) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so the index stands in for the case's sentence.
                             return "case" + std::to_string(equivalence.index);
                         });

TEST_F(JoinFormsTest, TheOldOuterJoinFailsOnALevel90Server) {
    Restart(90, "old");
    // Drops what the restart may have left, so that the first message below belongs to this query.
    vodrix_test::TdsServerFixture::ClearMessages();
    QueryHandle* query = nullptr;
    FixtureQuery f;
    kCases[0].describe(f);
    EXPECT_EQ(BuildAndExecuteSQLQuery(&session, &f.Query(), &query, errorText), 1);
    EXPECT_STREQ(errorText, "Execute SQL statement error.");
    EXPECT_EQ(query, nullptr);
    const std::vector<std::string> messages = vodrix_test::TdsServerFixture::Messages();
    ASSERT_FALSE(messages.empty());
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(messages.front().rfind("4147: The query uses non-ANSI outer join operators", 0), 0u)
        << messages.front();
}

}  // namespace
}  // namespace execution_test
