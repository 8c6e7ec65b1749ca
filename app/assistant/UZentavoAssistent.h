// The pages of the bank-access assistants: the set-up flow (continue or
// start anew, medium family, chip-card kind, bank code with server and ids,
// HBCI version, server address), the security profile choice with its loop
// of failure pages, the synchronisation pages and the page that shows the
// access data. Each page is built from the 'view' resource of its panel id;
// the transitions the code decides are below, all others are the
// resources' wiring texts.
//
// The wizard base names the page operations its own way: the next page is
// GetTargetPanelID, the page that replaces one about to be shown is
// RedirectPanelID, a page's work is DoPanelAction (forward false for
// Previous), and the page shown is DidShow.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UAssistent.h"
#include "UAssistentKernel.h"
#include "UBank.h"
#include "UEditText.h"

class TItemList;
class TItemListView;
class TKontoAssistentHandler;

// Panel ids the code leads to.
namespace assistpanel {
inline constexpr int16_t kChipcardKind = 3380;
inline constexpr int16_t kKeyFile = 3313;
inline constexpr int16_t kPinTan = 3700;
inline constexpr int16_t kDDVCard = 3382;
inline constexpr int16_t kRDHCard = 3370;
inline constexpr int16_t kSECCOSCard = 3391;
inline constexpr int16_t kOtherFamily = 3362;
inline constexpr int16_t kNetworkFailure = 3307;
inline constexpr int16_t kZugangChanged = 3447;
inline constexpr int16_t kCloseFailure = 3308;
inline constexpr int16_t kNoProfileLeft = 3304;
inline constexpr int16_t kGeneralFailure = 3305;
inline constexpr int16_t kSynchFailure = 3322;
inline constexpr int16_t kSynchNoProfileLeft = 3323;
inline constexpr int16_t kSynchBPD = 3413;
inline constexpr int16_t kSynchKundenSystemID = 3415;
inline constexpr int16_t kSynchSignaturID = 3414;
} // namespace assistpanel

// Items of 'STR#' 3310 shown by the pages.
inline constexpr int16_t kMissingZugangData = 3;
inline constexpr int16_t kNoRowChosen = 4;
inline constexpr int16_t kNoServerAddress = 8;
inline constexpr int16_t kVersionNotDetected = 12;
inline constexpr int16_t kDeleteZugangAlert = 3311;
// The HBCI versions of the popup 'pVER', item 1 to 4.
inline constexpr std::array<int32_t, 4> kHBCIVersions{201, 210, 220, 300};

// ---- decisions of the pages, kept apart so that they read as tables

// The page after the medium family: 'HBCC', 'HBCD' (the procedure becomes
// 150) or 'HBCT'; -1 for anything else.
int16_t MediumFamilyPanel(uint32_t choice, int16_t& verfahren);
// The page of a chip-card type.
int16_t ChipcardTypePanel(int16_t type);
// The reader's card type as the page takes it: 0, or -32533 for no card
// (and, on the kind page, for the types 7 and 9).
int32_t CheckChipcardType(int16_t type, bool kindPage);
// A user or customer id as typed: blanks removed, then the non-breaking
// space (Mac Roman 202) made a blank.
std::string CleanZugangID(std::string_view typed);
// The page of a synchronisation kind: 'SBPD', 'SKID', 'SSID'; -1 else.
int16_t SynchKindPanel(uint32_t choice);

// What the version popup shows.
struct VersionPopupState {
    std::array<bool, 4> enabled{};
    int16_t selected = 0; // 1 to 4, 0 for none
    // Whether the hint 'sKVR' is shown; the state it had when nothing
    // decides it.
    bool hintShown = false;
};
// `supports(version, supported)` asks the stored bank parameter data and
// answers 0, -32503 (none stored) or a failure.
VersionPopupState DecideVersionPopup(bool offerAll, bool dataCentre,
                                     const std::function<int32_t(int32_t, bool&)>& supports,
                                     int32_t assistantVersion, bool hintShown);

// The two domain suffixes of data-centre servers that take HBCI 3.0 only;
// a setting of the installation ("ZVRechenzentrumServer", comma-separated
// in the application preferences), none by default.
void SetDataCentreSuffixes(std::vector<std::string> suffixes);
const std::vector<std::string>& DataCentreSuffixes();

// ---- free operations of the pages

void InitUZentavoAssistent();
// Fills the page's access fields from the bank-access data service.
void FillFromBankAccessData(TAssistentPanel* panel, bool pinTan);
bool IsDataCentreServer(TAssistentPanel* panel);
void FillHBCIVersionPopup(TAssistentPanel* panel, bool offerAll, bool redraw);

// The page that continues the stored record of the assistant's access
// (its version taken, at stage 80 the whole access), the page of another
// medium family, or -1 when no record is stored.
int16_t StoredZugangPanelID(TKontoAssistentHandler* konto);

// ---- the pages

// The page's controller; nil when the page runs in another assistant.
TKontoAssistentHandler* KontoOf(TAssistentPanel* panel);
std::string PanelText(TView* panel, uint32_t id);
// Makes `page` the assistant's page once the current event is done (a page
// cannot be freed inside its own event); nothing happens, and `page` is
// freed, when the assistant closed or left `from` in between. `page` is
// the caller's until the switch is posted.
void PostPanelSwitch(TKontoAssistentHandler* konto, TAssistentPanel* from, TAssistentPanel* page);
void SetPanelText(TView* panel, uint32_t id, const std::string& text);

class TItemListKontoAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TItemListKontoAssistentPanel)
public:
    void Free() override;
    void DidShow() override;
    virtual TItemList* NewItemList();
    virtual void ItemListReady(TItemListView* view);
};

class TKontoChooseKontoAssistentPanel : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TKontoChooseKontoAssistentPanel)
public:
    TItemList* NewItemList() override;
    void ItemListReady(TItemListView* view) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    // Asks and deletes the selected access (not undoable).
    virtual void DeleteSelected();

    int32_t fStage = 0;
};

class TKontoOnlineAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoOnlineAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TChipcardAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TChipcardAssistentPanel)
public:
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
    // 0, or -32533 for a type the page refuses.
    virtual int32_t CheckCardType(int16_t type);

    int16_t fCardType = 0;
};

class TWhichChipcardAssistentPanel : public TChipcardAssistentPanel {
    MA_DECLARE_CLASS(TWhichChipcardAssistentPanel)
public:
    int32_t CheckCardType(int16_t type) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TRadioButtonAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TRadioButtonAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TKontoBLZAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoBLZAssistentPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    virtual void ShowServerAddress();
};

class TBaseIPAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TBaseIPAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TKontoHBCIVersionAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoHBCIVersionAssistentPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    virtual void FillVersionPopup(bool offerAll);

    bool fZugangChanged = false;
};

class TIPAddressPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TIPAddressPanel)
public:
    void DidShow() override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
};

class TIPAndVersionAssistentPanel : public TIPAddressPanel {
    MA_DECLARE_CLASS(TIPAndVersionAssistentPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void WillLeave() override;
};

class TRestartAssistentPanel : public TIPAndVersionAssistentPanel {
    MA_DECLARE_CLASS(TRestartAssistentPanel)
public:
    void DidShow() override;
};

class TKontoAllEKCloseAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoAllEKCloseAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TKontoAssistentNameBLZNumber : public TEFKontoBLZNumberText {
    MA_DECLARE_CLASS(TKontoAssistentNameBLZNumber)
public:
    void BankChanged(TBank* bank) override;
};

class TKontoAssistentBLZNumber : public TKontoAssistentNameBLZNumber {
    MA_DECLARE_CLASS(TKontoAssistentBLZNumber)
public:
    void BankChanged(TBank* bank) override;
};

class THBCIBenutzerkennungText : public TEditText {
    MA_DECLARE_CLASS(THBCIBenutzerkennungText)
public:
    int32_t ValidateText(const std::string& text, std::string* message) override;
};

class THBCIKundenIDText : public THBCIBenutzerkennungText {
    MA_DECLARE_CLASS(THBCIKundenIDText)
};

class TProfilAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TProfilAssistentPanel)
public:
    int16_t RedirectPanelID(uint32_t direction) override;
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int32_t DoPanelAction(bool forward) override;

    bool fChosenByUser = false;
};

// The page that shows the access data: bank code, user id, customer id
// and server address in the label and field pairs the page has.
class TShowZugangPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TShowZugangPanel)
public:
    void DidShow() override;
};

class TProfilLoopFailurePanel : public TShowZugangPanel {
    MA_DECLARE_CLASS(TProfilLoopFailurePanel)
public:
    int16_t RedirectPanelID(uint32_t direction) override;
    virtual int16_t NoProfileLeftPanelID();
    virtual int16_t NoProfileLeftShownPanelID();
};

class TProfilLoopSynchFailurePanel : public TProfilLoopFailurePanel {
    MA_DECLARE_CLASS(TProfilLoopSynchFailurePanel)
public:
    int16_t NoProfileLeftPanelID() override;
    int16_t NoProfileLeftShownPanelID() override;
};

class TZentavoKontoSynchAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TZentavoKontoSynchAssistentPanel)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;

    bool fZugangChanged = false;
};

class TProfilLoopKontoSynchAssistentPanel : public TZentavoKontoSynchAssistentPanel {
    MA_DECLARE_CLASS(TProfilLoopKontoSynchAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TSynchZugangAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TSynchZugangAssistentPanel)
public:
    void DidShow() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

// ---- key media: the key file, the bank's keys, the customer's own keys
// with their INI letter, the medium's password and the move of an RDH
// access to another medium

namespace assistpanel {
inline constexpr int16_t kMissingBankKeysPage = 3329;
inline constexpr int16_t kOwnKeysRetry = 3315;
inline constexpr int16_t kVersionChanged = 3442;
} // namespace assistpanel

// Items of 'STR#' 3310 of the password pages.
inline constexpr int16_t kNoPassword = 1;
inline constexpr int16_t kPasswordsDiffer = 2;
inline constexpr int16_t kCardPinNotFiveDigits = 18;
inline constexpr int16_t kSECCOSPinNotSixDigits = 31;

// A password copy that a page reads: a length-prefixed text in 256 bytes
// of its own, zeroed when the copy goes, so that no secret outlives the
// operation that needed it.
class PanelSecret {
public:
    PanelSecret() = default;
    PanelSecret(const PanelSecret&) = delete;
    PanelSecret& operator=(const PanelSecret&) = delete;
    ~PanelSecret() { Wipe(); }
    // The text of the page's field `id`, at most 255 bytes.
    void ReadField(TView* panel, uint32_t id);
    void Assign(std::string_view text);
    std::string_view View() const
    {
        return {reinterpret_cast<const char*>(fBytes.data() + 1), fBytes[0]};
    }
    bool Empty() const { return fBytes[0] == 0; }
    bool operator==(const PanelSecret& other) const { return View() == other.View(); }
    assistkernel::SecretSpan Span() { return assistkernel::SecretSpan(fBytes); }
    void Wipe();

    // Tests watch every copy as it goes, after it was zeroed.
    using Witness = void (*)(std::span<const uint8_t, 256> bytes);
    static void SetWitness(Witness witness);

private:
    std::array<uint8_t, 256> fBytes{};
};

// The page alert of the new password in 'PIN1' and its repetition in
// 'PIN2': 1 when it is empty, 2 when they differ, 0 when they agree.
int16_t CheckPasswordPair(TView* panel);
// Empties a password field of a page (its old text zeroed first).
void ClearPasswordField(TView* panel, uint32_t id);

// The number of characters a new medium secret needs, as 'sDig' shows it.
int32_t RequiredSecretLength(int32_t verfahren);
// The page alert a new medium secret gets on the medium-key page, 0 when
// it passes: 1 empty, 2 repetition differs, 31 no SECCOS PIN of six
// digits, 18 no RDH card PIN of five digits.
int16_t CheckNewMediumSecret(int32_t verfahren, std::string_view secret, std::string_view repetition);

// The procedure, or address and version, of every own account of a bank
// access and of their stored bank-access records.
void SetVerfahrenOfZugang(int32_t bankCode, std::string_view userID, int32_t verfahren);
void SetAdresseOfZugang(int32_t bankCode, std::string_view userID, std::string_view address, int32_t version);

// True when every character is a decimal digit (PINs and TANs).
bool AllDigits(std::string_view text);

// The area on the key-generation page in which the mouse's moves are
// counted; each move over it is event 1 of the area.
class TSeedKeyMouseArea : public TView {
    MA_DECLARE_CLASS(TSeedKeyMouseArea)
public:
    bool WantsCursorTracking() override;
    ui::OSStatus InstallViewEventHandlers() override;
    ui::OSStatus HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                 const ui::EventRef& event, ui::EventHandlerCallRef callRef) override;
};

class TKontoDiskAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoDiskAssistentPanel)
public:
    void Free() override;
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    virtual void ShowPasswordFields();
};

class TBankKeyAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TBankKeyAssistentPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    virtual void ShowExplanations();
};

class TKontoBankKeyAssistentPanel : public TBankKeyAssistentPanel {
    MA_DECLARE_CLASS(TKontoBankKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TKontoSeedKeyAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoSeedKeyAssistentPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int32_t DoPanelAction(bool forward) override;

    int16_t fEventCount = 0;
};

class TKontoUserKeyAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoUserKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TKontoUserIniBriefAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoUserIniBriefAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TChangeMediumKeyAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TChangeMediumKeyAssistentPanel)
public:
    void Free() override;
    void DidShow() override;
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TChangeMediumKeyClass2AssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TChangeMediumKeyClass2AssistentPanel)
public:
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
};

class TPreChangeRDHMediumAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPreChangeRDHMediumAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    virtual bool ForcesProfileChange();
};

class TPreChangeRDHProfilAssistentPanel : public TPreChangeRDHMediumAssistentPanel {
    MA_DECLARE_CLASS(TPreChangeRDHProfilAssistentPanel)
public:
    bool ForcesProfileChange() override;
};

class TChangeRDHMediumAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TChangeRDHMediumAssistentPanel)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;
    void DidShow() override;
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    virtual int16_t TargetProcedure();

    int32_t fOldHBCIVersion = 0;
    bool fOldIsKeyFile = false;
    bool fNewIsKeyFile = false;
};

class TChangeRDHMediumAssistentPanelCard : public TChangeRDHMediumAssistentPanel {
    MA_DECLARE_CLASS(TChangeRDHMediumAssistentPanelCard)
public:
    int16_t TargetProcedure() override;
};
