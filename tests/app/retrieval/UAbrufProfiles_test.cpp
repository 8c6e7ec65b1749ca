// Bank profiles over temporary script, profile and archive folders: the
// bank-code patterns of file names, the preparation for an account with its
// stored status, the archive cut into a profile or the marker, script names
// from a profile that point elsewhere, and the hooks for fields and kernel
// objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <unistd.h>

#include "AbrufDocumentTestSupport.h"
#include "UAbrufScripts.h"
#include "UGenericObjects.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIOutputStatements.h"
#include "UInStreams.h"
#include "UKonto.h"
#include "UMT940Stream.h"
#include "cf/Preferences.h"
#include "files/FileSpecs.h"

// The tests drive the base fixture's document against folders created for each test, and the three
// global folder references are pointed there for its duration. Input goes in as small scripts,
// either as files that a preparation finds by bank code or compiled straight into the document's
// profile script. Scripts leave their traces in numbered variables, so a test reads those next to
// the returned status: Fertig comes back as 1, Warnung as 24. Kernel object answers, the data
// centre lookup and the preferences outlive the fixture, so the tests that set them also reset
// them.
void InstallSWIFTObjectFactories();

namespace abrufprofiletest {

using namespace abrufdoctest;

class ProfileTest : public AbrufDocumentTest {
public:
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here.
        // fRoot then stays empty, which tells TearDown that the global folders were never
        // redirected.
        if (IsSkipped())
            return;
        // The process number keeps test programs running side by side apart. Within one process
        // the path repeats from test to test, so leftovers are removed before the folders are
        // made.
        fRoot = std::filesystem::temp_directory_path() / ("abruf-profile-" + std::to_string(getpid()));
        std::filesystem::remove_all(fRoot);
        for (const char* folder : {"Skripte", "Profile", "Profilarchive", "aussen"})
            std::filesystem::create_directories(fRoot / folder);
        // Saved before the overwrite below, in the order script, profile, archive; TearDown
        // restores by the same indexes.
        fSaved = {gScriptFolder, gProfileFolder, gProfileArchiveFolder};
        gScriptFolder = {0, files::FolderID((fRoot / "Skripte").string())};
        gProfileFolder = {0, files::FolderID((fRoot / "Profile").string())};
        gProfileArchiveFolder = {0, files::FolderID((fRoot / "Profilarchive").string())};
        InstallAbrufScriptEngine();
        // Files in the script and archive folders are written scrambled, while the profiles
        // further down are plain text. These two stubs end with Fertig, so a test's own profile
        // decides what is observed.
        Put("Skripte", "MT940Import", Scrambled("start return Fertig"));
        Put("Skripte", "HBCI", Scrambled("return Fertig"));
    }
    void TearDown() override
    {
        // With an empty root fSaved holds only default values, and restoring from it would wipe
        // the real folder references.
        if (!fRoot.empty()) {
            gScriptFolder = fSaved[0];
            gProfileFolder = fSaved[1];
            gProfileArchiveFolder = fSaved[2];
            std::filesystem::remove_all(fRoot);
        }
        AbrufDocumentTest::TearDown();
    }
    // Binary mode keeps scrambled bytes unchanged. The temporary stream closes at the end of the
    // statement, so the file is complete before the next call reads it, and an existing file of
    // that name is replaced.
    void Put(const char* folder, const std::string& name, const std::string& bytes)
    {
        std::ofstream(fRoot / folder / name, std::ios::binary) << bytes;
    }
    // Runs one preparation on the shared account after giving it the bank code. The flag starts
    // false and is copied out on every call, so a true left in the caller's variable by an earlier
    // call cannot survive.
    int16_t Prepare(int32_t bank, int16_t mode, bool* made = nullptr)
    {
        fAccount->SetBLZ(bank);
        bool profileMade = false;
        const int16_t status = fDocument->PrepareForAccount(fAccount, profileMade, mode);
        if (made != nullptr)
            *made = profileMade;
        return status;
    }
    std::filesystem::path fRoot;
    std::array<DataFolderRef, 3> fSaved{};
};

// A match counts all eight places, wildcards included: 3xx500xx against 37050099 compares 3, 5, 0,
// 0 and lets the four x places pass, giving 8. The pattern must follow the first underscore and be
// eight places long, so a_b_37050099 and the seven-place 3xx500x give 0. Only x is a wildcard; y
// is not.
TEST_F(ProfileTest, FileNamesMatchBankCodesByPattern)
{
    const struct {
        const char* name;
        const char* code;
        int16_t match;
    } cases[] = {
        {"Bank_3xx500xx_P", "37050099", 8}, {"Bank_3xx500xx_P", "30050000", 8}, {"Bank_3xx500xx_P", "47050099", 0},
        {"Bank_3xx500xx_P", "37060099", 0}, {"Bank_3xx500xx_P", "37051099", 0}, {"Bank_3xx500xx_P", "37050109", 0},
        {"Bank3xx500xx", "37050099", 0},     {"Bank_3xx500x", "37050099", 0},    {"a_b_37050099", "37050099", 0},
        {"_10020030", "10020030", 8},        {"X_1002003y", "10020030", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fDocument->MatchProfileName(c.name, c.code), c.match) << c.name << " " << c.code;
    Put("Profile", "b_10020030_P", "");
    Put("Profile", "a_1002xxxx_P", "");
    Put("Profile", "c_2002xxxx_P", "");
    // Both the a_ and the b_ file match with 8. The expected one comes first by name, although the
    // other spells out every digit.
    EXPECT_EQ(fDocument->FindProfileFile("10020030", gProfileFolder.folderID), "a_1002xxxx_P");
    EXPECT_EQ(fDocument->FindProfileFile("30020030", gProfileFolder.folderID), "");
}

TEST_F(ProfileTest, ASecondPreparationForTheBankAnswersTheStoredStatus)
{
    // Zahl65 is variable 65, so inc counts the runs of the profile. The status alone could not
    // tell a stored answer from a second run.
    Put("Profile", "Bank_10020030_P", "inc Zahl65 return Fertig");
    EXPECT_EQ(Prepare(10020030, 2), 1);
    EXPECT_EQ(fDocument->GetVariable(65), "1");
    EXPECT_EQ(Prepare(10020030, 2), 1);
    EXPECT_EQ(fDocument->GetVariable(65), "1") << "the profile ran once";
    // The counter goes on from the first bank's 1, so one run of this profile makes it 2 and a
    // repeated run would make it 3.
    Put("Profile", "Bank_20020030_P", "inc Zahl65 return Warnung");
    EXPECT_EQ(Prepare(20020030, 2), 24);
    EXPECT_EQ(Prepare(20020030, 2), 24) << "the first status again";
    EXPECT_EQ(fDocument->GetVariable(65), "2");
    EXPECT_EQ(Prepare(0, 2), 21) << "no bank code";
    EXPECT_EQ(Prepare(30020030, 0), 21) << "no profile outside the two run modes";
    EXPECT_EQ(fDocument->GetAccount(), nullptr) << "the account was current only during the call";
}

TEST_F(ProfileTest, AnArchiveSectionBecomesTheProfileAndAMissingOneTheMarker)
{
    // A section starts with its bank code and name in braces, and both go into the profile's file
    // name: {10020030 Profil} becomes Profil_10020030_P.
    Put("Profilarchive", "Archiv_x00xxxxx",
        Scrambled("{10020030 Profil}inc Zahl65 return Fertig{50010060 Anderes}return Fehler"));
    bool made = false;
    EXPECT_EQ(Prepare(10020030, 2, &made), 1);
    EXPECT_TRUE(made);
    EXPECT_TRUE(std::filesystem::exists(fRoot / "Profile" / "Profil_10020030_P"));
    EXPECT_EQ(fDocument->GetVariable(65), "1");

    // The archive's x00xxxxx also fits 30040050, but no section carries that code. The result is
    // an empty file under the marker's name, and the preparation still ends with 1.
    EXPECT_EQ(Prepare(30040050, 2, &made), 1);
    EXPECT_TRUE(made);
    const auto marker = fRoot / "Profile" / "Kein BTX_30040050_P";
    ASSERT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(std::filesystem::file_size(marker), 0u);
    EXPECT_EQ(Prepare(30040050, 1, &made), 1);
    EXPECT_FALSE(made) << "the marker is found; no further extraction";
}

TEST_F(ProfileTest, AProfileNamesOnlyScriptsInsideTheScriptFolder)
{
    Put("aussen", "fremd", "return Fertig");
    // The link's name lies inside the script folder and only its target lies outside, so a
    // comparison of the path text alone would accept it.
    std::filesystem::create_symlink(fRoot / "aussen" / "fremd", fRoot / "Skripte" / "verweis");
    Put("Skripte", "Eigen", Scrambled("return Fertig"));
    const struct {
        std::string name;
        int16_t status;
    } cases[] = {
        {"Eigen", 1},
        {"../aussen/fremd", 21},
        {(fRoot / "aussen" / "fremd").string(), 21},
        {"/etc/passwd", 21},
        {"verweis", 21},
        {"..", 21},
    };
    // Each case gets its own bank code, starting at 40000001, so a stored status from the case
    // before cannot answer for it.
    int32_t bank = 40000000;
    for (const auto& c : cases) {
        ++bank;
        Put("Profile", "P_" + std::to_string(bank) + "_P", "set Profilname \"" + c.name + "\" return Fertig");
        EXPECT_EQ(Prepare(bank, 0), c.status) << c.name;
    }
}

TEST_F(ProfileTest, FieldHooksRunTheirLabelsWithTheTrace)
{
    // Two-digit labels take positive subfields, so 5 looks for _05. A negative number selects a
    // letter, so -2 looks for _b and is traced as "2. Unterfeld".
    fDocument->fProfileScript = CompileScriptText(fDocument, "Profil",
                                                  "_MT940Feld86_05 set Text1 \"f86\" return Fertig "
                                                  "_MT940Feld61_b set Text2 \"f61\" return Warnung "
                                                  "_MT940FeldNS_12 return Fertig");
    fDocument->SetVariable(135, "true");
    // The stream reader names the fields by their tags.
    EXPECT_EQ(MT940FieldHookGroup(kTagNS), 0);
    EXPECT_EQ(MT940FieldHookGroup(kTag86), 1);
    EXPECT_EQ(MT940FieldHookGroup(kTag61), 2);
    EXPECT_EQ(MT940FieldHookGroup(kTag25), -1);
    EXPECT_TRUE(fDocument->RunFieldHook(MT940FieldHookGroup(kTag86), 5));
    // The procedure does run and sets Text2, as variable 31 shows below; only its ending with
    // Warnung makes the answer false.
    EXPECT_FALSE(fDocument->RunFieldHook(2, -2)) << "status 24 is not handled";
    EXPECT_TRUE(fDocument->RunFieldHook(0, 12));
    EXPECT_FALSE(fDocument->RunFieldHook(1, 6)) << "no such label";
    EXPECT_EQ(fDocument->GetVariable(30), "f86");
    EXPECT_EQ(fDocument->GetVariable(31), "f61");
    const auto lines = TakeProtocol();
    std::vector<std::string> traces;
    // Other protocol lines are filtered out by level and by the leading word. Four hooks were
    // called but three traces are expected, since the missing label 06 leaves none.
    for (const auto& line : lines)
        if (line.level == 0 && line.text.rfind("Lese", 0) == 0)
            traces.push_back(line.text);
    EXPECT_EQ(traces, (std::vector<std::string>{"Lese MT940-Feld 86, Unterfeld 05", "Lese MT940-Feld 61, 2. Unterfeld",
                                                "Lese MT940-Feld NS, Unterfeld 12"}));
}

// The object's class code as the hooks' labels spell it.
std::string ClassText(GOHandle object)
{
    const GOCode code = GOGetType(object, GOCodeOf("clas"));
    std::string text;
    // Takes the highest byte first, with shifts of 24, 16, 8 and 0: 0x6D393430 gives "m940". The
    // unsigned cast keeps a set top bit from being extended by the shift.
    for (int i = 0; i < 4; ++i)
        text.push_back(static_cast<char>((static_cast<uint32_t>(code) >> (24 - 8 * i)) & 0xFF));
    return text;
}

TEST_F(ProfileTest, ClassAndMapHooksOnKernelObjects)
{
    InstallSWIFTObjectFactories();
    const GOHandle statement = GONewObject(GOCodeOf("m940"), GOCodeOf("m940"), 0);
    // The labels are built from the class code the object reports, so they do not depend on it
    // being the same as the code passed to GONewObject.
    const std::string clas = ClassText(statement);
    GOSetString(statement, GOCodeOf("kred"), "10020030");
    const struct {
        const char* status;
        int32_t result;
    } cases[] = {{"Fertig", 0}, {"Hinweis", 0}, {"Fehler", -32545}};
    for (const auto& c : cases) {
        const std::string text = "_pre" + clas + " copy _kred Text5 return " + c.status + " _map" + clas +
                                 "kred set Text1 \"gemappt\" return " + c.status;
        fDocument->fProfileScript = CompileScriptText(fDocument, "Profil", text);
        // 77 is no real object; it is a recognisable value that must come back after the hook has
        // made the statement current.
        fDocument->fGenericObject = 77;
        // Text5 is variable 34. Clearing it keeps the copy from the previous round from satisfying
        // the check.
        fDocument->SetVariable(34, "");
        EXPECT_EQ(fDocument->RunClassHook(statement, false), c.result) << c.status;
        EXPECT_EQ(fDocument->GetVariable(34), "10020030") << "the object was current in the hook";
        EXPECT_EQ(fDocument->fGenericObject, 77u) << "the current object is restored";
        EXPECT_EQ(fDocument->RunClassHook(statement, true), 0) << "no _post label";
        std::string value;
        EXPECT_EQ(fDocument->RunMapHook(statement, GOCodeOf("kred"), value), c.result);
        // Result and value are separate: Hinweis also returns 0, yet only Fertig lets the mapped
        // text through. After the other two the field's own text stands.
        EXPECT_EQ(value, std::string(c.status) == "Fertig" ? "gemappt" : "10020030") << c.status;
        fDocument->fProfileScript->Free();
        // The pointer must not outlive the freed script, and the check after the loop needs the
        // document without a profile script.
        fDocument->fProfileScript = nullptr;
    }
    std::string value;
    EXPECT_EQ(fDocument->RunMapHook(statement, GOCodeOf("kred"), value), 0);
    EXPECT_EQ(value, "10020030") << "without a profile script the field's own text";
    fDocument->fGenericObject = 0;
    GODeleteObject(statement);
}

// The kernel's offer of an object's text, its notice after the object is
// filled and its question for a mapped value come to the program's output
// handler as requests; the program's answers run the current document's
// hooks with the object current.
TEST_F(ProfileTest, TheKernelsObjectRequestsRunTheCurrentDocumentsHooks)
{
    InstallSWIFTObjectFactories();
    const GOHandle statement = GONewObject(GOCodeOf("m940"), GOCodeOf("m940"), 0);
    const std::string clas = ClassText(statement);
    GOSetString(statement, GOCodeOf("kred"), "10020030");
    fDocument->fProfileScript = CompileScriptText(fDocument, "Profil",
                                                  "_pre" + clas + " copy _kred Text5 return Fertig "
                                                  "_post" + clas + " set Text4 \"nach\" return Fehler "
                                                  "_map" + clas + "kred set Text1 \"gemappt\" return Fertig");
    auto* handler = static_cast<THBCIOutputHandler*>(NewObjectOfClass(&THBCIOutputHandler::ClassRef()));
    handler->InitHBCIOutputHandler();
    HBCICallbackRecord request{};
    request.goObject.object = reinterpret_cast<void*>(statement);
    // The text carries its length in front: 5 for the characters :20:X. The hex escape ends at the
    // colon, which is no hex digit.
    const unsigned char text[] = "\x05:20:X";
    request.goObject.text = text;
    // A start value other than 0 shows that the answer really wrote the 0 expected below.
    request.goObject.value = 9;
    EXPECT_EQ(handler->GOObjectCallback(request), -1) << "nothing answers before the program installs its answers";

    InstallGenericObjectAnswers();
    EXPECT_EQ(handler->GOObjectCallback(request), 0);
    EXPECT_EQ(request.goObject.value, 0) << "the procedure took no characters, so the object reads its text itself";
    EXPECT_EQ(fDocument->fCallbackText, ":20:X");
    EXPECT_EQ(fDocument->GetVariable(34), "10020030") << "the object was current in its _pre procedure";
    EXPECT_EQ(handler->GOObjectNotify(request), -32545) << "the _post procedure ended with Fehler";
    EXPECT_EQ(fDocument->GetVariable(33), "nach");
    HBCICallbackRecord mapped{};
    mapped.goMappedValue.object = reinterpret_cast<void*>(statement);
    mapped.goMappedValue.fieldCode = GOCodeOf("kred");
    EXPECT_EQ(handler->GOGetMappedValue(mapped), 0);
    // The mapped value is also length-prefixed: byte 0 holds the count and the characters start at
    // byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.goMappedValue.mapped + 1), mapped.goMappedValue.mapped[0]),
              "gemappt");
    EXPECT_EQ(fDocument->fGenericObject, 0u) << "the current object is restored after each request";

    // The answers are not tied to this handler, so they are cleared for later tests; the check
    // above for -1 relies on none being installed.
    SetGenericObjectAnswers({});
    handler->Free();
    GODeleteObject(statement);
}

TEST_F(ProfileTest, AppendToVariableAndTheDocumentCommand)
{
    // Trailing blanks are cut before appending, and a text of blanks alone adds neither characters
    // nor a separator. Only "eins" and "zwei" remain, joined by a carriage return.
    fDocument->AppendToVariable(30, "eins  ");
    fDocument->AppendToVariable(30, "   ");
    fDocument->AppendToVariable(30, "zwei");
    EXPECT_EQ(fDocument->GetVariable(30), "eins\rzwei");
    fDocument->RunDocumentCommand(108, "nichts");
    EXPECT_EQ(fDocument->GetRingBuffer()->Count(), 0);
    // Command 109 puts the six characters of "puffer" into the ring buffer, whereas 108 before it
    // left the buffer empty.
    fDocument->RunDocumentCommand(109, "puffer");
    EXPECT_EQ(fDocument->GetRingBuffer()->Count(), 6);
}

TEST_F(ProfileTest, TheParserVersionComesFromThePreferencesWithAndWithoutTheDataCentre)
{
    // The number found for the bank is appended to the general key, so 17 leads to
    // ZVMT940ParserVersion17. A result of 0 stands for no data centre and leaves the general key
    // in charge.
    SetAbrufDataCentreForTesting([](std::string_view bank) { return bank == "10020030" ? 17 : 0; });
    cf::Preferences& preferences = cf::Preferences::Application();
    preferences.Set("ZVMT940ParserVersion", int16_t{3});
    preferences.Set("ZVMT940ParserVersion17", int16_t{5});
    EXPECT_EQ(Prepare(10020030, 2), 1);
    EXPECT_EQ(fDocument->fDataCentre, 17);
    EXPECT_EQ(fDocument->GetVariable(209), "5") << "the data centre's key wins";
    EXPECT_EQ(Prepare(20020030, 2), 1);
    EXPECT_EQ(fDocument->GetVariable(209), "3");
    preferences.Set("ZVMT940ParserVersion17", int16_t{0});
    EXPECT_EQ(Prepare(10020030, 1), 1);
    EXPECT_EQ(fDocument->GetVariable(209), "3") << "a zero for the data centre leaves the general one";
    // With both keys gone the version falls back to 0. The removal also keeps the values out of
    // later tests, as the preferences belong to the whole application.
    preferences.Remove("ZVMT940ParserVersion");
    preferences.Remove("ZVMT940ParserVersion17");
    EXPECT_EQ(Prepare(20020030, 1), 1);
    EXPECT_EQ(fDocument->GetVariable(209), "0");
    SetAbrufDataCentreForTesting({});
}

TEST_F(ProfileTest, TheShippedScriptsCompileAndEndWell)
{
    const std::filesystem::path folder = std::filesystem::path(zentavo_test_paths::TestDataDir()) / ".." / ".." / "resources" / "scripts";
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // Directory iteration has no defined order, and binary_search needs sorted names.
    std::sort(names.begin(), names.end());
    // The indexed name list counts from 1.
    for (int16_t i = 1; i <= 13; ++i)
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), res::GetIndString(kAbrufScriptNames, i))) << i;
    for (const std::string& name : {std::string("HBCI"), std::string("MT940Import")})
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name)) << name;
    for (const std::string& name : names) {
        std::ostringstream bytes;
        bytes << std::ifstream(folder / name, std::ios::binary).rdbuf();
        // Each script is scrambled into the test's folder just before it runs, and the two stubs
        // from SetUp are replaced when their names come up. All scripts run in the same document,
        // in name order.
        Put("Skripte", name, Scrambled(bytes.str()));
        EXPECT_EQ(fDocument->RunScriptFile(name, 0, true, false), 1) << name;
    }
}

} // namespace abrufprofiletest
