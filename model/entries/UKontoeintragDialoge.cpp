/*
 * Runs two modal dialogs for entries: one asks for the booking date, the value date and, if
 * wanted, an amount, the other lets the user choose a template. The booking dialog copies the
 * caller's values into its items, waits, and writes them back only after OK, so any other way out
 * leaves the caller's variables untouched. Its view class refuses OK while a date is 0; it has to
 * be registered before the view resource can create it by name.
 */
#include "UKontoeintragDialoge.h"

#include <algorithm>
#include <vector>

#include "UBetragFelder.h"
#include "UEntityChooser.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragServices.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UVorlageKontoeintrag.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TBuchungsDialogView, TDialogView)

namespace {

constexpr uint32_t kDialog = 0x444C4F47;        // 'DLOG'
constexpr uint32_t kBuchungsdatum = 0x44474248; // 'DGBH'
constexpr uint32_t kValuta = 0x44574552;        // 'DWER'
constexpr uint32_t kBetrag = 0x444D6274;        // 'DMbt'
constexpr uint32_t kWaehrung = 0x704D6274;      // 'pMbt'
constexpr uint32_t kBetragLabel = 0x73426574;   // 'sBet'
constexpr uint32_t kOK = 0x4F4B2020;            // 'OK  '
// The framework's parent mode that places a dialog over its parent.
constexpr int16_t kUeberElternfenster = 2;

// Gives nil both for a missing item and for one of another class, so callers test a single
// pointer.
TDateText* DatumsFeld(TView* dialog, uint32_t item) { return dynamic_cast<TDateText*>(dialog->FindSubView(item)); }

void Verstecke(TView* dialog, uint32_t item) {
    if (TView* view = dialog->FindSubView(item)) {
        view->Show(false, false);
        view->SetViewEnabled(false, false);
    }
}

} // namespace

bool TBuchungsDialogView::CanDismiss(uint32_t identifier) {
    if (!TDialogView::CanDismiss(identifier))
        return false;
    // Cancel is let through before the dates are looked at, or a dialog with an empty date could
    // not be left at all.
    if (identifier == fCancelItem)
        return true;
    TDateText* booking = DatumsFeld(this, kBuchungsdatum);
    TDateText* value = DatumsFeld(this, kValuta);
    // A date item the view does not have is no obstacle; only an existing one that holds 0 is.
    if ((booking && booking->GetDate() == 0) || (value && value->GetDate() == 0)) {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        StdAlert(kBuchungsDatumFehltAlert, window ? window->fWindow : nullptr);
        return false;
    }
    return true;
}

void InitUKontoeintragDialoge() { RegisterClassName(TBuchungsDialogView::ClassRef()); }

bool BuchungsDialog(DMYLong& bookingDate, DMYLong& valueDate, bool withAmount, bool signedAmount, double& amount,
                    WaehrungCode& currency, TWindow* attachTo) {
    TWindow* window = NewWindowFromViewResource(kBuchungsDialogView, nullptr);
    FailNil(window);
    bool ok = false;
    try {
        if (attachTo)
            window->SetParentWindow(attachTo, kUeberElternfenster);
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kDialog));
        FailNil(dialog);
        TDateText* booking = DatumsFeld(dialog, kBuchungsdatum);
        TDateText* value = DatumsFeld(dialog, kValuta);
        if (booking)
            booking->SetDate(bookingDate, false);
        if (value)
            value->SetDate(valueDate, false);
        auto* betrag = dynamic_cast<TBetragNumberText*>(dialog->FindSubView(kBetrag));
        // Without an amount item the dialog behaves as if no amount had been asked for, and amount
        // and currency keep the caller's values.
        if (withAmount && betrag) {
            if (signedAmount)
                betrag->fMinimum = -1;
            betrag->SetValue(currency, false, amount);
        } else {
            Verstecke(dialog, kBetragLabel);
            Verstecke(dialog, kBetrag);
            Verstecke(dialog, kWaehrung);
        }
        ok = dialog->PoseModally() == kOK;
        if (ok) {
            if (booking)
                bookingDate = booking->GetDate();
            if (value)
                valueDate = value->GetDate();
            if (withAmount && betrag) {
                // GetValue gets the currency in a copy and may replace it by the one chosen in the
                // dialog.
                WaehrungCode typed = currency;
                amount = betrag->GetValue(typed);
                currency = typed;
            }
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return ok;
}

TVorlageKontoeintrag* WaehleVorlage(TVorlageKontoeintrag* preselect, int16_t kind) {
    auto* list = new TVorlageChooserKartei();
    try {
        list->InitVorlageChooserKartei(nullptr, kind);
        // Loaded before the chooser opens: it shows what the list holds.
        list->Refresh();
    } catch (...) {
        list->Free();
        throw;
    }
    // The list is freed above only if loading it fails; from this call on, this function frees
    // neither the list nor the chooser.
    TEntity* chosen = RunEntityChooser(new TEntityChooser(), list, preselect, true, nullptr);
    return static_cast<TVorlageKontoeintrag*>(chosen);
}
