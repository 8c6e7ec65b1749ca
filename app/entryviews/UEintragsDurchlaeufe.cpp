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
#include "UZugangRecord.h"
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

// Key 11 of the entry files: the flag word and the booking date. Both
// bounds carry the same flag word, so a range takes exactly the entries
// whose whole flag word is that one.
constexpr int16_t kKeyFlagsDatum = 11;
constexpr int16_t kKeyFlagsDatumLength = 6;
constexpr int32_t kFlagWordOffset = 560;
constexpr int32_t kBuchungsdatumOffset = 528;
constexpr int16_t kFlagWiederholung = static_cast<int16_t>(0x8000);
constexpr int16_t kFlagTerminSammler = 0x4000;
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
    list->InitSubRangeKontoeintragKartei(typeCode, kKeyFlagsDatum, kKeyFlagsDatumLength);
    return list;
}

void SetFlagRange(TSubRangeKontoeintragKartei& list, int16_t flags, DMYLong last)
{
    std::array<uint8_t, kKontoeintragRecordLength> low{};
    std::array<uint8_t, kKontoeintragRecordLength> high{};
    PutRecordInt16(low.data(), kFlagWordOffset, flags);
    PutRecordInt16(high.data(), kFlagWordOffset, flags);
    PutRecordInt32(low.data(), kBuchungsdatumOffset, 0);
    PutRecordInt32(high.data(), kBuchungsdatumOffset, static_cast<int32_t>(last));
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

// The ids of the list's entries, collected first so that the work on them
// does not change the list while it is walked.
std::vector<int32_t> CollectIDs(TSubRangeKontoeintragKartei& list, TIndicatorEvtHandler* indicator, int16_t item)
{
    std::vector<int32_t> ids;
    const int32_t count = list.GetSize();
    StartStep(indicator, item, count);
    list.EachEintrag(
        [](TEntity* entity, void* context) { static_cast<std::vector<int32_t>*>(context)->push_back(entity->GetID()); },
        &ids);
    for (size_t i = 0; i < ids.size(); ++i)
        Step(indicator);
    return ids;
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
        SetFlagRange(*list, kFlagWiederholung, 2147483647);
        const std::vector<int32_t> ids = CollectIDs(*list, indicator, 7);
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
    SetFlagRange(*list, kFlagWiederholung, today);
    CreateDueExecutions(kKontoeintragType, CollectIDs(*list, indicator, 1), today, indicator, 2);

    list->SetEntryFileKind(kKontobuchEintragType);
    SetFlagRange(*list, kFlagWiederholung, today);
    CreateDueExecutions(kKontobuchEintragType, CollectIDs(*list, indicator, 3), today, indicator, 4);

    SetFlagRange(*list, kFlagTerminSammler, today);
    const std::vector<int32_t> collectives = CollectIDs(*list, indicator, 5);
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
