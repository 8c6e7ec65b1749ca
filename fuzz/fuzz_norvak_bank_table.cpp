// Fuzzes the reader of the German bank-code directory that generates the
// check-digit library's bank table. Bad input must end in an error text;
// accepted input must give sorted, unique main offices and a table source.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "norvak_bank_table_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = norvak_bank_table::ParseBankDirectory(text);
    if (!parsed.ok()) {
        if (!parsed.records.empty())
            __builtin_trap();
        return 0;
    }
    if (parsed.records.empty())
        __builtin_trap();
    for (std::size_t i = 1; i < parsed.records.size(); ++i) {
        if (!(parsed.records[i - 1].bankCode < parsed.records[i].bankCode))
            __builtin_trap();
    }
    if (norvak_bank_table::WriteBankTableSource(parsed.records, "fuzz input").empty())
        __builtin_trap();
    return 0;
}
