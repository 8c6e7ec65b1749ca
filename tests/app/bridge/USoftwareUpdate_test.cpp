// The update service and the bank-data query against a real HTTPS server on
// loopback (Python's ssl module with the transport tests' chains): the
// answer list as the service writes it, archives made by tar czf and signed
// by openssl dgst -sha256 -sign, property lists written by plistlib, and the
// hostile answers that must write nothing outside the updates folder and
// run nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "BridgeDialogSteps.h"
#include "BridgeViewEnvironment.h"
#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternCertificateWhiteElementList.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiringTestSupport.h"
#include "LoopbackServers.h"
#include "ProgramOutput.h"
#include "TestFiles.h"
#include "TrustPanelAnswer.h"
#include "UFailure.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UToolboxUtilities.h"
#include "UWindow.h"
#include "UHBCI.h"
#include "UHBCIDataInfoController.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIZugangChanges.h"
#include "UIndicator.h"
#include "UPreferences.h"
#include "USoftwareUpdate.h"
#include "UTickClock.h"
#include "resources/ResourceManager.h"

namespace bridge_software_update_test {

namespace fs = std::filesystem;

class StringPreferences : public TPreferences {
public:
    void SetShort(int16_t value, std::string_view key) override { fShorts[std::string(key)] = value; }
    int16_t GetShort(std::string_view key, int16_t fallback) override
    {
        const auto found = fShorts.find(std::string(key));
        return found == fShorts.end() ? fallback : found->second;
    }
    void SetBoolean(bool value, std::string_view key) override { fFlags[std::string(key)] = value; }
    bool GetBoolean(std::string_view key, bool fallback) override
    {
        const auto found = fFlags.find(std::string(key));
        return found == fFlags.end() ? fallback : found->second;
    }
    void SetString(std::string_view text, std::string_view key) override { fTexts[std::string(key)] = text; }
    std::string GetString(std::string_view key, std::string_view fallback) override
    {
        const auto found = fTexts.find(std::string(key));
        return found == fTexts.end() ? std::string(fallback) : found->second;
    }
    bool WritePreferences() override { return true; }
    std::map<std::string, int16_t> fShorts;
    std::map<std::string, bool> fFlags;
    std::map<std::string, std::string> fTexts;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Python(const std::string& script)
{
    const std::string file = fs::temp_directory_path() / ("zentavo-update-" + std::to_string(::getpid()) + ".py");
    WriteFile(file, script);
    std::string out = OutputOf("/usr/bin/python3 '" + file + "' 2>&1");
    fs::remove(file);
    return out;
}

// The list's lines as the tests write them: fields TAB-separated, lines CR-ended.
std::string Line(std::initializer_list<std::string> fields)
{
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : "\t") + field;
    return line + "\r";
}

struct ListCase {
    const char* name;
    std::string body;
    int32_t count;
    std::string firstKind, firstAction;
    bool firstQuit;
    std::string secondKind;
};

TEST(UpdateList, IsReadLineByLineAsTheServiceWritesIt)
{
    std::string twelve, thirteen;
    for (int i = 0; i < 12; ++i)
        twelve += Line({"INFO", "NOAC"});
    thirteen = twelve + Line({"INFO", "NOAC"});
    const std::vector<ListCase> cases = {
        {"empty", "", 0, "    ", "NOAC", false, "    "},
        {"twelve", twelve, 12, "INFO", "NOAC", false, "INFO"},
        {"thirteen", thirteen, kUpdateListTooLong, "", "", false, ""},
        {"crlf", "DATA\tKURS\r\nPRGM\tINST\r\n", 3, "DATA", "KURS", false, "    "},
        {"fiveCharacterKind", Line({"PRGMX", "INST"}) + Line({"PRGM", "INSTALL"}), 2, "    ", "INST", false, "PRGM"},
        {"quit", Line({"PRGM", "INST", "t", "u", "i", "v", "Q", "more"}) + "DATA\tASAP\tt\tu\ti\tv\tq", 2, "PRGM",
         "INST", true, "DATA"},
        {"emptyLine", "\rINFO\tURLB", 2, "    ", "NOAC", false, "INFO"},
    };
    for (const ListCase& c : cases) {
        UpdateEntries entries;
        const int32_t count =
            ParseUpdateListBytes(std::span(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size()), entries);
        EXPECT_EQ(count, c.count) << c.name;
        if (count < 0)
            continue;
        EXPECT_EQ(entries[0].kind, c.firstKind) << c.name;
        EXPECT_EQ(entries[0].action, c.firstAction) << c.name;
        EXPECT_EQ(entries[0].quit, c.firstQuit) << c.name;
        EXPECT_EQ(entries[1].kind, c.secondKind) << c.name;
    }
    UpdateEntries entries;
    const std::string fields = Line({"PRGM", "INST", "Neu", "https://h/x.tar.gz", "Neu.app", "9.1"});
    ASSERT_EQ(ParseUpdateListBytes(std::span(reinterpret_cast<const uint8_t*>(fields.data()), fields.size()), entries),
              1);
    EXPECT_EQ(entries[0].title, "Neu");
    EXPECT_EQ(entries[0].url, "https://h/x.tar.gz");
    EXPECT_EQ(entries[0].itemName, "Neu.app");
    EXPECT_EQ(entries[0].version, "9.1");
}

TEST(UpdateAddresses, OnlyTheConfiguredHostAndPortOverHttpsCount)
{
    const UpdateServer server{"updates.example", 8443};
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://updates.example:8443/x.tar.gz", true},
        {"HTTPS://Updates.Example:8443/x", true},
        {"https://updates.example/x.tar.gz", false},
        {"https://updates.example:443/x", false},
        {"http://updates.example:8443/x", false},
        {"https://evil.example/?u=https://updates.example:8443/x", false},
        {"https://updates.example:8443@evil.example/x", false},
        {"https://updates.example.evil.example:8443/x", false},
        {"ftp://updates.example:8443/x", false},
    };
    for (const auto& [url, on] : cases)
        EXPECT_EQ(IsOnUpdateServer(url, server), on) << url;
    EXPECT_EQ(ServerPartOfURL("https://bank.example/a/b"), "https://bank.example");
    EXPECT_EQ(ServerPartOfURL("bank.example/a"), "bank.example");
    EXPECT_EQ(ServerPartOfURL("https://bank.example"), "https://bank.example");
    for (const char* bad : {"", ".hidden", "-rf", "../x", "a/b", "a\nb", "..", "."})
        EXPECT_FALSE(IsPlainItemName(bad)) << bad;
    for (const char* good : {"Kurse.txt", "Zentavo 9.2.tar.gz", "a\";touch x;\".tar.gz", "$(id).tar.gz"})
        EXPECT_TRUE(IsPlainItemName(good)) << good;
}

// Archives made by Python's tarfile: what tar would put outside the folder
// is refused before tar runs.
TEST(UpdateArchives, MembersThatLeaveTheFolderAreRefused)
{
    testfiles::TempFolder folder;
    const std::string out = Python(R"(
import io, tarfile
def make(name, members):
    with tarfile.open(")" + folder.Path() + R"(/" + name, "w", format=tarfile.GNU_FORMAT) as t:
        for kind, path, link in members:
            info = tarfile.TarInfo(path)
            if kind == "file":
                data = b"inhalt"; info.size = len(data); t.addfile(info, io.BytesIO(data))
            elif kind == "dir":
                info.type = tarfile.DIRTYPE; t.addfile(info)
            elif kind == "sym":
                info.type = tarfile.SYMTYPE; info.linkname = link; t.addfile(info)
            elif kind == "hard":
                info.type = tarfile.LNKTYPE; info.linkname = link; t.addfile(info)
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE; t.addfile(info)
make("good.tar", [("dir", "Neu.app", ""), ("file", "Neu.app/bin", ""), ("sym", "Neu.app/cur", "bin"),
                  ("sym", "Neu.app/up", "../Neu.app"), ("file", "d/" + "x" * 150, "")])
make("dotdot.tar", [("file", "../evil", "")])
make("inner.tar", [("file", "a/../../evil", "")])
make("absolute.tar", [("file", "/tmp/evil", "")])
make("linkout.tar", [("sym", "out", "../../etc")])
make("linkabs.tar", [("sym", "out", "/etc")])
make("hardout.tar", [("hard", "h", "../x")])
make("fifo.tar", [("fifo", "f", "")])
print("made")
)");
    ASSERT_NE(out.find("made"), std::string::npos) << out;
    auto check = [&](const char* name) {
        std::ifstream in(folder.File(name), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return TarMembersStayInside(bytes);
    };
    EXPECT_TRUE(check("good.tar"));
    for (const char* hostile : {"dotdot.tar", "inner.tar", "absolute.tar", "linkout.tar", "linkabs.tar", "hardout.tar",
                                "fifo.tar"})
        EXPECT_FALSE(check(hostile)) << hostile;
    std::vector<uint8_t> truncated;
    {
        std::ifstream in(folder.File("good.tar"), std::ios::binary);
        truncated.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    truncated.resize(700);
    EXPECT_FALSE(TarMembersStayInside(truncated));
}

// A kernel wired to the application's callback, a loopback server serving
// the folder `Served()`, and preferences naming it.
class UpdateLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        bridgetest::StartBridgeViews();
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        InitUIndicator();
        const loopback::Chains& chains = loopback::Chains::Get();
        ASSERT_TRUE(chains.Ready());
        fs::create_directories(Served());
        fServer.emplace(std::vector<std::string>{"/usr/bin/python3", "-u",
                                                 std::string(ZENTAVO_TEST_DATA_DIR) +
                                                     "/../app/bridge/update_test_server.py",
                                                 chains.Crt("good"), chains.Key("good"), Served(), Log()},
                        "PORT ");
        ASSERT_GT(fServer->Port(), 0);
        fOldFolder = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fTemp.File("kernel"));
        fWiring.emplace(hbcitest::HooksWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        fPreviousProcedure = CHBCICallback::GetInstance().SetHostProcedure(&KernelCallback);
        // The test server's certificate is new to the kernel: it asks once
        // and the answer lets it through.
        fTrust.emplace(res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle));
        fPreviousPreferences = gPreferences;
        fPreferences = new StringPreferences();
        gPreferences = fPreferences;
        fPreferences->fTexts[std::string(kPrefServerURL)] = Base();
        fs::create_directories(Version());
        SetUpdateVersionFolderForTesting(Version());
        ::setenv("XDG_DATA_HOME", fTemp.File("share").c_str(), 1);
        SoftwareUpdateEffects effects;
        effects.openItem = [this](const std::string& path) { fOpened.push_back(path); };
        effects.openPage = [this](const std::string& url) { fPages.push_back(url); };
        effects.reloadRates = [this] { ++fReloads; };
        effects.alert = [this](int16_t alert, const std::string& p0, const std::string&) {
            fAlerts.push_back(alert);
            fAlertTexts.push_back(p0);
            return int16_t{1};
        };
        // 16.12.2026 as a packed date.
        effects.today = [] { return int32_t{2026 * 65536 + 12 * 256 + 16}; };
        SetSoftwareUpdateEffectsForTesting(std::move(effects));
    }
    void TearDown() override
    {
        SetToolkitTicksForTesting({});
        SetHTTPSRequestObserverForTesting({});
        SetSoftwareUpdateEffectsForTesting({});
        SetUpdateVersionFolderForTesting("");
        gPreferences = fPreviousPreferences;
        delete fPreferences;
        CHBCICallback::GetInstance().SetHostProcedure(fPreviousProcedure);
        CHBCIInternCertificateWhiteElementList::GetInstance().Clear();
        FreeElementReadBuffer();
        fWiring.reset();
        HBCICryptSetConfigurationFolder(fOldFolder);
        fServer.reset();
        fTrust.reset();
        bridgetest::FreeBridgeApplication();
    }

    std::string Served() { return fTemp.File("served"); }
    std::string Log() { return fTemp.File("requests.log"); }
    std::string Version() { return fTemp.File("version"); }
    std::string Updates() { return Version() + "/" + res::GetString(kUpdatesFolderNameString); }
    std::string Base() { return "https://localhost:" + std::to_string(fServer->Port()); }
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(fTemp.File("requests.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    void ServeList(const std::string& body) { WriteFile(Served() + "/cgi-bin/ZVSU.cgi", body); }

    // A signing key (its public half becomes the setting unless `withKey` is
    // false) and an archive holding `item`, signed; both served at `name`.
    void ServeSignedArchive(const std::string& name, const std::string& item)
    {
        const std::string work = fTemp.File("make");
        fs::create_directories(work + "/content/" + item);
        WriteFile(work + "/content/" + item + "/Programm", "neu");
        if (!fs::exists(work + "/key.pem"))
            OutputOf("cd '" + work + "' && openssl ecparam -name prime256v1 -genkey -noout -out key.pem 2>&1 && "
                     "openssl ec -in key.pem -pubout -out pub.pem 2>&1");
        const std::string target = Served() + "/" + name;
        fs::create_directories(fs::path(target).parent_path());
        OutputOf("tar czf '" + target + "' -C '" + work + "/content' '" + item + "' && openssl dgst -sha256 -sign '" +
                 work + "/key.pem' -out '" + target + ".sig' '" + target + "'");
        fPreferences->fTexts[std::string(kPrefPublicKey)] = loopback::ReadWholeFile(work + "/pub.pem");
    }

    void Check(bool program = true, bool info = true, bool data = true)
    {
        gSoftwareUpdateIdler->RunCheck(program, true, true, info, data);
    }

    // Everything below the temporary folder except the updates folder, the
    // served files, the trash and the kernel's own folder.
    std::vector<std::string> StrayFiles()
    {
        std::vector<std::string> stray;
        for (const auto& entry : fs::recursive_directory_iterator(fTemp.Path())) {
            const std::string path = entry.path().string();
            if (path.starts_with(Served()) || path.starts_with(Updates()) || path.starts_with(fTemp.File("share")) ||
                path.starts_with(fTemp.File("kernel")) || path.starts_with(fTemp.File("make")) || path == Log() ||
                path == Version() || path == Version() + "/Zentavo.db")
                continue;
            stray.push_back(path);
        }
        return stray;
    }

    testfiles::TempFolder fTemp;
    std::optional<loopback::ChildServer> fServer;
    std::string fOldFolder;
    std::optional<hbcitest::KernelWiringScope> fWiring;
    std::optional<bridgetest::TrustPanelAnswer> fTrust;
    HBCICallbackProc fPreviousProcedure = nullptr;
    TPreferences* fPreviousPreferences = nullptr;
    StringPreferences* fPreferences = nullptr;
    std::vector<std::string> fOpened, fPages, fAlertTexts;
    std::vector<int16_t> fAlerts;
    int fReloads = 0;
};

TEST_F(UpdateLoopback, TheQueryAsksWithItsKeysInOrderAndStoresVersionsPerKind)
{
    InitUSoftwareUpdate();
    fPreferences->fTexts["DATASUVersion"] = "d7";
    ServeList(Line({"INFO", "URLB", "Seite", Base() + "/neu.html", "", "i3"}) +
              Line({"DATA", "NOAC", "", "", "", "d9"}) + Line({"PRGM", "ASAP", "", "", "", "p2"}));
    fPreferences->fTexts[std::string(kPrefLastDate)] = "01.01.2026";
    Check();
    ASSERT_TRUE(gSoftwareUpdateIdler->fCompleted) << gSoftwareUpdateIdler->fLastError;
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("/cgi-bin/ZVSU.cgi?ZVV=")) << requests[0];
    const std::vector<std::string> keys = {"ZVV=", "&ZVVB=", "&SUV=&DAV=d7", "&INV=&PROD=ZV&SYS="};
    size_t at = 0;
    for (const std::string& key : keys) {
        const size_t found = requests[0].find(key, at);
        EXPECT_NE(found, std::string::npos) << key << " in " << requests[0];
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(fPages, std::vector<std::string>{Base() + "/neu.html"});
    EXPECT_EQ(fPreferences->fTexts["INFOSUVersion"], "i3");
    EXPECT_EQ(fPreferences->fTexts["DATASUVersion"], "d7") << "a NOAC entry changes nothing";
    EXPECT_EQ(fPreferences->fTexts["PRGMSUVersion"], "p2");
    EXPECT_EQ(fPreferences->fTexts[std::string(kPrefLastDate)], "") << "ASAP empties the last date";

    ServeList("");
    Check();
    EXPECT_TRUE(gSoftwareUpdateIdler->fCompleted);
    EXPECT_EQ(fPreferences->fTexts[std::string(kPrefLastDate)], "16.12.2026");
}

TEST_F(UpdateLoopback, DueDatesFollowTheInterval)
{
    InitUSoftwareUpdate();
    struct Due {
        int16_t turnus;
        const char* last;
        bool due;
    };
    const std::vector<Due> cases = {{2, "15.12.2026", true},  {2, "16.12.2026", false}, {3, "09.12.2026", true},
                                    {3, "10.12.2026", false}, {4, "16.11.2026", true},  {4, "17.11.2026", false},
                                    {1, "", false},           {5, "01.01.2000", false}, {2, "", true},
                                    {2, "kein Datum", true}};
    for (const Due& c : cases) {
        fPreferences->fShorts[std::string(kPrefTurnus)] = c.turnus;
        fPreferences->fTexts[std::string(kPrefLastDate)] = c.last;
        gSoftwareUpdateIdler->fLastCheck = -1;
        EXPECT_EQ(gSoftwareUpdateIdler->IsCheckDue(), c.due) << c.turnus << " " << c.last;
    }
    fPreferences->fTexts[std::string(kPrefServerURL)] = "";
    fPreferences->fShorts[std::string(kPrefTurnus)] = 2;
    gSoftwareUpdateIdler->fLastCheck = -1;
    EXPECT_FALSE(gSoftwareUpdateIdler->IsCheckDue()) << "no server, no check";
}

TEST_F(UpdateLoopback, ASignedArchiveIsUnpackedAndItsItemOpened)
{
    InitUSoftwareUpdate();
    ServeSignedArchive("dl/Zentavo-9.2.tar.gz", "Zentavo.app");
    ServeList(Line({"PRGM", "INST", "Neu", Base() + "/dl/Zentavo-9.2.tar.gz", "Zentavo.app", "9.2"}));
    Check();
    ASSERT_TRUE(gSoftwareUpdateIdler->fCompleted) << gSoftwareUpdateIdler->fLastError;
    EXPECT_TRUE(gSoftwareUpdateIdler->fInstalled);
    EXPECT_EQ(fOpened, std::vector<std::string>{Updates() + "/Zentavo.app"});
    EXPECT_EQ(loopback::ReadWholeFile(Updates() + "/Zentavo.app/Programm"), "neu");
    EXPECT_FALSE(fs::exists(Updates() + "/Zentavo-9.2.tar")) << "the unpacked archive goes";
    EXPECT_EQ(fPreferences->fTexts["PRGMSUVersion"], "9.2");
    EXPECT_TRUE(StrayFiles().empty()) << testing::PrintToString(StrayFiles());
}

TEST_F(UpdateLoopback, HostileEntriesWriteNothingOutsideAndRunNothing)
{
    InitUSoftwareUpdate();
    struct Hostile {
        const char* name;
        std::string url;
        std::string item;
        const char* served; // a signed archive holding A.app at this name
        bool handled;       // the check completes
        bool installs;
    };
    const std::string other = "https://127.0.0.1:" + std::to_string(fServer->Port());
    const std::vector<Hostile> cases = {
        {"otherHost", other + "/a.tar.gz", "A.app", "a.tar.gz", true, false},
        {"otherPort", "https://localhost:1/a.tar.gz", "A.app", nullptr, true, false},
        {"otherScheme", "http://localhost:" + std::to_string(fServer->Port()) + "/a.tar.gz", "A.app", nullptr, true,
         false},
        {"addressInQuery", other + "/a.tar.gz?u=" + Base() + "/", "A.app", nullptr, true, false},
        {"quoteName", Base() + "/a\";id>x;\".tar.gz", "A.app", "a\";id>x;\".tar.gz", true, true},
        {"substitutionName", Base() + "/$(id>x).tar.gz", "A.app", "$(id>x).tar.gz", true, true},
        {"emptyName", Base() + "/dl/", "A.app", nullptr, false, false},
        {"dotdotItem", Base() + "/a.tar.gz", "../../x", nullptr, false, false},
        {"dashItem", Base() + "/a.tar.gz", "-rf", nullptr, false, false},
        {"rateItemElsewhere", Base() + "/a.tar.gz", "Zentavo.db", nullptr, false, false},
        {"rateFileElsewhere", Base() + "/Zentavo.db", "Kurse.txt", nullptr, false, false},
        {"rateArchive", Base() + "/a.tar.gz", "Kurse.txt", "a.tar.gz", false, false},
    };
    WriteFile(Version() + "/Zentavo.db", "Daten");
    for (const Hostile& c : cases) {
        if (c.served != nullptr)
            ServeSignedArchive(c.served, "A.app");
        const bool rates = std::string(c.name).starts_with("rate");
        ServeList(Line({rates ? "DATA" : "PRGM", rates ? "KURS" : "INST", "t", c.url, c.item, "v"}));
        fOpened.clear();
        fs::remove_all(Updates());
        Check();
        EXPECT_EQ(gSoftwareUpdateIdler->fCompleted, c.handled) << c.name << " " << gSoftwareUpdateIdler->fLastError;
        if (!c.handled)
            EXPECT_EQ(gSoftwareUpdateIdler->fLastError, kBadUpdateName) << c.name;
        EXPECT_EQ(gSoftwareUpdateIdler->fInstalled, c.installs) << c.name;
        EXPECT_EQ(fOpened.size(), c.installs ? 1u : 0u) << c.name;
        EXPECT_EQ(fReloads, 0) << c.name;
        for (const std::string& place : {Updates(), Version(), fTemp.Path(), fs::current_path().string()})
            EXPECT_FALSE(fs::exists(place + "/x")) << c.name << " ran something in " << place;
        EXPECT_TRUE(StrayFiles().empty()) << c.name << testing::PrintToString(StrayFiles());
        EXPECT_EQ(loopback::ReadWholeFile(Version() + "/Zentavo.db"), "Daten") << c.name;
    }
}

TEST_F(UpdateLoopback, AnArchiveWithMembersOutsideIsNotUnpacked)
{
    InitUSoftwareUpdate();
    ServeSignedArchive("ok.tar.gz", "A.app");
    const std::string work = fTemp.File("make");
    // All three archives in one run of python3, each signed as a good one.
    const std::string made = Python(R"(
import io, tarfile
for kind, name in (("evil-dotdot", "../evil"), ("evil-abs", "/tmp/zentavo-evil-absolute"), ("evil-link", "A.app/out")):
    with tarfile.open(")" + Served() + R"(/" + kind + ".tar.gz", "w:gz") as t:
        info = tarfile.TarInfo("A.app")
        info.type = tarfile.DIRTYPE
        t.addfile(info)
        info = tarfile.TarInfo(name)
        if kind == "evil-link":
            info.type = tarfile.SYMTYPE; info.linkname = "../../.."
            t.addfile(info)
        else:
            info.size = 4; t.addfile(info, io.BytesIO(b"evil"))
print("made")
)");
    ASSERT_NE(made.find("made"), std::string::npos) << made;
    for (const char* evil : {"evil-dotdot", "evil-abs", "evil-link"}) {
        OutputOf("openssl dgst -sha256 -sign '" + work + "/key.pem' -out '" + Served() + "/" + evil + ".tar.gz.sig' '" +
                 Served() + "/" + evil + ".tar.gz'");
        ServeList(Line({"PRGM", "INST", "t", Base() + "/" + evil + ".tar.gz", "A.app", "v"}));
        Check();
        EXPECT_FALSE(gSoftwareUpdateIdler->fCompleted) << evil;
        EXPECT_EQ(gSoftwareUpdateIdler->fLastError, kBadUpdateName) << evil;
        EXPECT_FALSE(fs::exists(Updates() + "/A.app")) << evil;
        EXPECT_FALSE(fs::exists(Version() + "/evil")) << evil;
        EXPECT_FALSE(fs::exists("/tmp/zentavo-evil-absolute")) << evil;
        EXPECT_TRUE(fOpened.empty()) << evil;
    }
}

TEST_F(UpdateLoopback, WithoutKeyOrGoodSignatureNothingIsUnpackedOrLoaded)
{
    InitUSoftwareUpdate();
    ServeSignedArchive("a.tar.gz", "A.app");
    WriteFile(Served() + "/Kurse.txt", "USD\t1,1\r");
    WriteFile(Version() + "/Kurse.txt", "alt");
    const std::string key = fPreferences->fTexts[std::string(kPrefPublicKey)];
    auto sign = [&](const std::string& name) {
        OutputOf("openssl dgst -sha256 -sign '" + fTemp.File("make") + "/key.pem' -out '" + Served() + "/" + name +
                 ".sig' '" + Served() + "/" + name + "'");
    };
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"noKey", [&] { fPreferences->fTexts[std::string(kPrefPublicKey)] = ""; }},
        {"badSignature",
         [&] {
             WriteFile(Served() + "/a.tar.gz.sig", "kaputt");
             WriteFile(Served() + "/Kurse.txt.sig", "kaputt");
         }},
        {"missingSignature",
         [&] {
             fs::remove(Served() + "/a.tar.gz.sig");
             fs::remove(Served() + "/Kurse.txt.sig");
         }},
        {"otherKey",
         [&] {
             OutputOf("cd '" + fTemp.File("make") +
                      "' && openssl ecparam -name prime256v1 -genkey -noout -out k2.pem && "
                      "openssl ec -in k2.pem -pubout -out p2.pem 2>&1");
             fPreferences->fTexts[std::string(kPrefPublicKey)] = loopback::ReadWholeFile(fTemp.File("make") + "/p2.pem");
         }},
    };
    for (const Case& c : cases) {
        fPreferences->fTexts[std::string(kPrefPublicKey)] = key;
        sign("a.tar.gz");
        sign("Kurse.txt");
        c.spoil();
        ServeList(Line({"PRGM", "INST", "t", Base() + "/a.tar.gz", "A.app", "v"}) +
                  Line({"DATA", "KURS", "t", Base() + "/Kurse.txt", "Kurse.txt", "v"}));
        Check(true, false, false);
        EXPECT_FALSE(gSoftwareUpdateIdler->fCompleted) << c.name;
        if (std::string(c.name) != "missingSignature")
            EXPECT_EQ(gSoftwareUpdateIdler->fLastError, kUpdateSignatureError) << c.name;
        EXPECT_FALSE(fs::exists(Updates() + "/A.app")) << c.name;
        EXPECT_FALSE(fs::exists(Updates() + "/a.tar.gz")) << c.name;
        Check(false, false, true);
        EXPECT_FALSE(gSoftwareUpdateIdler->fCompleted) << c.name;
        EXPECT_EQ(fReloads, 0) << c.name;
        EXPECT_TRUE(fOpened.empty()) << c.name;
    }
    fPreferences->fTexts[std::string(kPrefPublicKey)] = key;
    sign("Kurse.txt");
    Check(false, false, true);
    EXPECT_TRUE(gSoftwareUpdateIdler->fCompleted) << gSoftwareUpdateIdler->fLastError;
    EXPECT_EQ(fReloads, 1);
    EXPECT_EQ(loopback::ReadWholeFile(Version() + "/Kurse.txt"), "USD\t1,1\r");
}

TEST_F(UpdateLoopback, ACancelledQuestionOrALostServerEndsTheCheckWithoutALastDate)
{
    InitUSoftwareUpdate();
    ServeSignedArchive("a.tar.gz", "A.app");
    ServeList(Line({"PRGM", "INST", "Neu", Base() + "/a.tar.gz", "A.app", "9.2"}) +
              Line({"PRGM", "URLB", "Seite", Base() + "/p.html", "", "9.3"}));
    fPreferences->fTexts[std::string(kPrefLastDate)] = "01.12.2026";
    SoftwareUpdateEffects effects;
    effects.openItem = [this](const std::string& path) { fOpened.push_back(path); };
    effects.openPage = [this](const std::string& url) { fPages.push_back(url); };
    effects.alert = [this](int16_t alert, const std::string& p0, const std::string& p1) {
        fAlerts.push_back(alert);
        fAlertTexts.push_back(p0 + "|" + p1);
        return static_cast<int16_t>(alert == kAlertFetchUpdate ? 2 : 1);
    };
    effects.today = [] { return int32_t{2026 * 65536 + 12 * 256 + 16}; };
    SetSoftwareUpdateEffectsForTesting(effects);
    gSoftwareUpdateIdler->RunCheck(true, false, true, true, true);
    EXPECT_FALSE(gSoftwareUpdateIdler->fCompleted);
    EXPECT_EQ(gSoftwareUpdateIdler->fLastError, kUserCancelled);
    EXPECT_EQ(fAlerts, (std::vector<int16_t>{kAlertFetchUpdate, kAlertUpdateFailed}));
    EXPECT_EQ(fAlertTexts.front(), "Neu|9.2");
    EXPECT_TRUE(fPages.empty()) << "nothing after the cancelled entry";
    EXPECT_FALSE(fs::exists(Updates() + "/A.app"));
    EXPECT_EQ(fPreferences->fTexts[std::string(kPrefLastDate)], "01.12.2026");
    EXPECT_EQ(fPreferences->fTexts.count("PRGMSUVersion"), 0u);

    fAlerts.clear();
    fPreferences->fTexts[std::string(kPrefServerURL)] = "https://localhost:1";
    gSoftwareUpdateIdler->RunCheck(true, true, true, true, true);
    EXPECT_FALSE(gSoftwareUpdateIdler->fCompleted);
    EXPECT_EQ(fAlerts, std::vector<int16_t>{kAlertUpdateNoConnection}) << gSoftwareUpdateIdler->fLastError;
    EXPECT_EQ(fPreferences->fTexts[std::string(kPrefLastDate)], "01.12.2026");
}

TEST_F(UpdateLoopback, AFileThatIsNoTarArchiveIsKeptAsItCame)
{
    InitUSoftwareUpdate();
    ServeSignedArchive("a.tar.gz", "A.app");
    WriteFile(Served() + "/Hinweis.gz", "kein Archiv");
    OutputOf("openssl dgst -sha256 -sign '" + fTemp.File("make") + "/key.pem' -out '" + Served() + "/Hinweis.gz.sig' '" +
             Served() + "/Hinweis.gz'");
    ServeList(Line({"INFO", "INST", "t", Base() + "/Hinweis.gz", "Hinweis.gz", "1"}));
    Check();
    EXPECT_TRUE(gSoftwareUpdateIdler->fCompleted) << gSoftwareUpdateIdler->fLastError;
    EXPECT_EQ(loopback::ReadWholeFile(Updates() + "/Hinweis.gz"), "kein Archiv");
    EXPECT_EQ(fOpened, std::vector<std::string>{Updates() + "/Hinweis.gz"});
}

TEST_F(UpdateLoopback, WithoutAServerNoBankDataIsAsked)
{
    fPreferences->fTexts[std::string(kPrefServerURL)] = "";
    auto* controller =
        static_cast<THBCIDataInfoController*>(NewObjectOfClass(&THBCIDataInfoController::ClassRef()));
    controller->InitHBCIDataInfoController();
    controller->fBankCode = "10020030";
    controller->FetchBankData();
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(controller->HasPINTANData());
    controller->Free();
    for (const char* address : {"http://localhost:443", "localhost", "https://", "https://user@localhost/"}) {
        fPreferences->fTexts[std::string(kPrefServerURL)] = address;
        EXPECT_FALSE(ConfiguredUpdateServer()) << address;
    }
}

// One request: the progress window under a fake clock, the stall limit,
// cancel, a second request and an empty body.
TEST_F(UpdateLoopback, ARequestShowsProgressLateAndStopsWhenStalledOrCancelled)
{
    THBCIOutputHandler* const previous = gHBCIOutputHandler;
    uint32_t now = 1000;
    uint32_t step = 0;
    SetToolkitTicksForTesting([&] { return now += step; });
    WriteFile(Served() + "/leer", "");
    WriteFile(Served() + "/voll", std::string(3000, 'd'));
    auto* download = static_cast<TURLDownloadHandler*>(NewObjectOfClass(&TURLDownloadHandler::ClassRef()));
    download->InitURLDownloadHandler();
    auto code = [&](const std::function<void()>& run) {
        try {
            run();
        } catch (...) {
            return CaughtFailure(std::current_exception()).error;
        }
        return 0;
    };
    bool shown = false;
    int32_t nested = 0;
    SetHTTPSRequestObserverForTesting([&](THTTPSRequestOutputHandler& handler, int32_t state) {
        shown = shown || handler.fShown;
        if (state == 2 && nested == 0)
            nested = code([&] { mm::DisposeHandle(download->DownloadToHandle(Base() + "/voll")); });
    });
    mm::Handle body = nullptr;
    EXPECT_EQ(code([&] { body = download->DownloadToHandle(Base() + "/leer"); }), 0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(mm::GetHandleSize(body), 0);
    mm::DisposeHandle(body);
    EXPECT_FALSE(shown) << "no window within a second";
    EXPECT_EQ(nested, kRequestBusy);

    shown = false;
    download->fShowAtOnce = true;
    EXPECT_EQ(code([&] { mm::DisposeHandle(download->DownloadToHandle(Base() + "/voll")); }), 0);
    EXPECT_TRUE(shown) << "shown at once";
    download->fShowAtOnce = false;

    step = 30; // every look at the clock is half a second later
    shown = false;
    EXPECT_EQ(code([&] { mm::DisposeHandle(download->DownloadToHandle(Base() + "/voll")); }), 0);
    EXPECT_TRUE(shown) << "a slow request shows its window";

    step = 0;
    SetHTTPSRequestObserverForTesting([&](THTTPSRequestOutputHandler&, int32_t state) {
        if (state == 2)
            step = 2000; // from now on the server seems to stall
    });
    EXPECT_EQ(code([&] { mm::DisposeHandle(download->DownloadToHandle(Base() + "/stall")); }), kRequestStalled);
    EXPECT_FALSE(IsHTTPSRequestRunning());

    step = 0;
    SetHTTPSRequestObserverForTesting([&](THTTPSRequestOutputHandler& handler, int32_t state) {
        if (state == 2 && handler.fIndicator != nullptr && handler.fIndicator->fDialog != nullptr)
            handler.fIndicator->fDialog->fDismissed = true;
    });
    download->fShowAtOnce = true;
    EXPECT_EQ(code([&] { mm::DisposeHandle(download->DownloadToHandle(Base() + "/stall")); }), kUserCancelled);
    EXPECT_EQ(gHBCIOutputHandler, previous) << "the previous handler is back";
    download->Free();
}

// What a person sees: the settings window after a check made from it, and
// the progress window of a download that takes its time.
TEST_F(UpdateLoopback, TheSettingsWindowReportsAManualCheckAndASlowDownloadShowsItsProgress)
{
    InitUSoftwareUpdate();
    ServeSignedArchive("a.tar.gz", "A.app");
    WriteFile(Served() + "/Kurse.txt", "USD\t1,1\r");
    OutputOf("openssl dgst -sha256 -sign '" + fTemp.File("make") + "/key.pem' -out '" + Served() + "/Kurse.txt.sig' '" +
             Served() + "/Kurse.txt'");
    ServeList(Line({"DATA", "KURS", "Kurse", Base() + "/Kurse.txt", "Kurse.txt", "d1"}));
    // The interval's menu comes from the application's own resource file,
    // as in the program; a fixture file opened earlier stands in otherwise.
    const int16_t application = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
    const int16_t savedApplication = GetAppResFile();
    const int16_t previous = res::CurResFile();
    auto takeApplicationFile = [&](int16_t file) {
        res::UseResFile(file);
        ToolboxStartup();
        res::UseResFile(previous);
    };
    takeApplicationFile(application);
    gSoftwareUpdateIdler->fLastCheck = -1; // as at the program's start: never checked
    ASSERT_EQ(FailureRaisedBy([] { gSoftwareUpdateIdler->ShowSettingsWindow(); }), 0);
    TWindow* window = gSoftwareUpdateIdler->fSettingsWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(fPreferences->fFlags[std::string(kPrefConfigured)]);
    auto text = [&](const char (&id)[5]) {
        std::string shown;
        if (auto* field = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC(id))))
            field->GetText(shown);
        return shown;
    };
    EXPECT_EQ(text("SURL"), Base());
    EXPECT_EQ(text("sINF"), res::GetIndString(kSoftwareUpdateTexts, 5));
    TView* button = window->FindSubView(ui::FourCC("MUPD"));
    ASSERT_NE(button, nullptr);
    button->GetWindow()->FindSubView(ui::FourCC("DLOG"))->DoEvent(button, 3);
    EXPECT_TRUE(gSoftwareUpdateIdler->fCompleted) << gSoftwareUpdateIdler->fLastError;
    std::string last = res::GetIndString(kSoftwareUpdateTexts, 4);
    last.replace(last.find("^0"), 2, "16.12.2026");
    EXPECT_EQ(text("sINF"), last + " " + res::GetIndString(kSoftwareUpdateTexts, 7));
    SaveToolkitArtefact(GrabToolkitWindow(window), "software-update-settings.png");
    window->Close();
    takeApplicationFile(savedApplication);
    EXPECT_EQ(gSoftwareUpdateIdler->fSettingsWindow, nullptr);
    EXPECT_EQ(fPreferences->fShorts[std::string(kPrefTurnus)], 2);

    uint32_t now = 1000;
    SetToolkitTicksForTesting([&] { return now += 40; });
    bool grabbed = false;
    SetHTTPSRequestObserverForTesting([&](THTTPSRequestOutputHandler& handler, int32_t state) {
        if (state == 4 && handler.fShown && !grabbed && handler.fIndicator != nullptr) {
            auto* progress = static_cast<TWindow*>(handler.fIndicator->fDialog->GetWindow());
            SaveToolkitArtefact(GrabToolkitWindow(progress), "download-progress.png");
            grabbed = true;
        }
    });
    WriteFile(Served() + "/gross", std::string(200000, 'g'));
    auto* download = static_cast<TURLDownloadHandler*>(NewObjectOfClass(&TURLDownloadHandler::ClassRef()));
    download->InitURLDownloadHandler();
    mm::DisposeHandle(download->DownloadToHandle(Base() + "/gross"));
    download->Free();
    EXPECT_TRUE(grabbed);
}

// Answers written by plistlib, read through the controller's getters.
TEST_F(UpdateLoopback, BankDataAnswersGiveTheirValues)
{
    const std::string out = Python(R"(
import plistlib, sys
folder = ")" + Served() + R"("
def write(name, value):
    with open(folder + "/" + name, "wb") as f:
        plistlib.dump(value, f)
write("both", {"RDH": {"URL": "hbci.bank.example", "Version": 300, "Benutzerkennung": "KNR", "Kunden-ID": "",
                       "BLZ": "10020030", "Hinweis": ""},
               "PIN": {"URL": "https://fints.bank.example/", "Version": 300, "Benutzerkennung": "Anmeldename",
                       "Kunden-ID": "Kundennummer", "BLZ": "10020000", "Hinweis": "<b>Bitte</b> beachten",
                       "mitSignatur": True}})
write("pin", {"PIN": {"URL": "https://x/", "Version": "300", "mitSignatur": False, "Hinweis": "x" * 256}})
write("array", ["RDH", "PIN"])
open(folder + "/noxml", "w").write("RDH=1")
print("made")
)");
    ASSERT_NE(out.find("made"), std::string::npos) << out;
    auto* controller =
        static_cast<THBCIDataInfoController*>(NewObjectOfClass(&THBCIDataInfoController::ClassRef()));
    controller->InitHBCIDataInfoController();
    controller->fBankCode = "10020030";
    EXPECT_EQ(controller->QueryPath(), "/cgi-bin/HBCIData.cgi?BLZ=10020030");
    WriteFile(Served() + "/cgi-bin/HBCIData.cgi", loopback::ReadWholeFile(Served() + "/both"));
    controller->FetchBankData();
    EXPECT_EQ(Requests(), std::vector<std::string>{"/cgi-bin/HBCIData.cgi?BLZ=10020030"});
    EXPECT_TRUE(controller->HasRDHData());
    EXPECT_TRUE(controller->HasPINTANData());
    EXPECT_EQ(controller->GetText("PIN", "URL"), "https://fints.bank.example/");
    EXPECT_EQ(controller->GetNumber("RDH", "Version"), 300);
    EXPECT_EQ(controller->GetNumberText("PIN", "Version"), "300");
    EXPECT_TRUE(controller->GetFlag("PIN", "mitSignatur"));
    EXPECT_FALSE(controller->GetFlag("RDH", "mitSignatur"));
    mm::Handle description = controller->BuildDescription();
    const std::string text(*description, mm::GetHandleSize(description));
    mm::DisposeHandle(description);
    auto item = [](int16_t n) { return res::GetIndString(kHBCIDataInfoTexts, n); };
    EXPECT_EQ(text.front(), '\r');
    EXPECT_NE(text.find(item(1)), std::string::npos);
    EXPECT_EQ(text.find("Bankleitzahl: 10020030"), std::string::npos) << "the asked bank code is not listed";
    EXPECT_NE(text.find("10020000"), std::string::npos) << "a different one is";
    EXPECT_NE(text.find(item(11)), std::string::npos);

    auto take = [&](const char* name) {
        const std::string bytes = loopback::ReadWholeFile(Served() + "/" + name);
        controller->TakeAnswer(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    };
    take("pin");
    EXPECT_FALSE(controller->HasRDHData());
    EXPECT_TRUE(controller->HasPINTANData());
    EXPECT_EQ(controller->GetNumber("PIN", "Version"), 0) << "a version as a string reads as 0";
    EXPECT_EQ(controller->GetText("PIN", "Hinweis"), "") << "more than 255 bytes read as missing";
    description = controller->BuildDescription();
    const std::string pinOnly(*description, mm::GetHandleSize(description));
    mm::DisposeHandle(description);
    EXPECT_NE(pinOnly.find(item(2)), std::string::npos);
    EXPECT_NE(pinOnly.find(item(12)), std::string::npos);
    // The window: the bank code in its head, the note's markup converted.
    take("both");
    std::string shown, head;
    {
        bridgetest::DialogSteps steps({[&](TWindow& window, TDialogView& dialog) {
            if (auto* view = dynamic_cast<TTEView*>(window.FindSubView(ui::FourCC("TEXT")))) {
                mm::Handle all = view->GetTextHandle();
                shown.assign(*all, static_cast<size_t>(mm::GetHandleSize(all)));
                mm::DisposeHandle(all);
            }
            if (auto* intro = dynamic_cast<TStaticText*>(window.FindSubView(ui::FourCC("intr")))) {
                intro->GetText(head);
                dialog.SubstituteParameters(head);
            }
            SaveToolkitArtefact(GrabToolkitWindow(&window), "bank-access-data.png");
            dialog.Dismiss(ui::FourCC("OK  "));
        }});
        controller->ShowDescription(nullptr);
    }
    EXPECT_NE(head.find("10020030"), std::string::npos) << head;
    EXPECT_NE(shown.find("Bitte beachten"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("<b>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("fints.bank.example"), std::string::npos) << shown;
    for (const char* none : {"array", "noxml"}) {
        take(none);
        EXPECT_FALSE(controller->HasRDHData()) << none;
        EXPECT_EQ(controller->GetText("RDH", "URL"), "") << none;
        description = controller->BuildDescription();
        EXPECT_EQ(std::string(*description, mm::GetHandleSize(description)), "\r" + item(13)) << none;
        mm::DisposeHandle(description);
    }
    controller->Free();
}

} // namespace bridge_software_update_test
