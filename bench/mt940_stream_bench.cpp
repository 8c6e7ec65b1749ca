// The retrieval's MT940 reader over the benchmark's generated statement
// file: the file's bytes pushed through the stream in the pieces a file is
// read in, every booking made into a turnover record and handed over as the
// document's entry, beside the tests' python3 reader of the same file in
// the same run (its time includes its start). One line per size: bookings,
// seconds, MB/s and our throughput as a multiple of the python reader's.
//
// Usage: mt940_stream_bench [bookings ...]   (default 12500 50000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "../tests/support/MT940StreamSupport.h"
#include "MT940StatementGenerator.h"
#include "UAbrufDocument.h"
#include "UFailure.h"
#include "UMT940Stream.h"
#include "resources/ResourceFileFormat.h"
#include "resources/ResourceManager.h"


namespace {

// Pushes generated MT940 text piece by piece into a TMT940StreamFile, which reports to a
// CountingReceiver, and then times a python3 reader on the same text from a temporary file. The
// receiver keeps a copy of the record for every entry built, and their number is what the result
// line shows. Before the first stream, main sets up the numbers unit, opens a resource image
// holding the tag list and starts the stream unit, in that order. The receiver outlives the stream
// that points to it.
class CountingReceiver : public mt940support::PlainReceiver {
public:
    void SetVariable(int32_t, std::string_view text) override { fBytes += text.size(); }
    void AppendToVariable(int32_t, std::string_view text) override { fBytes += text.size(); }
    DMYLong BuildEntry(TList*, bool) override
    {
        // Stores a copy, so the entry keeps its values when fRecord is filled for the next
        // booking.
        fEntries.push_back(fRecord);
        return 0;
    }

    std::vector<AbrufUmsatzRecord> fEntries;
    size_t fBytes = 0;
};

// Builds the contents of a STR# resource: a count of two bytes, high byte first, then each string
// behind its length byte. The 19 tags give 0, 19, and the first tag follows as 2, '2', '0'.
std::vector<uint8_t> TagList()
{
    std::vector<uint8_t> bytes;
    const char* tags[] = {"20", "21", "25", "28", "28C", "60F", "60M", "61", "62F", "62M",
                          "64", "65", "86", "NS", "13", "13D", "34F", "90C", "90D"};
    // The high byte of the count is fixed at 0, so the list can hold at most 255 tags.
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(std::size(tags)));
    for (const char* tag : tags) {
        const std::string text(tag);
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    InitUNumbers();
    const std::vector<res::ResourceEntry> entries = {
        {res::MakeResType("STR#"), kMT940TagList, std::nullopt, TagList()}};
    std::string error;
    const auto image = res::WriteResourceImage(std::span(entries), &error);
    // The image is tested first, since it may only be dereferenced when writing it succeeded.
    if (!image || res::OpenResImage(*image) <= 0) {
        std::fprintf(stderr, "no resources: %s\n", error.c_str());
        return 1;
    }
    InitUMT940Stream();
    mt940support::UseKernelStatementFactories();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {12500, 50000};
    const std::filesystem::path reader = std::filesystem::path(ZENTAVO_SOURCE_DIR) / "tests/support/mt940_reader.py";
    for (const int bookings : sizes) {
        // Rounds up to whole statements. At 25 bookings each, 12,510 asked for become 501
        // statements with 12,525 bookings.
        const std::string text = GenerateStatements((bookings + kBookingsPerStatement - 1) / kBookingsPerStatement);
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("mt940-stream-bench-" + std::to_string(bookings) + ".sta");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before python3 opens it.
        std::ofstream(file, std::ios::binary) << text;
        CountingReceiver receiver;
        // Our time covers making the stream, reading and freeing it; the text is already in
        // memory.
        const auto start = std::chrono::steady_clock::now();
        auto* stream = new TMT940StreamFile();
        try {
            stream->InitMT940StreamFile(&receiver, nullptr, false, false);
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            constexpr size_t kPiece = 8300;
            // The last piece is cut to what is left: 20,000 bytes go in as 8,300, 8,300 and 3,400.
            for (size_t at = 0; at < text.size(); at += kPiece)
                stream->PutAtHead(bytes + at, static_cast<int32_t>(std::min(kPiece, text.size() - at)));
            // The end mark is not part of the generated text and follows it as a piece of one
            // byte.
            const uint8_t end = kEndOfText;
            stream->PutAtHead(&end, 1);
        } catch (...) {
            std::fprintf(stderr, "reading failed: %d\n", CaughtFailure(std::current_exception()).error);
            // The stream is a plain pointer, so this way out has to free it as well.
            stream->Free();
            return 1;
        }
        stream->Free();
        const double ours = Seconds(start);
        const auto peerStart = std::chrono::steady_clock::now();
        // Waits for the shell to finish. A status other than 0 only marks the line as failed; its
        // time is still printed.
        const int status = std::system(("/usr/bin/python3 " + reader.string() + " " + file.string() + " > /dev/null").c_str());
        const double peer = Seconds(peerStart);
        std::filesystem::remove(file);
        const double megabytes = static_cast<double>(text.size()) / 1e6;
        // The last figure is the python3 time over ours: 2.0 s against 0.5 s prints x4.0.
        std::printf("%zu entries, %.1f MB: %.3f s (%.1f MB/s); python3 reader %s %.3f s; ours x%.1f\n",
                    receiver.fEntries.size(), megabytes, ours, megabytes / ours, status == 0 ? "" : "(failed)", peer,
                    peer / ours);
    }
    return 0;
}
