// Return messages of recorded bank answers (../shared/data/fints) as the
// protocol shows them: the kernel reads each answer and hands its HIRMG and
// HIRMS return messages through the application's callback to the output
// handler, whose lines must begin with the code and the text as a plain
// python3 reading of the same segments gives them; lines the kernel made
// itself begin with "-".
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "FintsSegmentsPython.h"
#include "PythonScripts.h"
#include "UHBCI.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIOutputHandler.h"
#include "UProtokollHandler.h"

namespace bridge_recorded_return_messages_test {

using namespace answer_test;

const std::string kFints = std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/";

// Reads a recorded answer: the HBCI version of its head, the body's segments
// (an HNVSD's content in its place; frame segments left out) as hex, the
// code and version of every body segment that is no return message, and
// "code text" of every return message of the HIRMG, then of each HIRMS,
// the text in Mac Roman without one final full stop.
const std::string kReader = std::string(kFintsSegmentsPython) + R"(
path = sys.stdin.read().strip()
wire = open(path, 'rb').read().decode('latin-1')
def unescape(text):
    out, i = '', 0
    while i < len(text):
        if text[i] == '?' and i + 1 < len(text):
            i += 1
        out += text[i]
        i += 1
    return out
segs = segments(wire)
version = 300
body, lines, register = [], [], []
for s in segs:
    head = split(s[:-1], '+')[0].split(':')
    code = head[0]
    if code == 'HNHBK':
        version = int(split(s[:-1], '+')[2])
        continue
    if code in ('HNHBS', 'HNVSK', 'HNVSD', 'HNSHK', 'HNSHA'):
        continue
    body.append(s)
    if code in ('HIRMG', 'HIRMS'):
        for deg in split(s[:-1], '+')[1:]:
            f = [unescape(x) for x in split(deg, ':')]
            text = f[2] if len(f) > 2 else ''
            if text.endswith('.'):
                text = text[:-1]
            lines.append(f[0] + ' ' + text)
    elif code != 'HIKIM':
        register.append(code + ' ' + head[2])
out = sys.stdout.buffer
out.write(('VERSION %d\n' % version).encode())
out.write(('COUNT %d\n' % len(body)).encode())
out.write(('BODY ' + ''.join(body).encode('latin-1').hex() + '\n').encode())
for r in register:
    out.write(('SEG ' + r + '\n').encode())
for l in lines:
    out.write(b'LINE ' + l.encode('mac_roman', 'replace') + b'\n')
)";

struct Reading {
    int32_t version = 300;
    int32_t count = 0;
    std::string body;
    std::vector<std::pair<std::string, int32_t>> segments;
    std::vector<std::string> lines;
};

Reading Read(const std::string& file)
{
    Reading reading;
    std::istringstream out(RunPythonScript(kReader, kFints + file));
    for (std::string line; std::getline(out, line);) {
        const std::string key = line.substr(0, line.find(' '));
        const std::string rest = line.substr(key.size() + 1);
        if (key == "VERSION") {
            reading.version = std::stoi(rest);
        } else if (key == "COUNT") {
            reading.count = std::stoi(rest);
        } else if (key == "BODY") {
            for (size_t i = 0; i + 1 < rest.size(); i += 2)
                reading.body += static_cast<char>(std::stoi(rest.substr(i, 2), nullptr, 16));
        } else if (key == "SEG") {
            reading.segments.emplace_back(rest.substr(0, rest.find(' ')), std::stoi(rest.substr(rest.find(' ') + 1)));
        } else if (key == "LINE") {
            reading.lines.push_back(rest);
        }
    }
    return reading;
}

// The recorded whole answers whose return codes include those the protocol
// tells apart: success 0020, continuation 3040, 3060 and 3920 warnings,
// the error 9050.
std::vector<std::string> AnswersWithTheCodes()
{
    std::vector<std::string> files;
    std::ifstream index(kFints + "index.tsv");
    std::string line;
    std::getline(index, line);
    while (std::getline(index, line)) {
        std::vector<std::string> columns;
        std::istringstream in(line);
        for (std::string column; std::getline(in, column, '\t');)
            columns.push_back(column);
        if (columns.size() < 8 || columns[3] != "response" || columns[6] != "full" ||
            (columns[7] != "ASCII" && columns[7] != "ISO-8859-1"))
            continue;
        for (const char* code : {"0020", "3040", "3060", "3920", "9050"})
            if (columns[4].find(code) != std::string::npos) {
                files.push_back(columns[0]);
                break;
            }
    }
    return files;
}

class TLineHandler : public THBCIOutputHandler {
public:
    void ProtokollAddLine(THBCIProtokollItem* item) override
    {
        lines.push_back(item->MacRomanBytes());
        item->Free();
    }
    std::vector<std::string> lines;
};

class RecordedReturnMessages : public AnswerTestBase {
protected:
    void SetUp() override
    {
        if (!std::ifstream(kFints + "index.tsv"))
            GTEST_SKIP() << "no recorded answers under " << kFints;
        AnswerTestBase::SetUp();
        fPreviousProcedure = CHBCICallback::GetInstance().SetHostProcedure(&KernelCallback);
        fPreviousHandler = gHBCIOutputHandler;
        fHandler = new TLineHandler();
        fHandler->InitHBCIOutputHandler();
        gHBCIOutputHandler = fHandler;
    }
    void TearDown() override
    {
        if (fHandler == nullptr)
            return;
        gHBCIOutputHandler = fPreviousHandler;
        fHandler->Free();
        CHBCICallback::GetInstance().SetHostProcedure(fPreviousProcedure);
        AnswerTestBase::TearDown();
    }
    TLineHandler* fHandler = nullptr;
    THBCIOutputHandler* fPreviousHandler = nullptr;
    HBCICallbackProc fPreviousProcedure = nullptr;
};

TEST_F(RecordedReturnMessages, BeginWithTheirCodeAndTextAsRecorded)
{
    const std::vector<std::string> files = AnswersWithTheCodes();
    ASSERT_GT(files.size(), 10u);
    size_t compared = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Reading reading = Read(file);
        ASSERT_FALSE(reading.body.empty());
        for (const auto& [code, version] : reading.segments)
            RegisterTestAnswer(code, version);
        MakeOrderMessage({new TestOrder("HKUEB", nullptr)}, 32);
        fHandler->lines.clear();
        CHBCIAntwortNachricht* answer = nullptr;
        ASSERT_NO_THROW(answer = &ReadAnswer(WrapMessage(reading.body, reading.count + 2, reading.version)));
        ASSERT_NO_THROW(answer->Evaluate());

        std::vector<std::string> fromBank;
        for (const std::string& line : fHandler->lines) {
            if (line.size() > 5 && line[0] == '-') {
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[1])) && line[5] == ' ') << line;
                continue;
            }
            if (line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == ' ')
                fromBank.push_back(line);
        }
        ASSERT_EQ(fromBank.size(), reading.lines.size());
        compared += fromBank.size();
        for (size_t i = 0; i < fromBank.size(); ++i)
            EXPECT_EQ(fromBank[i].substr(0, reading.lines[i].size()), reading.lines[i]) << fromBank[i];
    }
    EXPECT_GT(compared, 3 * files.size());
}

} // namespace bridge_recorded_return_messages_test
