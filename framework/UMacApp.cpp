/*
 * Starts the framework and holds its shared helpers: view types mapped to classes, command and
 * Apple-event tables read from resources, clipboard exchange, title markers and event records.
 * InitUMacApp calls RegisterFrameworkClasses, which registers classes by name before it maps view
 * types to them, then loads the tables. Failures travel as exceptions, which start-up turns into
 * an alert and an exit, and the Apple-event dispatcher into a result code. State sits in plain
 * globals, among them one cached clipboard answer. FindTitleMarkers yields the positions
 * ReplaceMarkedText needs, and InitEventInfo completes records begun by the mouse and key
 * converters.
 */
#include "UMacApp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "UApplication.h"
#include "UCommand.h"
#include "UControl.h"
#include "UFailure.h"
#include "UList.h"
#include "UMenus.h"
#include "UDocument.h"
#include "UWindow.h"
#include "UPrintHandler.h"
#include "UScroller.h"
#include "USystemGlue.h"
#include "UView.h"
#include "cf/TextEncoding.h"
#include "resources/ResourceManager.h"
#include "ui/Clipboard.h"

std::vector<HICommandEntry> gHICommandTable;
// Set while AppleEventDispatcher runs a handler; a second event arriving meanwhile is refused.
bool gInAppleEvent = false;
bool gClipboardHasData = false;
uint32_t gLastClipboardFlavor = 0;
int16_t gUntitledCount = 0;
int16_t gClickCount = 0;
uint32_t gLastClickTime = 0;
VRect gStdResizeLimits;
TextStyle gSystemTextStyle;
TextStyle gApplicationTextStyle;
int16_t gMenuBarIDs[3] = {0, 0, 0};

namespace {

constexpr int16_t kOldSystemAlert = 137;
constexpr int32_t kDefaultStartupMessage = 130 * 65536 + 1; // list 130, item 1
constexpr int16_t kNestedAppleEvent = -1712;
constexpr uint32_t kEmptyFlavor = 0x20202020; // "    "
constexpr uint8_t kBlackColorIndex = 15;
constexpr const char* kPasteboardPrefix = "org.zentavo.";

struct ViewTypeEntry {
    uint32_t type;
    const TClassRef* classRef;
};
// Holds at most one entry for each type, because RegisterViewType overwrites an entry whose type
// it already finds.
std::vector<ViewTypeEntry> gViewTypes;

AppleEventHooks gAppleEventHooks;

struct ClipboardCache {
    uint32_t flavor = kEmptyFlavor;
    bool answer = false;
} gClipboardCache;

// Each byte passes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise extend its sign over the higher bytes. The bytes 00 00 01 02 give 258.
uint32_t ReadBE32(const char* p) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8) | static_cast<uint8_t>(p[3]);
}

// Makes the application's resource file current while it lives.
struct AppResFileScope {
    // The switch happens as the member is initialised, and the destructor restores the earlier
    // file even when a failure is thrown. The loaders need this because the Count1 and Get1 calls
    // look only in the current resource file.
    int16_t previous = SwitchResFile(GetAppResFile());
    ~AppResFileScope() { SwitchResFile(previous); }
};

// Releases the resource at the end of each loop pass, also when a record in it raises a failure. A
// nil handle is left alone, so the nil check can come after construction.
struct ReleaseOnExit {
    mm::Handle handle = nullptr;
    ~ReleaseOnExit() {
        if (handle)
            res::ReleaseResource(handle);
    }
};

bool IsTextFlavor(uint32_t flavor) { return flavor == ui::FourCC("text") || flavor == ui::FourCC("TEXT"); }

} // namespace

// ---- start-up

void InitUMacApp(int16_t masterPointerBlocks) {
    (void)masterPointerBlocks; // handles here need no master-pointer blocks
    gHandlerNesting = 0;
    if (gSystemVersion == 0)
        InitToolbox();
    // This test comes before any class is registered, and an unsupported system ends the process
    // here with an alert.
    if (!IsSystemSupported(gSystemVersion)) {
        StdAlert(kOldSystemAlert, nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    gApplication = nullptr;
    SetDefaultAlertFilter(nullptr);
    // Nothing thrown below reaches the caller: the handler ends the process, so a return from
    // InitUMacApp means that every step succeeded.
    try {
        InitUObject();
        RegisterViewClass();
        RegisterFrameworkClasses();
        MakeScratchWindow();
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        ReportStartupFailure(failure.error, failure.message);
    }
}

// Does not return. An error of 0 exits without an alert, and a message of 0 is replaced by the
// default one, which packs the list number in the high 16 bits and the item in the low 16: 130 *
// 65536 + 1 = 8519681.
void ReportStartupFailure(int32_t error, int32_t message) {
    if (error != 0)
        ErrorAlert(error, message != 0 ? message : kDefaultStartupMessage);
    // _Exit skips static destructors and atexit handlers, so no clean-up code runs over a
    // half-built framework.
    std::_Exit(EXIT_FAILURE);
}

void RegisterFrameworkClasses() {
    gClickCount = 0;
    gLastClickTime = 0;
    gViewTypes.clear();
    // These names must be registered before the RegisterViewType calls below, which look the class
    // up at once and store the result rather than the name.
    for (const TClassRef* ref : {&TEvtHandler::ClassRef(), &TCommand::ClassRef(), &TNoChangesCommand::ClassRef(),
                                 &TPtrBasedDoublyLinkedList::ClassRef(), &TDynamicArray::ClassRef(), &TList::ClassRef(),
                                 &TPrintHandler::ClassRef(), &TView::ClassRef(), &TApplication::ClassRef(),
                                 &TWindow::ClassRef(), &TCloseWindowCommand::ClassRef(), &TDocument::ClassRef(),
                                 &TSaveDocCommand::ClassRef(), &TRevertDocCommand::ClassRef(),
                                 &TScroller::ClassRef(), &TCtlMgrScroller::ClassRef()})
        RegisterClassName(*ref);
    RegisterControlClasses();
    RegisterViewType("TView", ui::FourCC("view"));
    RegisterViewType("TView", ui::FourCC("dflt"));
    RegisterViewType("TNoChangesCommand", ui::FourCC("trak"));
    RegisterViewType("TList", ui::FourCC("list"));
    RegisterViewType("TWindow", ui::FourCC("wind"));
    RegisterViewType("TDocument", ui::FourCC("docu"));
    RegisterViewType("TScroller", ui::FourCC("scrl"));

    // Created once and kept if this function runs again. It must not be freed when a command
    // completes, since the global goes on pointing to it.
    if (!gNoChangesCommand) {
        gNoChangesCommand = new (std::nothrow) TNoChangesCommand();
        FailNil(gNoChangesCommand);
        gNoChangesCommand->InitNoChangesCommand(0, nullptr, nullptr, nullptr);
        gNoChangesCommand->fFreeOnCompletion = false;
    }
    gClickTolerance = VPoint{3, 3};
    gStdResizeLimits = VRect{120, 120, 32000, 32000};
    SetCurrentDrag(nullptr, nullptr, 0);

    // The tracking loop scrolls a command's scroller through these.
    SetScrollerTracking({[](TScroller* scroller) -> TView* { return scroller; },
                         [](TScroller* scroller, VPoint point) {
                             VPoint delta;
                             scroller->AutoScrollDelta(point, delta);
                             return delta;
                         }});

    InstallHICommandTable();
    InstallAppleEventHandlers();

    gEventLoopDepth = 1;
    if (!gDefaultPrintHandler) {
        gDefaultPrintHandler = new (std::nothrow) TPrintHandler();
        FailNil(gDefaultPrintHandler);
        gDefaultPrintHandler->InitPrintHandler(nullptr);
    }
    // Both globals now point to the same object, so it must not be freed through one while the
    // other is in use.
    gPrintHandlerPrototype = gDefaultPrintHandler;
    gUntitledCount = 1;
    gClipboardHasData = false;
    gLastClipboardFlavor = 0;
    ResetClipboardCache();
    // Hands out the reset function so that code elsewhere can drop the cached answer without
    // access to the cache itself.
    SetClipboardCacheReset(&ResetClipboardCache);
    gExtraAlertText.clear();
    gMenuBarIDs[0] = 128;
    gMenuBarIDs[1] = 129;
    gMenuBarIDs[2] = 130;
    RGBColor black;
    GetStandardRGBColor(kBlackColorIndex, black);
    MakeTextStyle(gSystemTextStyle, "", 0, static_cast<int16_t>(cg::ThemeFont(0).pointSize), black);
    MakeTextStyle(gApplicationTextStyle, "A", 0, 0, black);
    LoadCommandTable();
}

void TerminateFramework() {
    // Resources load on demand here and the framework has no appearance
    // registration to undo; what is left is the application's hook.
    if (gApplication)
        gApplication->NoOperation();
}

// ---- view types

void RegisterViewType(std::string_view className, uint32_t viewType) {
    const TClassRef* classRef = FindClassByName(className);
    // The search for an existing type comes before the size check, so a type can be given another
    // class even when the registry is full. Registering "wind" again, for example, changes which
    // class later lookups create.
    for (ViewTypeEntry& entry : gViewTypes)
        if (entry.type == viewType) {
            entry.classRef = classRef;
            return;
        }
    if (static_cast<int16_t>(gViewTypes.size()) >= kMaxViewTypes)
        return; // the registry holds 32 types
    gViewTypes.push_back(ViewTypeEntry{viewType, classRef});
}

// Answers nil for a type that was never registered; callers must check for it.
TMAObject* NewObjectFromViewType(uint32_t viewType) {
    for (const ViewTypeEntry& entry : gViewTypes)
        if (entry.type == viewType)
            return NewObjectOfClass(entry.classRef);
    return nullptr;
}

int16_t ViewTypeCount() { return static_cast<int16_t>(gViewTypes.size()); }

// ---- command and Apple-event tables

void InstallHICommandTable() {
    AppResFileScope scope;
    const res::ResType type = res::MakeResType("CMDT");
    // The table is built locally and moved into the global only at the end, so a failure part-way
    // leaves the previous table intact.
    std::vector<HICommandEntry> table;
    const int16_t count = res::Count1Resources(type);
    for (int16_t index = 1; index <= count; ++index) {
        ReleaseOnExit resource{res::Get1IndResource(type, index)};
        FailNilResource(resource.handle);
        const int32_t size = mm::GetHandleSize(resource.handle);
        // Each record is two big-endian 32-bit values. The bound admits whole records only: a
        // 20-byte resource gives two entries and its last 4 bytes are ignored.
        for (int32_t at = 0; at + 8 <= size; at += 8)
            table.push_back(HICommandEntry{ReadBE32(*resource.handle + at),
                                           static_cast<int32_t>(ReadBE32(*resource.handle + at + 4))});
    }
    gHICommandTable = std::move(table);
}

void InstallAppleEventHandlers() {
    gInAppleEvent = false;
    AppResFileScope scope;
    const res::ResType type = res::MakeResType("aedt");
    const int16_t count = res::Count1Resources(type);
    for (int16_t index = 1; index <= count; ++index) {
        ReleaseOnExit resource{res::Get1IndResource(type, index)};
        FailResError();
        FailNilResource(resource.handle);
        const int32_t size = mm::GetHandleSize(resource.handle);
        // Records are 12 bytes: event class, event ID and a reference value that comes back to
        // AppleEventDispatcher as refcon. Of 30 bytes, two records are used.
        for (int32_t at = 0; at + 12 <= size; at += 12) {
            // The pointer into the relocatable block is taken afresh for each record, and its
            // values are read before the install call runs.
            const char* record = *resource.handle + at;
            FailOSErr(ae::AEInstallEventHandler(ReadBE32(record), ReadBE32(record + 4), &AppleEventDispatcher,
                                                static_cast<int32_t>(ReadBE32(record + 8))));
        }
    }
}

void SetAppleEventHooks(const AppleEventHooks& hooks) { gAppleEventHooks = hooks; }

ae::OSErr AppleEventDispatcher(const ae::AppleEvent& event, ae::AppleEvent& reply, intptr_t refcon) {
    if (gInAppleEvent)
        return kNestedAppleEvent;
    gInAppleEvent = true;
    int32_t result = 0;
    // Without an application or a hook the event is accepted with result 0 and nothing is done.
    if (gApplication && gAppleEventHooks.handleAppleEvent) {
        // Every exception is caught here and becomes the result code, so none passes into the
        // event caller and the flag below is always cleared. If it stayed set, all later events
        // would be refused.
        try {
            gAppleEventHooks.handleAppleEvent(event, reply, static_cast<int32_t>(refcon));
        } catch (...) {
            result = CaughtFailure(std::current_exception()).error;
        }
    }
    gInAppleEvent = false;
    return static_cast<ae::OSErr>(ClampToShortError(result));
}

void ShowAppleEventError(const ae::AppleEvent& event, ae::AppleEvent&, int32_t error, int32_t message) {
    // Only events this process sent itself are shown here; others go back
    // to their sender.
    int32_t fromSelf = 0;
    if (event.GetAttributePtr(ae::keyEventSourceAttr, ae::typeSInt32, &fromSelf, sizeof fromSelf, nullptr) != 0 ||
        fromSelf == 0)
        return;
    if (InteractWithUser(true) != 0)
        return;
    if (gAppleEventHooks.showError)
        gAppleEventHooks.showError(error, message);
    else
        ErrorAlert(error, message);
}

int32_t InteractWithUser(bool interact) {
    // Every event here comes from this process, which may always interact.
    if (interact)
        return 0;
    RequestUserAttention();
    return 0;
}

// ---- clipboard

std::string FlavorToUTI(uint32_t flavor) {
    switch (flavor) {
    case ui::FourCC("PNG "): return "public.png";
    case ui::FourCC("TEXT"): return "com.apple.traditional-mac-plain-text";
    case ui::FourCC("TIFF"): return "public.tiff";
    case ui::FourCC("text"): return "public.utf8-plain-text";
    default: break;
    }
    // Other flavors get a private identifier from their four characters without the spaces, so
    // "abc " ends in "pb.abc".
    std::string uti = std::string(kPasteboardPrefix) + "pb.";
    for (int16_t position = 1; position <= 4; ++position)
        if (const uint8_t c = GetOSTypeChar(flavor, position); c != ' ')
            uti.push_back(static_cast<char>(c));
    return uti;
}

std::string FlavorToMimeType(uint32_t flavor) {
    switch (flavor) {
    case ui::FourCC("PNG "): return "image/png";
    case ui::FourCC("TIFF"): return "image/tiff";
    // Both text flavors share one clipboard type, so data put as one is found when asking for the
    // other.
    case ui::FourCC("TEXT"):
    case ui::FourCC("text"): return "text/plain";
    default: return "application/x-" + FlavorToUTI(flavor);
    }
}

void ResetClipboardCache() { gClipboardCache = ClipboardCache{}; }

int32_t PutClipboardData(uint32_t flavor, mm::Handle data, bool clearFirst) {
    if (!data)
        return -108;
    // The block is locked while its bytes are copied, and the saved state is put back afterwards
    // so that a handle the caller had already locked stays locked.
    const uint8_t state = mm::HGetState(data);
    mm::HLock(data);
    std::string bytes(*data, static_cast<size_t>(mm::GetHandleSize(data)));
    mm::HSetState(data, state);
    // Other programs read plain text as UTF-8.
    if (flavor == ui::FourCC("TEXT"))
        bytes = cf::ConvertText(bytes, cf::Encoding::MacRoman, cf::Encoding::UTF8).value_or(std::string());
    int32_t status = 0;
    if (clearFirst)
        status = ui::ClearClipboard();
    if (status == 0)
        status = ui::PutClipboardBytes(FlavorToMimeType(flavor),
                                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // The cache is dropped even when the write failed, because the clipboard may already have been
    // cleared.
    ResetClipboardCache();
    return status;
}

// Returns the size in bytes, or 0 when the flavor is absent or its text cannot be decoded. With a
// nil destination it only measures.
int32_t GetClipboardData(uint32_t flavor, mm::Handle destination) {
    auto bytes = ui::GetClipboardBytes(FlavorToMimeType(flavor));
    if (!bytes)
        return 0;
    if (IsTextFlavor(flavor)) {
        const auto text = cf::DecodeText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                         cf::Encoding::UTF8);
        if (!text)
            return 0;
        std::string eightBit;
        // Characters without a Mac Roman equivalent become "?". The size returned counts the
        // converted bytes: "é" takes two bytes in UTF-8 but counts as one here.
        for (char16_t c : *text)
            eightBit.push_back(static_cast<char>(cf::UnicodeToMacRoman(c).value_or('?')));
        bytes->assign(eightBit.begin(), eightBit.end());
    }
    const int32_t size = static_cast<int32_t>(bytes->size());
    if (destination) {
        mm::SetHandleSize(destination, size);
        // Must come before the copy: if the handle could not grow, the bytes would run past its
        // end.
        FailMemError();
        std::memcpy(*destination, bytes->data(), bytes->size());
    }
    return size;
}

bool ClipboardHasFlavor(uint32_t flavor) { return ui::ClipboardHasType(FlavorToMimeType(flavor)); }

void CheckClipboardFlavor(uint32_t flavor) {
    // Only the last flavor asked about is remembered. Repeating the question uses the stored
    // answer without querying the clipboard.
    if (flavor != gClipboardCache.flavor) {
        gClipboardCache = ClipboardCache{flavor, false};
        if (ClipboardHasFlavor(flavor)) {
            gClipboardHasData = true;
            gLastClipboardFlavor = flavor;
            gClipboardCache.answer = true;
        }
        return;
    }
    gClipboardHasData = gClipboardCache.answer;
    gLastClipboardFlavor = gClipboardCache.flavor;
}

// ---- title markers

int16_t FindPatternPos(std::string_view pattern, std::string_view text) {
    // Returns a position counted from 1, with 0 for no match. A pattern longer than the text must
    // leave here, because the unsigned subtraction below would wrap to a huge bound.
    if (pattern.empty() || pattern.size() > text.size())
        return 0;
    // Mac Roman has single-byte characters only: every position is a boundary.
    const size_t last = text.size() - pattern.size() + 1;
    for (size_t position = 1; position <= last; ++position)
        if (text.substr(position - 1, pattern.size()) == pattern)
            return static_cast<int16_t>(position);
    return 0;
}

// Removes the markers and reports where the marked part starts, from 1, and how many characters
// lie outside it. "Doc <<<Untitled>>> x" becomes "Doc Untitled x" with start 5 and keep 14 - 13 +
// 5 = 6: four characters before and two after.
bool FindTitleMarkers(std::string& text, int16_t& start, int16_t& keep) {
    if (text.empty()) {
        start = 1;
        keep = 0;
        return false;
    }
    start = FindPatternPos("<<<", text);
    if (start > 0)
        text.erase(static_cast<size_t>(start - 1), 3);
    // Searched after the opening marker is gone, so this position already fits the shortened text.
    const int16_t end = FindPatternPos(">>>", text);
    if (end <= 0) {
        // With no closing marker the marked part runs to the end, and only the characters before
        // it are kept.
        keep = static_cast<int16_t>(start - 1);
    } else {
        text.erase(static_cast<size_t>(end - 1), 3);
        keep = static_cast<int16_t>(static_cast<int32_t>(text.size()) - end + start);
    }
    return start > 0;
}

bool ReplaceMarkedText(std::string& text, std::string_view replacement, int16_t start, int16_t keep) {
    if (start <= 0)
        return false;
    if (keep != 0) {
        // The length to replace is the text size less keep. For "Doc Untitled x" with start 5 and
        // keep 6, 14 - 6 = 8 characters from offset 4 give way, so "Report" yields "Doc Report x".
        // The clamps keep the range inside a text that has become shorter since the markers were
        // read.
        const int32_t from = std::min<int32_t>(start - 1, static_cast<int32_t>(text.size()));
        const int32_t count = std::clamp<int32_t>(static_cast<int32_t>(text.size()) - keep, 0,
                                                  static_cast<int32_t>(text.size()) - from);
        text.replace(static_cast<size_t>(from), static_cast<size_t>(count), replacement);
    } else {
        // A keep of 0 means nothing lies outside the marked part, so the whole text is replaced.
        text = std::string(replacement);
    }
    if (text.size() > 255)
        text.resize(255);
    return true;
}

// ---- event records

namespace {
// Converts seconds to sixtieths of a second, rounded to the nearest: 2.51 s is 150.6, giving 151.
int32_t TicksOf(const ui::EventRef& event) { return static_cast<int32_t>(std::floor(event->Time() * 60 + 0.5)); }
} // namespace

bool MouseEventToEventRecord(const ui::EventRef& event, EventInfo& info) {
    info = EventInfo{};
    info.what = 1;
    info.when = TicksOf(event);
    cg::Point location;
    // The location is required and its absence fails the conversion; missing modifiers merely stay
    // 0.
    if (event->Get(ui::kEventParamMouseLocation, ui::typeHIPoint, location) != ui::noErr)
        return false;
    info.where = CGPointToVPoint(location);
    uint32_t modifiers = 0;
    if (event->Get(ui::kEventParamKeyModifiers, ui::typeUInt32, modifiers) == ui::noErr)
        info.modifiers = static_cast<int16_t>(modifiers);
    // Runs after what and modifiers are set, since the flags are derived from them.
    InitEventInfo(info);
    return true;
}

bool KeyEventToEventRecord(const ui::EventRef& event, EventInfo& info) {
    info = EventInfo{};
    switch (event->Kind()) {
    case ui::kEventRawKeyDown: info.what = 3; break;
    case ui::kEventRawKeyRepeat: info.what = 5; break;
    case ui::kEventRawKeyUp: info.what = 4; break;
    default: info.what = 0; break;
    }
    uint32_t keyCode = 0;
    if (event->Get(ui::kEventParamKeyCode, ui::typeUInt32, keyCode) != ui::noErr)
        return false;
    uint8_t character = 0;
    event->Get(ui::kEventParamKeyMacCharCodes, ui::typeChar, character);
    // Packs the key code above the low 8 bits and the character into them: key code 1 with "s"
    // (115) gives 256 + 115 = 371.
    info.message = static_cast<int32_t>(keyCode * 256 + character);
    info.when = TicksOf(event);
    uint32_t modifiers = 0;
    event->Get(ui::kEventParamKeyModifiers, ui::typeUInt32, modifiers);
    info.modifiers = static_cast<int16_t>(modifiers);
    InitEventInfo(info);
    event->Get(ui::kEventParamKeyCharWithoutCommand, ui::typeChar, info.charWithoutCommand);
    return true;
}

void InitEventInfo(EventInfo& info) {
    // Tests one bit of the modifier word. A value of 0x0900 has bits 8 and 11 set, so command and
    // option are true.
    const auto bit = [&](int n) { return (static_cast<uint16_t>(info.modifiers) & (1u << n)) != 0; };
    info.mouseDown = bit(7);
    info.command = bit(8);
    info.shift = bit(9);
    info.capsLock = bit(10);
    info.option = bit(11);
    info.control = bit(12);
    info.autoKey = info.what == 5;
    info.clickCount = gClickCount;
    info.character = 0;
    info.keyCode = 0;
    info.flag1 = true;
    info.flag2 = false;
}

// Accumulates results over several calls: 2 is final and is never lowered, a handled result raises
// any other state to 1, and an unhandled one changes nothing.
void MergeHandledState(int16_t& state, bool handled, bool final) {
    if (final)
        state = 2;
    else if (handled && state != 2)
        state = 1;
}
