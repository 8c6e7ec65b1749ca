/*
 * Extends the base entry view with a bank address and a charges account, which are kept in
 * members, edited in dialogs and passed in and out as one AuslandBankFelder. The payment type
 * chosen in PZHL steers the rest: a restricted type opens one group of fields and closes another,
 * and what is closed is also emptied. The four instruction popups follow, because a chosen code
 * rules out others; PlanInstructionPopups works this out on plain values and
 * UpdateInstructionPopups applies it to the views. Events enter through DoEvent, which lets the
 * base class act first and then opens a dialog or renews the layout.
 */
#include "UAuslandKontoeintragItemView.h"

#include <algorithm>

#include "UBank.h"
#include "UBankleitzahl.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UControl.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UKonto.h"
#include "UKontoeintragDialogItems.h"
#include "UKontoeintragServices.h"
#include "UKontonummer.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TAuslandKontoeintragItemView, TKontoeintragItemView)

namespace {

constexpr uint32_t AuId(const char (&code)[5]) { return TKontoeintragItemView::FourCharID(code); }

constexpr int16_t kAuBankAddressDialog = 2318;
constexpr int16_t kAuChargesDialog = 2319;
// Popup i, counted from 0, uses map base + 1 + i: PWS1 reads map 2320 and PWS4 map 2323.
constexpr int16_t kAuInstructionMapBase = 2319;
constexpr int16_t kAuButtonEvent = 3;
constexpr int16_t kAuPopupEvent = 11;
// With a restricted payment type this is the one code, besides 0, that stays selectable.
constexpr int32_t kAuOnlyRestrictedCode = 91;

std::string AuCut(std::string text, std::size_t length) {
    // The length counts bytes; shorter text passes unchanged.
    if (text.size() > length)
        text.resize(length);
    return text;
}

// The codes a chosen code excludes, besides itself in the other popups.
bool AuExcludedBy(int32_t chosen, int32_t code) {
    // The exclusions hold in both directions: 1 rules out 11, and 11 rules out 1. A new pair
    // therefore needs an entry on both sides, or the outcome would depend on which code was
    // chosen. 11 and 12 do not exclude each other here.
    switch (chosen) {
    case 1: return code == 11 || code == 12;
    case 2: return code == 4 || code == 11 || code == 12;
    case 4: return code == 2 || code == 11 || code == 12;
    case 6: return code == 7;
    case 7: return code == 6;
    case 9: return code == 10;
    case 10: return code == 9;
    case 11:
    case 12: return code == 1 || code == 2 || code == 4;
    default: return false;
    }
}

} // namespace

bool IsRestrictedPaymentType(int32_t paymentType) {
    // The ends belong to the ranges: 20 and 33 are restricted, 24 and 29 are not.
    return (paymentType >= 20 && paymentType <= 23) || (paymentType >= 30 && paymentType <= 33);
}

InstructionPopupPlan PlanInstructionPopups(const std::array<int32_t, 4>& chosen,
                                           const std::array<std::vector<int32_t>, 4>& codes, bool restricted) {
    InstructionPopupPlan plan;
    // Every choice i is held against every code of every popup j, its own included. Code 0 is
    // skipped and so can never be disabled, which keeps one item free to fall back on.
    for (std::size_t i = 0; i < 4; ++i) {
        const int32_t c = chosen[i];
        for (std::size_t j = 0; j < 4; ++j)
            for (int32_t k : codes[j]) {
                if (k == 0)
                    continue;
                // A code is disabled for any of three reasons: another popup has chosen it, the
                // payment type is restricted and it is not 91, or a chosen code excludes it.
                if ((k == c && i != j) || (restricted && k != kAuOnlyRestrictedCode) || AuExcludedBy(c, k))
                    plan.disabled[j].insert(k);
            }
    }
    for (std::size_t j = 0; j < 4; ++j)
        plan.shown[j] = plan.disabled[j].count(chosen[j]) ? 0 : chosen[j];
    return plan;
}

bool PayeeAddressComplete(const std::string& name, const std::string& address) {
    const std::string city = AuCut(GetAdressZeile(address, 3), 35);
    const std::string country = AuCut(GetAdressZeile(address, 4), 2);
    return !name.empty() && !city.empty() && !country.empty();
}

std::string CountryOfCounterparty(const std::string& bankCode, const std::string& account) {
    // The bank code is asked first and the account number only if that is no BIC. Spaces are
    // dropped before the cut because an IBAN begins with its two-letter country code. If neither
    // has a valid format, the result is empty and SetCounterparty leaves the country alone.
    if (IsValidBICFormat(bankCode))
        return BICToLaendercode(bankCode);
    if (IsValidIBANFormat(account)) {
        std::string iban;
        for (char c : account)
            if (c != ' ')
                iban += c;
        return iban.substr(0, 2);
    }
    return {};
}

std::string CityWithoutCountryPrefix(const std::string& city) {
    // Exactly two capital letters and a hyphen are cut: "DE-Berlin" becomes "Berlin", while
    // "D-Berlin" stays. The size test comes first so that the three characters can be read.
    if (city.size() >= 3 && city[0] >= 'A' && city[0] <= 'Z' && city[1] >= 'A' && city[1] <= 'Z' && city[2] == '-')
        return city.substr(3);
    return city;
}

void TAuslandKontoeintragItemView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                    int32_t length, int32_t& position) {
    TKontoeintragItemView::InitFromResource(document, superview, record, length, position);
    fBankName.clear();
    fBankAddition.clear();
    fBankStreet.clear();
    fBankCity.clear();
    fBankCountry.clear();
    fChargesAccount.clear();
    fChargesBank = 0;
    fChargesCurrency = 0;
}

AuslandBankFelder TAuslandKontoeintragItemView::GetAuslandBank() {
    AuslandBankFelder f;
    f.Name = fBankName;
    f.Zusatz = fBankAddition;
    f.Strasse = fBankStreet;
    f.Ort = fBankCity;
    f.Land = fBankCountry;
    f.EntgeltKonto = fChargesAccount;
    f.EntgeltBankID = fChargesBank;
    f.EntgeltWaehrung = fChargesCurrency;
    return f;
}

void TAuslandKontoeintragItemView::SetAuslandBank(const AuslandBankFelder& f) {
    // The lengths are enforced on the way in; GetAuslandBank returns the members as they stand.
    fBankName = AuCut(f.Name, 55);
    fBankAddition = AuCut(f.Zusatz, 35);
    fBankStreet = AuCut(f.Strasse, 35);
    fBankCity = AuCut(f.Ort, 35);
    fBankCountry = AuCut(f.Land, 3);
    fChargesAccount = AuCut(f.EntgeltKonto, 43);
    fChargesBank = f.EntgeltBankID;
    fChargesCurrency = f.EntgeltWaehrung;
}

bool TAuslandKontoeintragItemView::IsPayeeAddressComplete() {
    // Works on the text now in the fields, so it also covers input that has not been stored yet.
    return PayeeAddressComplete(AuCut(GetItemText(AuId("FNAM")), 54), AuCut(GetItemText(AuId("FANS")), 131));
}

void TAuslandKontoeintragItemView::EditBankAddress(std::string& name, std::string& addition, std::string& street,
                                                   std::string& city, std::string& country) {
    // The first callback fills the window and the second reads it back. The references change only
    // in the second, so without it the caller's values stay. The bank address and the payee
    // address share this dialog.
    RunEditorDialog(
        kAuBankAddressDialog,
        [&](TWindow* window) {
            SetDialogFieldText(window, AuId("KNAM"), name, false);
            SetDialogFieldText(window, AuId("KZUS"), addition, false);
            SetDialogFieldText(window, AuId("STRA"), street, false);
            SetDialogFieldText(window, AuId("KORT"), city, false);
            SetDialogFieldText(window, AuId("KLND"), country, false);
            BindCountryButton(window, AuId("?LND"), AuId("KLND"));
        },
        [&](TWindow* window) {
            name = AuCut(DialogFieldText(window, AuId("KNAM")), 54);
            addition = AuCut(DialogFieldText(window, AuId("KZUS")), 35);
            street = AuCut(DialogFieldText(window, AuId("STRA")), 35);
            city = AuCut(DialogFieldText(window, AuId("KORT")), 35);
            country = AuCut(DialogFieldText(window, AuId("KLND")), 2);
        });
}

void TAuslandKontoeintragItemView::EditChargesAccount(std::string& account, int32_t& bankCode,
                                                      WaehrungCode& currency) {
    RunEditorDialog(
        kAuChargesDialog,
        [&](TWindow* window) {
            SetDialogFieldText(window, AuId("KKTO"), account, false);
            TBank* bank = bankCode != 0 ? GetBankByID(bankCode) : nullptr;
            // The bank field may be of either class. The first is also given a null bank, while
            // the plain text is set only if there is a bank.
            if (auto* field = dynamic_cast<TBankcodeMitNameText*>(window->FindSubView(AuId("KBLZ"))))
                field->ShowBank(bank, true, false);
            else if (auto* code = dynamic_cast<TStaticText*>(window->FindSubView(AuId("KBLZ"))); code && bank)
                code->SetText(BLZToDisplayStr(bank->GetBankleitzahl()), false);
            // The use from GetBankByID is given back only after the bank has been shown; with no
            // bank this is called with null.
            ReleaseEntity(bank);
            if (auto* popup = dynamic_cast<TWaehrungPopup*>(window->FindSubView(AuId("KWHR"))))
                popup->SetCurrency(currency, false);
        },
        [&](TWindow* window) {
            account = AuCut(DialogFieldText(window, AuId("KKTO")), 43);
            BLZ code = 0;
            // Text that does not parse stores 0, and the next opening then looks up no bank.
            if (ParseBLZ(DialogFieldText(window, AuId("KBLZ")), code, false))
                bankCode = static_cast<int32_t>(code);
            else
                bankCode = 0;
            if (auto* popup = dynamic_cast<TWaehrungPopup*>(window->FindSubView(AuId("KWHR"))))
                currency = popup->GetCurrency();
        });
}

void TAuslandKontoeintragItemView::EditPayeeAddress() {
    std::string name = AuCut(GetItemText(AuId("FNAM")), 54);
    std::string address = AuCut(GetItemText(AuId("FANS")), 131);
    std::string addition = AuCut(GetAdressZeile(address, 1), 35);
    std::string street = AuCut(GetAdressZeile(address, 2), 35);
    std::string city = AuCut(GetAdressZeile(address, 3), 35);
    std::string country = AuCut(GetAdressZeile(address, 4), 2);
    EditBankAddress(name, addition, street, city, country);
    // Whatever the answer, the payee is no longer the stored account.
    ReleaseEntity(fCounterparty);
    // Cleared along with the release, so that no later code uses or releases the old account
    // again.
    fCounterparty = nullptr;
    TEntityView::SetItemText(AuId("FNAM"), name, true);
    // The lines are changed in the local copy first, so the field receives the finished address in
    // one step.
    SetAdressZeile(address, 1, addition);
    SetAdressZeile(address, 2, street);
    SetAdressZeile(address, 3, city);
    SetAdressZeile(address, 4, country);
    TEntityView::SetItemText(AuId("FANS"), address, false);
}

void TAuslandKontoeintragItemView::ShowOwnAccount(TEigenkonto* account, const std::string& bankCode,
                                                  const std::string& number, const std::string& name,
                                                  const std::string& place, bool full, bool redraw) {
    TKontoeintragItemView::ShowOwnAccount(account, bankCode, number, name, place, full, redraw);
    // Without an account the base class has done its part and the extra fields below keep their
    // content.
    if (!account)
        return;
    TEntityView::SetItemText(AuId("EZUS"), account->GetZusatz(), redraw);
    TEntityView::SetItemText(AuId("ESTR"), account->GetStrasse(), redraw);
    TEntityView::SetItemText(AuId("EOrt"), CityWithoutCountryPrefix(account->GetOrt()), redraw);
    std::string text;
    account->GetColumnText(66, 0, text);
    TEntityView::SetItemText(AuId("EFNO"), text, redraw);
    // Emptied so that the first column's text cannot show up in the second field if the next call
    // leaves the string as it is.
    text.clear();
    account->GetColumnText(67, 0, text);
    TEntityView::SetItemText(AuId("EBLS"), text, redraw);
}

void TAuslandKontoeintragItemView::SetCounterparty(TKonto* account, const std::string& bankCode,
                                                   const std::string& number, const std::string& name,
                                                   const std::string& address, bool redraw) {
    TKontoeintragItemView::SetCounterparty(account, bankCode, number, name, address, redraw);
    if (!account)
        return;
    const std::string country = CountryOfCounterparty(account->GetBankKennung(3), account->GetKontonummer(3));
    if (country.empty())
        return;
    std::string text = AuCut(GetItemText(AuId("FANS")), 131);
    SetAdressZeile(text, 4, country);
    TEntityView::SetItemText(AuId("FANS"), text, redraw);
}

void TAuslandKontoeintragItemView::SetFieldTreeState(uint32_t identifier, bool clear, bool disable, bool dim) {
    TView* root = FindSubView(identifier);
    if (!root)
        return;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // The vector is both queue and result: each view appends its subviews behind it until none are
    // left. The loop goes by index because appending may move the elements and would invalidate
    // iterators.
    std::vector<TView*> views{root};
    for (std::size_t n = 0; n < views.size(); ++n)
        views[n]->EachSubView([](TView* view, void* data) { static_cast<std::vector<TView*>*>(data)->push_back(view); },
                              &views);
    for (TView* view : views) {
        auto* field = dynamic_cast<TEditText*>(view);
        if (field && clear)
            field->SetText("", true);
        // A field that loses its use hands the typing on.
        for (int turn = 0; turn < 2 && disable && window && window->fTargetView == view; ++turn)
            SelectNextTarget(false);
        const bool control = field || dynamic_cast<TCheckBox*>(view) || dynamic_cast<TRadio*>(view) ||
                             dynamic_cast<TPopup*>(view);
        // Only edit fields, check boxes, radio buttons and popups change state; other views in the
        // tree are just redrawn. Clearing touches edit fields alone.
        if (control) {
            view->SetViewEnabled(!disable, true);
            if (dim)
                if (auto* asControl = dynamic_cast<TControl*>(view))
                    asControl->SetDimmed(disable, true);
        }
        view->Invalidate();
    }
}

void TAuslandKontoeintragItemView::ApplyPaymentTypeLayout() {
    const bool restricted = IsRestrictedPaymentType(GetItemValue(AuId("PZHL")));
    for (uint32_t item : {AuId("POR1"), AuId("POR2")})
        SetFieldTreeState(item, !restricted, !restricted, false);
    if (restricted) {
        // These members are emptied by hand because SetFieldTreeState reaches only views, and the
        // address would otherwise still come out of GetAuslandBank.
        fBankName.clear();
        fBankAddition.clear();
        fBankStreet.clear();
        fBankCity.clear();
        fBankCountry.clear();
        if (auto* charges = dynamic_cast<TPopup*>(FindSubView(AuId("PENT"))))
            charges->SetCurrentItem(0, true);
    }
    for (uint32_t item : {AuId("bBAD"), AuId("PENT")})
        if (TView* view = FindSubView(item)) {
            view->SetViewEnabled(!restricted, true);
            if (auto* control = dynamic_cast<TControl*>(view))
                control->SetDimmed(restricted, true);
        }
    for (uint32_t item : {AuId("FKTO"), AuId("FBLZ")})
        SetFieldTreeState(item, restricted, restricted, false);
    // Comes last because the new type also decides which instruction codes are allowed.
    UpdateInstructionPopups();
}

void TAuslandKontoeintragItemView::UpdateInstructionPopups() {
    const bool restricted = IsRestrictedPaymentType(GetItemValue(AuId("PZHL")));
    const uint32_t ids[4] = {AuId("PWS1"), AuId("PWS2"), AuId("PWS3"), AuId("PWS4")};
    std::array<TPopup*, 4> popups{};
    std::array<int32_t, 4> chosen{};
    std::array<std::vector<int32_t>, 4> codes;
    // The first pass enables every mapped item again, so exclusions from earlier choices do not
    // linger, and collects codes and choices. A missing popup contributes no codes and the choice
    // 0, which rules out nothing.
    for (std::size_t i = 0; i < 4; ++i) {
        popups[i] = dynamic_cast<TPopup*>(FindSubView(ids[i]));
        if (!popups[i])
            continue;
        const auto map = static_cast<int16_t>(kAuInstructionMapBase + 1 + static_cast<int16_t>(i));
        // The maps pair each code with the zero-based index of its item, as
        // the entry's own filling and reading of these popups takes them.
        ForEachPMapPair(map, [&](int16_t code, int16_t index) {
            codes[i].push_back(code);
            popups[i]->EnableItem(static_cast<int16_t>(index + 1), true);
            return false;
        });
        // Items count from 1 and the map from 0: item 3 is looked up as index 2. The second pass
        // adds the 1 back.
        chosen[i] = LookupPMapFirst(static_cast<int16_t>(popups[i]->GetCurrentItem() - 1), map);
    }
    const InstructionPopupPlan plan = PlanInstructionPopups(chosen, codes, restricted);
    for (std::size_t j = 0; j < 4; ++j) {
        if (!popups[j])
            continue;
        const auto map = static_cast<int16_t>(kAuInstructionMapBase + 1 + static_cast<int16_t>(j));
        for (int32_t code : plan.disabled[j])
            popups[j]->EnableItem(static_cast<int16_t>(LookupPMapSecond(static_cast<int16_t>(code), map) + 1), false);
        // Only a choice that the plan rejected is moved, to the item of code 0; the others are not
        // set again.
        if (plan.shown[j] != chosen[j])
            popups[j]->SetCurrentItem(static_cast<int16_t>(LookupPMapSecond(0, map) + 1), true);
    }
}

void TAuslandKontoeintragItemView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKontoeintragItemView::DoEvent(source, eventNumber);
    if (eventNumber < kAuButtonEvent)
        return;
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    const uint32_t id = view->fIdentifier;
    if (eventNumber == kAuButtonEvent) {
        if (id == AuId("bBAD")) {
            // The members go in by reference, so the dialog's result lands directly in what
            // GetAuslandBank returns.
            EditBankAddress(fBankName, fBankAddition, fBankStreet, fBankCity, fBankCountry);
        } else if (id == AuId("bFAD")) {
            EditPayeeAddress();
        } else if (id == AuId("bENT")) {
            EditChargesAccount(fChargesAccount, fChargesBank, fChargesCurrency);
        } else if (id == AuId("PWS1") || id == AuId("PWS2") || id == AuId("PWS3") || id == AuId("PWS4")) {
            UpdateInstructionPopups();
        }
    } else if (eventNumber == kAuPopupEvent && id == AuId("PZHL")) {
        ApplyPaymentTypeLayout();
    }
}

void InitUAuslandKontoeintragItemView() { RegisterClassName(TAuslandKontoeintragItemView::ClassRef()); }
