// FreeTDS's own tools against vodrix-tdsserver: tsql logs in and queries,
// also the catalog, bsqldb prints every type and the catalog exactly as the
// golden files hold them, freebcp copies a query's rows out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/tds_server_fixture.h"

using vodrix_test::TdsServerFixture;

namespace {

// Runs a shell command and answers its standard output.
std::string Capture(const std::string& command, int& status) {
    std::string out;
    // popen goes through the shell, which is what makes the redirections, the quoted password
    // variable and the FREETDSCONF prefix in the callers' commands work. Standard error is caught
    // only where a command adds 2>&1.
    FILE* pipe = popen(command.c_str(), "r");
    // Leaves status untouched, so callers start it at -1 to tell a command that never ran from one
    // that ended with 0.
    if (!pipe) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // Reached only after the output is read to its end, so the tool can't block on a full pipe.
    // The result is a wait status, and 0 means a normal exit with code 0.
    status = pclose(pipe);
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tools as separate processes that find the server by its name. The tests write their
// scripts into the fixture's temporary directory and judge the tool by its output, mostly together
// with its exit status.
class ToolsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.Started()) << server_.Error(); }
    // The password comes from the fixture's environment variable, never a literal.
    std::string Login() const {
        // The dollar sign stays in the command for the shell to expand, and the quotes around it
        // keep the password one word.
        return "-S " + server_.ServerName() + " -U " + server_.User() + " -P \"$" +
               TdsServerFixture::kPasswordEnv + "\"";
    }
    TdsServerFixture server_;
};

TEST_F(ToolsTest, TsqlLogsInAndRunsAQuery) {
    std::string input = server_.TempDir() + "/tsql.in";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before tsql opens it.
    std::ofstream(input) << "select name from suppliers where supplier_id = 3\ngo\nexit\n";
    int status = -1;
    std::string out = Capture("tsql " + Login() + " -o q < " + input + " 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Supplier C Trading"), std::string::npos) << out;
}

TEST_F(ToolsTest, TsqlListsTablesThroughTheCatalog) {
    std::string input = server_.TempDir() + "/catalog.in";
    std::ofstream(input) << "select name from sysobjects where type = 'U' order by name\ngo\n"
                            "select TABLE_NAME from INFORMATION_SCHEMA.TABLES where "
                            "TABLE_TYPE = 'BASE TABLE' and TABLE_NAME like 'order%'\ngo\n"
                            "exec sp_tables\ngo\nexit\n";
    int status = -1;
    std::string out = Capture("tsql " + Login() + " -o q < " + input + " 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    // Names joined by line breaks check the order too, and that no other table stands between
    // them. The sp_tables piece is a run of tab-separated columns from one row.
    for (const char* expected :
         {"customers\nemployees\norder_lines\norders\nproducts\nsuppliers\ntype_samples\n",
          "order_lines\norders\n", "\tdbo\tsuppliers\tTABLE\t"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST_F(ToolsTest, BsqldbPrintsTheCatalogExactly) {
    std::string input = server_.TempDir() + "/catalog.sql";
    std::ofstream(input)
        << "select c.name, c.xtype, c.length, c.colid from syscolumns c, sysobjects o\n"
           " where c.id = o.id and o.name = 'type_samples' order by c.colid\ngo\n"
           "select COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION,\n"
           " NUMERIC_SCALE, IS_NULLABLE from INFORMATION_SCHEMA.COLUMNS\n"
           " where TABLE_NAME = 'orders' order by ORDINAL_POSITION\ngo\n"
           "exec sp_columns order_lines\ngo\n";
    int status = -1;
    // Standard error is left out, so the golden file holds result output alone.
    std::string out =
        Capture("bsqldb " + Login() + " -D " + server_.DatabaseName() + " -i " + input, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, ReadFile(VODRIX_GOLDEN_DIR "/catalog.bsqldb"));
}

TEST_F(ToolsTest, BsqldbPrintsEveryTypeExactly) {
    std::string input = server_.TempDir() + "/types.sql";
    // No go follows the query: bsqldb sends what it has when the input ends.
    std::ofstream(input) << "select * from type_samples order by id\n";
    int status = -1;
    std::string out =
        Capture("bsqldb " + Login() + " -D " + server_.DatabaseName() + " -i " + input, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, ReadFile(VODRIX_GOLDEN_DIR "/type_samples.bsqldb"));
}

TEST_F(ToolsTest, TsqlRunsBatchesOfVariablesBlocksAndMessages) {
    // A client that speaks UTF-8 gets its column names in UTF-8.
    const std::string utf8Conf = server_.TempDir() + "/utf8.conf";
    std::string conf = ReadFile(server_.ConfPath());
    // The 6 is the length of "CP1252". The configuration must contain that name, since replace
    // throws when find comes back empty.
    conf.replace(conf.find("CP1252"), 6, "UTF-8");
    std::ofstream(utf8Conf) << conf;
    // The column name is split into two literals because e is a hex digit and would be read as
    // part of the escape before it. In the batch with variables, 12 suppliers exceed 10, so 'many'
    // is printed ahead of the result.
    struct Case {
        const char* batch;
        const char* expected;  // a part of tsql's output
    } cases[] = {
        {"select 1 as [Gr\xC3\xB6\xC3\x9F"
         "e]",
         "Gr\xC3\xB6\xC3\x9F"
         "e\n1\n"},
        {"select name = @@servername, db_name() as d", "name\td\nvodrix-tdsserver\tsample\n"},
        {"declare @n int select @n = count(*) from suppliers\n"
         "if @n > 10 print 'many' else print 'few'\nselect @n as n",
         "many\nn\n12\n"},
        {"select @nope", "Msg 137 (severity 15"},
        {"select name, length from systypes where name = 'smallint'", "smallint\t2\n"},
        {"create table #t (a int)\ninsert #t values (1)\nselect count(*) as c from #t", "c\n1\n"},
    };
    for (const auto& c : cases) {
        const std::string input = server_.TempDir() + "/batch.in";
        std::ofstream(input) << c.batch << "\ngo\nexit\n";
        int status = -1;
        // The prefix sets the variable for this one command, so other tests keep the fixture's
        // configuration.
        const std::string out = Capture(
            "FREETDSCONF=" + utf8Conf + " tsql " + Login() + " -o q < " + input + " 2>&1", status);
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.batch << "\n" << out;
    }
}

TEST_F(ToolsTest, BsqldbRunsNothingOfABatchWithASyntaxError) {
    const std::string input = server_.TempDir() + "/refused.sql";
    // The insert is valid by itself and comes before the error, so it would leave a row behind if
    // the batch ran up to the faulty statement.
    std::ofstream(input)
        << "insert into suppliers (supplier_id, name, country) values (50, 'n', 'x')"
           " select from where\ngo\n";
    int status = -1;
    std::string out = Capture(
        "bsqldb " + Login() + " -D " + server_.DatabaseName() + " -i " + input + " 2>&1", status);
    EXPECT_NE(out.find("Msg 102, Level 15"), std::string::npos) << out;
    // Opening the file again replaces the refused batch. A second bsqldb run then counts supplier
    // 50 through a new login.
    std::ofstream(input) << "select count(*) from suppliers where supplier_id = 50\ngo\n";
    out = Capture("bsqldb " + Login() + " -D " + server_.DatabaseName() + " -i " + input, status);
    EXPECT_EQ(status, 0);
    // The number is right-aligned in eleven characters, so the ten blanks before the 0 rule out a
    // count such as 10.
    EXPECT_NE(out.find("          0\n"), std::string::npos) << out;
}

TEST_F(ToolsTest, FreebcpCopiesEveryRowOut) {
    std::string file = server_.TempDir() + "/lines.txt";
    int status = -1;
    // queryout exports the result of a query rather than a table, and -c writes it as text, tabs
    // between columns and one line per row. The ORDER BY makes the first line predictable.
    std::string out = Capture(
        "freebcp \"select order_id, line_no, product_id, quantity, unit_price, discount "
        "from order_lines order by order_id, line_no\" queryout " +
            file + " -c " + Login() + " -D " + server_.DatabaseName() + " 2>&1",
        status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(file);
    std::string line, first;
    int lines = 0;
    while (std::getline(in, line)) {
        if (lines == 0) first = line;
        ++lines;
    }
    EXPECT_EQ(lines, 3750);
    EXPECT_EQ(first, "1\t1\t17\t3\t299.2400\t0.00");
}

}  // namespace
