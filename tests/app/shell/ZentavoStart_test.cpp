// The program's start: version numbers against the published byte patterns,
// the failure handling of the main block (in-process and in child
// processes, with their exit statuses), the signal dispositions, the
// folders under a temporary home, the unit tables, the notices of the badge
// and the kernel's registrations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "UDockTile.h"
#include "UFailure.h"
#include "UMainBlock.h"
#include "UStartUnits.h"
#include "UZentavoApplication.h"
#include "UZentavoDatabase.h"
#include "ZentavoKernel.h"
#include "ZentavoTestPaths.h"

namespace {

// The number packs hex digits: two for the major version, one each for the second and third parts,
// then a stage byte and a byte for the stage's own number. "9.1.2b3" gives 09, 1, 2, 60 for b and
// 03. The major version goes in decimal digit by digit, so 10 becomes 0x10 and not 0x0A.
TEST(ZentavoVersions, TextsAndNumbers)
{
    struct Case {
        const char* text;
        uint32_t number;
        const char* back; // the number written again
    };
    // Not every text survives the way there and back. Both "8.2" style texts without a letter and
    // "8.2f" get the stage byte 80, which is not written out again, and a number of 0 gives the
    // empty text.
    const Case cases[] = {
        {"9.1.2b3", 0x09126003u, "9.1.2b3"},
        {"9.1", 0x09108000u, "9.1"},
        {"10.0.1", 0x10018000u, "10.0.1"},
        {"", 0u, ""},
        {"8.0.2", 0x08028000u, "8.0.2"},
        {"8.2a1", 0x08204001u, "8.2a1"},
        {"8.2d7", 0x08202007u, "8.2d7"},
        {"8.2f", 0x08208000u, "8.2"},
        {"8.2x5", 0x08200000u, "8.2u0"}, // an unknown stage letter is not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<uint32_t>(VersionTextToNumber(c.text)), c.number);
        EXPECT_EQ(VersionNumberToText(static_cast<int32_t>(c.number)), c.back);
    }
}

// ---- the guarded block

struct Shown {
    int32_t error = 0;
    int32_t message = 0;
    int count = 0;
};
// The alert callback is a plain function pointer without a context argument, so what it receives
// has to be kept in a global.
Shown gShown;
void RecordAlert(int32_t error, int32_t message)
{
    gShown.error = error;
    gShown.message = message;
    ++gShown.count;
}

// A message has two 16-bit halves, here 130 above and 1 below, together 8519681. It is expected
// wherever a failure brings no message that is shown as it stands.
constexpr int32_t kGeneral = 130 * 65536 + 1;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// The test for the feature sits in an inner #if, because a preprocessor that does not know
// __has_feature could not parse the call, even behind a defined() in the same condition.
constexpr bool kSanitizedTests = true;
#else
constexpr bool kSanitizedTests = false;
#endif
#else
// Without __has_feature the build counts as a plain one, and the fault cases below expect the
// death by signal.
constexpr bool kSanitizedTests = false;
#endif

// Read as signed, the upper half of the message decides what is shown. 0xFFFC07D0 is -4 with 2000
// below, 0xFFFE0003 is -2 with 3 below, and both reach the alert unchanged. The positive 3 of
// "list 3 item 5" and the -5 of 0xFFFB0003 are replaced by kGeneral. Error -128 and error 0 end
// the block without an alert, even when 0 comes with a message. Foreign exceptions are reported as
// error 11.
TEST(MainBlock, EveryFailureIsShownOnceAndEndsWithItsStatus)
{
    struct Case {
        const char* what;
        // Lambdas without captures convert to this pointer type; one that captures would not
        // compile here.
        void (*raise)();
        int shownCount;
        int32_t error, message;
        int status;
    };
    const Case cases[] = {
        {"no failure", [] {}, 0, 0, 0, kExitNormally},
        {"cancel", [] { Failure(-128, 0); }, 0, 0, 0, kExitNormally},
        {"error 0", [] { Failure(0, 5); }, 0, 0, 0, kExitNormally},
        {"list 3 item 5", [] { Failure(-108, 3 * 65536 + 5); }, 1, -108, kGeneral, kExitAfterFailure},
        {"alert 2000", [] { Failure(-36, static_cast<int32_t>(0xFFFC07D0u)); }, 1, -36,
         static_cast<int32_t>(0xFFFC07D0u), kExitAfterFailure},
        {"error table", [] { Failure(-43, static_cast<int32_t>(0xFFFE0003u)); }, 1, -43,
         static_cast<int32_t>(0xFFFE0003u), kExitAfterFailure},
        {"kind -5 is no special kind", [] { Failure(-43, static_cast<int32_t>(0xFFFB0003u)); }, 1, -43, kGeneral,
         kExitAfterFailure},
        {"out of memory", [] { throw std::bad_alloc(); }, 1, 11, kGeneral, kExitAfterFailure},
        {"a library's exception", [] { throw std::runtime_error("x"); }, 1, 11, kGeneral, kExitAfterFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count has to start from zero for each case, otherwise the alerts of earlier cases
        // would add up.
        gShown = {};
        const int status = RunGuarded(c.raise, &RecordAlert);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(gShown.count, c.shownCount);
        // Error and message mean something only after an alert; for the silent cases the count of
        // 0 is the whole check.
        if (c.shownCount > 0) {
            EXPECT_EQ(gShown.error, c.error);
            EXPECT_EQ(gShown.message, c.message);
        }
    }
}

// Runs `body` in a child process; answers its wait status. The child writes
// what it wants the parent to see to `output`.
int InChild(void (*body)(int outputFd), std::string& output)
{
    // With no pipe the answer is -1, which on Linux decodes neither as an exit nor as a signal, so
    // the caller's assertion on the status fails.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // If the body returns, the child leaves through _exit with 0. That skips the exit handlers
        // and the stdio buffers copied from the parent, and keeps the child from running on into
        // the remaining tests.
        body(pipeFds[1]);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[256];
    ssize_t got;
    // Reading goes on until the child's end is closed. The parent must have closed its own write
    // end before, or the end of file would never come. Reading before waitpid also matters: a
    // child that fills the pipe would block while the parent waits for it.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Set inside the child before RunGuarded, since the alert callback gets no descriptor. The fork
// gives the child its own copy, so the parent's value stays -1.
int gChildOutput = -1;
void WriteShown(int32_t error, int32_t message)
{
    // Both numbers are written in decimal with one space and no line end, so an out of memory
    // failure arrives as "11 8519681".
    const std::string text = std::to_string(error) + " " + std::to_string(message);
    (void)!::write(gChildOutput, text.data(), text.size());
}

// Each body runs in its own process, because it changes signal dispositions or dies, and neither
// may touch the test program itself.
TEST(MainBlockChildren, StatusesAndSignals)
{
    struct Case {
        const char* what;
        void (*body)(int outputFd);
        bool signaled;
        int code; // exit status, or the signal
        const char* output;
    };
    const Case cases[] = {
        {"out of memory is shown and ends with 1",
         [](int fd) {
             gChildOutput = fd;
             ::_exit(RunGuarded([] { throw std::bad_alloc(); }, &WriteShown));
         },
         false, kExitAfterFailure, "11 8519681"},
        {"a cancel ends silently with 0",
         [](int fd) {
             gChildOutput = fd;
             ::_exit(RunGuarded([] { Failure(-128, 0); }, &WriteShown));
         },
         false, kExitNormally, ""},
        {"a closed pipe does not end the process",
         [](int) {
             // Without this call the write to a pipe that has no reader would kill the process
             // with SIGPIPE. With it the write has to return -1 with EPIPE. Status 3 means that
             // there was no pipe, 4 that the write ended in another way.
             SetProcessSignals();
             int fds[2];
             if (::pipe(fds) != 0)
                 ::_exit(3);
             ::close(fds[0]);
             const ssize_t written = ::write(fds[1], "x", 1);
             ::_exit(written == -1 && errno == EPIPE ? 0 : 4);
         },
         false, 0, ""},
        // A sanitized build keeps the handler it finds (the sanitizer's own,
        // which reports the fault; the test command's options keep any
        // other from replacing it); a plain build takes the default action.
        {"a memory fault after an earlier handler",
         [](int) {
             struct sigaction action {};
             action.sa_handler = [](int) { ::_exit(5); };
             sigaction(SIGSEGV, &action, nullptr);
             // The handler is read back rather than assumed to be the one just installed, since a
             // sanitizer may have kept its own. The comparison after SetProcessSignals then holds
             // in either case.
             struct sigaction before {};
             sigaction(SIGSEGV, nullptr, &before);
             SetProcessSignals();
             struct sigaction after {};
             sigaction(SIGSEGV, nullptr, &after);
             if (kSanitizedTests)
                 ::_exit(after.sa_handler == before.sa_handler && after.sa_handler != SIG_DFL ? 5 : 6);
             // In a plain build the default action must end the child here. If the earlier handler
             // were still in place it would exit with 5, and if the signal were ignored the next
             // line would exit with 6; both fail the case.
             std::raise(SIGSEGV);
             ::_exit(6);
         },
         !kSanitizedTests, kSanitizedTests ? 5 : SIGSEGV, ""},
        {"a floating-point fault after an earlier handler",
         [](int) {
             struct sigaction action {};
             action.sa_handler = [](int) { ::_exit(5); };
             sigaction(SIGFPE, &action, nullptr);
             // Same reading back as for the memory fault, here for SIGFPE.
             struct sigaction before {};
             sigaction(SIGFPE, nullptr, &before);
             SetProcessSignals();
             struct sigaction after {};
             sigaction(SIGFPE, nullptr, &after);
             if (kSanitizedTests)
                 ::_exit(after.sa_handler == before.sa_handler && after.sa_handler != SIG_DFL ? 5 : 6);
             std::raise(SIGFPE);
             ::_exit(6);
         },
         !kSanitizedTests, kSanitizedTests ? 5 : SIGFPE, ""},
        {"a memory fault inherited as ignored takes the default action",
         [](int) {
             // An ignored signal stays ignored across exec, so a program can start in this state.
             // If SetProcessSignals left it so, raise would return and the child would exit with
             // 6. Unlike the two cases above, a death by signal is expected in sanitized builds
             // too.
             std::signal(SIGSEGV, SIG_IGN);
             SetProcessSignals();
             std::raise(SIGSEGV);
             ::_exit(6);
         },
         true, SIGSEGV, ""},
        {"a bus error likewise",
         [](int) {
             std::signal(SIGBUS, SIG_IGN);
             SetProcessSignals();
             std::raise(SIGBUS);
             ::_exit(6);
         },
         true, SIGBUS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string output;
        const int status = InChild(c.body, output);
        // The exit code and the signal number are valid only after the matching WIF test, hence
        // ASSERT: a wrong kind of ending stops the whole test at this case.
        if (c.signaled) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.code);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.code);
        }
        EXPECT_EQ(output, c.output);
    }
}

// ---- folders

TEST(ApplicationFolders, MadeFollowedOrRefused)
{
    testfiles::TempFolder home;
    std::string resolved;

    // The test makes neither of the two levels itself, so the call has to leave the whole path in
    // place.
    const std::string fresh = home.File("Documents/Zentavo");
    EXPECT_EQ(PrepareApplicationFolder(fresh, resolved), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fresh));

    // A link to a folder elsewhere is followed.
    std::filesystem::create_directories(home.File("elsewhere"));
    std::filesystem::create_symlink(home.File("elsewhere"), home.File("linked"));
    EXPECT_EQ(PrepareApplicationFolder(home.File("linked"), resolved), 0);
    // The expected path is made canonical as well, because the temporary home may itself lie
    // behind a link.
    EXPECT_EQ(resolved, std::filesystem::canonical(home.File("elsewhere")).string());

    // A file where the folder should be is no folder.
    std::ofstream(home.File("plain")) << "x";
    EXPECT_EQ(PrepareApplicationFolder(home.File("plain"), resolved), -120);

    // A folder that cannot be written: for root the permission bits do not
    // count, so a folder of the kernel's own file system stands in.
    std::string locked;
    if (::geteuid() == 0) {
        // The skip leaves only the last check out; those above have already run.
        if (::access("/proc/sys", W_OK) == 0)
            GTEST_SKIP() << "no folder here that root cannot write";
        std::filesystem::create_symlink("/proc/sys", home.File("Zentavo"));
        locked = home.File("Zentavo");
    } else {
        // Mode 0500 lets the owner list and enter the folder but not create anything in it.
        locked = home.File("readonly");
        std::filesystem::create_directories(locked);
        ::chmod(locked.c_str(), 0500);
    }
    EXPECT_EQ(PrepareApplicationFolder(locked, resolved), kFolderNotWritable);
}

// ---- the unit tables

TEST(StartUnits, EachUnitHasOnePlaceAndTheTablesTakeTheUnitsAboveTheShell)
{
    // One set serves all three tables, so a name that appears in two different tables is caught as
    // well as one repeated within a table.
    std::set<std::string> names;
    for (auto table : {FrameworkStartUnits(), ZentavoStartUnits(), AbrufStartUnits()})
        for (const StartUnit& unit : table)
            EXPECT_TRUE(names.insert(unit.name).second) << unit.name << " twice";
    // 66 named units and three steps that have no unit of their own.
    EXPECT_EQ(ZentavoStartUnits().size(), 69u);
    // The first and last entries are pinned because the tables are run in their order; a unit
    // added at either end has to be entered here too.
    EXPECT_STREQ(ZentavoStartUnits().front().name, "InitUEntity");
    EXPECT_STREQ(ZentavoStartUnits().back().name, "InitUSEPAAssistentHandler");
    EXPECT_STREQ(AbrufStartUnits().back().name, "InitUHBCI");

    // Static, so that the lambdas can use it without capturing and still convert to function
    // pointers. It therefore outlives the test and is cleared first, for runs that repeat the test
    // in one process.
    static std::vector<std::string> ran;
    ran.clear();
    const StartUnit units[] = {
        {"first", [](StartUnitState&) { ran.push_back("first"); }},
        {"missing", nullptr},
        {"numbers", [](StartUnitState& state) { state.numbersStarted = false; ran.push_back("numbers"); }},
        {"last", [](StartUnitState&) { ran.push_back("last"); }},
    };
    StartUnitState state;
    RunStartUnits(units, state);
    // The entry without a function is passed over and does not stop the ones behind it.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "numbers", "last"}));
    // The units work on the caller's state, so what "numbers" wrote is visible after the run.
    EXPECT_FALSE(state.numbersStarted);
    EXPECT_FALSE(FillStartUnit("InitUNoSuchUnit", nullptr));
}

// ---- the badge's notices

struct Posted {
    std::string name;
    DockTilePayload payload;
};
std::vector<Posted> gPosted;
void RecordNotice(const std::string& name, const DockTilePayload& payload)
{
    gPosted.push_back({name, payload});
}

TEST(DockTile, NoticesCarryTheirKeysAndTheProcessIdOnlyWithAnApplication)
{
    // From here on the notices go to the recorder instead of being posted.
    SetDockTilePoster(&RecordNotice);
    gPosted.clear();
    // A precondition of the payload checks: with an application the notices would carry the
    // process id as well, and the exact comparisons would fail.
    ASSERT_EQ(TheApplication(), nullptr);
    PostDockTileCount(0);
    PostDockTileCount(1200);
    PostDockTilePrefChanged();
    PostDockTileAppTerminated();
    // The recorder is taken out before the checks that follow, so that a failing one cannot leave
    // it installed for later tests.
    SetDockTilePoster(nullptr);
    // Has to be an ASSERT, since the lines below index the entries 0 to 3.
    ASSERT_EQ(gPosted.size(), 4u);
    for (const Posted& posted : gPosted)
        EXPECT_EQ(posted.name, "ZentavoDockTilePluginNotification");
    // The whole payload is compared, so an additional key would fail too. A count of 0 is sent as
    // a value and not left out.
    EXPECT_EQ(gPosted[0].payload, (DockTilePayload{{"ZentavoDockTilePluginNotificationCount", 0}}));
    EXPECT_EQ(gPosted[1].payload, (DockTilePayload{{"ZentavoDockTilePluginNotificationCount", 1200}}));
    EXPECT_TRUE(gPosted[2].payload.empty());
    EXPECT_TRUE(gPosted[3].payload.empty());
}

// ---- the kernel's registrations

// Every layer's registration list, as its header declares it, is taken into
// the composition's, so that no order family is left out of the program.
TEST(KernelStart, EveryLayersRegistrationsAreListed)
{
    // Two steps up from the data folder lead to the source root. The configured path must not end
    // in a slash, since the first parent_path would then remove only that slash.
    const std::filesystem::path source = std::filesystem::path(ZENTAVO_TEST_DATA_DIR).parent_path().parent_path();
    // Finds only declarations written in this form: the span type spelled out, white space or a
    // line break, a name ending in KernelRegistrations, empty parentheses and the semicolon. A
    // header that writes it differently is not counted.
    const std::regex declaration(R"(std::span<const HBCIKernelRegistration>\s+(\w+KernelRegistrations)\(\);)");
    std::set<std::string> declared;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "VODARUR")) {
        if (entry.path().extension() != ".h")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // A named string, because the regex iterators and their matches point into it; it must
        // live as long as the loop.
        const std::string content = text.str();
        for (std::sregex_iterator it(content.begin(), content.end(), declaration), end; it != end; ++it)
            declared.insert((*it)[1]);
    }
    declared.erase("ZentavoKernelRegistrations"); // the composition's own
    declared.erase("HBCIKernelRegistrations");    // the core's, run first by the core itself
    // Guards the loop below, which would pass without checking anything if the pattern or the
    // folder no longer matched.
    ASSERT_GE(declared.size(), 10u);
    std::ifstream in(source / "VODARUR/composition/ZentavoKernel.cpp");
    std::stringstream text;
    text << in.rdbuf();
    const std::string composition = text.str();
    // A search in the source text, so the call must have its empty parentheses right after the
    // name. If the composition cannot be opened the text is empty and each name is reported.
    for (const std::string& name : declared)
        EXPECT_NE(composition.find(name + "()"), std::string::npos) << name << " is not in the composition";

    std::set<std::string> names;
    // Walks the composed list itself and reports an entry without a function by its name. The
    // check after the loop keeps an empty list from passing.
    for (const HBCIKernelRegistration& registration : ZentavoKernelRegistrations()) {
        EXPECT_NE(registration.call, nullptr) << registration.name;
        names.insert(registration.name);
    }
    EXPECT_FALSE(names.empty());
}

} // namespace
