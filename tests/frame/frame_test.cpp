// The frame as the driver's own code sees it: where the store library is
// found, which module supplies messages, termination, store errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/messages.h"
#include "common/process_state.h"
#include "common/store_binding.h"
#include "library/resource_library.h"
#include "sqlbuild/join_form.h"
#include "tests/common/built_library.h"
#include "tests/frame/frame_fixture.h"
#include "vodrix.h"

namespace frame_test {
namespace {

using vodrix::Process;

// Every test starts and ends with the library terminated.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override { test_support::UseBuiltLibraryMessages(); }
    // A store told to fail its termination stays loaded, so its result is set back to 0 before
    // TermInfoLib is called; the other order would leave it loaded for the next test. The handles
    // are then cleared by hand, whatever the test left in them.
    void TearDown() override {
        if (Process.StoreLibrary) {
            FixtureStore(StoreFile()).Set(0, nullptr);
            char errorText[256] = "";
            TermInfoLib(errorText);
        }
        if (Process.ResourceLibrary) platform::FreeLibrary(Process.ResourceLibrary);
        Process.ResourceLibrary = nullptr;
        Process.StoreLibrary = nullptr;
    }
    fs::path StoreFile() const { return platform::ModulePath(Process.StoreLibrary); }

    // As a member it is built before SetUp and destroyed after TearDown, so its destructor deletes
    // the store files once the stores have been released.
    WindowsDirectory windows;
};

enum class Place { Product, System, BareName };

struct StorePlaceCase {
    const char* label;
    Place place;
};

class StorePlaceTest : public FrameTest, public ::testing::WithParamInterface<StorePlaceCase> {};

TEST_P(StorePlaceTest, FindsTheStoreInEachPlace) {
    fs::path directory = GetParam().place == Place::Product ? windows.Path() / "brelloq"
                         : GetParam().place == Place::System
                             ? windows.Path() / "system"
                             : WindowsDirectory::BareNameDirectory();
    // Whatever the fixture is called, the copy must be named vodstor, the base name the driver
    // searches for.
    fs::path file = PlaceLibrary("fixture_store", directory, "vodstor");
    ASSERT_EQ(InitInfoLib(4711), kReturnOk);
    // Both sides are made canonical because the loader may report the same file under another
    // spelling, for instance through a symbolic link.
    EXPECT_EQ(fs::canonical(StoreFile()), fs::canonical(file));
    // Opening the file again gives a second reference to the module already loaded, so its record
    // of the init argument is the one InitInfoLib left: 4711 in, 4711 out.
    EXPECT_EQ(FixtureStore(file).InitArgument(), 4711);
}

INSTANTIATE_TEST_SUITE_P(Places, StorePlaceTest,
                         ::testing::Values(StorePlaceCase{"product", Place::Product},
                                           StorePlaceCase{"system", Place::System},
                                           StorePlaceCase{"bare", Place::BareName}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST_F(FrameTest, NoStoreAnywhereAnswers13) {
    EXPECT_EQ(InitInfoLib(0), kReturnNoStore);
    EXPECT_FALSE(platform::IsLoaded(Process.StoreLibrary));
}

TEST_F(FrameTest, StoreMissingAFunctionIsPassedOver) {
    PlaceLibrary("fixture_store_incomplete", windows.Path() / "brelloq", "vodstor");
    // Both directories hold a vodstor, but only this one has every function. A search that settled
    // for a file merely because it loads could stop at the copy in brelloq.
    fs::path complete = PlaceLibrary("fixture_store", windows.Path() / "system", "vodstor");
    ASSERT_EQ(InitInfoLib(1), kReturnOk);
    EXPECT_EQ(fs::canonical(StoreFile()), fs::canonical(complete));
}

TEST_F(FrameTest, OnlyAnIncompleteStoreAnswers13) {
    PlaceLibrary("fixture_store_incomplete", windows.Path() / "brelloq", "vodstor");
    // With no complete store to fall back on, the answer is the same code as for no store at all.
    EXPECT_EQ(InitInfoLib(1), kReturnNoStore);
}

TEST_F(FrameTest, RepeatedInitKeepsTheResourceLibraryAndLoadsTheStoreAgain) {
    // The resource library is looked for beside the module that holds the
    // frame: here the built library.
    fs::path besideProgram =
        fs::path(platform::ModulePath(vodrix::Process.OwnModule)).parent_path();
    // The language fx is appended to the prefix VODRS, which gives this file name. The copy lands
    // beside the built library, outside every directory the fixture cleans, so the test removes it
    // itself at the end.
    PlaceLibrary("fixture_resource_good", besideProgram, "VODRSfx");
    windows.SetLanguage("fx");
    fs::path file = PlaceLibrary("fixture_store", windows.Path() / "brelloq", "vodstor");
    ASSERT_EQ(InitInfoLib(1), kReturnOk);
    platform::ModuleHandle first = Process.ResourceLibrary;
    ASSERT_NE(first, nullptr);
    // With the language gone, a fresh choice would end at the driver's own module. The unchanged
    // handle below therefore shows that the second InitInfoLib kept the library it had.
    windows.SetLanguage("");
    ASSERT_EQ(InitInfoLib(2), kReturnOk);
    EXPECT_EQ(Process.ResourceLibrary, first);
    EXPECT_EQ(Process.MessageModule, first);
    // The count of 2 shows that the store's init ran for both calls, although the resource library
    // was chosen only once.
    EXPECT_EQ(FixtureStore(file).InitCalls(), 2);
    EXPECT_EQ(vodrix::LoadMessageText(123), "Fixture resource");
    char errorText[256] = "";
    EXPECT_EQ(TermInfoLib(errorText), kReturnOk);
    std::error_code ignored;
    // TermInfoLib comes before this removal because Windows cannot delete a library file that is
    // still loaded.
    fs::remove(besideProgram / LibraryName("VODRSfx"), ignored);
}

TEST_F(FrameTest, FailedTerminationKeepsTheStoreAndReleasesTheResourceLibrary) {
    fs::path file = PlaceLibrary("fixture_store", windows.Path() / "brelloq", "vodstor");
    ASSERT_EQ(InitInfoLib(0), kReturnOk);
    // Loaded by hand, so no language setting is involved. MessageModule gets the same handle,
    // which is the state a successful choice leaves behind.
    Process.ResourceLibrary = platform::LoadLibrary(FixtureFile("fixture_resource_good").string());
    Process.MessageModule = Process.ResourceLibrary;
    // From here on the store answers its termination with -7 and supplies this text, which
    // TermInfoLib has to hand on in errorText.
    FixtureStore(file).Set(-7, "fixture store says no");
    char errorText[256] = "";
    EXPECT_EQ(TermInfoLib(errorText), kReturnFailed);
    EXPECT_STREQ(errorText, "fixture store says no");
    EXPECT_TRUE(platform::IsLoaded(Process.StoreLibrary));
    EXPECT_EQ(Process.ResourceLibrary, nullptr);
    // MessageModule must move back to the driver's own module when the resource library is
    // released; otherwise the lookup of message 123 below would read from a library already given
    // up.
    EXPECT_EQ(Process.MessageModule, vodrix::Process.OwnModule);
    EXPECT_EQ(vodrix::LoadMessageText(123), "Failure on fetching record.");
}

TEST_F(FrameTest, StoreErrorWithAndWithoutStoreText) {
    fs::path file = PlaceLibrary("fixture_store", windows.Path() / "brelloq", "vodstor");
    ASSERT_EQ(InitInfoLib(0), kReturnOk);
    FixtureStore store(file);
    char errorText[256] = "";
    store.Set(0, "the table is locked");
    EXPECT_EQ(vodrix::TranslateStoreError(-3, errorText), kReturnFailed);
    EXPECT_STREQ(errorText, "the table is locked");
    // A null message leaves the store without a text, so the translation falls back on the number:
    // -3 becomes "Store error -3."
    store.Set(0, nullptr);
    EXPECT_EQ(vodrix::TranslateStoreError(-3, errorText), kReturnFailed);
    EXPECT_STREQ(errorText, "Store error -3.");
}

TEST_F(FrameTest, TerminationWithoutAStoreSucceeds) {
    char errorText[256] = "";
    EXPECT_EQ(TermInfoLib(errorText), kReturnOk);
}

// One row of the language table: `language` goes into the settings, the fixture is placed under
// `libraryName`, and `accepted` tells whether that library or the driver's own module must be
// chosen.
struct LanguageCase {
    const char* label;
    const char* language;
    const char* libraryTarget;  // fixture placed under `libraryName`
    const char* libraryName;
    bool accepted;
};

// The table row keeps only a pointer to these characters, so the string needs static lifetime and
// must be defined above the table. At 600 characters no file bears the whole name, and the match
// comes from the first two letters, VODRSxx.
const std::string kLongLanguage(600, 'x');

class LanguageTest : public FrameTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageTest, ChoosesTheMessageModule) {
    TempDir host;
    // A stand-in for the driver's own module, whose folder is searched.
    fs::path ownFile = PlaceLibrary("fixture_resource_noversion", host.Path(), "host");
    platform::ModuleHandle own = platform::LoadLibrary(ownFile.string());
    ASSERT_NE(own, nullptr);
    PlaceLibrary(GetParam().libraryTarget, host.Path(), GetParam().libraryName);
    windows.SetLanguage(GetParam().language);

    // The slot starts empty, so the first call has to search. It receives the library that was
    // accepted, and a filled slot settles the second call without regard to the language.
    platform::ModuleHandle slot = nullptr;
    platform::ModuleHandle chosen = vodrix::ChooseMessageModule(own, "VODRS", slot);
    if (GetParam().accepted) {
        ASSERT_NE(chosen, own);
        EXPECT_EQ(chosen, slot);
        // The file name tells which candidate won: with language deu and only VODRSde present, the
        // result must be VODRSde.
        EXPECT_EQ(fs::path(platform::ModulePath(chosen)).filename(),
                  LibraryName(GetParam().libraryName));
        // A second choice keeps what the slot holds.
        windows.SetLanguage("");
        EXPECT_EQ(vodrix::ChooseMessageModule(own, "VODRS", slot), chosen);
        // `chosen` and `slot` are the same handle, so it is freed once.
        platform::FreeLibrary(chosen);
    } else {
        EXPECT_EQ(chosen, own);
        // A library that was tried and turned down must not stay behind in the slot, or the next
        // call would keep it.
        EXPECT_EQ(slot, nullptr);
    }
    platform::FreeLibrary(own);
}

// The rows cover the whole language, its first two letters and a single letter as the end of the
// file name. A library with a fitting name is still refused when its version is absent or wrong,
// and an empty language never reaches VODRSdeu.
INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageTest,
    ::testing::Values(
        LanguageCase{"whole", "deu", "fixture_resource_good", "VODRSdeu", true},
        LanguageCase{"two_letters_second", "deu", "fixture_resource_good", "VODRSde", true},
        LanguageCase{"two_letter_language", "de", "fixture_resource_good", "VODRSde", true},
        LanguageCase{"one_letter_language", "d", "fixture_resource_good", "VODRSd", true},
        LanguageCase{"no_version", "deu", "fixture_resource_noversion", "VODRSdeu", false},
        LanguageCase{"wrong_version", "deu", "fixture_resource_wrong", "VODRSdeu", false},
        LanguageCase{"no_language", "", "fixture_resource_good", "VODRSdeu", false},
        LanguageCase{"long_language", kLongLanguage.c_str(), "fixture_resource_good", "VODRSxx",
                     true}),
    [](const auto& test) { return std::string(test.param.label); });

struct JoinSyntaxCase {
    const char* label;
    const char* value;  // null: no key
    sqlbuild::JoinForm form;
};

class JoinSyntaxTest : public FrameTest, public ::testing::WithParamInterface<JoinSyntaxCase> {};

TEST_P(JoinSyntaxTest, InitInfoLibReadsTheSettingAndTermInfoLibDropsIt) {
    PlaceLibrary("fixture_store", windows.Path() / "brelloq", "vodstor");
    // The setting has to be written before InitInfoLib, which is when it is read.
    windows.SetJoinSyntax(GetParam().value);
    ASSERT_EQ(InitInfoLib(0), kReturnOk);
    EXPECT_EQ(vodrix::Process.JoinSyntax, GetParam().form);
    // A change of the file after InitInfoLib is not seen until the next one.
    windows.SetJoinSyntax(GetParam().form == sqlbuild::JoinForm::Ansi ? "old" : "ansi");
    EXPECT_EQ(vodrix::Process.JoinSyntax, GetParam().form);
    char errorText[256] = "";
    EXPECT_EQ(TermInfoLib(errorText), kReturnOk);
    // Only the rows that chose Ansi prove the reset; for the others the value was Old already.
    EXPECT_EQ(vodrix::Process.JoinSyntax, sqlbuild::JoinForm::Old);
}

// The whole word ansi, in lower or upper case, selects Ansi. The row "ansi-92" rules out a match
// on the beginning alone, and an empty value and a missing key both give Old.
INSTANTIATE_TEST_SUITE_P(
    JoinSyntax, JoinSyntaxTest,
    ::testing::Values(JoinSyntaxCase{"ansi", "ansi", sqlbuild::JoinForm::Ansi},
                      JoinSyntaxCase{"upper_case", "ANSI", sqlbuild::JoinForm::Ansi},
                      JoinSyntaxCase{"old", "old", sqlbuild::JoinForm::Old},
                      JoinSyntaxCase{"empty", "", sqlbuild::JoinForm::Old},
                      JoinSyntaxCase{"other", "ansi-92", sqlbuild::JoinForm::Old},
                      JoinSyntaxCase{"no_key", nullptr, sqlbuild::JoinForm::Old}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(FrameTest, LongStringTableEntryIsCutTo253) {
    // The handle goes into MessageModule only, and TearDown does not free that one. The test
    // therefore frees it and puts the driver's own module back, since later lookups go through
    // MessageModule.
    Process.MessageModule = platform::LoadLibrary(FixtureFile("fixture_resource_good").string());
    ASSERT_NE(Process.MessageModule, nullptr);
    std::string text = vodrix::LoadMessageText(999);
    EXPECT_EQ(text.size(), 253u);
    MessageSink sink{};
    vodrix::LoadMessage(&sink, 999);
    // LoadMessage must apply the same limit as LoadMessageText, so both ways of reading entry 999
    // end at 253 characters.
    EXPECT_EQ(std::strlen(sink.Text), 253u);
    char errorText[256] = "";
    // Taking the message copies it to errorText, empties the sink and answers kReturnFailed,
    // because a message was waiting.
    EXPECT_EQ(vodrix::TakeMessage(&sink, errorText), kReturnFailed);
    EXPECT_EQ(std::strlen(errorText), 253u);
    EXPECT_EQ(sink.Text[0], '\0');
    platform::FreeLibrary(Process.MessageModule);
    Process.MessageModule = vodrix::Process.OwnModule;
}

}  // namespace
}  // namespace frame_test
