// The pages of the bank-access assistant that belong to PIN/TAN accesses:
// the medium (TANs typed in, a TAN-list file, a TAN-RSA card, a TAN
// generator), the two-step variants with and without signature, the
// TAN-list file and the bank key page of the signature variants, the
// change of procedure of an existing access, the synchronisation with its
// follow-up (generator synchronisation, PIN change at the bank), the fetch
// of the user parameter data and the choice of the TAN medium; and the TAN
// lists the kernel keeps for an access: the list page with its two entry
// views (free text, or one row per TAN with index and used mark) and the
// centre page that lists, makes, changes, deletes and imports them.
//
// The wizard base names the page operations its own way (see
// UZentavoAssistent.h): the next page is GetTargetPanelID, the page that
// replaces one about to be shown RedirectPanelID, a page's work
// DoPanelAction, the page shown DidShow.
//
// Pages that talk to the bank or change the access's medium do so on Next
// only: going back through a page must not create files, drop aliases,
// change the PIN or write the procedure again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UAssistentKernel.h"
#include "UTEView.h"
#include "UZentavoAssistent.h"
#include "cf/SecureMemory.h"

// Panel ids the PIN/TAN pages lead to.
namespace pintanpanel {
inline constexpr int16_t kSignatur = 3701;
inline constexpr int16_t kBankKeyNoFile = 3702;
inline constexpr int16_t kBankKey = 3467;
inline constexpr int16_t kSynch = 3470;
inline constexpr int16_t kRSAChipcard = 3555;
inline constexpr int16_t kGeneratorCard = 3565;
inline constexpr int16_t kGeneratorCardFile = 3566;
inline constexpr int16_t kBLZChange = 3465;
inline constexpr int16_t kSynchFailure = 3499;
inline constexpr int16_t kGeneratorSynch = 3711;
inline constexpr int16_t kChangePIN = 3471;
inline constexpr int16_t kChangedVerfahren = 3572;
inline constexpr int16_t kOptionalChangePIN = 3709;
inline constexpr int16_t kSynchronisation = 3320;
inline constexpr int16_t kTANListPage = 3469;
inline constexpr int16_t kTANListPageOld = 3480;
inline constexpr int16_t kEntryView1 = 3468;
inline constexpr int16_t kEntryView2 = 3706;
inline constexpr int16_t kEntryRow = 3707;
inline constexpr int16_t kRowCountDialog = 3708;
} // namespace pintanpanel

// Names of the assistant's value table.
inline constexpr std::string_view kChangePINTANVerfahrenValue = "HBCIPINTANChangePINTANVerfahren";
inline constexpr std::string_view kMustChangePINValue = "HBCIPINTANMustChangePIN";

// Items of 'STR#' 3310 and the alerts of the TAN pages.
namespace pintanmsg {
inline constexpr int16_t kNewPINEmpty = 1;
inline constexpr int16_t kPINsDiffer = 2;
inline constexpr int16_t kTANTooLong = 23;
inline constexpr int16_t kTooManyTANs = 24;
inline constexpr int16_t kTwoListsExist = 25;
inline constexpr int16_t kNoRowSelected = 26;
inline constexpr int16_t kNoTAN = 27;
inline constexpr int16_t kNotSixDigits = 28;
inline constexpr int16_t kEmptyTAN = 29;
inline constexpr int16_t kUnpairedFile = 30;
inline constexpr int16_t kDeleteListAlert = 3319;
inline constexpr int16_t kMostlySixAlert = 3320;
inline constexpr int16_t kMostlyDigitsAlert = 3321;
inline constexpr int16_t kFewerRowsAlert = 3322;
inline constexpr int16_t kListFileAlert = 3323;
// 'STR#' 3303: the centre's rows (activated, not) and a row's label.
inline constexpr int16_t kRowStrings = 3303;
inline constexpr int16_t kRowActivated = 5;
inline constexpr int16_t kRowNotActivated = 6;
inline constexpr int16_t kRowLabel = 7;
} // namespace pintanmsg

// ---- decisions, kept apart so that they read as tables

// The procedure of a medium button ('MANU' 32, 'DISK' 33, 'RSAC' 34,
// 'GENC' 35); -1 for any other.
int16_t MediumButtonVerfahren(uint32_t button);
// The procedure after the signature page.
int16_t SignaturVerfahren(int16_t verfahren, bool withSignature);
// The page the TAN-list file page is skipped to; -1 when it is shown.
int16_t DiskSkipPanel(int16_t verfahren);
// The most TANs one list of the procedure holds.
int16_t MaxTANCount(int16_t verfahren);
// The TANs of a free text: tab, return, blank and comma end a TAN; a TAN
// keeps 99 characters.
std::vector<std::string> SplitTANText(std::string_view text);
// The row id of a row number: '0007' for 7.
uint32_t TANRowID(int32_t row);
// The panel message a TAN is refused with, 0 when it passes.
int16_t CheckTANText(int16_t verfahren, std::string_view tan);
// What the list check decides over the TANs not yet used.
struct TANListCheck {
    int16_t message = 0;       // 24 or 27; 0 when none
    bool mostlySix = false;    // alert 3320 is asked
    bool mostlyDigits = false; // alert 3321 is asked
};
TANListCheck CheckTANCounts(int16_t verfahren, const std::vector<std::string>& tans);

// Every buffer that held a PIN or TANs is handed to the observer right
// after it was overwritten (tests see that it reads as zeros); none by
// default.
using WipedBufferObserver = std::function<void(const void* bytes, size_t size)>;
void SetWipedBufferObserver(WipedBufferObserver observer);
// Overwrites a buffer or a text that held a PIN or TANs, and tells the
// observer.
void WipePINTANBuffer(void* bytes, size_t size);
// The assistant's access as the PIN/TAN entries take it.
assistkernel::PINTANZugang PINTANZugangOf(TKontoAssistentHandler& konto);
void WipePINTANText(std::string& text);

// How the centre asks for a TAN-list file to import: the application's
// open dialog for command 1011 unless a chooser is set (tests set one).
// False when the user chose none.
using TANListFileChooser = std::function<bool(std::string& path)>;
void SetTANListFileChooser(TANListFileChooser chooser);

void InitUZentavoAssistentPINTAN();

// ---- the set-up pages

class TPINTANMediumAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANMediumAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    void DidShow() override;
};

class TPINTANDiskAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANDiskAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int16_t RedirectPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TTANSignaturAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TTANSignaturAssistentPanel)
public:
    void WillLeave() override;
};

class TTANBankKeyAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TTANBankKeyAssistentPanel)
public:
    int16_t RedirectPanelID(uint32_t direction) override;
};

class TChangePinTanVerfahrenAssistentPanel : public TRadioButtonAssistentPanel {
    MA_DECLARE_CLASS(TChangePinTanVerfahrenAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANKontoBLZAssistentPanel : public TKontoBLZAssistentPanel {
    MA_DECLARE_CLASS(TPINTANKontoBLZAssistentPanel)
public:
    void ShowServerAddress() override;
    int16_t RedirectPanelID(uint32_t direction) override;
};

class TPINTANKontoSynchAssistentPanel : public TZentavoKontoSynchAssistentPanel {
    MA_DECLARE_CLASS(TPINTANKontoSynchAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANGeneratorSynchAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANGeneratorSynchAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANGeneratorSynchOptionalAssistentPanel : public TPINTANGeneratorSynchAssistentPanel {
    MA_DECLARE_CLASS(TPINTANGeneratorSynchOptionalAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANChangeBankPINPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANChangeBankPINPanel)
public:
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANChangeBankPINOptionalPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANChangeBankPINOptionalPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TPINTANKontoUPDAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANKontoUPDAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANChangeBezeichnungTANMediumAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANChangeBezeichnungTANMediumAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

// ---- the TAN lists

class TPINTANTANBlockView;

class TPINTANBlockAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANBlockAssistentPanel)
public:
    void DidShow() override;
    void WillLeave() override;
    bool CanLeave(uint32_t direction) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // The entry view 'vTAN'; fails with -108 when the page has none.
    TPINTANTANBlockView* EntryView();

    bool fNewList = false;
    int32_t fListNumber = 1;
};

// The TANs as the views exchange them; wiped when they go.
using TANBuffer = std::vector<assistkernel::TANEntry, WipingAllocator<assistkernel::TANEntry>>;

class TPINTANTANBlockView : public TView {
    MA_DECLARE_CLASS(TPINTANTANBlockView)
public:
    void Free() override;
    virtual void LoadList(TPINTANBlockAssistentPanel* page);
    virtual void SaveList(TPINTANBlockAssistentPanel* page);
    virtual void SetTANs(int32_t firstIndex, int32_t count, const assistkernel::TANEntry* buffer);
    virtual void GetTANs(int32_t& firstIndex, int32_t& count, TANBuffer& buffer);
    virtual bool IsAllDigits(std::string_view text);
    virtual bool ValidateTANs(uint32_t itemID, TPINTANBlockAssistentPanel* page);
    virtual int16_t GetMaxTANCount(TPINTANBlockAssistentPanel* page);
    virtual bool CheckTAN(TPINTANBlockAssistentPanel* page, std::string_view text);
    virtual void ControlChanged(int16_t eventKind, TView* control);

    // What was read from the kernel when the page became current: a list
    // left as it was is not written back, and the free-text view gives the
    // TANs it cannot show their used flags and first index from here.
    bool fLoaded = false;
    assistkernel::TANListHead fLoadedHead;
    TANBuffer fLoadedTANs;

protected:
    // The TANs the list check looks at (the unused ones).
    virtual std::vector<std::string> TANsToCheck();
};

class TPINTANTANBlockVersion1View : public TPINTANTANBlockView {
    MA_DECLARE_CLASS(TPINTANTANBlockVersion1View)
public:
    void LoadList(TPINTANBlockAssistentPanel* page) override;
    void SetTANs(int32_t firstIndex, int32_t count, const assistkernel::TANEntry* buffer) override;
    void GetTANs(int32_t& firstIndex, int32_t& count, TANBuffer& buffer) override;
    bool ValidateTANs(uint32_t itemID, TPINTANBlockAssistentPanel* page) override;

protected:
    std::vector<std::string> TANsToCheck() override;
};

class TPINTANTANBlockVersion2View : public TPINTANTANBlockView {
    MA_DECLARE_CLASS(TPINTANTANBlockVersion2View)
public:
    void SetTANs(int32_t firstIndex, int32_t count, const assistkernel::TANEntry* buffer) override;
    void GetTANs(int32_t& firstIndex, int32_t& count, TANBuffer& buffer) override;
    bool ValidateTANs(uint32_t itemID, TPINTANBlockAssistentPanel* page) override;
    void ControlChanged(int16_t eventKind, TView* control) override;

    virtual void SetRowCount(int32_t firstIndex, int32_t count, bool confirm);
    virtual uint32_t RowID(int32_t number);
    virtual TView* GetRow(int32_t number);
    virtual bool AskRowCount(int32_t& count, int32_t& firstIndex);

    int32_t fRowCount = 0;
    int32_t fFirstIndex = 1;

protected:
    std::vector<std::string> TANsToCheck() override;

private:
    void LabelRow(int32_t number);
    void MarkRow(TView* row);
};

class TTANBlockTEView : public TTEView {
    MA_DECLARE_CLASS(TTANBlockTEView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
};

class TPINTANBlockCenterAssistentPanel : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TPINTANBlockCenterAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    TItemList* NewItemList() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    // The list page for `button` ('NEW ' or 'CHAN') with its entry view,
    // made current once the button's event is over.
    virtual void ShowListPage(uint32_t button, int32_t listNumber, bool newList);
};
