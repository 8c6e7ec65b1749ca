// Recorded answers of real banks (../shared/data/fints) read as answers:
// every one must come apart into the segments and return codes that the
// independent classification in index.tsv lists, be sorted into its lists
// and evaluated; the continuation answers must yield the very continuation
// point that the recorded follow-up request carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UHBCIAntwortNachricht_test_support.h"

namespace UHBCIAntwortNachrichtRealAnswers_test {

using namespace answer_test;

namespace {

const std::string kDataDir = std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/";

// What the index says about one recorded answer; form decides how WireOf prepares the bytes of the
// file.
struct IndexRow {
    std::string file;
    std::string form;
    std::vector<std::string> segments; // as classified, envelope contents included
    std::vector<std::string> codes;    // return codes of HIRMG and HIRMS, first appearance
};

// Empty parts in the middle are kept, but one after a final separator is not: "a,,b," gives "a",
// "" and "b", and an empty text gives no parts. Escapes are not honoured, so wire text is split
// here only where plain elements are wanted.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Picks "segments: a,b" and "codes: 0010,0100=text" out of the automatic
// part of the description.
void ParseWhat(const std::string& what, IndexRow& row)
{
    // A description without "||" leaves both lists of the row empty.
    const auto automatic = what.find("||");
    if (automatic == std::string::npos)
        return;
    for (const std::string& rawPart : Split(what.substr(automatic + 2), '|')) {
        const std::string part = Trim(rawPart);
        // The comparison at position 0 tests for a prefix; 10 and 7 are the lengths of "segments:
        // " and "codes: ". From "codes: 0010,0100=text" the row gets "0010" and "0100", as the
        // text behind '=' is cut off.
        if (part.rfind("segments: ", 0) == 0) {
            row.segments = Split(part.substr(10), ',');
        } else if (part.rfind("codes: ", 0) == 0) {
            for (const std::string& code : Split(part.substr(7), ','))
                row.codes.push_back(Trim(code.substr(0, code.find('='))));
        }
    }
}

std::vector<IndexRow> ReadIndex()
{
    std::vector<IndexRow> rows;
    std::ifstream in(kDataDir + "index.tsv");
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        const std::vector<std::string> columns = Split(line, '\t');
        // Requests are listed in the same index and are passed over, as are rows with too few
        // columns.
        if (columns.size() < 7 || columns[3] != "response")
            continue;
        IndexRow row;
        row.file = columns[0];
        // Only the first word of the column counts; without a blank, the whole column is taken.
        row.form = columns[6].substr(0, columns[6].find(' '));
        ParseWhat(columns[4], row);
        rows.push_back(row);
    }
    return rows;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps line ends unchanged, which matters because the lengths in "@n@" count
    // bytes.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes as the recording's own loader feeds them: "lines" files are
// trimmed line by line and joined.
std::string WireOf(const IndexRow& row, const std::string& bytes)
{
    if (row.form != "lines")
        return bytes;
    std::string joined;
    for (const std::string& line : Split(bytes, '\n'))
        joined += Trim(line);
    if (!joined.empty() && joined.back() != '\'')
        joined += '\''; // one recording lost the last terminator
    return joined;
}

// Splits wire bytes into segments, honouring "?" escapes and "@n@" binary
// data; the content of an HNVSD is split in its place.
void SplitSegments(const std::string& wire, std::vector<std::string>& segments)
{
    // start marks the first byte of the current segment and i the byte being examined. The result
    // goes into a parameter because the ASSERT macros need a function returning void. Bytes behind
    // the last terminator are not reported.
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < wire.size()) {
        const char c = wire[i];
        // The escaped character is stepped over too, so that an escaped quote does not end the
        // segment.
        if (c == '?') {
            i += 2;
        } else if (c == '@') {
            const std::size_t close = wire.find('@', i + 1);
            ASSERT_NE(close, std::string::npos);
            // Data are skipped by their length and not searched, as they may hold quotes: for
            // "@3@abc'" close is 2 and i becomes 6, the terminator.
            const std::size_t length = std::stoul(wire.substr(i + 1, close - i - 1));
            // The content is split by a recursive call and appended before whatever follows the
            // envelope, which keeps the wire order. The HNVSD itself is not added to the list. Its
            // terminator is sought from behind the data, so that quotes inside them are not
            // mistaken for it.
            if (wire.compare(start, 6, "HNVSD:") == 0) {
                SplitSegments(wire.substr(close + 1, length), segments);
                i = wire.find('\'', close + 1 + length);
                ASSERT_NE(i, std::string::npos);
                start = ++i;
                continue;
            }
            i = close + 1 + length;
        } else if (c == '\'') {
            // The terminator stays part of the segment, so that joining segments gives valid wire
            // bytes again.
            segments.push_back(wire.substr(start, i + 1 - start));
            start = ++i;
        } else {
            ++i;
        }
    }
}

std::string CodeOf(const std::string& segment)
{
    return segment.substr(0, segment.find(':'));
}

// The version is the third part of the segment head: "HIKAZ:5:7:3+..." gives 7. A head with fewer
// parts gives 0.
int32_t VersionOf(const std::string& segment)
{
    const std::vector<std::string> head = Split(segment.substr(0, segment.find_first_of("+'")), ':');
    return head.size() >= 3 ? std::stoi(head[2]) : 0;
}

// Tells the message frame, signature and encryption segments from the body. Body leaves these out,
// so the text handed to WrapMessage holds none of them.
bool IsFrame(const std::string& code)
{
    static const std::set<std::string> frame{"HNHBK", "HNHBS", "HNVSK", "HNVSD", "HNSHK", "HNSHA"};
    return frame.count(code) > 0;
}

// The tests register a test answer, by code and version, for body segments other than these three.
bool IsReturnOrBankMessage(const std::string& code)
{
    return code == "HIRMG" || code == "HIRMS" || code == "HIKIM";
}

// Skips its tests if the recordings are not available and turns a recording into body segments for
// them.
class RealAnswersTest : public AnswerTestBase {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so neither the base class set-up below nor the test
        // itself runs.
        if (!std::ifstream(kDataDir + "index.tsv"))
            GTEST_SKIP() << "no recorded answers in " << kDataDir;
        AnswerTestBase::SetUp();
    }

    // The body segments of a recorded answer and the HBCI version of its
    // head (300 for recordings without head).
    void Body(const IndexRow& row, std::vector<std::string>& body, int32_t& hbciVersion)
    {
        std::vector<std::string> segments;
        SplitSegments(WireOf(row, ReadFile(kDataDir + row.file)), segments);
        hbciVersion = 300;
        for (const std::string& segment : segments) {
            if (CodeOf(segment) == "HNHBK") {
                // The version is the third element of the head: "HNHBK:1:3+000000000123+300+..."
                // gives 300. The head must be examined before the frame check below drops it.
                const std::vector<std::string> elements = Split(segment, '+');
                if (elements.size() > 2)
                    hbciVersion = std::stoi(elements[2]);
            }
            if (!IsFrame(CodeOf(segment)))
                body.push_back(segment);
        }
    }
};

TEST_F(RealAnswersTest, EveryRecordedAnswerComesApartAsClassified)
{
    const std::vector<IndexRow> rows = ReadIndex();
    // Without a lower limit, an index that was cut short or could not be parsed would let the loop
    // pass with little or nothing tested.
    ASSERT_GT(rows.size(), 90u);
    for (const IndexRow& row : rows) {
        SCOPED_TRACE(row.file);
        std::vector<std::string> body;
        int32_t hbciVersion = 300;
        Body(row, body, hbciVersion);

        std::vector<std::string> expectedCodes;
        std::string joined;
        for (const std::string& segment : body) {
            expectedCodes.push_back(CodeOf(segment));
            joined += segment;
            // The answer classes must be registered before ReadAnswer runs further down, at the
            // version that this recording uses.
            if (!IsReturnOrBankMessage(CodeOf(segment)))
                RegisterTestAnswer(CodeOf(segment), VersionOf(segment));
        }

        // Each recording gets a new order message and an emptied host record, because BankCodes is
        // compared below with the codes of this one answer.
        MakeOrderMessage({new TestOrder("HKUEB", nullptr)}, 32);
        host.rec = {};
        // A pointer declared outside the macro keeps the answer reachable after ASSERT_NO_THROW.
        CHBCIAntwortNachricht* answer = nullptr;
        ASSERT_NO_THROW(answer = &ReadAnswer(WrapMessage(joined, static_cast<int32_t>(body.size()) + 2,
                                                          hbciVersion)));
        EXPECT_EQ(answer->GetState(), HBCINachrichtState::kRead);

        std::vector<std::string> readCodes;
        for (int32_t i = 1; i <= answer->GetSegmentCount(); ++i)
            readCodes.emplace_back(answer->GetSegmentAt(i)->GetSegmentCode().View());
        EXPECT_EQ(readCodes, expectedCodes);
        // The classification names each code once and leaves the bank's
        // parameter segments out; what it names must have been read, in order.
        std::vector<std::string> distinct;
        for (const std::string& code : readCodes)
            if (std::find(distinct.begin(), distinct.end(), code) == distinct.end())
                distinct.push_back(code);
        // The search goes on from the last match and so moves forward only. With HIRMG, HIRMS and
        // HIKAZ read, an index row of HIRMG, HIKAZ passes, as codes in between may be skipped, but
        // HIKAZ, HIRMG fails.
        auto next = distinct.begin();
        for (const std::string& code : row.segments) {
            if (IsFrame(code))
                continue;
            next = std::find(next, distinct.end(), code);
            EXPECT_NE(next, distinct.end()) << code << " not read in its place";
        }

        // Sorted: one HIRMG at most, every HIRMS, every answer segment.
        const auto count = [&](const char* code) {
            return static_cast<int32_t>(std::count(expectedCodes.begin(), expectedCodes.end(), code));
        };
        EXPECT_EQ(answer->GetRueckmeldungNachricht() != nullptr, count("HIRMG") > 0);
        EXPECT_EQ(answer->GetRueckmeldungSegmentCount(), count("HIRMS"));
        EXPECT_EQ(answer->GetKreditInstitutsMeldungCount(), count("HIKIM"));
        // Counted by type over the whole segment list, independently of the sorted list it is
        // compared with.
        int32_t answerSegments = 0;
        for (int32_t i = 1; i <= answer->GetSegmentCount(); ++i)
            if (dynamic_cast<CHBCIAntwortSegment*>(answer->GetSegmentAt(i)) != nullptr)
                ++answerSegments;
        EXPECT_EQ(answer->GetAntwortSegmentCount(), answerSegments);

        // The return codes, in order of first appearance.
        std::vector<std::string> codes;
        // Two lists are collected: codes holds distinct texts for the index, and allCodes keeps
        // repeats, since the host must receive each message and not just each different code.
        std::vector<int32_t> allCodes;
        auto collect = [&](const CHBCIRueckmeldungBaseSegment* segment) {
            // The cast in the loop below gives null for segments without return codes; the null
            // check then ends this loop at once.
            for (int32_t k = 1; segment != nullptr && k <= segment->GetRueckmeldungCount(); ++k) {
                const int32_t code = segment->GetRueckmeldungAt(k)->GetCode();
                allCodes.push_back(code);
                char text[8];
                // The index writes codes with four digits, so 10 has to become "0010" to match.
                std::snprintf(text, sizeof text, "%04d", code);
                if (std::find(codes.begin(), codes.end(), text) == codes.end())
                    codes.emplace_back(text);
            }
        };
        for (int32_t i = 1; i <= answer->GetSegmentCount(); ++i)
            collect(dynamic_cast<const CHBCIRueckmeldungBaseSegment*>(answer->GetSegmentAt(i)));
        EXPECT_EQ(codes, row.codes);

        // Evaluation hands every bank return message to the host, once.
        ASSERT_NO_THROW(answer->Evaluate());
        EXPECT_EQ(answer->GetState(), HBCINachrichtState::kEvaluated);
        EXPECT_EQ(host.BankCodes(), allCodes);
        // Reporting again after the evaluation must add nothing, so the host's list still equals
        // allCodes.
        answer->ReportRueckmeldungen(false);
        EXPECT_EQ(host.BankCodes(), allCodes);
    }
}

// The bank's continuation point, taken into the copy of the order, must
// come out on the wire exactly as the recorded follow-up request sends it.
TEST_F(RealAnswersTest, ContinuationPointsTravelIntoTheNextRequest)
{
    // orderNumber is the segment number that the order had in the recorded request.
    struct Case {
        const char* answer;
        const char* nextRequest;
        const char* orderCode;
        int32_t orderNumber;
    };
    const Case cases[] = {
        {"phpfints-dkb-11-response.txt", "phpfints-dkb-12-request.txt", "HKKAZ", 3},
        {"phpfints-atruvia-06-response.txt", "phpfints-atruvia-07-request.txt", "HKVPP", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        IndexRow row;
        row.file = c.answer;
        // A form other than "lines" makes WireOf pass the bytes on unchanged; these two files are
        // read without consulting the index.
        row.form = "inner";
        std::vector<std::string> body;
        int32_t hbciVersion = 300;
        Body(row, body, hbciVersion);
        std::string joined;
        for (const std::string& segment : body) {
            joined += segment;
            if (!IsReturnOrBankMessage(CodeOf(segment)))
                RegisterTestAnswer(CodeOf(segment), VersionOf(segment));
        }

        auto* original = new TestOrder(c.orderCode, nullptr);
        MakeOrderMessage({original}, 32);
        // The number must be set before the answer is read, because answer segments refer to the
        // order by its segment number.
        original->SetSegmentNumber(c.orderNumber);
        ReadAnswer(WrapMessage(joined, static_cast<int32_t>(body.size()) + 2));

        // The caller owns the returned list, which is kept until the end of the loop body because
        // copy is taken from it. Its positions count from 1.
        std::unique_ptr<TemplateRefAutoList_AC<CHBCISegment>> followUps(order->CreateFollowUpSegments());
        ASSERT_NE(followUps, nullptr);
        ASSERT_EQ(followUps->GetCount(), 1);
        auto* copy = dynamic_cast<TestOrder*>(followUps->At(1));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetBezugsIndex(), 2);

        TempHBCISecByteBlockStream stream(64, 64);
        int32_t last = 0;
        copy->fAufsetzpunkt.Write(stream, last);
        std::string written(reinterpret_cast<const char*>(stream.GetBuffer()),
                            static_cast<std::size_t>(stream.GetPosition()));
        // Write may leave an element separator at the end; it is removed because the recorded
        // point is compared together with the segment terminator.
        if (!written.empty() && written.back() == '+')
            written.pop_back();
        const std::string request = ReadFile(kDataDir + c.nextRequest);
        // In these requests the point follows an empty element, so it begins behind the last "++"
        // and runs to the next quote: from "...++abc'HNHBS..." the text compared is "abc'". A
        // replacement recording must keep that shape, with no later "++" in the file.
        const std::string tail = request.substr(request.rfind("++") + 2);
        EXPECT_EQ(written + "'", tail.substr(0, tail.find('\'') + 1));
    }
}

} // namespace

}  // namespace UHBCIAntwortNachrichtRealAnswers_test
