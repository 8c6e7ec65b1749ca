// Builds the kernel's country file from resources/Laendertabelle.txt:
//   country_file SOURCE OUTPUT
// writes OUTPUT (the list file of ILAND records) and OUTPUT.schluessel (the
// file's key material, made afresh from the system's random source for
// every build: the data are public, the key only keeps the file in the
// kernel's list-file form). Any bad source line fails the build with its
// line number.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIInternLandsElementList.h"
#include "files/SafeFile.h"

namespace {

// Turns a tab-separated country table into one binary list file and a separate key file. Each data
// line is split, converted field by field into a country segment, checked and serialized; the
// serialized entries are strung together in records of limited size. Once all lines have been
// read, BuildLandFile combines the records with new random key material, and both results are
// written. Faults end the process through Fail, so no output is touched before the whole source
// has been accepted.
constexpr int kFieldCount = 14;
// Entries per record: records stay small, and the file still uses several
// keys of the range.
constexpr std::size_t kEntriesPerRecord = 25;

// Exits at once instead of throwing, so the catch block in main does not see these failures and
// callers need no path for a return.
[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "country_file: %s\n", message.c_str());
    std::exit(1);
}

// Keeps empty fields, also at the end: 13 tabs always give 14 fields, so a line with no date must
// still carry its last tab.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// An empty result from non-empty input is taken as a failed conversion; an empty field is allowed
// and stays empty.
CStr255_AC MacRoman(const std::string& utf8, int lineNumber)
{
    const CStr255_AC text = CStr255_AC::FromUTF8CString(utf8.c_str());
    if (text.IsEmpty() && !utf8.empty())
        Fail("line " + std::to_string(lineNumber) + ": text not representable: " + utf8);
    return text;
}

void SetYesNo(CHBCIYesNoChar& flag, const std::string& value, int lineNumber)
{
    // Compares the whole value, so an empty field, a small "j" or "JA" is refused before the first
    // character is used.
    if (value != "J" && value != "N")
        Fail("line " + std::to_string(lineNumber) + ": flag must be J or N");
    flag.SetValue(static_cast<unsigned char>(value[0]));
}

int32_t Number(const std::string& value, int lineNumber)
{
    // Three digits limit the range to 0 to 999, which std::stoi can always hold. Leading zeros are
    // accepted: "004" gives 4. An empty field fails, so both number columns are mandatory.
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos)
        Fail("line " + std::to_string(lineNumber) + ": not a number of up to three digits: " + value);
    return std::stoi(value);
}

std::string EntryFromLine(const std::string& line, int lineNumber)
{
    const std::vector<std::string> f = SplitTabs(line);
    // The fixed indexes below, 0 to 13, depend on this count. Changing kFieldCount means changing
    // them and the 14 in the message too.
    if (static_cast<int>(f.size()) != kFieldCount)
        Fail("line " + std::to_string(lineNumber) + ": " + std::to_string(f.size()) + " fields instead of 14");
    CHBCIInternLand land(nullptr, 1);
    land.SetSegmentNumber(1);
    land.fKuerzel.SetValue(MacRoman(f[0], lineNumber));
    land.fKuerzel3.SetValue(MacRoman(f[1], lineNumber));
    land.fNummer.SetValue(Number(f[2], lineNumber));
    land.fName.SetValue(MacRoman(f[3], lineNumber));
    land.fKurztext.SetValue(MacRoman(f[4], lineNumber));
    land.fWaehrung.SetValue(MacRoman(f[5], lineNumber));
    land.fZweiteNummer.SetValue(Number(f[6], lineNumber));
    // The order matters: columns 7 to 12 go to fFlag1 to fFlag6 in turn.
    CHBCIYesNoChar* flags[] = {&land.fFlag1, &land.fFlag2, &land.fFlag3, &land.fFlag4, &land.fFlag5, &land.fFlag6};
    for (int i = 0; i < 6; ++i)
        SetYesNo(*flags[i], f[7 + i], lineNumber);
    // The date is optional; an empty column leaves fDatum as constructed. "20240131" is split into
    // year 2024, month 1 and day 31.
    if (!f[13].empty()) {
        if (f[13].size() != 8 || f[13].find_first_not_of("0123456789") != std::string::npos)
            Fail("line " + std::to_string(lineNumber) + ": date must be YYYYMMDD");
        land.fDatum.SetDate(vodarur::DMYLong(static_cast<int16_t>(std::stoi(f[13].substr(0, 4))),
                                    static_cast<uint8_t>(std::stoi(f[13].substr(4, 2))),
                                    static_cast<uint8_t>(std::stoi(f[13].substr(6, 2)))));
    }
    // Comes last because it judges the filled segment as a whole, beyond the checks on single
    // columns.
    if (!land.IsValid(true))
        Fail("line " + std::to_string(lineNumber) + ": entry does not pass the segment's checks");
    return WriteLandSegment(land);
}

HBCISecByteBlock RandomKeyMaterial()
{
    HBCISecByteBlock material(kHBCILandKeyMaterialLength);
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open /dev/urandom");
    std::size_t done = 0;
    // A read may deliver fewer bytes than asked, so the loop goes on behind those already
    // received. The block is returned only when completely filled.
    while (done < material.size()) {
        const ssize_t got = ::read(fd, material.data() + done, material.size() - done);
        if (got <= 0)
            Fail("cannot read /dev/urandom");
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return material;
}

void WriteOrFail(const std::string& path, const unsigned char* data, std::size_t size)
{
    // ReplaceFile returns 0 on success, otherwise the error number shown in the message.
    if (const int failure = files::ReplaceFile(path, data, size))
        Fail("cannot write " + path + " (errno " + std::to_string(failure) + ")");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        Fail("usage: country_file SOURCE OUTPUT");
    std::ifstream source(argv[1]);
    if (!source)
        Fail(std::string("cannot read ") + argv[1]);
    try {
        std::vector<HBCILandFileRecord> records;
        std::string line;
        int lineNumber = 0;
        // Starting as if a record were full makes the first entry open one, and a source without
        // entries opens none. 60 entries give records of 25, 25 and 10.
        std::size_t inRecord = kEntriesPerRecord;
        while (std::getline(source, line)) {
            // Counted before comments and blank lines are skipped, so reported numbers match the
            // source as an editor shows it.
            ++lineNumber;
            if (line.empty() || line[0] == '#')
                continue;
            if (inRecord == kEntriesPerRecord) {
                HBCILandFileRecord record;
                // The size is taken before the record is added, so the first gets offset 0 and the
                // hundredth 99; the next starts again at 0.
                record.number = kHBCIInternFileRecordKind + static_cast<int32_t>(records.size() % 100);
                records.push_back(record);
                inRecord = 0;
            }
            records.back().plainPayload += EntryFromLine(line, lineNumber);
            ++inRecord;
        }
        const HBCISecByteBlock keyMaterial = RandomKeyMaterial();
        const HBCISecByteBlock file = BuildLandFile(records, keyMaterial);
        const std::string output = argv[2];
        // The file is built with exactly this key material, so the two outputs of a run belong
        // together and must not be mixed with those of another.
        WriteOrFail(output + kHBCILandKeyMaterialSuffix, keyMaterial.data(), keyMaterial.size());
        WriteOrFail(output, file.data(), file.size());
    } catch (const CException_AC& failure) {
        // Exceptions from the kernel classes end in the same message form and exit status as the
        // tool's own checks.
        Fail("kernel failure " + std::to_string(failure.GetError()));
    }
    return 0;
}
