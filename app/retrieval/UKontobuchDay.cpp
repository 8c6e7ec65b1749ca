#include "UKontobuchDay.h"

#include <climits>
#include <cstring>

#include "UCTreeDatabase.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"

MA_DEFINE_CLASS(TKontobuchDayKartei, TSubKontoeintragKartei)

void TKontobuchDayKartei::InitKontobuchDayKartei(TEigenkonto* account, DMYLong date)
{
    // The base frees the list when its set-up fails.
    InitSubEntityList(kKontobuchEintragType, nullptr, false, true, true, 0, 0,
                      TKeySpec{kKontoeintragKeyKontoSammlerDatum, 12, kKontoeintragRecordLength, true});
    fFileNo = kKontobuchEintragFile;
    fKeyFileNo = kKontobuchEintragFile;
    uint8_t key[kKontoeintragRecordLength] = {};
    MakeKontoSammlerDatumKey(key, account ? account->GetID() : 0, 0, date, 0);
    try {
        SetKeyRecord(key);
        if (gCurrentDatabase)
            Refresh();
    } catch (...) {
        Free();
        throw;
    }
}

namespace {

int32_t SequenceOf(TKontoeintrag* entry)
{
    // A record stored without a sequence number is ordered by its id.
    return entry->GetPosition() != 0 ? entry->GetPosition() : entry->GetID();
}

} // namespace

// A kept list inserts every loaded entry at the place Compare finds; the
// base compares the objects' addresses, which would give the day an order
// of the heap's choosing. The day book's order is the stored order: on it
// rests which balance counts as the day's first, and so which one is kept.
int16_t TKontobuchDayKartei::Compare(TMAObject* a, TMAObject* b)
{
    auto* x = dynamic_cast<TKontoeintrag*>(a);
    auto* y = dynamic_cast<TKontoeintrag*>(b);
    if (!x || !y)
        return TSubKontoeintragKartei::Compare(a, b);
    const int32_t sx = SequenceOf(x), sy = SequenceOf(y);
    if (sx != sy)
        return sx < sy ? -1 : 1;
    return x->GetID() < y->GetID() ? -1 : (x->GetID() > y->GetID() ? 1 : 0);
}

MA_DEFINE_CLASS(TKontobuchDay, TUnsortedKontoeintragList)

void TKontobuchDay::InitKontobuchDay(TEigenkonto* account, bool keepFirstBalance, DMYLong date)
{
    fDay = date;
    fBookedCount = 0;
    fSkippedCount = 0;
    fHeldBalances = nullptr;
    fHighestSequence = 0;
    fNoCorrections = true;
    InitUnsortedKontoeintragList();

    auto* dayList = new TKontobuchDayKartei();
    FailNil(dayList);
    dayList->InitKontobuchDayKartei(account, date);
    try {
        const int32_t count = dayList->GetSize();
        for (int32_t i = 1; i <= count; ++i) {
            auto* entry = static_cast<TKontoeintrag*>(dayList->GetEntity(i, 0));
            if (!entry)
                continue;
            const int32_t sequence = entry->GetPosition();
            if (sequence != INT32_MAX && sequence > fHighestSequence)
                fHighestSequence = sequence;
            const int16_t kind = entry->GetKind();
            if (kind == kArtSammler || kind == kArtKontoauszug)
                fNoCorrections = false;
            if (entry->IsGebuchterUmsatz()) {
                Add(entry);
                ++fBookedCount;
            } else if (kind == kArtSaldo) {
                if (fBookedCount == 0 && keepFirstBalance) {
                    // The day's opening balance stays, first in the day.
                    keepFirstBalance = false;
                    try {
                        entry->StorePosition(1);
                    } catch (...) {
                        ReleaseEntity(entry);
                        throw;
                    }
                    ReleaseEntity(entry);
                } else {
                    if (!fHeldBalances) {
                        auto* held = new TUnsortedKontoeintragList();
                        if (!held)
                            ReleaseEntity(entry);
                        FailNil(held);
                        held->InitUnsortedKontoeintragList();
                        fHeldBalances = held;
                    }
                    fHeldBalances->Add(entry);
                }
            } else {
                ++fSkippedCount;
                ReleaseEntity(entry);
            }
        }
    } catch (...) {
        dayList->Free();
        throw;
    }
    dayList->Free();
}

void TKontobuchDay::DeleteHeldBalanceEntries()
{
    if (!fHeldBalances)
        return;
    const int32_t count = fHeldBalances->GetSize();
    for (int32_t i = 1; i <= count; ++i)
        static_cast<TKontoeintrag*>(fHeldBalances->At(i))->Delete();
    fHeldBalances->Free();
    fHeldBalances = nullptr;
}

void TKontobuchDay::Free()
{
    if (fHeldBalances) {
        fHeldBalances->Free();
        fHeldBalances = nullptr;
    }
    TUnsortedKontoeintragList::Free();
}

TKontoeintrag* TKontobuchDay::EntryAt(int32_t index) { return static_cast<TKontoeintrag*>(At(index)); }
