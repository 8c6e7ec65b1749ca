// The pages of RDH chip cards: the card's bank connections (choose,
// administer, change, add), the HBCI version, the bank's keys, the
// generation of the customer's keys on the card and their sending. The
// card's key state of the chosen connection decides where the key pages
// lead.
#pragma once

#include <cstdint>

#include "UZentavoAssistentDDV.h"

namespace cardpanel {
inline constexpr int16_t kRDHAdmin = 3377;
inline constexpr int16_t kRDHChange = 3378;
inline constexpr int16_t kRDHAdd = 3379;
// The card type that holds two connections only.
inline constexpr int16_t kTwoConnectionCardType = 3;
// After the bank key page, by key state 0 to 5.
inline constexpr int16_t kRDHGenerateKeys = 3373;
inline constexpr int16_t kRDHSendKeys = 3374;
inline constexpr int16_t kRDHIniLetter = 3376;
inline constexpr int16_t kRDHGenerateOneKind = 3389;
inline constexpr int16_t kRDHKeysDone = 3356;
// The page after sent keys that need no INI letter.
inline constexpr int16_t kRDHNoIniLetter = 3390;
// The stage of an access whose bank keys are on the card.
inline constexpr int32_t kStageBankKeysOnCard = 70;
// The card's key state: 3 means the keys of one kind are on the card.
inline constexpr int16_t kKeyStateOneKindPresent = 3;
} // namespace cardpanel

// The page after the RDH bank key page for a key state; -1 for a state
// the table does not name.
int16_t RDHBankKeyNextPanel(int16_t keyState);
// Whether a successful bank key page records the stage of keys on the
// card.
bool RDHBankKeyRecordsStage(int16_t keyState);

class TRDHBankverbindung : public TItem {
    MA_DECLARE_CLASS(TRDHBankverbindung)
public:
    bool HandleCommand(TItemListView* view, int16_t command) override;
    std::string GetCellText(int16_t column) override;
    virtual void InitRDHBankverbindung(const CardBankVerbindung& record, int16_t number);

    int16_t fNumber = 0;
    CardBankVerbindung fRecord;
};

class TRDHChipcardBankverbindungPanel : public TCardChoosePanelBase {
    MA_DECLARE_CLASS(TRDHChipcardBankverbindungPanel)
public:
    assistkernel::CardFamily Family() override;
    TItemList* NewFamilyList(TKontoAssistentHandler* konto) override;
    void TakeConnection(TKontoAssistentHandler* konto, const CardBankVerbindung& record) override;
};

class TRDHChipcardAdminBankverbindungPanel : public TCardAdminPanelBase {
    MA_DECLARE_CLASS(TRDHChipcardAdminBankverbindungPanel)
public:
    assistkernel::CardFamily Family() override;
    int16_t Maximum() override;
    int16_t DeleteAlert(const CardBankVerbindung& record) override;
};

class TRDHChipcardChangeBankverbindungPanel : public TCardChangePanelBase {
    MA_DECLARE_CLASS(TRDHChipcardChangeBankverbindungPanel)
public:
    assistkernel::CardFamily Family() override;
    void ShowRecord(const CardBankVerbindung& record) override;
    void TakeFields(CardBankVerbindung& record) override;
};

class TRDHChipcardNewBankverbindungPanel : public TRDHChipcardChangeBankverbindungPanel {
    MA_DECLARE_CLASS(TRDHChipcardNewBankverbindungPanel)
public:
    void DidShow() override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
};

class TKontoRDHHBCIVersionAssistentPanel : public TKontoHBCIVersionAssistentPanel {
    MA_DECLARE_CLASS(TKontoRDHHBCIVersionAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TRDHBankKeyAssistentPanel : public TBankKeyAssistentPanel {
    MA_DECLARE_CLASS(TRDHBankKeyAssistentPanel)
public:
    void DidShow() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TRDHCreateUserKeysAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TRDHCreateUserKeysAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TRDHSendUserKeyAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TRDHSendUserKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;

    bool fIniLetterNeeded = true;
};

void InitUZentavoAssistentRDH();
