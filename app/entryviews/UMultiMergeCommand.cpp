// The merge of downloaded bookings into existing entries.
#include "UMultiMergeCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "UAbgleichZeitraum.h"
#include "UDialog.h"
#include "UDownloadKontoeintragKartei.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UKategorieRegelAnwender.h"
#include "UKontoabgleich.h"
#include "UKontoeintrag.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragServices.h"
#include "UKontonummer.h"
#include "UMacApp.h"
#include "UNorvakBinding.h"
#include "UToolboxUtilities.h"
#include "UUnsortedKontoeintragList.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "ui/Alerts.h"

// Merges bank bookings into the entries they pay, with undo and redo. DoIt sorts both sides,
// ChooseMode settles how amounts are compared, and Merge walks the entries against the bookings,
// letting CompareAmounts decide for each pair whether the booking settles the entry, pays part of
// it or leaves a rest for the next one. Entries go through SaveForUndo before the merge changes
// them; RestoreMemory after a failure and UndoIt on request both work from that store. Database
// writes run inside nested store scopes, so a failure in a late pair takes back the earlier pairs
// too. Amounts are compared as signed whole cents in fCurrency.
MA_DEFINE_CLASS(TMultiMergeCommand, TCommand)

namespace {

// Alerts and dialogs.
constexpr int16_t kAlertNichtZusammenfuehrbar = 3223;
constexpr int16_t kAlertSaldoDownload = 3225;
constexpr int16_t kAlertNichtGebucht = 3207;
constexpr int16_t kAlertBetragNull = 3210;
constexpr int16_t kAlertSammlerTeilbuchung = 3224;
constexpr int16_t kAlertKontoBuchung = 3208;
constexpr int16_t kAlertKontoEintrag = 3209;
constexpr int16_t kAlertVorgemerkterBetrag = 3230;
constexpr int16_t kDialogKleiner = 3216;
constexpr int16_t kDialogGroesser = 3217;
constexpr int16_t kDialogRest = 3219;
constexpr int16_t kDialogSummen = 3220;
// A cancel answered in a dialog: no alert follows (string list 130, item 0).
constexpr int32_t kAbbruchMeldung = 8519680;

constexpr int16_t kEintragsArtSammler = 16;
constexpr int16_t kEintragsArtSammelbuchung = 17;
constexpr int16_t kEintragsArtSaldo = 20;
constexpr int16_t kEintragsArtKontoauszug = 22;
constexpr int16_t kEintragsArtGutschrift = 7;
constexpr int16_t kEintragsArtLastschrift = 8;
constexpr int16_t kEintragsArtBuchung = 6;

constexpr const char* kDifferenzPrefix = "Differenzbetrag aus: ";
constexpr const char* kSplitPrefix = "Split: ";
// The lozenge of the Mac Roman set.
constexpr const char* kNotizTrenner = "\xD7";

// When set, this object answers the alerts and dialogs in place of the screen. It is held without
// ownership, so it must stay alive until it is replaced or set to null.
MergeBenutzer* gBenutzer = nullptr;
MergeSchreibPruefung gSchreibPruefung = nullptr;
int32_t gSchreibZaehler = 0;

int64_t Cents(double value) { return std::llround(value); }

bool IsOrder(TKontoeintrag* entry) { return IsUserEntryKind(entry->GetKind()); }

bool IsBooking(TKontoeintrag* entry) { return IsBookingKind(entry->GetKind()); }

// Zero has no sign: with 0 on either side the answer is false.
bool OppositeSign(int64_t a, int64_t b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// The magnitude of a beyond that of b, both of one sign.
bool Exceeds(int64_t a, int64_t b) { return !OppositeSign(a, b) && std::llabs(a) > std::llabs(b); }

// Both ends count, and b and c may come in either order. Between(-50, -100, -40) is true, which
// matters because debits are compared as negative cents.
bool Between(int64_t a, int64_t b, int64_t c) { return a >= std::min(b, c) && a <= std::max(b, c); }

std::string Betrag(WaehrungCode currency, int64_t cents) {
    return CentsToSignedBetragWaehrungStr(currency, static_cast<double>(cents));
}

// The share of `part` in `whole` in percent, two decimals, German style.
std::string Prozent(int64_t part, int64_t whole) {
    // The sign is dropped and a whole of 0 gives 0 instead of a division by zero. Example: 2500 or
    // -2500 of 10000 both give "25,00 %".
    const double value = whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
    char text[48];
    std::snprintf(text, sizeof text, "%.2f %%", std::fabs(value));
    std::string result(text);
    std::replace(result.begin(), result.end(), '.', ',');
    return result;
}

// Bookings and entries are both sorted by this date, so the two lists run in the same order of
// time.
DMYLong DatumFuerSortierung(TKontoeintrag* entry) {
    if (IsDownloadValueDated(entry))
        return DownloadBuchungsdatum(entry);
    return entry->GetDatumNachAuftragsart();
}

// The record in the form ReadRecord takes back. The split lines and the owner list are not
// restored from it; SaveForUndo keeps them beside it.
std::vector<uint8_t> Bild(TKontoeintrag* entry) {
    std::vector<uint8_t> image(kKontoeintragRecordLength);
    entry->WriteRecord(image.data());
    return image;
}

// The amount is stored relative to the entry's own direction: with a GetVorzeichen of -1, signed
// cents of -500 are stored as 500. The factor is asked at this moment, so a change of kind has to
// come before this call.
void SetzeBetragSigned(TKontoeintrag* entry, WaehrungCode currency, int64_t cents) {
    entry->SetBetragInWaehrung(currency, static_cast<double>(cents * entry->GetVorzeichen()));
}

// The parts of a collector entry, given back when the merge is done with
// them.
class Teile {
public:
    // An entry that is no stored collector gives an empty list, so callers can loop over the parts
    // without asking for the kind first.
    explicit Teile(TKontoeintrag* entry) : fTeile(MergeTeile(entry)) {}
    ~Teile() {
        for (TKontoeintrag* part : fTeile)
            ReleaseEntity(part);
    }
    // A copy would release each part a second time.
    Teile(const Teile&) = delete;
    Teile& operator=(const Teile&) = delete;
    const std::vector<TKontoeintrag*>& Liste() const { return fTeile; }

private:
    std::vector<TKontoeintrag*> fTeile;
};

} // namespace

std::vector<TKontoeintrag*> MergeTeile(TKontoeintrag* entry) {
    std::vector<TKontoeintrag*> parts;
    if (!entry || entry->GetKind() != kEintragsArtSammler || entry->IsNew())
        return parts;
    TSammlerList* list = entry->GetSammlerMitglieder();
    if (!list)
        return parts;
    try {
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            TEntity* read = list->GetEntity(i, 0);
            auto* part = dynamic_cast<TKontoeintrag*>(read);
            if (!part) {
                // An object of another class was read with a use as well, which has to be given
                // back before it is passed over.
                if (read)
                    ReleaseEntity(read);
                continue;
            }
            // The reading list is freed below: the part must not keep it as
            // the list it is written back into.
            if (part->fOwnerList == list)
                part->SetOwnerList(nullptr);
            parts.push_back(part);
        }
    } catch (...) {
        // The caller gets nothing when reading fails, so the list and the parts read so far are
        // given back here. On success the uses of the parts pass to the caller, and Teile returns
        // them.
        list->Free();
        for (TKontoeintrag* part : parts)
            ReleaseEntity(part);
        throw;
    }
    list->Free();
    return parts;
}

// The share is expressed in units of kGanzerAnteil: 2500 of 10000 gives a quarter of it. A whole
// of 0 counts as the full share, which avoids dividing by zero.
int16_t MergeAnteil(int64_t part, int64_t whole) {
    if (whole == 0)
        return kGanzerAnteil;
    const double share = static_cast<double>(part) * kGanzerAnteil / static_cast<double>(whole);
    // A part can be larger than its whole when a collector holds amounts of both signs, so the
    // share is limited to the range of int16_t before the cast.
    return static_cast<int16_t>(std::clamp<long long>(std::llround(share), INT16_MIN, INT16_MAX));
}

// ---- the dialogs

void SetMergeBenutzer(MergeBenutzer* user) { gBenutzer = user; }

// The count starts again with each new check, so the first write after this call is number 1.
void SetMergeSchreibPruefung(MergeSchreibPruefung check) {
    gSchreibPruefung = check;
    gSchreibZaehler = 0;
}

// Write and Remove call this before they touch the record, so an exception from the check stops
// that very write and sends the merge down its failure path.
void ZaehleMergeSchreiben() {
    ++gSchreibZaehler;
    if (gSchreibPruefung)
        gSchreibPruefung(gSchreibZaehler);
}

int16_t MergeAlert(int16_t alertID, TWindow* parent, const std::array<std::string, 4>& texts) {
    if (gBenutzer)
        return gBenutzer->Alert(alertID, texts);
    return ShowAlertWithStrings(alertID, parent ? parent->fWindow : nullptr, texts[0], texts[1], texts[2], texts[3]);
}

// Answers 1 for OK, 2 for cancel, 3 and 4 for the two further buttons and 0 for anything else. The
// callers turn 2 into a cancel of the whole merge.
int16_t ShowMergeDialog(int16_t viewID, TWindow* parent, const std::array<std::string, 4>& texts) {
    if (gBenutzer)
        return gBenutzer->Dialog(viewID, texts);
    // An error here means no dialog can be posed; it goes on as a failure instead of being
    // mistaken for an answer.
    if (const int32_t error = InteractWithUser(false))
        Failure(error, 0);
    TWindow* window = NewWindowFromViewResource(viewID, nullptr);
    FailNil(window);
    uint32_t answer = kNoIdentifier;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kEditViewIdentifier));
        FailNil(dialog);
        static constexpr const char* kKeys[] = {"^0", "^1", "^2", "^3"};
        // The texts go in before the window opens, so the placeholders do not show on the screen.
        for (size_t i = 0; i < 4; ++i)
            dialog->SetParameter(kKeys[i], texts[i]);
        if (parent)
            window->SetParentWindow(parent, 2);
        window->Open();
        answer = dialog->PoseModally();
    } catch (...) {
        window->Close();
        throw;
    }
    window->Close();
    switch (answer) {
    case 0x4F4B2020: return 1; // 'OK  '
    case 0x434E434C: return 2; // 'CNCL'
    case 0x4F544831: return 3; // 'OTH1'
    case 0x4F544832: return 4; // 'OTH2'
    default: return 0;
    }
}

// ---- small helpers

void AppendToMemo(TKontoeintrag* entry, std::string_view text) {
    if (text.empty())
        return;
    // The memo is put together in a copy, so text stays valid even if it points into the entry's
    // own memo. The separator is added only between two texts, not in front of the first.
    std::string memo = entry->fNotiz;
    if (!memo.empty())
        memo += kNotizTrenner;
    memo.append(text);
    entry->fNotiz = memo;
}

// The id breaks ties within a day, so a redo meets the pairs in the same order as the first run.
int16_t CompareMergeEntries(TKontoeintrag* a, TKontoeintrag* b) {
    const DMYLong x = DatumFuerSortierung(a);
    const DMYLong y = DatumFuerSortierung(b);
    if (x != y)
        return x < y ? -1 : 1;
    if (a->GetID() != b->GetID())
        return a->GetID() < b->GetID() ? -1 : 1;
    return 0;
}

// ---- making the command

void TMultiMergeCommand::InitMultiMergeCommand(int16_t command, TUnsortedKontoeintragList* bookings, bool automatic,
                                               TView* windowView, AbgleichSichtFuerMerge* view,
                                               TDownloadKontoeintragKartei* downloads, TKontoeintrag* collector,
                                               TUnsortedKontoeintragList* entries) {
    // The two lists and the collector belong to the command from here on. They are stored first
    // because Free, called further down on a refusal, releases them through these fields.
    fBookings = bookings;
    fEntries = entries;
    fCollector = collector;
    fAutomatic = automatic;
    fWindowView = windowView;
    fAbgleichSicht = view;
    fDownloadList = downloads;
    fAmountMode = kMergeFragen;
    fTakeRemainder = false;
    InitCommand(command, nullptr, windowView, nullptr);
    fCanUndo = true;
    fCausesChange = true;

    std::vector<TKontoeintrag*> b = Bookings();
    // EUR remains only when neither the view names a currency nor a booking is there to give one.
    // Otherwise the view's account currency comes first, then that of the first booking's account,
    // then the booking's own.
    fCurrency = kWaehrungEUR;
    if (view && view->GetKontoWaehrung() != kNoWaehrung)
        fCurrency = view->GetKontoWaehrung();
    else if (!b.empty()) {
        TEigenkonto* account = b.front()->GetEigenkonto();
        fCurrency = account ? account->GetKontowaehrung() : b.front()->GetWaehrung();
    }
    // The row is remembered now because the merge takes bookings out of the download list; DoIt
    // uses it afterwards to select the same place again.
    if (view)
        fFirstSelectedRow = view->GetFirstSelectedDownloadRow();

    // Refusals: each booking by its kind, then the amounts.
    int16_t refusal = 0;
    std::array<std::string, 4> texts;
    // The loop ends at the first booking that cannot be merged, so the alert speaks of that one.
    for (TKontoeintrag* booking : b) {
        const int16_t kind = booking->GetKind();
        // A collector with members is refused only when no download list was given.
        if (kind == kEintragsArtSammelbuchung || kind == kEintragsArtKontoauszug ||
            (kind == kEintragsArtSammler && booking->GetSammlerMitgliederAnzahl() > 0 && !downloads)) {
            refusal = kAlertNichtZusammenfuehrbar;
            booking->GetDisplayName(texts[0]);
        } else if (kind == kEintragsArtSaldo) {
            refusal = kAlertSaldoDownload;
        } else if (!IsDownloadValueDated(booking)) {
            refusal = kAlertNichtGebucht;
        }
        if (refusal)
            break;
    }
    // Amounts are checked once all kinds have passed. The test is made in whole cents of
    // fCurrency, so an amount that rounds to 0 is refused too; a zero amount has no direction the
    // comparisons could use.
    if (!refusal) {
        for (TKontoeintrag* entry : b)
            if (Cents(entry->GetBetragSigned(fCurrency)) == 0)
                refusal = kAlertBetragNull;
        for (TKontoeintrag* entry : Entries())
            if (Cents(entry->GetBetragSigned(fCurrency)) == 0)
                refusal = kAlertBetragNull;
    }
    if (refusal) {
        MergeAlert(refusal, DialogParent(), texts);
        // The command is gone after this line, so a caller that catches the failure must neither
        // use nor free it.
        Free();
        Failure(0, 0);
    }
    // Merged entries that already have split lines keep them.
    fCategorizer = NewKategorieRegelAnwender(kKategorieRegelUeberspringen).release();
}

void TMultiMergeCommand::Free() {
    ClearUndoStore();
    if (fBookings)
        fBookings->Free();
    if (fEntries)
        fEntries->Free();
    fBookings = nullptr;
    fEntries = nullptr;
    if (fCollector)
        ReleaseEntity(fCollector);
    fCollector = nullptr;
    // Init released this object from its unique pointer, so it has to be deleted by hand.
    delete fCategorizer;
    fCategorizer = nullptr;
    TCommand::Free();
}

void TMultiMergeCommand::Commit() {
    // A committed merge is not undone any more, so the saved records and the uses of their entries
    // can go.
    ClearUndoStore();
    TCommand::Commit();
}

bool TMultiMergeCommand::ReferencesObject(TMAObject* object) {
    return object == fWindowView || TCommand::ReferencesObject(object);
}

// The pointers are not retained: they are good as long as fBookings keeps its entries. The cast is
// unchecked, so the list must hold nothing but TKontoeintrag objects.
std::vector<TKontoeintrag*> TMultiMergeCommand::Bookings() {
    std::vector<TKontoeintrag*> list;
    if (fBookings)
        for (int32_t i = 1; i <= fBookings->GetSize(); ++i)
            list.push_back(static_cast<TKontoeintrag*>(fBookings->At(i)));
    return list;
}

std::vector<TKontoeintrag*> TMultiMergeCommand::Entries() {
    std::vector<TKontoeintrag*> list;
    if (fEntries)
        for (int32_t i = 1; i <= fEntries->GetSize(); ++i)
            list.push_back(static_cast<TKontoeintrag*>(fEntries->At(i)));
    return list;
}

TWindow* TMultiMergeCommand::DialogParent() {
    if (fAbgleichSicht)
        return fAbgleichSicht->GetWindow();
    if (fWindowView)
        return dynamic_cast<TWindow*>(fWindowView->GetWindow());
    return nullptr;
}

// ---- the amount mode

void TMultiMergeCommand::ChooseMode() {
    fAmountMode = kMergeFragen;
    // An automatic run gets the mode in which CompareAmounts asks nothing.
    if (fAutomatic) {
        fAmountMode = kMergeGleicheSumme;
        return;
    }
    // One pair, or the user holds the option key: ask for every pair.
    if ((fOrder.size() == 1 && fEntryOrder.size() == 1) || IsOptionKeyDown())
        return;
    int64_t bookings = 0;
    DMYLong latest = 0;
    for (TKontoeintrag* booking : fOrder) {
        bookings += Cents(booking->GetBetragSigned(fCurrency));
        latest = std::max(latest, DownloadBuchungsdatum(booking));
    }
    int64_t entries = 0;
    int64_t open = 0;
    for (TKontoeintrag* entry : fEntryOrder) {
        entries += Cents(entry->GetBetragSigned(fCurrency));
        // What each entry costs when paid on the day of the latest booking, which can differ from
        // its full amount.
        open += Cents(entry->GetZahlbetragSigned(fCurrency, latest));
    }
    // Opposite entries first enlarge the booking enough for the others. Example: a booking of
    // -8000 meets entries of -10000 and 2000. The 2000 is taken first and leaves -8000 - 2000 =
    // -10000, which then settles the other entry exactly.
    auto reorder = [&] {
        // Entries against the bookings' direction first, each group in
        // its order.
        std::stable_partition(fEntryOrder.begin(), fEntryOrder.end(), [&](TKontoeintrag* entry) {
            return OppositeSign(Cents(entry->GetBetragSigned(fCurrency)), bookings);
        });
    };
    if (bookings == entries) {
        fAmountMode = kMergeGleicheSumme;
        reorder();
        return;
    }
    // The bookings fit once the payable amounts are allowed for, for example 9700 against entries
    // of 10000 with 9700 payable. The date is kept in fModeDate, so the later comparisons use the
    // same payable amounts as this sum.
    if (Between(bookings, entries, open)) {
        fAmountMode = kMergeOffeneSumme;
        fModeDate = latest;
        reorder();
        return;
    }
    // A single pair has already returned above, so this catches the case of one side being empty.
    // The mode stays kMergeFragen.
    if (fOrder.size() < 2 && fEntryOrder.size() < 2)
        return;
    fAmountMode = kMergeMehrere;
    // Asked when the entries come to more than the bookings. For 8000 against 10000 the dialog
    // gets the difference 2000 and "20,00 %". Answer 3 lets the last booking close its entry in
    // full; other answers apart from cancel leave a rest open in the entry.
    if (Exceeds(entries, bookings) || Exceeds(open, bookings)) {
        const int64_t difference = entries - bookings;
        const std::array<std::string, 4> texts{Betrag(fCurrency, bookings), Betrag(fCurrency, entries),
                                               Betrag(fCurrency, difference), Prozent(difference, entries)};
        const int16_t answer = ShowMergeDialog(kDialogSummen, DialogParent(), texts);
        if (answer == 2)
            Cancel(kAbbruchMeldung);
        if (answer == 3)
            fTakeRemainder = true;
    }
}

// ---- comparing one pair

int16_t TMultiMergeCommand::CompareAmounts(TKontoeintrag* booking, bool lastBooking, TKontoeintrag* entry) {
    // Answers 0 when the booking settles the entry, -1 when it pays a part, 1 when it goes beyond
    // the entry or against its direction, and 2 when the entry is closed in full although the
    // booking is smaller. Merge treats 1 and 2 alike: the booking carries the difference on.
    const int64_t a = Cents(booking->GetBetragSigned(fCurrency));
    const int64_t b = Cents(entry->GetBetragSigned(fCurrency));
    const int64_t g = Cents(entry->GetZahlbetragSigned(fCurrency, DownloadBuchungsdatum(booking)));
    switch (fAmountMode) {
    case kMergeFragen: {
        // Anything from the payable to the full amount settles the entry without a question: with
        // 10000 due and 9800 payable on the booking's day, 9850 is accepted.
        if (Between(a, b, g))
            return 0;
        // The booking is too large or runs the other way. OK accepts it as the settlement, and
        // MergeBookingIntoEntry then gives the entry the booking's amount; any other answer but
        // cancel splits the booking.
        if (Exceeds(a, b) || OppositeSign(a, b)) {
            const std::array<std::string, 4> texts{Betrag(fCurrency, a), Betrag(fCurrency, b),
                                                   Betrag(fCurrency, a - b), Prozent(a - b, b)};
            const int16_t answer = ShowMergeDialog(kDialogGroesser, DialogParent(), texts);
            if (answer == 1)
                return 0;
            if (answer == 2)
                Cancel(kAbbruchMeldung);
            return 1;
        }
        const std::array<std::string, 4> texts{Betrag(fCurrency, a), Betrag(fCurrency, b), Betrag(fCurrency, b - a),
                                               Prozent(b - a, b)};
        const int16_t answer = ShowMergeDialog(kDialogKleiner, DialogParent(), texts);
        if (answer == 1)
            return 0;
        if (answer == 2)
            Cancel(kAbbruchMeldung);
        // The user did not accept the smaller booking as a settlement, so a second question
        // decides about the missing amount: answer 3 closes the entry in full, others keep the
        // rest open in it.
        const int16_t rest = ShowMergeDialog(kDialogRest, DialogParent(), {texts[2], texts[3], {}, {}});
        if (rest == 2)
            Cancel(kAbbruchMeldung);
        return rest == 3 ? 2 : -1;
    }
    case kMergeMehrere:
        if (Between(a, b, g))
            return 0;
        if (Exceeds(a, b) || OppositeSign(a, b))
            return 1;
        // The missing amount is charged to the last booking alone, because after an earlier one
        // further bookings may still pay the entry.
        return fTakeRemainder && lastBooking ? 2 : -1;
    case kMergeOffeneSumme: {
        // Uses fModeDate and not the booking's own day, so the single comparisons agree with the
        // sum on which ChooseMode based this mode.
        const int64_t open = Cents(entry->GetZahlbetragSigned(fCurrency, fModeDate));
        if (a == open)
            return 0;
        return Exceeds(a, open) || OppositeSign(a, open) ? 1 : -1;
    }
    default:
        if (a == b)
            return 0;
        return Exceeds(a, b) || OppositeSign(a, b) ? 1 : -1;
    }
}

// ---- the undo store

void TMultiMergeCommand::SaveForUndo(TKontoeintrag* entry, int16_t action, bool restoreSplits, bool hasSplits) {
    if (!entry)
        return;
    // An entry is saved once, as it was before the command touched it.
    for (const MergeUndoSatz& saved : fUndoStore)
        if (saved.entry == entry)
            return;
    MergeUndoSatz record;
    record.action = action;
    record.restoreSplits = restoreSplits;
    record.hadSplits = hasSplits;
    record.ownerList = entry->fOwnerList;
    record.image = Bild(entry);
    // RestoreMemory and UndoIt need this to tell whether the entry must end as stored or as new
    // again; by then the merge may have saved it.
    record.stored = !entry->IsNew();
    record.inDownloads = fDownloadList && fDownloadList->IdentityIndexOf(entry) > 0;
    // Split lines lie outside the entry's record, so each is copied as an image of its own. A new
    // entry is not asked for any.
    if (restoreSplits && record.stored)
        if (TKontoeintragKategorieKartei* lines = entry->GetKategorieSplits())
            for (int32_t i = 1; i <= lines->GetSize(); ++i) {
                TEntity* line = lines->GetEntity(i, 0);
                if (!line)
                    continue;
                std::vector<uint8_t> image(kKontoeintragKategorieRecordLength);
                try {
                    line->WriteRecord(image.data());
                } catch (...) {
                    ReleaseEntity(line);
                    throw;
                }
                ReleaseEntity(line);
                record.splits.push_back(std::move(image));
            }
    // Room is made before the entry is retained, so the push_back need not allocate and a use
    // cannot be left behind without a record that gives it back.
    fUndoStore.reserve(fUndoStore.size() + 1);
    entry->Retain();
    record.entry = entry;
    fUndoStore.push_back(std::move(record));
}

// The link holds just an id and no type, so the account book is asked first and the other entry
// file second. A found entry comes with a use the caller must release.
TKontoeintrag* TMultiMergeCommand::LinkedEntry(TKontoeintrag* entry) {
    const int32_t id = entry ? entry->GetLinkedEntryID() : 0;
    if (id == 0)
        return nullptr;
    if (TKontoeintrag* linked = GetKontoeintragByID(kKontobuchEintragType, id))
        return linked;
    return GetKontoeintragByID(kKontoeintragType, id);
}

// Answers the id of the linked entry, or 0 if there is no link or its entry cannot be found. Merge
// uses the 0 to see that a split entry has to be made.
int32_t TMultiMergeCommand::SaveLinkedEntry(TKontoeintrag* entry, int16_t action) {
    TKontoeintrag* linked = LinkedEntry(entry);
    if (!linked)
        return 0;
    const int32_t id = linked->GetID();
    try {
        SaveForUndo(linked, action, false, false);
    } catch (...) {
        ReleaseEntity(linked);
        throw;
    }
    ReleaseEntity(linked);
    return id;
}

void TMultiMergeCommand::SaveCollectorParts(TKontoeintrag* entry) {
    Teile parts(entry);
    for (TKontoeintrag* part : parts.Liste())
        SaveForUndo(part, kMergeSammlerTeil, false, false);
}

void TMultiMergeCommand::LinkToSplit(int32_t splitID, TKontoeintrag* entry) {
    // With an id of 0 nothing is written, not even the entry, so the caller has to write it
    // itself, as Merge does.
    if (splitID == 0)
        return;
    const int64_t whole = Cents(entry->GetBetragSigned(fCurrency));
    Teile parts(entry);
    // Each part is linked by its share of the entry's amount: parts of 3000 and 7000 in an entry
    // of 10000 get three and seven tenths of kGanzerAnteil. The entry's amount must therefore be
    // final before this call.
    for (TKontoeintrag* part : parts.Liste()) {
        part->SetLink(splitID, MergeAnteil(Cents(part->GetBetragSigned(fCurrency)), whole));
        Write(part);
    }
    entry->SetLink(splitID, entry->GetLinkShare() != 0 ? entry->GetLinkShare() : kGanzerAnteil);
    Write(entry);
}

// The split lines the entry had, in place of those it has now.
void TMultiMergeCommand::RestoreSplits(const MergeUndoSatz& saved) {
    TKontoeintrag* entry = saved.entry;
    // The present lines go first; otherwise the saved ones, inserted under their old ids, would
    // stand beside them.
    entry->LoescheKategorieSplits();
    TKontoeintragKategorieKartei* lines = entry->GetKategorieSplits();
    if (!lines)
        return;
    for (const std::vector<uint8_t>& image : saved.splits) {
        TEntity* line = lines->NewEntity();
        FailNil(line);
        try {
            line->ReadRecord(image.data());
            // Back under its own id, as it was.
            line->Insert(1);
        } catch (...) {
            ReleaseEntity(line);
            throw;
        }
        ReleaseEntity(line);
    }
}

void TMultiMergeCommand::ClearUndoStore() {
    for (auto it = fUndoStore.rbegin(); it != fUndoStore.rend(); ++it)
        ReleaseEntity(it->entry);
    fUndoStore.clear();
    // Created entries carry a use of their own besides the one held by the undo store, so both are
    // given back.
    for (TKontoeintrag* created : fCreated)
        ReleaseEntity(created);
    // fCreatedIDs is left alone on purpose: a redo takes the ids of the first run from it.
    fCreated.clear();
    fRemoved.clear();
}

void TMultiMergeCommand::Write(TKontoeintrag* entry) {
    ZaehleMergeSchreiben();
    entry->Save(nullptr, 0);
}

void TMultiMergeCommand::Remove(TKontoeintrag* entry) {
    ZaehleMergeSchreiben();
    entry->Delete();
    // fRemoved holds plain pointers without a use. They stay valid because an entry is put into
    // the undo store before it is removed, and the two are cleared together.
    fRemoved.push_back(entry);
}

bool TMultiMergeCommand::WasRemoved(TKontoeintrag* entry) {
    return std::find(fRemoved.begin(), fRemoved.end(), entry) != fRemoved.end();
}

void TMultiMergeCommand::PutBackIntoDownloads(TKontoeintrag* booking) {
    if (!fDownloadList || fDownloadList->IdentityIndexOf(booking) > 0)
        return;
    // The download list holds a use of each booking in it; DetachFromList gives this one back.
    booking->Retain();
    booking->SetOwnerList(fDownloadList);
    fDownloadList->Insert(booking);
    if (fDownloadList->fListView)
        fDownloadList->UpdateViewRowCount();
}

void TMultiMergeCommand::DetachFromList(TKontoeintrag* booking) {
    if (!fDownloadList || fDownloadList->IdentityIndexOf(booking) <= 0)
        return;
    // The qualified call takes the booking out of the sorted list and goes round any Delete the
    // download list has of its own, so the stored record is not touched here.
    fDownloadList->TSortedList::Delete(booking);
    // Out of the list for good: storing it later must not put it back.
    booking->SetOwnerList(nullptr);
    if (fDownloadList->fListView)
        fDownloadList->UpdateViewRowCount();
    // Gives back the list's use. The booking lives on through the undo store, so it must have been
    // saved there before it is detached.
    ReleaseEntity(booking);
}

void TMultiMergeCommand::DeleteBooking(TKontoeintrag* booking, bool fromDatabase) {
    DetachFromList(booking);
    // A new booking has no record to delete. Partial bookings come here with fromDatabase false,
    // because they stay stored as entries of their own.
    if (fromDatabase && !booking->IsNew())
        Remove(booking);
}

void TMultiMergeCommand::Categorize(TKontoeintrag* entry) {
    if (fCategorizer)
        fCategorizer->ApplyTo(entry);
}

// Failure leaves by an exception, so code after a Cancel call does not run; the exception ends in
// DoIt, where RestoreMemory takes the changes back.
void TMultiMergeCommand::Cancel(int32_t message) { Failure(0, message); }

// Back in memory what the store scope takes back in the database.
void TMultiMergeCommand::RestoreMemory() {
    // Nothing is written here: the scope opened in DoIt stays uncommitted and takes back the
    // database side. The objects in memory know nothing of that and are read back from their
    // images.
    for (auto it = fUndoStore.rbegin(); it != fUndoStore.rend(); ++it) {
        TKontoeintrag* entry = it->entry;
        const int32_t id = entry->GetID();
        entry->ReadRecord(it->image.data());
        // The entry was new before the merge and has been stored since, so its state has to go
        // back as well as its fields.
        if (!it->stored && !entry->IsNew()) {
            // New again with its id; no new id is drawn for it.
            entry->TEntity::PrepareNew();
            entry->SetID(id);
        }
        entry->SetOwnerList(it->ownerList);
        if (it->inDownloads)
            PutBackIntoDownloads(entry);
    }
    ClearUndoStore();
}

// ---- the merge

void TMultiMergeCommand::DoIt() {
    // These are working copies. GetTarget may swap bookings in fOrder, and the next run has to
    // start again from the lists as they were given.
    fOrder = Bookings();
    fEntryOrder = Entries();
    fPairs.clear();
    if (fAutomatic) {
        // The automatic pairing gave booking k to entry k: the pairs stay
        // together, ordered by their bookings.
        for (size_t k = 0; k < std::min(fOrder.size(), fEntryOrder.size()); ++k)
            fPairs.emplace_back(fOrder[k], fEntryOrder[k]);
        std::stable_sort(fPairs.begin(), fPairs.end(),
                         [](const auto& x, const auto& y) { return CompareMergeEntries(x.first, y.first) < 0; });
        fOrder.clear();
        fEntryOrder.clear();
        for (const auto& [booking, entry] : fPairs) {
            fOrder.push_back(booking);
            fEntryOrder.push_back(entry);
        }
    } else {
        auto less = [](TKontoeintrag* x, TKontoeintrag* y) { return CompareMergeEntries(x, y) < 0; };
        std::stable_sort(fOrder.begin(), fOrder.end(), less);
        std::stable_sort(fEntryOrder.begin(), fEntryOrder.end(), less);
    }
    ClearUndoStore();
    // The scopes of the single pairs lie inside this one, so a pair already committed is taken
    // back too if a later one fails or the user cancels.
    TEntityStoreScope whole;
    try {
        ChooseMode();
        Merge();
        whole.Commit();
    } catch (...) {
        RestoreMemory();
        throw;
    }
    if (fDownloadList && fAbgleichSicht && fDownloadList->GetSize() > 0) {
        // Rows are passed as int16_t, hence the limit of 32000.
        const int16_t rows = static_cast<int16_t>(std::min<int32_t>(fDownloadList->GetSize(), 32000));
        // The remembered row is pulled back to what is left: row 7 with 5 bookings remaining
        // selects 5. An automatic run starts again at the top.
        const int16_t row = fAutomatic ? 1 : std::clamp<int16_t>(fFirstSelectedRow, 1, rows);
        fAbgleichSicht->SelectDownloadRow(row, !fAutomatic);
    }
}

// UndoIt has put the entries back as they were, so the same run can be made again. The dialogs are
// asked again too, since their answers are not kept.
void TMultiMergeCommand::RedoIt() { DoIt(); }

TKontoeintrag* TMultiMergeCommand::GetTarget(TKontoeintrag* entry, int32_t position) {
    // Automatic pairs are fixed and must not be reordered. At the last position there is no later
    // booking left to choose from.
    if (!fAutomatic && position < static_cast<int32_t>(fOrder.size())) {
        // list holds bare pointers for the search, so held has to keep the objects alive until it
        // is over.
        std::vector<std::shared_ptr<AbgleichEintrag>> held;
        std::vector<AbgleichEintrag*> list;
        for (TKontoeintrag* booking : fOrder) {
            held.push_back(AbgleichEintragOf(booking));
            list.push_back(held.back().get());
        }
        const auto self = AbgleichEintragOf(entry);
        int32_t index = position;
        int32_t best = 0;
        // Positions count from 1, the vector from 0. Swapping the better match forward keeps each
        // booking in fOrder once, so none is paid in twice or skipped.
        if (GetAbgleichHelper()->FindMatchFrom(*self, list, index, best) && index > position)
            std::swap(fOrder[static_cast<size_t>(position - 1)], fOrder[static_cast<size_t>(index - 1)]);
    }
    return fOrder[static_cast<size_t>(position - 1)];
}

void TMultiMergeCommand::Merge() {
    const auto count = static_cast<int32_t>(fOrder.size());
    int32_t k = 1;
    // Null means the next booking is still to be chosen. While a larger booking has a rest, target
    // stays set and the next entry meets the same booking.
    TKontoeintrag* target = nullptr;
    int32_t splitID = 0; // the entry that holds the rest of a larger booking
    bool pendingDifference = false;
    // The collector's single orders leave it as they are booked; its record
    // before is what an undo gives back.
    if (fCollector)
        SaveForUndo(fCollector, kMergeSammlerGeloescht, false, false);
    for (TKontoeintrag* entry : fEntryOrder) {
        if (Cents(entry->GetBetragSigned(fCurrency)) == 0)
            continue;
        // Goes on with the same entry while bookings pay only parts of it. Example: an entry of
        // 10000 with bookings of 4000 and 6000 has 6000 left after the first, and the second
        // settles it; then the next entry follows.
        while (k <= count) {
            // The writes of one pair go together or not at all.
            TEntityStoreScope pair;
            if (!target)
                target = GetTarget(entry, k);
            const int16_t result = CompareAmounts(target, k == count, entry);
            if (result == -1) {
                if (entry->GetKind() == kEintragsArtSammler) {
                    std::array<std::string, 4> texts;
                    entry->GetDisplayName(texts[0]);
                    // Part payment of a collector is confirmed first; answer 2 cancels the whole
                    // merge.
                    if (MergeAlert(kAlertSammlerTeilbuchung, DialogParent(), texts) == 2)
                        Cancel(0);
                }
                // The booking, the entry with its split lines, the linked entry and the
                // collector's parts are saved before the first change, since SaveForUndo keeps
                // whatever state it finds.
                SaveForUndo(target, target->IsNew() ? kMergeTeilbuchungNeu : kMergeTeilbuchungGespeichert, false,
                            false);
                SaveForUndo(entry, kMergeGeaendert, true, !entry->HatKeineKategorieSplits());
                SaveLinkedEntry(entry, kMergeVerknuepft);
                SaveCollectorParts(entry);
                SplitOffExecution(entry);
                // Out of the downloads, but not out of the database: KeepAsPartialBooking stores
                // this booking as an entry of its own.
                DeleteBooking(target, false);
                KeepAsPartialBooking(target, entry);
                pair.Commit();
                ++k;
                target = nullptr;
                continue;
            }
            if (result == 0) {
                bool copyAccount = true;
                auto a = AbgleichEintragOf(target);
                auto b = AbgleichEintragOf(entry);
                // The counterparty accounts contradict each other, so the user decides: 1 takes
                // over the booking's account, 3 cancels, anything else merges and keeps the
                // entry's account.
                if (!GetAbgleichHelper()->FremdkontoCompatible(*a, *b)) {
                    const bool bookingForm = IsBooking(entry) || target->fFremdFormat == kKontoFormatIBAN;
                    const std::array<std::string, 4> texts{target->fFremdKontonummer, target->fFremdBankcode,
                                                           entry->fFremdKontonummer, entry->fFremdBankcode};
                    const int16_t answer =
                        MergeAlert(bookingForm ? kAlertKontoBuchung : kAlertKontoEintrag, DialogParent(), texts);
                    if (answer == 3)
                        Cancel(0);
                    copyAccount = answer == 1;
                }
                SaveForUndo(target, target->IsNew() ? kMergeBuchungNeu : kMergeBuchungGespeichert, false, false);
                SaveForUndo(entry, kMergeGeaendert, true, !entry->HatKeineKategorieSplits());
                SaveLinkedEntry(entry, kMergeVerknuepft);
                SaveCollectorParts(entry);
                SplitOffExecution(entry);
                // A booking linked earlier already belongs to another entry. The merge then only
                // fills gaps, and LinkToSplit ties the entry to that same link and writes it.
                const int32_t targetLink = target->GetLinkedEntryID();
                MergeBookingIntoEntry(target, entry, targetLink != 0, copyAccount);
                if (targetLink != 0)
                    LinkToSplit(targetLink, entry);
                else
                    Write(entry);
                // The entry now carries what the booking said, so a stored booking is deleted;
                // leaving it would count the turnover twice.
                DeleteBooking(target, true);
                pair.Commit();
                ++k;
                target = nullptr;
                pendingDifference = false;
                break;
            }
            // The booking pays more than this entry: the entry takes its
            // part, the rest stays open for the next entry.
            SaveForUndo(target, target->IsNew() ? kMergeGeteiltNeu : kMergeGeteiltGespeichert, false, false);
            SaveForUndo(entry, kMergeGeaendert, true, !entry->HatKeineKategorieSplits());
            SaveLinkedEntry(entry, kMergeVerknuepft);
            SaveCollectorParts(entry);
            SplitOffExecution(entry);
            DetachFromList(target);
            if (splitID == 0) {
                // The entry the booking is linked to holds its rest already;
                // else a new split entry does. The undo store keeps either.
                splitID = SaveLinkedEntry(target, kMergeVerknuepft);
                if (splitID == 0) {
                    TKontoeintrag* split = MakeSplitEntry(target);
                    splitID = split->GetID();
                    SaveForUndo(split, kMergeVerknuepft, false, false);
                }
            }
            // Booking comes before linking: it clears the entry's old link and sets its final
            // amount, from which LinkToSplit reckons the shares of the parts.
            BookEntryFromLargerBooking(target, entry);
            LinkToSplit(splitID, entry);
            pair.Commit();
            // k and target stay as they are, so the next entry is compared with what is left of
            // this booking.
            pendingDifference = true;
            break;
        }
    }
    // The entries have run out while a booking still has a rest. A booking of 10000 against
    // entries of 6000 and 3000 goes to 4000 and then 1000, and that 1000 is marked here.
    if (target && pendingDifference)
        MarkDifference(target);
    // A collector goes only when none of its single orders is left in it:
    // deleting a collector deletes the entries it still holds.
    if (fCollector && !fCollector->IsNew() && fCollector->GetSammlerMitgliederAnzahl() == 0) {
        TEntityStoreScope scope;
        SaveForUndo(fCollector, kMergeSammlerGeloescht, false, false);
        // An open editor is closed before the delete, so that it does not stay behind on an entry
        // that is gone.
        fCollector->CloseEditView(false);
        Remove(fCollector);
        scope.Commit();
    }
}

// A booking pays one execution of a repeating entry, never the series:
// booked as it stands, the entry would hand the booked dates and this
// execution's purpose on to every later execution it makes. So the
// execution is split off first, as on any change of a single execution,
// and the series continues unbooked from its next date, its purpose
// written anew for that date.
void TMultiMergeCommand::SplitOffExecution(TKontoeintrag* entry) {
    if (!entry->fWiederholung)
        return;
    // Every entry the split makes carries this id until it makes one of
    // its own: an execution that is due already splits again as it is
    // stored, and each of those goes with an undo as well.
    const int32_t inherited = entry->fLetzteAusfuehrungID;
    auto byID = [](int32_t id) {
        if (TKontoeintrag* found = GetKontoeintragByID(kKontobuchEintragType, id))
            return found;
        return GetKontoeintragByID(kKontoeintragType, id);
    };
    TKontoeintrag* made = entry->SpalteAusfuehrungAb(false, entry->GetBuchungsdatum());
    while (made) {
        try {
            SaveForUndo(made, kMergeVerknuepft, false, false);
        } catch (...) {
            ReleaseEntity(made);
            throw;
        }
        // fCreated and fCreatedIDs run in parallel. On a redo the id at this place is known from
        // the first run, so nothing is added and the places stay matched.
        if (fCreated.size() >= fCreatedIDs.size())
            fCreatedIDs.push_back(made->GetID());
        // The use that came with the entry passes to fCreated; ClearUndoStore gives it back.
        fCreated.push_back(made);
        const int32_t next = made->fLetzteAusfuehrungID;
        // The chain ends at no id, at the id inherited from the series or at an entry that itself
        // repeats. Without the test for the inherited id the loop would run on into executions
        // made before this merge, and an undo would delete them.
        made = next != 0 && next != inherited && !made->fWiederholung ? byID(next) : nullptr;
    }
}

void TMultiMergeCommand::MarkDifference(TKontoeintrag* booking) {
    TEntityStoreScope scope;
    SaveForUndo(booking, kMergeGeteiltGespeichert, false, false);
    booking->SetVerwendungszweck(std::string(kDifferenzPrefix) + booking->fVerwendungszweck);
    SaveCollectorParts(booking);
    Categorize(booking);
    // What is left of the booking stays as a booked entry of its own.
    Write(booking);
    scope.Commit();
}

// The booking pays part of the entry and stays an entry of its own: it borrows only texts it
// lacks, while the entry keeps the amount still open.
void TMultiMergeCommand::KeepAsPartialBooking(TKontoeintrag* booking, TKontoeintrag* entry) {
    if (booking->fVerwendungszweck.empty())
        booking->SetVerwendungszweck(entry->fVerwendungszweck);
    if (booking->GetFremdkontoName().empty())
        booking->SetFremdkontoName(entry->GetFremdkontoName());
    const int16_t kind = entry->GetKind();
    if ((kind == 4 || kind == 5) && entry->fSchecknummer > 1)
        booking->fSchecknummer = entry->fSchecknummer;
    if (booking->fNotiz.empty())
        booking->fNotiz = entry->fNotiz;
    Categorize(booking);
    if (fAbgleichSicht)
        fAbgleichSicht->RedrawDownloadRow(booking);
    // Both amounts are read before the entry is reduced. b is needed again below, as the whole
    // from which the shares of the parts are taken.
    const int64_t a = Cents(booking->GetBetragSigned(fCurrency));
    const int64_t b = Cents(entry->GetBetragSigned(fCurrency));
    int64_t rest = b - a;
    if (fAmountMode == kMergeOffeneSumme) {
        // The booking pays its share of what is still open.
        const int64_t open = Cents(entry->GetZahlbetragSigned(fCurrency, fModeDate));
        // A payment of a reduced sum counts for more than its face value. With 10000 due, 9700
        // payable and 4850 booked, 4850 * 10000 / 9700 = 5000 is taken off, which leaves 5000. An
        // open amount of 0 keeps the plain difference.
        if (open != 0)
            rest = b - std::llround(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(open));
    }
    SetzeBetragSigned(entry, fCurrency, rest);
    // The part paid stays a booked entry of its own: a booking that leaves
    // the downloads without being stored would be lost.
    Write(booking);
    Write(entry);
    // The entry's parts know the booking that paid part of them.
    Teile parts(entry);
    for (TKontoeintrag* part : parts.Liste()) {
        part->SetLink(booking->GetID(), MergeAnteil(Cents(part->GetBetragSigned(fCurrency)), b));
        Write(part);
    }
}

// Changes the entry in memory and leaves writing it to the caller, while collector parts and other
// linked entries are written here. The booking's amount is copied into the entry, so
// BookEntryFromLargerBooking has to set the entry's own amount again afterwards.
void TMultiMergeCommand::MergeBookingIntoEntry(TKontoeintrag* booking, TKontoeintrag* entry, bool linked,
                                               bool copyAccount) {
    // The old link goes first. MergeFields takes over the booking's link only if the entry has
    // none.
    entry->SetLink(0, 0);
    // A single order of the collector being booked leaves it: the collector
    // goes once none is left in it.
    if (fCollector && entry->GetSammlerID() == fCollector->GetID())
        entry->fSammlerID = 0;
    entry->fValutaDatum = booking->fValutaDatum;
    entry->fGebuchtDatum = DownloadBuchungsdatum(booking);
    // The account book files an entry under its booking date: an order due
    // a day before its booking would otherwise stay on its due day, where a
    // later retrieval repeating the booking's day does not find it and
    // stores the turnover a second time.
    entry->fBuchungsdatum = entry->fGebuchtDatum;
    // With the booking's day the entry takes the booking's place in it: an
    // entry kept by hand is older than the bank's balances of that day and
    // would otherwise stand before its opening balance, outside the
    // statement it was booked in. A member of a collector keeps its place
    // among the collector's members.
    if (entry->GetSammlerID() == 0)
        entry->fPosition = booking->GetPosition() != 0 ? booking->GetPosition() : booking->GetID();
    entry->SetEigenkontoID(booking->GetEigenkontoID());
    const int64_t a = Cents(booking->GetBetragSigned(fCurrency));
    // After a settlement the entry shows what the bank really moved. With 10000 due and 9850
    // booked it becomes 9850; equal cents leave the amount untouched.
    if (Cents(entry->GetBetragSigned(fCurrency)) != a)
        SetzeBetragSigned(entry, fCurrency, a);
    entry->SetBankText(booking->fBankText);
    if (linked)
        FillEmptyFields(booking, entry);
    else
        MergeFields(booking, entry, copyAccount);
    // The parts of a collector are booked with it: the bank's dates, own
    // account and booking text.
    {
        // The parts copy their dates and account from the entry, so this must follow the changes
        // to it above. Their links are cleared here, and LinkToSplit sets them anew where there is
        // a split entry.
        Teile parts(entry);
        for (TKontoeintrag* part : parts.Liste()) {
            part->SetLink(0, 0);
            part->fValutaDatum = entry->fValutaDatum;
            part->fGebuchtDatum = entry->fGebuchtDatum;
            part->fBuchungsdatum = entry->fBuchungsdatum;
            part->SetEigenkontoID(entry->GetEigenkontoID());
            part->SetBankText(booking->fBankText);
            Write(part);
        }
    }
    // An empty collector the booking was linked to has nothing left to
    // stand for.
    if (TKontoeintrag* bookingLink = LinkedEntry(booking)) {
        try {
            // WasRemoved keeps a collector that an earlier pair already deleted from being deleted
            // again.
            if (bookingLink->GetKind() == kEintragsArtSammler && Cents(bookingLink->GetBetragSigned(fCurrency)) == 0 &&
                !WasRemoved(bookingLink)) {
                SaveForUndo(bookingLink, kMergeGeaendert, false, false);
                bookingLink->CloseEditView(false);
                Remove(bookingLink);
            }
        } catch (...) {
            ReleaseEntity(bookingLink);
            throw;
        }
        ReleaseEntity(bookingLink);
    }
    Categorize(entry);
    // The pending entry this one now refers to may take the booking's
    // amount.
    if (TKontoeintrag* pending = LinkedEntry(entry)) {
        try {
            const int64_t a = Cents(booking->GetBetragSigned(fCurrency));
            // The user is asked only when the amounts really differ, and only answer 1 changes the
            // pending entry. The entry's link may have been set just above, so this can be an
            // entry the booking brought with it.
            if (pending->IsPendingEntry() && !WasRemoved(pending) && Cents(pending->GetBetragSigned(fCurrency)) != a &&
                MergeAlert(kAlertVorgemerkterBetrag, DialogParent(), {}) == 1) {
                SaveForUndo(pending, kMergeGeaendert, false, false);
                SetzeBetragSigned(pending, fCurrency, a);
                Write(pending);
            }
        } catch (...) {
            ReleaseEntity(pending);
            throw;
        }
        ReleaseEntity(pending);
    }
}

// Splits one booking over several entries. A booking of 10000 against an entry of 6000 keeps 4000,
// and the entry is booked with its 6000.
void TMultiMergeCommand::BookEntryFromLargerBooking(TKontoeintrag* booking, TKontoeintrag* entry) {
    const int64_t a = Cents(booking->GetBetragSigned(fCurrency));
    int64_t own = Cents(entry->GetBetragSigned(fCurrency));
    // In this mode the entry is closed with what is payable on fModeDate, so just that sum is
    // taken from the booking.
    if (fAmountMode == kMergeOffeneSumme)
        own = Cents(entry->GetZahlbetragSigned(fCurrency, fModeDate));
    const int64_t rest = a - own;
    const int16_t kind = booking->GetKind();
    // The rest can change direction: 8000 booked against an entry of 10000 closed in full leaves
    // -2000, and a credit has to become a debit. The kind changes before the amount is set, so
    // that GetVorzeichen answers for the new kind.
    if (OppositeSign(rest, a) && kind != kEintragsArtBuchung && kind != kEintragsArtSammler)
        booking->fEintragsart = rest > 0 ? kEintragsArtGutschrift : kEintragsArtLastschrift;
    SetzeBetragSigned(booking, fCurrency, rest);
    MergeBookingIntoEntry(booking, entry, false, true);
    // MergeBookingIntoEntry has just given the entry the booking's amount, which is the rest by
    // now; this puts the entry's own amount back.
    SetzeBetragSigned(entry, fCurrency, own);
    Write(entry);
    // A booking that is still new has no record to bring up to date. If a rest remains at the end,
    // MarkDifference stores it.
    if (!booking->IsNew())
        Write(booking);
}

// ---- the field rules

void TMultiMergeCommand::MergeFields(TKontoeintrag* booking, TKontoeintrag* entry, bool copyAccount) {
    // Orders and other entries have separate settings for whether the bank's purpose and name
    // replace their own.
    const bool order = IsOrder(entry);
    const std::string purpose = booking->fVerwendungszweck;
    if (entry->fVerwendungszweck.empty()) {
        entry->SetVerwendungszweck(purpose);
    } else if (!purpose.empty()) {
        // The field keeps one of the two purposes. The other goes into the memo if
        // fKeepReplacedInMemo is set and is dropped otherwise.
        if (order ? fReplacePurposeOfOrders : fReplacePurposeOfOthers) {
            if (fKeepReplacedInMemo)
                AppendToMemo(entry, entry->fVerwendungszweck);
            entry->SetVerwendungszweck(purpose);
        } else if (fKeepReplacedInMemo) {
            AppendToMemo(entry, purpose);
        }
    }
    // Here the bank's value wins whenever it differs; in an entry that is no order, even an empty
    // one replaces what was there.
    for (int16_t field : kMergeSepaFelder) {
        const std::string value = booking->GetSepaFeld(field);
        const std::string own = entry->GetSepaFeld(field);
        if (value == own)
            continue;
        // An order's value is what the user gave: an empty one of the bank
        // does not erase it.
        if (value.empty() && order)
            continue;
        entry->SetSepaFeld(field, value);
    }
    const int16_t kind = entry->GetKind();
    auto a = AbgleichEintragOf(booking);
    auto b = AbgleichEintragOf(entry);
    const bool hasCounterparty = !booking->GetFremdkontoName().empty() || booking->HasFremdKontoangabe();
    // Collectors and statements are left out, as is a booking that names no counterparty. If the
    // helper finds both sides the same, name and account stay as written in the entry.
    if (kind != kEintragsArtSammler && kind != kEintragsArtSammelbuchung && kind != kEintragsArtKontoauszug && hasCounterparty &&
        !GetAbgleichHelper()->SameCounterparty(*a, *b)) {
        const std::string name = booking->GetFremdkontoName();
        if (entry->GetFremdkontoName().empty()) {
            entry->SetFremdkontoName(name);
        } else if (!name.empty() && name != entry->GetFremdkontoName()) {
            if (order ? fReplaceNameOfOrders : fReplaceNameOfOthers) {
                if (fKeepReplacedInMemo)
                    AppendToMemo(entry, entry->GetFremdkontoName());
                entry->SetFremdkontoName(name);
            } else if (fKeepReplacedInMemo) {
                AppendToMemo(entry, name);
            }
        }
        // copyAccount carries the user's answer from Merge: without it the name may still change,
        // but the account does not.
        if (copyAccount && booking->HasFremdKontoangabe() && !GetAbgleichHelper()->SameFremdkonto(*a, *b)) {
            // The old account and bank code are noted before CopyFremdkonto overwrites them, each
            // only if it is filled and differs from the booking's.
            if (fKeepReplacedInMemo) {
                if (!entry->fFremdKontonummer.empty() && entry->fFremdKontonummer != booking->fFremdKontonummer)
                    AppendToMemo(entry, "Kto " + entry->fFremdKontonummer);
                if (!entry->fFremdBankcode.empty() && entry->fFremdBankcode != booking->fFremdBankcode)
                    AppendToMemo(entry, "BLZ " + entry->fFremdBankcode);
            }
            CopyFremdkonto(booking, entry);
        }
    }
    // The cheque number is taken over only between entries of the same kind, and a number of 1 or
    // less is not copied.
    if ((kind == 4 || kind == 5) && booking->GetKind() == kind && booking->fSchecknummer > 1)
        entry->fSchecknummer = booking->fSchecknummer;
    if (fKeepReplacedInMemo || entry->fNotiz.empty())
        AppendToMemo(entry, booking->fNotiz);
    // MergeBookingIntoEntry cleared the link before this call, so the entry takes over whatever
    // the booking was linked to.
    if (entry->GetLinkedEntryID() == 0)
        entry->SetLink(booking->GetLinkedEntryID(), booking->GetLinkShare());
    entry->SetKennzeichen(booking->GetKennzeichen());
}

// Used for a booking that was already linked. What the entry holds in its SEPA fields,
// counterparty name and account is kept, and the booking fills only the gaps there.
void TMultiMergeCommand::FillEmptyFields(TKontoeintrag* booking, TKontoeintrag* entry) {
    for (int16_t field : kMergeSepaFelder)
        if (entry->GetSepaFeld(field).empty() && !booking->GetSepaFeld(field).empty())
            entry->SetSepaFeld(field, booking->GetSepaFeld(field));
    if (entry->GetFremdkontoName().empty())
        entry->SetFremdkontoName(booking->GetFremdkontoName());
    if (!entry->HasFremdKontoangabe() && booking->HasFremdKontoangabe())
        CopyFremdkonto(booking, entry);
    const int16_t kind = entry->GetKind();
    if ((kind == 4 || kind == 5) && booking->fSchecknummer > 1)
        entry->fSchecknummer = booking->fSchecknummer;
    if (fKeepReplacedInMemo || entry->fNotiz.empty())
        AppendToMemo(entry, booking->fNotiz);
    // Sets the full share, which LinkToSplit keeps when it then points the link at the split
    // entry.
    entry->SetLink(booking->GetID(), kGanzerAnteil);
}

void TMultiMergeCommand::CopyFremdkonto(TKontoeintrag* booking, TKontoeintrag* entry) {
    const std::string bank = booking->fFremdBankcode;
    const std::string konto = booking->fFremdKontonummer;
    // Accounts come as IBAN or in the national form. The booking's form is compared with the one
    // the entry's kind needs, and a conversion is tried only between these two.
    const int16_t from = GetKontoFormat(bank, konto);
    const int16_t needed = entry->GetFormatFuerKind(entry->GetKind(), bank, konto);
    std::string account;
    std::string code;
    if (from == kKontoFormatIBAN && needed == kKontoFormatNational &&
        SplitGermanIBAN(konto, kKontoFormatNational, account, code)) {
        entry->SetFremdBankcode(code);
        entry->SetFremdKontonummer(account);
        return;
    }
    // A conversion counts only if it reports 0 and gives an account number; otherwise the code
    // falls through to the plain copy.
    if (from == kKontoFormatNational && needed == kKontoFormatIBAN &&
        CreateIBAN(bank, konto, account, code) == 0 && !account.empty()) {
        entry->SetFremdBankcode(code);
        entry->SetFremdKontonummer(account);
        return;
    }
    // No conversion (or none possible): the booking's account as it stands,
    // never an empty one in place of what the entry had.
    entry->SetFremdBankcode(bank.substr(0, kBankcodeLength));
    // Code and account are each cut to the length of their field, and both are set together so
    // that they stay a pair from the same booking.
    entry->SetFremdKontonummer(konto.substr(0, kKontonummerLength));
}

TKontoeintrag* TMultiMergeCommand::MakeSplitEntry(TKontoeintrag* booking) {
    // Merge calls this before the booking is reduced, so the sign is that of the booking before
    // this entry takes its part. Zero would count as a credit.
    const int16_t kind = booking->GetBetragSigned(fCurrency) < 0 ? kEintragsArtLastschrift : kEintragsArtGutschrift;
    TKontoeintrag* split = NewKontoeintrag(kKontobuchEintragType, 0, kind);
    FailNil(split);
    try {
        // A redo makes the entries of the first run again, with their ids.
        const size_t made = fCreated.size();
        // The place in fCreated finds the id of the first run. TEntity::PrepareNew draws no new
        // id, so the old one can be set; the entry's own PrepareNew in the other branch gives a
        // fresh one.
        if (made < fCreatedIDs.size()) {
            split->TEntity::PrepareNew();
            split->SetID(fCreatedIDs[made]);
        } else {
            split->PrepareNew();
            fCreatedIDs.push_back(split->GetID());
        }
        split->SetVerwendungszweck(std::string(kSplitPrefix) + booking->fVerwendungszweck);
        split->SetEigenkontoID(booking->GetEigenkontoID());
        split->fValutaDatum = booking->fValutaDatum;
        split->fGebuchtDatum = DownloadBuchungsdatum(booking);
        split->fBuchungsdatum = booking->fBuchungsdatum;
        split->fKontobuchDatum = booking->fKontobuchDatum != 0 ? booking->fKontobuchDatum : booking->fBuchungsdatum;
        split->SetBankText(booking->fBankText);
        split->SetFremdBankcode(booking->fFremdBankcode);
        split->SetFremdKontonummer(booking->fFremdKontonummer);
        split->SetFremdkontoName(booking->GetFremdkontoName());
        split->SetLink(booking->GetID(), kGanzerAnteil);
        // The split entry is stored before the parts are linked to its id, so no part refers to a
        // record that does not exist yet.
        Write(split);
        // The booking's parts belong to the split entry whole.
        Teile parts(booking);
        for (TKontoeintrag* part : parts.Liste()) {
            SaveForUndo(part, kMergeSammlerTeil, false, false);
            part->SetLink(split->GetID(), kGanzerAnteil);
            Write(part);
        }
    } catch (...) {
        ReleaseEntity(split);
        throw;
    }
    // From here on fCreated holds the use, so the caller must not release the returned entry. Up
    // to this point a failure releases it in the catch block.
    fCreated.push_back(split);
    return split;
}

// ---- undo

void TMultiMergeCommand::UndoIt() {
    // Unlike RestoreMemory, this follows a committed merge, so the database has to be written back
    // as well, in a scope of its own.
    TEntityStoreScope scope;
    for (auto it = fUndoStore.rbegin(); it != fUndoStore.rend(); ++it) {
        TKontoeintrag* entry = it->entry;
        const int32_t id = entry->GetID();
        // Entries the merge made have no earlier state to return to; they are deleted instead of
        // being read back.
        const bool created = std::find(fCreated.begin(), fCreated.end(), entry) != fCreated.end();
        // Read before the image goes back in, because it describes what the merge left: an entry
        // that was deleted must be inserted again, one still stored is saved over.
        const bool storedNow = !entry->IsNew() && !WasRemoved(entry);
        try {
            if (created) {
                if (storedNow)
                    entry->Delete();
                continue;
            }
            entry->ReadRecord(it->image.data());
            if (it->stored) {
                if (storedNow)
                    entry->Save(nullptr, 0);
                else
                    entry->Insert(1);
                // The category rules may have changed the split lines.
                if (it->restoreSplits)
                    RestoreSplits(*it);
            } else if (storedNow) {
                // Stored by the command: out of the database, new again
                // with its id.
                entry->Delete();
                entry->TEntity::PrepareNew();
                entry->SetID(id);
            }
        } catch (...) {
            // A record that cannot be written back (gone already) is
            // passed over; any other failure ends the undo.
            if (CaughtFailure(std::current_exception()).error != 2)
                throw;
        }
        entry->SetOwnerList(it->ownerList);
        if (it->inDownloads)
            PutBackIntoDownloads(entry);
    }
    // The undo store is cleared after the commit. If the undo fails before that, the scope stays
    // uncommitted and the saved records are still there.
    scope.Commit();
    ClearUndoStore();
}

// ---- the unit start

namespace {

TCommand* MacheMultiMerge(const EintragsBefehl& request) {
    // A missing position gives null, and the casts below turn an object of the wrong class into
    // null too.
    auto object = [&](size_t i) { return i < request.objects.size() ? request.objects[i] : nullptr; };
    // No catch block here: InitMultiMergeCommand frees the command itself when it refuses the
    // bookings. The reconciliation view is passed as null, so dialogs take the window of the view
    // at position 2 and no download row is selected afterwards.
    auto* command = new TMultiMergeCommand();
    command->InitMultiMergeCommand(request.command, dynamic_cast<TUnsortedKontoeintragList*>(object(0)),
                                   !request.values.empty() && request.values[0] != 0, dynamic_cast<TView*>(object(2)),
                                   nullptr, dynamic_cast<TDownloadKontoeintragKartei*>(object(4)),
                                   dynamic_cast<TKontoeintrag*>(object(5)),
                                   dynamic_cast<TUnsortedKontoeintragList*>(object(6)));
    return command;
}

} // namespace

void InitUMultiMergeCommand() { RegisterEintragsBefehl("TMultiMergeCommand", &MacheMultiMerge); }
