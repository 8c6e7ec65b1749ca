// The re-planning command, its template variant and its dialog.
#include "UUmdisponieren.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "UBankHolidays.h"
#include "UBetragFelder.h"
#include "UButtons.h"
#include "UEditText.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UFremdkonto.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragSpeicher.h"
#include "UMapPopup.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

// Changes kind, form, dates, account, amount and other properties of the selected entries in one
// go, as chosen in a modal dialog. DoIt runs the dialog, whose SetupDialog presets the items and
// whose ReadDialog copies them into pairs of change flag and new value, and then hands over to
// TMarkAsCommand::DoIt. AcceptsEntry tests an entry against those values and MarkEntry writes
// them, so both must derive kind, form and dates in the same way; they share ComputeDates for
// this. Refusals, hints and validation messages gather in fReport until ReportMarked shows them.
// The dialog class keeps the enabled state of the fields in step with their check boxes and
// rebuilds the form popup when the kind changes.
MA_DEFINE_CLASS(TUmdisponierenCommand, TMarkAsCommand)
MA_DEFINE_CLASS(TVorlageUmdisponierenCommand, TUmdisponierenCommand)
MA_DEFINE_CLASS(TUmdisponierenDialog, TDialogView)

namespace {

// Packs four characters into one number, the first in the highest byte: "ART " gives 0x41525420.
// The array size of 5 counts the terminator, so a literal of another length does not compile, and
// shorter identifiers must be padded with a blank.
constexpr uint32_t Id(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The form that goes into the high byte of a popup value: with order type 6 the value is 4 * 256 +
// 6 = 1030.
constexpr int16_t kFormOnline = 4;
// Form 4 with the standing-order types: never offered when the selection
// mixes kinds, and never as the target of a form change.
constexpr int16_t kDauerTypen[] = {6, 46, 48, 49, 50};
// Idle interval while one of the two date fields is the target, so that the date information
// follows the typing.
constexpr int32_t kZielOffenTicks = 30;

// Null for a missing dialog, a missing item or an item of another class. The callers test the
// result and skip that item, so a view without it still works.
template <class Item>
Item* UdItem(TView* dialog, uint32_t id) {
    return dialog ? dynamic_cast<Item*>(dialog->FindSubView(id)) : nullptr;
}

// A box that is missing or is no check box reads as off.
bool UdAn(TView* dialog, uint32_t id) {
    auto* box = UdItem<TCheckBox>(dialog, id);
    return box && box->IsChecked();
}

void UdEnable(TView* dialog, uint32_t id, bool enabled) {
    if (TView* item = dialog->FindSubView(id))
        item->SetViewEnabled(enabled, true);
}

// The dialog's handling of a check box as if it had been clicked, in the
// state it has now.
void UdLassWirken(TDialogView* dialog, uint32_t id) {
    if (auto* box = UdItem<TCheckBox>(dialog, id))
        dialog->DoEvent(box, kCheckBoxEvent);
}

// A result of 0 means that the kind has no choice of forms; RefreshFormPopup then switches the
// form items off.
int16_t UdFormMenu(int16_t kind) {
    switch (kind) {
    case kArtUeberweisung:
    case kArtLastschrift:
        return kFormMenuNational;
    case kArtSepaUeberweisung:
        return kFormMenuSepaUeberweisung;
    case kArtSepaLastschrift:
        return kFormMenuSepaLastschrift;
    default:
        return 0;
    }
}

// The value of a form popup's item (form * 256 + order type), 0 for none.
int16_t UdFormWert(TPopup* popup, int16_t item) {
    if (!popup || popup->fMenuId <= 0 || item <= 0)
        return 0;
    return LookupPMapFirst(item, popup->fMenuId);
}

// The reverse of UdFormWert: the item that carries the given value. Callers take a result of 0 or
// less as "not in this menu" and leave the popup alone.
int16_t UdFormItem(TPopup* popup, int16_t value) {
    if (!popup || popup->fMenuId <= 0)
        return 0;
    return LookupPMapSecond(value, popup->fMenuId);
}

// A field that is switched on takes the target with its whole text; one
// switched off gives the target back to the dialog.
void UdFeldZiel(TDialogView* dialog, uint32_t id, bool on) {
    TView* field = dialog->FindSubView(id);
    if (!field)
        return;
    if (on) {
        if (field->BecomeTarget())
            if (auto* edit = dynamic_cast<TEditText*>(field))
                edit->SetSelection(0, std::numeric_limits<int32_t>::max(), true);
    } else if (field->IsTarget()) {
        dialog->BecomeTarget();
    }
}

// The search goes on behind the inserted value, so a value that itself contains the key is not
// replaced again. The key must not be empty, as the loop would then find a match at every step and
// never end.
std::string UdErsetze(std::string text, std::string_view key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The first object of the request is the view whose selection is changed. The template factory
// below differs only in the class it creates and shares the same initialisation.
TCommand* MacheUmdisponieren(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TUmdisponierenCommand>([&](TUmdisponierenCommand* command) {
        command->InitUmdisponierenCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}

TCommand* MacheVorlageUmdisponieren(const EintragsBefehl& request) {
    return NeuerEintragsBefehl<TVorlageUmdisponierenCommand>([&](TVorlageUmdisponierenCommand* command) {
        command->InitUmdisponierenCommand(request.command, BefehlsObjekt<TView>(request, 0));
    });
}

// The earliest execution date an order of the kind, form and order type
// can have from today on the account (today without one).
DMYLong UdFruehesteAusfuehrung(TEigenkonto* account, int16_t kind, int16_t form, int16_t orderType,
                               int16_t sequence) {
    const DMYLong today = Today();
    if (!account)
        return today;
    int32_t minimum = 0;
    int32_t maximum = 0;
    account->GetVorlaufzeiten(kind, form, orderType, sequence, minimum, maximum);
    // A minimum of 0 or less means that no lead time applies. The maximum is only there because
    // the call fills both.
    if (minimum <= 0)
        return today;
    return DatumNachTagen(minimum, kind == kArtSepaLastschrift, today);
}

} // namespace

// ---- the command

void TUmdisponierenCommand::InitUmdisponierenCommand(int16_t command, TView* view) {
    // Every change flag starts off, so nothing is altered until ReadDialog has run. The pointers
    // fAccount and fReport are cleared without being released, hence this belongs to a command
    // that holds neither yet. fConversionA and fConversionB go unchanged to both the check and the
    // change of kind, which keeps the two in agreement.
    fChangeAccount = false;
    fAccount = nullptr;
    fChangeDate = false;
    fDate = Today();
    fChangeKind = false;
    fTargetKind = 2;
    fChangeForm = false;
    fForm = 1;
    fOrderType = 0;
    fChangeBookingState = false;
    fTargetTypeCode = kKontoeintragType;
    fWholeSeries = false;
    fChangeCurrency = false;
    fCurrency = kWaehrungEUR;
    fChangeLock = false;
    fLock = false;
    fChangeAmount = false;
    fAmount = 0.0;
    fChangePurpose = false;
    fPurpose.clear();
    fChangeExecutionDate = false;
    fExecutionDate = 0;
    fChangeMandateDate = false;
    fMandateDate = 0;
    fNewMandateReference = false;
    fChangeSequence = false;
    fSequence = 4;
    fConversionA = 3;
    fConversionB = 5;
    fReport = nullptr;
    fProblemHeaderWritten = false;
    fValidationHeaderWritten = false;
    InitMarkAsCommand(command, -1, view);
}

// The command holds the account reference taken in ReadDialog and the report text, if ReportMarked
// has not used it up. Both are given back before the base class frees the object.
void TUmdisponierenCommand::Free() {
    delete fReport;
    fReport = nullptr;
    if (fAccount)
        ReleaseEntity(fAccount);
    fAccount = nullptr;
    TMarkAsCommand::Free();
}

// A cancelled dialog, or one without a change, ends here before the bulk update begins. Once
// begun, the bulk update is ended on the normal path and on a failure, which is then passed on.
void TUmdisponierenCommand::DoIt() {
    if (!RunDialog())
        return;
    BeginBulkUpdate(fView);
    try {
        TMarkAsCommand::DoIt();
    } catch (...) {
        EndBulkUpdate(fView);
        throw;
    }
    EndBulkUpdate(fView);
}

// Works out entry and execution date from whether the order was scheduled and will be. Example
// without chosen dates, on 10 March: an entry dated 20 March that becomes scheduled gets entry
// date 10 March and execution date 20 March. The other way round, both dates become the old
// execution date. With isPending set, the execution date never takes a chosen value while the
// order is or was scheduled. Note the order of the results: execution date first.
void TUmdisponierenCommand::ComputeDates(bool wasScheduled, bool willBeScheduled, DMYLong& executionDate,
                                         DMYLong& entryDate, DMYLong oldExecutionDate, DMYLong oldEntryDate,
                                         bool isPending) {
    entryDate = oldEntryDate;
    // An order that was not scheduled has no execution date of its own that counts; its entry date
    // stands in for it.
    executionDate = wasScheduled ? oldExecutionDate : oldEntryDate;
    if (wasScheduled && willBeScheduled) {
        if (fChangeDate)
            entryDate = fDate;
        if (fChangeExecutionDate && !isPending)
            executionDate = fExecutionDate;
    } else if (wasScheduled) {
        if (!isPending) {
            entryDate = fChangeDate ? fDate : oldExecutionDate;
            executionDate = entryDate;
        }
    } else if (willBeScheduled) {
        // The old entry date lives on as the execution date, since that is when the order was
        // meant to run. If it lies before the new entry date, AcceptsEntry refuses the entry when
        // the form is being changed.
        if (!isPending) {
            entryDate = fChangeDate ? fDate : Today();
            executionDate = fChangeExecutionDate ? fExecutionDate : oldEntryDate;
        }
    } else if (fChangeDate) {
        entryDate = fDate;
        executionDate = fDate;
    }
}

// Returns true only after OK with at least one change flag set. The window is freed on each way
// out, so everything the command needs later must have been copied by ReadDialog; after a cancel
// the fields keep their initial values.
bool TUmdisponierenCommand::RunDialog() {
    TWindow* window = NewWindowFromViewResource(kUmdisponierenView, nullptr);
    if (!window)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    bool ok = false;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(eintragsbefehl::kDialogItem));
        if (!dialog)
            Failure(eintragsbefehl::kKeinSpeicher, 0);
        SetupDialog(dialog);
        if (auto shown = GetEintragsBefehlsFragen().dialogShown)
            shown(window, dialog);
        if (dialog->PoseModally() == eintragsbefehl::kOKItem) {
            ReadDialog(dialog);
            ok = true;
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    // Only a real change counts: the whole series alone changes nothing.
    return ok && (fChangeBookingState || fChangeForm || fChangeKind || fChangeDate || fChangeAccount ||
                  fChangeCurrency || fChangeLock || fChangeAmount || fChangePurpose || fChangeExecutionDate ||
                  fChangeMandateDate || fNewMandateReference || fChangeSequence);
}

// Presets the dialog from the selection. If the entries share one kind, the kind box starts ticked
// with that kind, and the form box too if they also share the order type and the kind has a form
// menu. OK alone therefore already counts as a change; MarkEntry skips the conversion for entries
// that have the target kind.
void TUmdisponierenCommand::SetupDialog(TDialogView* dialog) {
    bool sameKind = true;
    bool sameOrderType = true;
    int16_t kind = 0;
    int16_t orderType = 0;
    {
        std::vector<TKontoeintrag*> entries;
        try {
            entries = GetEntries();
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i == 0) {
                    kind = entries[i]->GetKind();
                    orderType = entries[i]->GetAuftragsart();
                    continue;
                }
                sameKind = sameKind && entries[i]->GetKind() == kind;
                sameOrderType = sameOrderType && entries[i]->GetAuftragsart() == orderType;
            }
            // An empty selection leaves both flags true after the loop, and kind 0 would be
            // preset, so it is treated as mixed.
            if (entries.empty())
                sameKind = sameOrderType = false;
        } catch (...) {
            // A scan that fails counts as mixed.
            sameKind = sameOrderType = false;
        }
        // GetEntries hands over references that are released here, whether or not the scan got
        // through.
        for (TKontoeintrag* entry : entries)
            ReleaseEntity(entry);
    }
    auto* formen = UdItem<TPopup>(dialog, Id("FORM"));
    if (sameKind) {
        if (auto* box = UdItem<TCheckBox>(dialog, Id("UART")))
            box->SetState(true, false);
        // Ticking the box in code has no effect on the other items, so its handling is called by
        // hand. That enables the kind popup and the form box.
        UdLassWirken(dialog, Id("UART"));
        if (auto* kinds = UdItem<TMapPopup>(dialog, Id("ART ")))
            kinds->SetCurrentValue(kind, false);
        // Setting the value alone does not load the form menu of the new kind. The popup event
        // does so through RefreshFormPopup, and it has to come before the form box is tested
        // below, because the refresh decides whether that box is enabled.
        dialog->DoEvent(dialog->FindSubView(Id("ART ")), kPopupEvent);
        auto* formBox = UdItem<TCheckBox>(dialog, Id("UFOR"));
        if (sameOrderType && formBox && formBox->IsViewEnabled()) {
            formBox->SetState(true, false);
            UdLassWirken(dialog, Id("UFOR"));
            if (const int16_t item = UdFormItem(formen, static_cast<int16_t>(kFormOnline * 256 + orderType)); item > 0)
                formen->SetCurrentItem(item, false);
        }
    } else {
        UdLassWirken(dialog, Id("UART"));
        UdLassWirken(dialog, Id("UFOR"));
        if (const int16_t item = UdFormItem(formen, kFormOnline * 256 + 6); item > 0)
            formen->EnableItem(item, false);
    }
    if (auto* date = UdItem<TDateText>(dialog, Id("DATM")))
        date->SetDate(fDate, false);
    // Runs the handling of the remaining boxes once, so that their fields start enabled or
    // disabled according to the state the boxes have in the view.
    for (uint32_t id : {Id("UKNT"), Id("UDAT"), Id("UDM "), Id("UBTR"), Id("UVZW"), Id("UAUS"), Id("UMDT"), Id("UMSQ")})
        UdLassWirken(dialog, id);
    if (TWindow* parent = FensterVon(fView))
        if (TWindow* window = dynamic_cast<TWindow*>(dialog->GetWindow()))
            window->SetParentWindow(parent, eintragsbefehl::kUeberElternfenster);
}

void TUmdisponierenCommand::ReadDialog(TDialogView* dialog) {
    auto* d = static_cast<TUmdisponierenDialog*>(dialog);
    fChangeAccount = UdAn(dialog, Id("UKNT"));
    if (fChangeAccount) {
        // A reference from an earlier reading is released before the new one is taken. If no
        // account is chosen in the popup, fAccount stays null while fChangeAccount is set, which
        // is why AcceptsEntry and MarkEntry test the pointer as well.
        if (fAccount)
            ReleaseEntity(fAccount);
        fAccount = nullptr;
        if (auto* popup = UdItem<TEigenkontoPopup>(dialog, Id("KONT")))
            if (const int32_t id = popup->GetAccountID(); id != 0)
                fAccount = GetEigenkontoByID(id);
    }
    fChangeDate = UdAn(dialog, Id("UDAT"));
    if (auto* date = UdItem<TDateText>(dialog, Id("DATM")))
        fDate = date->GetDate() != 0 ? date->GetDate() : Today();
    fChangeKind = UdAn(dialog, Id("UART"));
    if (auto* kinds = UdItem<TMapPopup>(dialog, Id("ART ")))
        fTargetKind = kinds->GetCurrentValue();
    fChangeForm = UdAn(dialog, Id("UFOR"));
    if (auto* self = dynamic_cast<TUmdisponierenDialog*>(d)) {
        fForm = self->GetForm();
        fOrderType = self->GetOrderType();
    }
    // This box stands for "leave as it is", so the flag is its negation. The same holds for LUNC
    // and the lock below.
    fChangeBookingState = !UdAn(dialog, Id("STAU"));
    fTargetTypeCode = UdAn(dialog, Id("MAKA")) ? kKontobuchEintragType : kKontoeintragType;
    fWholeSeries = UdAn(dialog, Id("UMAL"));
    fChangeCurrency = UdAn(dialog, Id("UDM "));
    // Read even if the currency box is off, because the amount below is read in this currency.
    // Item 1 is the euro, any other item the mark.
    if (auto* currency = UdItem<TPopup>(dialog, Id("pTRG")))
        fCurrency = currency->GetCurrentItem() == 1 ? kWaehrungEUR : kWaehrungDEM;
    fChangeLock = !UdAn(dialog, Id("LUNC"));
    fLock = UdAn(dialog, Id("LOCK"));
    fChangeAmount = UdAn(dialog, Id("UBTR"));
    if (auto* amount = UdItem<TBetragNumberText>(dialog, Id("BTRG"))) {
        WaehrungCode shown = fCurrency;
        fAmount = amount->GetValue(shown);
    }
    fChangePurpose = UdAn(dialog, Id("UVZW"));
    if (auto* purpose = UdItem<TStaticText>(dialog, Id("VZWC"))) {
        purpose->GetText(fPurpose);
        // The purpose is cut to the length an entry's text may have, here once for the whole
        // selection.
        if (fPurpose.size() > kTextLength)
            fPurpose.resize(kTextLength);
    }
    fChangeExecutionDate = UdAn(dialog, Id("UAUS"));
    if (auto* date = UdItem<TDateText>(dialog, Id("AUSF")))
        fExecutionDate = date->GetDate() != 0 ? date->GetDate() : Today();
    fChangeMandateDate = UdAn(dialog, Id("UMDT"));
    if (auto* date = UdItem<TDateText>(dialog, Id("LMDT")))
        fMandateDate = date->GetDate() != 0 ? date->GetDate() : Today();
    fNewMandateReference = UdAn(dialog, Id("UMID"));
    fChangeSequence = UdAn(dialog, Id("UMSQ"));
    if (auto* sequence = UdItem<TMapPopup>(dialog, Id("pMSQ")))
        fSequence = sequence->GetCurrentValue();
}

void TUmdisponierenCommand::AddProblem(TKontoeintrag* entry, int16_t index) {
    AddProblemText(entry, kUmdisponierenProbleme, index);
}

// The report is created with the first message, so a null pointer means that there is nothing to
// tell. The heading is written once, and each message follows on a line of its own, begun by a
// carriage return, as the entry's name, a colon and the text.
void TUmdisponierenCommand::AddProblemText(TKontoeintrag* entry, int16_t list, int16_t index) {
    if (!fReport)
        fReport = new std::string();
    if (!fProblemHeaderWritten) {
        if (!fReport->empty())
            *fReport += '\r';
        *fReport += res::GetIndString(kUmdisponierenProbleme, umdisponieren::kKopfProbleme);
        fProblemHeaderWritten = true;
    }
    std::string name;
    entry->GetDisplayName(name);
    *fReport += '\r' + name + ": " + res::GetIndString(list, index);
}

void TUmdisponierenCommand::AddValidationText(TKontoeintrag* entry, const std::string* text) {
    if (!text)
        return;
    if (!fReport)
        fReport = new std::string();
    if (!fValidationHeaderWritten) {
        if (!fReport->empty())
            *fReport += '\r';
        *fReport += res::GetIndString(kUmdisponierenProbleme, umdisponieren::kKopfPruefung);
        fValidationHeaderWritten = true;
    }
    std::string name;
    entry->GetDisplayName(name);
    *fReport += '\r' + name + ": " + *text;
}

// Decides whether the chosen changes are possible for this entry. Each refusal leaves exactly one
// line in the report and returns false at once, so the order of the tests settles which reason the
// user sees.
bool TUmdisponierenCommand::AcceptsEntry(TKontoeintrag* entry) {
    using namespace umdisponieren;
    const int16_t kind0 = entry->GetKind();
    if (entry->IsVerknuepfteGegenbuchung() || kind0 == kArtSammler || kind0 == kArtKontoauszug ||
        kind0 == kArtSaldo || kind0 == kArtSammelauftrag) {
        AddProblem(entry, kGesperrt);
        return false;
    }
    TEigenkonto* reference = fChangeAccount ? fAccount : entry->GetEigenkonto();
    int16_t kind = kind0;
    int16_t form = entry->GetStatus();
    int16_t orderType = entry->GetAuftragsart();
    if (fChangeKind) {
        int32_t purposeCode = 0;
        bool report = false;
        int32_t code = 0;
        std::string account;
        std::string bank;
        // Form and order type are passed in with their present values and come back as the
        // conversion would leave them. MarkEntry later carries out the conversion itself with the
        // same target and conversion values.
        entry->BerechneArtwechsel(fTargetKind, fConversionA, fConversionB, form, orderType, purposeCode, report, code,
                                  account, bank);
        kind = fTargetKind;
        if (report) {
            // Code 1 is only a hint: it is reported and the entry stays accepted. Code -1 refuses,
            // and other codes except 0 refuse with the text at code + 10, so code 3 reports text
            // 13.
            if (code == 1) {
                AddProblem(entry, kWandlungsHinweis);
            } else if (code == -1) {
                AddProblem(entry, kNichtWandelbar);
                return false;
            } else if (code != 0) {
                AddProblem(entry, static_cast<int16_t>(code + 10));
                return false;
            }
        }
    }
    // An explicit choice of form comes after the conversion and overrides the form it produced, in
    // the same order as in MarkEntry.
    if (fChangeForm) {
        form = fForm;
        orderType = fOrderType;
    }
    // With a change of booking state the flag is true for kKontobuchEintragType, the type to which
    // MarkEntry moves an entry with MarkiereAusgefuehrt. Otherwise the entry answers for itself.
    const bool targetPending =
        fChangeBookingState ? fTargetTypeCode != kKontoeintragType : entry->IsPendingEntry();
    if (!entry->IsStatusErlaubt(targetPending, reference, kind, form, orderType)) {
        AddProblem(entry, kArtFormNichtErlaubt);
        return false;
    }
    // An entry that belongs to a collector must stay on its account. Choosing the account it
    // already has is allowed; a change without a chosen account is refused.
    if (fChangeAccount && entry->GetSammlerID() != 0 &&
        (!fAccount || entry->GetEigenkontoID() != fAccount->GetID())) {
        AddProblem(entry, kAndererBesitzer);
        return false;
    }
    // The tests from here on look at the type the entry has now. A standing order may still change
    // its date, amount or purpose, but neither kind nor form.
    const int16_t currentType = entry->GetAuftragsart();
    if (IsDauerAuftragsart(currentType) && (fChangeKind || fChangeForm)) {
        AddProblem(entry, kDauerauftrag);
        return false;
    }
    if (fChangeForm && IsTerminAuftragsart(orderType) && targetPending && !IsTerminAuftragsart(currentType)) {
        AddProblem(entry, kKeinTermin);
        return false;
    }
    if (kind0 == kArtAuslandUeberweisung && (fChangeForm || fChangeKind)) {
        AddProblem(entry, kAuslandszahlung);
        return false;
    }
    const bool wasScheduled = IsTerminAuftragsart(currentType);
    const bool willBeScheduled = IsTerminAuftragsart(orderType);
    // Templates are exempt from the date order. For other entries the dates are computed as
    // MarkEntry will compute them; execution on the entry date itself passes.
    if (!entry->GetIstVorlage() &&
        (fChangeDate || fChangeExecutionDate || wasScheduled || (fChangeForm && willBeScheduled))) {
        DMYLong execution = 0;
        DMYLong date = 0;
        ComputeDates(wasScheduled, willBeScheduled, execution, date, entry->GetAusfuehrungsdatum(),
                     entry->GetBuchungsdatum(), targetPending);
        if (execution < date) {
            AddProblem(entry, kAusfuehrungVorErfassung);
            return false;
        }
    }
    return true;
}

void TUmdisponierenCommand::MarkEntry(TKontoeintrag* entry) {
    // Without the whole series, the entry is first split from its later executions, so that the
    // changes below do not reach them. The rest comes back as a reference of its own, or null if
    // there was nothing to split off.
    if (!fWholeSeries)
        if (TKontoeintrag* rest = entry->SpalteAusfuehrungAb(true, entry->GetBuchungsdatum()))
            ReleaseEntity(rest);
    // One change of the stored entry: a move between the account book and
    // the pending entries writes the record anew, every other step is
    // saved over the image taken after it.
    TEintragSpeicherScope scope;
    MerkeEintragZustand(entry);
    auto image = std::make_unique<SicherungsBild>(entry);
    // Has to be read before the change of kind and of form, since both can replace the order type;
    // ComputeDates needs to know the state before and after.
    const bool wasScheduled = IsTerminAuftragsart(entry->GetAuftragsart());
    if (fChangeKind && entry->GetKind() != fTargetKind)
        entry->WechsleArt(fTargetKind, fConversionA, fConversionB);
    if (fChangeBookingState) {
        // An entry that already has the target type is left alone, so a mixed selection can be
        // moved in one direction without booking anything twice.
        if (fTargetTypeCode == kKontoeintragType && entry->GetTypeCode() != kKontoeintragType) {
            entry->ZurueckZumAuftrag();
            image = std::make_unique<SicherungsBild>(entry);
        } else if (fTargetTypeCode == kKontobuchEintragType && entry->GetTypeCode() != kKontobuchEintragType) {
            entry->MarkiereAusgefuehrt(nullptr, 0, Today(), "", "");
            image = std::make_unique<SicherungsBild>(entry);
        }
    }
    if (fChangeAccount && fAccount)
        eintragsbefehl::SetzeEigenkonto(entry, fAccount);
    if (fChangeForm) {
        entry->fStatus = fForm;
        entry->fAuftragsart = fOrderType;
    }
    // Read after the move between account book and orders, so that it describes the new state, as
    // targetPending does in AcceptsEntry.
    const bool pending = entry->IsPendingEntry();
    const bool willBeScheduled = IsTerminAuftragsart(entry->GetAuftragsart());
    DMYLong execution = 0;
    DMYLong date = 0;
    ComputeDates(wasScheduled, willBeScheduled, execution, date, entry->GetAusfuehrungsdatum(),
                 entry->GetBuchungsdatum(), pending);
    // Both dates are written even if no date box was ticked. For an entry that is not scheduled
    // before or after, the execution date is then set to its entry date.
    entry->fBuchungsdatum = date;
    entry->fAusfuehrungsdatum = execution;
    entry->BerechneLetzteAusfuehrung();
    if (fChangeLock)
        entry->fGesperrt = fLock;
    // Comes after the chosen lock and overrides it: kinds for which IstKontArt is false never stay
    // locked.
    if (!eintragsbefehl::IstKontArt(entry->GetKind()))
        entry->fGesperrt = false;
    // The currency is converted before the amount is set, so that a new amount is compared and
    // stored in the currency in which it was typed.
    if (fChangeCurrency && fCurrency != entry->GetWaehrung()) {
        const double converted = entry->GetBetrag(fCurrency);
        entry->SetBetragInWaehrung(fCurrency, converted);
    }
    if (fChangeAmount) {
        const WaehrungCode currency = entry->GetWaehrung();
        // Differences below 0.5 count as equal: 1200.4 against a typed 1200 leaves the amount
        // untouched, while 1201 is replaced.
        if (std::fabs(entry->GetBetrag(currency) - fAmount) >= 0.5)
            entry->SetBetragInWaehrung(currency, fAmount);
    }
    if (fChangePurpose && entry->fVerwendungszweck != fPurpose)
        entry->SetVerwendungszweck(fPurpose);
    // An outgoing cheque without a number takes it from its own account, provided the text there
    // can be read as a number. A number already set is kept.
    if (entry->GetKind() == kArtScheckAus && !pending && entry->GetScheckNummer() == 0)
        if (TEigenkonto* own = entry->GetEigenkonto()) {
            double number = 0;
            if (StrToNumber13Digits(own->GetKontonummer(1), number))
                entry->fSchecknummer = number;
        }
    // The mandate settings apply to SEPA direct debits only; entries of other kinds in the same
    // selection pass over them without a message.
    if (entry->GetKind() == kArtSepaLastschrift) {
        if (fChangeMandateDate)
            entry->SetMandatsdatum(fMandateDate);
        if (fNewMandateReference)
            entry->SetMandatsreferenz(NewMandatsID());
        if (fChangeSequence)
            entry->SetSequenzTyp(fSequence);
        // A newly scheduled debit for which no date was chosen gets the earliest permitted date in
        // place of today's date from ComputeDates. The sequence type enters into the lead time, so
        // this must follow SetSequenzTyp. The last execution depends on the dates and is worked
        // out once more.
        if (willBeScheduled && !wasScheduled && !pending && !fChangeDate) {
            entry->fBuchungsdatum = UdFruehesteAusfuehrung(entry->GetEigenkonto(), entry->GetKind(),
                                                           entry->GetStatus(), entry->GetAuftragsart(),
                                                           entry->GetSequenzTyp());
            entry->BerechneLetzteAusfuehrung();
        }
    }
    // The dependent texts and codes are brought up to date before saving, since they follow from
    // the fields set above. Save compares against the image, which must be the latest one taken.
    entry->AktualisierePlatzhalter();
    entry->NormalisierePurposeCode();
    entry->Save(image->Get(), 0);
    scope.Commit();
    mm::Handle messages = nullptr;
    bool ok = true;
    // Validation runs after the commit and refuses nothing: its messages go into the report and
    // the entry stays changed. The handle belongs to this method and is disposed of here; its text
    // is copied by size rather than up to a terminator.
    entry->Validate(messages, ok);
    if (messages) {
        const std::string text(*messages, static_cast<size_t>(mm::GetHandleSize(messages)));
        AddValidationText(entry, &text);
        mm::DisposeHandle(messages);
    }
}

// Warns as soon as one entry would change between incoming and outgoing. A target kind of
// kArtUmsatz is left out of this comparison, and without a mismatch the base class decides about
// the alert.
int16_t TUmdisponierenCommand::GetConfirmAlertID() {
    if (fChangeKind && fTargetKind != kArtUmsatz) {
        const int16_t sign = VorzeichenFuerArt(fTargetKind);
        for (TKontoeintrag* entry : fEntries)
            if (entry->GetVorzeichenFuerArt(entry->GetKind()) != sign)
                return kUmdisponierenVorzeichenAlert;
    }
    return TMarkAsCommand::GetConfirmAlertID();
}

// Accepted entries can leave hints or validation messages too, so the report may appear with a
// count of 0 refused. After Open the window stays on screen and is no longer freed here; only a
// failure before that frees it.
void TUmdisponierenCommand::ReportMarked(int32_t refused, TWindow* window) {
    if (refused < 1 && (!fReport || fReport->empty()))
        return;
    TWindow* report = NewWindowFromViewResource(kUmdisponierenBerichtView, nullptr);
    if (!report)
        Failure(eintragsbefehl::kKeinSpeicher, 0);
    try {
        if (window) {
            report->SetParentWindow(window, 0);
            VRect parent;
            VRect own;
            window->GetFrame(parent);
            report->GetFrame(own);
            // Centred across the parent and 20 below its top edge. With a parent from 100 to 700
            // and a report 400 wide, the left edge is 100 + (600 - 400) / 2 = 200.
            report->MoveTo(parent.left + ((parent.right - parent.left) - (own.right - own.left)) / 2, parent.top + 20,
                           false);
        }
        if (auto* text = dynamic_cast<TTEView*>(report->FindSubView(Id("TEXT")))) {
            std::string lines;
            // The text is taken out and the report deleted at once, so the command does not show
            // it twice and Free finds nothing left.
            if (fReport)
                lines.swap(*fReport);
            delete fReport;
            fReport = nullptr;
            text->SetTextString(lines);
            text->AdjustSizeToText(false);
        }
        if (auto* number = dynamic_cast<TStaticText*>(report->FindSubView(Id("NUMB")))) {
            std::string shown;
            number->GetText(shown);
            number->SetText(UdErsetze(shown, "^0", std::to_string(refused)), false);
        }
        if (auto shown = GetEintragsBefehlsFragen().dialogShown)
            shown(report, nullptr);
        report->Open();
    } catch (...) {
        report->Free();
        throw;
    }
}

// ---- the template variant

void TVorlageUmdisponierenCommand::SetupDialog(TDialogView* dialog) {
    TUmdisponierenCommand::SetupDialog(dialog);
    for (uint32_t id : {Id("UMER"), Id("UMAL")}) {
        UdLassWirken(dialog, id);
        if (auto* box = UdItem<TCheckBox>(dialog, id)) {
            box->SetState(false, false);
            box->SetViewEnabled(false, false);
        }
    }
}

// ---- the dialog

void TUmdisponierenDialog::FormChanged(int16_t, int16_t) {}

// The cast to unsigned keeps a high byte of 128 or more from turning negative in the shift. The
// value 1030 gives form 4; without a popup or a current item the result is 0.
int16_t TUmdisponierenDialog::GetForm() {
    auto* popup = UdItem<TPopup>(this, Id("FORM"));
    return static_cast<int16_t>(static_cast<uint16_t>(UdFormWert(popup, popup ? popup->GetCurrentItem() : 0)) >> 8);
}

// The low byte is read as signed, so 0xFF gives -1, whereas 1030 gives order type 6.
int16_t TUmdisponierenDialog::GetOrderType() {
    auto* popup = UdItem<TPopup>(this, Id("FORM"));
    return static_cast<int8_t>(UdFormWert(popup, popup ? popup->GetCurrentItem() : 0) & 0xFF);
}

// Loads the form menu that fits the current kind. Each refresh drops the earlier form choice: the
// form box ends up unticked and the form popup disabled, and the user has to tick the box again.
// The box itself can be ticked only while the kind box is on and the kind has a menu.
void TUmdisponierenDialog::RefreshFormPopup() {
    auto* kinds = UdItem<TMapPopup>(this, Id("ART "));
    auto* forms = UdItem<TPopup>(this, Id("FORM"));
    auto* formBox = UdItem<TCheckBox>(this, Id("UFOR"));
    const int16_t menuID = UdFormMenu(kinds ? kinds->GetCurrentValue() : 0);
    if (menuID == 0) {
        if (formBox) {
            formBox->SetState(false, true);
            formBox->SetViewEnabled(false, true);
        }
        if (forms)
            forms->SetViewEnabled(false, true);
        return;
    }
    if (forms) {
        // A missing menu resource fails in the popup's own loading.
        forms->fMenuId = menuID;
        forms->fCurrentItem = 1;
        forms->LoadPopupMenu();
        forms->SetCurrentItem(1, true);
        // Must follow the loading, as it works on the items of the menu now in place. Types that
        // this menu does not contain are skipped.
        for (int16_t type : kDauerTypen)
            if (const int16_t item = UdFormItem(forms, static_cast<int16_t>(kFormOnline * 256 + type)); item > 0)
                forms->EnableItem(item, false);
    }
    if (formBox) {
        formBox->SetViewEnabled(UdAn(this, Id("UART")), true);
        formBox->SetState(false, true);
    }
    if (forms)
        forms->SetViewEnabled(false, true);
}

// The base class handles the event first. After that, a check box switches the fields that depend
// on it, a popup updates the form menu, and the date fields start or stop the idle updates. Events
// from sources that are no view end here.
void TUmdisponierenDialog::DoEvent(TMAObject* source, int16_t eventNumber) {
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    const uint32_t id = view->fIdentifier;
    if (eventNumber == kCheckBoxEvent && dynamic_cast<TCheckBox*>(source)) {
        const bool on = static_cast<TCheckBox*>(source)->IsChecked();
        struct Pair {
            uint32_t box;
            uint32_t field;
            bool text;
        };
        // Each box with the one field it enables. Text fields also take or give up the target. The
        // kind and amount boxes affect several items and are handled below the loop.
        static constexpr Pair kPairs[] = {
            {Id("UKNT"), Id("KONT"), false}, {Id("UDAT"), Id("DATM"), true},  {Id("UVZW"), Id("VZWC"), true},
            {Id("UAUS"), Id("AUSF"), true},  {Id("UMDT"), Id("LMDT"), true},  {Id("UMSQ"), Id("pMSQ"), false},
            {Id("UFOR"), Id("FORM"), false}, {Id("UDM "), Id("pTRG"), false},
        };
        for (const Pair& pair : kPairs)
            if (pair.box == id) {
                UdEnable(this, pair.field, on);
                if (pair.text)
                    UdFeldZiel(this, pair.field, on);
            }
        if (id == Id("UART")) {
            UdEnable(this, Id("ART "), on);
            UdEnable(this, Id("UFOR"), on);
            if (auto* formBox = UdItem<TCheckBox>(this, Id("UFOR")))
                formBox->SetState(false, true);
            UdEnable(this, Id("FORM"), false);
            // Runs last, because it may switch the form box off again when the current kind has no
            // form menu.
            RefreshFormPopup();
        } else if (id == Id("UBTR")) {
            UdEnable(this, Id("BTRG"), on);
            UdFeldZiel(this, Id("BTRG"), on);
            // The amount is typed in the currency shown: a new amount
            // always changes the currency with it.
            if (auto* currencyBox = UdItem<TCheckBox>(this, Id("UDM ")))
                currencyBox->SetState(on, true);
            // While an amount is being changed, the currency box is ticked and cannot be unticked,
            // and the currency popup stays closed so that the amount keeps the currency in which
            // it is shown.
            UdEnable(this, Id("UDM "), !on);
            UdEnable(this, Id("pTRG"), false);
        }
        return;
    }
    if (eventNumber == kPopupEvent) {
        if (id == Id("ART "))
            RefreshFormPopup();
        else if (id == Id("FORM"))
            FormChanged(GetForm(), GetOrderType());
        return;
    }
    if ((id == Id("AUSF") || id == Id("DATM")) && eventNumber == kEventBecameTarget) {
        SetIdleFrequency(kZielOffenTicks, kIdleAlways);
    } else if ((id == Id("AUSF") || id == Id("DATM")) && eventNumber == kEventStoppedTarget) {
        // Idle calls stop when the field is left; one last update takes in the date as it was
        // finally entered.
        SetIdleFrequency(std::numeric_limits<int32_t>::max(), kNoIdle);
        UpdateDateInfo();
    }
}

bool TUmdisponierenDialog::DoIdle() {
    UpdateDateInfo();
    return false;
}

void TUmdisponierenDialog::UpdateDateInfo() {
    if (!UdAn(this, Id("UAUS")))
        return;
    const DMYLong today = Today();
    // The days are counted from the chosen entry date, but never from before today: an earlier or
    // empty date falls back to today.
    DMYLong reference = today;
    if (UdAn(this, Id("UDAT")))
        if (auto* date = UdItem<TDateText>(this, Id("DATM")); date && date->GetDate() >= today)
            reference = date->GetDate();
    auto* executionField = UdItem<TDateText>(this, Id("AUSF"));
    const DMYLong execution = executionField ? executionField->GetDate() : 0;
    // While no execution date has been entered, the information text stays as it was.
    if (execution == 0)
        return;
    // The notice for a bank holiday fills placeholder ^1; on other days the placeholder simply
    // disappears.
    const std::string prefix = IsBankHoliday(execution) ? res::GetString(kDatumInfoFeiertag) : std::string();
    std::string text = res::GetString(kDatumInfoText);
    text = UdErsetze(text, "^4", DateToString(reference));
    text = UdErsetze(text, "^2", std::to_string(DaysBetween(reference, execution)));
    text = UdErsetze(text, "^3", std::to_string(BankarbeitstageZwischen(false, execution, reference)));
    text = UdErsetze(text, "^1", prefix);
    if (auto* info = UdItem<TStaticText>(this, Id("sDIF")))
        info->SetText(text, true);
}

// Ties the two command names to their factories and makes the dialog class known by name. It must
// have run before one of these commands is requested.
void InitUUmdisponieren() {
    RegisterClassName(TUmdisponierenDialog::ClassRef());
    RegisterEintragsBefehl("TUmdisponierenCommand", &MacheUmdisponieren);
    RegisterEintragsBefehl("TVorlageUmdisponierenCommand", &MacheVorlageUmdisponieren);
}
