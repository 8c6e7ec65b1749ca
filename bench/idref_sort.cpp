// Sorting an id-reference list: 100,000 ids of an entry-like kind (a
// booking date and a purpose text, many of them equal) sorted by date, then
// text, through Sort (values extracted from the entities, then sorted) and
// FillFrom (from another list), beside std::stable_sort of the same value
// records under the same comparison.
//
// Target: Sort and FillFrom within 3 times the plain stable sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "UIDReferenceList.h"
#include "UIndicator.h"

namespace {

constexpr int32_t kEntries = 100000;
constexpr uint32_t kEntryKind = 0x42454E54; // 'BENT'

// An entry held in memory for the whole run: uses are not counted.
class TBenchEntry : public TEntity {
public:
    void Retain() override {}
    void Release() override {}
    int32_t fDate = 0;
    std::string fPurpose; // Mac Roman
};

std::vector<TBenchEntry*>& Entries()
{
    static std::vector<TBenchEntry*> entries = [] {
        std::mt19937 random(113);
        // Mac Roman: \x8A ä, \x9A ö, \x9F ü, \xA7 ß.
        const char* words[] = {"Miete",   "Strom",     "Gehalt",       "B\x8A" "ckerei", "M\x9F" "ller GmbH",
                               "Stra\xA7" "enbahn", "\x9A" "lwechsel", "Versicherung", "apotheke", "Zinsen"};
        std::vector<TBenchEntry*> made;
        for (int32_t id = 1; id <= kEntries; ++id) {
            auto* entry = new TBenchEntry();
            entry->IEntity(kEntryKind, id, nullptr, kStoredEntityTag, false, false);
            entry->fDate = 20100101 + int32_t(random() % 3650);
            entry->fPurpose = std::string(words[random() % 10]) + " " + std::to_string(random() % 40);
            made.push_back(entry);
        }
        return made;
    }();
    return entries;
}

void EntryValue(TBenchEntry* entry, int16_t field, uint8_t* slot)
{
    if (field == 1) {
        std::memcpy(slot, &entry->fDate, 4);
    } else {
        const size_t length = std::min<size_t>(entry->fPurpose.size(), 63);
        slot[0] = uint8_t(length);
        std::memcpy(slot + 1, entry->fPurpose.data(), length);
    }
}

class TBenchEntryList : public TIDReferenceList {
public:
    TEntity* GetEntityByID(int32_t id, int16_t, int32_t& recordHandle) override
    {
        recordHandle = -1;
        return id >= 1 && id <= kEntries ? Entries()[size_t(id - 1)] : nullptr;
    }
    uint8_t GetFieldSortType(int16_t field) override { return field == 1 ? kSortValueInteger : kSortValueText; }
    void GetSortValue(TEntity* entity, int16_t, const TSortInfo& description, uint8_t* slot) override
    {
        EntryValue(static_cast<TBenchEntry*>(entity), description.field, slot);
    }
    // The progress window without a window.
    TIndicatorEvtHandler* NewSortIndicator(int16_t) override
    {
        auto* indicator = new TIndicatorEvtHandler();
        indicator->InitEvtHandler(nullptr);
        return indicator;
    }
};

TSortInfoArray* DateThenPurpose()
{
    auto* infos = new TSortInfoArray();
    infos->InitSortInfoArray();
    infos->Append({1, kSortValueInteger, 1});
    infos->Append({1, kSortValueText, 2});
    return infos;
}

TBenchEntryList* NewEntryList(bool sorted)
{
    auto* list = new TBenchEntryList();
    list->InitIDReferenceList(kEntryKind, nullptr, false, false, false, 0, 0, TKeySpec{});
    if (sorted)
        list->SetSortInfo(DateThenPurpose());
    return list;
}

// The ids in the order of the entries' creation.
TReferenceArray* UnsortedIDs(TIDReferenceList* list)
{
    TReferenceArray* ids = list->NewReferenceArray();
    std::vector<int32_t> all(kEntries);
    for (int32_t id = 1; id <= kEntries; ++id)
        all[size_t(id - 1)] = id;
    ids->InsertElementsBefore(1, all.data(), kEntries);
    return ids;
}

void BM_IDRefSort(benchmark::State& state)
{
    TBenchEntryList* list = NewEntryList(true);
    for (auto _ : state) {
        state.PauseTiming();
        list->SetReferences(UnsortedIDs(list));
        state.ResumeTiming();
        list->Sort();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    list->Free();
}
BENCHMARK(BM_IDRefSort)->Unit(benchmark::kMillisecond);

void BM_IDRefFillFrom(benchmark::State& state)
{
    TBenchEntryList* source = NewEntryList(false);
    source->SetReferences(UnsortedIDs(source));
    TBenchEntryList* list = NewEntryList(true);
    for (auto _ : state)
        list->FillFrom(source);
    state.SetItemsProcessed(state.iterations() * kEntries);
    list->Free();
    source->Free();
}
BENCHMARK(BM_IDRefFillFrom)->Unit(benchmark::kMillisecond);

// The same value records, extracted beforehand, sorted by std::stable_sort
// under the same comparison.
void BM_StableSortOfValueRecords(benchmark::State& state)
{
    using Record = std::array<uint8_t, 2 * kSortSlotSize>;
    std::vector<Record> records(kEntries);
    for (int32_t k = 0; k < kEntries; ++k) {
        records[size_t(k)] = {};
        EntryValue(Entries()[size_t(k)], 1, records[size_t(k)].data());
        EntryValue(Entries()[size_t(k)], 2, records[size_t(k)].data() + kSortSlotSize);
    }
    TSortInfoArray* infos = DateThenPurpose();
    auto* values = new TSortValueArray();
    values->InitSortValueArray(2);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Record> work = records;
        state.ResumeTiming();
        std::stable_sort(work.begin(), work.end(), [&](const Record& a, const Record& b) {
            return values->CompareValues(a.data(), b.data(), infos) < 0;
        });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    values->Free();
    infos->Free();
}
BENCHMARK(BM_StableSortOfValueRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
