// The protocol of a run with the bank: every message that reaches the user
// while the kernel runs a dialog (progress, the bank's return messages,
// bank messages) becomes one line. The view keeps the lines in the order
// they arrived and shows those its kind filter lets through; the handler
// collects them for the current output handler and remembers whether the
// user asked to cancel, which the kernel polls between its steps; the
// document saves the shown lines as a text file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UDialog.h"
#include "UDocument.h"
#include "UMultiLineText.h"

// The kinds of protocol lines.
enum : int16_t {
    kProtokollHinweis = 0, // plain message
    kProtokollErfolg = 1,
    kProtokollWarnung = 2,
    kProtokollFehler = 3,
};

inline constexpr int16_t kProtokollAllKinds = 15;
// A view shows at most this many rows; further lines are kept without one.
inline constexpr int16_t kProtokollMaxRows = 32767;
inline constexpr int16_t kProtokollTitleText = 3112; // 'STR '
// The transmission window.
inline constexpr int16_t kProtokollWindowView = 3100;

class TWindow;

class THBCIProtokollItem : public TMultilineTextItem {
    MA_DECLARE_CLASS(THBCIProtokollItem)
public:
    // `text` is Mac Roman.
    virtual void InitProtokollItem(int16_t kind, bool detail, std::string_view text, bool bankMessage);
    // The text in Mac Roman, '?' for what Mac Roman cannot hold.
    std::string MacRomanBytes();
    int16_t Kind() const { return fKind; }
    bool IsDetail() const { return fDetail; }
    bool IsBankMessage() const { return fBankMessage; }

    int16_t fKind = 0;
    bool fDetail = false;
    bool fBankMessage = false;
};

// The kind of a bank's return message by its code.
int16_t ProtokollKindOfRueckmeldung(int32_t code);

class THBCIProtokollView : public TKeyTextGridView {
    MA_DECLARE_CLASS(THBCIProtokollView)
public:
    void Free() override;
    void GetCellText(GridCell cell, std::string& text) override;
    std::string GetTypeSelectText(int16_t row) override;
    // Every kind shown, detail lines hidden.
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    // A view of its own, not made from a resource: one column, every kind
    // shown, detail lines hidden.
    virtual void InitProtokollView(TEvtHandler* document, TView* superview, VPoint location, VPoint size);
    virtual void SetKindFilter(int16_t kind, bool on, bool showDetails);
    virtual bool HasBankMessages();
    virtual bool HasErrors();
    // Takes the item over.
    virtual void AddItem(THBCIProtokollItem* item);

    const std::vector<THBCIProtokollItem*>& AllItems() const { return fAllItems; }
    const std::vector<THBCIProtokollItem*>& ShownItems() const { return fShownItems; }
    int16_t KindMask() const { return fKindMask; }
    bool ShowsDetails() const { return fShowDetails; }
    // The time the protocol's title names.
    void SetProtokollTime(int64_t secondsSinceEpoch) { fTime = secondsSinceEpoch; }
    int64_t ProtokollTime() const { return fTime; }

private:
    void StartProtokoll();
    bool Shows(const THBCIProtokollItem& item) const;
    void RebuildRows();

    std::vector<THBCIProtokollItem*> fAllItems;   // owned
    std::vector<THBCIProtokollItem*> fShownItems; // those of fAllItems shown
    int16_t fKindMask = kProtokollAllKinds;
    bool fShowDetails = true;
    int64_t fTime = 0;
};

// "STR " 3112, then the date as yyyyMMdd, a blank and the time as HHmm.
std::string ProtokollTitle(int64_t secondsSinceEpoch);

// Where a finished protocol goes; without one the handler keeps its view.
using ProtokollHandOver = std::function<void(THBCIProtokollView* view)>;
void SetProtokollHandOver(ProtokollHandOver handOver);

class THBCIProtokollHandler : public TMAObject {
    MA_DECLARE_CLASS(THBCIProtokollHandler)
public:
    void Free() override;
    virtual void InitProtokollHandler();
    virtual bool IsCancelRequested();
    virtual void ResetCancel();
    // What the transmission window's cancel button does.
    virtual void RequestCancel();
    // Opens the transmission window (view 3100) with its protocol view, or
    // brings it forward. Fails with -108 when the window or its view "item"
    // cannot be made.
    virtual void OpenTransferDialog();
    virtual THBCIProtokollView* GetProtokollView();
    virtual TWindow* GetWindow();
    virtual void FinishTransfer();
    // Takes the item over.
    virtual void AddLine(THBCIProtokollItem* item);
    virtual void Idle();

    bool IsFinished() const { return fFinished; }
    // Shows the run's lines in a list of another's window, which the handler
    // neither owns nor frees: whoever attaches it attaches nil before the
    // handler is freed.
    void AttachBorrowedView(THBCIProtokollView* view);

private:
    THBCIProtokollView* fView = nullptr;
    TWindow* fWindow = nullptr;
    bool fCancelRequested = false;
    bool fFinished = false;
};

// The controls of a window that shows a run: cancel hidden, save shown,
// the activity line hidden.
void ShowTransferDoneState(TWindow* window);

// The dialog view of the transmission window: the save button saves the
// shown lines, the check boxes filter them.
class THBCITransProgressDialogView : public TDialogView {
    MA_DECLARE_CLASS(THBCITransProgressDialogView)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool CanDismiss(uint32_t identifier) override;
};

// Registers the protocol's view classes by name.
void InitUProtokollHandler();

// Saves the lines a protocol view shows at the moment, each in Mac Roman
// and followed by a carriage return.
class THBCIProtokollDocument : public TDocument {
    MA_DECLARE_CLASS(THBCIProtokollDocument)
public:
    // Fails with -108 for a nil view.
    virtual void InitProtokollDocument(THBCIProtokollView* view);
    void GetTitle(std::string& title) override;
    void DoWrite(std::string& data, bool makingCopy) override;

    THBCIProtokollView* fView = nullptr;
};
