// The frame exports as a host calls them: the built library loaded by path,
// its functions resolved by name.
#include <gtest/gtest.h>

#include <string>

#include "host/driver_library.h"
#include "tests/common/built_library.h"
#include "tests/frame/frame_fixture.h"
#include "vodrix.h"

namespace frame_test {
namespace {

// Loads the built vodrix library by path and calls it through the function table that
// host::DriverLibrary offers. Both tests check that the load succeeded and that the pointers are
// not null before calling, so a missing export fails the test instead of crashing it. The second
// test needs its language and store in place before it calls init.
std::string BuiltDriver() {
    return test_support::BuiltLibraryFile("vodrix").string();
}

TEST(BuiltLibraryTest, ReportsVersionAndCapability) {
    host::DriverLibrary library(BuiltDriver());
    ASSERT_TRUE(library.Loaded()) << library.LoadError();
    auto* version = library.Get().InfoLibVersionNumber;
    auto* capability = library.Get().CanReadDetailAndTotal;
    ASSERT_NE(version, nullptr);
    ASSERT_NE(capability, nullptr);
    // Starting at -1 shows that both numbers were written: a minor version of 0 could otherwise be
    // an untouched variable.
    int16_t major = -1, minor = -1;
    EXPECT_EQ(version(&major, &minor, nullptr), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(capability(nullptr, nullptr, nullptr), 0);
}

TEST(BuiltLibraryTest, InitialisesWithTheGermanResourceLibraryAndTerminates) {
    // Declared before the library so that it is destroyed after it, when the store file is no
    // longer in use.
    WindowsDirectory windows;
    windows.SetLanguage("deu");
    PlaceLibrary("fixture_store", windows.Path() / "brelloq", "vodstor");
    host::DriverLibrary library(BuiltDriver());
    ASSERT_TRUE(library.Loaded()) << library.LoadError();
    auto* init = library.Get().InitInfoLib;
    auto* term = library.Get().TermInfoLib;
    ASSERT_NE(init, nullptr);
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(init(0), kReturnOk);
    char errorText[256] = "";
    EXPECT_EQ(term(errorText), kReturnOk);
}

}  // namespace
}  // namespace frame_test
