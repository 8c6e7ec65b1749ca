// Applying the category rules: for each entry the categories of all rules
// whose saved view accepts the entry are collected in priority order, and
// the entry gets a split line per category with the amount the category's
// own split rule computes. Mode 1 replaces existing split lines, mode 2
// leaves entries with split lines alone, mode 3 recomputes the lines of
// matching categories and adds the others.
//
// One entry's deletions and new split lines are one store scope, so an
// entry never ends with fewer categories than it had because a write in
// between failed. Run without the options dialog (the reconciliation's
// adoption), mode 1 keeps an entry's split lines unless a rule's category
// was collected for it: what a user gave a booking before is not lost to
// rules that say nothing about it.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "UCommand.h"
#include "UList.h"
#include "UObject.h"

class TEntityList;
class TEntityTextGridView;
class TIndicatorEvtHandler;
class TKategorie;
class TKontoeintrag;
class TSicht;

inline constexpr int16_t kKategorieAutoItemCommand = 2347;
inline constexpr int16_t kKategorieAutoItemOptionsView = 2509;

// The categories collected for one entry, by ascending priority; the list
// holds one use of each.
class TKategorieAddItemList : public TSortedList {
    MA_DECLARE_CLASS(TKategorieAddItemList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    void Insert(TMAObject* element) override;
    void Free() override;
    virtual void InitKategorieAddItemList();
};

class TKategorieAutoItemController : public TMAObject {
    MA_DECLARE_CLASS(TKategorieAutoItemController)
public:
    void Free() override;

    virtual void InitKategorieAutoItemController(int16_t mode);
    virtual void ApplyToEntityList(TEntityList* list, bool showProgress);
    virtual void ApplyToList(TList* entries, bool showProgress);
    virtual void ApplyToEntry(TKontoeintrag* entry);
    virtual void NewProgressIndicator();
    virtual void TestRule(int32_t kategorieID, int32_t sichtID);
    virtual void ApplyCategories(TKategorieAddItemList* categories);
    virtual void AddSplit(TKategorie* category);

    int16_t fMode = 2;
    // Set when the user chose the mode in the options dialog: then mode 1
    // deletes split lines also of entries no rule matches.
    bool fAsked = false;
    int32_t fLastKategorieID = 0;
    TKontoeintrag* fEntry = nullptr;
    TKategorieAddItemList* fCategories = nullptr;
    TIndicatorEvtHandler* fProgress = nullptr;

private:
    template <class Each>
    void ApplyEach(int32_t count, bool showProgress, TView* bulkView, Each&& each);
    TSicht* SichtOf(int32_t id);
    TKategorie* KategorieOf(int32_t id);

    // (category id, saved-view id) of every rule, by category id; read once.
    std::vector<std::pair<int32_t, int32_t>> fRules;
    // Views and categories looked up once per controller (nil: gone); each
    // holds one use until the controller is freed.
    std::map<int32_t, TSicht*> fSichten;
    std::map<int32_t, TKategorie*> fKategorien;
};

class TKategorieAutoItemCommand : public TCommand {
    MA_DECLARE_CLASS(TKategorieAutoItemCommand)
public:
    void DoIt() override;

    virtual void InitKategorieAutoItemCommand(int16_t command, TEntityTextGridView* listView, int16_t threshold);
    // The options dialog (view 2509); false when it was not left with OK.
    virtual bool AskOptions();

    TEntityTextGridView* fListView = nullptr;
    bool fSelectedOnly = false;
    int16_t fThreshold = 200;
    int16_t fMode = 2;
};

// Installs the controller behind the reconciliation's rule application and
// the entry lists' command 2347.
void InitUKategorieAutoItemController();
