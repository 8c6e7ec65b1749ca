// The editor of a foreign payment (entry kind 10): besides the entry
// editor's fields it keeps the payee bank's address and a separate charges
// account, edits the payee's address, derives the payee's country from BIC
// or IBAN, shows the owner's address of the own account, and offers four
// instruction-code popups whose codes exclude one another. The rules behind
// the popups and the address live in plain functions that need no window.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "UKontoeintragView.h"

// Payment types 20 to 23 and 30 to 33 carry no payee bank and no charges
// choice, and of the instruction codes only 91.
bool IsRestrictedPaymentType(int32_t paymentType);

// The instruction popups worked out: for each of the four popups the codes
// whose items are disabled, and the code each popup shows afterwards (a
// popup that showed a disabled code falls back to code 0).
struct InstructionPopupPlan {
    std::array<std::set<int32_t>, 4> disabled;
    std::array<int32_t, 4> shown{};
};
// chosen: the code each popup shows; codes: the codes each popup offers.
InstructionPopupPlan PlanInstructionPopups(const std::array<int32_t, 4>& chosen,
                                           const std::array<std::vector<int32_t>, 4>& codes, bool restricted);

// The payee is complete with a name, a city (line 3 of the address text)
// and a two-letter country (line 4).
bool PayeeAddressComplete(const std::string& name, const std::string& address);
// The payee's country: of a valid BIC, else of a valid IBAN, else empty.
std::string CountryOfCounterparty(const std::string& bankCode, const std::string& account);
// A city that begins with a country prefix ("CH-8001 Zürich") without it.
std::string CityWithoutCountryPrefix(const std::string& city);

class TAuslandKontoeintragItemView : public TKontoeintragItemView {
    MA_DECLARE_CLASS(TAuslandKontoeintragItemView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void ShowOwnAccount(TEigenkonto* account, const std::string& bankCode, const std::string& number,
                        const std::string& name, const std::string& place, bool full, bool redraw) override;
    void SetCounterparty(TKonto* account, const std::string& bankCode, const std::string& number,
                         const std::string& name, const std::string& address, bool redraw) override;

    virtual bool IsPayeeAddressComplete();
    // Dialog 2318: on its confirming answer the arguments take the
    // dialog's texts; other answers leave them.
    virtual void EditBankAddress(std::string& name, std::string& addition, std::string& street, std::string& city,
                                 std::string& country);
    // Dialog 2319 for the charges account.
    virtual void EditChargesAccount(std::string& account, int32_t& bankCode, WaehrungCode& currency);
    virtual void EditPayeeAddress();

    // Disables the instruction codes that the chosen ones exclude.
    void UpdateInstructionPopups();
    // Empties (clear), disables (disable) and dims a view and everything
    // inside it; with disable false it enables them again.
    void SetFieldTreeState(uint32_t identifier, bool clear, bool disable, bool dim);
    // The payment-type layout after 'PZHL' changed.
    void ApplyPaymentTypeLayout();

    bool IsAuslandView() override { return true; }
    AuslandBankFelder GetAuslandBank() override;
    void SetAuslandBank(const AuslandBankFelder& fields) override;

    std::string fBankName;     // 55
    std::string fBankAddition; // 35
    std::string fBankStreet;   // 35
    std::string fBankCity;     // 35
    std::string fBankCountry;  // 3
    std::string fChargesAccount; // 43
    int32_t fChargesBank = 0;
    WaehrungCode fChargesCurrency = 0;
};

void InitUAuslandKontoeintragItemView();
