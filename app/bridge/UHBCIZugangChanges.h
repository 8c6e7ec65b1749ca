// What the bank or the kernel changes about a bank access during a run:
// new user parameter data and new access data (user id, customer id, HBCI
// version) are kept as pending change records on the output handler and
// worked off after the run; a new server address is confirmed at once.
//
// The output handler's operations (UHBCIOutputHandler.h) that belong here:
// UPDsChanged, ZugangChanged, InternetAddressChanged,
// ShowCertificateTrustPanel, HTTPSRequestFeedback, NewUPDChangeRecord,
// NewZugangChangeRecord, FreeUPDChangeRecord, FreeZugangChangeRecord,
// ZugangChangeDialog, RunZugangChangeAssistant, UpdateKontenOfZugang and
// ConfirmZugangDialog. A handler's pending records are read through
// PendingUPDChange() and PendingZugangChange().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "UObject.h"

class TAssistentHandler;
class TEigenkonto;
class THBCIOutputHandler;
class TWindow;

// The dialogs and texts.
inline constexpr int16_t kServerAddressChangedView = 3139;
inline constexpr int16_t kZugangChangedView = 3140;
inline constexpr int16_t kTrustPanelDefaultTitle = 34; // 'STR#' 3102
inline constexpr int16_t kTrustPanelAlternateTitle = 35;
// ConfirmZugangDialog's answers; 4 stored means "ask again next time".
inline constexpr int16_t kConfirmZugangOK = 1;
inline constexpr int16_t kConfirmZugangCancel = 2;
inline constexpr int16_t kConfirmZugangOther = 3;
inline constexpr int16_t kConfirmZugangAskAgain = 4;
// The account assistant a changed access opens: its window, first page
// and failure page.
inline constexpr int16_t kKontoAssistentWindow = 3300;
inline constexpr int16_t kKontoAssistentZugangPanel = 3447;
// The first page when only the user parameter data of an access changed.
inline constexpr int16_t kKontoAssistentUPDPanel = 3445;
inline constexpr int16_t kKontoAssistentFailurePanel = 3305;

class TUPDChangeRecord : public TMAObject {
    MA_DECLARE_CLASS(TUPDChangeRecord)
public:
    virtual void InitUPDChangeRecord(std::string_view bankCode, std::string_view userID, int32_t changeValue);

    std::string fBankCode;
    std::string fUserID;
    // 1 when the user parameter data came for the first time.
    int32_t fChangeValue = 0;
};

class TZugangChangeRecord : public TMAObject {
    MA_DECLARE_CLASS(TZugangChangeRecord)
public:
    virtual void InitZugangChangeRecord(std::string_view bankCode, std::string_view oldUserID,
                                        int32_t newHBCIVersion, std::string_view newKundenID,
                                        std::string_view newUserID, int32_t oldHBCIVersion,
                                        std::string_view oldKundenID);

    std::string fBankCode;
    std::string fOldUserID;
    std::string fOldKundenID;
    int32_t fOldHBCIVersion = 0;
    std::string fNewUserID;
    std::string fNewKundenID;
    int32_t fNewHBCIVersion = 0;
};

// The new side of an access change as it counts: an empty new user id is
// the old one, an empty new customer id the new user id.
struct ZugangChange {
    std::string newUserID;
    std::string newKundenID;
    // False when nothing differs, so nothing is to be recorded.
    bool changed = false;
};
ZugangChange NormaliseZugangChange(std::string_view oldUserID, std::string_view oldKundenID, int32_t oldHBCIVersion,
                                   std::string_view newUserID, std::string_view newKundenID, int32_t newHBCIVersion);

// The customer id as the access-change dialog shows it: the user id when
// it is empty or equal to the user id.
std::string ShownKundenID(std::string_view userID, std::string_view kundenID);

// The account assistant that takes a changed access over is made by the
// set-up assistants; until one is set, RunZugangChangeAssistant fails with
// -108. `create` answers a new, uninitialised handler (nil: -108);
// `giveZugang` makes the assistant's bank-access object for the old bank
// code and user id, puts the old customer id in and hands the new user id,
// customer id and HBCI version over (false: -108); `takeZugang` makes it
// for a bank code and user id whose accounts the assistant compares with
// new user parameter data (false: -108).
struct KontoAssistentStarter {
    std::function<TAssistentHandler*()> create;
    std::function<bool(TAssistentHandler& assistant, int32_t bankCode, std::string_view oldUserID,
                       std::string_view oldKundenID, std::string_view newUserID, std::string_view newKundenID,
                       int32_t newHBCIVersion)>
        giveZugang;
    std::function<bool(TAssistentHandler& assistant, int32_t bankCode, std::string_view userID)> takeZugang;
};
void SetKontoAssistentStarter(KontoAssistentStarter starter);

// Opens the account assistant (modeless) for the accounts of an access
// whose user parameter data the bank changed: 0, or -108 when no assistant
// or no access values can be made, or the failure of opening it.
int32_t OpenKontoAssistentForUPD(std::string_view bankCode, std::string_view userID);

// Hands each own account of the bank access (bank code and user id) to
// `action`, in list order; an account is held while it is handed over.
void EachEigenkontoOfZugang(int32_t bankCode, std::string_view userID, const std::function<void(TEigenkonto&)>& action);

// The handler's ConfirmZugangDialog over its protocol window, the five
// texts from an array; how the runs ask their questions.
int16_t AskConfirmZugang(THBCIOutputHandler& handler, const std::array<std::string, 5>& texts, int16_t viewID,
                         const char* preferenceKey, int16_t rememberedChoice);
