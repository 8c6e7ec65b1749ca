// Small views the windows of many parts share: a view kept centred in its
// superview, a view that grows with its superview's moves, a button that
// closes its window once its click dismissed the dialog, and text fields
// whose text becomes the window's title.
#pragma once

#include <cstdint>

#include "UButtons.h"
#include "UEditText.h"
#include "UView.h"
#include "UEntityView.h"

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

void InitUZentavoViews();
