// Build-time generator of the library's bank table:
//   norvak_bank_table <bank-code directory file> <output .cpp>
// Reads the directory, keeps the main-office records and writes the table
// source. Exits 1 with a message naming the line on any fault, so a broken
// or unexpected directory edition stops the build instead of shipping a
// half-filled table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "norvak_bank_table_parser.h"

namespace {

// The published directory is about 2.6 MB; anything far larger is not one.
constexpr std::uintmax_t kMaxDirectoryBytes = 64u * 1024u * 1024u;

bool ReadWholeFile(const std::filesystem::path& path, std::string& contents)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxDirectoryBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: norvak_bank_table <bank-code directory> <output.cpp>\n");
        return 2;
    }
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[2];

    std::string contents;
    if (!ReadWholeFile(input, contents)) {
        std::fprintf(stderr, "norvak_bank_table: cannot read %s (missing, unreadable or over 64 MiB)\n",
                     input.c_str());
        return 1;
    }
    const auto parsed = norvak_bank_table::ParseBankDirectory(contents);
    if (!parsed.ok()) {
        std::fprintf(stderr, "norvak_bank_table: %s:%zu: %s\n", input.c_str(), parsed.errorLine,
                     parsed.error.c_str());
        return 1;
    }
    const std::string source = norvak_bank_table::WriteBankTableSource(parsed.records, input.filename().string());

    // Write beside the target and rename, so an interrupted run never leaves
    // a truncated table for the next build to compile.
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source;
        out.flush();
        if (!out) {
            std::fprintf(stderr, "norvak_bank_table: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::fprintf(stderr, "norvak_bank_table: cannot rename to %s\n", output.c_str());
        return 1;
    }
    std::printf("norvak_bank_table: %zu main offices from %s\n", parsed.records.size(), input.c_str());
    return 0;
}
