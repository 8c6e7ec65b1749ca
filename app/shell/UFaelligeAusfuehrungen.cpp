#include "UFaelligeAusfuehrungen.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "UIndicator.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragServices.h"
#include "UMainDBWindow.h"
#include "UNumbers.h"
#include "UZentavoDatabase.h"
#include "UZentavoNeighbours.h"
#include "resources/ResourceManager.h"

namespace {

constexpr int16_t kRecalcTexts = 2313;
// The repeat flag alone sets bit 15 of the flag word, the scheduled
// collective flag bit 14; the word's other bits (the highlighting) do not
// keep an entry from its executions.
constexpr uint16_t kWiederholungBit = 0x8000;
constexpr uint16_t kOhneTerminSammelBit = 0xBFFF;

struct ListFree {
    void operator()(TSubRangeKontoeintragKartei* list) const { list->Free(); }
};

struct EntryRelease {
    void operator()(TKontoeintrag* entry) const { ReleaseEntity(entry); }
};

struct Collect {
    DMYLong today;
    std::vector<int32_t> ids;
};

void CollectDue(TEntity* entity, void* context)
{
    auto* collect = static_cast<Collect*>(context);
    auto* entry = static_cast<TKontoeintrag*>(entity);
    if (entry->fWiederholung && !entry->fTerminSammelKennung && entry->fBuchungsdatum <= collect->today)
        collect->ids.push_back(entry->GetID());
}

void Message(TIndicatorEvtHandler* indicator, int16_t item, std::size_t count)
{
    if (indicator == nullptr)
        return;
    indicator->SetMessage(res::GetIndString(kRecalcTexts, item), true);
    indicator->SetRange(0, 0, static_cast<int32_t>(count), true);
}

// The ids of the file's repeating entries due by today are taken first, so
// that the list does not change under the walk; each entry, loaded again,
// makes its executions up to today and stores them.
void CreateDueExecutions(uint32_t typeCode, DMYLong today, TIndicatorEvtHandler* indicator, int16_t firstText)
{
    std::unique_ptr<TSubRangeKontoeintragKartei, ListFree> list(new TSubRangeKontoeintragKartei());
    list->InitSubRangeKontoeintragKartei(typeCode, kKontoeintragKeyFlagsBuchungsdatum,
                                         kKontoeintragKeyFlagsBuchungsdatumLength);
    std::array<uint8_t, kKontoeintragRecordLength> low{};
    std::array<uint8_t, kKontoeintragRecordLength> high{};
    MakeFlagsBuchungsdatumKey(low.data(), kWiederholungBit, 0);
    MakeFlagsBuchungsdatumKey(high.data(), kOhneTerminSammelBit, static_cast<int32_t>(today));
    list->SetBereich(low.data(), high.data());
    Message(indicator, firstText, static_cast<std::size_t>(list->GetSize()));
    Collect collect{today, {}};
    list->EachEintrag(&CollectDue, &collect);
    Message(indicator, static_cast<int16_t>(firstText + 1), collect.ids.size());
    for (const int32_t id : collect.ids) {
        if (const std::unique_ptr<TKontoeintrag, EntryRelease> entry{GetKontoeintragByID(typeCode, id)})
            entry->CreateDueInstances(true, today);
        if (indicator != nullptr)
            indicator->StepForward(true);
    }
}

class Passes final : public EntryPasses {
public:
    void CreateDueExecutionsAndCheckCollectives(TZentavoDatabase&, TIndicatorEvtHandler* indicator) override
    {
        const DMYLong today = Today();
        CreateDueExecutions(kKontoeintragType, today, indicator, 1);
        CreateDueExecutions(kKontobuchEintragType, today, indicator, 3);
    }
};

} // namespace

EntryPasses& FaelligeAusfuehrungenPasses()
{
    static Passes passes;
    return passes;
}

void MakeDueExecutionsSinceLastRun()
{
    TZentavoDatabase* database = CurrentZentavoDatabase();
    if (database == nullptr || !database->IsOpen())
        return;
    if (auto* window = dynamic_cast<TMainDBWindow*>(database->fMainWindow))
        window->CatchUpDay(false);
}
