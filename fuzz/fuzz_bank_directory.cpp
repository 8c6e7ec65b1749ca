// The bank directory file comes from outside (the user may choose any file
// as the directory): its records must split the same whatever the block
// size, every record must give five fields, and a bank that takes all five
// must hold a code in range, a short method and an upper-case BIC of BIC
// syntax, and come back from its 110-byte record unchanged (texts up to a
// zero byte, where the record's text ends).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "UBank.h"
#include "UBankImport.h"

namespace {

std::vector<std::vector<std::string>> Split(std::string_view text, size_t blockSize)
{
    std::vector<std::vector<std::string>> records;
    TBankDirectoryReader reader([&](const std::vector<std::string_view>& fields) {
        if (fields.size() != size_t(kBankImportFieldCount))
            std::abort();
        records.emplace_back(fields.begin(), fields.end());
    });
    for (size_t at = 0; at < text.size(); at += blockSize)
        reader.Feed(text.substr(at, blockSize));
    reader.Finish();
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const size_t blockSize = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto whole = Split(text, text.size() + 1);
    if (Split(text, blockSize) != whole)
        std::abort();

    for (const std::vector<std::string>& fields : whole) {
        for (const std::string& field : fields)
            if (field.find_first_of("\r\n") != std::string::npos)
                std::abort();
        auto* bank = new TBank();
        bank->IBank(kNoBLZ, nullptr);
        bool accepted = true;
        for (int16_t n = 1; n <= kBankImportFieldCount && accepted; ++n)
            accepted = bank->ImportFieldText(n, fields[size_t(n - 1)], nullptr);
        if (accepted) {
            const std::string bic = bank->GetBIC();
            if (bank->GetBankleitzahl() < kLowestBLZ || bank->GetBankleitzahl() > kHighestBLZ ||
                bank->GetPruefverfahren().empty() || bank->GetPruefverfahren().size() > 2 ||
                (!bic.empty() && !IsValidBICFormat(bic)) || bic.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
                std::abort();
            uint8_t image[kBankRecordLength];
            bank->WriteRecord(image);
            auto* back = new TBank();
            back->IBank(kNoBLZ, nullptr);
            back->ReadRecord(image);
            if (back->GetBankleitzahl() != bank->GetBankleitzahl() || back->GetName() != bank->GetName().substr(0, back->GetName().size()) ||
                back->GetSitz() != bank->GetSitz().substr(0, back->GetSitz().size()) ||
                back->GetPruefverfahren() != bank->GetPruefverfahren().substr(0, back->GetPruefverfahren().size()) ||
                back->GetBIC() != bic)
                std::abort();
            back->Release();
        }
        bank->Release();
    }
    return 0;
}
