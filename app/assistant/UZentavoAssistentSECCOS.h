// The pages of SECCOS chip cards: the card's bank connections (choose,
// administer, change, add) with the key state the user may set, the HBCI
// version (FinTS 3.0 only), the bank's keys and the sending of the
// customer's keys.
#pragma once

#include <cstdint>

#include "UZentavoAssistentDDV.h"

namespace cardpanel {
inline constexpr int16_t kSECCOSAdmin = 3397;
inline constexpr int16_t kSECCOSChange = 3398;
inline constexpr int16_t kSECCOSAdd = 3363;
inline constexpr int16_t kSECCOSSendKeys = 3394;
inline constexpr int16_t kSECCOSActivate = 3580;
inline constexpr int16_t kSECCOSActivateOption = 3581;
inline constexpr int32_t kSECCOSVersion = 300;
inline constexpr int32_t kStageKeysSentWithLetter = 60;
inline constexpr int32_t kStageKeysSentWithoutLetter = 75;
} // namespace cardpanel

// The page after the SECCOS bank key page; -1 where the generic page
// decides.
int16_t SECCOSBankKeyNextPanel(int16_t keyState, int32_t procedure, bool optionKey);

class TSECCOSBankverbindung : public TItem {
    MA_DECLARE_CLASS(TSECCOSBankverbindung)
public:
    bool HandleCommand(TItemListView* view, int16_t command) override;
    std::string GetCellText(int16_t column) override;
    virtual void InitSECCOSBankverbindung(const CardBankVerbindung& record, int16_t number);

    int16_t fNumber = 0;
    CardBankVerbindung fRecord;
};

class TSECCOSChipcardBankverbindungPanel : public TCardChoosePanelBase {
    MA_DECLARE_CLASS(TSECCOSChipcardBankverbindungPanel)
public:
    assistkernel::CardFamily Family() override;
    TItemList* NewFamilyList(TKontoAssistentHandler* konto) override;
    void TakeConnection(TKontoAssistentHandler* konto, const CardBankVerbindung& record) override;
};

class TSECCOSChipcardAdminBankverbindungPanel : public TCardAdminPanelBase {
    MA_DECLARE_CLASS(TSECCOSChipcardAdminBankverbindungPanel)
public:
    assistkernel::CardFamily Family() override;
    int16_t Maximum() override;
};

class TSECCOSChipcardChangeBankverbindungPanel : public TCardChangePanelBase {
    MA_DECLARE_CLASS(TSECCOSChipcardChangeBankverbindungPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    assistkernel::CardFamily Family() override;
    void TakeFields(CardBankVerbindung& record) override;
    // The key state popup shows `state`, dimmed, unchanged.
    virtual void ShowKeyState(int16_t state);

    bool fKeyStateChanged = false;
    int16_t fReceivedKeyState = 0;
};

class TSECCOSChipcardNewBankverbindungPanel : public TSECCOSChipcardChangeBankverbindungPanel {
    MA_DECLARE_CLASS(TSECCOSChipcardNewBankverbindungPanel)
public:
    void DidShow() override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
};

class TSECCOSHBCIVersionAssistentPanel : public TKontoHBCIVersionAssistentPanel {
    MA_DECLARE_CLASS(TSECCOSHBCIVersionAssistentPanel)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int32_t DoPanelAction(bool forward) override;
    // FinTS 3.0 only, whatever is asked.
    void FillVersionPopup(bool offerAll) override;
};

class TSECCOSBankKeyAssistentPanel : public TBankKeyAssistentPanel {
    MA_DECLARE_CLASS(TSECCOSBankKeyAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TSECCOSSendUserKeyAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TSECCOSSendUserKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;

    bool fIniLetterNeeded = true;
};

void InitUZentavoAssistentSECCOS();
