// The names of a table's memo and index files.
#include <gtest/gtest.h>

#include <string>

#include "saveddata/files.h"

namespace {

using namespace vodrix;

TEST(FileSet, MemoAndIndexAreSiblingsOfTheTable) {
    struct Case {
        const char *table, *memo, *index;
        bool extension;  // the file name's own extension is replaced, else one appended
    } cases[] = {
        {"/data/sales.dbf", "/data/sales.dbt", "/data/sales.mdx", true},
        {"C:\\reports\\sales.dbf", "C:\\reports\\sales.dbt", "C:\\reports\\sales.mdx", true},
        {"/data/sales.v2.dbf", "/data/sales.v2.dbt", "/data/sales.v2.mdx", true},
        {"/data/sales", "/data/sales.dbt", "/data/sales.mdx", false},
        // A dotted directory never names a file outside the table's set.
        {"/data/reports.v2/sales", "/data/reports.v2/sales.dbt", "/data/reports.v2/sales.mdx",
         false},
        {"C:\\old.dir\\sales", "C:\\old.dir\\sales.dbt", "C:\\old.dir\\sales.mdx", false},
        {"sales.", "sales.dbt", "sales.mdx", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoPathOf(c.table), c.memo);
        EXPECT_EQ(IndexPathOf(c.table), c.index);
        EXPECT_EQ(MemoPathOf(c.table) != std::string(c.table) + ".dbt", c.extension) << c.table;
    }
}

TEST(FileSet, LongPathsAreUsedWhole) {
    std::string directory = "/data/" + std::string(600, 'd') + "/";
    EXPECT_EQ(MemoPathOf(directory + "sales.dbf"), directory + "sales.dbt");
    EXPECT_EQ(IndexPathOf(directory + "sales.dbf"), directory + "sales.mdx");
}

}  // namespace
