// Payee completion in the entry editors: while the user types into a
// counter-party field, a small window below it lists the stored
// counter-party accounts whose holder name contains the typed text in any
// case; choosing one hands the account to the editor. The field also takes
// an account or own account dropped onto it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UFremdkontoViews.h"
#include "UIDReferenceList.h"

class TWindow;
class TKonto;

// The suggestion window's view resource and its list view.
inline constexpr int16_t kFremdkontoAuswahlView = 2212;
inline constexpr uint32_t kFremdkontoAuswahlListe = 0x78534C78; // 'xSLx'
// Above this many matches every further character rebuilds the list.
inline constexpr int32_t kFremdkontoEingrenzenBis = 100;

// The ids of the counter-party accounts whose holder name contains the
// filter, in the order of the holder-name key.
class TFremdkontoMatchingList : public TIDReferenceList {
    MA_DECLARE_CLASS(TFremdkontoMatchingList)
public:
    TEntity* NewEntity() override;
    TEntity* GetEntityByID(int32_t id, int16_t lockMode, int32_t& recordHandle) override;

    virtual void InitFremdkontoMatchingList();
    // A text that extends the filter of a short list narrows it; any other
    // text rebuilds it from the stored records.
    virtual void SetFilter(std::string_view text);
    virtual void Neuaufbau();
    virtual void Eingrenzen();

    // Kept in lower case.
    std::string fFilter;
};

// Whether the filter (lower case) occurs in the name in any case; an empty
// filter matches every name.
bool PasstZuFilter(std::string_view filter, std::string_view name);

class TFremdkontoEditText;

class TFremdkontoMatchingListView : public TFremdkontoKarteiChooserView {
    MA_DECLARE_CLASS(TFremdkontoMatchingListView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    bool BecomeTarget() override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    TCommand* MakeDeleteCommand(int16_t command) override;
    void GetSettingsKey(ListSettingsKey& key) override;

    // The account of the first selected row with one use; nil for none.
    virtual TKonto* GetAusgewaehltesFremdkonto();
    // The selected account to the field, which takes the focus back.
    virtual void Uebernehmen();

    TFremdkontoEditText* fEingabefeld = nullptr;
};

class TFremdkontoEditText : public TEditText {
    MA_DECLARE_CLASS(TFremdkontoEditText)
public:
    void Free() override;
    bool DoIdle() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Activate(bool active) override;
    void Closing() override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    // A text set by the program is no typing.
    void SetText(const std::string& text, bool redraw) override;

    virtual bool IsAuswahlSichtbar();
    // Hands the account (nil: none) to the editor holding the field.
    virtual void WaehleFremdkonto(TKonto* account, bool flag);
    virtual void ZeigeAuswahl();
    virtual void VerbergeAuswahl();

    std::string fLetzterText;
    bool fInBearbeitung = false;
    bool fVerbergenBeiUebernahme = true;
    TFremdkontoMatchingList* fTrefferliste = nullptr;
    TWindow* fAuswahlFenster = nullptr;
    TFremdkontoMatchingListView* fAuswahlListe = nullptr;
    bool fAuswahlAngehaengt = false;

private:
    void FreeAuswahlFenster();

    std::string CurrentText();
};

// Registers the field and the list view for view resources.
void InitUFremdkontoEditText();
