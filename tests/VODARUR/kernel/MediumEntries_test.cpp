// The medium and bank-key entries of the kernel interface: the refusals by
// procedure, the bank keys imported from a file (only with the user's
// confirmation of the key hash, read from a recorded key answer in place),
// password buffers wiped after use and the key-hash callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIAnforderungPublicKey.h"
#include "KernelTestSession.h"
#include "UHBCIKernel.h"

namespace MediumEntries_test {

namespace {

using kernel_test::CountKind;
using kernel_test::KernelSession;

// Calls the medium and bank-key entries of the kernel interface and checks their result codes, the
// questions they raise and what reaches the medium. An import takes the file named by the answer
// to kGetFile, raises an alert if the key belongs to another bank, asks for the key hash and only
// then calls SetBankPublicKeys on the KeyMedium in the registry. The key segments come from one
// recorded answer, which the tests recombine into import files. The scripted answers read the
// fixture's fields when a question comes, so these must be set before the call. Passwords take
// another way, through a hook that records them.
constexpr int32_t kGetFile = 1;
constexpr int32_t kAlert = 12;
constexpr int32_t kVerifyIniHash = 14;

const std::filesystem::path kKeyAnswer = std::filesystem::path(zentavo_test_paths::SharedDataDir()) /
                                         "rdh1-dialog" / "messages" / "rdh1-22-keyreq-answer.txt";

// The segments of a message with a code, binary data and escapes skipped
// over, each with its closing "'".
std::vector<std::string> SegmentsOf(const std::string& message, const std::string& code)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        // An escape covers the next character, so both are passed over and "?'" does not end a
        // segment.
        if (c == '?') {
            ++i;
        } else if (c == '@') {
            // Binary data is written as "@length@bytes". For "@5@abcde" starting at 0, close is 2
            // and i becomes 7, the last data byte; the loop's own step then moves past it. Quotes
            // inside the data are thus not seen.
            const std::size_t close = message.find('@', i + 1);
            // A length without its closing "@" ends the search, and the segments found so far are
            // returned.
            if (close == std::string::npos)
                break;
            i = close + std::stoul(message.substr(i + 1, close - i - 1));
        } else if (c == '\'') {
            const std::string segment = message.substr(start, i + 1 - start);
            // The code must stand at the very start and be followed by ":", so a longer code with
            // the same beginning does not match.
            if (segment.rfind(code + ":", 0) == 0)
                found.push_back(segment);
            // Moves on after skipped segments too. Text behind the last "'" belongs to no segment
            // and is dropped.
            start = i + 1;
        }
    }
    return found;
}

// A key-file-like medium: the bank's keys are taken only when the user
// confirms the key hash, as a key file does for keys it does not hold yet.
class KeyMedium : public kernel_test::CodedMedium {
public:
    using CodedMedium::CodedMedium;
    // Hands the decision to the hash question: the answer to kVerifyIniHash decides whether the
    // import goes on to SetBankPublicKeys.
    bool AcceptBankSchluessel(const HBCIBankSchluesselDaten* keyData, int32_t hbciVersion) override
    {
        return VerifyBankSchluesselHash(keyData, hbciVersion, true);
    }
    // Counts the calls and keeps no keys. A null signature means that the file held an encryption
    // key alone.
    void SetBankPublicKeys(const HBCIBankSchluesselDaten* encryption, bool, const HBCIBankSchluesselDaten* signature,
                           bool) override
    {
        ++stored;
        hadSignature = signature != nullptr;
        (void)encryption;
    }
    int stored = 0;
    bool hadSignature = false;
};

// Opens a session with scripted answers for the file, hash and alert questions. All three answer 0
// unless a test changes the field behind them.
class MediumEntries : public KernelSession {
protected:
    void SetUp() override
    {
        KernelSession::SetUp();
        // Without the recorded answer the tests are skipped, not failed. The skip leaves SetUp
        // before the kernel is opened.
        std::ifstream in(kKeyAnswer, std::ios::binary);
        if (!in)
            GTEST_SKIP() << "recorded key answer not found: " << kKeyAnswer;
        std::stringstream text;
        text << in.rdbuf();
        // The recorded message must give exactly two key segments, which KeyOfType later tells
        // apart as 'S' and 'V'.
        keys = SegmentsOf(text.str(), "HIISA");
        ASSERT_EQ(keys.size(), 2U);
        ASSERT_EQ(Open(), 0);
        importFile = fRoot / "bank-keys";
        kernel_test::gAnswers[kGetFile] = [this](HBCICallbackRecord* record) {
            const std::string path = importFile.string();
            // A failed assertion leaves only this lambda, so the record's result is then not set
            // here.
            ASSERT_TRUE(PutHBCIFilePath(record->file, path));
            record->result = fileAnswer;
        };
        kernel_test::gAnswers[kVerifyIniHash] = [this](HBCICallbackRecord* record) { record->result = hashAnswer; };
        kernel_test::gAnswers[kAlert] = [this](HBCICallbackRecord* record) {
            // A Pascal string again: text[0] is the length and the characters follow it.
            alertText.assign(reinterpret_cast<const char*>(record->alert.text + 1), record->alert.text[0]);
            record->result = alertAnswer;
        };
    }
    // Opening the stream empties an existing file, so a second call replaces the contents.
    void WriteImportFile(const std::string& contents)
    {
        std::ofstream out(importFile, std::ios::binary);
        out << contents;
    }
    // Finds the first segment with the type between two colons, such as ":V:". Without a match the
    // empty string adds nothing to an import file.
    std::string KeyOfType(char type) const
    {
        for (const std::string& key : keys)
            if (key.find(std::string(":") + type + ":") != std::string::npos)
                return key;
        return {};
    }
    // Makes the medium on the first call and returns the same one afterwards, so its counter runs
    // on over several imports. The static_cast relies on the slot having been filled here and not
    // with another kind of medium.
    KeyMedium* Medium(int16_t procedure)
    {
        auto& slot = registry.media[procedure];
        if (slot.Get() == nullptr)
            slot = new KeyMedium(procedure, "file");
        return static_cast<KeyMedium*>(slot.Get());
    }
    int32_t Import(const char* bank, int16_t procedure = 10)
    {
        return HBCIMediumImportBankKeys(280, CStr255_AC(bank), CStr255_AC("12345678"), procedure);
    }

    std::vector<std::string> keys;
    std::filesystem::path importFile;
    int32_t fileAnswer = 0;
    int32_t hashAnswer = 0;
    int32_t alertAnswer = 0;
    std::string alertText;
};

TEST_F(MediumEntries, ImportedKeysAreStoredOnlyAfterTheHashIsConfirmed)
{
    // The medium has to be in the registry before the import looks for it.
    KeyMedium* medium = Medium(10);
    WriteImportFile(KeyOfType('S') + KeyOfType('V'));
    EXPECT_EQ(Import("12345678"), 0);
    EXPECT_EQ(CountKind(kVerifyIniHash), 1);
    EXPECT_EQ(medium->stored, 1);
    EXPECT_TRUE(medium->hadSignature);

    hashAnswer = 400; // the user does not recognise the hash
    // The user's 400 does not come through: a refused hash gives -32507. The counter stays at 1
    // from the first import.
    EXPECT_EQ(Import("12345678"), -32507);
    EXPECT_EQ(CountKind(kVerifyIniHash), 2);
    EXPECT_EQ(medium->stored, 1);
}

// One import that must fail. The letters in fileKinds are written to the file in their order, and
// hashQuestions tells how far the import got.
struct ImportCase {
    const char* name;
    const char* fileKinds; // 'S', 'V' or 'X' (a segment that is no key)
    int16_t procedure;
    int32_t fileAnswer;
    int32_t expected;
    int hashQuestions;
};

class ImportRefusals : public MediumEntries, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportRefusals, StoreNothing)
{
    const ImportCase& c = GetParam();
    KeyMedium* medium = Medium(c.procedure);
    std::string contents;
    for (const char* kind = c.fileKinds; *kind != '\0'; ++kind)
        contents += *kind == 'X' ? std::string("HNHBS:5:1+1'") : KeyOfType(*kind);
    WriteImportFile(contents);
    fileAnswer = c.fileAnswer;
    EXPECT_EQ(Import("12345678", c.procedure), c.expected);
    EXPECT_EQ(CountKind(kVerifyIniHash), c.hashQuestions);
    EXPECT_EQ(medium->stored, 0);
}

// A signature key alone gives the same -32513 as an empty file, because the encryption key is the
// one required. One foreign segment spoils a file that starts with a good key. A host error such
// as 400 is passed on, and procedures 1 and 32 are refused although the file is good.
INSTANTIATE_TEST_SUITE_P(KernelMedia, ImportRefusals,
                         ::testing::Values(ImportCase{"OnlySignatureKey", "S", 10, 0, -32513, 0},
                                           ImportCase{"NotAKeySegment", "VX", 10, 0, 100, 0},
                                           ImportCase{"EmptyFile", "", 10, 0, -32513, 0},
                                           ImportCase{"FileNotChosen", "SV", 10, 400, 400, 0},
                                           ImportCase{"DDV", "SV", 1, 0, -32502, 0},
                                           ImportCase{"OneStepPINTAN", "SV", 32, 0, -32502, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediumEntries, AKeyOfAnotherBankIsAskedForWithBothBankCodes)
{
    KeyMedium* medium = Medium(10);
    WriteImportFile(KeyOfType('V'));
    // The recorded key belongs to bank 12345678 and the import is for 87654321. Refusing the alert
    // ends the import before the hash question.
    alertAnswer = 400;
    EXPECT_EQ(Import("87654321"), 400);
    EXPECT_NE(alertText.find("87654321"), std::string::npos);
    EXPECT_NE(alertText.find("12345678"), std::string::npos);
    EXPECT_EQ(medium->stored, 0);
    EXPECT_EQ(CountKind(kVerifyIniHash), 0);
    // Confirmed: the hash is asked and the key stored.
    alertAnswer = 0;
    EXPECT_EQ(Import("87654321"), 0);
    EXPECT_EQ(medium->stored, 1);
    EXPECT_FALSE(medium->hadSignature);
}

// The hook is a plain function pointer and cannot capture the fixture, so its records are globals.
int gPasswordsSet = 0;
std::string gLastPassword;
// Refuses fewer than 8 characters: "kurz" has 4 and gives -32509, "geheim123" has 9 and passes. It
// records before it decides, so refused passwords are counted too.
int32_t RecordPassword(CHBCIInternSicherheitsMedium&, const CSecureStr255_AC& password)
{
    ++gPasswordsSet;
    gLastPassword = std::string(password.View());
    return password.Length() < 8 ? -32509 : 0;
}

TEST_F(MediumEntries, PasswordBuffersAreZeroedOnceTheKernelIsOpen)
{
    HBCIKernelKeyFileHooks hooks;
    hooks.setPassword = &RecordPassword;
    SetHBCIKernelKeyFileHooks(hooks);
    struct Case {
        const char* password;
        int16_t procedure;
        int32_t expected;
    };
    // The third case is refused by its procedure before the hook is called. That is why the count
    // below is 2 and the last password "kurz", yet its buffer must be zeroed as well.
    for (const Case& c : {Case{"geheim123", 10, 0}, Case{"kurz", 10, -32509}, Case{"geheim123", 1, -32502}}) {
        CStr255_AC buffer(c.password);
        EXPECT_EQ(HBCIMediumChangePassword(280, CStr255_AC("12345678"), CStr255_AC("u"), c.procedure, buffer),
                  c.expected)
            << c.password << " " << c.procedure;
        // Looks at all 256 bytes, since a zero length byte alone would leave the characters behind
        // it.
        for (unsigned char byte : std::string_view(reinterpret_cast<const char*>(buffer.Pascal()), 256))
            ASSERT_EQ(byte, 0);
    }
    EXPECT_EQ(gPasswordsSet, 2);
    EXPECT_EQ(gLastPassword, "kurz");
    SetHBCIKernelKeyFileHooks({});
    // With the kernel closed the entry returns -32516 and leaves the buffer as it was.
    HBCIKernelClose();
    CStr255_AC untouched("geheim123");
    EXPECT_EQ(HBCIMediumChangePassword(280, CStr255_AC("12345678"), CStr255_AC("u"), 10, untouched), -32516);
    EXPECT_EQ(untouched.View(), "geheim123");
}

TEST_F(MediumEntries, BankKeyChecksAndProcedureRefusals)
{
    // The test medium has no bank key: its names answer 521.
    EXPECT_NE(HBCIMediumCheckBankKeys(280, CStr255_AC("12345678"), CStr255_AC("u"), 10), 0);
    // Each of these entries refuses a procedure it does not serve with -32502: here 1, 32, 1 and
    // 33.
    EXPECT_EQ(HBCIMediumAssertReady(280, CStr255_AC("12345678"), CStr255_AC("u"), 1), -32502);
    EXPECT_EQ(HBCIMediumPrintIniLetter(300, 280, CStr255_AC("12345678"), CStr255_AC("u"), 32, nullptr), -32502);
    EXPECT_EQ(HBCIMediumVerifyBankKeyHash(300, 280, CStr255_AC("12345678"), CStr255_AC("u"), 1, nullptr), -32502);
    EXPECT_EQ(HBCIRequestBankKeys(300, 280, CStr255_AC("12345678"), CStr255_AC("u"), CStr255_AC(""), 33,
                                  CStr255_AC("bank.test")),
              -32502);
    unsigned char password[256] = {};
    // The refusal goes the other way round here: procedure 10, which the import accepts, has no
    // cached password to give.
    EXPECT_EQ(HBCIMediumGetCachedPassword(280, CStr255_AC("12345678"), CStr255_AC("u"), 10, password), -32502);
    EXPECT_EQ(HBCIMediumAliasExists(280, CStr255_AC("12345678"), CStr255_AC("u"), 10), 0);
}

// A session opened after a close reads messages and files as the first did.
TEST_F(MediumEntries, ASessionOpenedAfterACloseStillReadsKeyFiles)
{
    // The answers from SetUp are not registered again, so the import below also relies on them
    // outlasting the close.
    HBCIKernelClose();
    ASSERT_EQ(Open(), 0);
    KeyMedium* medium = Medium(10);
    WriteImportFile(KeyOfType('S') + KeyOfType('V'));
    EXPECT_EQ(Import("12345678"), 0);
    EXPECT_EQ(medium->stored, 1);
}

} // namespace

}  // namespace MediumEntries_test
