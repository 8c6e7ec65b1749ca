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

#include "UControl.h"
#include "UDialog.h"
#include "UDialogTEView.h"
#include "UIconFamilyView.h"
#include "UKeyGridView.h"
#include "UMCTextListView.h"
#include "UStaticText.h"
#include "UToolbarWindow.h"

class TEntity;
class TEntityList;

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
    // Editing on or off (read-only entities are shown locked).
    virtual void SetLocked(bool locked);
    virtual TView* GetLockView();
    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);

    TEntity* fEntity = nullptr;
    bool fLocked = false;

protected:
    // Back to not dismissing: the window stays open (and a modal loop goes on).
    void ResetDismissal();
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

// How a record is looked up: which key, how many of its bytes must match,
// the record's length, and whether the key must match.
struct LayoutKeyDescription {
    int16_t keyNumber = 1;
    int16_t significantBytes = kListSettingsKeyBytes;
    int16_t recordLength = 0;
    bool mustMatch = true;
};

// The operations of the application database that the list views call;
// failures are raised as the framework's.
class EntityListDatabase {
public:
    using RecordTest = bool (*)(const void* record, void* context);
    using ViewProc = void (*)(TView* view, void* context);

    virtual bool IsReadOnly() = 0;
    // Reads the first record matching the key built from `record` into it;
    // false when there is none.
    virtual bool ReadRecord(int16_t fileNo, const LayoutKeyDescription& key, void* record) = 0;
    // Visits the matching records in key order while `test` asks to go on.
    virtual void SearchGreaterEqual(int16_t fileNo, const LayoutKeyDescription& key, const void* record,
                                    RecordTest test, void* context) = 0;
    // Rewrites the matching record; a failure when there is none.
    virtual void RewriteRecord(int16_t fileNo, const LayoutKeyDescription& key, const void* record) = 0;
    virtual void AddRecord(int16_t fileNo, const void* record) = 0;
    virtual void DeleteRecordsByKey(int16_t fileNo, const LayoutKeyDescription& key, const void* record) = 0;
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

class TEntityTextGridView : public TKeyTextGridView {
    MA_DECLARE_CLASS(TEntityTextGridView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    // Loads the stored layout unless Option is held.
    void Opening() override;
    void Closing() override;

    // A change of a stored record, announced by the entity messenger.
    virtual void EntityChanged(uint32_t event, TEntity* entity, uint32_t typeCode, int32_t id);
    virtual bool IsDrawingSuspended();
    // The record commands; the base makes none until the command classes
    // are there, subclasses make their own.
    virtual TCommand* MakeDeleteCommand(int16_t command);
    virtual TCommand* MakeCutCopyCommand(int16_t command);
    virtual TCommand* MakePasteCommand(int16_t command);
    virtual TCommand* MakeNewCommand(int16_t command);
    virtual TCommand* MakeOpenCommand(int16_t command);
    virtual TCommand* MakeDuplicateCommand(int16_t command, int16_t nameField, int16_t nameMaxLength);
    virtual void InvertSelection();
    // The key of the stored layout: the user, the list kind and the sub-key.
    virtual void GetSettingsKey(ListSettingsKey& key);
    virtual void SaveColumnSettings();
    virtual void LoadColumnSettings();
    virtual void LoadColumnSettingsForKey(const ListSettingsKey& key);
    virtual void NoStoredColumns();
    virtual void ApplyColumnSettings(const ListDisplaySettingsRecord& settings, bool redraw);
    virtual void FillColumnSettings(ListDisplaySettingsRecord& settings);
    virtual void SetMultiLine(bool multiLine);
    // Stores a changed layout unless Option is held, then lets go of the
    // list.
    virtual void ReleaseList();
    // Sorting by a record field (a column identifier); the lists that can
    // sort by a field override both.
    virtual void SortByField(int16_t field);
    virtual bool CanSortByField(int16_t field);

    TEntityList* fEntityList = nullptr;
    bool fSaveColumnSettings = false;
};

// The static text beside a list that shows its number of rows in place of
// the first "^#" of its text.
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
void InitUEntityView();
