// The bank connections a chip card carries, as rows of the assistant's
// lists, and the pages of DDV cards: choosing a connection, administering
// the card's connections (delete, change, add), the HBCI version and the
// connection test. The three card families are built alike; the operations
// they share, family by family, are here with the DDV pages, and the RDH and
// SECCOS units add what differs.
//
// Every page writes to the card, the alias store or the stored access on
// Next only: a page left with Previous is left as it was found.
#pragma once

#include <cstdint>
#include <string>

#include "CardBankVerbindung.h"
#include "UAssistentKernelCards.h"
#include "UItemList.h"
#include "UZentavoAssistent.h"

class TBank;

namespace cardpanel {
// The row texts: the template ('STR ') and the names of the communication
// services ('STR#': 1, 2, 3 and 99).
inline constexpr int16_t kRowText = 3302;
inline constexpr int16_t kServiceNames = 3302;
inline constexpr int16_t kUnknownBankAlert = 3315;
inline constexpr int16_t kDeleteAlert = 3313;
inline constexpr int16_t kDeleteDataCentreAlert = 3325;
inline constexpr int16_t kDeleteRDHAlert = 3324;
inline constexpr int16_t kAddDataCentreAlert = 3326;
// The bank's data-centre code whose RDH cards the bank writes itself.
inline constexpr int32_t kOwnRDHDataCentre = 19;
// Items of 'STR#' 3310.
inline constexpr int16_t kNoConnectionChosen = 10;
inline constexpr int16_t kCardFull = 11;
inline constexpr int16_t kMaximumConnections = 5;
inline constexpr int16_t kMaximumOnType3 = 2;
inline constexpr int16_t kItemID = 17;
inline constexpr int32_t kCountry = 280;
inline constexpr int16_t kServiceTCP = 2;
// DDV pages.
inline constexpr int16_t kDDVAdmin = 3384;
inline constexpr int16_t kDDVChange = 3385;
inline constexpr int16_t kDDVAdd = 3386;
} // namespace cardpanel

// ---- what the families share

// The text of a length-prefixed card field.
std::string CardText(const CStr255_AC& text);
// The row of a connection (the same text for every column).
std::string CardRowText(assistkernel::CardFamily family, const CardBankVerbindung& record);
// Whether a record read from the card becomes a row: without the filter
// every one that is not empty; with it the connections the family can use
// (`needService2`, `needService3` as the controller's list operations take
// them).
bool CardRecordListed(assistkernel::CardFamily family, const CardBankVerbindung& record, bool filtered,
                      bool needService2, bool needService3);
// A connection not yet on the card.
CardBankVerbindung NewCardRecord(assistkernel::CardFamily family);
// The record of a connection row of any family and its record number; nil
// for another object.
CardBankVerbindung* CardRecordOf(TMAObject* item, int16_t** number = nullptr);
// A new row of the family; the caller owns it.
TItem* NewCardItem(assistkernel::CardFamily family, const CardBankVerbindung& record, int16_t number);
// The rows of the card in the assistant's reader, in record order; -32511
// ends the list, any other failure is raised.
TItemList* NewCardBankverbindungList(TKontoAssistentHandler* konto, assistkernel::CardFamily family, bool filtered,
                                     bool needService2, bool needService3);

// The list view of the card pages: a delete made with the Delete key or
// the menu clears the card record at once and cannot be undone (an undo
// would bring back a row whose record is gone), as the pages' own delete
// button cannot.
class TCardBankverbindungListView : public TItemListView {
    MA_DECLARE_CLASS(TCardBankverbindungListView)
public:
    TCommand* DoKeyCommand(int16_t character, int16_t keyCode, EventInfo& event) override;
    TCommand* DoMenuCommand(int16_t command) override;
};

class TDDVBankverbindung : public TItem {
    MA_DECLARE_CLASS(TDDVBankverbindung)
public:
    bool HandleCommand(TItemListView* view, int16_t command) override;
    std::string GetCellText(int16_t column) override;
    virtual void InitDDVBankverbindung(const CardBankVerbindung& record, int16_t number);

    int16_t fNumber = 0;
    CardBankVerbindung fRecord;
};

// What one family's pages differ in.
struct CardFamilyPages {
    assistkernel::CardFamily family;
    int16_t procedure;
    int16_t adminPanel;
    int16_t changePanel;
    int16_t addPanel;
};
const CardFamilyPages& PagesOf(assistkernel::CardFamily family);
// The family's connection the assistant holds, and the hand-over of a new
// one (the assistant frees the one it held).
TMAObject* CardConnectionOf(TKontoAssistentHandler* konto, assistkernel::CardFamily family);
void HandCardConnectionOver(TKontoAssistentHandler* konto, assistkernel::CardFamily family, TMAObject* item);

// The rows' item command: 1114 clears the record on the card (a failure is
// raised), 1115 writes nothing back, the view's open command selects the
// row.
bool CardItemCommand(assistkernel::CardFamily family, TItem* item, TItemListView* view, int16_t command,
                     int16_t number);

// ---- the pages' shared steps

// The choose page.
class TCardChoosePanelBase : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TCardChoosePanelBase)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
    TItemList* NewItemList() override;
    virtual assistkernel::CardFamily Family();
    virtual TItemList* NewFamilyList(TKontoAssistentHandler* konto);
    // Opens the bank editor for a bank the directory lacks; true when it
    // was left with its default item.
    virtual bool CreateBank(int32_t bankCode);
    virtual void TakeConnection(TKontoAssistentHandler* konto, const CardBankVerbindung& record);
};

// The administer page.
class TCardAdminPanelBase : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TCardAdminPanelBase)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    TItemList* NewItemList() override;
    virtual assistkernel::CardFamily Family();
    // The number of connections the card holds; 0 for no limit.
    virtual int16_t Maximum();
    virtual int16_t DeleteAlert(const CardBankVerbindung& record);
    virtual void HandOver(TKontoAssistentHandler* konto, TMAObject* item);

    int16_t fMaximum = 0;
};

// The change page.
class TCardChangePanelBase : public TAssistentPanel {
    MA_DECLARE_CLASS(TCardChangePanelBase)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
    virtual assistkernel::CardFamily Family();
    // The connection being changed or added, nil when none.
    virtual TMAObject* Connection(TKontoAssistentHandler* konto);
    virtual void HandOver(TKontoAssistentHandler* konto, TMAObject* item);
    virtual void ShowRecord(const CardBankVerbindung& record);
    virtual void TakeFields(CardBankVerbindung& record);
    // The add pages' steps: a new connection handed to the assistant, and
    // added to the card on Next.
    virtual void TakeNewConnection();
    virtual int32_t AddOnNext(bool forward);
};

// ---- the DDV pages

class TDDVChipcardBankverbindungPanel : public TCardChoosePanelBase {
    MA_DECLARE_CLASS(TDDVChipcardBankverbindungPanel)
};

class TDDVChipcardAdminBankverbindungPanel : public TCardAdminPanelBase {
    MA_DECLARE_CLASS(TDDVChipcardAdminBankverbindungPanel)
};

class TDDVChipcardChangeBankverbindungPanel : public TCardChangePanelBase {
    MA_DECLARE_CLASS(TDDVChipcardChangeBankverbindungPanel)
};

class TDDVChipcardNewBankverbindungPanel : public TDDVChipcardChangeBankverbindungPanel {
    MA_DECLARE_CLASS(TDDVChipcardNewBankverbindungPanel)
public:
    void DidShow() override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
};

class TKontoDDVHBCIVersionAssistentPanel : public TKontoHBCIVersionAssistentPanel {
    MA_DECLARE_CLASS(TKontoDDVHBCIVersionAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TDDVChipcardTryConnectPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TDDVChipcardTryConnectPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

// The add page's step shared by the families: the record added, its
// number taken on success; the mapped result.
int32_t AddCardConnection(TKontoAssistentHandler* konto, assistkernel::CardFamily family, TMAObject* item);
// The key sending pages' step: the customer's keys sent; `iniLetterNeeded`
// true unless the bank answered that it needs none. The mapped result.
int32_t SendCardUserKeys(TKontoAssistentHandler* konto, bool keysPresent, bool& iniLetterNeeded);
// The version page's step without the stage: parameter data fetched (the
// answer dropped) and a changed access taken over.
int32_t CardVersionLeave(TKontoHBCIVersionAssistentPanel* panel);

// The bank editor the choose pages open; tests may answer it instead
// (true for the default item).
using CardBankEditor = std::function<bool(TBank* bank, TWindow* over)>;
void SetCardBankEditorForTesting(CardBankEditor editor);

void InitUZentavoAssistentDDV();
