// What the order checks of an entry ask outside the entry: the bank's
// transfer parameters, target countries and purpose codes from the banking
// kernel, the country table, and from the online-banking bridge the
// business-transaction segment of an order and whether online banking is
// up. The program's kernel answers through its entries; tests install
// their own answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HBCIZiellandRecord;

// The bank of a question: HBCI version, country code and bank code text.
struct EintragBankZugang {
    int32_t hbciVersion = 0;
    int32_t country = 280;
    std::string bankCode;
};

class KontoeintragPruefKernel {
public:
    virtual ~KontoeintragPruefKernel() = default;
    // Purpose lines, line width and the allowed text keys (two digits
    // each) of the segment; the kernel's mapped result code.
    virtual int32_t GetUeberweisungsParameter(const EintragBankZugang& bank, std::string_view segment,
                                              int16_t& lines, int16_t& width, std::string& textKeys) = 0;
    // The bank's target countries of foreign transfers (at most 99); the
    // kernel's mapped result code.
    virtual int32_t GetAuslandsZiellaender(const EintragBankZugang& bank,
                                           std::vector<HBCIZiellandRecord>& records) = 0;
    virtual bool IsSepaPurposeCodeErlaubt(const EintragBankZugang& bank, std::string_view segment,
                                          std::string_view purposeCode) = 0;
    // The country table by two-letter code.
    virtual int32_t GetLandNummer(std::string_view code) = 0;
    virtual bool IsLandFlag2Set(std::string_view code) = 0;
    virtual bool IsLandFlag3Set(std::string_view code) = 0;
    virtual bool IsLandFlag5Set(std::string_view code) = 0;
    // The bridge: the segment code of an order (empty for none; the own
    // account's table by default) and whether the kernel has started (not
    // until the bridge says so).
    virtual std::string GetGeschaeftsvorfallSegment(int16_t channel, int16_t kind, int16_t orderType);
    virtual bool IsOnlineBankingVerfuegbar();
    // The logged-in user is an administrator.
    virtual bool IsBenutzerAdministrator();
};

// The installed one; the kernel's entries (online banking not yet
// available) when none is installed.
KontoeintragPruefKernel& GetKontoeintragPruefKernel();
// Installs one; nil goes back to the kernel's entries.
void SetKontoeintragPruefKernel(KontoeintragPruefKernel* kernel);

// The country of the BIC or of the IBAN takes part in SEPA and lies
// outside the economic area, so that the payee's address must be given.
bool IsSepaAdresspflichtKonto(std::string_view bic, std::string_view iban);

// The SEPA identifier patterns: an identification of the restricted set,
// a reference (no "/" at either end, no "//"), the pattern of a creditor
// identifier. Each accepts an empty text.
bool IsSepaIdentificationText(std::string_view text);
bool IsSepaReferenceText(std::string_view text);
bool IsSepaCreditorIdText(std::string_view text);

// The BIC and the IBAN belong to one country (or one of the pairs of
// countries that share their banks); true when either is empty.
bool BICPasstZuIBAN(std::string_view bic, std::string_view iban);
