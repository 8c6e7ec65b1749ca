// The pages that set up a PayPal account with the bank-access assistant:
// the API credentials (user name, API password, API signature), the
// password-protected PayPal medium of the kernel (an existing one verified
// or a new one created), a balance query that proves the credentials, and
// the own account that from then on shows the PayPal account.
//
// API password and signature travel between the pages in the assistant's
// value table under "PASW" and "SIGN"; the table overwrites every value it
// drops or replaces and is wiped when the assistant closes. Every copy a
// page reads is wiped as soon as it was used.
#pragma once

#include <cstdint>

#include "UZentavoAssistentUPD.h"

namespace assistpanel {
inline constexpr int16_t kPayPalAPIDaten = 3332;
inline constexpr int16_t kPayPalMedium = 3333;
inline constexpr int16_t kPayPalNewMedium = 3334;
inline constexpr int16_t kPayPalTest = 3335;
inline constexpr int16_t kPayPalKontoName = 3336;
inline constexpr int16_t kPayPalDone = 3337;
inline constexpr int16_t kPayPalZugangExists = 3338;
} // namespace assistpanel

inline constexpr int32_t kPayPalVerfahren = 5000;
// The retrieval method whose balance the online functions read as a
// PayPal balance.
inline constexpr int16_t kPayPalAbrufart = 21;
// Items of 'STR#' 3310.
inline constexpr int16_t kMediumPasswordEmpty = 1;
inline constexpr int16_t kMediumPasswordsDiffer = 2;
inline constexpr int16_t kPayPalFieldEmpty = 34;

class TKontoPayPalAPIDatenAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoPayPalAPIDatenAssistentPanel)
public:
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TKontoPayPalMediumAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoPayPalMediumAssistentPanel)
public:
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TKontoPayPalNewMediumAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoPayPalNewMediumAssistentPanel)
public:
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TKontoPayPalTestAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoPayPalTestAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TKontoPayPalKontoNameAssistentPanel : public TNewEigenKontoAssistentPanel {
    MA_DECLARE_CLASS(TKontoPayPalKontoNameAssistentPanel)
public:
    int16_t RedirectPanelID(uint32_t direction) override;
    void DidShow() override;
    void WillLeave() override;
    int32_t DoPanelAction(bool forward) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    // Fills and stores the assistant's own account as the PayPal account.
    virtual int32_t SaveAccount();
};

void InitUZentavoAssistentPayPal();
