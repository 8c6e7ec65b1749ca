// The pending-order hierarchy: SEPA-file orders (way -2) first, balance
// queries first among the kinds, dates ascending, one group per currency,
// and entries in the order they were added at the last level.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "UAusfuehrHierItem.h"
#include "UWaehrungCode.h"

namespace bridge_hier_test {

// Builds the tree from a list of short specs and reads it back as a line of names. Add turns a
// spec into an entry, notes its name and files it in fTree; Order translates the entries that the
// tree hands out into names again, which works because they are the same pointers. The entries
// stay the fixture's property, also when a list or the tree is freed.
struct Spec {
    const char* name;
    int16_t way, kind, orderType;
    int32_t account, date;
    WaehrungCode currency;
};

class Hierarchy : public ::testing::Test {
protected:
    // The tree goes first, as it still points to the entries.
    void TearDown() override
    {
        if (fTree != nullptr)
            fTree->Free();
        for (auto* entry : fEntries)
            ReleaseEntity(entry);
    }
    // The values are set before AddEntry, because the tree places the entry by them.
    void Add(const Spec& s)
    {
        auto* entry = ausfuehrungtest::NewTestEntry(nullptr, s.kind, s.orderType);
        entry->fStatus = s.way;
        entry->fEigenkontoID = s.account;
        entry->fAusfuehrungsdatum = s.date;
        entry->SetWaehrung(s.currency);
        fEntries.push_back(entry);
        fNames[entry] = s.name;
        fTree->AddEntry(entry);
    }
    std::string Order(const std::vector<TKontoeintrag*>& entries)
    {
        std::string out;
        for (TKontoeintrag* entry : entries)
            out += (out.empty() ? "" : " ") + fNames[entry];
        return out;
    }
    // Made anew for each test by the member initialiser.
    TAusfuehrHierItemList* fTree = NewAusfuehrHierarchie();
    std::vector<ausfuehrungtest::TestEntry*> fEntries;
    std::map<TKontoeintrag*, std::string> fNames;
};

TEST_F(Hierarchy, GroupsSortAsTheRunNeedsThemAndEntriesKeepTheirOrder)
{
    const WaehrungCode EUR = kWaehrungEUR, USD = TextToWaehrungCode("USD");
    // Added out of order on purpose: file-a comes after file-b but has account 5 against 7, so it
    // moves ahead.
    const std::vector<Spec> specs = {
        {"online-transfer", 4, 2, 1, 7, 0, EUR},
        {"online-dated-late", 4, 2, 4, 7, 20260301, EUR},
        {"online-dated-early", 4, 2, 4, 7, 20260201, EUR},
        {"online-query", 4, 20, 0, 7, 0, EUR},
        {"file-b", 2, 9, 34, 7, 0, EUR},
        {"forms", 1, 2, 1, 7, 0, EUR},
        {"dta-usd", 2, 2, 1, 7, 0, USD},
        {"dta-eur", 2, 2, 1, 7, 0, EUR},
        {"file-a", 2, 9, 35, 5, 0, EUR},
        {"other-account", 4, 2, 1, 3, 0, EUR},
        {"online-transfer-2", 4, 2, 1, 7, 0, EUR},
        {"not-online", 3, 20, 0, 7, 0, EUR},
    };
    for (const Spec& s : specs)
        Add(s);
    // SEPA-file orders (way 2, SEPA order type) form way -2, ahead of all.
    EXPECT_EQ(Order(FlatEntries(fTree)),
              "file-a file-b forms dta-eur dta-usd not-online other-account online-query online-transfer "
              "online-transfer-2 online-dated-early online-dated-late");
    std::vector<int32_t> ways;
    // Positions in these lists count from 1.
    for (int32_t i = 1; i <= fTree->GetSize(); ++i)
        ways.push_back(static_cast<TAusfuehrHierItem*>(fTree->At(i))->fKey);
    EXPECT_EQ(ways, (std::vector<int32_t>{-2, 1, 2, 3, 4}));

    // One currency group per payment file: two groups under way 2.
    int groups = 0;
    // Items are found by key, not by position. The void pointer carries the counter into the
    // callback, which cannot capture it.
    fTree->FindItem(2)->fChildren->EachItemOfLevel(
        kHierWaehrung, [](TAusfuehrHierItem*, void* n) { ++*static_cast<int*>(n); }, &groups);
    EXPECT_EQ(groups, 2);

    // The run gets one list per own account of a way.
    std::vector<std::string> lists;
    // Way 4 holds accounts 3 and 7, so two lists arrive, account 3 first.
    AusfuehrHierAdapter(fTree->FindItem(4)->fChildren).EachKontoList([&](const std::vector<TKontoeintrag*>& list) {
        lists.push_back(Order(list));
    });
    EXPECT_EQ(lists, (std::vector<std::string>{"other-account", "online-query online-transfer online-transfer-2 "
                                                                "online-dated-early online-dated-late"}));
    TList* flat = fTree->FindItem(3)->fChildren->GetFlatList();
    EXPECT_EQ(flat->GetSize(), 1);
    // Frees the list only; its entry is released in TearDown.
    flat->Free();
}

TEST_F(Hierarchy, AnEntryWithoutAKeyIsNotFiled)
{
    // A list set up with 77 gives AddEntry no key to file by, so it stays empty.
    TAusfuehrHierItemList* odd = static_cast<TAusfuehrHierItemList*>(NewObjectOfClass(&TAusfuehrHierItemList::ClassRef()));
    odd->InitAusfuehrHierItemList(nullptr, 77);
    auto* entry = ausfuehrungtest::NewTestEntry(nullptr, 2, 1);
    fEntries.push_back(entry);
    odd->AddEntry(entry);
    // The entry is dropped silently, without a failure.
    EXPECT_EQ(odd->GetSize(), 0);
    odd->Free();
}

} // namespace bridge_hier_test
