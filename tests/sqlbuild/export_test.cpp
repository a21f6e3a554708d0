// The statement exports as a host calls them: the built library loaded by
// path from VODRIX_BUILD_DIR, its functions looked up by name.
#include <gtest/gtest.h>

#include <string>

#include "host/driver_library.h"
#include "tests/common/built_library.h"
#include "tests/sqlbuild/fixture_query.h"
#include "tests/sqlbuild/golden.h"

namespace sqlbuild_test {
namespace {

// Fixture whose library_ is constructed anew for each test. The assertions in SetUp are fatal, so
// a test body runs only once the library is loaded and both functions were found, and may call
// build_ and free_ without checking them.
class LoadedLibrary : public testing::Test {
  protected:
    void SetUp() override {
        // Checked before Get() is used, so that a library that fails to load is reported with its
        // path and load error rather than as a missing function.
        ASSERT_TRUE(library_.Loaded()) << library_.Path() << ": " << library_.LoadError();
        build_ = library_.Get().BuildSQLQuery;
        free_ = library_.Get().FreeSQLQuery;
        ASSERT_NE(build_, nullptr);
        ASSERT_NE(free_, nullptr);
    }

    host::DriverLibrary library_{test_support::BuiltLibraryFile("vodrix").string()};
    BuildFunction build_ = nullptr;
    FreeFunction free_ = nullptr;
};

TEST_F(LoadedLibrary, BuildsAGoldenStatement) {
    FixtureQuery f;
    f.Column("o", "order no", kAggregateNone);
    f.Column("c", "amount", kAggregateSum);
    TableRef* orders = f.Table("dbo.orders", "o");
    TableRef* customers = f.Table("dbo.customers", "c");
    f.Link(orders, customers, {f.Field("cust")}, {f.Field("id")}, kJoinLeftOuter);
    f.Where("c", f.Field("name", kValueText), kOperatorStartsWith, {"O'B"});
    // The value has the fixed layout that names_test.cpp parses: six characters, the year, two
    // characters, the month, two characters, the day.
    f.Where("o", f.Field("placed", kValueDate), kOperatorGreaterOrEqual, {"      2024--03--09)"});
    f.Sort("o", f.Field("order no"), kSortDescending);
    BuildResult result = BuildWith(build_, free_, f);
    ASSERT_EQ(result.code, kReturnOk) << result.error;
    EXPECT_TRUE(result.released);
    ExpectGolden(result.text, "built-through-the-loaded-library.sql");
}

TEST_F(LoadedLibrary, TooLongAnswersWithTheLibrarysMessage) {
    FixtureQuery f;
    // The expression alone is past 65,535 characters, whatever the clauses around it add.
    f.Expression(std::string(70000, 'x').c_str());
    char* text = nullptr;
    char error[254] = "";
    EXPECT_EQ(build_(&f.Session(), &f.Query(), &text, error), kReturnFailed);
    // The pointer stayed null, so there is nothing to release after a refused build.
    EXPECT_EQ(text, nullptr);
    EXPECT_STREQ(error, "SQL statement too long.");
}

TEST_F(LoadedLibrary, NoOptionsAnswers12) {
    // Value-initialised, so the session's Options pointer is null. The call also passes no error
    // buffer, so the refusal shows in the return code alone.
    SessionRecord session{};
    QueryDescription query{};
    char* text = nullptr;
    EXPECT_EQ(build_(&session, &query, &text, nullptr), kReturnNoOptions);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace sqlbuild_test
