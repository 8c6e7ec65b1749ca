/*
 * Turns delimited text into stored banks inside one store scope. A block source feeds the reader,
 * which cuts the text into records and passes each to the storing functor; that functor builds a
 * bank, stores it or notes a refusal, and counts in the shared result. The scope opens before the
 * old banks are deleted and is committed only after the reader has been finished and at least one
 * bank stored. Two further functions read edition numbers, from a companion file and from the
 * database.
 */
#include "UBankImport.h"

#include <fstream>
#include <iterator>
#include <span>

#include "UBank.h"
#include "UCTreeDatabase.h"
#include "UEntity.h"
#include "UFailure.h"
#include "files/FileSpecs.h"
#include "resources/ResourceFileFormat.h"

namespace {

// The cancel failure: no alert, the command just ends.
constexpr int32_t kCancelMessage = 8519680;

constexpr uint32_t kVersType = 0x76657273; // 'vers'

// The 'BIMP' block holds the number in the order the program writes its
// integers.
void StoreVersion(uint32_t number)
{
    // Updating comes first; error 408 means that no block exists yet, so it is added. Every other
    // error goes on to the caller and ends the import.
    try {
        gCurrentDatabase->UpdateFileResource(kBankImportVersionType, 1, sizeof number, &number);
    } catch (...) {
        if (CaughtFailure(std::current_exception()).error != 408)
            throw;
        gCurrentDatabase->AddFileResource(kBankImportVersionType, 1, &number, sizeof number);
    }
}

// One bank per record: each field is handed to the bank; the first one it
// refuses refuses the record.
struct BankStoring {
    // The reader keeps its own copy of this functor, so results must go through the pointer; the
    // record counter lives in that copy.
    TBankImportResult* result;
    int32_t record = 0;

    void operator()(const std::vector<std::string_view>& fields)
    {
        // Counted before any check, so refused records take a number too: if the second of three
        // is refused, the third is still record 3.
        ++record;
        auto* bank = new (std::nothrow) TBank();
        FailNil(bank);
        bank->IBank(kNoBLZ, nullptr);
        try {
            for (int16_t field = 1; field <= kBankImportFieldCount; ++field) {
                const std::string_view text = fields[size_t(field - 1)];
                if (!bank->ImportFieldText(field, text, nullptr)) {
                    // The text is copied, at most 255 characters, because the view dies with the
                    // reader's buffer.
                    result->refused.push_back({record, field, std::string(text.substr(0, 255))});
                    bank->Release();
                    return;
                }
            }
            bank->Insert(0);
        } catch (...) {
            bank->Release();
            throw;
        }
        bank->Release();
        ++result->stored;
    }
};

} // namespace

void TBankDirectoryReader::Feed(std::string_view block)
{
    // A record may span blocks: "ab\nc" then "d\n" emits "ab", keeps "c", then emits "cd".
    size_t start = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        if (block[i] != '\r' && block[i] != '\n')
            continue;
        if (fPending.empty()) {
            Emit(block.substr(start, i - start));
        } else {
            fPending.append(block.substr(start, i - start));
            Emit(fPending);
            fPending.clear();
        }
        start = i + 1;
    }
    // The unfinished tail must be copied, since the caller reuses the block's memory.
    fPending.append(block.substr(start));
}

void TBankDirectoryReader::Finish()
{
    if (!fPending.empty()) {
        // Moved out before emitting, so a second call finds nothing pending even if the handler
        // raises.
        const std::string last = std::move(fPending);
        fPending.clear();
        Emit(last);
    }
}

void TBankDirectoryReader::Emit(std::string_view record)
{
    // This also swallows the empty piece between the two characters of a CR LF pair.
    if (record.empty())
        return;
    fFields.clear();
    size_t from = 0;
    while (fFields.size() < size_t(kBankImportFieldCount)) {
        const size_t tab = record.find('\t', from);
        if (tab == std::string_view::npos) {
            fFields.push_back(record.substr(from));
            break;
        }
        fFields.push_back(record.substr(from, tab - from));
        from = tab + 1;
    }
    // Pads short records: "a\tb" becomes two fields and three empty ones, so the handler can index
    // all five.
    fFields.resize(size_t(kBankImportFieldCount));
    fProc(fFields);
}

TBankDirectoryVersion ReadBankDirectoryVersion(const files::FSSpec& directory)
{
    TBankDirectoryVersion version;
    std::ifstream in(files::FSSpecPath(directory) + ".version", std::ios::binary);
    if (!in)
        return version;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto entries = res::ReadResourceImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!entries)
        return version;
    for (const res::ResourceEntry& entry : *entries) {
        if (entry.type != kVersType || entry.id != 1 || entry.data.size() < 7)
            continue;
        const std::vector<uint8_t>& data = entry.data;
        version.number = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
        // The size check above keeps the subtraction from wrapping. The length byte is capped by
        // what is there: 12 bytes of data with a length of 20 give 5 characters.
        const size_t length = std::min<size_t>(data[6], data.size() - 7);
        version.text.assign(data.begin() + 7, data.begin() + 7 + std::ptrdiff_t(length));
        break;
    }
    return version;
}

TBankImportResult ReplaceBankDirectoryFrom(const std::function<bool(std::string& block)>& nextBlock,
                                           uint32_t versionNumber, const std::function<void()>& deleteAll,
                                           const BankImportCancelTest& cancelled)
{
    if (!gCurrentDatabase)
        Failure(-108, 0);
    TBankImportResult result;
    TEntityStoreScope scope;
    if (deleteAll)
        deleteAll();
    else
        gCurrentDatabase->DeleteAllRecords(kBankFile);
    TBankDirectoryReader reader(BankStoring{&result});
    std::string block;
    for (;;) {
        if (cancelled && cancelled())
            Failure(0, kCancelMessage);
        block.clear();
        if (!nextBlock(block))
            break;
        reader.Feed(block);
    }
    // Must precede the count test: a file whose only record lacks a line end is stored here.
    reader.Finish();
    // Without a single bank the file was no directory: the old one stays.
    if (result.stored == 0)
        return result;
    if (versionNumber != 0)
        StoreVersion(versionNumber);
    scope.Commit();
    return result;
}

TBankImportResult ReplaceBankDirectory(const files::FSSpec& file, uint32_t versionNumber,
                                       const std::function<void()>& deleteAll, const BankImportCancelTest& cancelled)
{
    int16_t refNum = 0;
    FailOSErr(files::FSpOpenDF(file, 1, refNum));
    // Closes the file on every way out, raised failures included.
    struct Closer {
        int16_t refNum;
        ~Closer() { files::FSClose(refNum); }
    } closer{refNum};
    const auto nextBlock = [refNum](std::string& block) {
        block.resize(size_t(kBankImportBlockSize));
        int32_t count = kBankImportBlockSize;
        const files::OSErr status = files::FSRead(refNum, count, block.data());
        // A short read reports its real count: 1500 bytes arrive as 1024, then 476 with -39, and
        // the next read gives 0 and ends the loop.
        block.resize(size_t(std::max(count, 0)));
        if (status != 0 && status != -39) // -39: end of file
            FailOSErr(status);
        return count > 0;
    };
    return ReplaceBankDirectoryFrom(nextBlock, versionNumber, deleteAll, cancelled);
}

uint32_t ImportedBankDirectoryVersion()
{
    if (!gCurrentDatabase)
        return 0;
    uint32_t number = 0;
    try {
        if (gCurrentDatabase->FileResourceSize(kBankImportVersionType, 1) != int32_t(sizeof number))
            return 0;
        gCurrentDatabase->ReadFileResource(kBankImportVersionType, 1, sizeof number, &number);
    } catch (...) {
        if (CaughtFailure(std::current_exception()).error == 408) // none stored yet
            return 0;
        throw;
    }
    return number;
}
