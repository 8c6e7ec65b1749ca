// The controller of every assistant that sets up or administers a bank
// access: the access being worked on, its stored record in file 42 with the
// set-up stage that lets an interrupted set-up continue, the security
// profile list of the medium, the lists of stored accesses, and an output
// handler of its own that shows the kernel's protocol inside the assistant
// window. At most one is open at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UAssistent.h"
#include "UAssistentKernel.h"
#include "UHBCIOutputHandler.h"
#include "UItemList.h"
#include "UZugangRecord.h"

class TEigenkonto;
class TKontoAssistentHandler;

// The window and failure page of every start, and the first pages.
inline constexpr int16_t kKontoAssistentWindowView = 3300;
inline constexpr int16_t kKontoAssistentFailure = 3305;
inline constexpr int16_t kKontoAssistentNewZugang = 3310;
inline constexpr int16_t kKontoAssistentUnknownZugang = 3399;
inline constexpr int16_t kKontoAssistentKnownZugang = 3435;
// Rows of bank-access records: the row texts with and without the stage.
inline constexpr int16_t kZugangRowWithStage = 3300;  // 'STR '
inline constexpr int16_t kZugangRowPlain = 3303;      // 'STR '
inline constexpr int16_t kZugangTags = 2250;          // 'TAGs'
inline constexpr int16_t kZugangProcedureMap = 2250;  // 'TMAP'
inline constexpr int16_t kZugangStageMap = 2252;      // 'TMAP'
// Stages 1 to 79 mark an unfinished set-up, 80 and above a finished one.
inline constexpr int32_t kFirstUnfinishedStage = 1;
inline constexpr int32_t kLastUnfinishedStage = 79;
inline constexpr int32_t kFinishedStage = 80;
// Procedures from here on are no bank accesses of these lists.
inline constexpr int32_t kFirstNonZugangProcedure = 251;
// The anonymous user id of address changes.
inline constexpr std::string_view kAnonymousUserID = "999999999999999999999999999999";

// The row of a bank-access record in an item list.
class THBCICreateKontoItem : public TItem {
    MA_DECLARE_CLASS(THBCICreateKontoItem)
public:
    TItem* Clone() override;
    virtual void InitFromZugangRecord(const uint8_t* record, bool showStage);
    virtual void ToZugangRecord(uint8_t* record);
    std::string GetCellText(int16_t column) override;
    // 1114 deletes the record, its medium and key alias; 1115 adds the
    // record back.
    bool HandleCommand(TItemListView* view, int16_t command) override;

    int32_t fKontoID = 0;
    int32_t fOwner = 0;
    int32_t fVerfahren = 0;
    int32_t fStage = 0;
    int32_t fBLZ = 0;
    int32_t fHBCIVersion = 0;
    std::string fBenutzerkennung;
    std::string fKundenID;
    std::string fServerAddress;
    bool fShowStage = false;
};

class THBCIAssistentOutputHandler : public THBCIOutputHandler {
    MA_DECLARE_CLASS(THBCIAssistentOutputHandler)
public:
    void Free() override;
    virtual void InitAssistentOutputHandler(TKontoAssistentHandler* assistant);
    void CreateProtokollHandler() override;
    void ProtokollFlush() override;
    TWindow* ProtokollParentWindow() override;
    ui::Window* GetProtokollWindow() override;
    int32_t InternetAddressChanged(HBCICallbackRecord& request) override;

    TKontoAssistentHandler* fAssistant = nullptr;
    bool fRunning = false;
};

class TKontoAssistentHandler : public TAssistentHandler {
    MA_DECLARE_CLASS(TKontoAssistentHandler)
public:
    void Free() override;
    void HandleEvent(TMAObject* source, int16_t eventNumber) override;

    virtual void InitKontoAssistentHandler(int16_t windowViewID, int16_t firstPanelID, int16_t failurePanelID);
    virtual void CloseEigenkontoWindows();
    // The assistant's own output handler becomes the global one and the
    // assistant the open one (the last step of the initialiser; the
    // bridge's starts call it after the base's initialiser).
    virtual void AttachOutputHandler();
    virtual std::string GetBLZText();
    virtual std::string GetBenutzerkennung() { return fBenutzerkennung; }
    virtual std::string GetKundenID() { return fKundenID; }
    virtual std::string GetServerAddress() { return fServerAddress; }
    virtual std::string GetCardReaderName() { return fCardReaderName; }
    // Takes the caller's use of `account` (nil clears); the assistant keeps
    // one use of the account it works on.
    virtual void SetEigenkonto(TEigenkonto* account);
    virtual TItemList* NewUnfinishedZugangList();
    virtual TItemList* NewZugangList();
    virtual THBCICreateKontoItem* FindZugang(int32_t bankCode, std::string_view userID);
    virtual int32_t MakeZugangRecord(uint8_t* record, int32_t stage);
    virtual int32_t MakeOldZugangRecord(uint8_t* record, int32_t stage);
    virtual void SetZugangFromRecord(const uint8_t* record);
    virtual void SetZugangFromItem(THBCICreateKontoItem* item);
    virtual void SetZugang(THBCICreateKontoItem* item);
    virtual void OpenForZugang(int32_t bankCode, std::string_view userID);
    virtual void RewriteZugangRecord(int32_t stage);
    virtual void AddZugangRecord(int32_t stage);
    virtual void SaveZugangStage(int32_t stage);
    virtual int32_t ReadZugangRecord(bool useKey1, uint8_t* record);
    virtual int32_t ReadOldZugangRecord(bool useKey1, uint8_t* record);
    virtual void DeleteZugangRecord(bool useKey1);
    virtual int16_t GetStagePanelID(int32_t stage);
    // The owned items of later pages (the account of the user parameter
    // data, the card connections): the old one is freed unless the same.
    virtual void SetUPDKontoItem(TMAObject* item);
    virtual void SetDDVBankverbindung(TMAObject* connection);
    virtual void SetRDHBankverbindung(TMAObject* connection);
    virtual void SetSECCOSBankverbindung(TMAObject* connection);
    // The bank connections on the chip card in the assistant's reader, in
    // record order: with the filter only those the set-up can use.
    virtual TItemList* NewDDVBankverbindungList(bool filtered);
    virtual TItemList* NewRDHBankverbindungList(bool filtered, bool needService2, bool needService3);
    virtual TItemList* NewSECCOSBankverbindungList(bool filtered, bool needService2);
    virtual void ExchangeViews(uint32_t hideID, uint32_t showID, bool redraw);
    virtual void ShowProtocol(bool show);
    virtual bool TakeZugangChange(bool keepIDs);

    // The window of the assistant while it is open; nil before and after.
    TWindow* AssistentWindow();
    // True when the pages say the option key is held (the profile page and
    // the stage table ask).
    static bool OptionKeyHeld();

    TEigenkonto* fEigenkonto = nullptr;
    THBCIAssistentOutputHandler* fOutputHandler = nullptr;
    THBCIOutputHandler* fPreviousOutputHandler = nullptr;
    int32_t fHBCIVersion = 0;
    int16_t fVerfahren = 0;
    bool fProfilesFetched = false;
    assistkernel::ProfileList fProfiles;
    int16_t fCardApplication = 0;
    int32_t fBLZ = 0;
    std::string fServerAddress;
    std::string fBenutzerkennung;
    std::string fKundenID;
    int16_t fCardKeyState = 0;
    std::string fCardReaderName;
    TMAObject* fUPDKontoItem = nullptr;
    TMAObject* fDDVBankverbindung = nullptr;
    TMAObject* fRDHBankverbindung = nullptr;
    TMAObject* fSECCOSBankverbindung = nullptr;
};

// The panel that continues a set-up of procedure `verfahren` at `stage`,
// -1 for none; `optionKey` picks the alternative of stage 75.
int16_t StagePanelID(int32_t verfahren, int32_t stage, bool optionKey);

// The name of a procedure code from the application's tag lists; empty
// for a code they do not name.
std::string VerfahrenText(int32_t verfahren);

// True while an account assistant is open.
bool IsAccountAssistantOpen();
TKontoAssistentHandler* OpenKontoAssistent();
// Lets the bridge open this controller for a changed access or changed
// user parameter data.
void InstallKontoAssistent();
