// The downloaded bookings of one reconciliation, kept in memory: most of
// them are not stored yet, so the list never reloads itself from the
// pending file (that would drop every booking not yet adopted).
#include "UDownloadKontoeintragKartei.h"

#include <algorithm>
#include <cmath>

#include "UFailure.h"
#include "UEntityView.h"
#include "UKontoeintrag.h"

// Holds a reference-counted list of bookings and orders, totals and queries it by date. AddEntry
// fills it, and the comparison reads fSortMode, so a change of mode takes effect only with the
// Sort that SetSortMode runs after it. The date queries go through DownloadBuchungsdatum and
// therefore agree with the sort order on what an entry's date is. Beside the list, a map remembers
// which stored IDs belong to an opening entry's ID.
MA_DEFINE_CLASS(TDownloadKontoeintragKartei, TSubKontoeintragKartei)

namespace {

constexpr int16_t kEintragsArtSaldo = 20;

int16_t Vergleiche(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A linked entry sorts under the ID it points to. With equal dates, entry 12 linked to entry 5
// gets key 5 and lands right after entry 5, ahead of entry 7.
int32_t VerknuepfungOderID(TKontoeintrag* entry) {
    return entry->GetLinkedEntryID() != 0 ? entry->GetLinkedEntryID() : entry->GetID();
}

} // namespace

// The booked date wins; the booking date stands in only while the former is 0.
DMYLong DownloadBuchungsdatum(TKontoeintrag* entry) {
    return entry->fGebuchtDatum != 0 ? entry->fGebuchtDatum : entry->fBuchungsdatum;
}

bool IsDownloadValueDated(TKontoeintrag* entry) { return entry->fValutaDatum != 0 && !entry->IsPreNoted(); }

void TDownloadKontoeintragKartei::InitDownloadKontoeintragKartei() {
    InitSubKontoeintragKartei(kKontobuchEintragType, nullptr,
                              TKeySpec{1, 4, static_cast<int16_t>(kKontoeintragRecordLength), true});
    fSortMode = kDownloadSortDatum;
    fCount = 0;
}

int16_t TDownloadKontoeintragKartei::Compare(TMAObject* a, TMAObject* b) {
    auto* x = dynamic_cast<TKontoeintrag*>(a);
    auto* y = dynamic_cast<TKontoeintrag*>(b);
    if (!x || !y)
        return TSubKontoeintragKartei::Compare(a, b);
    return CompareEntries(x, y);
}

// Criteria run from strongest to weakest, and the first difference decides. The closing ID
// comparison gives entries that tie on all else a fixed order.
int16_t TDownloadKontoeintragKartei::CompareEntries(TKontoeintrag* a, TKontoeintrag* b) {
    // Pre-noted bookings are not booked yet: they come last.
    if (a->IsPreNoted() != b->IsPreNoted())
        return a->IsPreNoted() ? 1 : -1;
    // Outside date mode, one entry of kind 20 in the pair is enough to skip kind, status and date
    // and compare by ID alone.
    if (fSortMode != kDownloadSortDatum && (a->GetKind() == kEintragsArtSaldo || b->GetKind() == kEintragsArtSaldo))
        return Vergleiche(a->GetID(), b->GetID());
    if (fSortMode == kDownloadSortArt || fSortMode == kDownloadSortArtUndStatus)
        if (const int16_t c = Vergleiche(a->GetKind(), b->GetKind()))
            return c;
    if (fSortMode == kDownloadSortStatus || fSortMode == kDownloadSortArtUndStatus)
        if (const int16_t c = Vergleiche(a->GetStatus(), b->GetStatus()))
            return c;
    if (const int16_t c = Vergleiche(DownloadBuchungsdatum(a), DownloadBuchungsdatum(b)))
        return c;
    if (const int16_t c = Vergleiche(VerknuepfungOderID(a), VerknuepfungOderID(b)))
        return c;
    return Vergleiche(a->GetID(), b->GetID());
}

// Items count from 1, so item 1 sorts by kind and status and item 4 by date. Any other number
// leaves the current mode and order untouched.
void TDownloadKontoeintragKartei::SetSortItem(int16_t item) {
    static constexpr int16_t kModes[] = {kDownloadSortArtUndStatus, kDownloadSortArt, kDownloadSortStatus,
                                         kDownloadSortDatum};
    if (item < 1 || item > 4)
        return;
    SetSortMode(kModes[item - 1]);
}

void TDownloadKontoeintragKartei::SetSortMode(int16_t mode) {
    fSortMode = mode;
    Sort();
    if (fListView)
        fListView->Invalidate();
}

void TDownloadKontoeintragKartei::Refresh() {
    Sort();
    UpdateViewRowCount();
}

// The list takes its own reference to the entry. fCount can be lower than GetSize(), since
// pre-noted entries are inserted but not counted.
void TDownloadKontoeintragKartei::AddEntry(TKontoeintrag* entry) {
    if (!entry)
        return;
    entry->Retain();
    entry->SetOwnerList(this);
    Insert(entry);
    // Pre-noted bookings are announcements, not turnovers: their marks say
    // they are not counted.
    if (!entry->IsPreNoted())
        ++fCount;
}

// Positions run from 1 to GetSize(). The loops below use the result without a null check, so the
// list must hold nothing but TKontoeintrag objects.
TKontoeintrag* TDownloadKontoeintragKartei::EintragAt(int32_t index) {
    if (index < 1 || index > GetSize())
        return nullptr;
    return dynamic_cast<TKontoeintrag*>(At(index));
}

// An empty list of IDs removes the note for this opening entry; a filled one overwrites the
// earlier note.
void TDownloadKontoeintragKartei::ReplaceOnTakeOver(int32_t openingID, const std::vector<int32_t>& storedIDs) {
    if (storedIDs.empty())
        fReplacedOnTakeOver.erase(openingID);
    else
        fReplacedOnTakeOver[openingID] = storedIDs;
}

std::vector<int32_t> TDownloadKontoeintragKartei::ReplacedBy(int32_t openingID) {
    // Looking up with find keeps a mere query from adding an empty note to the map.
    const auto found = fReplacedOnTakeOver.find(openingID);
    return found == fReplacedOnTakeOver.end() ? std::vector<int32_t>{} : found->second;
}

bool TDownloadKontoeintragKartei::HasBookedEntries() {
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (IsDownloadValueDated(EintragAt(i)))
            return true;
    return false;
}

double TDownloadKontoeintragKartei::SumAmounts() {
    double sum = 0;
    for (int32_t i = 1; i <= GetSize(); ++i) {
        TKontoeintrag* entry = EintragAt(i);
        // Each amount is taken in the entry's own currency and added without conversion; pre-noted
        // entries count too.
        sum += entry->GetBetragSigned(entry->GetWaehrung());
    }
    // Rounding to cents removes binary residue: 0.1 + 0.2 gives 0.30000000000000004, which becomes
    // 0.3.
    return std::round(sum * 100.0) / 100.0;
}

bool TDownloadKontoeintragKartei::HasBookingDate(DMYLong date) { return CountBookingDate(date) > 0; }

int32_t TDownloadKontoeintragKartei::CountBookingDate(DMYLong date) {
    int32_t count = 0;
    for (int32_t i = 1; i <= GetSize(); ++i)
        if (DownloadBuchungsdatum(EintragAt(i)) == date)
            ++count;
    return count;
}

int32_t TDownloadKontoeintragKartei::CountOnLastBookingDate() {
    if (GetSize() == 0)
        return 0;
    // Counts every entry with that date, wherever it stands in the list.
    return CountBookingDate(GetLastBookingDate());
}

// Equal neighbouring dates pass, as does a list with fewer than two entries.
bool TDownloadKontoeintragKartei::IsSortedByBookingDate() {
    for (int32_t i = 2; i <= GetSize(); ++i)
        if (DownloadBuchungsdatum(EintragAt(i)) < DownloadBuchungsdatum(EintragAt(i - 1)))
            return false;
    return true;
}

bool TDownloadKontoeintragKartei::IsUsable() {
    // A list sorted by booking date is usable as it stands; any other
    // non-empty one is too, as the base list counts every list with
    // entries usable.
    return GetSize() > 0;
}

// Goes by position, not by the smallest date: it is the earliest date only while
// IsSortedByBookingDate holds. The same applies to the last date below.
DMYLong TDownloadKontoeintragKartei::GetFirstBookingDate() {
    return GetSize() == 0 ? 0 : DownloadBuchungsdatum(EintragAt(1));
}

DMYLong TDownloadKontoeintragKartei::GetLastBookingDate() {
    return GetSize() == 0 ? 0 : DownloadBuchungsdatum(EintragAt(GetSize()));
}
