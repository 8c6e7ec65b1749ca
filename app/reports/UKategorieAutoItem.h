// Automatic category rules: a rule ties one booking category to one saved
// view; every entry the view accepts is to get the category. The rule holds
// no criteria of its own. Rules are records of data file 110; a category
// and a saved view each list the rules that name them, and deleting either
// deletes those rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UCommand.h"
#include "UEntity.h"
#include "UEntityClipboard.h"
#include "UEntityView.h"
#include "UZentavoViews.h"

inline constexpr uint32_t kKategorieAutoItemType = 0x4B415349; // 'KASI'
inline constexpr int16_t kKategorieAutoItemFile = 110;
inline constexpr int32_t kKategorieAutoItemRecordLength = 14;
inline constexpr int16_t kKategorieAutoItemIDCounter = 2500;
// Resources of the kind.
inline constexpr int16_t kKategorieAutoItemColumnTitles = 2500; // 'STR#'
inline constexpr int16_t kKategorieAutoItemStrList = 2501;      // 'STR#': 1-3 the validation messages
inline constexpr int16_t kKategorieAutoItemNamePrefix = 2500;   // 'STR '
inline constexpr int16_t kKategorieAutoItemSichtName = 2501;    // 'STR ': "^0" rule id, "^1" category
inline constexpr int16_t kKategorieAutoItemEditView = 2501;
inline constexpr int16_t kKategorieAutoItemColumnMap = 2500;    // 'IMAP'
inline constexpr int16_t kKategorieAutoItemTextView = 2505;     // the dialog of a new rule with text
inline constexpr int16_t kKategorieAutoItemMenu = 44;
// Commands of the rule list.
inline constexpr int16_t kNewKategorieAutoItemCommand = 2500;
inline constexpr int16_t kOpenKategorieAutoItemCommand = 2501;
inline constexpr int16_t kDeleteKategorieAutoItemCommand = 2502;
inline constexpr int16_t kNewKategorieAutoItemWithTextCommand = 2503;
inline constexpr int16_t kOpenKategorieAutoItemSichtCommand = 2504;
// Items of the rule editor: the list of saved views, the button that makes
// a new saved view for the rule, and the store button.
inline constexpr uint32_t kKategorieAutoItemListItem = 0x4C495354; // 'LIST'
inline constexpr uint32_t kKategorieAutoItemNewItem = 0x4E455720;  // 'NEW '
inline constexpr uint32_t kKategorieAutoItemOKItem = 0x4F4B2020;   // 'OK  '

class TKategorieAutoItem : public TEverIdentEntity {
    MA_DECLARE_CLASS(TKategorieAutoItem)
public:
    void* NewRecordBuffer() override;
    int16_t GetFileNo() override;
    void GetIDKeySpec(TKeySpec& key) override;
    // The editor of a rule of a shown list opens over the list's window.
    void EditWindowOpened(bool alternate) override;
    void CopyFrom(TEntity* other) override;
    void GetColumnText(int16_t field, int16_t format, std::string& text) override;
    void GetColumnTitle(int16_t field, std::string& text) override;
    void GetDisplayName(std::string& text) override;
    int16_t GetColumnCount() override;
    int16_t GetStrListID() override;
    int16_t GetEditViewID() override;
    // The editor lists every saved view; the rule's own is selected (the
    // first row when it has none or it is gone).
    void WriteToView() override;
    void ReadFromView() override;
    bool IsModified() override;
    // No saved view selected, or one another rule of the category has.
    void CheckViewInput(int32_t& message, bool& error) override;
    void ReadRecord(const void* image) override;
    void WriteRecord(void* image) override;
    bool ImportFieldText(int16_t field, std::string_view text, void* context) override;
    void Validate(mm::Handle& messages, bool& ok) override;
    int16_t MapFieldNo(int16_t field) override;
    int16_t GetIDCounterNo() override;

    virtual void InitKategorieAutoItem(int32_t id, int32_t kategorieID, TEntityList* ownerList);
    // The name a saved view made for this rule gets: 'STR ' 2501 with the
    // rule id and the category's name, at most 31 characters.
    virtual void MakeSichtName(std::string& name);
    // The saved view of the editor's first selected row; 0 without editor,
    // selection or record at that row.
    virtual int32_t GetSelectedSichtID();

    int32_t fSichtID = 0;
    int32_t fKategorieID = 0;
};

// The rule editor: the saved views to choose from, and a button that
// makes a new saved view for the rule, stores the rule with it and opens
// the view's editor for its criteria.
class TKategorieAutoItemView : public TEntityViewWithNavigate {
    MA_DECLARE_CLASS(TKategorieAutoItemView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Dismiss(uint32_t identifier) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    virtual void NewSichtForRule();
};

// Every rule, in the order of the category id (key 2); read-only.
class TKategorieAutoAllItemKartei : public TEntityList {
    MA_DECLARE_CLASS(TKategorieAutoAllItemKartei)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    TEntity* NewEntity() override;
    virtual void InitKategorieAutoAllItemKartei();
};

// The rules of one category (key 2).
class TKategorieAutoItemKartei : public TSubEntityList {
    MA_DECLARE_CLASS(TKategorieAutoItemKartei)
public:
    void NewKeyRecord() override;
    TEntity* NewEntity() override;
    virtual void InitKategorieAutoItemKartei(TEntityTextGridView* listView, int32_t kategorieID);

    int32_t fKategorieID = 0;
};

// The rules of one saved view (key 3).
class TKategorieAutoItemSichtKartei : public TSubEntityList {
    MA_DECLARE_CLASS(TKategorieAutoItemSichtKartei)
public:
    void NewKeyRecord() override;
    TEntity* NewEntity() override;
    virtual void InitKategorieAutoItemSichtKartei(TEntityTextGridView* listView, int32_t sichtID);

    int32_t fSichtID = 0;
};

// The rule list of a category (the category editor's 'LIST'): saved views
// and rules dragged onto it become rules of the category, and a rule can
// be made together with a saved view for a typed text.
class TKategorieAutoItemKarteiView : public TDragCopyEntityListView {
    MA_DECLARE_CLASS(TKategorieAutoItemKarteiView)
public:
    // Stored column settings per user; the rules are all of one category,
    // so the columns start as the column order has them, the saved view's
    // name first.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoSetupMenus() override;
    TCommand* DoMenuCommand(int16_t command) override;
    int16_t GetMenuID() override;
    TCommand* MakeNewCommand(int16_t command) override;
    // A row reads as its saved view's name.
    std::string GetTypeSelectText(int16_t row) override;
    // Only a writable list, and only when every dragged item is a saved
    // view or a rule.
    bool CanAcceptDrag(ui::DragRef drag) override;
    TCommand* NewDropCommand(ui::DragRef drag) override;
    // Rows show saved views' names: a renamed or deleted view redraws the
    // list.
    void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id) override;
    std::vector<int16_t> GetColumnOrder() override;

    bool HasWritableRules();
};

// Makes a rule of the list's category for each dropped saved view (with
// that view) and each dropped rule (with the dropped rule's view).
class TDropInKategorieAutoItemCommand : public TEntityPasteDropCommand {
    MA_DECLARE_CLASS(TDropInKategorieAutoItemCommand)
public:
    bool AcceptsFlavorType(uint32_t expected, uint32_t dragged) override;
    void FillFromReference(TEntity*& entity, int32_t id, uint32_t flavorType) override;
    virtual void InitDropInKategorieAutoItemCommand(int16_t command, TView* view, uint32_t flavorType,
                                                    const ui::Drag* drag, TViewDragCommand* source);
};

// Asks for a text and makes a rule of the list's category with a new saved
// view of the entries whose texts contain it.
class TKategorieAutoItemNewWithTextCommand : public TCommand {
    MA_DECLARE_CLASS(TKategorieAutoItemNewWithTextCommand)
public:
    void DoIt() override;
    virtual void InitKategorieAutoItemNewWithTextCommand(int16_t command, TKategorieAutoItemKarteiView* listView);
    // Stores the rule with a new saved view for the text.
    virtual void MakeRuleForText(const std::string& text);

    TKategorieAutoItemKarteiView* fListView = nullptr;
};

// Opens the editors of the saved views of the selected rules.
class TKategorieAutoItemOpenSichtCommand : public TCommand {
    MA_DECLARE_CLASS(TKategorieAutoItemOpenSichtCommand)
public:
    void DoIt() override;
    virtual void InitKategorieAutoItemOpenSichtCommand(int16_t command, TKategorieAutoItemKarteiView* listView);

    TKategorieAutoItemKarteiView* fListView = nullptr;
};

// The id of the category's first rule with the saved view; 0 when none.
int32_t FindKategorieAutoItemID(int32_t kategorieID, int32_t sichtID);
// The live rule or one read from the database, with one use for the
// caller; nil for id 0 or a missing record.
TKategorieAutoItem* GetKategorieAutoItemByID(int32_t id);
void DeleteKategorieAutoItemsOfKategorie(int32_t kategorieID);
void DeleteKategorieAutoItemsOfSicht(int32_t sichtID);

// Registers the kind and hands the categories the deletion of their rules.
void InitUKategorieAutoItem();
// The database document writes and reads category rules (kind 'KASI').
void InstallKategorieAutoItemDocumentKind();
