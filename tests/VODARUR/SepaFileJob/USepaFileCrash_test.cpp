// A SEPA-file run killed at random moments leaves only whole files: the
// test prepares a job of 50 orders and forks children that execute it (every other one into
// a file the host says to replace, the others under fresh names), kills it with SIGKILL after a random delay, and in the
// end has python check every ".xml" file of every round against the
// official schema and for exactly one order; the file chosen for replacing
// is still there and whole. ZENTAVO_SEPAFILE_CRASH_ROUNDS sets the number
// of rounds (default 12) for a longer run, and ZENTAVO_KILL_TRIALS, when
// set, goes before it; ZENTAVO_KILL_SEED sets the seed of the kill moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FileStepTestTools.h"
#include "PythonScripts.h"
#include "files/SafeFile.h"
#include "SepaFileRunTools.h"

namespace USepaFileCrash_test {

using namespace sepafilerun;

namespace {

constexpr const char* kRoundsVariable = "ZENTAVO_SEPAFILE_CRASH_ROUNDS";
constexpr int kDefaultRounds = 12;
constexpr int kOrders = 50;
constexpr useconds_t kStepPauseMicroseconds = 200;

// The folder the current child writes into; the host answers with it.
std::string& RoundFolder()
{
    static std::string folder;
    return folder;
}

// The parent's kernel with a queued job of 50 orders (every third a direct
// debit) whose pain documents are built already, so that a forked child
// only runs it: the host says to replace "chosen.xml" for every other order
// and to write "order.xml" (made unique) for the others.
class PreparedRun {
public:
    explicit PreparedRun(const std::string& kernelFolder)
    {
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(kernelFolder + "/config");
        fKernel.emplace(hbcitest::AppWithErrorLog());
        if (hbcitest::OpenKernelInFolder(kernelFolder) != 0)
            return;
        fOpened = true;
        fPrevious = FakeHBCIHost::Install(&fHost);
        fHost.putAnswerFor = [](int index) {
            PutAnswer answer;
            answer.replace = index % 2 == 0;
            answer.path = RoundFolder() + (answer.replace ? "/chosen.xml" : "/order.xml");
            return answer;
        };
        CHBCIJob* job = HBCINewSepaFileJob();
        const CStr255_AC bank(kOwnBank), user(kOwnKonto);
        bool ok = job != nullptr && HBCIJobAddUser(job, kGermany, bank.Pascal(), user.Pascal(), user.Pascal(),
                                                   kSepaFileProcedure, true) == 0;
        for (int i = 0; ok && i < kOrders; ++i)
            ok = AddOrder(job, i % 3 == 0 ? OrderKind::kCoreDebit : OrderKind::kTransfer, &fRefs[i],
                          PaymentNumber(i + 1)) == 0;
        ok = ok && HBCIKernelReset(false) == 0 && HBCIJobQueue(job) == 0;
        // Builds every message's pain document now, once for all children.
        fReady = ok && job->Prepare();
    }
    ~PreparedRun()
    {
        if (fOpened) {
            HBCIKernelReset(true);
            HBCIKernelClose();
            FakeHBCIHost::Install(fPrevious);
        }
        fKernel.reset();
        HBCICryptSetConfigurationFolder(fOldConfig);
    }
    bool IsReady() const { return fReady; }

    // Forks a child that executes the job into `folder`; its process id.
    pid_t StartChild(const std::string& folder)
    {
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        // Each step of writing a file lingers a little, so that most kills
        // land in the middle of one.
        files::SetWriteStepHook([](files::WriteStep, const std::string&) {
            usleep(kStepPauseMicroseconds);
            return 0;
        });
        RoundFolder() = folder;
        _exit(HBCIKernelExecute(0) == 0 ? 0 : 1);
    }

private:
    std::string fOldConfig;
    std::optional<hbcitest::ZentavoKernelScope> fKernel;
    RecordingHost fHost;
    FakeHBCIHost* fPrevious = nullptr;
    int fRefs[kOrders] = {};
    bool fOpened = false;
    bool fReady = false;
};

// Every ".xml" file of every round: parsed, exactly one order, and valid
// against the schema of its version (one xmllint call per version).
const char* const kCheckPython = R"PY(
import os, subprocess, sys
import xml.etree.ElementTree as ET
root, xsd = sys.stdin.read().split()
byVersion = {}
for rnd in sorted(os.listdir(root)):
    if not rnd.startswith("round-"):
        continue
    folder = os.path.join(root, rnd)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".xml"))
    if "chosen.xml" not in names:
        print(rnd, "chosen.xml", "missing")
    for name in names:
        path = os.path.join(folder, name)
        try:
            doc = ET.parse(path).getroot()
        except ET.ParseError:
            print(rnd, name, "unparsable")
            continue
        ns = doc.tag[1:].split("}")[0]
        q = "{%s}" % ns
        orders = len(doc.findall(".//" + q + "CdtTrfTxInf")) + len(doc.findall(".//" + q + "DrctDbtTxInf"))
        if orders != 1:
            print(rnd, name, "orders", orders)
        byVersion.setdefault(ns.rsplit(":", 1)[-1], []).append(path)
    print(rnd, "files", len(names))
for version, paths in byVersion.items():
    r = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(xsd, version + ".xsd")] + paths,
                       capture_output=True, text=True)
    for line in r.stderr.splitlines():
        if line.endswith(" validates"):
            continue
        print("xmllint", line)
)PY";

int RoundCount()
{
    const char* text = std::getenv(kRoundsVariable);
    const int rounds = text != nullptr ? std::atoi(text) : kDefaultRounds;
    return rounds > 0 ? rounds : kDefaultRounds;
}

using Clock = std::chrono::steady_clock;

TEST(SepaFileCrash, KilledWritersLeaveOnlyWholeFiles)
{
    if (!HaveSchemas())
        GTEST_SKIP() << "no official schemas in " << SharedData() << "/xsd";
    testfiles::TempFolder root;
    filetest::KillTrials trials(15, RoundCount());
    SCOPED_TRACE("seed " + std::to_string(trials.Seed()));

    PreparedRun run(root.File("kernel"));
    ASSERT_TRUE(run.IsReady());

    // Round 0 runs to its end: how long the writing takes, and the document
    // every later round starts with in the file chosen for replacing.
    const std::string first = root.File("round-00");
    std::filesystem::create_directories(first);
    const auto started = Clock::now();
    const pid_t whole = run.StartChild(first);
    int status = 0;
    ASSERT_EQ(waitpid(whole, &status, 0), whole);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
    const auto writing = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    ASSERT_EQ(XmlFiles(first).size(), static_cast<std::size_t>(kOrders / 2 + 1));
    const std::string old = ReadText(first + "/chosen.xml");
    ASSERT_NE(old.find("<Document"), std::string::npos);

    // Every later child is killed at a seeded moment of its run.
    const int rounds = trials.Count();
    for (int r = 1; r <= rounds; ++r) {
        std::ostringstream name;
        name << "round-" << (r < 10 ? "0" : "") << r;
        const std::string folder = root.File(name.str());
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/chosen.xml", std::ios::binary) << old;
        const pid_t pid = run.StartChild(folder);
        usleep(static_cast<useconds_t>(trials.MomentWithin(writing).count()));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    const std::string report = RunPythonScript(kCheckPython, root.Path() + " " + SharedData() + "/xsd");
    std::istringstream lines(report);
    std::string line;
    int roundsChecked = 0;
    while (std::getline(lines, line)) {
        if (line.find(" files ") != std::string::npos) {
            ++roundsChecked;
            continue;
        }
        ADD_FAILURE() << line;
    }
    EXPECT_EQ(roundsChecked, rounds + 1) << report;
}

} // namespace

} // namespace USepaFileCrash_test
