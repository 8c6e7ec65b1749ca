// The edit view of accounts: it shows the bank that the bank field names
// (name and seat beside the field), keeps the editor's alerts about that
// bank until the window is in front, follows changes of the shown bank in
// the directory and opens the bank chooser from its '?   ' button. Also
// the list that shows accounts inside choosers.
#pragma once

#include <cstdint>
#include <string>

#include "UEntityChooser.h"
#include "UKonto.h"
#include "UPendingAlertEntityView.h"

inline constexpr uint32_t kKontoBankNameItem = 0x4B424E4D;    // 'KBNM'
inline constexpr uint32_t kKontoBankChooserItem = 0x3F202020; // '?   '

class TKontoView : public TPendingAlertEntityView, public KontoBankView {
    MA_DECLARE_CLASS(TKontoView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    // A change or deletion of the shown bank: shown again with alert 2101,
    // or no bank with alert 2100.
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    // The '?   ' button opens the bank chooser over the editor's window.
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    // Keeps one use of the bank (nil: none) and shows it: its code or BIC
    // in 'KBLZ' as the field accepts, name and seat in 'KBNM'. Without a
    // bank the clear flag empties 'KBLZ'. The text of 'KBLZ' ends selected.
    void SetShownBank(TEntity* bank, bool clear, bool redraw) override;
    TEntity* GetShownBank() override { return fShownBank; }
    void AddPendingAlert(int16_t alertID, const std::string& parameter) override;

    TEntity* fShownBank = nullptr;
};

// Accounts in a chooser: type-ahead by the identifying name (31).
class TKontoKarteiChooserView : public TEntityChooserListView {
    MA_DECLARE_CLASS(TKontoKarteiChooserView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void GetSettingsKey(ListSettingsKey& key) override;
    void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed) override;
};

// The text a field shows: while the user types, its field editor's; a
// label's text for other static texts.
std::string ShownFieldText(TView* item);

// The identifying-name fields of the account editors: a name the field
// takes goes into the holder field 'KNAM' of its window while that is empty.
void CopyNameToEmptyHolder(TView* field, const std::string& name);

// Registers the views for view resources.
void InitUKontoView();
