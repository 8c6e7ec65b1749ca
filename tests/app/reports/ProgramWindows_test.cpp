// Every window the program's lists and records name is a 'view' of the
// program's own resource file: the list, alternate list and chooser windows
// of each list class, and the editor, alternate editor and embedded list
// views of each record class. A missing one fails only when the user opens
// it, so they are all asked here at once. The windows still being built are
// listed once as known gaps; a gap that lands fails the test until it
// leaves the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "UBank.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFremdkonto.h"
#include "UFremdkontoKartei.h"
#include "UKategorie.h"
#include "UKategorieAutoItem.h"
#include "UKategorieKartei.h"
#include "UKontobuch.h"
#include "UKontoeintrag.h"
#include "UKontoeintragKategorie.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragMeldesatz.h"
#include "USicht.h"
#include "UUser.h"
#include "UUserKartei.h"
#include "UWaehrung.h"
#include "resources/ResourceManager.h"

namespace programwindowstest {

constexpr res::ResType kView = 0x76696577; // 'view'

// Windows the program names that are not built yet: each leaves this table
// when its window lands.
const std::map<int16_t, const char*> kKnownGaps = {
};

struct NamedWindow {
    std::string owner;
    int16_t id;
};

// The windows of a list class: list, alternate list and chooser.
template <class List>
void AddListWindows(std::vector<NamedWindow>& windows, const char* name)
{
    auto* list = new List();
    for (int16_t id : {list->GetListWindowID(), list->GetListWindowAltID(), list->GetChooserWindowID()})
        if (id > 0)
            windows.push_back({name, id});
    list->Free();
}

// The windows of a record: editor, alternate editor and embedded list view;
// `prepare` gives the record the state that chooses its windows.
template <class Record>
void AddRecordWindows(std::vector<NamedWindow>& windows, const std::string& name,
                      const std::function<void(Record&)>& prepare = {})
{
    auto* record = new Record();
    if (prepare)
        prepare(*record);
    for (int16_t id : {record->GetStrListID(), record->GetEditViewID(), record->GetListViewID()})
        if (id > 0)
            windows.push_back({name, id});
    record->Free();
}

std::vector<NamedWindow> ProgramWindows()
{
    std::vector<NamedWindow> windows;
    AddListWindows<TBankByBLZKartei>(windows, "TBankByBLZKartei");
    AddListWindows<TBankByNameKartei>(windows, "TBankByNameKartei");
    AddListWindows<TBankBySitzKartei>(windows, "TBankBySitzKartei");
    AddListWindows<TBankByBICKartei>(windows, "TBankByBICKartei");
    AddListWindows<TEigenkontoKartei>(windows, "TEigenkontoKartei");
    AddListWindows<TFremdkontoByIDNameKartei>(windows, "TFremdkontoByIDNameKartei");
    AddListWindows<TFremdkontoByNameKartei>(windows, "TFremdkontoByNameKartei");
    AddListWindows<TFremdkontoByBankcodeKartei>(windows, "TFremdkontoByBankcodeKartei");
    AddListWindows<TKategorieKartei>(windows, "TKategorieKartei");
    AddListWindows<TSubKategorieKartei>(windows, "TSubKategorieKartei");
    AddListWindows<TKategorieHierKartei>(windows, "TKategorieHierKartei");
    AddListWindows<TWaehrungKartei>(windows, "TWaehrungKartei");
    AddListWindows<TSubRangeKontoeintragKartei>(windows, "TSubRangeKontoeintragKartei");
    AddListWindows<TSubRangeIDKontoeintragKartei>(windows, "TSubRangeIDKontoeintragKartei");
    AddListWindows<TVorlageChooserKartei>(windows, "TVorlageChooserKartei");
    AddListWindows<TVorlageInMenueKartei>(windows, "TVorlageInMenueKartei");
    AddListWindows<TVorlageKartei>(windows, "TVorlageKartei");
    AddListWindows<TKontobuchkartei>(windows, "TKontobuchkartei");
    AddListWindows<TSichtKartei>(windows, "TSichtKartei");
    AddListWindows<TUserKartei>(windows, "TUserKartei");

    AddRecordWindows<TBank>(windows, "TBank");
    AddRecordWindows<TEigenkonto>(windows, "TEigenkonto");
    AddRecordWindows<TFremdkonto>(windows, "TFremdkonto");
    AddRecordWindows<TKategorie>(windows, "TKategorie");
    AddRecordWindows<TKontoeintragKategorie>(windows, "TKontoeintragKategorie");
    AddRecordWindows<TKategorieAutoItem>(windows, "TKategorieAutoItem");
    AddRecordWindows<TWaehrung>(windows, "TWaehrung");
    AddRecordWindows<TSicht>(windows, "TSicht");
    AddRecordWindows<TUser>(windows, "TUser");
    // Each kind of entry has an editor of its own; the kinds without one
    // answer none.
    for (int16_t kind = 1; kind <= 30; ++kind)
        AddRecordWindows<TKontoeintrag>(windows, "TKontoeintrag of kind " + std::to_string(kind),
                                        [kind](TKontoeintrag& entry) { entry.fEintragsart = kind; });
    for (int16_t art : {kMeldeartWaren, kMeldeartKapital, kMeldeartDienstleistung})
        AddRecordWindows<TKontoeintragMeldesatz>(windows, "TKontoeintragMeldesatz",
                                                 [art](TKontoeintragMeldesatz& record) { record.fMeldeart = art; });
    return windows;
}

TEST(ProgramWindows, EveryWindowOfTheListsAndRecordsIsAViewOfTheProgramsResources)
{
    const int16_t current = res::CurResFile();
    const int16_t file = res::OpenResFile(ZENTAVO_APP_RESOURCE_FILE);
    ASSERT_GT(file, 0) << ZENTAVO_APP_RESOURCE_FILE;
    res::UseResFile(file);
    std::set<int16_t> named;
    for (const NamedWindow& window : ProgramWindows()) {
        named.insert(window.id);
        const bool present = res::Get1Resource(kView, window.id) != nullptr;
        const auto gap = kKnownGaps.find(window.id);
        if (gap == kKnownGaps.end())
            EXPECT_TRUE(present) << window.owner << " names view " << window.id << ", which the program lacks";
        else
            EXPECT_FALSE(present) << "view " << window.id << " (" << gap->second
                                  << ") has landed: take it out of the known gaps";
    }
    for (const auto& [id, what] : kKnownGaps)
        EXPECT_TRUE(named.count(id)) << "the gap " << id << " (" << what << ") is named by no list or record";
    res::UseResFile(current);
}

} // namespace programwindowstest
