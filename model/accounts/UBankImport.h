// Filling the bank directory from a tab-separated text file: one bank per
// record of bank code, name, seat, check-digit method and BIC.
//
// The import replaces the directory as one unit: the old banks are deleted
// and the file's banks stored in one store scope, and when the file gives
// no bank, or reading or storing fails, or the import is cancelled, the
// scope is taken back and the old directory stays as it was. (Deleting
// first and checking afterwards would leave an empty directory after a
// wrong file had been chosen.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileSpec.h"

// The delimited text as the directory import reads it: records end at a
// carriage return or a line feed, empty records are skipped, fields are
// separated by tabs. The text may come in blocks of any size; a record
// that spans blocks is kept until it ends.
class TBankDirectoryReader {
public:
    // Field n (from 1) of a record; the record has at least five fields
    // (missing trailing ones are empty) and none after the fifth.
    using RecordProc = std::function<void(const std::vector<std::string_view>& fields)>;

    explicit TBankDirectoryReader(RecordProc proc) : fProc(std::move(proc)) {}
    void Feed(std::string_view block);
    // The last record when the text does not end with a separator.
    void Finish();

private:
    void Emit(std::string_view record);

    RecordProc fProc;
    std::string fPending;
    std::vector<std::string_view> fFields;
};

inline constexpr int16_t kBankImportFieldCount = 5;
inline constexpr int32_t kBankImportBlockSize = 1024;
inline constexpr uint32_t kBankImportVersionType = 0x42494D50; // 'BIMP'

// A record the import refused: its number among the non-empty records
// (from 1), the first refused field and that field's text.
struct TBankImportRefusal {
    int32_t record = 0;
    int16_t field = 0;
    std::string text;
};

struct TBankImportResult {
    int32_t stored = 0;
    std::vector<TBankImportRefusal> refused;
};

// The directory's edition from the 'vers' resource 1 of the companion file
// "<directory>.version": the number of its first four bytes and the
// length-prefixed text at byte 6. Both stay empty (0, "") without the file
// or when it holds no such resource.
struct TBankDirectoryVersion {
    uint32_t number = 0;
    std::string text;
};
TBankDirectoryVersion ReadBankDirectoryVersion(const files::FSSpec& directory);

// Returns true to cancel; asked before each block.
using BankImportCancelTest = std::function<bool()>;

// Replaces the banks of the current database by the banks of the file,
// read in blocks of 1024 bytes, as one unit (see above). The previous
// banks go through `deleteAll` (every record of data file 21 at once when
// it is empty). A version number other than 0 is stored with the banks as
// the database's file resource 'BIMP' 1. A refused record is listed in the
// result and not stored. Cancelling raises the cancel failure; failures of
// the file or the store are raised; in each case nothing has changed.
// A file without any bank changes nothing and answers 0 banks stored.
TBankImportResult ReplaceBankDirectory(const files::FSSpec& file, uint32_t versionNumber,
                                       const std::function<void()>& deleteAll = {},
                                       const BankImportCancelTest& cancelled = {});
// The same for text in memory (one block per call of `nextBlock`, which
// answers false at the end).
TBankImportResult ReplaceBankDirectoryFrom(const std::function<bool(std::string& block)>& nextBlock,
                                           uint32_t versionNumber, const std::function<void()>& deleteAll = {},
                                           const BankImportCancelTest& cancelled = {});

// The version number of the directory last imported ('BIMP' 1); 0 when
// the database has none.
uint32_t ImportedBankDirectoryVersion();
