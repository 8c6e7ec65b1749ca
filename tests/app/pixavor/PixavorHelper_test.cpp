// The QR helper through its channel, on pictures drawn by independent
// encoders (segno's payment-code helper and qrencode) and compared with the
// payload that zbar reads from the same pictures.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PythonScripts.h"
#include "ui/HelperProcess.h"

namespace {

namespace fs = std::filesystem;

// Asks the shell, whose exit status is 0 when it finds the command. The name goes into the command
// line unquoted, so it must be a plain word.
bool HaveTool(const char* name) { return std::system(("command -v " + std::string(name) + " >/dev/null").c_str()) == 0; }

// Draws each case as a PNG (segno for "segno" cases, qrencode from the
// payload's bytes for "raw" ones) and answers per case the fields zbar reads
// back from the picture: the raw payload, split into lines and decoded in
// its own character set by Python's codecs.
const char* kFixtureScript = R"PY(
import json, subprocess, sys, decimal
import segno.helpers
sets = ['utf-8', 'iso-8859-1', 'iso-8859-2', 'iso-8859-4', 'iso-8859-5', 'iso-8859-7', 'iso-8859-10', 'iso-8859-15']
request = json.load(sys.stdin)
answers = []
for case in request['cases']:
    path = case['png']
    if case['kind'] == 'segno':
        qr = segno.helpers.make_epc_qr(**case['args'])
        qr.save(path, scale=int(case.get('scale', 4)), border=4)
    else:
        payload = bytes.fromhex(case['hex'])
        subprocess.run(['qrencode', '-8', '-s', '4', '-o', path], input=payload, check=True)
    raw = subprocess.run(['zbarimg', '--raw', '-q', '-Sbinary', path], capture_output=True, check=True).stdout
    if raw.endswith(b'\n'):
        raw = raw[:-1]
    lines = [l[:-1] if l.endswith(b'\r') else l for l in raw.split(b'\n')]
    lines += [b''] * (12 - len(lines))
    text = [l.decode(sets[int(lines[2]) - 1]) for l in lines]
    amount = text[7]
    cents = int(decimal.Decimal(amount[3:]) * 100) if amount else 0
    answers.append({'bic': text[4], 'name': text[5], 'iban': text[6], 'currency': 'EUR', 'cents': cents,
                    'purposeCode': text[8], 'referenceText': text[9], 'remittanceInformation': text[10]})
print(json.dumps(answers))
)PY";

// JSON text has to be valid UTF-8, which a payload in ISO 8859-1 is not, so the raw cases travel
// as hex digits and the script turns them back with bytes.fromhex.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // The bytes must be unsigned: 0xE4 gives the indexes 14 and 4, so "e4", while a negative char
    // would index before the digits.
    for (const unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

class PixavorHelper : public testing::Test {
protected:
    // A skip leaves `folder_` empty and `helper_` null, and TearDown still runs after it. The
    // environment is set before a test starts the helper, which inherits it.
    void SetUp() override {
        if (!PythonHasModule("segno.helpers") || !HaveTool("qrencode") || !HaveTool("zbarimg"))
            GTEST_SKIP() << "segno, qrencode or zbarimg missing (scripts/install-deps installs them)";
        // The helper is a GUI program; the tests give it no screen.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The process id keeps test programs that run at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("pixavor-test-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // Comes first because the helper's callback writes into this fixture. The pointer is null
        // here when no helper was started or the test has ended it itself.
        ui::TerminateHelperProcess(helper_);
        if (!folder_.empty())
            fs::remove_all(folder_);
    }

    // The assertion inside leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. The same holds for AwaitMessages.
    void Start(const std::vector<std::string>& arguments = {}) {
        // The callback captures `this` and fills the members that AwaitMessages watches. When the
        // channel closes, only the flag is set and the message passed along is not kept.
        helper_ = ui::StartHelperProcess(PIXAVOR_PROGRAM, arguments, [this](const cf::HelperMessage& m, bool closed) {
            if (closed)
                closed_ = true;
            else
                received_.push_back(m);
        });
        ASSERT_NE(helper_, nullptr);
    }
    // Runs the event loop until `count` messages came (or the channel
    // closed); a helper that hangs fails the test after a generous wait.
    void AwaitMessages(size_t count) {
        // At most 600 rounds of 100 ms, about a minute. `count` is the total since the start, not
        // the number of new messages, because `received_` is never emptied.
        for (int i = 0; i < 600 && received_.size() < count && !closed_; ++i) {
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Messages that came before the channel closed still count; the flag only picks the text
        // of the failure.
        ASSERT_GE(received_.size(), count) << (closed_ ? "the helper closed its channel" : "no answer");
    }
    std::string FileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Wraps any bytes, also ones that are no picture. They go as Data, whereas the answer's fields
    // are read as Text.
    cf::HelperMessage ReadPNGRequest(const std::string& png) {
        cf::HelperMessage message;
        message.name = "QRSepaCodeDataNotification";
        message.kind = "QRSepaCodeDataNotificationReadPNG";
        message.info.emplace("QRSepaCodeDataNotificationPNGData", cf::HelperValue::Data(png));
        return message;
    }

    fs::path folder_;
    ui::HelperProcess* helper_ = nullptr;
    // In order of arrival; the first entry is the helper's own start message, so answers begin at
    // index 1.
    std::vector<cf::HelperMessage> received_;
    bool closed_ = false;
};

std::string TextOf(const cf::HelperMessage& message, const char* key) {
    const auto found = message.info.find(key);
    if (found == message.info.end() || found->second.type != cf::HelperValue::Type::Text)
        return "<missing>";
    return found->second.bytes;
}

TEST_F(PixavorHelper, ReadsWhatZbarReadsFromTheSamePictures) {
    nlohmann::json cases = nlohmann::json::array();
    // `args` become the keyword arguments of segno's make_epc_qr, so the keys must be names that
    // function takes.
    auto segno = [&](nlohmann::json args) {
        cases.push_back({{"kind", "segno"}, {"args", args}});
    };
    // Raw cases fix the payload byte for byte: line ends, version, character set and a missing
    // amount.
    auto raw = [&](const std::string& bytes) { cases.push_back({{"kind", "raw"}, {"hex", Hex(bytes)}}); };
    segno({{"name", "Franz M\xC3\xBCller"}, {"iban", "DE89370400440532013000"}, {"amount", "0.01"},
           {"text", "Rechnung 1 f\xC3\xBCr Januar"}, {"bic", "COBADEFFXXX"}});
    segno({{"name", "Red Cross"}, {"iban", "BE72000000001616"}, {"amount", "0.29"},
           {"reference", "RF18539007547034"}});
    segno({{"name", "Zo\xC3\xAB \xCE\xA9mega"}, {"iban", "AT611904300234573201"}, {"amount", "12"},
           {"text", "Miete M\xC3\xA4rz"}, {"purpose", "RENT"}, {"encoding", 1}});
    segno({{"name", "Gro\xC3\x9F GmbH"}, {"iban", "DE02120300000000202051"}, {"amount", "999999999.99"},
           {"bic", "BYLADEM1001"}, {"text", "Stra\xC3\x9F\x65"}, {"encoding", 2}});
    raw("BCD\r\n001\r\n2\r\nSCT\r\nBHBLDEHHXXX\r\nB\xE4\x63kerei\r\nDE71110220330123456789\r\nEUR12\r\n\r\n\r\n"
        "Br\xF6tchen");
    raw("BCD\n002\n1\nSCT\n\nA\xC3\x9F\nDE89370400440532013000\nEUR0.29\nGDDS\nRF712348231\nauch Text\nDanke");
    raw("BCD\n002\n5\nSCT\n\n\xB8\xD2\xD0\xDD\nDE89370400440532013000\n");
    // Adds the path to both kinds of case: the script writes the picture there and the loop below
    // reads it back.
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i]["png"] = (folder_ / ("case" + std::to_string(i) + ".png")).string();
    const std::string output = RunPythonScript(kFixtureScript, nlohmann::json{{"cases", cases}}.dump());
    ASSERT_FALSE(output.empty()) << "the fixture script failed";
    const nlohmann::json expected = nlohmann::json::parse(output);
    // Answers belong to cases by position alone, so the counts must match before they are paired.
    ASSERT_EQ(expected.size(), cases.size());

    ASSERT_NO_FATAL_FAILURE(Start());
    // The helper reports its start unasked; waiting for that message makes index 0 certain before
    // the first request goes out.
    ASSERT_NO_FATAL_FAILURE(AwaitMessages(1));
    EXPECT_EQ(received_[0].name, "QRSepaCodeDataNotification");
    EXPECT_EQ(received_[0].kind, "QRSepaCodeDataNotificationHelperAppStarted");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].dump());
        ASSERT_TRUE(ui::PostToHelper(helper_, ReadPNGRequest(FileBytes(cases[i]["png"].get<std::string>()))));
        // The start message, the i answers before and this one make i + 2, so case 0 waits for
        // two. Each request is sent only after the last answer came, which makes the newest
        // message the answer to this picture.
        ASSERT_NO_FATAL_FAILURE(AwaitMessages(i + 2));
        const cf::HelperMessage& answer = received_.back();
        EXPECT_EQ(answer.kind, "QRSepaCodeDataNotificationEPCData");
        const nlohmann::json& truth = expected[i];
        for (const char* key : {"bic", "name", "iban", "currency", "purposeCode", "referenceText",
                                "remittanceInformation"})
            EXPECT_EQ(TextOf(answer, key), truth[key].get<std::string>()) << key;
        const auto amount = answer.info.find("amount");
        const int64_t cents = truth["cents"].get<int64_t>();
        // A payload without an amount must lead to an answer without the key, not to an amount of
        // 0. The ISO 8859-5 case, whose amount line is empty, takes this branch.
        if (cents == 0) {
            EXPECT_EQ(amount, answer.info.end());
        } else {
            ASSERT_NE(amount, answer.info.end());
            ASSERT_EQ(amount->second.type, cf::HelperValue::Type::Number);
            // Rounded for the same reason as any decimal fraction in binary: 0.29 * 100 falls just
            // short of 29.
            EXPECT_EQ(std::llround(amount->second.number * 100), cents);
        }
    }
}

TEST_F(PixavorHelper, AnswersNothingForARefusedCodeAndEndsWhenAsked) {
    // A code that is no payment code, then one that is: the only answer is
    // the second one's.
    const std::string refused = (folder_ / "refused.png").string();
    const std::string readable = (folder_ / "readable.png").string();
    // The doubled backslashes leave \n for the shell's printf, which makes the line breaks.
    // Version 003 is what gets this code refused, and its name "A" would give away an answer to
    // it.
    ASSERT_EQ(std::system(("printf 'BCD\\n003\\n1\\nSCT\\n\\nA\\nDE89370400440532013000' | qrencode -8 -o " + refused)
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("printf 'BCD\\n002\\n1\\nSCT\\n\\nB\\nDE89370400440532013000\\nEUR1' | qrencode -8 -o " +
                           readable)
                              .c_str()),
              0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(AwaitMessages(1));
    // All three requests go out without waiting between them. The two bad ones must bring no
    // message and must not stop the helper from reading the third.
    ASSERT_TRUE(ui::PostToHelper(helper_, ReadPNGRequest(FileBytes(refused))));
    ASSERT_TRUE(ui::PostToHelper(helper_, ReadPNGRequest("not a picture")));
    ASSERT_TRUE(ui::PostToHelper(helper_, ReadPNGRequest(FileBytes(readable))));
    ASSERT_NO_FATAL_FAILURE(AwaitMessages(2));
    // Index 1 is the first message after the start, so "B" there shows that neither earlier
    // request was answered before it.
    EXPECT_EQ(TextOf(received_[1], "name"), "B");

    // Taken while the helper still exists, since the pointer cannot be used once it is terminated.
    const pid_t pid = ui::HelperProcessId(helper_);
    // waitpid and kill give ids of 0 and below a wider meaning, such as any child or a whole
    // process group, so the checks below need a real id.
    ASSERT_GT(pid, 0);
    ui::TerminateHelperProcess(helper_);
    // Keeps TearDown from terminating the same helper a second time.
    helper_ = nullptr;
    // Reaped: the process id is no child of ours any more.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), -1);
}

// The failure must show in the returned pointer at once; no callback is given, and no event loop
// runs to report it later.
TEST_F(PixavorHelper, AProgramThatCannotStartGivesNoHelper) {
    EXPECT_EQ(ui::StartHelperProcess((folder_ / "no-such-helper").string(), {}, nullptr), nullptr);
}

} // namespace
