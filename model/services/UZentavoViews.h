// Small views the windows of many parts share: a view kept centred in its
// superview, a view that grows with its superview's moves, a button that
// closes its window once its click dismissed the dialog, text fields
// whose text becomes the window's title, the list windows that zoom to
// their grid, two list adorners and the about box.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "UButtons.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UPopup.h"
#include "UEntityView.h"
#include "UToolbarWindow.h"
#include "UView.h"
#include "UEntityView.h"

class TGridView;

// A row of tabs whose tabs are the popup's items: the chosen tab is the
// popup's current item, a disabled item is a tab that cannot be chosen,
// and choosing a tab sends the popup's event as choosing an item does.
// Small tabs when the view's text is below 12 points.
class TTabPanelView : public TPopup {
    MA_DECLARE_CLASS(TTabPanelView)
public:
    void NewSystemControl(ui::WindowRef window, const CGRect& bounds, const std::string& title, bool& created,
                          int32_t& value, int32_t& minimum, int32_t& maximum, int16_t& kind) override;
    int16_t GetControlSize(int32_t height) override;
    void EnableItem(int16_t item, bool enable) override;
    void InsertItem(const std::string& text, int16_t position) override;
    void DeleteItem(int16_t item) override;
    // Renames a tab.
    virtual void SetTabName(int16_t item, const std::string& name);
    // Called once the system control is there; subclasses give their tabs
    // what they need of it.
    virtual void TabControlCreated();
    // The height of the row of tabs: 16 points for small, 21 for large.
    int16_t TabRowHeight();
};

class TCenterView : public TView {
    MA_DECLARE_CLASS(TCenterView)
public:
    void SuperViewResized(VPoint delta, bool invalidate) override;
    // Centred horizontally and vertically in the superview.
    virtual void Center(bool invalidate);
};

// On each axis whose size determiner is "variable" (4) the view's size
// changes by its superview's move.
class TRelSubViewView : public TView {
    MA_DECLARE_CLASS(TRelSubViewView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void SuperViewMoved(bool invalidate) override;

    VPoint fSuperLage;
    bool fSuperLageBekannt = false;
};

// The about box: a click, a command key or any key off its hidden sequence
// closes it; the sequence of two letters fades a picture in and, typed
// again, out.
class TAboutDialogView : public TDialogView {
    MA_DECLARE_CLASS(TAboutDialogView)
public:
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoCommandKey(int16_t character, EventInfo& event) override;
    bool DoIdle() override;
    // Adds the picture, fully transparent, or starts taking it away.
    virtual void ToggleBild();
    virtual void SchliesseFenster();

    // How far the hidden sequence is typed.
    size_t fFolge = 0;
    bool fBildAn = false;
};

// The picture of the about box: the resource 'ZTVo' 1 with each byte i
// XORed with character i mod 8 of the key text; empty without it.
std::vector<uint8_t> UnscrambleAboutPicture(std::span<const uint8_t> data, std::string_view key);
std::vector<uint8_t> LoadAboutPicture();

class TCloseWindowButton : public TButton {
    MA_DECLARE_CLASS(TCloseWindowButton)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

// Every 10 ticks, and after an accepted edit that leaves a text, the text
// becomes the window's title.
class TEditTextToWindowTitle : public TEditText {
    MA_DECLARE_CLASS(TEditTextToWindowTitle)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    bool DoIdle() override;
    int32_t ValidateText(const std::string& text, std::string* message) override;
    virtual void TitleFromText();
};

class TWrapEditTextToWindowTitle : public TEditTextToWindowTitle {
    MA_DECLARE_CLASS(TWrapEditTextToWindowTitle)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
};

// An entity list whose rows can be dragged out and copied: Copy is there
// while rows are selected and copies records of the list's kind.
class TDragCopyEntityListView : public TEntityTextGridView {
    MA_DECLARE_CLASS(TDragCopyEntityListView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoSetupMenus() override;
    TCommand* MakeCutCopyCommand(int16_t command) override;
};

// A list window that keeps its place: zoomed, it fits its grid 'LIST'
// whole (the grid's size, the window's content around the grid's scroller
// and the scroller's bars), each side at most 32000. A click anywhere in
// it has the grid drawn afresh once the click is done.
class TGridviewSavePosWindow : public TSavePosWindow {
    MA_DECLARE_CLASS(TGridviewSavePosWindow)
public:
    VPoint GetIdealSize() override;
    bool HandleMouseDown(VPoint point, EventInfo& event, TCommand*& command, VPoint tolerance) override;
    virtual TGridView* GetGridView();
};

// The same with the standard toolbar, configured per window type.
class TStdToolbarGridviewSavePosWindow : public TGridviewSavePosWindow {
    MA_DECLARE_CLASS(TStdToolbarGridviewSavePosWindow)
public:
    void ViewsCreated(int16_t viewId) override;
    void ToolbarCreated(std::string& identifier) override;
};

// A double click in the frame of the list makes a new entry.
class TCmdEListAdorner : public TListAdorner {
    MA_DECLARE_CLASS(TCmdEListAdorner)
public:
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
};

// A frame that draws nothing; a click while its list is the target has the
// list drawn afresh.
class TNoDrawListAdorner : public TListAdorner {
    MA_DECLARE_CLASS(TNoDrawListAdorner)
public:
    void Draw(cg::Context* context, const cg::Shape* shape) override;
    void DrawFrame(cg::Context* context, const CGRect& rect, int16_t flags, float lineWidth) override;
    TCommand* DoMouseCommand(VPoint point, EventInfo& event, VPoint tolerance) override;
};

// Asks the grid to draw itself afresh at the next turn of the event loop.
void RefreshGridLater(TView* grid);

void InitUZentavoViews();
