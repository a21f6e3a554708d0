// fixture_messages: the test program carries the library's own string table,
// and this environment makes the program itself the module that supplies
// messages, as the library is when the host loads it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "common/process_state.h"

namespace {

class FixtureMessages : public testing::Environment {
  public:
    void SetUp() override {
#ifdef _WIN32
        vodrix::Process.MessageModule = GetModuleHandleA(nullptr);
#else
        vodrix::Process.MessageModule = dlopen(nullptr, RTLD_NOW);
#endif
    }
};

const testing::Environment* const kFixtureMessages =
    testing::AddGlobalTestEnvironment(new FixtureMessages);

}  // namespace
