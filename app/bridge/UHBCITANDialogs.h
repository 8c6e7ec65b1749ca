// The TAN requests of the kernel: the two-step TAN dialog with the bank's
// challenge (plain, structured, long or a picture), the dialog that stays
// open while a card reader reads the challenge itself, the TAN with the
// generator's transaction counter, the TAN-list index, and the optical and
// picture challenges.
#pragma once

#include <cstdint>
#include <string>

#include "UDialog.h"

inline constexpr int16_t kTANEntryView = 3126;
inline constexpr int16_t kTANDisplayView = 3143;
inline constexpr int16_t kTANWithATCView = 3133;
inline constexpr int16_t kTANIndexView = 3129;
inline constexpr int16_t kHHDMCView = 3142;
inline constexpr int16_t kAlertTANEmpty = 3118;
inline constexpr int16_t kAlertTANNotNumeric = 3119;
inline constexpr int16_t kAlertCardNumberEmpty = 3122;
inline constexpr int16_t kAlertCardSequenceEmpty = 3123;
// Challenges beyond this length leave the one-block text for the scrolling
// view; beyond the second the label moves above the view too.
inline constexpr int32_t kShortChallengeLimit = 255;
inline constexpr int32_t kLongChallengeLimit = 550;
inline constexpr int32_t kChallengeClip = 32767;
inline constexpr const char* kPrefShowOrderInfoOnOpen = "showOrderInfoOnOpen";

// What the TAN dialog is laid out from (the request of kind 27).
struct TANDialogFields {
    std::string bankCode, userID;
    void* order = nullptr;
    std::string verfahren, medium;
    int32_t maxTANLength = 0;
    bool tanWanted = true;
    bool numeric = false;
    std::string label;
    int32_t maxChallengeLength = 0;
    const uint8_t* challenge = nullptr;
    int32_t challengeLength = 0;
    bool structured = false;
    std::string tanListNumber, furtherText;
    bool picturePresent = false;
    std::string pictureFormat;
    const uint8_t* picture = nullptr;
    int32_t pictureLength = 0;
};

class TGet2SchrittTANDialogView : public TDialogView {
    MA_DECLARE_CLASS(TGet2SchrittTANDialogView)
public:
    virtual void ShowOrderInfo(bool show);

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;

    int32_t fHBCIVersion = 300;
    std::string fBankCode;
    std::string fUserID;
    int32_t fInfoHeight = 0;
    int32_t fExtraWidth = 0;
    void* fOrder = nullptr;
};

void InitUHBCITANDialogs();
