// The editor of one category split: the category field, the amount with
// its currency, the remaining amount of the entry at a click, and OK or
// "OK and next" as the default button, whichever fits the amount typed:
// a new split whose amount completes the entry ends the splitting with OK,
// any other goes on with the next split.
#pragma once

#include <cstdint>
#include <string>

#include "UEntityClipboard.h"
#include "UEntityView.h"
#include "UKontoeintragKategorie.h"

inline constexpr uint32_t kSplitRestItem = 0x52455354;   // 'REST'
inline constexpr uint32_t kSplitPopupItem = 0x504B5445;  // 'PKTE'

class TKontoeintragKategorieView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TKontoeintragKategorieView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Watches the amount while it is typed: the default button follows it.
    bool DoIdle() override;
    // "OK and next" (also OK while that is the default) stores the split
    // and shows a new one of the entry, starting with the rest.
    void Dismiss(uint32_t identifier) override;

    virtual TKontoeintragKategorie* GetSplit();
    // The amount in 'BETR' with its currency; false for a text that is no
    // amount.
    virtual bool ReadBetrag(double& cents, WaehrungCode& currency);
    // 'BETR' := what the entry has not split yet, plus the split's own
    // stored amount when it is stored.
    virtual void SetRestBetrag();
    virtual void UpdateDefaultButton();
    virtual void SetDefaultButton(uint32_t identifier);
    // What remains of the entry in the currency, stopping at no split: over
    // the split's list, or a list of its entry made for the question.
    virtual double RestOfEntry(WaehrungCode currency);

    std::string fLastBetragText;
    // While "OK and next" stores: the store dismisses as the default item.
    bool fStoringForNext = false;
};

// Commands of the split list.
inline constexpr int16_t kNewSplitCommand = 3020;
inline constexpr int16_t kOpenSplitCommand = 3021;
inline constexpr int16_t kDeleteSplitCommand = 3022;
// The split list's own menu, in the bar while the list is active.
inline constexpr int16_t kSplitListMenu = 43;

// The splits of an entry inside its editor: categories and splits dragged
// onto it become splits of the entry.
class TKontoeintragKategorieKarteiView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TKontoeintragKategorieKarteiView)
public:
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    int16_t GetMenuID() override;
    // Only a writable list, and only when every dragged item is a category
    // or a split.
    bool CanAcceptDrag(ui::DragRef drag) override;
    bool AcceptsDragFlavor(ui::DragRef drag, const CurrentDrag& current) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
};

// Makes splits of the dropped categories and splits: a category the entry
// has already adds to its split; an amount of 0, or Alt held, opens the
// split's editor for the amount.
class TDropKategorieCommand : public TEntityPasteDropCommand {
    MA_DECLARE_CLASS(TDropKategorieCommand)
public:
    bool AcceptsFlavorType(uint32_t expected, uint32_t dragged) override;
    void FillFromReference(TEntity*& entity, int32_t id, uint32_t flavorType) override;
    // A split that found no category is left out.
    bool CheckConsistency(TEntity* entity, int16_t command) override;
    virtual void InitDropKategorieCommand(int16_t command, TView* view, ui::DragRef drag);
    virtual void OpenSplitEditor(TKontoeintragKategorie* split);
};

void InitUKontoeintragKategorieView();
