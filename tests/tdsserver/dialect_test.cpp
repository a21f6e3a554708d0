// The old dialect through the server: outer joins written with *= and =*
// (inner-table restrictions joining the ON clause), both date literal forms,
// bracketed and prefixed names, and LIKE without regard to case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tds_server_fixture.h"

using vodrix_test::TdsServerFixture;

namespace {

class DialectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.started()) << server_.error();
        db_ = server_.open();
        ASSERT_NE(db_, nullptr);
        exec("create table dept (dept_id int NOT NULL, name varchar(20) NOT NULL)");
        exec(
            "create table emp (emp_id int NOT NULL, dept_id int, name varchar(20) NOT NULL, hired "
            "datetime)");
        exec(
            "insert into dept values (1, 'Sales') insert into dept values (2, 'Stock') "
            "insert into dept values (3, 'Board')");
        exec(
            "insert into emp values (10, 1, 'Anna', '1999-01-31') "
            "insert into emp values (11, 1, 'Bert', 'Jun 5, 2001') "
            "insert into emp values (12, 2, 'alex', {ts '2000-03-01 10:30:00.0000'}) "
            "insert into emp values (13, NULL, 'Cleo', NULL)");
    }
    void exec(const char* sql) {
        ASSERT_EQ(dbcmd(db_, sql), SUCCEED);
        ASSERT_EQ(dbsqlexec(db_), SUCCEED) << sql;
        while (dbresults(db_) == SUCCEED) {
            while (dbnextrow(db_) != NO_MORE_ROWS) {
            }
        }
    }
    // Rows as "a|b", NULL for null values.
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        EXPECT_EQ(dbcmd(db_, sql.c_str()), SUCCEED);
        if (dbsqlexec(db_) != SUCCEED) {
            ADD_FAILURE() << "rejected: " << sql;
            return out;
        }
        while (dbresults(db_) == SUCCEED) {
            while (dbnextrow(db_) == MORE_ROWS) {
                std::string row;
                for (int c = 1; c <= dbnumcols(db_); ++c) {
                    if (c > 1) row += "|";
                    if (dbdatlen(db_, c) == 0) {
                        row += "NULL";
                        continue;
                    }
                    char text[64] = {};
                    DBINT n = dbconvert(db_, dbcoltype(db_, c), dbdata(db_, c), dbdatlen(db_, c),
                                        SYBCHAR, reinterpret_cast<BYTE*>(text), sizeof text - 1);
                    row.append(text, n > 0 ? static_cast<size_t>(n) : 0);
                }
                out.push_back(row);
            }
        }
        return out;
    }
    TdsServerFixture server_;
    DBPROCESS* db_ = nullptr;
};

using Rows = std::vector<std::string>;

TEST_F(DialectTest, LeftOuterJoinKeepsEveryOuterRowAndRestrictsTheInnerTable) {
    EXPECT_EQ(
        rows("SELECT \r\n  d.name, \r\n  e.name\r\nFROM \r\n  dept d, \r\n  emp e\r\nWHERE \r\n"
             "  d.dept_id *= e.dept_id AND \r\n  e.name LIKE 'a%'\r\nORDER BY \r\n  d.name ASC , "
             "e.name ASC "),
        (Rows{"Board|NULL", "Sales|Anna", "Stock|alex"}));
}

TEST_F(DialectTest, RightOuterJoinKeepsEveryRowOfTheRightTable) {
    EXPECT_EQ(rows("select e.name, d.name from emp e, dept d where e.dept_id =* d.dept_id "
                   "and e.hired > \"Jan 1, 2000\" order by d.name"),
              (Rows{"NULL|Board", "Bert|Sales", "alex|Stock"}));
}

TEST_F(DialectTest, OuterRestrictionStaysInWhere) {
    EXPECT_EQ(rows("select d.name, e.name from dept d, emp e where d.dept_id *= e.dept_id "
                   "and d.name <> 'Sales' order by d.name"),
              (Rows{"Board|NULL", "Stock|alex"}));
}

TEST_F(DialectTest, DatesCompareInBothLiteralForms) {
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
        EXPECT_EQ(rows(std::string("select name from emp where ") + c.where + " order by emp_id"),
                  c.names)
            << c.where;
    }
}

TEST_F(DialectTest, NamesWithBracketsAndPrefixes) {
    std::string db = server_.databaseName();
    EXPECT_EQ(rows("select [name] from dbo.dept where dept_id = 1"), Rows{"Sales"});
    EXPECT_EQ(rows("select x.[name] from " + db + ".dbo.[dept] x where x.dept_id = 2"),
              Rows{"Stock"});
    EXPECT_EQ(rows("select name from " + db + "..dept where dept_id = 3"), Rows{"Board"});
}

TEST_F(DialectTest, LikeIgnoresCase) {
    EXPECT_EQ(rows("select name from emp where name like 'A%' order by emp_id"),
              (Rows{"Anna", "alex"}));
    EXPECT_EQ(rows("select name from emp where name like '[ab]%' order by emp_id"),
              (Rows{"Anna", "Bert", "alex"}));
}

TEST_F(DialectTest, SetAndUseAreAccepted) {
    exec("set quoted_identifier off set textsize 2048 set ansi_nulls on");
    exec(("use " + server_.databaseName()).c_str());
    EXPECT_EQ(rows("select count(*) from dept"), Rows{"3"});
    ASSERT_EQ(dbcmd(db_, "use no_such_db"), SUCCEED);
    EXPECT_EQ(dbsqlexec(db_), FAIL);
}

}  // namespace
