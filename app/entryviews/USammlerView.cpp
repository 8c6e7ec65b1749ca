/*
 * Extends the entry editor with balance fields and an embedded list. Menu commands in the list's
 * ranges are passed to the scroller around it; the rest go up the class chain. Events from the
 * old-balance field, its currency popup and a button refresh that field or its euro text, while a
 * change notice for the shown entry recomputes the new balance from the fields and the entry.
 * Views are looked up by identifier when they are needed, and a missing one makes its step drop
 * out.
 */
#include "USammlerView.h"

#include "UBetragFelder.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragDienste.h"
#include "UPopup.h"
#include "UScroller.h"
#include "UStaticText.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"

MA_DEFINE_CLASS(TSammlerView, TKontoeintragView)

namespace {

constexpr uint32_t SaId(const char (&code)[5]) { return TKontoeintragItemView::FourCharID(code); }

constexpr WaehrungCode kSaEuro = kWaehrungEUR;
constexpr int16_t kSaButtonEvent = 3;
constexpr int16_t kSaPopupEvent = 11;
constexpr int16_t kSaFieldLeftEvent = 27;
constexpr int16_t kSaShowInListCommand = 1022;

// The commands a view hands to the scroller that holds it.
bool SaIsScrollerCommand(int16_t command) {
    return (command >= 176 && command <= 195) || (command >= 201 && command <= 250);
}

double SaToEuro(WaehrungCode currency, double cents) {
    if (currency == kSaEuro)
        return cents;
    // Without a currency table the result is 0, so the companion shows zero euros rather than the
    // unconverted amount.
    return gWaehrungKartei ? gWaehrungKartei->ConvertByCode(currency, kSaEuro, true, cents) : 0;
}

} // namespace

std::string EuroCompanionText(WaehrungCode currency, double cents) {
    if (currency == kSaEuro)
        return {};
    std::string text = "(" + CentsToWaehrungBetragStr(kSaEuro, SaToEuro(currency, cents)) + ")";
    if (text.size() > 255)
        text.resize(255);
    return text;
}

// Replaces the top byte, which holds the first character: 0x62534441 ('bSDA') becomes 0x6F534441
// ('oSDA').
uint32_t EuroCompanionID(uint32_t amountField) { return (amountField & 0x00FFFFFFu) | (uint32_t('o') << 24); }

TScroller* TSammlerView::ListScroller() {
    TView* list = FindSubView(SaId("LIST"));
    return list ? dynamic_cast<TScroller*>(list->fSuperView) : nullptr;
}

TCommand* TSammlerView::DoMenuCommand(int16_t command) {
    // A list command without a scroller falls through to the ordinary handling. That call names
    // TEntityViewWithNavigate, so a DoMenuCommand of the direct base TKontoeintragView would be
    // passed over.
    if (SaIsScrollerCommand(command))
        if (TScroller* scroller = ListScroller())
            return scroller->DoMenuCommand(command);
    return TEntityViewWithNavigate::DoMenuCommand(command);
}

void TSammlerView::DoSetupMenus() {
    TKontoeintragView::DoSetupMenus();
    EnableCommand(kSaShowInListCommand, true);
    if (TScroller* scroller = ListScroller())
        scroller->DoSetupMenus();
}

void TSammlerView::ShowEURText(uint32_t amountField) {
    auto* amount = dynamic_cast<TBetragNumberText*>(FindSubView(amountField));
    auto* companion = dynamic_cast<TStaticText*>(FindSubView(EuroCompanionID(amountField)));
    if (!amount || !companion)
        return;
    WaehrungCode currency = 0;
    const double cents = amount->GetValue(currency);
    companion->SetText(EuroCompanionText(currency, cents), true);
}

void TSammlerView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TKontoeintragView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    const uint32_t id = view->fIdentifier;
    if (eventNumber == kSaFieldLeftEvent && id == SaId("bSDA")) {
        ShowEURText(id);
    } else if (eventNumber == kSaPopupEvent && id == SaId("pSDA")) {
        // If the check throws, the euro text is still brought up to date before the failure goes
        // on, so that it matches the field as it now stands.
        if (TView* old = FindSubView(SaId("bSDA"))) {
            try {
                old->ValidateAndReport(true);
            } catch (...) {
                ShowEURText(SaId("bSDA"));
                throw;
            }
        }
        ShowEURText(SaId("bSDA"));
    } else if (eventNumber == kSaButtonEvent && id == SaId("bClc")) {
        TEigenkonto* account = GetOwnAccount();
        auto* booked = dynamic_cast<TDateText*>(FindSubView(SaId("DGBH")));
        if (!account || !booked)
            return;
        // A date that fails the check must not reach CalcKontostand.
        if (booked->ValidateAndReport(true) != 0)
            return;
        DMYLong date = 0;
        bool found = false;
        WaehrungCode currency = 0;
        const double balance = CalcKontostand(account, date, found, booked->GetDate(), currency);
        // The field takes the currency the calculation returned, not the one it had before.
        if (auto* old = dynamic_cast<TBetragNumberText*>(FindSubView(SaId("bSDA"))))
            old->SetValue(currency, true, balance);
    }
}

void TSammlerView::UpdateNewBalance() {
    TKontoeintrag* entry = Entry();
    if (!entry)
        return;
    WaehrungCode currency = 0;
    double newBalance = 0;
    double newEuro = 0;
    if (entry->GetKind() == kArtKontoauszug) {
        double old = 0;
        bool known = false;
        WaehrungCode typed = 0;
        const std::string text = GetItemText(SaId("bSDA"));
        // An empty field counts as an old balance of 0. A currency typed in the text is not used;
        // 'pSDA' decides.
        if (!text.empty())
            ParseBetragWithWaehrung(text, old, known, typed);
        currency = static_cast<WaehrungCode>(GetItemValue(SaId("pSDA")));
        if (auto* popup = dynamic_cast<TWaehrungPopup*>(FindSubView(SaId("pSDA"))))
            currency = popup->GetCurrency();
        // The statement's second balance value is its closing balance.
        auto closing = [&](WaehrungCode c) { return entry->GetSaldo(c) + entry->GetBetrag(c); };
        // The stored opening balance is swapped for the typed one. With 1000.00 typed, 900.00
        // stored and an entry amount of 50.00, this gives 1000 - 900 + 950 = 1050.00.
        newBalance = old - entry->GetSaldo(currency) + closing(currency);
        newEuro = currency == kSaEuro ? newBalance : SaToEuro(currency, old) - entry->GetSaldo(kSaEuro) + closing(kSaEuro);
    } else {
        // For other kinds the new balance is the entry's own amount, and its euro value is asked
        // of the entry, not converted here.
        currency = entry->GetWaehrung();
        newBalance = entry->GetBetrag(currency);
        newEuro = entry->GetBetrag(kSaEuro);
    }
    if (auto* field = dynamic_cast<TBetragNumberText*>(FindSubView(SaId("bSDN"))))
        field->SetValue(currency, true, newBalance);
    // Not done through ShowEURText, which would convert the total shown; newEuro is built from the
    // entry's own euro amounts. For euros the text is cleared.
    if (auto* companion = dynamic_cast<TStaticText*>(FindSubView(SaId("oSDN")))) {
        std::string text;
        if (currency != kSaEuro)
            text = ("(" + CentsToWaehrungBetragStr(kSaEuro, newEuro) + ")").substr(0, 255);
        companion->SetText(text, true);
    }
}

void TSammlerView::EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) {
    TKontoeintragView::EntityChanged(event, entity, typeCode, id);
    TKontoeintrag* entry = Entry();
    // Compared by type and id, since the notice may come from another object for the same record.
    // Without an object, the entry reads its record again before the sums use it.
    if (event != kEntityUpdated || !entry || entry->GetTypeCode() != typeCode || entry->GetID() != id)
        return;
    if (!entity)
        entry->Read(0);
    UpdateNewBalance();
}

void InitUSammlerView() { RegisterClassName(TSammlerView::ClassRef()); }
