// The window classes every document and record window of the program
// descends from, stacked on the framework window: TToolbarWindow (a window
// that may carry a toolbar), TMenueWindow (listed in the window menu while
// it is open) and TSavePosWindow (its position and size stored per user and
// window kind in the application's database, and restored when a window of
// the kind opens again); and the window menu itself.
//
// The database lies above this layer: the application puts it behind
// WindowPositionDatabase, and tells the logged-in user through
// SetCurrentUserIDSource. Without a database no position is stored.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <string>
#include <string_view>
#include <vector>

#include "UEvtHandler.h"
#include "UList.h"
#include "UWindow.h"
#include "UMenus.h"
#include "UToolbarSupport.h"

class TList;
class TContextMenuItemList;

// ---- the stored window position

inline constexpr int16_t kWindowPositionFile = 9;
inline constexpr int16_t kWindowPositionRecordLength = 34;
// The record is found by the first 12 bytes of its first key.
inline constexpr int16_t kWindowPositionKeyLength = 12;
inline constexpr int32_t kNoSuchKeyError = 101;

static_assert(std::endian::native == std::endian::little,
              "window positions are stored in the machine's order, which the stored records have as little-endian");

#pragma pack(push, 1)
struct WindowPositionRecord {
    int16_t reserved = 0;
    int32_t userID = 0;
    uint32_t viewID = 0;
    int32_t entityID = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t top = 0;
    int32_t left = 0;
    int32_t extra = 0;
};
#pragma pack(pop)
static_assert(sizeof(WindowPositionRecord) == kWindowPositionRecordLength);
static_assert(offsetof(WindowPositionRecord, userID) == 2);
static_assert(offsetof(WindowPositionRecord, viewID) == 6);
static_assert(offsetof(WindowPositionRecord, entityID) == 10);
static_assert(offsetof(WindowPositionRecord, height) == 14);
static_assert(offsetof(WindowPositionRecord, width) == 18);
static_assert(offsetof(WindowPositionRecord, top) == 22);
static_assert(offsetof(WindowPositionRecord, left) == 26);
static_assert(offsetof(WindowPositionRecord, extra) == 30);

// How a record is looked up: which key, how many of its bytes must match,
// the record's length, and whether the key must match exactly.
struct PositionKeyDescription {
    int16_t keyNumber = 1;
    int16_t significantBytes = kWindowPositionKeyLength;
    int16_t recordLength = kWindowPositionRecordLength;
    bool mustMatch = true;
};

// The operations of the application's database that positions need, as
// the database offers them; failures are raised as the framework's.
class WindowPositionDatabase {
public:
    // Called for each record found; false stops the search.
    using RecordTest = bool (*)(const void* record, void* context);

    virtual bool IsReadOnly() = 0;
    // Visits the records from the key built from `record` on, while their
    // significant key bytes match and `test` asks to go on; no matching
    // record ends the search quietly.
    virtual void SearchGreaterEqual(int16_t fileNo, const PositionKeyDescription& key, const void* record,
                                    RecordTest test, void* context) = 0;
    // Rewrites the record whose key matches; failure 101 when none does.
    virtual void RewriteRecord(int16_t fileNo, const PositionKeyDescription& key, const void* record) = 0;
    // Adds the record; the database builds its keys.
    virtual void AddRecord(int16_t fileNo, const void* record) = 0;

protected:
    ~WindowPositionDatabase() = default;
};

// Nil while no database is open.
void SetWindowPositionDatabase(WindowPositionDatabase* database);
WindowPositionDatabase* GetWindowPositionDatabase();

// The id of the logged-in user; 0 when nobody is logged in (or nothing
// says who is).
using CurrentUserIDSource = int32_t (*)();
void SetCurrentUserIDSource(CurrentUserIDSource source);
int32_t CurrentUserID();

// A stored record of the positions file, looked up by its first
// kWindowPositionKeyLength bytes: false when none is stored or it cannot be
// read. Writing rewrites the record of the same key or adds it; a database
// that is read-only or refuses it is left alone (positions are a
// convenience).
bool ReadWindowPositionRecord(WindowPositionRecord& record);
void WriteWindowPositionRecord(const WindowPositionRecord& record);

// Whether the Option (Alt) key is held; tests put their own answer in its
// place (an empty function: the keyboard's).
bool WindowOptionKeyDown();
void SetOptionKeySourceForTesting(std::function<bool()> source);

// ---- toolbars

// Commands of the toolbar: customise (bound to the system's 'tcfg'), show
// or hide (a toggle), show, hide.
inline constexpr int16_t kCustomizeToolbarCommand = 1325;
inline constexpr int16_t kToggleToolbarCommand = 1326;
inline constexpr int16_t kShowToolbarCommand = 1327;
inline constexpr int16_t kHideToolbarCommand = 1328;
// The menu texts of the toggle: show, hide, no toolbar.
inline constexpr int16_t kToolbarMenuStrings = 1325;
inline constexpr std::string_view kShowToolbarPreferencePrefix = "Show Toolbar ";

// What a 'TLBI' resource says about one item; the texts are Mac Roman.
struct ToolbarItemDescription {
    // The command number in the high 16 bits, 0xFF00 in the low ones.
    uint32_t commandID = 0;
    uint32_t iconType = 0;
    int16_t iconFamilyID = 0;
    std::string imageFile;
    std::string label;
    std::string helpText;
};

// One system toolbar, shared by the windows of its identifier through a
// count of references.
class TToolbar : public TMAObject {
    MA_DECLARE_CLASS(TToolbar)
public:
    void Free() override;

    virtual void InitToolbar(std::string_view identifier, int16_t resourceId);
    virtual void AddRef();
    virtual void Release();
    virtual void SetIdentifier(std::string_view identifier);
    virtual std::string GetIdentifier();
    virtual ui::OSStatus HandleToolbarEvent(ui::EventHandlerCallRef callRef, const ui::EventRef& event);
    virtual void GetDefaultIdentifiers(std::vector<std::string>& array);
    virtual void GetAllowedIdentifiers(std::vector<std::string>& array);
    // The identifier arrives as the system gives it (UTF-8).
    virtual bool GetItemDescriptionForID(const std::string& systemIdentifier, ToolbarItemDescription& description);
    virtual bool ReadItemDescription(const std::string& identifier, ToolbarItemDescription& description);
    virtual ui::HIToolbarItemRef CreateItemFromDescription(const std::string& systemIdentifier,
                                                           const ToolbarItemDescription& description);
    virtual ui::HIToolbarItemRef CreateItem(const std::string& systemIdentifier);
    virtual int16_t CommandForItem(uint32_t commandID);
    virtual void AddDefaultItemsToContextMenu(bool defaultSet, TContextMenuItemList* list);
    virtual void AddItemsToContextMenu(TWindow* window, TContextMenuItemList* list);
    virtual void AddIdentifiersFromResource(bool defaultSet, std::vector<std::string>& array);
    virtual void AppendIdentifier(const std::string& text, std::vector<std::string>& array);
    virtual bool IdentifierEquals(const std::string& text, const std::string& systemIdentifier);
    virtual bool AutoSavesConfig();
    virtual bool IsConfigurable();
    virtual void AttachToWindow(TWindow* window, bool visible);
    virtual void DetachFromWindow(TWindow* window);
    virtual void CreateSystemToolbar();
    virtual ui::HIToolbarItemRef CreateItemFromDrag(ui::DragRef drag);
    virtual void UpdateItemStates();

    int32_t fRefCount = 0;
    std::string fIdentifier;
    int16_t fResID = 0;
    ui::HIToolbarRef fHIToolbar = nullptr;
    ui::EventHandlerRef fEventHandler = nullptr;
};

// Every living toolbar, by identifier; it owns none of them.
class TToolbarList : public TSortedList {
    MA_DECLARE_CLASS(TToolbarList)
public:
    int16_t Compare(TMAObject* a, TMAObject* b) override;
    virtual void InitToolbarList();
    virtual TToolbar* FindByIdentifier(std::string_view identifier);
    virtual TToolbar* FindByHIToolbar(ui::HIToolbarRef toolbar);
};

extern TToolbarList* gToolbarList;

// The system callback of every toolbar (user data: the TToolbar).
ui::OSStatus ToolbarEventHandler(ui::EventHandlerCallRef callRef, const ui::EventRef& event, void* userData);
bool ToolbarsAvailable();

// ---- the window classes

class TToolbarWindow : public TWindow {
    MA_DECLARE_CLASS(TToolbarWindow)
public:
    void Free() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Closing() override;
    void SetupContextMenu(TContextMenuItemList* list) override;
    void ViewsCreated(int16_t viewId) override;
    void ToolbarHook() override;

    virtual void BuildToolbar(int16_t resourceId);
    virtual TToolbar* GetToolbar(std::string_view identifier, int16_t resourceId);
    virtual TToolbar* NewToolbar(std::string_view identifier, int16_t resourceId);
    virtual void SetToolbarByIdentifier(std::string_view identifier, int16_t resourceId);
    virtual void SetToolbar(TToolbar* toolbar);
    virtual void ToolbarCreated(std::string& identifier);
    virtual bool HasToolbar();
    virtual void AttachToolbar(TToolbar* toolbar);
    virtual void RemoveToolbar();
    virtual void ReplaceToolbar(TToolbar* toolbar);
    virtual bool IsToolbarInitiallyVisible();

    TToolbar* fToolbar = nullptr;
};

class TMenueWindow : public TToolbarWindow {
    MA_DECLARE_CLASS(TMenueWindow)
public:
    void Opening() override;
    void Closing() override;
    void SetTitle(const std::string& title) override;
};

class TSavePosWindow : public TMenueWindow {
    MA_DECLARE_CLASS(TSavePosWindow)
public:
    void Opening() override;
    void Closing() override;

    virtual void InitSavePosWindow(TEvtHandler* document, ui::WindowRef window, bool resizable, bool closable,
                                   bool disposeFlag);
    virtual void GetSavedBounds(VPoint& location, VPoint& size, int32_t& extra);
    virtual bool ReadPositionRecord(WindowPositionRecord& record);
    virtual void StoreBounds(VPoint location, VPoint size, int32_t extra);
    virtual void WritePositionRecord(const WindowPositionRecord& record);
    virtual void RestorePosition();
    // Shrinks a window larger than the screen's free area to it.
    void FitToScreen();
    virtual void SavePosition();
    virtual void MakePositionKey(WindowPositionRecord& record);
    virtual void GetDefaultBounds(VPoint& location, VPoint& size, int32_t& extra);
    virtual void RestoreExtra(int32_t extra);
    virtual int32_t GetExtra();

    bool fNoSavedPosition = false;
    // A window whose views follow its size shrinks to a screen too small for
    // it as it opens; the others keep the size their views were laid out for.
    bool fFitToScreen = false;
};

// ---- the window menu

class TWindowMenu : public TEvtHandler {
    MA_DECLARE_CLASS(TWindowMenu)
public:
    void Free() override;
    TCommand* DoMenuCommand(int16_t command) override;
    void DoSetupMenus() override;

    // Loads 'MENU' `menuId` (failure -108 when missing) and joins the end
    // of the application's handler chain.
    virtual void InitWindowMenu(int16_t menuId);
    virtual void InstallMenu();
    virtual void RemoveMenu();
    virtual bool FindItemByText(const std::string& text, int16_t& item);
    virtual void AddWindow(const std::string& title, TEvtHandler* window);
    virtual void RemoveWindow(const std::string& title, TEvtHandler* window);
    virtual void SetWindowTitle(const std::string& title, TEvtHandler* window);
    virtual void ReplaceWindow(TEvtHandler* oldWindow, TEvtHandler* newWindow);

    bool IsInMenuBar();

    int16_t fMenuID = 0;
    ui::MenuRef fMenu = nullptr;
    TList* fWindows = nullptr;
};

// The application's one window menu; nil until it is made.
extern TWindowMenu* gWindowMenu;

void InitUToolbarWindow();
// Frees the toolbars left at quit, then their list.
void DoneUToolbarWindow();
