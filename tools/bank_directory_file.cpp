// Builds the program's bank directory from the German bank-code directory
// that the check-digit library's bank table is made from, so that both
// always know the same banks:
//   bank_directory_file SOURCE OUTPUT EDITION
// SOURCE is the fixed-width directory (Latin-1); EDITION is its date as
// YYYYMMDD, or "-" when the edition is not known.
// OUTPUT gets one record per main office: bank code, name, seat, check-digit
// method and BIC, separated by tabs, each record ended by a carriage return,
// the texts in Mac Roman (the import takes the bytes as they are).
// OUTPUT.version gets the 'vers' resource 1: the edition's date as a 4-byte
// number (0 when not known), a 2-byte region 0, and the date as text
// ("dd.mm.yyyy", empty when not known) twice as length-prefixed texts.
// A bad directory or a text without a Mac Roman form fails the build.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cf/TextEncoding.h"
#include "files/SafeFile.h"
#include "norvak_bank_table_parser.h"
#include "resources/ResourceFileFormat.h"

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "bank_directory_file: %s\n", message.c_str());
    std::exit(1);
}

std::string MacRomanField(const std::string& latin1, const std::string& bankCode)
{
    const auto converted = cf::ConvertText(latin1, cf::Encoding::ISOLatin1, cf::Encoding::MacRoman);
    if (!converted)
        Fail("bank " + bankCode + ": text has no Mac Roman form: " + latin1);
    // A tab or line end inside a text would split the record.
    if (converted->find_first_of("\t\r\n") != std::string::npos)
        Fail("bank " + bankCode + ": text holds a tab or line end");
    return *converted;
}

void WriteOrFail(const std::string& path, const std::string& bytes)
{
    if (const int failure =
            files::ReplaceFile(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
        Fail("cannot write " + path + " (errno " + std::to_string(failure) + ")");
}

std::vector<uint8_t> VersionResource(const std::string& edition)
{
    uint32_t number = 0;
    std::string text;
    if (edition != "-") {
        if (edition.size() != 8 || edition.find_first_not_of("0123456789") != std::string::npos)
            Fail("edition must be YYYYMMDD or -: " + edition);
        number = static_cast<uint32_t>(std::stoul(edition));
        text = edition.substr(6, 2) + "." + edition.substr(4, 2) + "." + edition.substr(0, 4);
    }
    std::vector<uint8_t> data = {static_cast<uint8_t>(number >> 24), static_cast<uint8_t>(number >> 16),
                                 static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number), 0, 0};
    for (int copy = 0; copy < 2; ++copy) {
        data.push_back(static_cast<uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        Fail("usage: bank_directory_file SOURCE OUTPUT EDITION");
    std::ifstream source(argv[1], std::ios::binary);
    if (!source)
        Fail(std::string("cannot read ") + argv[1]);
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const norvak_bank_table::BankDirectoryParseResult parsed = norvak_bank_table::ParseBankDirectory(text);
    if (!parsed.ok())
        Fail(std::string(argv[1]) + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error);

    std::string directory;
    directory.reserve(parsed.records.size() * 80);
    for (const norvak_bank_table::BankDirectoryRecord& record : parsed.records) {
        directory += record.bankCode + '\t' + MacRomanField(record.name, record.bankCode) + '\t' +
                     MacRomanField(record.city, record.bankCode) + '\t' + record.checkMethod + '\t' + record.bic +
                     '\r';
    }

    const res::ResourceEntry version{res::MakeResType("vers"), 1, std::nullopt, VersionResource(argv[3])};
    std::string error;
    const auto image = res::WriteResourceImage(std::span<const res::ResourceEntry>(&version, 1), &error);
    if (!image)
        Fail("version file: " + error);

    const std::string output = argv[2];
    WriteOrFail(output, directory);
    WriteOrFail(output + ".version", std::string(image->begin(), image->end()));
    std::printf("bank_directory_file: %zu banks from %s\n", parsed.records.size(), argv[1]);
    return 0;
}
