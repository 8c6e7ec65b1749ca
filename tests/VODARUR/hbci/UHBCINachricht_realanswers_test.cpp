// Recorded answers of real banks (shared data, fints/index.tsv) read as
// messages: every whole message must come apart into the segments the index
// lists (as far as this kernel registers them) and carry the return codes it
// lists; a message whose head declares a wrong size must be refused with
// 9210 naming the size actually received.
#include "UHBCINachricht_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace UHBCINachricht_realanswers_test {

namespace msgtest = zentavo_test_messages;

namespace {

struct RecordedAnswer {
    std::string file;
    std::string what;
    std::string form;
    std::string checks;
};

std::vector<std::string> SplitBy(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

std::string DataDir()
{
    return std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/";
}

std::vector<RecordedAnswer> LoadIndex()
{
    std::vector<RecordedAnswer> answers;
    std::ifstream index(DataDir() + "index.tsv");
    std::string line;
    std::getline(index, line); // column names
    while (std::getline(index, line)) {
        const std::vector<std::string> columns = SplitBy(line, '\t');
        if (columns.size() < 9 || columns[3] != "response" || columns[6] == "inner")
            continue;
        answers.push_back({columns[0], columns[4], columns[6], columns[8]});
    }
    return answers;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The recording's loader trims every line (all characters up to blank) and
// joins the lines.
std::string JoinTrimmedLines(const std::string& text)
{
    std::string joined;
    for (const std::string& raw : SplitBy(text, '\n')) {
        size_t begin = 0;
        size_t end = raw.size();
        while (begin < end && static_cast<unsigned char>(raw[begin]) <= ' ')
            ++begin;
        while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= ' ')
            --end;
        joined.append(raw, begin, end - begin);
    }
    return joined;
}

// UTF-8 to ISO-8859-1 for texts whose characters all fit.
std::string Utf8ToLatin1(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// "segments: A,B,C" and "codes: 0010,3060=text" of the index's description.
std::vector<std::string> ListAfter(const std::string& what, const std::string& label)
{
    const size_t at = what.find(label);
    if (at == std::string::npos)
        return {};
    const size_t begin = at + label.size();
    const size_t end = what.find(" |", begin);
    std::vector<std::string> items;
    for (std::string item : SplitBy(what.substr(begin, end - begin), ',')) {
        item = item.substr(0, item.find('='));
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

// Whether the registry knows this code in this segment version.
bool IsRegistered(const std::string& code, int32_t version)
{
    CHBCISegmentRegistration::Iterator registrations(code.c_str(), true);
    while (const CHBCISegmentRegistration* registration = registrations.Next()) {
        if (registration->segmentVersion == version)
            return true;
    }
    return false;
}

struct WireSegment {
    std::string code;
    int32_t version = 0;
};

// The segments on the wire in reading order, the envelope's content in place
// after the HNVSD.
std::vector<WireSegment> WireSegments(const std::string& wire)
{
    std::vector<WireSegment> result;
    for (const std::string& segment : msgtest::SplitSegments(wire)) {
        const std::vector<std::string> head = SplitBy(segment.substr(0, segment.find_first_of("+'")), ':');
        WireSegment entry;
        entry.code = head.empty() ? std::string() : head[0];
        entry.version = head.size() > 2 ? std::atoi(head[2].c_str()) : 0;
        result.push_back(entry);
        if (entry.code == "HNVSD") {
            const std::vector<WireSegment> inner = WireSegments(msgtest::BinaryPayload(segment));
            result.insert(result.end(), inner.begin(), inner.end());
        }
    }
    return result;
}

std::vector<std::string> ReadSegmentCodes(const msgtest::TestAnswer& answer)
{
    std::vector<std::string> codes{"HNHBK"};
    if (answer.GetCryptHeader() != nullptr)
        codes.push_back("HNVSK");
    if (answer.WasEncrypted())
        codes.push_back("HNVSD");
    for (int32_t i = 1; i <= answer.GetSignatureCount(); ++i)
        codes.push_back("HNSHK");
    for (int32_t i = 1; i <= answer.GetSegmentCount(); ++i)
        codes.emplace_back(answer.GetSegmentAt(i)->GetSegmentCode().View());
    for (int32_t i = 1; i <= answer.GetSignatureCount(); ++i)
        codes.push_back("HNSHA");
    codes.push_back("HNHBS");
    return codes;
}

std::vector<std::string> ReturnCodes(const msgtest::TestAnswer& answer)
{
    std::vector<std::string> codes;
    for (int32_t i = 1; i <= answer.GetSegmentCount(); ++i) {
        const auto* returns = dynamic_cast<const CHBCIRueckmeldungBaseSegment*>(answer.GetSegmentAt(i));
        for (int32_t k = 1; returns != nullptr && k <= returns->GetRueckmeldungCount(); ++k) {
            std::string code = std::to_string(returns->GetRueckmeldungAt(k)->GetCode());
            code.insert(0, 4 - std::min<size_t>(4, code.size()), '0');
            codes.push_back(code);
        }
    }
    return codes;
}

// Distinct codes in order of first appearance, as the index lists them.
std::vector<std::string> Distinct(const std::vector<std::string>& codes)
{
    std::vector<std::string> distinct;
    for (const std::string& code : codes) {
        if (std::find(distinct.begin(), distinct.end(), code) == distinct.end())
            distinct.push_back(code);
    }
    return distinct;
}

// Whether every signature end names the control reference of a signature
// head of the message (the plain segments, inside the envelope if there is
// one). Some recordings pair a head with an end of another reference.
bool SignatureReferencesMatch(const std::string& wire)
{
    std::vector<std::string> segments = msgtest::SplitSegments(wire);
    for (const std::string& segment : std::vector<std::string>(segments)) {
        if (segment.rfind("HNVSD:", 0) == 0) {
            const std::vector<std::string> inner = msgtest::SplitSegments(msgtest::BinaryPayload(segment));
            segments.insert(segments.end(), inner.begin(), inner.end());
        }
    }
    std::vector<std::string> headElements;
    for (const std::string& segment : segments) {
        if (segment.rfind("HNSHK:", 0) == 0) {
            const std::vector<std::string> elements = SplitBy(segment, '+');
            headElements.insert(headElements.end(), elements.begin(), elements.end());
        }
    }
    for (const std::string& segment : segments) {
        if (segment.rfind("HNSHA:", 0) != 0)
            continue;
        const std::vector<std::string> elements = SplitBy(segment.substr(0, segment.size() - 1), '+');
        if (elements.size() < 2 ||
            std::find(headElements.begin(), headElements.end(), elements[1]) == headElements.end())
            return false;
    }
    return true;
}

// The index names the message's segments but leaves out the bank's
// parameter segments; what it names must stand on the wire in that order.
bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    auto at = whole.begin();
    for (const std::string& code : part) {
        at = std::find(at, whole.end(), code);
        if (at == whole.end())
            return false;
        ++at;
    }
    return !part.empty();
}

class RecordedAnswers : public msgtest::MessageFixture {};

TEST_F(RecordedAnswers, ParseIntoTheirSegmentsOrAreRefusedForAWrongSize)
{
    const std::vector<RecordedAnswer> answers = LoadIndex();
    if (answers.empty())
        GTEST_SKIP() << "no recorded answers under " << DataDir();
    auto job = MakeJob(/*pinTan=*/true);
    fMedium->identityCrypt = true; // PIN/TAN envelopes carry the plain segments

    int sizeOk = 0;
    int sizeWrong = 0;
    int unpaired = 0;
    for (const RecordedAnswer& recorded : answers) {
        SCOPED_TRACE(recorded.file);
        std::string wire = ReadFile(DataDir() + recorded.file);
        ASSERT_FALSE(wire.empty());
        if (recorded.form.rfind("lines", 0) == 0)
            wire = JoinTrimmedLines(wire);
        const bool converted = recorded.checks.find("size matches after UTF-8 -> ISO-8859-1") != std::string::npos;
        if (converted)
            wire = Utf8ToLatin1(wire);
        const bool expectSizeOk = converted || recorded.checks.find("size ok") != std::string::npos;

        CHBCIElementErrorLog::Clear();
        msgtest::TestAnswer answer(300, job.get(), nullptr);
        msgtest::StringStream input(wire);
        const int32_t error = msgtest::ErrorOf([&] { answer.Read(input); });

        if (expectSizeOk && !SignatureReferencesMatch(wire)) {
            // An end that closes no head leaves its head unverifiable.
            EXPECT_EQ(error, ACErr::kAssertion);
            EXPECT_TRUE(CHBCIElementErrorLog::Contains(HBCINachrichtErr::kSignatureInvalid));
            ++unpaired;
        } else if (expectSizeOk) {
            ++sizeOk;
            ASSERT_EQ(error, 0);
            // The wire's segments are those the index names; the reader
            // keeps exactly the ones the registry knows (code and version).
            std::vector<std::string> onWire;
            std::vector<std::string> expected;
            for (const WireSegment& segment : WireSegments(wire)) {
                onWire.push_back(segment.code);
                if (IsRegistered(segment.code, segment.version))
                    expected.push_back(segment.code);
            }
            EXPECT_TRUE(IsSubsequence(ListAfter(recorded.what, "segments: "), Distinct(onWire)));
            EXPECT_EQ(Distinct(ReadSegmentCodes(answer)), Distinct(expected));
            const std::vector<std::string> codes = ReturnCodes(answer);
            for (const std::string& code : ListAfter(recorded.what, "codes: "))
                EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
        } else if (recorded.checks.find("without segment end") != std::string::npos) {
            // Cut off before its end: the data run out before a size could be
            // compared.
            EXPECT_EQ(error, ACErr::kEndOfData);
            EXPECT_NE(answer.GetState(), HBCINachrichtState::kRead);
        } else {
            ++sizeWrong;
            EXPECT_EQ(error, ACErr::kAssertion);
            std::string received = std::to_string(wire.size());
            received.insert(0, 12 - received.size(), '0');
            bool reported = false;
            for (const auto& entry : CHBCIElementErrorLog::Entries()) {
                if (entry.code == HBCINachrichtErr::kValueNotAllowed && entry.parameter.View() == received)
                    reported = true;
            }
            EXPECT_TRUE(reported) << "no 9210 with " << received;
            EXPECT_EQ(answer.GetSegmentCount(), 0);
        }
    }
    EXPECT_GT(sizeOk, 0);
    EXPECT_GT(sizeWrong, 0);
    EXPECT_LE(unpaired, 5) << "recordings with unpaired signature ends";
}

// A recorded answer with a segment of an unknown code forged in after its
// head. The reader skips such a segment through its binary data; a length
// beyond what remains of the message must end reading with 301, however
// large it is, instead of leaving the skip somewhere inside the message.
TEST_F(RecordedAnswers, ForgedBinaryLengthInASkippedSegment)
{
    auto job = MakeJob(/*pinTan=*/true);
    fMedium->identityCrypt = true;
    const auto readError = [&](const std::string& wire) {
        CHBCIElementErrorLog::Clear();
        msgtest::TestAnswer answer(300, job.get(), nullptr);
        msgtest::StringStream input(wire);
        return msgtest::ErrorOf([&] { answer.Read(input); });
    };

    // The first recording that is read without a failure as it stands.
    std::string recorded;
    for (const RecordedAnswer& answer : LoadIndex()) {
        if (answer.form.rfind("lines", 0) == 0 || answer.checks.find("size ok") == std::string::npos)
            continue;
        const std::string wire = ReadFile(DataDir() + answer.file);
        if (wire.rfind("HNHBK:1:3+", 0) == 0 && readError(wire) == 0) {
            recorded = wire;
            break;
        }
    }
    if (recorded.empty())
        GTEST_SKIP() << "no recorded answer readable as it stands under " << DataDir();
    const size_t afterHead = msgtest::SplitSegments(recorded).front().size();

    // The recording with "XQZAB:9:1+@<length>@<data>'" after its head, its
    // size element set to the forged message's size.
    const auto forged = [&](const std::string& length, const std::string& data) {
        std::string wire = recorded;
        wire.insert(afterHead, "XQZAB:9:1+@" + length + "@" + data + "'");
        return msgtest::WithSize(wire);
    };
    // Data that hold every separator are passed over whole.
    EXPECT_EQ(readError(forged("8", "a'b+c:?@")), 0);
    EXPECT_EQ(readError(forged("0", "")), 0);

    struct Case {
        const char* name;
        std::string length;
    };
    // After the closing at sign stand the forged data "'", the forged
    // segment's end and the rest of the recording.
    const std::string justBeyond = std::to_string(2 + (recorded.size() - afterHead) + 1);
    const Case beyond[] = {
        {"one byte more than remains", justBeyond},
        {"16 x 2^32 - 16", "68719476720"},
        {"16 x 2^32 - 15", "68719476721"},
        {"2^63", "9223372036854775808"},
        {"2^64", "18446744073709551616"},
        {"far beyond 2^64", std::string(40, '9')},
    };
    for (const Case& c : beyond) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(forged(c.length, "'")), ACErr::kEndOfData);
    }
}

} // namespace

}  // namespace UHBCINachricht_realanswers_test
