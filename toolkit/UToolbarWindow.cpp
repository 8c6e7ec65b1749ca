#include "UToolbarWindow.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "UApplication.h"
#include "UCommand.h"
#include "UFailure.h"
#include "UList.h"
#include "UMenus.h"
#include "UToolboxUtilities.h"

MA_DEFINE_CLASS(TToolbarWindow, TWindow)
MA_DEFINE_CLASS(TMenueWindow, TToolbarWindow)
MA_DEFINE_CLASS(TSavePosWindow, TMenueWindow)
MA_DEFINE_CLASS(TWindowMenu, TEvtHandler)

TWindowMenu* gWindowMenu = nullptr;

namespace {

WindowPositionDatabase* gPositionDatabase = nullptr;
CurrentUserIDSource gUserIDSource = nullptr;
std::mutex gOptionMutex;
std::function<bool()> gOptionSource;

// Copies the first record found and stops.
bool TakeFirstPosition(const void* record, void* context) {
    auto* found = static_cast<std::pair<WindowPositionRecord*, bool>*>(context);
    std::memcpy(found->first, record, sizeof(WindowPositionRecord));
    found->second = true;
    return false;
}

} // namespace

void SetWindowPositionDatabase(WindowPositionDatabase* database) { gPositionDatabase = database; }
WindowPositionDatabase* GetWindowPositionDatabase() { return gPositionDatabase; }

void SetCurrentUserIDSource(CurrentUserIDSource source) { gUserIDSource = source; }
int32_t CurrentUserID() { return gUserIDSource ? gUserIDSource() : 0; }

bool WindowOptionKeyDown() {
    {
        const std::lock_guard lock(gOptionMutex);
        if (gOptionSource)
            return gOptionSource();
    }
    return IsOptionKeyDown();
}

void SetOptionKeySourceForTesting(std::function<bool()> source) {
    const std::lock_guard lock(gOptionMutex);
    gOptionSource = std::move(source);
}

// ------------------------------------------------------------ TToolbarWindow

void TToolbarWindow::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position) {
    fToolbar = nullptr;
    TWindow::InitFromResource(document, superview, record, length, position);
}

bool TToolbarWindow::HasToolbar() { return fToolbar != nullptr; }

// ------------------------------------------------------------ TMenueWindow

void TMenueWindow::Opening() {
    TToolbarWindow::Opening();
    if (gWindowMenu) {
        std::string title;
        GetTitle(title);
        gWindowMenu->AddWindow(title, this);
    }
}

void TMenueWindow::Closing() {
    std::string title;
    GetTitle(title);
    if (gWindowMenu)
        gWindowMenu->RemoveWindow(title, this);
    try {
        TToolbarWindow::Closing();
    } catch (...) {
        // The window stays open, so it stays in the menu.
        if (gWindowMenu)
            gWindowMenu->AddWindow(title, this);
        throw;
    }
}

void TMenueWindow::SetTitle(const std::string& title) {
    TToolbarWindow::SetTitle(title);
    if (gWindowMenu) {
        std::string shown;
        GetTitle(shown);
        gWindowMenu->SetWindowTitle(shown, this);
    }
}

// ------------------------------------------------------------ TSavePosWindow

void TSavePosWindow::InitSavePosWindow(TEvtHandler* document, ui::WindowRef window, bool resizable, bool closable,
                                       bool disposeFlag) {
    InitWindow(document, window, resizable, closable, disposeFlag);
}

void TSavePosWindow::Opening() {
    fNoSavedPosition = false;
    RestorePosition();
    TMenueWindow::Opening();
}

void TSavePosWindow::Closing() {
    SavePosition();
    TMenueWindow::Closing();
}

void TSavePosWindow::MakePositionKey(WindowPositionRecord& record) {
    record = WindowPositionRecord{};
    record.userID = CurrentUserID();
    record.viewID = fIdentifier;
}

void TSavePosWindow::GetDefaultBounds(VPoint& location, VPoint& size, int32_t& extra) {
    location = fLocation;
    size = fSize;
    extra = 0;
    fNoSavedPosition = true;
}

bool TSavePosWindow::ReadPositionRecord(WindowPositionRecord& record) {
    WindowPositionDatabase* database = GetWindowPositionDatabase();
    if (!database)
        return false;
    WindowPositionRecord found{};
    std::pair<WindowPositionRecord*, bool> context{&found, false};
    try {
        database->SearchGreaterEqual(kWindowPositionFile, PositionKeyDescription{}, &record, &TakeFirstPosition,
                                     &context);
    } catch (...) {
        // A position that cannot be read is no position.
        return false;
    }
    if (context.second)
        record = found;
    return context.second;
}

void TSavePosWindow::GetSavedBounds(VPoint& location, VPoint& size, int32_t& extra) {
    WindowPositionRecord record;
    MakePositionKey(record);
    if (!ReadPositionRecord(record)) {
        GetDefaultBounds(location, size, extra);
        return;
    }
    location = VPoint{record.top, record.left};
    size = VPoint{record.height, record.width};
    extra = record.extra;
}

void TSavePosWindow::WritePositionRecord(const WindowPositionRecord& record) {
    WindowPositionDatabase* database = GetWindowPositionDatabase();
    if (!database || database->IsReadOnly())
        return;
    // Positions are a convenience: a database that refuses them is left
    // alone and the window opens at its resource position next time.
    try {
        try {
            database->RewriteRecord(kWindowPositionFile, PositionKeyDescription{}, &record);
        } catch (...) {
            if (CaughtFailure(std::current_exception()).error != kNoSuchKeyError)
                throw;
            database->AddRecord(kWindowPositionFile, &record);
        }
    } catch (...) {
    }
}

void TSavePosWindow::StoreBounds(VPoint location, VPoint size, int32_t extra) {
    WindowPositionRecord record;
    MakePositionKey(record);
    record.top = location.v;
    record.left = location.h;
    record.height = size.v;
    record.width = size.h;
    record.extra = extra;
    WritePositionRecord(record);
}

void TSavePosWindow::RestorePosition() {
    // With Option held the window opens where its resource puts it.
    if (WindowOptionKeyDown())
        return;
    VPoint location, size;
    int32_t extra = 0;
    GetSavedBounds(location, size, extra);
    MoveTo(location.h, location.v, false);
    if (fResizable) {
        const int32_t height = std::clamp(size.v, fMinimumSize.v, std::max(fMinimumSize.v, fMaximumSize.v));
        const int32_t width = std::clamp(size.h, fMinimumSize.h, std::max(fMinimumSize.h, fMaximumSize.h));
        Resize(width, height, false);
    }
    // A position saved on a screen that is gone is brought back.
    ConstrainToScreen();
    RestoreExtra(extra);
}

void TSavePosWindow::SavePosition() {
    if (WindowOptionKeyDown())
        return;
    SyncLocationFromWindow(false);
    StoreBounds(fLocation, fSize, GetExtra());
}

void TSavePosWindow::RestoreExtra(int32_t) {}
int32_t TSavePosWindow::GetExtra() { return 0; }

// ------------------------------------------------------------ TWindowMenu

void TWindowMenu::InitWindowMenu(int16_t menuId) {
    fMenuID = menuId;
    fMenu = nullptr;
    fWindows = nullptr;
    InitEvtHandler(nullptr);
    try {
        fMenu = GetAppMenu(menuId);
        if (!fMenu)
            Failure(-108, 0);
        fWindows = NewList();
    } catch (...) {
        Free();
        throw;
    }
    // After the application, so that it sees the commands the application
    // leaves.
    if (TEvtHandler* handler = gApplication) {
        while (handler->fNextHandler)
            handler = handler->fNextHandler;
        if (handler != this)
            handler->SetNextHandler(this);
    }
    gWindowMenu = this;
}

void TWindowMenu::Free() {
    if (fWindows) {
        // Each window once: a window may be freed while others close.
        std::vector<TWindow*> windows;
        for (int32_t i = 1; i <= fWindows->GetSize(); ++i)
            if (auto* window = dynamic_cast<TWindow*>(fWindows->At(i));
                window && std::find(windows.begin(), windows.end(), window) == windows.end())
                windows.push_back(window);
        fWindows->DeleteAll();
        for (TWindow* window : windows)
            window->Free();
        fWindows->Free();
        fWindows = nullptr;
    }
    if (fMenu) {
        RemoveMenu();
        ui::DisposeMenu(fMenu);
        fMenu = nullptr;
    }
    if (gApplication)
        for (TEvtHandler* handler = gApplication; handler; handler = handler->fNextHandler)
            if (handler->fNextHandler == this) {
                handler->SetNextHandler(fNextHandler);
                break;
            }
    if (gWindowMenu == this)
        gWindowMenu = nullptr;
    TEvtHandler::Free();
}

void TWindowMenu::InstallMenu() {
    if (fMenu && !IsInMenuBar())
        ui::InsertMenu(fMenu, 0);
}

void TWindowMenu::RemoveMenu() {
    if (IsInMenuBar())
        ui::DeleteMenu(fMenuID);
}

bool TWindowMenu::IsInMenuBar() { return fMenu && ui::GetMenuHandle(fMenuID) == fMenu; }

bool TWindowMenu::FindItemByText(const std::string& text, int16_t& item) {
    const int16_t count = ui::CountMenuItems(fMenu);
    for (item = 1; item <= count; ++item)
        if (ui::GetMenuItemText(fMenu, item) == text)
            return true;
    item = count;
    return false;
}

void TWindowMenu::AddWindow(const std::string& title, TEvtHandler* window) {
    if (!IsInMenuBar())
        return;
    if (!window) {
        ui::AppendMenuItemText(fMenu, title);
        fWindows->InsertLast(this);
        return;
    }
    if (fWindows->IdentityIndexOf(window) > 0)
        return;
    // Appended blank and then named, so that the title is shown as it is.
    ui::AppendMenuItemText(fMenu, " ");
    fWindows->InsertLast(window);
    if (!title.empty())
        ui::SetMenuItemText(fMenu, ui::CountMenuItems(fMenu), title);
}

void TWindowMenu::RemoveWindow(const std::string&, TEvtHandler* window) {
    if (!IsInMenuBar())
        return;
    const int32_t index = fWindows->IdentityIndexOf(window);
    if (index <= 0)
        return;
    ui::DeleteMenuItem(fMenu, static_cast<int16_t>(index));
    fWindows->AtDelete(index);
}

void TWindowMenu::SetWindowTitle(const std::string& title, TEvtHandler* window) {
    const int32_t index = fWindows ? fWindows->IdentityIndexOf(window) : 0;
    if (index > 0)
        ui::SetMenuItemText(fMenu, static_cast<int16_t>(index), title.empty() ? " " : title);
}

void TWindowMenu::ReplaceWindow(TEvtHandler* oldWindow, TEvtHandler* newWindow) {
    const int32_t index = fWindows ? fWindows->IdentityIndexOf(oldWindow) : 0;
    if (index > 0)
        fWindows->AtPut(index, newWindow);
}

void TWindowMenu::DoSetupMenus() {
    TEvtHandler::DoSetupMenus();
    if (!fMenu)
        return;
    TApplication* app = TheApplication();
    const bool modal = app && app->IsModalState();
    TView* front = app ? app->GetFrontWindow() : nullptr;
    const int16_t count = ui::CountMenuItems(fMenu);
    for (int16_t item = 1; item <= count; ++item) {
        if (item <= fWindows->GetSize()) {
            ui::CheckMenuItem(fMenu, item, fWindows->At(item) == front);
            if (modal)
                ui::DisableMenuItem(fMenu, item);
            else
                ui::EnableMenuItem(fMenu, item);
        } else {
            ui::DisableMenuItem(fMenu, item);
        }
    }
}

TCommand* TWindowMenu::DoMenuCommand(int16_t command) {
    int16_t menu = 0, item = 0;
    LookupCommand(command, menu, item);
    if (menu == 0 || menu != fMenuID)
        return TEvtHandler::DoMenuCommand(command);
    TView* front = TheApplication() ? TheApplication()->GetFrontWindow() : nullptr;
    if (item >= 1 && item <= fWindows->GetSize())
        if (auto* window = dynamic_cast<TWindow*>(fWindows->At(item)); window && window != front)
            window->Select(false);
    return gNoChangesCommand;
}

void InitUToolbarWindow() {
    RegisterClassName(TToolbarWindow::ClassRef());
    RegisterClassName(TMenueWindow::ClassRef());
    RegisterClassName(TSavePosWindow::ClassRef());
}
