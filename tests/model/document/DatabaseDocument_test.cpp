// The whole-database document: its frame and sections as tables, the
// users each export holds, the encrypted values against openssl, the
// writing that leaves the old file until the new one is complete (also
// when killed at seeded moments or stopped by a power loss at any step), the
// identifier records whose signature id only grows, and the import's edge
// cases.
#include <gtest/gtest.h>

#include <optional>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "DocumentTestSupport.h"
#include "FileStepTestTools.h"
#include "ui/AppleEvents.h"
#include "HBCICryptEntries.h"
#include "ProgramOutput.h"

namespace databasedocumenttest {

using namespace doctest;

// A cancel is told by error 0 together with the cancel message, so both parts have to match.
// FailureOf's "nothing thrown" value, error -1, therefore does not pass as a cancel.
bool IsCancel(const TMAException& failure) { return failure.error == 0 && failure.message == kXMLCancelMessage; }

// Turns what the body throws into a value the tests can compare. A body that ends normally gives
// error -1, so -1 means success wherever a test looks at the result.
TMAException FailureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        // The exception is taken inside the handler, because std::current_exception() is null once
        // the handler has ended.
        return CaughtFailure(std::current_exception());
    }
    return TMAException{-1, -1};
}

// Counts the places where the text occurs, overlapping ones included, as the next search starts
// one character after the last hit: "aa" in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class DocumentFrame : public DocumentTest {};

TEST_F(DocumentFrame, HeaderRootAndSectionsComeInTheDocumentsOrder)
{
    // These three records give the user text and identifier sections something to hold, while no
    // account entry is stored, so the account container is expected empty.
    StoreUserText(fAnna->GetID(), 1, "Notiz A");
    StoreUserText(fBerta->GetID(), 1, "Notiz B");
    StoreAccessID(280, 10020030, "KENNUNG", "SYS", "4");
    const std::string document = Export();
    const std::vector<std::string> lines = Lines(document);
    // Stops the test on a short document, since the lines below index the first two lines and take
    // the last one.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>");
    EXPECT_EQ(lines[1], "\t<Zentavo>");
    EXPECT_EQ(lines.back(), "\t</Zentavo>");
    // The well-formedness check needs xmllint and is passed over without it; the comparisons that
    // follow run in either case.
    if (importtest::HaveXmllint())
        EXPECT_EQ(xmltest::XmllintComplaint(document), "");

    const std::vector<std::string> children = RootChildren(document);
    // Without three children the range up to begin() + 3 below would run past the end.
    ASSERT_GE(children.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(children.begin(), children.begin() + 3),
              (std::vector<std::string>{"Programmversion", "Formatversion", "fusg"}));
    EXPECT_NE(document.find("<Programmversion>9.1</Programmversion>"), std::string::npos);
    EXPECT_NE(document.find("<Formatversion>1</Formatversion>"), std::string::npos);
    EXPECT_NE(document.find("<fusg>7</fusg>"), std::string::npos);
    // The sections after the header values, each once, in this order.
    const std::vector<std::string> order{"benutzer", "Zugangskennung", "Kontoeintraege", "Benutzertext"};
    // Index of the section found last. Each search starts there, so a section that stands before
    // its predecessor is not found and the test stops with its name. Starting on the found element
    // itself does no harm, as the names in the list differ.
    size_t last = 0;
    for (const std::string& name : order) {
        const auto at = std::find(children.begin() + static_cast<long>(last), children.end(), name);
        ASSERT_NE(at, children.end()) << name;
        last = static_cast<size_t>(at - children.begin());
    }
    // Without the banks flag: no bank directory version and no bank.
    EXPECT_EQ(std::count(children.begin(), children.end(), "Bankleitzahlenversion"), 0);
    EXPECT_EQ(std::count(children.begin(), children.end(), "Bank"), 0);
    // The KONT container stands even when empty; no account has entries.
    EXPECT_EQ(std::count(children.begin(), children.end(), "Kontoeintraege"), 1);
    EXPECT_EQ(std::count(children.begin(), children.end(), "Kontobuch"), 0);
    // The identifier record with its five children, the signature id in clear.
    EXPECT_NE(document.find("<Land>280</Land>"), std::string::npos);
    EXPECT_NE(document.find("<Bankleitzahl>10020030</Bankleitzahl>"), std::string::npos);
    EXPECT_NE(document.find("<Signaturkennung>4</Signaturkennung>"), std::string::npos);
}

TEST_F(DocumentFrame, AdministratorsComeFirstAndAUserExportsOnlyOwnData)
{
    StoreUserText(fAnna->GetID(), 1, "Notiz A");
    StoreUserText(fBerta->GetID(), 1, "Notiz B");
    // The logged-in user's own element leads, then the other administrator, then the rest: Anna
    // gives Anna, Carl, Berta and Carl gives Carl, Anna, Berta. Berta is no administrator, so her
    // export holds her alone, with her own note and an alert.
    const struct {
        TDocUser** user;
        std::vector<std::string> names; // user elements, in order
        std::vector<std::string> texts;
        bool alert;
    } cases[] = {
        {&fAnna, {"Anna", "Carl", "Berta"}, {"Notiz A", "Notiz B"}, false},
        {&fCarl, {"Carl", "Anna", "Berta"}, {"Notiz A", "Notiz B"}, false},
        {&fBerta, {"Berta"}, {"Notiz B"}, true},
    };
    for (const auto& c : cases) {
        LogIn(*c.user);
        // The shell keeps the alerts of earlier exports, so they are cleared for the comparison at
        // the end of the row to see just this export's.
        fShell.fAlerts.clear();
        const std::string document = Export();
        std::vector<std::string> names;
        // Matches a name that follows directly on a user element, with line end and tabs between
        // them. The match minds upper and lower case, so the <Benutzer> inside a user text is not
        // taken for a user.
        const std::regex user("<benutzer>\\s*<name>([A-Za-z]+)</name>");
        for (auto it = std::sregex_iterator(document.begin(), document.end(), user); it != std::sregex_iterator();
             ++it)
            names.push_back((*it)[1]);
        EXPECT_EQ(names, c.names) << (*c.user)->fName;
        for (const std::string& text : {std::string("Notiz A"), std::string("Notiz B")})
            EXPECT_EQ(Count(document, "<Text>" + text + "</Text>"),
                      std::count(c.texts.begin(), c.texts.end(), text))
                << (*c.user)->fName << " " << text;
        // Berta's row asks for a list of exactly this one alert; a second alert of whatever kind
        // would fail it.
        EXPECT_EQ(fShell.fAlerts == std::vector<int16_t>{kNonAdministratorExportAlert}, c.alert);
    }
}

TEST_F(DocumentFrame, TheDefaultNameGetsXMLAppended)
{
    // The ending is added whatever the name already has, so "Konten.xml" becomes "Konten.xml.xml",
    // and an empty database name leaves the bare ending.
    for (const auto& [database, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Konten", "Konten.xml"}, {"Konten.xml", "Konten.xml.xml"}, {"", ".xml"}}) {
        // The command takes the name from the shell, so it is set before the command is asked for
        // its default.
        fShell.fDatabaseName = database;
        auto* command = new TXMLDBExportCommand();
        // The argument comes back as fBanks, which is checked below.
        command->InitXMLDBExportCommand(true);
        EXPECT_EQ(command->GetDefaultFileName(), expected);
        EXPECT_TRUE(command->fBanks);
        EXPECT_EQ(command->fCommandNumber, kDatabaseExportCommand);
        command->Free();
    }
}

// ---------------------------------------------------------------- encryption

class DocumentEncryption : public DocumentTest {
protected:
    // Derives the document key from the password as the HBCICrypt kernel does and writes its 16
    // bytes as the 32 hexadecimal digits openssl's -K option takes. The high half of a byte comes
    // first: 79 is 0x4f, so b >> 4 picks '4' and b & 15 picks 'f'.
    std::string KeyHex(const std::string& password)
    {
        uint8_t key[16];
        EXPECT_EQ(HBCICryptDeriveKey(password.data(), static_cast<int32_t>(password.size()), kDocumentKeySeed, key), 0);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (uint8_t b : key)
            hex += {kDigits[b >> 4], kDigits[b & 15]};
        return hex;
    }
};

TEST_F(DocumentEncryption, OnePasswordProtectsEveryValueAndOpensslDecryptsThem)
{
    // One answer is laid ready and one question is expected below, although three users' secrets
    // are encrypted: the password is asked once for the whole document.
    AnswerPasswords({"Geheimnis"});
    const std::string document = Export();
    EXPECT_EQ(xmltest::PasswordScript::questions.size(), 1u);
    // Each user's secret lies in an encrypted section as hexadecimal digits.
    const std::regex secret("<kennwort><Verschluesselt>([0-9A-F]+)</Verschluesselt>");
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), secret); it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1]);
    // Three values, one for each user. This also keeps the index into the three seeds below within
    // range.
    ASSERT_EQ(values.size(), 3u) << document;
    // The skip comes this late so that the number of questions and the form of the values are
    // checked on machines without openssl too.
    if (!xmltest::HaveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    // First byte of each user's secret, in the order of the export: the logged-in Anna, then Carl,
    // then Berta. The values are matched by position, so a change of the users' order has to be
    // followed here.
    const std::vector<uint8_t> seeds{1, 80, 40}; // Anna, Carl, Berta
    for (size_t i = 0; i < values.size(); ++i) {
        std::string cipher;
        // Two digits make one byte: "4F" becomes 79. The bound at + 1 keeps substr from working on
        // a lone last digit.
        for (size_t at = 0; at + 1 < values[i].size(); at += 2)
            cipher += static_cast<char>(std::stoi(values[i].substr(at, 2), nullptr, 16));
        const std::string in = xmltest::WriteTempFile(fFolder, "wert.bin", cipher);
        const std::string out = fFolder.File("klar.bin");
        // With -nopad openssl leaves the padding in its output, so the full length of 24 can be
        // checked below. Naming the legacy provider stops openssl from loading the default one by
        // itself, hence both are named. The trailing redirection keeps its complaints with the
        // command's output.
        OutputOf("openssl enc -d -des-ede-cbc -nopad -provider legacy -provider default -K " + KeyHex("Geheimnis") +
                 " -iv 0000000000000000 -in '" + in + "' -out '" + out + "' 2>&1");
        const std::string plain = ReadFile(out);
        // A secret is 20 bytes that count up from the user's seed: Carl's runs from 80 to 99,
        // Berta's from 40 to 59.
        std::string expected;
        for (int b = 0; b < 20; ++b)
            expected += static_cast<char>(seeds[i] + b);
        // 20 bytes and the kernel's padding to the block of 8.
        ASSERT_EQ(plain.size(), 24u) << i;
        // 20 bytes fill two blocks of 8 and half of a third, which makes 24. Only the first 20 are
        // compared; what the last four hold is not checked.
        const std::string got = plain;
        EXPECT_EQ(got.substr(0, 20), expected) << i;
    }
}

TEST_F(DocumentEncryption, AWrongPasswordLogsTheValuesAndStoresNothingGarbled)
{
    const std::string document = Export();
    // The users go before the import, so a user record found afterwards could only have come from
    // the document. With the wrong password there must be none.
    gCurrentDatabase->DeleteAllRecords(kUsersFile);
    AnswerPasswords({"falsch"});
    Import(document);
    EXPECT_EQ(gCurrentDatabase->RecordCount(kUsersFile), 0);
    // At least one log entry for each of the three users whose value could not be read.
    EXPECT_GE(fLog.Headers().size(), 3u);
}

// ---------------------------------------------------------------- the old file stays

// A progress that ends the process the hard way at a step.
class KillingProgress : public xmltest::FakeProgress {
public:
    // The value is passed on first, then from step 3 on the process kills itself. SIGKILL cannot
    // be caught, so no destructor, handler or clean-up of the writer runs: what lies on disk at
    // that moment is what stays.
    void SetValue(int32_t value, bool redraw) override
    {
        xmltest::FakeProgress::SetValue(value, redraw);
        if (value >= 3)
            ::kill(::getpid(), SIGKILL);
    }
};

// Starts each test with a previous file in the export's place, so that a cancelled, killed or
// completed export can be told by whether that file is still there, byte for byte.
class DocumentReplacing : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip in the base class's SetUp returns from that function alone, so it has to be asked
        // for here before the fixture's members are used.
        if (IsSkipped())
            return;
        fPath = fFolder.File("konten.xml");
        // The stream is a temporary and closes at the end of the statement, so the read on the
        // next line sees the whole content.
        std::ofstream(fPath, std::ios::binary) << "<?xml?>\r<alt>die vorige Sicherung</alt>";
        fOld = ReadFile(fPath);
        for (int i = 1; i <= 5; ++i)
            StoreUserText(fAnna->GetID(), static_cast<int16_t>(i), "Notiz " + std::to_string(i));
    }
    // Checks two things: the old bytes are unchanged, and just one file of the folder begins with
    // "konten.xml". A scratch file left behind, such as konten.xml.new, shares that beginning and
    // would make the count 2.
    void ExpectOldFileOnly()
    {
        EXPECT_EQ(ReadFile(fPath), fOld);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fFolder.Path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.rfind("konten.xml", 0) == 0; }),
                  1)
            << ::testing::PrintToString(names);
    }
    std::string fPath;
    std::string fOld;
};

TEST_F(DocumentReplacing, ACancelEndsAsCancelledAndLeavesThePreviousFile)
{
    xmltest::FakeProgress* progress = nullptr;
    WriterPtr writer = NewDocumentWriter(fPath, false, &progress);
    // The cancel is set up before writing starts, through the progress pointer that
    // NewDocumentWriter hands out.
    progress->fCancelAtValue = 4;
    // Stands outside FailureOf on purpose of the check: WriteDocument has to return normally, and
    // the cancel comes out of FinishDocument as its failure.
    writer->WriteDocument();
    const TMAException failure = FailureOf([&] { writer->FinishDocument(); });
    EXPECT_TRUE(IsCancel(failure)) << failure.error;
    ExpectOldFileOnly();
}

TEST_F(DocumentReplacing, ACancelledPasswordLeavesThePreviousFile)
{
    AnswerPasswords({""});
    WriterPtr writer = NewDocumentWriter(fPath, false);
    // As with the progress, the cancelled password question shows as a failure of FinishDocument,
    // with the same error and message.
    writer->WriteDocument();
    const TMAException failure = FailureOf([&] { writer->FinishDocument(); });
    EXPECT_TRUE(IsCancel(failure)) << failure.error;
    ExpectOldFileOnly();
}

TEST_F(DocumentReplacing, ACompleteExportReplacesTheFile)
{
    // The notes stored in SetUp are in the new file up to the fifth and last, which shows that it
    // was written to its end.
    Export();
    const std::string written = ReadFile(fPath);
    EXPECT_NE(written, fOld);
    EXPECT_NE(written.find("<Text>Notiz 5</Text>"), std::string::npos);
    // The document grows under the .new name beside the target; after a complete export that name
    // must be gone.
    EXPECT_FALSE(std::filesystem::exists(fPath + ".new"));
}

TEST_F(DocumentReplacing, AKilledExportLeavesThePreviousFile)
{
    // The export runs in a child process, so that the kill takes the child and the parent stays to
    // look at the folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        files::FSSpec spec{};
        files::MakeFSSpec(fPath, spec);
        auto* writer = new TZentavoXMLWriter();
        writer->InitZentavoXMLWriter(spec, kDocumentCreator, kDocumentFileType, nullptr, false, kDocumentValue, false);
        // The progress has to be in place before WriteDocument, as its steps are what triggers the
        // kill.
        writer->fProgress = new KillingProgress();
        writer->WriteDocument();
        // If the export got past this call unkilled, the child would leave with status 0, and the
        // parent's WIFSIGNALED check would fail. _exit ends the child without running the test
        // program's exit handlers a second time.
        writer->FinishDocument();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The signal number below has a meaning only when the child ended by a signal, so this is
    // asserted first.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    ExpectOldFileOnly();
}

// ---------------------------------------------------------------- killed and powerless backups

// Backups to a new name and over an older one, big enough for several
// write pieces (600 notes), stopped by kills at seeded moments of their
// writing and by a power loss at each of their steps.
class BackupStops : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped())
            return;
        fPath = fFolder.File("sicherung.xml");
        for (int i = 1; i <= 600; ++i)
            StoreUserText(fAnna->GetID(), static_cast<int16_t>(i), "Notiz Nummer " + std::to_string(i));
    }
    // The menu's backup, with its one password answered.
    void Backup()
    {
        // The password is answered anew for each backup, as the helper is called many times within
        // one test.
        AnswerPasswords({"Geheimnis"});
        WriterPtr writer = NewDocumentWriter(fPath, false);
        writer->WriteDocument();
        writer->FinishDocument();
    }
    // The file from before: an older backup, or none.
    void PutBack(bool older)
    {
        // Clears the backup and its scratch file alike, so that no trial starts with another one's
        // remains. Removing a file that does not exist is no error for std::filesystem, so this
        // also serves before the first backup.
        std::filesystem::remove(fPath);
        std::filesystem::remove(fPath + ".new");
        if (older)
            std::ofstream(fPath, std::ios::binary) << kOlder;
    }
    // Beside the backup at most its scratch file, which the next one takes.
    void ExpectAtMostTheScratchFileBeside()
    {
        // The folder holds other files of the test as well; names that do not begin with
        // "sicherung" are passed over.
        for (const auto& entry : std::filesystem::directory_iterator(fFolder.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("sicherung", 0) == 0)
                EXPECT_TRUE(name == "sicherung.xml" || name == "sicherung.xml.new") << name;
        }
    }
    // A backup after a stopped one must get through although a scratch file may still lie there.
    // Once it is done that name must be free again. The call replaces the file at fPath, so checks
    // of what the stop left have to come before it.
    void ExpectANextBackupLeavesNothingBeside()
    {
        Backup();
        EXPECT_FALSE(std::filesystem::exists(fPath + ".new"));
    }
    static constexpr const char* kOlder = "<?xml?>\r<alt>die vorige Sicherung</alt>";
    std::string fPath;
};

TEST_F(BackupStops, KilledAtAnyMomentOfItsWritingABackupLeavesTheWholeDocumentOrTheFileFromBefore)
{
    filetest::KillTrials trials(9121, 8);
    // The seed goes into the trace of a failure, so that the same kill moments can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(trials.Seed()));
    // In microseconds, so 3 ms. The measured run and the trials get the same value, as the kill
    // moments are drawn from the time the measured run took.
    constexpr useconds_t kStepPause = 3000;
    // A first backup runs to its end unkilled, with -1 as its moment. It gives the time within
    // which the kills are to fall, and the bytes a whole document has.
    PutBack(false);
    const filetest::WriterEnd whole =
        filetest::RunWriterInChild([&] { Backup(); }, kStepPause, std::chrono::microseconds(-1));
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.status, 0);
    // The trials are compared with these bytes, which needs two backups of the same data and
    // password to come out identical. Anything that varies from run to run in the document would
    // break this test.
    const std::string written = ReadFile(fPath);
    // The document has to span more than two write pieces, or a kill could hardly fall in the
    // middle of its writing.
    ASSERT_GT(written.size(), 2 * files::kWritePiece);
    for (int trial = 1; trial <= trials.Count(); ++trial) {
        // Every other backup goes over an older one.
        const bool older = trial % 2 == 0;
        SCOPED_TRACE("trial " + std::to_string(trial) + (older ? ", over an older backup" : ", to a new name"));
        PutBack(older);
        filetest::RunWriterInChild([&] { Backup(); }, kStepPause, trials.MomentWithin(whole.took));
        // With a new name the file may rightly be missing after a kill. Where there is one, it
        // holds the whole document or, if there was an older backup, that one's bytes, but no part
        // of a document.
        if (std::filesystem::exists(fPath)) {
            const std::string found = ReadFile(fPath);
            EXPECT_TRUE(found == written || (older && found == kOlder)) << found.size() << " bytes";
        }
        ExpectAtMostTheScratchFileBeside();
    }
    // Run after the last trial, on whatever scratch file that trial left.
    ExpectANextBackupLeavesNothingBeside();
}

TEST_F(BackupStops, APowerLossAtEveryStepLeavesTheFileFromBeforeOrTheWholeDocument)
{
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "over an older backup" : "to a new name");
        PutBack(older);
        // Runs one backup through to count its steps. The complete document then lies at fPath and
        // is read as the reference before the power losses begin.
        const int steps = filetest::StepsOfSave(fPath, [&] { Backup(); });
        const std::string written = ReadFile(fPath);
        // The first callback restores the state from before, the second is the save that gets
        // interrupted, the third looks at what is left.
        filetest::LosePowerAtEveryStep(
            fPath, steps, [&] { PutBack(older); }, [&] { Backup(); },
            [&](filetest::PowerLost at) {
                // An empty optional stands for "no file before". The older text is wrapped in a
                // string optional so that both branches have one type.
                filetest::ExpectWhatThePowerLossKept(
                    fPath, at, older ? std::optional<std::string>(kOlder) : std::nullopt, written);
                ExpectAtMostTheScratchFileBeside();
                // Stays last: it writes a new backup over the very file whose content the check
                // above has to see.
                ExpectANextBackupLeavesNothingBeside();
            });
    }
}

// ---------------------------------------------------------------- identifier records

class AccessIDImport : public DocumentTest {};

// A document with one identifier record. Country, bank code and system id are those of the record
// the test stores, so the user alone decides whether it is the same access or another one.
std::string AccessIDDocument(const std::string& user, const std::string& signature)
{
    return "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\r\t<Zentavo>\r\t\t<Zugangskennung>"
           "<Land>280</Land><Bankleitzahl>10020030</Bankleitzahl><Benutzerkennung>" +
           user + "</Benutzerkennung><Kundensystemkennung>SYS</Kundensystemkennung><Signaturkennung>" + signature +
           "</Signaturkennung></Zugangskennung>\r\t</Zentavo>";
}

TEST_F(AccessIDImport, AnOlderBackupNeverSetsTheSignatureIDBack)
{
    StoreAccessID(280, 10020030, "KENNUNG", "SYS", "17");
    // The rows build on one another without a reset: 17 stays against 5 and 17, gives way to 30,
    // and 30 stays when another user's record is added. The first row needs a comparison by
    // number, as in text order "5" would come after "17" and win.
    const struct {
        const char* user;
        const char* signature;
        std::vector<std::string> stored;
    } steps[] = {
        {"KENNUNG", "5", {"17"}},          // an older backup
        {"KENNUNG", "17", {"17"}},
        {"KENNUNG", "30", {"30"}},         // a newer one
        {"ANDERE", "2", {"2", "30"}},      // another access is added
    };
    for (const auto& step : steps) {
        // Each import goes into the records the rows before it left.
        Import(AccessIDDocument(step.user, step.signature));
        EXPECT_EQ(StoredSignatureIDs(), step.stored) << step.user << " " << step.signature;
    }
}

// ---------------------------------------------------------------- import edge cases

std::string Doc(const std::string& root, const std::string& body)
{
    // The body goes in as it is, so it has to be well-formed already; the root's name is used for
    // both tags, which lets a test vary its spelling.
    return "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\r\t<" + root + ">" + body + "</" + root + ">";
}

class DocumentImport : public DocumentTest {
protected:
    // Counts the texts of all users together, so the tests below compare it before and after an
    // import or empty the table first.
    int32_t UserTexts() { return gCurrentDatabase->RecordCount(kUserTextFile); }
};

TEST_F(DocumentImport, HeaderValuesAndUnknownElements)
{
    // Element names are accepted in capitals or small letters. Version 2 is taken but logged as a
    // warning. "-1" and "x" are logged without being a warning and leave the version at 1. An
    // unknown element is passed over with all it contains, and nothing is logged.
    const struct {
        const char* root;
        const char* body;
        int16_t version;
        size_t logged;   // headers in the log
        size_t warnings; // of them
    } cases[] = {
        {"Zentavo", "<Formatversion>1</Formatversion>", 1, 0, 0},
        {"ZENTAVO", "<formatversion>2</formatversion>", 2, 1, 1},
        {"zentavo", "<Formatversion>-1</Formatversion>", 1, 1, 0},
        {"Zentavo", "<Formatversion>x</Formatversion>", 1, 1, 0},
        {"Zentavo", "<Fremd><Kind><Tief>1</Tief></Kind></Fremd>", 1, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh log for each row, as the counts below are for one document alone.
        fLog = importtest::LogRecord();
        // The reader is built here instead of through Import, so that its fFormatVersion can still
        // be read after the document.
        importtest::ReaderPtr<TZentavoXMLReader> reader(new TZentavoXMLReader());
        reader->InitZentavoXMLReader();
        reader->fProgress = new xmltest::FakeProgress();
        const std::string document = Doc(c.root, c.body);
        reader->SetSourceData(document.data(), static_cast<int32_t>(document.size()));
        reader->ReadDocument();
        EXPECT_EQ(reader->fFormatVersion, c.version) << c.body;
        const std::vector<std::string> headers = fLog.Headers();
        EXPECT_EQ(headers.size(), c.logged) << c.body;
        // An entry counts as a warning when it begins with the first six bytes of the warning
        // header, taken after the conversion to UTF-8, so the rest of the text may differ. The
        // test find(...) == 0 asks for a match at the very start.
        const auto warnings = std::count_if(headers.begin(), headers.end(), [](const std::string& h) {
            return h.find(importtest::RomanToUTF8(res::GetIndString(kXMLImportTextList, kXMLWarningHeaderItem))
                              .substr(0, 6)) == 0;
        });
        EXPECT_EQ(static_cast<size_t>(warnings), c.warnings) << c.body;
    }
}

// The bank directory's version: written with the banks only, left out
// without an error when the database has none, and read back into the
// block, which is made when it is missing.
TEST_F(DocumentImport, TheBankDirectoryVersionTravelsWithTheBanks)
{
    // Reading a block that does not exist throws. The empty optional made of that keeps "no block"
    // apart from a block that holds 0, which the last row below depends on.
    const auto hasBlock = [] {
        try {
            int32_t value = 0;
            gCurrentDatabase->ReadFileResource(kBankDirectoryVersionBlock, 1, 4, &value);
            return std::optional<int32_t>(value);
        } catch (...) {
            CaughtFailure(std::current_exception());
            return std::optional<int32_t>();
        }
    };
    const std::string element = "<Bankleitzahlenversion>";
    EXPECT_EQ(Export(true).find(element), std::string::npos) << "no block, no element";
    EXPECT_TRUE(fLog.Headers().empty()) << "and no error";
    const int32_t version = 20250901;
    gCurrentDatabase->AddFileResource(kBankDirectoryVersionBlock, 1, &version, 4);
    EXPECT_NE(Export(true).find(element + "20250901</"), std::string::npos);
    EXPECT_EQ(Export(false).find(element), std::string::npos) << "without the banks";

    // "x" is no number: it is logged once and the block keeps 20250901. An empty element is no
    // error and, where no block was, makes one that holds 0.
    const struct {
        bool blockBefore;
        const char* text;
        std::optional<int32_t> after;
        size_t logged;
    } rows[] = {
        {true, "20260101", 20260101, 0},
        {false, "20260102", 20260102, 0},
        {true, "x", 20250901, 1},
        {false, "", 0, 0}, // the decimal conversion makes 0 of nothing
    };
    for (const auto& row : rows) {
        fLog = importtest::LogRecord();
        // Takes away what the row before left, so that blockBefore alone decides whether there is
        // a block. A failing delete is swallowed to let the row go on.
        try {
            gCurrentDatabase->DeleteFileResource(kBankDirectoryVersionBlock, 1);
        } catch (...) {
            CaughtFailure(std::current_exception());
        }
        if (row.blockBefore)
            gCurrentDatabase->AddFileResource(kBankDirectoryVersionBlock, 1, &version, 4);
        Import(Doc("Zentavo", element + row.text + "</Bankleitzahlenversion>"));
        EXPECT_EQ(hasBlock(), row.after) << row.text;
        EXPECT_EQ(fLog.Headers().size(), row.logged) << row.text;
    }
}

TEST_F(DocumentImport, UserTextsOfOtherUsersNeedAnAdministrator)
{
    // Berta may bring in her own text but not Anna's, while the administrator Anna may bring in
    // Carl's. A name that no user has gets nothing stored, even for an administrator.
    const struct {
        TDocUser** login;
        const char* owner;
        int32_t added;
    } cases[] = {
        {&fBerta, "Anna", 0}, {&fBerta, "Berta", 1}, {&fAnna, "Carl", 1}, {&fAnna, "Niemand", 0},
    };
    for (const auto& c : cases) {
        LogIn(*c.login);
        // The texts of earlier rows stay in the database, so the difference is compared and not
        // the count.
        const int32_t before = UserTexts();
        Import(Doc("Zentavo", std::string("<Benutzertext><Benutzer>") + c.owner +
                                  "</Benutzer><Text>Hallo</Text></Benutzertext>"));
        EXPECT_EQ(UserTexts() - before, c.added) << (*c.login)->fName << " " << c.owner;
    }
}

TEST_F(DocumentImport, ASplitOutsideAnEntryEndsTheImport)
{
    std::string split = gTypeNames->LookupString(0x4B4F4B41); // 'KOKA', as the writer names it
    ASSERT_FALSE(split.empty());
    // The name is turned to small letters to show that a split is recognised in any spelling. The
    // cast to unsigned char is needed because tolower is undefined for negative values, which
    // letters beyond ASCII have where char is signed.
    for (char& c : split)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The failure has to leave the import as an exception; an entry in the log would not be
    // enough.
    const TMAException failure =
        FailureOf([&] { Import(Doc("Zentavo", "<" + split + "><Betrag>1</Betrag></" + split + ">")); });
    EXPECT_EQ(failure.error, kOrphanPartError);
}

TEST_F(DocumentImport, TheFilterOffersXMLFilesAndTextFiles)
{
    const std::string folder = fFolder.File("ordner");
    std::filesystem::create_directory(folder);
    // The ending counts in capitals too, but ".xml" followed by another ending does not, nor does
    // a doubled one. A folder is offered whatever it is called.
    const struct {
        std::string name;
        bool offered;
    } cases[] = {
        {"konten.xml", true}, {"KONTEN.XML", true}, {"konten.xml.bak", false},
        {"a.xml.xml", false}, {"daten", false},     {"ordner", true},
    };
    for (const auto& c : cases) {
        const std::string path = fFolder.File(c.name);
        // Makes the plain files. The folder exists already and is left alone, as it could not be
        // opened for writing as a file.
        if (!std::filesystem::exists(path))
            std::ofstream(path) << "x";
        EXPECT_EQ(IsXMLDatabaseFile(path), c.offered) << c.name;
    }
    // A file of type 'TEXT' is offered whatever its name, where the file
    // system keeps types.
    const std::string text = fFolder.File("notiz.txt");
    std::ofstream(text) << "x";
    files::FSSpec spec{};
    files::MakeFSSpec(text, spec);
    files::FInfo info;
    info.type = kDocumentFileType;
    // The type is set and read back, and the check runs only if it survived, so a file system that
    // drops types does not fail the test.
    if (files::FSpSetFInfo(spec, info) == 0 && files::FSpGetFInfo(spec, info) == 0 && info.type == kDocumentFileType)
        EXPECT_TRUE(IsXMLDatabaseFile(text));
    // A path with no file behind it is offered, although an existing file with the same ending,
    // konten.xml.bak above, is not.
    EXPECT_TRUE(IsXMLDatabaseFile(fFolder.File("fehlt.xml.bak")));
}

// The Apple-event import without a progress window.
class TTestAEImport : public TXMLAEDBImportCommand {
public:
    // Lets the base class build the reader with its own settings and replaces just the progress,
    // so the import under test stays the real one.
    TZentavoXMLReader* CreateReader() override
    {
        TZentavoXMLReader* reader = TXMLAEDBImportCommand::CreateReader();
        reader->fProgress = new xmltest::FakeProgress();
        return reader;
    }
};

TEST_F(DocumentImport, TheDocumentAsAppleEventTextIsImportedWithoutADialog)
{
    auto* command = new TTestAEImport();
    const std::string document =
        Doc("Zentavo", "<Benutzertext><Benutzer>Anna</Benutzer><Text>Per Ereignis</Text></Benutzertext>");
    // Hands the text over directly, without an event; how an event's parameter gets here is tested
    // further below.
    command->StoreEventText(document.data(), static_cast<int32_t>(document.size()));
    // The event's document goes into the open database, which is why the user texts are counted
    // there before and after.
    EXPECT_FALSE(command->fNewDatabase);
    const int32_t before = UserTexts();
    command->DoIt();
    EXPECT_EQ(UserTexts(), before + 1);
    // The command lets go of the text once it has been imported.
    EXPECT_TRUE(command->fText.empty());
    command->Free();
}

// A backup of many user texts and categories, as the writer lays it out
// (one element a line, CR line ends; `end` in place of the CR).
std::string ManyRecordsBackup(const std::string& end = "\r")
{
    // All user texts come before the categories, and they take up more than half of the document.
    // Damaged relies on both when it looks for a place to cut.
    std::string document = "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>" + end + "<Zentavo>" + end +
                           "\t<Formatversion>1</Formatversion>" + end;
    // The line end is one character in either form, so both variants have the same length and a
    // cut by position falls on the same character.
    for (int i = 1; i <= 150; ++i)
        document += "\t<Benutzertext>" + end + "\t\t<Benutzer>Anna</Benutzer>" + end + "\t\t<Text>Notiz " +
                    std::to_string(i) + "</Text>" + end + "\t</Benutzertext>" + end;
    for (int i = 1; i <= 150; ++i)
        document += "\t<Kategorie>" + end + "\t\t<Bezeichnung>Kategorie " + std::to_string(i) + "</Bezeichnung>" +
                    end + "\t</Kategorie>" + end;
    return document + "</Zentavo>" + end;
}

// What is cut or spoiled of the backup, the same for both line ends so
// that xmllint (which counts lines at LF) can name the line.
std::string Damaged(const std::string& document, const std::string& how)
{
    // The middle still lies among the user texts, so half of the document holds many complete
    // records that must not be stored.
    if (how == "cut in half")
        return document.substr(0, document.size() / 2);
    if (how == "cut at 10 %")
        return document.substr(0, document.size() / 10);
    // Searching from the middle finds the first category, so the cut leaves all 150 user texts
    // complete and merely the rest and the root's end tag missing.
    if (how == "cut between two elements") {
        const size_t at = document.find("<Kategorie>", document.size() / 2);
        return document.substr(0, at);
    }
    // The tag has 13 characters, so 17 from its start ends the document with "<Bezeichnung>Kate".
    if (how == "cut in an element") {
        const size_t at = document.find("<Bezeichnung>Kategorie 1", document.size() / 2);
        return document.substr(0, at + 17);
    }
    if (how == "wrong root element") {
        // The pattern fits the start tag and the end tag alike, so the document stays well-formed
        // and is refused for its root's name alone.
        std::string wrong = std::regex_replace(document, std::regex("Zentavo>"), "Sicherung>");
        return wrong;
    }
    // Random bytes under the backup's name.
    return testfiles::NoiseBytes(document.size() / 4, 2463534242u);
}

// A cut or spoiled backup is refused whole: the alert's reason and the
// parser's line (xmllint's) and cause, and every table of the database
// keeps its rows. The complete backup goes in, and a failure that comes
// only while storing (a split outside its entry, after half of the
// records) takes back what was stored before it.
TEST_F(DocumentImport, ADamagedBackupIsRefusedWithTheParsersLineAndStoresNothing)
{
    if (!importtest::HaveXmllint())
        GTEST_SKIP() << "xmllint is not installed";
    // The command is held by a pointer that frees it also when DoIt throws, which is the usual
    // case here. The result's error is -1 for an import that went through.
    const auto importText = [](const std::string& document) {
        return FailureOf([&] {
            const std::unique_ptr<TTestAEImport, doctest::FreeObject> command(new TTestAEImport());
            command->StoreEventText(document.data(), static_cast<int32_t>(document.size()));
            command->DoIt();
        });
    };
    std::string reason;
    ASSERT_TRUE(GetErrorText(kXMLDocumentUnreadable, 128, reason, false) && !reason.empty())
        << "the alert has a reason for the refusal";

    // The row counts of the tables as text, compared as a whole after each import. The check for
    // "|" makes sure there is something in it, since two empty texts would compare equal and prove
    // nothing.
    const std::string before = RowCounts(fDatabase->Path());
    ASSERT_NE(before.find("|"), std::string::npos) << before;
    for (const char* how : {"cut in half", "cut at 10 %", "cut between two elements", "cut in an element",
                            "random bytes", "wrong root element"}) {
        SCOPED_TRACE(how);
        fLog = importtest::LogRecord();
        // The text is a global that outlives the import; without clearing it a row could pass on
        // the message of the one before.
        gExtraAlertText.clear();
        const std::string document = Damaged(ManyRecordsBackup(), how);
        const TMAException failure = importText(document);
        EXPECT_EQ(failure.error, kXMLDocumentUnreadable);
        EXPECT_EQ(RowCounts(fDatabase->Path()), before) << "nothing of the backup is stored";
        EXPECT_TRUE(fLog.Messages().empty()) << "the alert says it, no log besides";
        const std::string said = importtest::RomanToUTF8(gExtraAlertText);
        // The groups point into said, so said has to stay alive for as long as they are used.
        std::smatch line;
        ASSERT_TRUE(std::regex_search(said, line, std::regex("^Zeile ([0-9]+): (.+)$"))) << said;
        if (std::string(how) == "wrong root element") {
            EXPECT_EQ(line[1], "2");
            EXPECT_NE(said.find("„Sicherung“"), std::string::npos) << said;
            continue;
        }
        // Noise is compared as the same bytes, since turning line ends in it would give another
        // document. The other cases are built again with LF and cut at the same places.
        const std::string lfDocument =
            std::string(how) == "random bytes" ? document : Damaged(ManyRecordsBackup("\n"), how);
        // The parser's line for the CR document has to be xmllint's line for the LF one.
        EXPECT_EQ(std::stoi(line[1]), importtest::XmllintErrorLine(lfDocument)) << said;
        testfiles::TempFolder folder;
        std::ofstream(folder.File("b.xml"), std::ios::binary) << lfDocument;
        // Read whole and as a stream, as the import reads it.
        const std::string xmllint = OutputOf("xmllint --noout '" + folder.File("b.xml") + "' 2>&1; xmllint --stream "
                                             "--noout '" + folder.File("b.xml") + "' 2>&1");
        EXPECT_NE(xmllint.find("error : " + line[2].str()), std::string::npos) << "the parser's own words: " << said
                                                                                << "\n" << xmllint;
    }

    // The complete backup: every user text and category is stored.
    ASSERT_EQ(importText(ManyRecordsBackup()).error, -1) << "no failure";
    // Taken as the new state to compare with, as the import below starts from a database that
    // already holds the complete backup.
    const std::string complete = RowCounts(fDatabase->Path());
    EXPECT_NE(complete, before) << "the complete backup is stored";

    // A failure while storing, halfway: what was stored before it goes.
    std::string split = gTypeNames->LookupString(0x4B4F4B41); // 'KOKA'
    std::string broken = ManyRecordsBackup();
    // The split goes in front of the first category, after all 150 user texts. The document is
    // still well-formed, so it passes the check before storing and fails in the middle of it.
    broken.insert(broken.find("<Kategorie>"), "<" + split + "><Betrag>1</Betrag></" + split + ">\r");
    EXPECT_EQ(importText(broken).error, kOrphanPartError);
    EXPECT_EQ(RowCounts(fDatabase->Path()), complete) << "the user texts before the split are taken back";
}

// The event's direct parameter as rows: what it is, what the command
// takes from it, and the event system's error otherwise.
TEST_F(DocumentImport, TheEventsDirectParameterNamesAFileOrIsTheDocument)
{
    // 9F and A7 are ü and ß in Mac OS Roman. The literal is broken after A7 because the following
    // e is a hexadecimal digit and would be read as part of the escape.
    const std::string document = Doc("Zentavo", "<Benutzertext><Benutzer>Anna</Benutzer><Text>Gr\x9F\xA7" "e</Text>"
                                                 "</Benutzertext>");
    // The same document as the event system's UTF-8 text.
    const std::string utf8 = Doc("Zentavo", "<Benutzertext><Benutzer>Anna</Benutzer><Text>Grüße</Text>"
                                             "</Benutzertext>");
    const std::string path = fFolder.File("konten.xml");
    files::FSSpec spec{};
    files::MakeFSSpec(path, spec);
    const int32_t number = 7;
    // A second parameter the command does not know. Its presence makes the event count as not
    // handled, even with a readable document beside it.
    const uint32_t other = 0x6F746872; // 'othr'
    // Text of both kinds ends as the same Mac OS Roman document. A character that this encoding
    // lacks and a number fail as coercions, a file comes as a record or as a path, and a missing
    // parameter has an error of its own. An error of 0 means that the command takes the event.
    const struct {
        const char* what;
        ae::DescType type;
        std::string data;
        bool unreadParameter;
        int32_t error;
        bool file;
        std::string text;
    } rows[] = {
        {"document text", ae::Code("TEXT"), document, false, 0, false, document},
        {"UTF-8 text", ae::typeUTF8Text, utf8, false, 0, false, document},
        {"UTF-8 text that Mac OS Roman lacks", ae::typeUTF8Text, "\xE2\x82\xBD", false, ae::errAECoercionFail,
         false, ""},
        {"a number", ae::typeSInt32, std::string(reinterpret_cast<const char*>(&number), 4), false,
         ae::errAECoercionFail, false, ""},
        {"a file record", ae::typeFSS, std::string(reinterpret_cast<const char*>(&spec), sizeof spec), false, 0,
         true, ""},
        {"a file path", ae::Code("furl"), path, false, 0, true, ""},
        {"a parameter left unread", ae::Code("TEXT"), document, true, ae::errAEEventNotHandled, false, ""},
        {"no direct parameter", 0, "", false, ae::errAEDescNotFound, false, ""},
    };
    for (const auto& row : rows) {
        ae::AppleEvent event(ae::Code("ZTVo"), ae::Code("impx"));
        // Type 0 marks the row in which the event has no direct parameter.
        if (row.type != 0)
            event.PutParam(ae::keyDirectObject, ae::Descriptor::Of(row.type, row.data.data(), row.data.size()));
        if (row.unreadParameter)
            event.PutParam(other, ae::Descriptor::Of(ae::typeSInt32, &number, 4));
        auto* command = new TTestAEImport();
        const TMAException failure = storetest::FailureOf([&] { command->InitFromAppleEvent(event); });
        // "Nothing thrown" is -1 in the failure and 0 in the table, so the one is turned into the
        // other before comparing.
        EXPECT_EQ(failure.error == -1 ? 0 : failure.error, row.error) << row.what;
        if (row.error == 0) {
            EXPECT_EQ(command->fHasFile, row.file) << row.what;
            EXPECT_EQ(command->fText, row.text) << row.what;
            if (row.file)
                EXPECT_EQ(files::FSSpecPath(command->fFile), path) << row.what;
            EXPECT_FALSE(command->fNewDatabase);
        }
        // Only the rows with a text are imported. The file rows end at the name, as this test
        // writes no file at that path.
        if (row.error == 0 && !row.file) {
            // Each import numbers its user texts from 1.
            gCurrentDatabase->DeleteAllRecords(kUserTextFile);
            command->DoIt();
            EXPECT_EQ(UserTexts(), 1) << row.what;
        }
        command->Free();
    }
}

} // namespace databasedocumenttest

namespace databasedocumenttest {

// ---------------------------------------------------------------- into a new database

// The shell's new database: a database file of the test's folder.
class NewDatabaseShell : public TestShell {
public:
    // Stands in for the shell's command: it makes the database file at fPath and keeps it open in
    // fNew, so that the test decides when it is closed. fFolder and fPath have to be set before.
    // The command number is kept for the test to check.
    void NewDatabase(int16_t command) override
    {
        fCommand = command;
        fNew = std::make_unique<TCTreeDatabase>();
        fNew->InitCTreeDatabase(0, 0, fFolder);
        files::FSSpec spec{};
        files::MakeFSSpec(fPath, spec);
        fNew->Open(20, spec, 3, true, false, false);
        fNew->SetFieldKeyTable(TestFieldKeyTable());
    }
    // Opens nothing and just counts the call, which is expected once after a complete import and
    // not at all after a failed one.
    void OpenDatabase(const files::FSSpec&) override { ++fReopened; }

    std::string fFolder;
    std::string fPath;
    std::unique_ptr<TCTreeDatabase> fNew;
    int16_t fCommand = 0;
    int fReopened = 0;
};

// The import command on a chosen file, without a progress window.
class TTestDBImport : public TXMLDBImportCommand {
public:
    // Takes the place of the file dialog. fChosen has to be set before DoIt, and the answer is
    // true if a file specification could be made of it.
    bool ChooseImportFile(files::FSSpec& file) override
    {
        return files::MakeFSSpec(fChosen, file) == 0;
    }
    TZentavoXMLReader* CreateReader() override
    {
        TZentavoXMLReader* reader = TXMLDBImportCommand::CreateReader();
        reader->fProgress = new xmltest::FakeProgress();
        return reader;
    }
    std::string fChosen;
};

class NewDatabaseImport : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped())
            return;
        // Anna is the user of this shell too, so the imports run with an administrator logged in.
        fNewShell.fCurrent = fAnna;
        fNewShell.fFolder = fFolder.Path();
        fNewShell.fPath = fFolder.File("Neu.zdb");
    }
    void TearDown() override
    {
        // The new database is closed first, then the global goes back to the test's own database,
        // which the base class's TearDown still works with. After a skipped SetUp there may be no
        // fDatabase, hence the check.
        fNewShell.fNew.reset();
        if (fDatabase)
            gCurrentDatabase = &fDatabase->Database();
        DocumentTest::TearDown();
    }
    // Runs the import of the document into a new database; the failure,
    // if any.
    TMAException RunImport(const std::string& document)
    {
        const std::string file = xmltest::WriteTempFile(fFolder, "sicherung.xml", document);
        // The new shell is in place for this one import. DoIt runs inside FailureOf, so the lines
        // that free the command and put the old shell back are reached after a failure as well.
        SetDocumentShell(&fNewShell);
        auto* command = new TTestDBImport();
        command->InitXMLDBImportCommand(true);
        command->fChosen = file;
        const TMAException failure = FailureOf([&] { command->DoIt(); });
        command->Free();
        SetDocumentShell(&fShell);
        return failure;
    }
    // Compares the beginning of the names, so a file that the database keeps beside Neu.zdb under
    // a longer name counts as left over too.
    bool NewDatabaseLeft() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(fFolder.Path()))
            if (entry.path().filename().string().rfind("Neu.zdb", 0) == 0)
                return true;
        return false;
    }

    NewDatabaseShell fNewShell;
};

TEST_F(NewDatabaseImport, OnlyACompleteDocumentWithAnAdministratorLeavesTheDatabase)
{
    // Exported from the fixture's database, administrators included. Half of it serves as the
    // truncated case.
    const std::string complete = Export();
    // The truncated document fails without an alert from the shell. The second one is well-formed
    // but holds Berta alone, an ordinary user, so it fails with the alert about the missing
    // administrator. Both must leave no file of the new database.
    const struct {
        const char* name;
        std::string document;
        bool fails;
        std::vector<int16_t> alerts;
    } cases[] = {
        {"truncated", complete.substr(0, complete.size() / 2), true, {}},
        {"no administrator",
         "<?xml version=\"1.0\" encoding=\"x-mac-roman\"?>\r\t<Zentavo><benutzer><name>Berta</name><art>Benutzer</art>"
         "</benutzer></Zentavo>",
         true,
         {kNoAdministratorAlert}},
        {"complete", complete, false, {}},
    };
    for (const auto& c : cases) {
        fNewShell.fAlerts.clear();
        fNewShell.fReopened = 0;
        const TMAException failure = RunImport(c.document);
        EXPECT_EQ(failure.error != -1, c.fails) << c.name << ": " << failure.error;
        EXPECT_EQ(NewDatabaseLeft(), !c.fails) << c.name;
        EXPECT_EQ(fNewShell.fAlerts, c.alerts) << c.name;
        EXPECT_EQ(fNewShell.fReopened, c.fails ? 0 : 1) << c.name;
        // Holds for the failing rows as well: the new database is asked for in each case and taken
        // away again when the import fails.
        EXPECT_EQ(fNewShell.fCommand, kDatabaseImportCommand) << c.name;
        fLog = importtest::LogRecord();
        // The order matters: the database is closed before its file is removed, and the global
        // then points to the test's own database again, so that the next row starts as the first
        // did.
        fNewShell.fNew.reset();
        std::filesystem::remove(fNewShell.fPath);
        gCurrentDatabase = &fDatabase->Database();
    }
}

} // namespace databasedocumenttest
