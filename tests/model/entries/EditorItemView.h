// An entry editor as a table of items by four-character identifier: what
// the entry puts into the editor can be read back and changed as a user
// would, without the editor's windows. Only the items it was made with
// exist; the others are missing, as in an editor whose layout lacks them.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "UKontoeintragEditorView.h"
#include "UKontoeintragServices.h"
#include "UView.h"

namespace entrytest {

// Packs the first character into the highest byte: Id("DGBH") is 0x44474248. Going through uint8_t
// keeps characters above 0x7F from being sign-extended over the other bytes. The string must have
// at least four characters; further ones are ignored.
constexpr uint32_t Id(const char* code)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint8_t>(code[3]);
}

// One struct serves every kind of item. Each accessor pair has a field of its own and nothing is
// converted between them, so a number set with SetItemValue does not appear in GetItemText.
struct FakeItem {
    std::string text;
    int32_t value = 0;
    double number = 0;
    bool flag = false;
    bool dimmed = false;
    bool shown = true;
    bool enabled = true;
    int16_t popupIndex = 0;
    int16_t menuID = 0;
    WaehrungCode currency = kWaehrungEUR;
    // Used by the amount accessors only, apart from `number`, which SetItemDouble writes.
    double cents = 0;
    // Kept in order of arrival, so a test can check the sequence as well as the presence of
    // events.
    std::vector<int16_t> events;
};

// Every item identifier an entry editor may have.
inline const std::vector<uint32_t>& AllEditorItems()
{
    // Built on the first call and shared from then on, which lets the default arguments below hand
    // it out by reference.
    static const std::vector<uint32_t> items = {
        Id("PFKT"), Id("PFOR"), Id("PTSL"), Id("SHNO"), Id("VZCK"), Id("DMBT"), Id("DMTX"), Id("DANL"),
        Id("DPAF"), Id("DSAF"), Id("DSSK"), Id("DGBH"), Id("DWER"), Id("DAUS"), Id("DTRM"), Id("DBTM"),
        Id("DCHG"), Id("MEMO"), Id("LOCK"), Id("WANL"), Id("WCHG"), Id("PRIM"), Id("sPRM"), Id("EREF"),
        Id("sERE"), Id("MREF"), Id("sMRE"), Id("CREF"), Id("sCRE"), Id("KREF"), Id("sKRE"), Id("BREF"),
        Id("sBRE"), Id("RREF"), Id("sRRE"), Id("TAN1"), Id("TANS"), Id("LIST"), Id("LIS2"), Id("isEW"),
        Id("ENAM"), Id("EKTO"), Id("EBLZ"), Id("EORT"), Id("FNAM"), Id("FKTO"), Id("FBLZ"), Id("FANS"),
        Id("MIID"), Id("MDAT"), Id("MCID"), Id("MDIN"), Id("MLFR"), Id("MLRC"), Id("MLFN"), Id("MLON"),
        Id("MRFH"), Id("RMNY"), Id("MANY"), Id("MINT"), Id("CSKD"), Id("TSKD"), Id("TSKP"), Id("bSDA"),
        Id("oSDA"), Id("bSDN"), Id("oSDN"), Id("sPAF"), Id("sGBH"), Id("PZHL"), Id("PENT"), Id("PWS1"),
        Id("PWS2"), Id("PWS3"), Id("PWS4"), Id("PWST"), Id("PREF"), Id("PANP"), Id("POR1"), Id("POR2"),
        Id("EZUS"), Id("ESTR"), Id("EOrt"), Id("EFNO"), Id("EBLS")};
    return items;
}

// Being a TView, it can stand in an entry's fEditView; being a KontoeintragEditorView, it answers
// the entry's calls. Setters on a missing item do nothing, and getters return a fixed default.
class FakeItemView : public TView, public KontoeintragEditorView {
public:
    explicit FakeItemView(const std::vector<uint32_t>& items = AllEditorItems(), bool foreign = false)
        : fForeign(foreign)
    {
        // Looking an item up with [] creates it with its defaults; an identifier listed twice
        // still gives one item.
        for (uint32_t item : items)
            fItems[item];
    }
    ~FakeItemView() override { FreeOwnedLists(); }

    // The pointer stays good for the life of the view, because map entries do not move and none is
    // erased here.
    FakeItem* Find(uint32_t item)
    {
        auto found = fItems.find(item);
        return found == fItems.end() ? nullptr : &found->second;
    }
    // For tests that rely on the item: a missing one throws std::out_of_range, where Find gives
    // nullptr.
    FakeItem& At(uint32_t item) { return fItems.at(item); }

    bool HasItem(uint32_t item) override { return Find(item) != nullptr; }
    bool IsItemEnabled(uint32_t item) override { return Find(item) && Find(item)->enabled; }
    std::string GetItemText(uint32_t item) override { return Find(item) ? Find(item)->text : std::string(); }
    void SetItemText(uint32_t item, const std::string& text) override
    {
        if (FakeItem* i = Find(item))
            i->text = text;
    }
    int32_t GetItemValue(uint32_t item) override { return Find(item) ? Find(item)->value : 0; }
    void SetItemValue(uint32_t item, int32_t value) override
    {
        if (FakeItem* i = Find(item))
            i->value = value;
    }
    double GetItemDouble(uint32_t item) override { return Find(item) ? Find(item)->number : 0; }
    void SetItemDouble(uint32_t item, double value) override
    {
        if (FakeItem* i = Find(item))
            i->number = value;
    }
    // A missing item reads as true here, whereas the other getters give zero, false or empty text.
    bool GetItemFlag(uint32_t item) override { return Find(item) ? Find(item)->flag : true; }
    void SetItemFlag(uint32_t item, bool on) override
    {
        if (FakeItem* i = Find(item))
            i->flag = on;
    }
    void BaueDatumPanel(int16_t viewResource) override { fDatumPanel = viewResource; }
    void EntferneFeldfarbe(uint32_t item) override { fOhneFarbe.push_back(item); }
    void SetItemDimmed(uint32_t item, bool dimmed) override
    {
        if (FakeItem* i = Find(item))
            i->dimmed = dimmed;
    }
    void SetItemShownEnabled(uint32_t item, bool shown) override
    {
        // Showing and enabling go together, so IsItemEnabled is false for an item hidden this way.
        if (FakeItem* i = Find(item))
            i->shown = i->enabled = shown;
    }
    int16_t GetPopupIndex(uint32_t item) override { return Find(item) ? Find(item)->popupIndex : 0; }
    void SetPopupIndex(uint32_t item, int16_t index) override
    {
        if (FakeItem* i = Find(item))
            i->popupIndex = index;
    }
    int16_t GetPopupMenuID(uint32_t item) override { return Find(item) ? Find(item)->menuID : 0; }
    void SetPopupMenuID(uint32_t item, int16_t menuID) override
    {
        if (FakeItem* i = Find(item))
            i->menuID = menuID;
    }
    void SendEvent(uint32_t item, int16_t event) override
    {
        if (FakeItem* i = Find(item))
            i->events.push_back(event);
    }
    void SetBetragItem(uint32_t item, WaehrungCode currency, double cents) override
    {
        if (FakeItem* i = Find(item)) {
            i->currency = currency;
            i->cents = cents;
        }
    }
    double GetBetragItem(uint32_t item, WaehrungCode& currency) override
    {
        FakeItem* i = Find(item);
        // The currency is written even for a missing item, so the caller never reads an unset
        // variable.
        currency = i ? i->currency : kWaehrungEUR;
        return i ? i->cents : 0;
    }
    // The amount in words is kept as ordinary text and leaves `cents` alone, so it is read back
    // with GetItemText.
    void SetBetragInWorten(uint32_t item, double cents) override { SetItemText(item, BetragInWorten(cents)); }
    std::string GetBankcodeItem(uint32_t item) override { return GetItemText(item); }
    void SetZweck(const std::string& text, const TPlatzhalterListe& runs) override
    {
        // The runs belong to this text and are stored only together with it; a view without the
        // item keeps neither.
        if (FakeItem* i = Find(Id("VZCK"))) {
            i->text = text;
            fRuns = runs;
        }
    }
    void GetZweck(std::string& text, TPlatzhalterListe& runs) override
    {
        text = GetItemText(Id("VZCK"));
        runs = fRuns;
    }
    void ZeigeZweckDatum(DMYLong date) override { fZweckDatum = date; }

    TEigenkonto* GetEigenkonto() override { return fEigenkonto; }
    TKonto* GetFremdkonto() override { return fFremdkonto; }
    void LoeseFremdkonto() override { fFremdkonto = nullptr; }
    // Only the pointer is stored, along with the four texts for display. The final flag is
    // ignored.
    void SetEigenkonto(TEigenkonto* account, const std::string& bank, const std::string& number,
                       const std::string& name, const std::string& place, bool) override
    {
        fEigenkonto = account;
        SetItemText(Id("EBLZ"), bank);
        SetItemText(Id("EKTO"), number);
        SetItemText(Id("ENAM"), name);
        SetItemText(Id("EORT"), place);
    }
    void SetFremdkonto(TKonto* account, const std::string& bank, const std::string& number, const std::string& name,
                       const std::string& address) override
    {
        fFremdkonto = account;
        SetItemText(Id("FBLZ"), bank);
        SetItemText(Id("FKTO"), number);
        SetItemText(Id("FNAM"), name);
        SetItemText(Id("FANS"), address);
    }
    void RichteFremdkontoWahlEin() override { fChooserReady = true; }
    void SetAuftragsDaten(int16_t state, int16_t orderType, int32_t purposeCode) override
    {
        // Two numbers share one value: state 3 with order type 5 gives 773. They can be told apart
        // again only while the order type lies between 0 and 255.
        SetItemValue(Id("PFOR"), state * 256 + orderType);
        SetItemValue(Id("PTSL"), purposeCode);
    }
    void SetSkonto(bool absolute, WaehrungCode currency, double value) override
    {
        // The flag picks the item that is written, and the other keeps its old content. An
        // absolute value goes in as an amount, a relative one is divided by 100, so 250 becomes
        // 2.5.
        SetItemFlag(Id("CSKD"), absolute);
        if (absolute)
            SetBetragItem(Id("TSKD"), currency, value);
        else
            SetItemDouble(Id("TSKP"), value / 100.0);
    }
    void SetWiederholung(bool repeat, int16_t count, int16_t turnusCode, bool) override
    {
        SetItemFlag(Id("MRFH"), repeat);
        // The flag is on only for a limited number of runs; the count is stored in either case,
        // including kUnbegrenztAusfuehrungen itself.
        SetItemFlag(Id("RMNY"), count != kUnbegrenztAusfuehrungen);
        SetItemValue(Id("MANY"), count);
        SetItemValue(Id("MINT"), turnusCode);
    }
    void SetLayoutFuerArt(int16_t kind) override { fLayoutKind = kind; }
    DMYLong GetAusfuehrungsdatum() override { return GetItemValue(Id("DTRM")); }
    // Gives back what SetWiederholung stored, whatever date is passed.
    int16_t GetTurnusCode(DMYLong) override { return static_cast<int16_t>(GetItemValue(Id("MINT"))); }
    void PasseFenstergrenzeAn() override { fLimitFitted = true; }
    void ZeigeListe(uint32_t item, TEntityList* list, bool members, bool owned) override
    {
        if (!HasItem(item))
            return;
        // A second list for the same item replaces the first here, but an owned first list stays
        // in fOwnedLists and is still freed later.
        fLists[item] = {list, members};
        if (owned)
            fOwnedLists.push_back(list);
    }
    TBank* GetFremdBankEntity() override { return fBank_; }
    bool IsAuslandView() override { return fForeign; }
    AuslandBankFelder GetAuslandBank() override { return fBank; }
    void SetAuslandBank(const AuslandBankFelder& fields) override { fBank = fields; }

    // Clearing the vector makes a second call harmless, so a test may call this before the
    // destructor does. fLists keeps its pointers, so owned lists must not be reached through it
    // afterwards.
    void FreeOwnedLists()
    {
        for (TEntityList* list : fOwnedLists)
            if (list)
                list->Free();
        fOwnedLists.clear();
    }

    std::map<uint32_t, FakeItem> fItems;
    TPlatzhalterListe fRuns;
    DMYLong fZweckDatum = 0;
    TEigenkonto* fEigenkonto = nullptr;
    TKonto* fFremdkonto = nullptr;
    bool fChooserReady = false;
    bool fLimitFitted = false;
    int16_t fLayoutKind = 0;
    struct Shown {
        TEntityList* list;
        bool members;
    };
    // Holds the latest list per item for tests to look at; this map alone says nothing about
    // ownership.
    std::map<uint32_t, Shown> fLists;
    std::vector<TEntityList*> fOwnedLists;
    bool fForeign = false;
    // The bank fields are a plain copy for the foreign view; fBank_ is a separate pointer that a
    // test sets itself.
    AuslandBankFelder fBank;
    TBank* fBank_ = nullptr;
    int16_t fDatumPanel = 0;
    std::vector<uint32_t> fOhneFarbe;
};

// Lets unique_ptr end a view through ShallowFree instead of delete.
struct ShallowFreed {
    void operator()(TMAObject* object) const { object->ShallowFree(); }
};

// Entries with item views of their own, let go of after each test.
class EntryEditorTest : public EntryCurrencyTest {
public:
    // The order matters: entries lose their view pointer and are released first, then the views
    // go, and the currencies and database of the base fixture go last.
    void TearDown() override
    {
        for (TKontoeintrag* entry : fEntries) {
            entry->fEditView = nullptr;
            ReleaseEntity(entry);
        }
        fEntries.clear();
        fViews.clear();
        EntryCurrencyTest::TearDown();
    }

    // A new entry of the kind, as stored, released after the test.
    TKontoeintrag* Keep(TKontoeintrag* entry)
    {
        fEntries.push_back(entry);
        return entry;
    }
    // The reference stays valid until TearDown even when more views are attached, since the vector
    // holds pointers. Attaching does not register the entry: only Keep makes TearDown detach and
    // release it.
    FakeItemView& Attach(TKontoeintrag* entry, const std::vector<uint32_t>& items = AllEditorItems(),
                         bool foreign = false)
    {
        fViews.emplace_back(new FakeItemView(items, foreign));
        entry->fEditView = fViews.back().get();
        return *fViews.back();
    }

    std::vector<TKontoeintrag*> fEntries;
    std::vector<std::unique_ptr<FakeItemView, ShallowFreed>> fViews;
};

} // namespace entrytest
