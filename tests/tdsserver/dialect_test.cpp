// The old dialect through the server: outer joins written with *= and =*
// (inner-table restrictions joining the ON clause), both date literal forms,
// bracketed and prefixed names, and LIKE without regard to case; ANSI joins
// run natively with the comma binding after every JOIN; the old shapes that
// level 80 refuses; the compatibility levels that refuse the old operators
// and COMPUTE; QUOTED_IDENTIFIER.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tds_server_fixture.h"

using vodrix_test::TdsServerFixture;

namespace {

// Builds a small dept and emp database at a chosen compatibility level, then checks the rows a
// statement returns or the message that refuses it. The level travels from AtLevel through the
// fixture's constructor into the server options, and SetUp opens one connection and fills the
// tables. Tests read through RowsOf, which flattens rows into strings, or through Refusal, which
// swaps in a message handler for one statement. Both share that connection and its session
// settings, so results are read to their end before the next command. The fixtures for levels 90
// and 110 reuse the same data and change only the level.
vodrix_test::TdsServerOptions AtLevel(int level) {
    vodrix_test::TdsServerOptions options;
    options.compatibility = level;
    return options;
}

class DialectTest : public ::testing::Test {
  protected:
    // The default argument keeps the class default-constructible, as TEST_F needs, and derived
    // fixtures pass their own level.
    explicit DialectTest(int level = 80) : server_(AtLevel(level)) {}
    // A fatal failure here, also one inside Exec, makes GoogleTest skip the test body, so tests
    // can use db_ without checking it.
    void SetUp() override {
        ASSERT_TRUE(server_.Started()) << server_.Error();
        db_ = server_.Open();
        ASSERT_NE(db_, nullptr);
        Exec("create table dept (dept_id int NOT NULL, name varchar(20) NOT NULL)");
        Exec(
            "create table emp (emp_id int NOT NULL, dept_id int, name varchar(20) NOT NULL, hired "
            "datetime)");
        // Board gets no employee, which makes it the row that only an outer join from dept keeps.
        Exec(
            "insert into dept values (1, 'Sales') insert into dept values (2, 'Stock') "
            "insert into dept values (3, 'Board')");
        // The rows carry the edge cases: three spellings of a date, a lower-case name for LIKE,
        // and Cleo with neither department nor date, who matches no join on dept_id and no date
        // comparison.
        Exec(
            "insert into emp values (10, 1, 'Anna', '1999-01-31') "
            "insert into emp values (11, 1, 'Bert', 'Jun 5, 2001') "
            "insert into emp values (12, 2, 'alex', {ts '2000-03-01 10:30:00.0000'}) "
            "insert into emp values (13, NULL, 'Cleo', NULL)");
    }
    // Returns void because the ASSERT macros need it. A failure leaves only this helper, and the
    // caller goes on with its next line.
    void Exec(const char* sql) {
        ASSERT_EQ(dbcmd(db_, sql), SUCCEED);
        ASSERT_EQ(dbsqlexec(db_), SUCCEED) << sql;
        while (dbresults(db_) == SUCCEED) {
            // Looping until NO_MORE_ROWS also passes over compute rows. Unread results would keep
            // the connection from taking the next command.
            while (dbnextrow(db_) != NO_MORE_ROWS) {
            }
        }
    }
    // Rows as "a|b", NULL for null values.
    std::vector<std::string> RowsOf(const std::string& sql) {
        std::vector<std::string> out;
        EXPECT_EQ(dbcmd(db_, sql.c_str()), SUCCEED);
        if (dbsqlexec(db_) != SUCCEED) {
            // Without this recorded failure a rejected statement would look like an empty result,
            // which TheCommaBindsAfterEveryJoin expects in one case.
            ADD_FAILURE() << "rejected: " << sql;
            return out;
        }
        while (dbresults(db_) == SUCCEED) {
            // MORE_ROWS stands for regular rows only. A compute row answers with its compute id
            // and would end the loop, so statements with COMPUTE go through Refusal instead.
            while (dbnextrow(db_) == MORE_ROWS) {
                std::string row;
                for (int c = 1; c <= dbnumcols(db_); ++c) {
                    if (c > 1) row += "|";
                    // The length alone decides, so this helper suits data without empty texts.
                    if (dbdatlen(db_, c) == 0) {
                        row += "NULL";
                        continue;
                    }
                    char text[64] = {};
                    DBINT n = dbconvert(db_, dbcoltype(db_, c), dbdata(db_, c), dbdatlen(db_, c),
                                        SYBCHAR, reinterpret_cast<BYTE*>(text), sizeof text - 1);
                    // Only the n converted characters are taken, not the rest of the buffer. A
                    // failed conversion answers -1 and adds nothing for the column.
                    row.append(text, n > 0 ? static_cast<std::size_t>(n) : 0);
                }
                out.push_back(row);
            }
        }
        return out;
    }
    // The first server message a rejected statement brings, as
    // "number class: text"; empty when the statement runs.
    std::string Refusal(const std::string& sql) {
        // Static because the handler is passed as a plain function pointer: the lambda may not
        // capture, but it can reach a static local. It outlives the call, hence the clearing.
        static std::string seen;
        seen.clear();
        MHANDLEFUNC previous = dbmsghandle(
            [](DBPROCESS*, DBINT number, int, int severity, char* text, char*, char*, int) {
                // Later messages of the same statement are dropped, so the result starts with the
                // number of the first, as in "102 15: Incorrect syntax near 'COMPUTE'."
                if (seen.empty())
                    seen = std::to_string(number) + " " + std::to_string(severity) + ": " + text;
                return 0;
            });
        EXPECT_EQ(dbcmd(db_, sql.c_str()), SUCCEED);
        RETCODE executed = dbsqlexec(db_);
        while (dbresults(db_) == SUCCEED) {
            while (dbnextrow(db_) != NO_MORE_ROWS) {
            }
        }
        // The old handler comes back only after the results are drained, so a message arriving
        // while rows are read is still caught.
        dbmsghandle(previous);
        // The return code decides, not the message: a statement that runs gives an empty text even
        // if the server sent a notice with it.
        return executed == SUCCEED ? std::string() : seen;
    }
    TdsServerFixture server_;
    DBPROCESS* db_ = nullptr;
};

using Rows = std::vector<std::string>;

// The LIKE must act while joining. Board has no employee, and a LIKE on its NULL name after the
// join would drop the row. Bert fails the pattern, so Sales keeps Anna alone.
TEST_F(DialectTest, LeftOuterJoinKeepsEveryOuterRowAndRestrictsTheInnerTable) {
    EXPECT_EQ(
        RowsOf("SELECT \r\n  d.name, \r\n  e.name\r\nFROM \r\n  dept d, \r\n  emp e\r\nWHERE \r\n"
               "  d.dept_id *= e.dept_id AND \r\n  e.name LIKE 'a%'\r\nORDER BY \r\n  d.name ASC , "
               "e.name ASC "),
        (Rows{"Board|NULL", "Sales|Anna", "Stock|alex"}));
}

// Anna was hired in 1999 and falls out of the match, leaving Bert for Sales, while Board stays
// with NULL. The date in double quotes is a text here, since QUOTED_IDENTIFIER is off.
TEST_F(DialectTest, RightOuterJoinKeepsEveryRowOfTheRightTable) {
    EXPECT_EQ(RowsOf("select e.name, d.name from emp e, dept d where e.dept_id =* d.dept_id "
                     "and e.hired > \"Jan 1, 2000\" order by d.name"),
              (Rows{"NULL|Board", "Bert|Sales", "alex|Stock"}));
}

// Moved into the ON clause, this restriction would only unmatch Sales and return "Sales|NULL".
// Staying in WHERE, it removes the department.
TEST_F(DialectTest, OuterRestrictionStaysInWhere) {
    EXPECT_EQ(RowsOf("select d.name, e.name from dept d, emp e where d.dept_id *= e.dept_id "
                     "and d.name <> 'Sales' order by d.name"),
              (Rows{"Board|NULL", "Stock|alex"}));
}

TEST_F(DialectTest, DatesCompareInBothLiteralForms) {
    // The bounds are chosen to touch the data: alex equals the {ts} value and is included by >=,
    // while Anna's date without a time means midnight and is excluded by the last >. Cleo's NULL
    // satisfies no comparison.
    struct Case {
        const char* where;
        Rows names;
    } cases[] = {
        {"hired = \"Jan 31, 1999\"", {"Anna"}},
        {"hired >= {ts '2000-03-01 10:30:00.0000'}", {"Bert", "alex"}},
        {"hired < '2000-01-01'", {"Anna"}},
        {"hired between \"Jan 1, 2000\" and \"Dec 31, 2001\"", {"Bert", "alex"}},
        {"hired > '1999-01-31 00:00:00'", {"Bert", "alex"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowsOf(std::string("select name from emp where ") + c.where + " order by emp_id"),
                  c.names)
            << c.where;
    }
}

TEST_F(DialectTest, NamesWithBracketsAndPrefixes) {
    std::string db = server_.DatabaseName();
    EXPECT_EQ(RowsOf("select [name] from dbo.dept where dept_id = 1"), Rows{"Sales"});
    EXPECT_EQ(RowsOf("select x.[name] from " + db + ".dbo.[dept] x where x.dept_id = 2"),
              Rows{"Stock"});
    // The empty part between the two dots leaves the owner to its default.
    EXPECT_EQ(RowsOf("select name from " + db + "..dept where dept_id = 3"), Rows{"Board"});
}

TEST_F(DialectTest, LikeIgnoresCase) {
    EXPECT_EQ(RowsOf("select name from emp where name like 'A%' order by emp_id"),
              (Rows{"Anna", "alex"}));
    // Case is ignored inside a bracket set too: [ab] finds Anna and Bert as well as alex.
    EXPECT_EQ(RowsOf("select name from emp where name like '[ab]%' order by emp_id"),
              (Rows{"Anna", "Bert", "alex"}));
}

TEST_F(DialectTest, SetAndUseAreAccepted) {
    Exec("set quoted_identifier off set textsize 2048 set ansi_nulls on");
    Exec(("use " + server_.DatabaseName()).c_str());
    EXPECT_EQ(RowsOf("select count(*) from dept"), Rows{"3"});
    // dbcmd only stores the text, so it succeeds for an unknown database too. The refusal shows
    // when dbsqlexec sends it.
    ASSERT_EQ(dbcmd(db_, "use no_such_db"), SUCCEED);
    EXPECT_EQ(dbsqlexec(db_), FAIL);
}

TEST_F(DialectTest, AnsiJoinsRunNatively) {
    struct Case {
        const char* from;
        Rows rows;
    } cases[] = {
        {"dept d INNER JOIN emp e ON d.dept_id = e.dept_id",
         {"Sales|Anna", "Sales|Bert", "Stock|alex"}},
        {"dept d LEFT OUTER JOIN emp e ON d.dept_id = e.dept_id AND e.name LIKE 'a%'",
         {"Board|NULL", "Sales|Anna", "Stock|alex"}},
        {"emp e RIGHT OUTER JOIN dept d ON e.dept_id = d.dept_id AND e.hired > 'Jan 1, 2000'",
         {"Board|NULL", "Sales|Bert", "Stock|alex"}},
        {"dept d FULL OUTER JOIN emp e ON d.dept_id = e.dept_id AND e.name <> 'Bert'",
         {"NULL|Bert", "NULL|Cleo", "Board|NULL", "Sales|Anna", "Stock|alex"}},
    };
    // In the FULL JOIN case the ON clause rejects Bert, and Cleo has no department, so both return
    // beside a NULL department. Those rows come first because NULL sorts lowest.
    for (const auto& c : cases) {
        EXPECT_EQ(RowsOf(std::string("SELECT d.name, e.name FROM ") + c.from +
                         " ORDER BY d.name, e.name"),
                  c.rows)
            << c.from;
    }
}

TEST_F(DialectTest, TheCommaBindsAfterEveryJoin) {
    // (nothing) x (dept RIGHT JOIN emp): no row, though emp keeps its rows in
    // its own item.
    EXPECT_EQ(
        RowsOf("SELECT d2.name, e2.name FROM dept d INNER JOIN emp e ON d.dept_id = e.dept_id "
               "AND 1 = 0, dept d2 RIGHT OUTER JOIN emp e2 ON d2.dept_id = e2.dept_id"),
        Rows{});
    // The first item yields one row, Stock with alex. The second keeps all four employees whatever
    // d2 matches, so the product is 1 x 4 rows, each with Stock. Ordering ignores case, which puts
    // alex before Anna.
    EXPECT_EQ(
        RowsOf("SELECT d.name, e2.name FROM dept d INNER JOIN emp e ON d.dept_id = e.dept_id "
               "AND e.emp_id = 12, dept d2 RIGHT OUTER JOIN emp e2 ON d2.dept_id = e2.dept_id "
               "AND d2.dept_id = 2 ORDER BY e2.name"),
        (Rows{"Stock|alex", "Stock|Anna", "Stock|Bert", "Stock|Cleo"}));
    // An ON sees only the tables of its own item.
    EXPECT_NE(Refusal("SELECT d.name FROM dept d INNER JOIN emp e ON d.dept_id = e.dept_id, "
                      "dept d2 INNER JOIN emp e2 ON e.emp_id = e2.emp_id"),
              "");
}

TEST_F(DialectTest, Level80RefusesTheOldShapesWithoutMeaning) {
    // The first two cases are the same pair in both orders, so the refusal must not depend on
    // which condition is read first. The third shows that a > between tables counts as a regular
    // join, the fourth makes each table inner to the other, and the fifth names a z that FROM
    // lacks.
    struct Case {
        const char* where;
        const char* number;
    } cases[] = {
        {"d.dept_id *= e.dept_id AND d2.dept_id = e.dept_id", "303 "},
        {"d2.dept_id = e.dept_id AND d.dept_id *= e.dept_id", "303 "},
        {"e.dept_id =* d.dept_id AND e.emp_id > d2.dept_id", "303 "},
        {"d.dept_id *= e.dept_id AND e.dept_id *= d.dept_id", "303 "},
        {"d.dept_id *= z.dept_id", "107 "},
    };
    for (const auto& c : cases) {
        std::string sql = std::string("SELECT d.name FROM dept d, emp e, dept d2 WHERE ") + c.where;
        std::string message = Refusal(sql);
        // rfind with position 0 tests for a prefix. The blank after the number keeps 303 from
        // matching a longer number that begins the same.
        EXPECT_EQ(message.rfind(c.number, 0), 0u) << c.where << ": " << message;
    }
    // Restrictions of the inner table, a link to itself among them, are no
    // regular join; nor is a comparison between preserved tables.
    EXPECT_EQ(RowsOf("SELECT d.name, e.name FROM dept d, emp e, dept d2 WHERE d.dept_id *= "
                     "e.dept_id AND e.emp_id > e.dept_id AND d2.dept_id = d.dept_id AND "
                     "e.name <> 'Bert' ORDER BY d.name"),
              (Rows{"Board|NULL", "Sales|Anna", "Stock|alex"}));
}

// The ISNULL restriction on emp must act inside the join. alex, hired in March 2000, fails it and
// Stock stays with NULL; applied after the join, it would drop Stock altogether.
TEST_F(DialectTest, IsNullIsAFunctionInEveryClause) {
    EXPECT_EQ(RowsOf("select d.name, e.name from dept d, emp e where d.dept_id *= e.dept_id and "
                     "isnull(e.hired, 'Jan 1, 1990') < 'Jan 1, 2000' order by d.name"),
              (Rows{"Board|NULL", "Sales|Anna", "Stock|NULL"}));
    EXPECT_EQ(RowsOf("select name from emp where isnull(dept_id, 0) = 0"), Rows{"Cleo"});
}

TEST_F(DialectTest, QuotedIdentifierOnMakesDoubleQuotesNames) {
    EXPECT_EQ(RowsOf("select \"name\" from dept where dept_id = 1"), Rows{"name"});
    // The SET works on the rest of its own batch and stays on for the session, so the next two
    // queries run under it.
    EXPECT_EQ(RowsOf("set quoted_identifier on select \"name\" from \"dept\" where dept_id = 1"),
              Rows{"Sales"});
    // The select list is typed from the column, not from a five-byte text.
    EXPECT_EQ(RowsOf("select \"name\" + '!' from dept where dept_id = 1"), Rows{"Sales!"});
    EXPECT_EQ(RowsOf("select name from dept where name = 'Stock'"), Rows{"Stock"});
    Exec("set quoted_identifier off");
    EXPECT_EQ(RowsOf("select name from dept where name = \"Stock\""), Rows{"Stock"});
}

// The baseline for the higher levels: the same statements are sent there, and an empty refusal
// means they ran.
TEST_F(DialectTest, Level80TakesTheOldOperatorsAndCompute) {
    EXPECT_EQ(Refusal("select d.name from dept d, emp e where d.dept_id *= e.dept_id"), "");
    EXPECT_EQ(Refusal("select name from dept order by name compute count(name)"), "");
}

// Inherits SetUp, so the tables are created and filled by a server already at level 90.
class Level90Test : public DialectTest {
  protected:
    Level90Test() : DialectTest(90) {}
};

// Written in the form Refusal returns and compared for equality, so number, severity and wording
// must all agree. The pieces join into one text, and the blank closing each piece is part of it.
constexpr const char* kOldJoinRefused =
    "4147 15: The query uses non-ANSI outer join operators (\"*=\" or \"=*\"). To run this query "
    "without modification, please set the compatibility level for current database to 80, "
    "using the SET COMPATIBILITY_LEVEL option of ALTER DATABASE. It is strongly recommended to "
    "rewrite the query using ANSI outer join operators (LEFT OUTER JOIN, RIGHT OUTER JOIN). In "
    "the future versions of SQL Server, non-ANSI join operators will not be supported even in "
    "backward-compatibility modes.";

TEST_F(Level90Test, RefusesTheOldOuterJoinOperatorsOnly) {
    EXPECT_EQ(Refusal("select d.name from dept d, emp e where d.dept_id *= e.dept_id"),
              kOldJoinRefused);
    EXPECT_EQ(Refusal("select d.name from dept d, emp e where d.dept_id =* e.dept_id"),
              kOldJoinRefused);
    // The plain comma join still runs at this level, and so does COMPUTE below; only the two
    // operators are refused.
    EXPECT_EQ(RowsOf("select d.name from dept d, emp e where d.dept_id = e.dept_id and "
                     "e.emp_id = 12"),
              Rows{"Stock"});
    EXPECT_EQ(Refusal("select name from dept order by name compute count(name)"), "");
}

class Level110Test : public DialectTest {
  protected:
    Level110Test() : DialectTest(110) {}
};

// The refused COMPUTE groups by the column the query is ordered by, as COMPUTE BY requires, so the
// keyword is the only thing left to object to.
TEST_F(Level110Test, RefusesComputeAndTheOldOperators) {
    EXPECT_EQ(Refusal("select name, dept_id from emp order by dept_id compute count(name) by "
                      "dept_id"),
              "102 15: Incorrect syntax near 'COMPUTE'.");
    EXPECT_EQ(Refusal("select d.name from dept d, emp e where d.dept_id *= e.dept_id"),
              kOldJoinRefused);
    // The ANSI spelling keeps Board without an employee, so the outer join itself remains
    // available.
    EXPECT_EQ(RowsOf("select d.name, e.name from dept d left outer join emp e on "
                     "d.dept_id = e.dept_id where d.dept_id = 3"),
              Rows{"Board|NULL"});
}

}  // namespace
