// vodrix-report show and repair: saved tables read back without a server in
// every output form, lost or damaged index and memo files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "report_support.h"

namespace report_test {
namespace {

// Keeps the CSV printed by the run, lets the server go, and expects show to print identical text
// from the saved files. It then removes the headings file to see what show falls back to.
TEST(ReportOffline, ShowPrintsTheSameRowsWithoutTheServer) {
    TempDir dir;
    // Declared outside the block because its output is compared after the server fixture is gone.
    ProgramResult run;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.Started()) << server.Error();
        run =
            RunAgainst(server, Sample("catalogue"), dir.File("catalogue.dbf"), {"--format", "csv"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const ProgramResult show =
        RunProgram({Program(), "show", dir.File("catalogue.dbf"), "--format", "csv"}, {});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out, run.out) << "the headings the run knew, and the same rows";
    // Cuts out the first line, so a wrong heading is reported without the whole table.
    EXPECT_EQ(show.out.substr(0, show.out.find('\n')),
              "RecordNum,No,Product,Supplier,Price,Description,Picture");
    EXPECT_EQ(show.out.find('\r'), std::string::npos) << "LF line ends";
    // Guards the equality above against two outputs that match only because they hold next to
    // nothing.
    EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 5);

    // With no --format the aligned table is printed, led by the report title and a blank line.
    // Searching backwards from position 0 can match only at the very start, so rfind acts as a
    // prefix test.
    const ProgramResult table = RunProgram({Program(), "show", dir.File("catalogue.dbf")}, {});
    EXPECT_EQ(
        table.out.rfind("Product catalogue with descriptions and pictures\n\nRecordNum  No", 0), 0u)
        << table.out;
    // Without the headings file the store's field names are shown.
    fs::remove(dir.File("catalogue.headings.json"));
    const ProgramResult bare =
        RunProgram({Program(), "show", dir.File("catalogue.dbf"), "--format", "csv"}, {});
    // These names are cut to eight characters, so unit_price appears as unit_pri. The supplier's
    // name becomes name1 because the product's name already took the plain form.
    EXPECT_EQ(bare.out.substr(0, bare.out.find('\n')),
              "RecordNum,product_,name,name1,unit_pri,descript,picture");
}

// A lost or damaged index makes intact rows unreadable until repair builds it
// again from the records; the rows and memos then show as before. A damaged
// memo file is reported by repair, not mended.
TEST(ReportOffline, RepairRebuildsALostOrDamagedIndex) {
    TempDir dir;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.Started()) << server.Error();
        ASSERT_EQ(RunAgainst(server, Sample("catalogue"), dir.File("c.dbf"), {"--quiet"}).exitCode,
                  0);
    }
    // Each call starts the program afresh, so it sees the index and memo files as they are on disk
    // at that moment.
    const auto show = [&] {
        return RunProgram({Program(), "show", dir.File("c.dbf"), "--format", "csv"}, {});
    };
    // The output, table and index are taken while everything is intact; the later comparisons and
    // the second kind of damage start from them.
    const ProgramResult before = show();
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string table = ReadFile(dir.File("c.dbf"));
    const std::string index = ReadFile(dir.File("c.mdx"));
    // The lost index comes first and is repaired within its own pass, so the pass with the
    // shortened index begins with a working table.
    for (const bool lost : {true, false}) {
        if (lost) {
            fs::remove(dir.File("c.mdx"));
        } else {
            // Works on a copy of the original index bytes, so the damage does not depend on what
            // the previous repair wrote.
            std::string damaged = index;
            damaged.resize(damaged.size() - 1024);  // the last leaf
            std::ofstream(dir.File("c.mdx"), std::ios::binary) << damaged;
        }
        // Show must fail with exit code 7 and name the repair command, which tells the user how to
        // get the rows back.
        const ProgramResult broken = show();
        EXPECT_EQ(broken.exitCode, 7) << broken.err;
        EXPECT_NE(broken.err.find("vodrix-report repair"), std::string::npos) << broken.err;
        const ProgramResult repaired = RunProgram({Program(), "repair", dir.File("c.dbf")}, {});
        ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
        EXPECT_NE(repaired.out.find("index rebuilt from"), std::string::npos) << repaired.out;
        const ProgramResult after = show();
        ASSERT_EQ(after.exitCode, 0) << after.err;
        // Comparing the whole CSV covers the order of the rows and the memo texts as well as the
        // values.
        EXPECT_EQ(after.out, before.out);
        EXPECT_EQ(ReadFile(dir.File("c.dbf")), table) << "the records are not changed";
    }
    std::string memo = ReadFile(dir.File("c.dbt"));
    // Opening for output truncates the file, so only the first 1024 bytes of the memo file remain.
    // The index was rebuilt in the last pass, which leaves the memo file as the cause of this
    // failure.
    std::ofstream(dir.File("c.dbt"), std::ios::binary) << memo.substr(0, 1024);
    const ProgramResult cut = RunProgram({Program(), "repair", dir.File("c.dbf")}, {});
    EXPECT_EQ(cut.exitCode, 7) << cut.err;
    EXPECT_NE(cut.err.find("the memo file of"), std::string::npos) << cut.err;
}

// The other output forms of the same saved rows, and -o.
TEST(ReportOffline, OutputFormsKeepEveryValue) {
    TempDir dir;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.Started()) << server.Error();
        ASSERT_EQ(RunAgainst(server, Sample("catalogue"), dir.File("c.dbf"), {"--quiet"}).exitCode,
                  0);
    }
    // Adds the given options to one fixed command and returns what it printed. The exit code is
    // checked here, so each use below also requires success.
    const auto show = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {Program(), "show", dir.File("c.dbf")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ProgramResult result = RunProgram(arguments, {});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    };
    const std::string json = show({"--format", "json"});
    // Numbers appear without quotes and text with them, and the keys follow the column order,
    // starting with the record number.
    EXPECT_EQ(
        json.rfind(
            "[\n  {\n    \"RecordNum\": 1,\n    \"No\": 1,\n    \"Product\": \"Chair Classic\"", 0),
        0u)
        << json.substr(0, 200);
    // The picture is described by its size and file name instead of its bytes. The name is given
    // although no --pictures directory was passed.
    EXPECT_NE(json.find(R"("Picture": {
      "bytes": 822,
      "file": "01-picture.bmp"
    })"),
              std::string::npos);
    EXPECT_NE(json.find("Lorem ipsum Lorem ipsum"), std::string::npos) << "memos whole";
    const std::string tsv = show({"--format", "tsv", "--no-header", "--crlf"});
    // With --no-header the first record opens the output, so the prefix test can begin at its
    // record number.
    EXPECT_EQ(tsv.rfind("1\t1\tChair Classic\tSupplier A Trading\t27.24\t", 0), 0u) << tsv;
    // With --crlf each line feed needs its carriage return; equal counts show that neither occurs
    // without a partner in number.
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), std::count(tsv.begin(), tsv.end(), '\r'));
    // With -o the text goes to the file and nothing to standard output. The file must then equal
    // what the same format prints.
    EXPECT_EQ(show({"--format", "csv", "-o", dir.File("out.csv")}), "");
    EXPECT_EQ(ReadFile(dir.File("out.csv")), show({"--format", "csv"}));
    EXPECT_EQ(show({"--quiet"}), "");
}

// Two columns of one heading, and a date: JSON keeps both under unique keys,
// every form shows the same headings, and JSON writes the date in ISO 8601.
TEST(ReportOffline, JsonHasUniqueKeysAndIsoDates) {
    TempDir dir;
    // No column has a heading, so field names serve as headings and customer_id occurs twice, once
    // from each table.
    std::ofstream(dir.File("dates.json")) << R"({"tables": [{"name": "orders", "alias": "o"},
        {"name": "customers", "alias": "c"}],
      "links": [{"from": "o", "to": "c", "fields": [{"from": "customer_id", "to": "customer_id"}]}],
      "columns": [{"table": "o", "name": "order_id"}, {"table": "o", "name": "order_date"},
                  {"table": "o", "name": "customer_id"}, {"table": "c", "name": "customer_id"}],
      "sort": [{"table": "o", "field": "order_id", "direction": "asc"}]})";
    std::vector<std::vector<std::optional<std::string>>> expected;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.Started()) << server.Error();
        const ProgramResult run =
            RunAgainst(server, dir.File("dates.json"), dir.File("d.dbf"), {"--quiet"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The second customer_id is not queried because the join condition makes it equal to the
        // first.
        expected = Oracle(server.DatabasePath(),
                          "SELECT o.order_id, o.order_date, o.customer_id FROM orders o "
                          "JOIN customers c ON o.customer_id = c.customer_id "
                          "ORDER BY o.order_id");
    }
    ASSERT_FALSE(expected.empty());
    const ProgramResult json =
        RunProgram({Program(), "show", dir.File("d.dbf"), "--format", "json"}, {});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The ordered type keeps keys as they stand in the text. The plain json type would sort them,
    // and the comparison with keys would fail.
    const nlohmann::ordered_json records = nlohmann::ordered_json::parse(json.out);
    ASSERT_EQ(records.size(), expected.size());
    const std::vector<std::string> keys = {"RecordNum", "order_id", "order_date", "customer_id",
                                           "customer_id_2"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<std::string> got;
        for (const auto& item : records[i].items()) got.push_back(item.key());
        ASSERT_EQ(got, keys) << records[i].dump();
        EXPECT_EQ(records[i]["order_id"].get<int>(), std::stoi(*expected[i][0]));
        // Nineteen characters cover the date and the time to the second. "1999-01-01 00:00:00.000"
        // loses its fraction, and replacing the space at index 10 gives "1999-01-01T00:00:00".
        std::string iso = expected[i][1]->substr(0, 19);
        iso[10] = 'T';
        EXPECT_EQ(records[i]["order_date"], iso) << *expected[i][1];
        // Both columns must keep their value; a parser given two identical keys would normally
        // retain only one.
        EXPECT_EQ(records[i]["customer_id"], records[i]["customer_id_2"]);
    }
    for (const char* format : {"csv", "tsv", "table"}) {
        const ProgramResult shown =
            RunProgram({Program(), "show", dir.File("d.dbf"), "--format", format}, {});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find("customer_id_2"), std::string::npos) << format;
        // Looks for the year of the first order followed by a slash, such as "1999/", which the
        // ISO form with its hyphens would not contain.
        EXPECT_NE(shown.out.find(expected[0][1]->substr(0, 4) + "/"), std::string::npos)
            << format << ": other forms show dates as the table stores them";
    }
}

// A table whose memo file is missing or damaged is a damaged saved table
// (exit 7), told in one line that names the memo file's fault.
TEST_F(ReportAgainstServer, AMissingOrDamagedMemoFileIsADamagedTable) {
    ASSERT_EQ(Run(Sample("catalogue"), dir_.File("c.dbf"), {"--quiet"}).exitCode, 0);
    const std::string memo = ReadFile(dir_.File("c.dbt"));
    // Makes sure that there is content well past the first 512 bytes, so the overwriting below
    // really hits stored memos.
    ASSERT_GT(memo.size(), 1024u);
    // Each case pairs a way to damage the file with the part of the message that tells it from the
    // other. The lambdas refer to memo and dir_ and run only when the loop calls them.
    const struct {
        const char* label;
        std::function<void()> damage;
        std::string message;
    } cases[] = {
        {"missing", [&] { fs::remove(dir_.File("c.dbt")); }, "opened without its memo file"},
        {"overwritten",
         [&] {
             std::string damaged = memo;
             // The first 512 bytes stay as they were and the file keeps its length, so the fault
             // lies in the memo blocks and not in a missing or shortened file.
             std::fill(damaged.begin() + 512, damaged.end(), 'x');
             std::ofstream(dir_.File("c.dbt"), std::ios::binary) << damaged;
         },
         "does not start a memo"},
    };
    for (const auto& test : cases) {
        test.damage();
        const ProgramResult show = RunProgram({Program(), "show", dir_.File("c.dbf")}, {});
        EXPECT_EQ(show.exitCode, 7) << test.label << "\n" << show.err;
        // This part of the message is common to both cases; the next check looks for the specific
        // fault.
        EXPECT_NE(show.err.find("a memo of the saved table cannot be read"), std::string::npos)
            << show.err;
        EXPECT_NE(show.err.find(test.message), std::string::npos) << show.err;
        // One line feed in the whole error output means that the fault is told once, without
        // further lines after it.
        EXPECT_EQ(std::count(show.err.begin(), show.err.end(), '\n'), 1) << show.err;
        // Puts the intact memo file back, so each case starts from the same state whatever the one
        // before it did.
        std::ofstream(dir_.File("c.dbt"), std::ios::binary) << memo;
    }
}

}  // namespace
}  // namespace report_test
