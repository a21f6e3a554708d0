// The frame exports as a host calls them: the built library loaded by path,
// its functions resolved by name.
#include <gtest/gtest.h>

#include "tests/common/built_library.h"
#include "tests/frame/frame_fixture.h"
#include "vodrix.h"

namespace frame_test {
namespace {

class BuiltLibrary {
  public:
    BuiltLibrary()
        : module_(platform::LoadLibrary(test_support::BuiltLibraryFile("vodrix").string())) {}
    ~BuiltLibrary() { platform::FreeLibrary(module_); }
    BuiltLibrary(const BuiltLibrary&) = delete;
    BuiltLibrary& operator=(const BuiltLibrary&) = delete;

    template <typename Function>
    Function* Find(const char* name) const {
        return reinterpret_cast<Function*>(platform::FindFunction(module_, name));
    }
    bool loaded() const { return module_ != nullptr; }

  private:
    platform::ModuleHandle module_ = nullptr;
};

TEST(BuiltLibraryTest, ReportsVersionAndCapability) {
    BuiltLibrary library;
    ASSERT_TRUE(library.loaded());
    auto* version = library.Find<decltype(InfoLibVersionNumber)>("InfoLibVersionNumber");
    auto* capability = library.Find<decltype(CanReadDetailAndTotal)>("CanReadDetailAndTotal");
    ASSERT_NE(version, nullptr);
    ASSERT_NE(capability, nullptr);
    int16_t major = -1, minor = -1;
    EXPECT_EQ(version(&major, &minor, nullptr), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(capability(nullptr, nullptr, nullptr), 0);
}

TEST(BuiltLibraryTest, InitialisesWithTheGermanResourceLibraryAndTerminates) {
    WindowsDirectory windows;
    windows.SetLanguage("deu");
    PlaceLibrary("fixture_store", windows.path() / "brelloq", "vodstor");
    BuiltLibrary library;
    ASSERT_TRUE(library.loaded());
    auto* init = library.Find<decltype(InitInfoLib)>("InitInfoLib");
    auto* term = library.Find<decltype(TermInfoLib)>("TermInfoLib");
    ASSERT_NE(init, nullptr);
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(init(0), kReturnOk);
    char errorText[256] = "";
    EXPECT_EQ(term(errorText), kReturnOk);
}

}  // namespace
}  // namespace frame_test
