// The base of every step-by-step assistant: one window with a title line,
// a container for the current page and the buttons Back, Next and Cancel.
// Pages are views read from 'view' resources whose hidden static texts
// carry their wiring ("vNXT", "vPRV", "vCNC", "vFAL" page numbers; "TITL"
// the title; "vBNX", "vBPR", "vBCN" the button labels); a page class
// overrides the operations below to decide, work and fill itself. The
// handler owns the window, swaps pages, shows a failure page when a page's
// work fails, and keeps a small value store through which the pages of one
// run talk to each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UDialog.h"
#include "UPassword.h"
#include "UView.h"

class TAssistentHandler;
class TAssociation;
class TWindow;

// Directions and the identifiers of the window's parts.
inline constexpr uint32_t kAssistentNext = ui::FourCC("bNXT");
inline constexpr uint32_t kAssistentBack = ui::FourCC("bPRV");
inline constexpr uint32_t kAssistentCancel = ui::FourCC("bCNC");
inline constexpr uint32_t kAssistentFailure = ui::FourCC("vFAL");
inline constexpr uint32_t kAssistentFailureRedirect = ui::FourCC("bFai");
// The key under which a failing step's code is readable while its failure
// page is being shown.
inline constexpr std::string_view kAssistentErrorKey = "err";
// The alert of a page's input check and its texts.
inline constexpr int16_t kAssistentPanelAlert = 3310;
// The command that closes the window once the current event is done.
inline constexpr int16_t kAssistentCloseCommand = 31;

class TAssistentPanel : public TView {
    MA_DECLARE_CLASS(TAssistentPanel)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    // The page a direction leads to; -1 for none.
    virtual int16_t GetTargetPanelID(uint32_t direction);
    // Asked on a page just made for a direction: another page to take its
    // place, or -1.
    virtual int16_t RedirectPanelID(uint32_t direction);
    virtual bool CanLeave(uint32_t direction);
    // The page's work; not 0 shows the failure page.
    virtual int32_t DoPanelAction(bool forward);
    virtual TAssistentPanel* NextPanel();
    virtual TAssistentPanel* NewNextPanel();
    virtual TAssistentPanel* NewPreviousPanel();
    virtual TAssistentPanel* PreviousPanel();
    // A new page for the direction (redirections followed), nil when the
    // direction leads nowhere; raises -108 for a missing page resource.
    virtual TAssistentPanel* NewPanelFor(uint32_t direction);
    virtual TAssistentPanel* NewFailurePanel(int32_t error);
    virtual void WillCancel();
    virtual void WillLeave();
    virtual void DidShow();
    virtual TAssistentHandler* GetHandler();
    virtual void ShowPanelAlert(int16_t item);

    int16_t fPanelID = -1;
    TAssistentHandler* fHandler = nullptr;
    int16_t fNextPanelOverride = -1;

    // The text of a hidden wiring text; false when the page has none.
    bool WiringText(uint32_t identifier, std::string& text);

private:
    TAssistentPanel* MakePanel(int16_t panelID, uint32_t redirectDirection);
};

class TPanelDialogView : public TPasswordDialogView {
    MA_DECLARE_CLASS(TPanelDialogView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    TAssistentHandler* fHandler = nullptr;
};

class TAssistentHandler : public TMAObject {
    MA_DECLARE_CLASS(TAssistentHandler)
public:
    void Free() override;
    virtual void InitAssistentHandler(int16_t windowViewID, int16_t firstPanel, int16_t failurePanel);
    virtual TWindow* NewAssistentWindow();
    virtual void Open();
    // Frees the handler: the caller must not use it afterwards.
    virtual void Close(bool deferred);
    virtual void HandleEvent(TMAObject* source, int16_t eventNumber);
    virtual bool CanLeavePanel(uint32_t direction);
    virtual void GoNext();
    virtual void ShowFailure(int32_t error);
    virtual void GoBack();
    virtual void Cancel();
    virtual void SetPanel(TAssistentPanel* panel);
    virtual void RemovePanel(TAssistentPanel* panel);
    virtual void SetValue(std::string_view key, std::string_view value);
    virtual bool GetValue(std::string_view key, std::string& value);
    virtual bool HasValue(std::string_view key, std::string_view value);
    virtual void SetNumValue(std::string_view key, int32_t value);
    virtual bool GetNumValue(std::string_view key, int32_t& value);
    virtual void SetBoolValue(std::string_view key, bool flag);
    virtual bool GetBoolValue(std::string_view key, bool& flag);
    virtual void DeleteValue(std::string_view key);

    TAssistentPanel* fCurrentPanel = nullptr;
    TPanelDialogView* fDialogView = nullptr;
    TView* fContainer = nullptr;
    int16_t fWindowViewID = 0;
    int16_t fFirstPanel = -1;
    int16_t fFailurePanel = -1;
    std::string fNextTitle, fBackTitle, fCancelTitle;
    TAssociation* fValues = nullptr;

private:
    void ShowFailurePanelOf(TAssistentPanel* failing, int32_t error);
    TWindow* Window();
};

// Registers the page and the wizard's dialog view for view resources.
void InitUAssistent();
