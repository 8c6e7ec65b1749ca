// Every framework test runs with the application's resource file and the
// fixtures open (fixtures on top), and Qt on its offscreen platform.
#include <stdlib.h>

#include "resources/ResourceManager.h"

// Qt's font set-up keeps fontconfig's caches until the process ends, and its
// X11 platform the session bus connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

class FrameworkEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // ZENTAVO_TEST_QPA=xcb runs the same tests on a real X server.
        const char* platform = getenv("ZENTAVO_TEST_QPA");
        setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
        appFile_ = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
        ASSERT_GT(appFile_, 0) << ZENTAVO_APP_RESOURCE_FILE;
        fixtureFile_ = res::OpenResFile(ZENTAVO_FIXTURE_RESOURCE_FILE);
        ASSERT_GT(fixtureFile_, 0) << ZENTAVO_FIXTURE_RESOURCE_FILE;
    }
    void TearDown() override {
        res::CloseResFile(fixtureFile_);
        res::CloseResFile(appFile_);
    }

private:
    int16_t appFile_ = -1, fixtureFile_ = -1;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

} // namespace
