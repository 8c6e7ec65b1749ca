// The built program's scripting channel, driven by a client of the Python
// standard library (scripts/scripting_client.py): the folder's and the
// socket's modes, the account check and the IBAN creation answered as an
// independent IBAN check (python3-stdnum) expects, the errors of bad
// input, and a client of another user refused before anything runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramOutput.h"
#include "RunningProgram.h"
#include "TestFiles.h"
#include "ZentavoTestPaths.h"

namespace scripting_channel_test {

const std::string kClient = (std::filesystem::path(__FILE__).parent_path() / "scripts/scripting_client.py").string();
constexpr const char* kPython = "/usr/bin/python3";

bool HasStdnum()
{
    return OutputOf(std::string(kPython) + " -c 'import stdnum.iban; print(1)' 2>/dev/null") == "1\n";
}

// The independent check of an IBAN.
bool StdnumAccepts(const std::string& iban)
{
    return OutputOf(std::string(kPython) + " -c 'import sys; from stdnum import iban; print(iban.is_valid(sys.argv[1]))' " +
                    iban) == "True\n";
}

std::string Hex(const std::string& macRoman)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : macRoman) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string TextOf(const std::string& hex)
{
    std::string text;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        text += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    return text;
}

// One answer line of the client: the error and the direct object's bytes.
struct Answer {
    bool refused = false;
    int error = 0;
    std::string text; // the reply's direct object
};

Answer Parse(const std::string& line)
{
    Answer answer;
    if (line.find("\"refused\"") != std::string::npos) {
        answer.refused = true;
        return answer;
    }
    const size_t error = line.find("\"error\": ");
    if (error != std::string::npos)
        answer.error = std::stoi(line.substr(error + 9));
    const size_t direct = line.find("\"----\": [\"");
    if (direct != std::string::npos) {
        const size_t value = line.find("\", \"", direct);
        const size_t end = line.find('"', value + 4);
        answer.text = TextOf(line.substr(value + 4, end - value - 4));
    }
    return answer;
}

std::vector<Answer> Send(const testfiles::TempFolder& home, const std::string& socket,
                         const std::vector<std::string>& requests, const std::string& extra = "")
{
    const std::string input = home.File("requests.txt");
    {
        std::ofstream out(input);
        for (const std::string& request : requests)
            out << request << "\n";
    }
    std::istringstream lines(
        OutputOf(std::string(kPython) + " " + kClient + " --socket '" + socket + "' " + extra + " < '" + input + "'"));
    std::vector<Answer> answers;
    for (std::string line; std::getline(lines, line);)
        answers.push_back(Parse(line));
    return answers;
}

std::string CheckAccount(const std::string& account, const std::string& bank = "")
{
    std::string request = R"({"class": "ZTV9", "id": "chkA", "params": {"----": ["TEXT", ")" + account + "\"]";
    if (!bank.empty())
        request += R"(, "ZBLZ": ["TEXT", ")" + bank + "\"]";
    return request + "}}";
}

class ProgramChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kPython, X_OK) != 0)
            GTEST_SKIP() << "no /usr/bin/python3";
        std::filesystem::create_directories(fHome.File("run"));
        ::chmod(fHome.File("run").c_str(), 0700);
        fEnvironment = {{"HOME", fHome.Path()},
                        {"XDG_DATA_HOME", fHome.File("data")},
                        {"XDG_CONFIG_HOME", fHome.File("config")},
                        {"XDG_RUNTIME_DIR", fHome.File("run")},
                        {"QT_QPA_PLATFORM", "offscreen"}};
        fSocket = fHome.File("run/zentavo/events");
        // A start without a file shows the start assistant, which no event
        // answers; an XML import given at the first start makes the default
        // database for it first, and tells of the new database in a note
        // inside that event (the import itself waits behind the note): the channel answers that an event is running (-1712)
        // until the note is answered. The second run opens that database
        // without a question and is free for events.
        const std::string database = fHome.File("data/zentavo/Zentavo 9/Datenbank/Zentavo.zdb");
        const std::string empty = fHome.File("leer.xml");
        std::ofstream{empty}.flush();
        {
            RunningProgram first({ZENTAVO_PROGRAM, "--import", empty}, fEnvironment, fHome.File("first.txt"));
            ASSERT_TRUE(first.WaitUntil([&] {
                if (!std::filesystem::exists(fSocket))
                    return false;
                const std::vector<Answer> answers = Send(fHome, fSocket, {CheckAccount("DE89370400440532013000")});
                return answers.size() == 1 && !answers[0].refused && answers[0].error == -1712;
            })) << first.Output();
            ASSERT_TRUE(std::filesystem::exists(database)) << first.Output();
        }
        fProgram = std::make_unique<RunningProgram>(std::vector<std::string>{ZENTAVO_PROGRAM, "--open", database},
                                                    fEnvironment, fHome.File("second.txt"));
        ASSERT_TRUE(fProgram->WaitUntil([&] {
            if (!std::filesystem::exists(fSocket))
                return false;
            const std::vector<Answer> answers = Send(fHome, fSocket, {CheckAccount("DE89370400440532013000")});
            return answers.size() == 1 && !answers[0].refused && answers[0].error == 0;
        })) << fProgram->Output();
    }

    testfiles::TempFolder fHome;
    std::vector<std::pair<std::string, std::string>> fEnvironment;
    std::string fSocket;
    std::unique_ptr<RunningProgram> fProgram;
};

TEST_F(ProgramChannel, TheFolderAndTheSocketAreOursAlone)
{
    struct stat folder {};
    struct stat socket {};
    ASSERT_EQ(::stat(fHome.File("run/zentavo").c_str(), &folder), 0);
    ASSERT_EQ(::stat(fSocket.c_str(), &socket), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 07777, 0600u);
    EXPECT_EQ(socket.st_uid, ::geteuid());
}

TEST_F(ProgramChannel, AccountChecksAnswerByTheIndependentIBANCheck)
{
    if (!HasStdnum())
        GTEST_SKIP() << "python3-stdnum is not installed";
    const std::string valid = "DE89370400440532013000";
    const std::string wrongDigits = "DE88370400440532013000";
    ASSERT_TRUE(StdnumAccepts(valid));
    ASSERT_FALSE(StdnumAccepts(wrongDigits));
    struct Case {
        std::string request;
        const char* expected; // the item of the check's texts
    };
    const std::vector<Case> cases = {
        {CheckAccount(valid), "ok"},
        {CheckAccount(wrongDigits), "Pr\x9f" "fziffer falsch"},
        // A well-formed BIC no bank in the directory has.
        {CheckAccount(valid, "ZZZZDEZZXXX"), "Bank unbekannt"},
        {CheckAccount(valid, "ABC"), "BIC ung\x9f" "ltig"},
        {CheckAccount("1234;12"), "Bankleitzahl ung\x9f" "ltig"},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases)
        requests.push_back(c.request);
    const std::vector<Answer> answers = Send(fHome, fSocket, requests);
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].request);
        EXPECT_EQ(answers[index].error, 0);
        EXPECT_EQ(Hex(answers[index].text), Hex(cases[index].expected));
    }
}

TEST_F(ProgramChannel, AnAccountAndBankCodeInOneTextAreSplitAtTheSemicolon)
{
    const std::vector<Answer> answers = Send(fHome, fSocket,
                                             {CheckAccount("0532013000;37040044"),
                                              CheckAccount("0532013000", "37040044"),
                                              CheckAccount("0532013000;99")});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].error, 0);
    EXPECT_FALSE(answers[0].text.empty());
    EXPECT_EQ(answers[0].text, answers[1].text);
    EXPECT_EQ(answers[2].text, "Bankleitzahl ung\x9f" "ltig");
}

TEST_F(ProgramChannel, IBANsAreMadeOrTheBankCodeIsRefused)
{
    const std::vector<Answer> answers =
        Send(fHome, fSocket,
             {R"({"class": "ZTV9", "id": "mIBN", "params": {"----": ["TEXT", "0532013000;37040044"]}})",
              R"({"class": "ZTV9", "id": "mIBN", "params": {"----": ["TEXT", "1234;12"]}})",
              R"({"class": "ZTV9", "id": "mIBN", "params": {}})"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].error, 0);
    const std::string made = answers[0].text;
    const size_t first = made.find('\xB4');
    ASSERT_NE(first, std::string::npos) << made;
    const std::string iban = made.substr(0, first);
    EXPECT_EQ(iban, "DE89370400440532013000");
    if (HasStdnum())
        EXPECT_TRUE(StdnumAccepts(iban)) << iban;
    EXPECT_EQ(made.back(), '\xB4') << "no message after a made IBAN";
    EXPECT_EQ(answers[1].error, 0);
    // Item 2 of the IBAN-rule messages: the bank code is not in the table.
    EXPECT_EQ(answers[1].text,
              "\xB4\xB4" "Die Bankleitzahl steht nicht in der Tabelle der IBAN-Regeln; IBAN und BIC wurden nicht gebildet.");
    // Without its direct object the event names what was missing.
    EXPECT_EQ(answers[2].error, -1701);
}

TEST_F(ProgramChannel, BadIndexesAndUnknownEventsAreErrorsOfTheirOwn)
{
    const std::vector<Answer> answers =
        Send(fHome, fSocket,
             {R"({"class": "ZTV9", "id": "nENT", "params": {"BALD": ["long", 0]}})",
              R"({"class": "ZTV9", "id": "nENT", "params": {"BALD": ["long", 1]}})",
              R"({"class": "ZTV9", "id": "nRES", "params": {}})",
              R"({"class": "ZTV9", "id": "zzzz", "params": {}})"});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].error, -1719);
    EXPECT_EQ(answers[1].error, -1719);
    EXPECT_EQ(answers[2].error, 0);
    EXPECT_EQ(answers[2].text, std::string(4, '\0'));
    EXPECT_EQ(answers[3].error, -1708) << "no handler for an event the program does not know";
}

TEST_F(ProgramChannel, AnotherUserIsRefusedBeforeAnythingRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a client as another user";
    // Rights wide enough for the other user to reach the socket at all:
    // the channel itself must refuse it.
    for (const std::string& folder : {fHome.Path(), fHome.File("run"), fHome.File("run/zentavo")})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(fSocket.c_str(), 0666), 0);
    const std::vector<Answer> refused = Send(
        fHome, fSocket, {R"({"class": "ZTV9", "id": "clos", "params": {"savo": ["enum", "yes "]}})"}, "--uid 65534");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].refused);
    // The database is still open: our own user's check answers.
    const std::vector<Answer> after = Send(fHome, fSocket, {CheckAccount("DE89370400440532013000")});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].error, 0);
    EXPECT_EQ(after[0].text, "ok");
    // And a close by our own user does close it: the same check then
    // finds no database.
    const std::vector<Answer> closed =
        Send(fHome, fSocket,
             {R"({"class": "ZTV9", "id": "clos", "params": {"savo": ["enum", "yes "]}})",
              CheckAccount("DE89370400440532013000")});
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].error, 0);
    EXPECT_EQ(closed[1].error, -38);
}

} // namespace scripting_channel_test
