// The entity views: the edit view of one entity (the 'DLOG' subview of an
// edit window) with its record navigation, the field editor that can refuse
// typing, the lock sign of an edit window, and the list view of an entity
// list. The toolkit sits below the entity model, so the views reach the
// entity and its lists through EntityViewModel, which the entity unit
// installs when it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <bit>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UControl.h"
#include "UDialog.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UIconFamilyView.h"
#include "UKeyGridView.h"
#include "UMCTextListView.h"
#include "UStaticText.h"
#include "UToolbarWindow.h"
#include "files/FileSpecs.h"

class TEntity;
class TEntityList;
class TEntityTextGridView;
class TIconFamily;
class TList;
class TXMLWriter;

// How the database is searched: which key, how many of its bytes must
// match, the record's length, and whether the key must match.
struct KeyDescription {
    int16_t keyNumber = 1;
    int16_t significantBytes = 12;
    int16_t recordLength = 0;
    bool mustMatch = true;
};

// Four-character codes of the save option and of the record changes.
inline constexpr uint32_t kEntitySaveAsk = 0x61736B20; // 'ask '
inline constexpr uint32_t kEntitySaveYes = 0x79657320; // 'yes '
inline constexpr uint32_t kEntitySaveNo = 0x6E6F2020;  // 'no  '

// Answers of the save question.
inline constexpr int16_t kSaveAnswerStore = 1;
inline constexpr int16_t kSaveAnswerCancel = 2;
inline constexpr int16_t kSaveAnswerDiscard = 3;

// The failure of the save option 'yes ' when the input has errors.
inline constexpr int32_t kEntityInputError = -25000;

// What the edit and list views call of the entity model. Failures are
// raised as the framework's.
class EntityViewModel {
public:
    // Uses of a record.
    virtual void Retain(TEntity* entity) = 0;
    virtual void Release(TEntity* entity) = 0;
    // The record's edit view.
    virtual bool HasEditView(TEntity* entity) = 0;
    virtual void SetEditView(TEntity* entity, TView* view) = 0;
    virtual void ClearEditView(TEntity* entity) = 0;
    virtual void OpenEditWindow(TEntity* entity) = 0;
    // State and the dialog items.
    virtual bool IsReadOnly(TEntity* entity) = 0;
    virtual bool IsNew(TEntity* entity) = 0;
    virtual bool IsModified(TEntity* entity) = 0;
    virtual void ReadFromView(TEntity* entity) = 0;
    virtual void GetDisplayName(TEntity* entity, std::string& name) = 0;
    // Remarks on the view's input (empty for none) and whether it has errors.
    virtual void CheckViewInput(TEntity* entity, std::string& remarks, bool& hasErrors) = 0;
    virtual void PrepareNew(TEntity* entity) = 0;
    // Record images and storing.
    virtual void* NewRecordBuffer(TEntity* entity) = 0;
    virtual void DisposeRecordBuffer(TEntity* entity, void* buffer) = 0;
    virtual int32_t RecordBufferLength(TEntity* entity, const void* buffer) = 0;
    virtual void WriteRecord(TEntity* entity, void* buffer) = 0;
    virtual void ReadRecord(TEntity* entity, const void* buffer) = 0;
    virtual void Save(TEntity* entity, void* oldBuffer, bool inOwnerList) = 0;
    virtual void UnlockRecord(TEntity* entity) = 0;
    virtual void Delete(TEntity* entity) = 0;
    // The owner list.
    virtual TEntityList* GetOwnerList(TEntity* entity) = 0;
    virtual void SetOwnerList(TEntity* entity, TEntityList* list) = 0;
    virtual int32_t GetSize(TEntityList* list) = 0;
    // 1-based; 0 when the record is not in the list.
    virtual int32_t IdentityIndexOf(TEntityList* list, TEntity* entity) = 0;
    // Whether the list keeps the record object itself (holding a use of it)
    // rather than reading its rows anew; false unless the model says so.
    virtual bool KeepsEntity(TEntityList* /*list*/, TEntity* /*entity*/) { return false; }
    // Nil when the index holds no record; the caller holds one use.
    virtual TEntity* GetEntity(TEntityList* list, int32_t index) = 0;
    virtual bool IsListReadOnly(TEntityList* list) = 0;
    // The type code of the list's records ('BANK', 'KONT' ...).
    virtual uint32_t GetListTypeCode(TEntityList* list) = 0;
    // The list brings the view's row count to its size.
    virtual void UpdateViewRowCount(TEntityList* list) = 0;
    // A new record of the list's kind; nil when none can be made.
    virtual TEntity* CreateEntity(TEntityList* list) = 0;
    // Whether the list holds its records in memory.
    virtual bool HoldsEntities(TEntityList* list) = 0;
    virtual void EntityAdded(TEntityList* list, TEntity* entity, bool redraw) = 0;
    // Whether the record is the one most recently entered in the register.
    virtual bool IsLastRegistered(TEntity* entity) = 0;
    // Opens the list's window or brings it forward; selects the row of the
    // index there and scrolls it into view when the list has a view.
    virtual void OpenListWindow(TEntityList* list) = 0;
    virtual void SelectInListView(TEntityList* list, int32_t index) = 0;
    virtual bool IsDatabaseReadOnly() = 0;
    virtual void UnregisterWindow(TView* view) = 0;
    // The save option of the edit views ('ask ', 'yes ' or other).
    virtual uint32_t GetSaveOption() = 0;
    // The title of a record field as the list's prototype record gives it;
    // empty for a model that has none.
    virtual void GetColumnTitle(TEntityList* list, int16_t field, std::string& title);
    // The name of the list's kind of records, as an export's file is named
    // by default; empty for a model that has none.
    virtual void GetTypeText(TEntityList* list, std::string& text);

    // ---- what the list views read through the list
    // The list's view, set when a view attaches itself; cleared here.
    virtual TEntityTextGridView* GetListView(TEntityList* list) = 0;
    virtual void ClearListView(TEntityList* list) = 0;
    // Frees a list the view owns.
    virtual void FreeList(TEntityList* list) = 0;
    // The list's prototype record, made when it has none; the row it holds
    // (0 none), and making the record at an index the prototype.
    virtual TEntity* GetPrototype(TEntityList* list) = 0;
    virtual int32_t GetPrototypeIndex(TEntityList* list) = 0;
    virtual void SetPrototype(TEntityList* list, int32_t index) = 0;
    // The prototype no longer holds any row.
    virtual void ClearPrototypeIndex(TEntityList* list) = 0;
    // The text of a field of the prototype record; purpose 1 list display,
    // 2 text to be wrapped.
    virtual void GetColumnText(TEntityList* list, int16_t field, int16_t purpose, std::string& text) = 0;
    // The number of fields of the prototype record.
    virtual int16_t GetColumnCount(TEntityList* list) = 0;
    virtual int16_t MapFieldNo(TEntityList* list, int16_t field) = 0;
    // Around a batch of row reads.
    virtual void BeforeRowReads(TEntityList* list) = 0;
    virtual void AfterRowReads(TEntityList* list) = 0;
    // The record at an index read afresh through a key; nil when none. The
    // caller holds one use.
    virtual TEntity* ReadEntityAt(TEntityList* list, int32_t index, int16_t keyNumber) = 0;
    virtual void LoadEntities(TEntityList* list) = 0;
    // The list's database key, and where a record would stand in it.
    virtual KeyDescription GetKeyDescription(TEntityList* list) = 0;
    virtual void SetKeyDescription(TEntityList* list, const KeyDescription& key) = 0;
    virtual int32_t IndexOf(TEntityList* list, TEntity* entity) = 0;
    virtual void WriteToXML(TEntity* entity, TXMLWriter* writer) = 0;
    // The record as the framework's object, for the framework's lists.
    virtual TMAObject* AsObject(TEntity* entity) = 0;

protected:
    ~EntityViewModel() = default;
};

// Nil while no entity model is there; the views then leave records alone.
void SetEntityViewModel(EntityViewModel* model);
EntityViewModel* GetEntityViewModel();

// The save question as the user sees it: the record's name, the prompt, the
// remarks text (empty: none), whether the input has errors and whether the
// dialog was dismissed by its default item; answers 1 store, 2 cancel,
// 3 discard. Tests answer it themselves (an empty function: the alert and
// the remarks window).
using SaveQuestion = std::function<int16_t(const std::string& name, const std::string& prompt,
                                           const std::string& remarks, bool hasErrors)>;
void SetSaveQuestionForTesting(SaveQuestion question);

class TEntityView : public TDialogView {
    MA_DECLARE_CLASS(TEntityView)
public:
    void Free() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Dismiss(uint32_t identifier) override;
    TDialogTEView* NewFieldEditor() override;
    void Activate(bool active) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;

    virtual void InitEntityView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem, uint32_t cancelItem,
                                TEntity* entity);
    // The entity the view edits; nil detaches it (the entity does so when
    // it is freed while its editor is open).
    virtual void SetEntity(TEntity* entity);
    virtual void BeforeDismiss(uint32_t identifier);
    virtual void AfterDismiss(uint32_t identifier, int16_t answer);
    virtual void SaveEntity();
    virtual void DiscardChanges();
    [[noreturn]] virtual void AbortDismiss();
    virtual int16_t AskSave(bool byDefaultItem);
    // Discards the edits without storing the entity.
    virtual void CancelEdit();
    // The view's own menu, -1 for none; installed while the view is active.
    virtual int16_t GetMenuID();
    virtual void InstallMenu(bool install);
    // Every view of the dialog enabled or disabled, controls undimmed or
    // dimmed; a disabled text field gives the focus up to the dialog.
    virtual void EnableControls(bool enable, bool redraw);
    // Editing on or off (read-only entities are shown locked).
    virtual void SetLocked(bool locked);
    virtual TView* GetLockView();
    // Stores valid edits of a writable, modified entity; the window stays.
    virtual void ApplyEdits();
    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
    // Whether the item's text equals the text in the localized order; true
    // when there is no such item.
    virtual bool TextMatches(uint32_t identifier, std::string_view text);

    // The items by identifier, through their own accessors; the entities
    // fill, read and compare the dialog with them. A missing item matches,
    // reads as 0, 0.0, "" or on (IsItemOnOrFalse: off), and takes nothing.
    virtual bool OnOffMatches(uint32_t identifier, bool on);
    virtual bool OnOffMatchesAlt(uint32_t identifier, bool on);
    virtual bool NumberMatches(uint32_t identifier, int32_t value);
    virtual bool NumberMatchesAlt(uint32_t identifier, int32_t value);
    virtual bool RealMatches(uint32_t identifier, double value);
    virtual void GetNumberInto(uint32_t identifier, int32_t& value);
    virtual int32_t GetNumber(uint32_t identifier);
    virtual double GetReal(uint32_t identifier);
    virtual void GetItemText(uint32_t identifier, std::string& text);
    virtual bool IsItemOn(uint32_t identifier);
    virtual bool IsItemOnOrFalse(uint32_t identifier);
    virtual void SetSmallValue(uint32_t identifier, uint8_t value, bool redraw);
    virtual void SetReal(uint32_t identifier, double value, bool redraw);
    virtual void SetItemText(uint32_t identifier, std::string_view text, bool redraw);
    virtual void SetNumber(uint32_t identifier, int32_t value, bool redraw);
    virtual void SetOnOff(uint32_t identifier, bool on, bool redraw);
    virtual void SetOnOffAlt(uint32_t identifier, bool on, bool redraw);

    TEntity* fEntity = nullptr;
    bool fLocked = false;

protected:
    // Back to not dismissing: the window stays open (and a modal loop goes on).
    void ResetDismissal();
    // After a button dismissed an editor that no modal loop waits for: its
    // window is closed once the current event is done, unless the dismissal
    // was undone by then (stored with the window kept open, another record
    // shown). An editor inside another dialog leaves the window to that one.
    void CloseWindowWhenDismissed(uint32_t identifier);
    // The remarks on the input in a window of their own: 1 store, 2 cancel,
    // 3 discard.
    int16_t AskWithRemarks(const std::string& name, const std::string& prompt, const std::string& remarks,
                           bool hasErrors);
};

class TEntityViewWithNavigate : public TEntityView {
    MA_DECLARE_CLASS(TEntityViewWithNavigate)
public:
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    int16_t GetMenuID() override;
    void InstallMenu(bool install) override;

    virtual void InitEntityViewWithNavigate(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                            int16_t hDeterminer, int16_t vDeterminer, uint32_t defaultItem,
                                            uint32_t cancelItem, TEntity* entity);
    virtual void GoToIndex(int32_t index);
    virtual void SwitchToEntity(TEntity* entity);
    virtual void StoreRecord(bool keepOpen);
    virtual void NewRecord();
    virtual void PrepareNewEntity(TEntity* entity);
    virtual void ShowInList();

    bool fNavigateInModal = false;
    bool fNewWithoutList = false;
};

// The shared field editor of the entity dialogs; while read-only it takes
// no typing but still copies.
class TReadOnlyDialogTEView : public TDialogTEView {
    MA_DECLARE_CLASS(TReadOnlyDialogTEView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    void DoSetupMenus() override;

    bool fReadOnly = false;
};

// The lock sign of an edit window: 0 locked, 1 unlocked (no icon), 2 and 3
// the states the views that use them set.
class TLockerView : public TCenterIconFamilyView {
    MA_DECLARE_CLASS(TLockerView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    virtual void SetLockState(int16_t state, bool redraw);
    virtual int16_t GetIconIDForState(int16_t state);

    int16_t fLockState = 1;
};

// ---- the stored layout of a list view

// Data files of the application database that hold the layouts.
inline constexpr int16_t kListDisplaySettingsFile = 3;
inline constexpr int16_t kListColumnFile = 6;
inline constexpr int16_t kListSettingsKeyBytes = 12;
inline constexpr int16_t kMaxStoredColumns = 100;

// The records hold their integers as the machine does (little-endian).
#pragma pack(push, 1)
struct ListSettingsKey {
    int16_t zero = 0;
    int32_t userID = 0;
    uint32_t listKind = 0;
    int32_t subKey = 0;
    uint8_t reserved[8] = {};
};

struct ListDisplaySettingsRecord {
    int16_t zero = 0;
    int32_t userID = 0;
    uint32_t listKind = 0;
    int32_t subKey = 0;
    uint8_t fontName[256] = {}; // length byte, then the name
    int16_t fontSize = 0;
    uint8_t reserved1 = 0;
    uint8_t options = 0; // bit 6 alternating rows, bit 7 multi-line rows
    uint8_t reserved2[256] = {};
};

struct ListColumnRecord {
    int16_t zero = 0;
    int32_t userID = 0;
    uint32_t listKind = 0;
    int32_t subKey = 0;
    int16_t position = 0; // 1-based display position
    int16_t columnID = 0;
    int16_t width = 0;
    int16_t justification = 0; // 0 left, 1 centred, -1 right
};
#pragma pack(pop)

static_assert(sizeof(ListSettingsKey) == 22);
static_assert(sizeof(ListDisplaySettingsRecord) == 530);
static_assert(sizeof(ListColumnRecord) == 22);
static_assert(offsetof(ListSettingsKey, userID) == 2 && offsetof(ListSettingsKey, listKind) == 6 &&
              offsetof(ListSettingsKey, subKey) == 10);
static_assert(offsetof(ListDisplaySettingsRecord, fontName) == 14 &&
              offsetof(ListDisplaySettingsRecord, fontSize) == 270 &&
              offsetof(ListDisplaySettingsRecord, options) == 273 &&
              offsetof(ListDisplaySettingsRecord, reserved2) == 274);
static_assert(offsetof(ListColumnRecord, position) == 14 && offsetof(ListColumnRecord, columnID) == 16 &&
              offsetof(ListColumnRecord, width) == 18 && offsetof(ListColumnRecord, justification) == 20);
static_assert(std::endian::native == std::endian::little, "the layouts are stored little-endian");

inline constexpr uint8_t kListStripedRowsBit = 0x40;
inline constexpr uint8_t kListMultiLineRowsBit = 0x80;

// The operations of the application database that the list views call;
// failures are raised as the framework's.
class EntityListDatabase {
public:
    using RecordTest = bool (*)(const void* record, void* context);
    using ViewProc = void (*)(TView* view, void* context);

    virtual bool IsReadOnly() = 0;
    // Reads the first record matching the key built from `record` into it;
    // false when there is none.
    virtual bool ReadRecord(int16_t fileNo, const KeyDescription& key, void* record) = 0;
    // Visits the matching records in key order while `test` asks to go on.
    virtual void SearchGreaterEqual(int16_t fileNo, const KeyDescription& key, const void* record,
                                    RecordTest test, void* context) = 0;
    // Rewrites the matching record; a failure when there is none.
    virtual void RewriteRecord(int16_t fileNo, const KeyDescription& key, const void* record) = 0;
    virtual void AddRecord(int16_t fileNo, const void* record) = 0;
    virtual void DeleteRecordsByKey(int16_t fileNo, const KeyDescription& key, const void* record) = 0;
    // Every window and view registered with the database.
    virtual void EachWindow(ViewProc proc, void* context) = 0;

protected:
    ~EntityListDatabase() = default;
};

// Nil while no database is open.
void SetEntityListDatabase(EntityListDatabase* database);
EntityListDatabase* GetEntityListDatabase();

// Long runs of record changes suspend the drawing of the list views; the
// outermost end redraws every registered view once.
void BeginBulkUpdate(TView* view = nullptr);
void EndBulkUpdate(TView* view = nullptr);
bool IsBulkUpdateActive();
// Releases the record unless it has an edit view.
void ReleaseUnlessEdited(TEntity* entity);

class TListItemCountView;
class TEntityTextGridHeaderView;
class TLockerView;
class TInPlaceEditText;

class TEntityTextGridView : public TKeyTextGridView {
    MA_DECLARE_CLASS(TEntityTextGridView)
public:
    void Free() override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    // Loads the stored layout unless Option is held.
    void Opening() override;
    void Closing() override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    TCommand* NewDragRowCommand(EventInfo& event) override;
    bool HasHelpTag() override;
    bool CanAcceptDrag(ui::DragRef drag) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    void DrawColumnSeparator(cg::Context* context, int16_t column, const CGRect& band) override;
    // The header follows every column change; the counter every row change.
    void DeleteColumns(int16_t first, int16_t count) override;
    void DeleteRows(int16_t first, int16_t count) override;
    void InsertColumns(int16_t before, int16_t count, int16_t width) override;
    // At most kMaxListRows rows: alert 1030 and only as many as fit.
    void InsertRows(int16_t before, int16_t count, int16_t height) override;
    void SetColumnWidth(int16_t first, int16_t count, int16_t width) override;
    void GetCellText(GridCell cell, std::string& text) override;
    void GetCellTextFor(std::string& text, int16_t purpose, GridCell cell) override;
    void BeforeDrawCellRange(cg::Context* context, const CGRect& rect) override;
    void AfterDrawCellRange(cg::Context* context, const CGRect& rect) override;
    void SetColumnJustification(int16_t column, int16_t justification) override;
    void SetColumnID(int16_t column, int16_t identifier) override;
    void PrepareRow(int16_t row, int16_t firstColumn, int16_t lastColumn) override;
    void SetSortColumn(int16_t identifier, bool ascending, bool redraw) override;
    int16_t GetColumnIDAt(int16_t column) override;
    TIconFamily* GetRowIcon(int16_t row) override;
    int16_t FindRowByPrefix(int16_t start) override;
    std::string GetTypeSelectText(int16_t row) override;

    virtual void InitEntityTextGridView(TEvtHandler* document, TView* superview, VPoint location, VPoint size,
                                        int16_t hDeterminer, int16_t vDeterminer, const TextStyle& style,
                                        int16_t rows, int16_t rowHeight, int16_t rowGap, int16_t columns,
                                        int16_t columnWidth, bool saveColumnSettings, bool typeSelectByKey,
                                        bool closeEditorsWithList);
    // Writes the typed text into the prototype's field of the list's key;
    // the lists that look rows up by key override it.
    virtual void FillTypeSelectPrototype(TEntity* prototype, const std::string& typed);
    virtual void SetEntityList(TEntityList* list, bool ownsList);
    // Stores a changed layout unless Option is held, then lets go of the
    // list.
    virtual void ReleaseList();
    virtual bool IsDrawingSuspended();
    // The record at a row, read afresh or from the register; nil without a
    // list. The caller holds one use.
    virtual TEntity* ReadEntityAtRow(int16_t row, int16_t keyNumber);
    virtual TEntity* GetEntityAtRow(int16_t row);
    // New lists of the records of the selected rows or of all rows, one use
    // each for the caller; rows without a record are left out.
    virtual TList* ReadSelectedEntities(int16_t keyNumber);
    virtual TList* GetSelectedEntities();
    virtual TList* GetAllEntities();
    // The record commands: none without a list, and delete, new and
    // duplicate none for a read-only list. Cut, copy and paste are made
    // only by the lists that exchange records through the clipboard.
    virtual TCommand* MakeDeleteCommand(int16_t command);
    virtual TCommand* MakeCutCopyCommand(int16_t command);
    virtual TCommand* MakePasteCommand(int16_t command);
    virtual TCommand* MakeNewCommand(int16_t command);
    virtual TCommand* MakeOpenCommand(int16_t command);
    virtual TCommand* MakeDuplicateCommand(int16_t command, int16_t nameField, int16_t nameMaxLength);
    // The export commands: the one that asks for file and format, and the
    // ones that write the list's selected records in tab text or XML.
    virtual TCommand* MakeExportCommand(int16_t command, uint32_t creator, int16_t columnMapId);
    virtual TCommand* MakeTabTextExportCommand(int16_t command, int16_t columnMapId, int16_t format,
                                               const files::FSSpec& destination, uint32_t creator);
    virtual TCommand* MakeXMLExportCommand(int16_t command, int16_t columnMapId, int16_t format,
                                           const files::FSSpec& destination, uint32_t creator);
    // The view's own menu, -1 for none; installed while the view is the
    // target.
    virtual int16_t GetMenuID();
    virtual void InstallMenu(bool install);
    virtual TLockerView* GetLockView();
    virtual TListItemCountView* GetCountView();
    virtual void InvertSelection();
    // One column identifier per column, column i showing field i.
    virtual void InitColumnIDs();
    virtual TEntityTextGridHeaderView* GetHeaderView();
    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
    // 1..n, n the number of fields of the list's records.
    virtual std::vector<int16_t> GetColumnOrder();
    // The key of the stored layout: the user, the list kind and the sub-key.
    virtual void SaveColumnSettings();
    virtual void LoadColumnSettings();
    virtual void LoadColumnSettingsForKey(const ListSettingsKey& key);
    virtual void GetSettingsKey(ListSettingsKey& key);
    virtual void NoStoredColumns();
    virtual TIconFamily* GetIconForEntity(TEntity* entity);
    virtual void ApplyColumnSettings(const ListDisplaySettingsRecord& settings, bool redraw);
    virtual void FillColumnSettings(ListDisplaySettingsRecord& settings);
    virtual void SetMultiLine(bool multiLine);
    // Sorting by a record field (a column identifier); the lists that can
    // sort by a field override both.
    virtual void SortByField(int16_t field);
    virtual bool CanSortByField(int16_t field);
    virtual void WriteSelectionToXML(TXMLWriter* writer);
    // Editing a row's name in place: a click on the name of the one
    // selected row that no second click follows within the double-click
    // time puts an edit field over that cell. Return or Enter, or leaving
    // the field, hands its text to RowEditedInPlace; Escape drops it. Lists
    // whose records can be renamed so override the two hooks; the name is
    // the column of field 1.
    virtual bool CanEditRowInPlace(int16_t row);
    virtual void RowEditedInPlace(int16_t row, const std::string& text);
    // The field over the row's name, made the target; false when the row
    // cannot be edited here (no name column, no dialog to edit in).
    virtual bool EditRowInPlace(int16_t row);
    // The field while a row is edited in place, else nil.
    TInPlaceEditText* RowEditInPlace();
    virtual void LoadEntities();
    // Calls the procedure with the record of each selected row, which is
    // released after the call; a row without a record is a failure (-108).
    virtual void EachSelectedEntity(const std::function<void(TEntity*)>& proc, bool forward);
    // Nil when nothing is selected; otherwise one use for the caller.
    virtual TEntity* FirstSelectedEntity();
    virtual TEntity* LastSelectedEntity();

    TEntityList* fEntityList = nullptr;
    bool fOwnsList = false;
    bool fCloseEditorsWithList = true;
    bool fTypeSelectByKey = false;
    bool fSaveColumnSettings = false;
    bool fModal = false;
    TLockerView* fLockView = nullptr;
    TListItemCountView* fCountView = nullptr;
    TEntityTextGridHeaderView* fHeaderView = nullptr;

    // The in-place field (kept hidden between edits), the pending start of
    // an edit and the presses that tell a double-click from it.
    TInPlaceEditText* fInPlaceEdit = nullptr;
    ui::EventLoopTimerRef fInPlaceTimer = nullptr;
    int16_t fInPlaceRow = 0;
    uint32_t fMouseDowns = 0;
    uint32_t fInPlaceDowns = 0;

private:
    bool fLockViewLooked = false;
    bool fCountViewLooked = false;
    bool HasWritableList();
    void LinkHeaderView();
    void LookUpCountView();
    void ShowRowCount();
    TEntity* SelectedEntityAt(int16_t row);
};

// The field over a row's name while the row is edited in place.
class TInPlaceEditText : public TEditText {
    MA_DECLARE_CLASS(TInPlaceEditText)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    // Return, Enter and Escape end the edit; the editor would only beep.
    bool TakesEditorKey(int16_t character) override;
    bool ResignTarget() override;
    virtual void InitInPlaceEditText(TEntityTextGridView* list);
    // Over the row's name with its text, editing.
    virtual void StartEdit(int16_t row, const VRect& cell, const std::string& text);
    // Ends the edit and hides the field; with `take` the list gets the text,
    // with `refocus` the list becomes the target again.
    virtual void FinishEdit(bool take, bool refocus);

    TEntityTextGridView* fList = nullptr;
    int16_t fRow = 0;
    bool fEditing = false;
};

// The static text beside a list that shows its number of rows in place of
// the first "^#" of its text; a text with a bar gives the form for one row
// before it and the form for other numbers after it.
class TListItemCountView : public TStaticText {
    MA_DECLARE_CLASS(TListItemCountView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SubstituteParameters(std::string& text) override;
    virtual void SetCount(int32_t count, bool redraw);
    // The list view that owns the counter; subclasses that sum the rows
    // keep it.
    virtual void SetListView(TEntityTextGridView* listView);
    void DrawBackgroundExtra(cg::Context* context, const cg::Shape* shape) override;
    bool ApplyFillColor(cg::Context* context) override;

    int32_t fItemCount = 0;
};

// The column header above an entity list: one row whose cells are the
// titles of the list's columns. The list pushes every column change, the
// header draws the titles and hands divider drags to the list's sizer, so
// that one drag resizes both.
class TEntityTextGridHeaderView : public TMultiColumnTextListView {
    MA_DECLARE_CLASS(TEntityTextGridHeaderView)
public:
    TCommand* DoMenuCommand(int16_t command) override;
    bool WantsToBeTarget() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    void DrawRowSeparator(cg::Context* context, int16_t row, const CGRect& band) override;
    void GetCellText(GridCell cell, std::string& text) override;
    void InitColumns(int16_t count, int16_t width) override;
    bool CanResizeColumn(int16_t column) override;
    void SetSortColumn(int16_t identifier, bool ascending, bool redraw) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void DrawCell(cg::Context* context, const CGRect& rect, GridCell cell) override;
    void DrawCellText(cg::Context* context, const CGRect& rect, GridCell cell) override;

    virtual void SetListView(TEntityTextGridView* listView);
    // State 0 inactive, 1 active, 2 pressed; column 0 is the empty title
    // right of the last column.
    virtual void DrawTitleBackground(cg::Context* context, const CGRect& rect, int16_t state, int16_t column);
    virtual void CopyColumnsFromList();
    // Bold for the sort column's title.
    virtual void AdjustTitleStyle(TextStyle& style, int16_t column);

    TEntityTextGridView* fListView = nullptr;
    bool fSortAscending = true;
    int32_t fContextColumn = 0;

private:
    TCommand* NewSortColumnCommand(int16_t column);
};

// The frame around a list: it draws the list box frame with the focus ring
// while its list view is the target and the window is active, and hands the
// focus it gets on to the list.
class TMultiColumnListAdorner : public TControl {
    MA_DECLARE_CLASS(TMultiColumnListAdorner)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool BecomeTarget() override;
    bool WantsToBeTarget() override;
    void BeginTarget() override;
    bool IsTarget() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DrawFrame(cg::Context* context, const CGRect& rect, int16_t flags, float lineWidth) override;
    bool ApplyFillColor(cg::Context* context) override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    void DrawControlBackground(cg::Context* context) override;

    virtual void InitListAdorner(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                 int16_t vDeterminer);
    virtual void SetListFocus(bool focused);
    virtual void SetFocusState(bool focused, bool redraw);
    virtual TMultiColumnTextListView* GetListView();
    virtual void DrawListFrame(cg::Context* context, bool focused);
    virtual void DrawThemeListFrame(cg::Context* context, const CGRect& rect, bool focused);
    // Whether the adorner's window is the active one (true outside a window).
    bool IsWindowActive();

    uint8_t fResourceAdornment = 0;
    bool fListFocused = false;

private:
    void TakeAdornment();
};

// For lists whose rows are dragged within the same list.
class TMultiColumnSelfDragListAdorner : public TMultiColumnListAdorner {
    MA_DECLARE_CLASS(TMultiColumnSelfDragListAdorner)
};

// The frame of an entity list: it looks for the entity list view only.
class TListAdorner : public TMultiColumnListAdorner {
    MA_DECLARE_CLASS(TListAdorner)
public:
    TMultiColumnTextListView* GetListView() override;
    virtual void InitListAdornerEx(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                                   int16_t vDeterminer);
};

// The standard window classes of record lists with a toolbar: every one
// builds its toolbar from the same 'TLBA', but each kind of list window
// keeps its own toolbar configuration under an identifier of its own.
class TStdEntityToolbarWindow : public TMenueWindow {
    MA_DECLARE_CLASS(TStdEntityToolbarWindow)
public:
    void ViewsCreated(int16_t viewId) override;
    void ToolbarCreated(std::string& identifier) override;
};

class TStdEntityToolbarSavePosWindow : public TSavePosWindow {
    MA_DECLARE_CLASS(TStdEntityToolbarSavePosWindow)
public:
    void ViewsCreated(int16_t viewId) override;
    void ToolbarCreated(std::string& identifier) override;
};

// The toolbar identifier of an entity list window: the shared identifier,
// "." and the window's four-character identifier, at most 255 characters;
// an empty identifier stays empty.
void AppendWindowIdentifier(std::string& identifier, uint32_t windowIdentifier);

// Registers the entity view classes with the class registry.
// Inserts the menu `id` of the application's resources at the end of the
// menu bar unless it is there, or takes it out and disposes it; -1 does
// nothing. Views whose window brings a menu of its own call it on
// activation.
void InstallOwnMenu(int16_t id, bool install);

void InitUEntityView();
