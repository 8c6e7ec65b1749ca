// Recorded bank and customer messages (../shared/data/fints, listed in
// index.tsv with the segment codes each one holds) split through the
// segment registry: every registered segment comes back with the head and
// the boundaries that an independent scan of the bytes finds, segments of
// unregistered codes are skipped without losing the rest, and the codes read
// match the recorded list. Encrypted messages are followed into their
// encrypted-data segment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HBCIGroupTestTools.h"
#include "HBCISecByteBlockStream.h"
#include "RecordedFintsLines.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"

namespace HBCIRealMessages_test {

using namespace hbcitest;

namespace {

const std::filesystem::path kDataDir = std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "fints";

// A segment that knows only its head: whatever follows is read over as a
// surplus element, so it stands for any segment whose body is not the
// point here.
class HeadOnlySegment : public CHBCISegment {
public:
    HeadOnlySegment(int32_t version, CHBCIElement* parent)
        : CHBCISegment(parent, HBCISyntax::kSegmentEnd, 0, "", version, 0)
    {
    }
    HeadOnlySegment(const HeadOnlySegment& other) = default;
    CHBCISegment* Clone() const override { return new HeadOnlySegment(*this); }
};

CHBCISegment* MakeHeadOnly(int32_t version, CHBCIElement* parent)
{
    return new HeadOnlySegment(version, parent);
}

// Bank parameter segments (six letters ending in S) and account
// information stay unregistered: they must be skipped.
bool StaysUnknown(const std::string& code)
{
    return (code.size() == 6 && code.back() == 'S') || code == "HIUPD";
}

// The independent scan: segment boundaries by the syntax rules alone.
struct RawSegment {
    std::size_t begin = 0;
    std::size_t end = 0; // after the terminator
    std::string code;
    int32_t number = 0;
    int32_t version = 0;
    std::optional<int32_t> reference;
    std::string binaryPayload; // first binary data of the segment
};

std::vector<RawSegment> ScanSegments(const std::string& bytes)
{
    std::vector<RawSegment> segments;
    std::size_t i = 0;
    while (i < bytes.size()) {
        RawSegment segment;
        segment.begin = i;
        std::string head;
        bool inHead = true;
        bool terminated = false;
        while (i < bytes.size()) {
            const char c = bytes[i];
            if (c == '?') {
                i += 2;
                inHead = false;
            } else if (c == '@') {
                const std::size_t close = bytes.find('@', i + 1);
                if (close == std::string::npos)
                    return segments;
                const std::size_t length = std::stoul(bytes.substr(i + 1, close - i - 1));
                if (segment.binaryPayload.empty())
                    segment.binaryPayload = bytes.substr(close + 1, length);
                i = close + 1 + length;
                inHead = false;
            } else if (c == '\'') {
                ++i;
                terminated = true;
                break;
            } else {
                if (c == '+')
                    inHead = false;
                if (inHead)
                    head.push_back(c);
                ++i;
            }
        }
        if (!terminated)
            break;
        segment.end = i;
        std::vector<std::string> parts;
        std::stringstream parse(head);
        for (std::string part; std::getline(parse, part, ':');)
            parts.push_back(part);
        if (parts.size() < 3)
            return segments;
        segment.code = parts[0];
        segment.number = std::stoi(parts[1]);
        segment.version = std::stoi(parts[2]);
        if (parts.size() > 3)
            segment.reference = std::stoi(parts[3]);
        segments.push_back(segment);
    }
    return segments;
}

struct Recording {
    std::string file;
    std::string form;
    std::vector<std::string> codes;
};

std::vector<Recording> LoadIndex()
{
    std::vector<Recording> recordings;
    std::ifstream index(kDataDir / "index.tsv");
    std::string line;
    std::getline(index, line); // column names
    while (std::getline(index, line)) {
        std::vector<std::string> columns;
        std::stringstream split(line);
        for (std::string column; std::getline(split, column, '\t');)
            columns.push_back(column);
        if (columns.size() < 8)
            continue;
        Recording recording{columns[0], columns[6], {}};
        // A recording cut before its last terminator ends with an
        // incomplete segment, which is no segment for a reader.
        const bool cutShort = columns.size() > 8 && columns[8].find("without segment end") != std::string::npos;
        const std::string& what = columns[4];
        const std::size_t at = what.find("segments: ");
        if (at == std::string::npos)
            continue;
        std::string list = what.substr(at + 10);
        list = list.substr(0, list.find(' '));
        std::stringstream codes(list);
        for (std::string code; std::getline(codes, code, ',');)
            recording.codes.push_back(code);
        if (cutShort && !recording.codes.empty())
            recording.codes.pop_back();
        recordings.push_back(recording);
    }
    return recordings;
}

std::string LoadMessage(const Recording& recording)
{
    std::ifstream in(kDataDir / recording.file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return recording.form.rfind("lines", 0) == 0 ? fintsrecording::JoinTrimmedLines(bytes) : bytes;
}

// The registry keeps the code pointers for the whole run.
const char* LastingCode(const std::string& code)
{
    static std::set<std::string> codes;
    return codes.insert(code).first->c_str();
}

bool IsRegistered(const std::string& code, int32_t version)
{
    CHBCISegmentRegistration::Iterator versions(code.c_str(), true);
    while (const CHBCISegmentRegistration* registration = versions.Next()) {
        if (registration->segmentVersion == version)
            return true;
    }
    return false;
}

// Reads `bytes` through the registry and checks every segment against the
// scan; appends the codes of all segments (read and skipped, followed into
// encrypted data) in order, and the codes of the registered ones.
void SplitAndCompare(const std::string& bytes, std::vector<std::string>& allCodes,
                     std::vector<std::string>& readCodes)
{
    const std::vector<RawSegment> raw = ScanSegments(bytes);
    std::vector<std::string> expectedRead;
    for (const RawSegment& segment : raw) {
        if (IsRegistered(segment.code, segment.version))
            expectedRead.push_back(segment.code);
    }
    std::vector<std::string> read;
    HBCIReadStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::size_t rawIndex = 0;
    while (stream.GetPosition() < static_cast<int32_t>(bytes.size())) {
        int32_t start = 0;
        int32_t end = 0;
        CHBCISegment* segment = nullptr;
        try {
            segment = ReadNextSegment(stream, start, end, nullptr);
        } catch (const CException_AC& e) {
            EXPECT_EQ(e.GetError(), ACErr::kEndOfData);
            break;
        }
        CRefCountingPtr_AC<CHBCISegment> holder(segment);
        while (rawIndex < raw.size() && raw[rawIndex].begin < static_cast<std::size_t>(start))
            ++rawIndex;
        ASSERT_LT(rawIndex, raw.size()) << "segment at " << start << " not found by the scan";
        const RawSegment& expected = raw[rawIndex];
        EXPECT_EQ(static_cast<std::size_t>(start), expected.begin);
        EXPECT_EQ(static_cast<std::size_t>(end), expected.end);
        EXPECT_EQ(std::string(holder->GetSegmentCode().View()), expected.code);
        EXPECT_EQ(holder->GetSegmentNumber(), expected.number);
        EXPECT_EQ(holder->GetSegmentVersion(), expected.version);
        EXPECT_EQ(holder->GetBezugsSegmentNumber(), expected.reference.value_or(kHBCISegmentNumberNotAvailable));
        EXPECT_EQ(holder->GetStatus(), 0);
        read.push_back(std::string(holder->GetSegmentCode().View()));
    }
    EXPECT_EQ(read, expectedRead);
    for (const RawSegment& segment : raw) {
        allCodes.push_back(segment.code);
        if (IsRegistered(segment.code, segment.version))
            readCodes.push_back(segment.code);
        if (segment.code == "HNVSD" && !segment.binaryPayload.empty())
            SplitAndCompare(segment.binaryPayload, allCodes, readCodes);
    }
}

// The index lists each code once, in order of first appearance, and names
// only some of the bank's job parameter segments (six letters, second 'I',
// last 'S'); those are left out on both sides.
std::vector<std::string> ListedForm(const std::vector<std::string>& codes)
{
    std::vector<std::string> listed;
    std::set<std::string> seen;
    for (const std::string& code : codes) {
        const bool jobParameters = code.size() == 6 && code[1] == 'I' && code.back() == 'S';
        if (!jobParameters && seen.insert(code).second)
            listed.push_back(code);
    }
    return listed;
}

// The stand-in registrations live only as long as the test: the registry
// is put back as it was, so later tests in the same process find their own
// classes.
class RegistrySnapshot {
public:
    RegistrySnapshot()
    {
        const CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
        for (int32_t index = 1; index <= registry.GetCount(); ++index)
            fSaved.push_back(*registry.At(index));
    }
    ~RegistrySnapshot()
    {
        CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
        registry.RemoveAll();
        for (const CHBCISegmentRegistration& registration : fSaved)
            registry.Add(registration);
    }
    RegistrySnapshot(const RegistrySnapshot&) = delete;
    RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

private:
    std::vector<CHBCISegmentRegistration> fSaved;
};

class RealMessagesTest : public GroupTest {};

TEST_F(RealMessagesTest, RecordedMessagesSplitIntoTheirSegments)
{
    if (!std::filesystem::exists(kDataDir / "index.tsv"))
        GTEST_SKIP() << "recorded messages not present at " << kDataDir;
    const std::vector<Recording> recordings = LoadIndex();
    ASSERT_FALSE(recordings.empty());

    // The return messages read with their own classes; the rest with
    // stand-ins.
    RegisterHBCIRueckMeldungenSegments();
    const RegistrySnapshot snapshot;

    // Every head seen anywhere is registered, except the ones that must
    // stay unknown and the codes that have classes of their own.
    std::map<std::string, bool> hasOwnClass;
    for (const Recording& recording : recordings) {
        std::vector<std::string> pending{LoadMessage(recording)};
        while (!pending.empty()) {
            const std::string bytes = pending.back();
            pending.pop_back();
            for (const RawSegment& segment : ScanSegments(bytes)) {
                const auto known = hasOwnClass.try_emplace(
                    segment.code, FindSegmentRegistration(segment.code.c_str(), 999) != nullptr);
                if (!StaysUnknown(segment.code) && !known.first->second)
                    RegisterSegment(LastingCode(segment.code), segment.version, 300, &MakeHeadOnly);
                if (segment.code == "HNVSD" && !segment.binaryPayload.empty())
                    pending.push_back(segment.binaryPayload);
            }
        }
    }

    int skipped = 0;
    for (const Recording& recording : recordings) {
        SCOPED_TRACE(recording.file);
        std::vector<std::string> allCodes;
        std::vector<std::string> readCodes;
        SplitAndCompare(LoadMessage(recording), allCodes, readCodes);
        EXPECT_EQ(ListedForm(allCodes), ListedForm(recording.codes));
        skipped += static_cast<int>(allCodes.size() - readCodes.size());
    }
    // The recordings do hold parameter segments, so skipping was exercised.
    EXPECT_GT(skipped, 0);
}

} // namespace

}  // namespace HBCIRealMessages_test
