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
