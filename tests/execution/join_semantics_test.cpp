// The ANSI join form against the old one on the test server: the link
// shapes that once parted them, each with its rows, and random descriptions
// over a small random database with NULLs and duplicate keys. The old form
// runs at level 80 and the ANSI form at level 110; every description gives
// the same rows in both, or is refused in both. VODRIX_JOIN_SEMANTICS_COUNT
// and VODRIX_JOIN_SEMANTICS_SEED ask for a longer or another random run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "execution_fixture.h"
#include "sqlbuild/join_form.h"
#include "tests/sqlbuild/fixture_query.h"

namespace execution_test {
namespace {

using sqlbuild::JoinForm;
using sqlbuild_test::FixtureQuery;
using Describe = std::function<void(FixtureQuery&)>;
using Rows = std::vector<std::string>;

// What a statement gave: refused (by the builder or the server), or its rows
// as "a|b" with NULL for null values, sorted.
struct Outcome {
    // When true, rows stays empty; tests compare this flag before they look at the rows.
    bool refused = false;
    Rows rows;
    // After a refusal by the builder this holds its error text in parentheses in place of SQL.
    std::string statement;
};

// Tables t0 to t4 of three nullable int columns k, j and v.
std::string CreateTables() {
    // The statements form one batch, parted only by spaces, so each piece must end with one for
    // Insert's text to follow.
    std::string script;
    for (int t = 0; t < 5; ++t)
        script += "create table t" + std::to_string(t) + " (k int, j int, v int) ";
    return script;
}

// The values go into the SQL as they are, so "NULL" stores a null and "1" a number.
std::string Insert(int table, const char* k, const char* j, const char* v) {
    return "insert into t" + std::to_string(table) + " values (" + k + ", " + j + ", " + v + ") ";
}

// Sets the join form directly in the process state, with no library restart, and sends the built
// text over the fixture's own connection. Serve must come before BuildAndRun, and it replaces the
// database, so the old outcomes are collected before the ANSI level is served.
class JoinSemanticsTest : public ExecutionTest {
  protected:
    void TearDown() override {
        // The setting is global to the process; left at Ansi it would reach the tests that run
        // later.
        vodrix::Process.JoinSyntax = JoinForm::Old;
        ExecutionTest::TearDown();
    }

    // Serves a fresh database at `level` and runs `script` in it.
    void Serve(int level, const std::string& script) {
        ServeAtLevel(level);
        ASSERT_FALSE(HasFatalFailure());
        // The script goes through Run like any query; if it were refused, every later outcome
        // would be meaningless.
        ASSERT_FALSE(Run(script).refused) << script;
    }

    Outcome Run(const std::string& sql) {
        Outcome outcome;
        outcome.statement = sql;
        // dbsqlexec fails when the server rejects the batch, so a join the server will not take
        // ends up here as a refusal.
        if (dbcmd(connection, sql.c_str()) != SUCCEED || dbsqlexec(connection) != SUCCEED) {
            // The pending results are cancelled before the return, because the connection must be
            // free for the next statement.
            outcome.refused = true;
            while (dbresults(connection) == SUCCEED) dbcancel(connection);
            return outcome;
        }
        // A batch can give several results; those without rows, such as the inserts of a script,
        // pass through the inner loop at once.
        while (dbresults(connection) == SUCCEED) {
            while (dbnextrow(connection) == MORE_ROWS) {
                std::string row;
                // DB-Library numbers columns from 1.
                for (int c = 1; c <= dbnumcols(connection); ++c) {
                    if (c > 1) row += "|";
                    row += Value(c);
                }
                outcome.rows.push_back(row);
            }
        }
        // The descriptions here ask for no order, so the server may return rows in any. Sorting
        // makes the lists comparable, and duplicates stay, so a row given twice in one form and
        // once in the other is a difference.
        std::sort(outcome.rows.begin(), outcome.rows.end());
        return outcome;
    }

    // Builds the description in `form` and runs it on the server served.
    Outcome BuildAndRun(const Describe& describe, JoinForm form) {
        // Set before the build, as this is where the form is chosen; the query description itself
        // does not carry it.
        vodrix::Process.JoinSyntax = form;
        FixtureQuery f;
        describe(f);
        char* text = nullptr;
        char error[254] = "";
        Outcome outcome;
        // A missing text counts as a refusal too, even when the return code is 0.
        if (BuildSQLQuery(&f.Session(), &f.Query(), &text, error) != 0 || !text) {
            outcome.refused = true;
            outcome.statement = std::string("(refused by the builder: ") + error + ")";
            return outcome;
        }
        // Copied so that the library's buffer can be released before the statement runs.
        std::string statement = text;
        FreeSQLQuery(&text, nullptr);
        return Run(statement);
    }

  private:
    // An int column of any width or a text, or NULL.
    std::string Value(int column) {
        // The server's character types, as both client libraries number them.
        constexpr int kVarCharType = 39, kCharType = 47;
        BYTE* data = dbdata(connection, column);
        DBINT length = dbdatlen(connection, column);
        // DB-Library reports a null as no data of length 0. An empty text would read as NULL as
        // well, but the test tables hold none.
        if (!data || length == 0) return "NULL";
        int type = dbcoltype(connection, column);
        if (type == kVarCharType || type == kCharType)
            return std::string(reinterpret_cast<const char*>(data),
                               static_cast<std::size_t>(length));
        std::int64_t value = 0;
        // One byte is a tinyint, which is unsigned: 0 to 255.
        if (length == 1) value = data[0];
        if (length == 2) {
            // Copied into a signed type of the same width first, so that the sign carries over:
            // FFFF gives -1, not 65535. memcpy also spares the row buffer any alignment demand.
            std::int16_t v = 0;
            std::memcpy(&v, data, 2);
            value = v;
        }
        if (length == 4) {
            std::int32_t v = 0;
            std::memcpy(&v, data, 4);
            value = v;
        }
        if (length == 8) std::memcpy(&value, data, 8);
        return std::to_string(value);
    }
};

// Used only in failure messages; a refused outcome shows its statement or the builder's error,
// then the word.
std::string Shown(const Outcome& o) {
    std::string out = o.statement + "\n";
    if (o.refused) return out + "refused";
    for (const std::string& row : o.rows) out += "  " + row + "\n";
    return out;
}

void Link(FixtureQuery& f, TableRef* from, TableRef* to, const char* field,
          std::uint16_t join = kJoinEqual) {
    f.Link(from, to, {f.Field(field)}, {f.Field(field)}, join);
}

// t0 (1, 1, 1); t1 (1, 2, 3) and (1, NULL, NULL); t2 (1, 1, 5); t3 empty;
// t4 (2, 1, 1).
std::string ShapeDatabase() {
    // t3 gets no row on purpose: one shape needs an empty table. The second row of t1 has NULLs in
    // j and v, which match nothing in a join.
    return CreateTables() + Insert(0, "1", "1", "1") + Insert(1, "1", "2", "3") +
           Insert(1, "1", "NULL", "NULL") + Insert(2, "1", "1", "5") + Insert(4, "2", "1", "1");
}

// The expectation holds for both forms, so a shape has one flag and one list of rows.
struct ShapeCase {
    const char* name;
    Describe describe;
    // When true, rows is not looked at.
    bool refused;
    // The order is that of the texts, not of numbers: "1|3|5" comes before "1|NULL|5", as digits
    // sort before letters.
    Rows rows;  // sorted
};

const ShapeCase kShapes[] = {
    {"a link to itself on the inner table restricts it in the ON",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t0", "a");
         TableRef* b = f.Table("t1", "b");
         f.Column("a", "k");
         f.Column("b", "j");
         Link(f, a, b, "k", kJoinLeftOuter);
         // t1's rows have j and v of 2 and 3, and of NULL and NULL, so neither passes j = v. In
         // the ON that leaves a's row with a NULL, "1|NULL"; in a WHERE it would leave no row.
         f.Link(b, b, {f.Field("j")}, {f.Field("v")});
     },
     false,
     {"1|NULL"}},
    {"a join reaching a table of an earlier tree",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t0", "a");
         TableRef* b = f.Table("t1", "b");
         TableRef* c = f.Table("t2", "c");
         TableRef* d = f.Table("t4", "d");
         TableRef* e = f.Table("t2", "e");
         for (const char* alias : {"a", "b", "c", "d", "e"}) f.Column(alias, "v");
         Link(f, a, b, "k");
         Link(f, c, d, "j");
         // Goes back to b, in the first tree, after c and d have begun a second. The trees have no
         // link between them, so their rows multiply: two from a, b and e, times one from c and d.
         Link(f, b, e, "k");
     },
     false,
     {"1|3|5|1|5", "1|NULL|5|1|5"}},
    {"the comma binds after the joins: an empty tree empties the product",
     [](FixtureQuery& f) {
         TableRef* c = f.Table("t2", "c");
         TableRef* a = f.Table("t3", "a");
         TableRef* d = f.Table("t0", "d");
         TableRef* b = f.Table("t1", "b");
         f.Column("c", "k");
         f.Column("b", "k");
         // t3 is empty, so this inner join gives no row, and the product with the other tree must
         // be empty too. If the right join below took in this tree as well, it would keep both
         // rows of t1 and give "NULL|1" twice.
         Link(f, c, a, "k");
         Link(f, d, b, "k", kJoinRightOuter);
     },
     false,
     {}},
    {"an inner table in a regular join",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t0", "a");
         TableRef* b = f.Table("t1", "b");
         TableRef* c = f.Table("t2", "c");
         f.Column("a", "k");
         Link(f, a, b, "k", kJoinLeftOuter);
         // b is already the inner table of an outer join, and the server refuses such a table in a
         // regular join in the old form. ANSI syntax could express it, so the ANSI side has to
         // refuse it for the two to agree.
         Link(f, c, b, "j");
     },
     true,
     {}},
    {"an outer link to a table that is not in FROM",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t0", "a");
         // The last argument keeps b out of FROM, so the link below has only one table to join.
         TableRef* b = f.Table("t1", "b", 1);
         f.Column("a", "k");
         Link(f, a, b, "k", kJoinLeftOuter);
     },
     true,
     {}},
    {"a chain of right outer links",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t0", "a");
         TableRef* b = f.Table("t1", "b");
         TableRef* c = f.Table("t2", "c");
         f.Column("a", "k");
         f.Column("b", "v");
         f.Column("c", "v");
         Link(f, b, a, "k", kJoinRightOuter);
         // Each right outer link preserves the table it points to, so the chain reads a, then b,
         // then c. Both rows of t1 have k = 1 and find t2's row, whose v is 5.
         Link(f, c, b, "k", kJoinRightOuter);
     },
     false,
     {"1|3|5", "1|NULL|5"}},
    {"an inner table with two preserved tables",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t0", "a");
         TableRef* b = f.Table("t1", "b");
         TableRef* c = f.Table("t2", "c");
         f.Column("a", "k");
         f.Column("b", "j");
         f.Column("c", "v");
         Link(f, a, c, "k", kJoinLeftOuter);
         // c must satisfy both links at once. Its k = 1 matches a, but its j = 1 matches neither 2
         // nor NULL in b, so c is NULL in both rows; the link to a alone would have given 5.
         Link(f, b, c, "j", kJoinLeftOuter);
     },
     false,
     {"1|2|NULL", "1|NULL|NULL"}},
    {"a regular join to the inner table given first",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t0", "a");
         TableRef* b = f.Table("t1", "b");
         TableRef* c = f.Table("t2", "c");
         f.Column("a", "k");
         // The same conflict as in the earlier shape with the links swapped: the refusal must not
         // depend on which is given first.
         Link(f, c, b, "j");
         Link(f, a, b, "k", kJoinLeftOuter);
     },
     true,
     {}},
    {"an expression that names only the inner table restricts it in the ON",
     [](FixtureQuery& f) {
         TableRef* a = f.Table("t1", "a");
         TableRef* b = f.Table("t0", "b");
         f.Column("a", "j");
         f.Column("b", "v");
         Link(f, a, b, "k", kJoinLeftOuter);
         // The matched row of t0 has v = 1, which is not 2, so in the ON no match remains and both
         // rows of t1 keep a NULL. In a WHERE the expression would be 1 for each joined row and
         // remove both.
         f.Where("b", f.Field("isnull(b.v, -1)", 0, 0, kKindExpression), kOperatorEqual, {"2"});
     },
     false,
     {"2|NULL", "NULL|NULL"}},
};

TEST_F(JoinSemanticsTest, LinkShapesGiveTheirRowsInBothForms) {
    // Filled in the order of kShapes, as the second loop pairs the outcomes by index.
    std::vector<Outcome> old;
    Serve(80, ShapeDatabase());
    for (const ShapeCase& shape : kShapes)
        old.push_back(BuildAndRun(shape.describe, JoinForm::Old));
    Serve(110, ShapeDatabase());
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
        const ShapeCase& shape = kShapes[i];
        Outcome ansi = BuildAndRun(shape.describe, JoinForm::Ansi);
        EXPECT_EQ(old[i].refused, shape.refused) << shape.name << "\n" << Shown(old[i]);
        EXPECT_EQ(ansi.refused, shape.refused) << shape.name << "\n" << Shown(ansi);
        // Both forms were refused as expected, or have failed above; there are no rows to compare.
        if (shape.refused) continue;
        EXPECT_EQ(old[i].rows, shape.rows) << shape.name << "\n" << Shown(old[i]);
        EXPECT_EQ(ansi.rows, shape.rows) << shape.name << "\n" << Shown(ansi);
    }
}

TEST_F(JoinSemanticsTest, StartsWithTakesTheWildcardsOfItsValueLiterallyInBothForms) {
    // Holds near misses for the wildcards: taken as a pattern, "50%" would also find '500', and
    // "5_" would find all four texts that begin with 5.
    const std::string database =
        "create table w (s varchar(10)) insert into w values ('50%') insert into w values "
        "('500') insert into w values ('5_0') insert into w values ('5x0') insert into w "
        "values ('[x]') insert into w values ('x')";
    struct Case {
        const char* value;
        Rows rows;
    } cases[] = {
        {"50%", {"50%"}}, {"5_", {"5_0"}}, {"[x", {"[x]"}}, {"5", {"50%", "500", "5_0", "5x0"}}};
    for (int level : {80, 110}) {
        Serve(level, database);
        for (const Case& c : cases) {
            Describe describe = [&c](FixtureQuery& f) {
                f.Table("w", "a");
                f.Column("a", "s");
                f.Where("a", f.Field("s", kValueText), kOperatorStartsWith, {c.value});
            };
            Outcome outcome = BuildAndRun(describe, level == 80 ? JoinForm::Old : JoinForm::Ansi);
            EXPECT_EQ(outcome.rows, c.rows) << c.value << "\n" << Shown(outcome);
        }
    }
}

// A random description as plain values, so that each form builds it afresh.
struct RandomLink {
    // Positions in RandomDescription::tables, which are also those in kAliases; the two may be
    // equal.
    int from, to;
    std::uint16_t code;
    // Paired by position and of equal length. The pointers come from kColumns, so copies of the
    // link stay valid.
    std::vector<const char*> fromFields, toFields;
};

struct RandomCondition {
    // The alias the condition is filed under; an expression may name a second one.
    int table;
    std::string field;  // a column, or an expression
    bool expression;
    std::uint16_t op;
    // One value, or two for the IN and BETWEEN operators.
    std::vector<std::string> values;
};

struct RandomDescription {
    // A table may stand behind several aliases, which gives self joins.
    std::vector<int> tables;  // the table behind each alias
    std::vector<RandomLink> links;
    std::vector<RandomCondition> plain, grouped;
    bool counted = false;  // the first table's v counted, the other columns grouped
};

// RandomQuery draws at most five tables, 2 + 3, so it needs five aliases here.
const char* const kAliases[] = {"a", "b", "c", "d", "e"};
const char* const kColumns[] = {"k", "j", "v"};

class Random {
  public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // Gives 0 to n - 1; n must be above 0. A plain remainder is used because the standard fixes
    // the numbers of mt19937 but not those of its distributions, which differ between libraries.
    int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
    bool OneIn(int n) { return Below(n) == 0; }

  private:
    std::mt19937 engine_;
};

// Up to four rows a table, values 0 to 2 or NULL: duplicate keys and NULLs.
std::string RandomDatabase(Random& random) {
    std::string script = CreateTables();
    // One value in four is NULL, and three numbers over up to four rows make repeated keys likely.
    const char* const values[] = {"NULL", "0", "1", "2"};
    for (int t = 0; t < 5; ++t) {
        // Can be 0, so empty tables occur as well.
        int rows = random.Below(5);
        for (int r = 0; r < rows; ++r)
            script += Insert(t, values[random.Below(4)], values[random.Below(4)],
                             values[random.Below(4)]);
    }
    return script;
}

RandomCondition RandomRestriction(Random& random, int tables) {
    RandomCondition c;
    c.table = random.Below(tables);
    std::string alias = kAliases[c.table];
    // One draw in four gives a coalesce, one a sum over two aliases, and the other two a plain
    // column.
    int shape = random.Below(4);
    if (shape == 0) {
        c.expression = true;
        c.field = "coalesce(" + alias + "." + kColumns[random.Below(3)] + ", -1)";
        c.op = kOperatorEqual;
        // -1 to 2. The -1 is true just for a NULL, also one the outer join supplied, so it tells a
        // test in the ON from one in the WHERE.
        c.values = {std::to_string(random.Below(4) - 1)};
        return c;
    }
    if (shape == 1 && tables > 1) {
        c.expression = true;
        // The second alias may equal the first, so the expression names one table or two. A sum
        // with a NULL is NULL and passes no comparison.
        c.field = alias + ".k + " + kAliases[random.Below(tables)] + ".v";
        c.op = kOperatorGreater;
        c.values = {std::to_string(random.Below(4))};
        return c;
    }
    c.expression = false;
    c.field = kColumns[random.Below(3)];
    const std::uint16_t ops[] = {kOperatorEqual,       kOperatorNotEqual, kOperatorGreater,
                                 kOperatorLessOrEqual, kOperatorIn,       kOperatorBetween};
    c.op = ops[random.Below(6)];
    c.values = {std::to_string(random.Below(3))};
    // The first value is 0 to 2, so with 2 as the second a BETWEEN range is never reversed.
    if (c.op == kOperatorIn || c.op == kOperatorBetween) c.values.push_back("2");
    return c;
}

RandomDescription RandomQuery(Random& random) {
    RandomDescription d;
    // Two to five tables.
    int tables = 2 + random.Below(4);
    for (int t = 0; t < tables; ++t) d.tables.push_back(random.Below(5));
    // Left and right outer joins stand in the list twice, so four draws in nine are outer; the
    // rest are regular joins with several comparisons.
    const std::uint16_t codes[] = {kJoinEqual,      kJoinLeftOuter,      kJoinLeftOuter,
                                   kJoinRightOuter, kJoinRightOuter,     kJoinGreater,
                                   kJoinLess,       kJoinGreaterOrEqual, kJoinNotEqual};
    // A tree over the tables, each link in either direction, and now and
    // then one more link between any two (a table itself among them).
    std::vector<std::pair<int, int>> pairs;
    for (int t = 1; t < tables; ++t) {
        // Linking each table to an earlier one connects them all with tables - 1 links and no
        // cycle.
        int other = random.Below(t);
        // A coin toss decides which end is from, so a later table can be on either side of the
        // link.
        pairs.push_back(random.OneIn(2) ? std::pair{other, t} : std::pair{t, other});
    }
    // May close a cycle, repeat a pair or link a table to itself: the shapes where the two forms
    // most easily part.
    if (random.OneIn(3)) pairs.push_back({random.Below(tables), random.Below(tables)});
    for (auto [from, to] : pairs) {
        RandomLink link;
        link.from = from;
        link.to = to;
        link.code = codes[random.Below(9)];
        // One or two column pairs; with two, both comparisons belong to the same link.
        int fields = 1 + random.Below(2);
        for (int i = 0; i < fields; ++i) {
            link.fromFields.push_back(kColumns[random.Below(3)]);
            link.toFields.push_back(kColumns[random.Below(3)]);
        }
        d.links.push_back(std::move(link));
    }
    d.counted = random.OneIn(4);
    int plain = random.Below(4);
    for (int i = 0; i < plain; ++i) d.plain.push_back(RandomRestriction(random, tables));
    if (random.OneIn(3)) {
        // Most of the grouped conditions are moved to this one table, so a group often restricts a
        // single table; the others keep the table they drew.
        int table = random.Below(tables);
        for (int i = 0; i < 2; ++i) {
            RandomCondition c = RandomRestriction(random, tables);
            if (!random.OneIn(3)) {
                c.table = table;
                c.expression = false;
            }
            d.grouped.push_back(std::move(c));
        }
    }
    return d;
}

// The closure holds its own copy of the description, because it runs once for each form, long
// after the temporary passed in is gone.
Describe Apply(const RandomDescription& d) {
    return [d](FixtureQuery& f) {
        std::vector<TableRef*> tables;
        for (std::size_t t = 0; t < d.tables.size(); ++t) {
            std::string name = "t" + std::to_string(d.tables[t]);
            tables.push_back(f.Table(name.c_str(), kAliases[t]));
            f.Column(kAliases[t], "k");
            // Both k and v of every alias are selected, so a NULL supplied for an inner table
            // shows in the rows. A count on the first v leaves the other columns to be grouped.
            f.Column(kAliases[t], "v", t == 0 && d.counted ? kAggregateCount : 0);
        }
        for (const RandomLink& link : d.links) {
            std::vector<FieldRef*> from, to;
            for (const char* field : link.fromFields) from.push_back(f.Field(field));
            for (const char* field : link.toFields) to.push_back(f.Field(field));
            f.Link(tables[static_cast<std::size_t>(link.from)],
                   tables[static_cast<std::size_t>(link.to)], from, to, link.code);
        }
        auto field = [&f](const RandomCondition& c) {
            return f.Field(c.field.c_str(), 0, 0, c.expression ? kKindExpression : 0);
        };
        auto values = [](const RandomCondition& c) {
            std::vector<const char*> out;
            // The pointers refer to the strings in the closure's copy, which live through the call
            // they are passed to.
            for (const std::string& value : c.values) out.push_back(value.c_str());
            return out;
        };
        for (const RandomCondition& c : d.plain)
            f.Where(kAliases[c.table], field(c), c.op, values(c));
        for (const RandomCondition& c : d.grouped)
            f.Grouped(kAliases[c.table], field(c), c.op, values(c));
    };
}

unsigned FromEnvironment(const char* name, unsigned otherwise) {
    const char* text = std::getenv(name);
    // Unset and empty both give the default; text that is not a number reads as 0.
    if (!text || !*text) return otherwise;
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

TEST_F(JoinSemanticsTest, RandomDescriptionsGiveTheSameRowsOrARefusalInBoth) {
    const unsigned count = FromEnvironment("VODRIX_JOIN_SEMANTICS_COUNT", 300);
    const unsigned seed = FromEnvironment("VODRIX_JOIN_SEMANTICS_SEED", 20261225);
    Random random(seed);
    // Drawn before the descriptions from the same generator, so a larger count keeps the database
    // and the earlier descriptions of a seed and only adds new ones at the end.
    const std::string database = RandomDatabase(random);
    std::vector<Describe> descriptions;
    for (unsigned i = 0; i < count; ++i) descriptions.push_back(Apply(RandomQuery(random)));

    std::vector<Outcome> old;
    Serve(80, database);
    for (const Describe& describe : descriptions)
        old.push_back(BuildAndRun(describe, JoinForm::Old));
    Serve(110, database);
    unsigned withRows = 0;
    for (unsigned i = 0; i < count; ++i) {
        Outcome ansi = BuildAndRun(descriptions[i], JoinForm::Ansi);
        // Two refusals agree whichever side gave them, the builder or the server, and their texts
        // are not compared.
        bool same = old[i].refused == ansi.refused && (ansi.refused || old[i].rows == ansi.rows);
        EXPECT_TRUE(same) << "seed " << seed << ", description " << i
                          << "\nold form: " << Shown(old[i]) << "\nANSI form: " << Shown(ansi);
        // Counts the descriptions that ran, even those that gave no row.
        if (!ansi.refused) ++withRows;
    }
    // Many descriptions must run, or the comparison says little.
    EXPECT_GT(withRows, count / 3) << "seed " << seed;
}

}  // namespace
}  // namespace execution_test
