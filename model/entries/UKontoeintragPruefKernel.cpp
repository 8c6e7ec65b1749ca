// The kernel's entries behind the order checks. Kept apart from the
// entry's sources so that only this one includes the kernel's headers.
#include "UKontoeintragPruefKernel.h"

#include <algorithm>
#include <array>

#include "CHBCIInternLandsElementList.h"
#include "CStr255_AC.h"
#include "HBCIHostRecords.h"
#include "HBCISepaIdentifierChecks.h"
#include "UHBCIAuslandszahlungen.h"
#include "UHBCIKernel.h"
#include "UHBCISepaAuftragsParameter.h"
#include "UHBCIUebLast.h"

namespace {

// A Pascal string keeps its length in one byte, hence the cut at 255. The std::string supplies the
// terminating zero that a string_view need not have.
CStr255_AC PascalOf(std::string_view text) { return CStr255_AC(std::string(text.substr(0, 255)).c_str()); }

// The first byte is the length and the characters follow it, without relying on a terminating
// zero.
std::string TextOfPascal(const unsigned char* pascal) {
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

constexpr int32_t kMaxZiellaender = 99;

class KernelPruefEntries final : public KontoeintragPruefKernel {
public:
    int32_t GetUeberweisungsParameter(const EintragBankZugang& bank, std::string_view segment, int16_t& lines,
                                      int16_t& width, std::string& textKeys) override {
        // Room for the length byte and 255 characters.
        std::array<unsigned char, 256> keys{};
        lines = 0;
        width = 0;
        const int32_t result = HBCIBPDGetTransferParameter(bank.hbciVersion, bank.country, PascalOf(bank.bankCode),
                                                           PascalOf(segment), &lines, &width, keys.data());
        // The raw result is tested before it is mapped; after a failure the text keys are empty.
        textKeys = result == 0 ? TextOfPascal(keys.data()) : std::string();
        return HBCIKernelMapError(result);
    }
    int32_t GetAuslandsZiellaender(const EintragBankZugang& bank, std::vector<HBCIZiellandRecord>& records) override {
        records.assign(kMaxZiellaender, HBCIZiellandRecord{});
        // Passes the capacity of the array in and receives the number of records back.
        int32_t count = kMaxZiellaender;
        const int32_t result = HBCIGetAuslandsUeberweisungZiellaender(bank.hbciVersion, bank.country,
                                                                      PascalOf(bank.bankCode), &count, records.data());
        // Clamped before resizing, so a returned count of 120 leaves 99 records and a negative one
        // none. A failure also leaves none.
        records.resize(result == 0 ? static_cast<size_t>(std::clamp(count, 0, kMaxZiellaender)) : 0);
        return HBCIKernelMapError(result);
    }
    bool IsSepaPurposeCodeErlaubt(const EintragBankZugang& bank, std::string_view segment,
                                  std::string_view purposeCode) override {
        // Only an answer of exactly 1 counts as allowed, so other return values refuse the code.
        return HBCIIsSepaPurposeCodeAllowed(bank.hbciVersion, bank.country, bank.bankCode.c_str(), PascalOf(segment),
                                            PascalOf(purposeCode)) == 1;
    }
    // The `::` is needed here and below: without it the name would find the member function
    // instead of the global one.
    int32_t GetLandNummer(std::string_view code) override { return ::GetLandNummer(PascalOf(code)); }
    bool IsLandFlag2Set(std::string_view code) override { return ::IsLandFlag2Set(PascalOf(code)); }
    bool IsLandFlag3Set(std::string_view code) override { return ::IsLandFlag3Set(PascalOf(code)); }
    bool IsLandFlag5Set(std::string_view code) override { return ::IsLandFlag5Set(PascalOf(code)); }
};

// Borrowed, not owned: whoever installs a kernel keeps it alive until another or nil is set.
KontoeintragPruefKernel* gInstalled = nullptr;

} // namespace

KontoeintragPruefKernel& GetKontoeintragPruefKernel() {
    static KernelPruefEntries entries;
    // Looked up on each call, so an installation takes effect from the next call on; a reference
    // fetched earlier still points to the previous kernel.
    return gInstalled ? *gInstalled : entries;
}

void SetKontoeintragPruefKernel(KontoeintragPruefKernel* kernel) { gInstalled = kernel; }

// These three go straight to the library checks, so an installed kernel does not change their
// answers.
bool IsSepaIdentificationText(std::string_view text) { return IsValidSepaIdentification(PascalOf(text)); }
bool IsSepaReferenceText(std::string_view text) { return IsValidSepaReference(PascalOf(text)); }
bool IsSepaCreditorIdText(std::string_view text) { return IsValidSepaCreditorId(PascalOf(text)); }
