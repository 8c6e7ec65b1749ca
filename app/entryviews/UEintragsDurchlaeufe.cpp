#include "UEintragsDurchlaeufe.h"

#include <array>
#include <memory>
#include <vector>

#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UIndicator.h"
#include "UKontoabgleich.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragServices.h"
#include "UNumbers.h"
#include "UZentavoNeighbours.h"
#include "resources/ResourceManager.h"

namespace {

class TZentavoEntryPasses final : public EntryPasses {
public:
    void ReconcileRepeatingEntries(TZentavoDatabase&, TIndicatorEvtHandler* indicator) override
    {
        RecalcEntries(indicator);
    }
    void CreateDueExecutionsAndCheckCollectives(TZentavoDatabase&, TIndicatorEvtHandler* indicator) override
    {
        RecalcBalances(indicator);
    }
};

// Key 11 of the entry files orders the entries by their flag word, then
// their booking date. The word's low bits (the highlighting) do not keep an
// entry from a pass, so a range takes every word with the pass's bit set
// and the other pass's bit clear, and each entry is tested once more.
constexpr uint16_t kFlagWiederholung = 0x8000;
constexpr uint16_t kFlagTerminSammler = 0x4000;
constexpr int16_t kRecalcTexts = 2313;

struct ListFree {
    void operator()(TSubRangeKontoeintragKartei* list) const { list->Free(); }
};
using OwnedList = std::unique_ptr<TSubRangeKontoeintragKartei, ListFree>;

struct EntityRelease {
    void operator()(TEntity* entity) const { ReleaseEntity(entity); }
};
template <typename T>
using Held = std::unique_ptr<T, EntityRelease>;

OwnedList NewFlagList(uint32_t typeCode)
{
    OwnedList list(new TSubRangeKontoeintragKartei());
    list->InitSubRangeKontoeintragKartei(typeCode, kKontoeintragKeyFlagsBuchungsdatum,
                                         kKontoeintragKeyFlagsBuchungsdatumLength);
    return list;
}

// Which entries a pass takes: the flag it looks for, the last booking date.
struct Auswahl {
    uint16_t flag;
    DMYLong last;
    bool Takes(const TKontoeintrag& entry) const
    {
        const bool repeating = entry.fWiederholung, scheduled = entry.fTerminSammelKennung;
        const bool flagged = flag == kFlagWiederholung ? repeating && !scheduled : scheduled && !repeating;
        return flagged && entry.fBuchungsdatum <= last;
    }
};

void SetFlagRange(TSubRangeKontoeintragKartei& list, const Auswahl& auswahl)
{
    const uint16_t other = auswahl.flag == kFlagWiederholung ? kFlagTerminSammler : kFlagWiederholung;
    const uint16_t highest = static_cast<uint16_t>(0xFFFF & ~other);
    std::array<uint8_t, kKontoeintragRecordLength> low{};
    std::array<uint8_t, kKontoeintragRecordLength> high{};
    MakeFlagsBuchungsdatumKey(low.data(), auswahl.flag, 0);
    MakeFlagsBuchungsdatumKey(high.data(), highest, static_cast<int32_t>(auswahl.last));
    list.SetBereich(low.data(), high.data());
}

// Shows the step's text and a range over `count` items.
void StartStep(TIndicatorEvtHandler* indicator, int16_t item, int32_t count)
{
    if (indicator == nullptr)
        return;
    indicator->SetMessage(res::GetIndString(kRecalcTexts, item), true);
    indicator->SetRange(0, 0, count, true);
}

void Step(TIndicatorEvtHandler* indicator)
{
    if (indicator != nullptr)
        indicator->StepForward(true);
}

// The ids of the entries of the list the pass takes, collected first so
// that the work on them does not change the list while it is walked.
std::vector<int32_t> CollectIDs(TSubRangeKontoeintragKartei& list, const Auswahl& auswahl,
                                TIndicatorEvtHandler* indicator, int16_t item)
{
    SetFlagRange(list, auswahl);
    struct Walk {
        const Auswahl& auswahl;
        TIndicatorEvtHandler* indicator;
        std::vector<int32_t> ids;
    } walk{auswahl, indicator, {}};
    StartStep(indicator, item, list.GetSize());
    list.EachEintrag(
        [](TEntity* entity, void* context) {
            auto& w = *static_cast<Walk*>(context);
            if (auto* entry = dynamic_cast<TKontoeintrag*>(entity); entry && w.auswahl.Takes(*entry))
                w.ids.push_back(entry->GetID());
            Step(w.indicator);
        },
        &walk);
    return walk.ids;
}

void CreateDueExecutions(uint32_t typeCode, const std::vector<int32_t>& ids, DMYLong today,
                         TIndicatorEvtHandler* indicator, int16_t item)
{
    StartStep(indicator, item, static_cast<int32_t>(ids.size()));
    for (const int32_t id : ids) {
        if (Held<TKontoeintrag> entry{GetKontoeintragByID(typeCode, id)})
            entry->CreateDueInstances(true, today);
        Step(indicator);
    }
}

// A scheduled collective whose day has come stays a collective when the
// account keeps collectives of its size (SEPA ones, or any sent online),
// else it is dissolved into its members.
void CheckCollective(int32_t id)
{
    Held<TKontoeintrag> collective{GetKontoeintragByID(kKontobuchEintragType, id)};
    if (!collective)
        return;
    std::unique_ptr<TSammlerList, void (*)(TSammlerList*)> members(collective->GetSammlerMitglieder(),
                                                                   [](TSammlerList* list) {
                                                                       if (list != nullptr)
                                                                           list->Free();
                                                                   });
    const int32_t count = members ? members->GetSize() : 0;
    bool keep = true;
    const int16_t status = collective->GetStatus();
    if (count > 0 && (status == 4 || status == 2)) {
        const int32_t accountID = collective->GetEigenkontoID();
        if (Held<TEigenkonto> account{accountID != 0 ? GetEigenkontoByID(accountID) : nullptr}) {
            bool sepa = false;
            if (Held<TEntity> first{members->GetEntity(1, 0)}) {
                auto* entry = dynamic_cast<TKontoeintrag*>(first.get());
                sepa = entry != nullptr &&
                       (IsSepaUeberweisung(entry->GetKind(), entry->GetAuftragsart()) || entry->GetKind() == 11);
            }
            if (sepa || status == 4)
                keep = account->ReachesAnzahlschwelle(count, sepa);
        }
    }
    if (keep) {
        collective->fTerminSammelKennung = false;
        collective->Save(nullptr, 0);
        return;
    }
    // The members are taken first: each one that leaves the collective
    // leaves the list of its members too.
    std::vector<Held<TEntity>> leaving;
    for (int32_t index = 1; index <= count; ++index)
        leaving.emplace_back(members->GetEntity(index, 0));
    int32_t newCollector = collective->GetSammlerID();
    for (const Held<TEntity>& entity : leaving)
        if (auto* member = dynamic_cast<TKontoeintrag*>(entity.get()))
            member->ModifyStoredRecord(
                [](TKontoeintrag* changed, void* argument) { changed->fSammlerID = *static_cast<int32_t*>(argument); },
                &newCollector);
    collective->Delete();
}

// Ends the bulk update whatever way the pass ends.
struct BulkUpdate {
    BulkUpdate() { BeginBulkUpdate(); }
    ~BulkUpdate() { EndBulkUpdate(); }
    BulkUpdate(const BulkUpdate&) = delete;
    BulkUpdate& operator=(const BulkUpdate&) = delete;
};

} // namespace

void RecalcEntries(TIndicatorEvtHandler* indicator)
{
    {
        OwnedList list = NewFlagList(kKontobuchEintragType);
        const std::vector<int32_t> ids = CollectIDs(*list, {kFlagWiederholung, 2147483647}, indicator, 7);
        StartStep(indicator, 8, static_cast<int32_t>(ids.size()));
        for (const int32_t id : ids) {
            Held<TKontoeintrag> entry{GetKontoeintragByID(kKontobuchEintragType, id)};
            if (entry && (entry->GetKind() == 8 || entry->GetKind() == 7) && !entry->HasGegenbuchung() &&
                entry->fVerwendungszweckPlatzhalter.Anzahl == 0)
                entry->AutoReconcile();
            Step(indicator);
        }
    }
    // Its caches hold entries of this pass; the next use starts afresh.
    ReleaseAbgleichHelper();
}

void RecalcBalances(TIndicatorEvtHandler* indicator)
{
    const DMYLong today = Today();
    BulkUpdate bulk;
    OwnedList list = NewFlagList(kKontoeintragType);
    const Auswahl due{kFlagWiederholung, today};
    CreateDueExecutions(kKontoeintragType, CollectIDs(*list, due, indicator, 1), today, indicator, 2);

    list->SetEntryFileKind(kKontobuchEintragType);
    CreateDueExecutions(kKontobuchEintragType, CollectIDs(*list, due, indicator, 3), today, indicator, 4);

    const std::vector<int32_t> collectives = CollectIDs(*list, {kFlagTerminSammler, today}, indicator, 5);
    StartStep(indicator, 6, static_cast<int32_t>(collectives.size()));
    for (const int32_t id : collectives) {
        CheckCollective(id);
        Step(indicator);
    }
}

EntryPasses& ProgramEntryPasses()
{
    static TZentavoEntryPasses passes;
    return passes;
}
