// The pages that administer a finished bank access: the choice of the
// access and of the task, the server address and HBCI version, the key
// administration (key change with its test, key lock, the medium's PIN or
// password, INI letter, bank key hash, key alias), the change of bank code
// or ids with the move of the medium, the pages that show the access, its
// bank and user parameter data, the deletion and the bank's status
// protocol.
//
// Every page does its work on Next only: Previous leaves the medium, the
// key alias, the bank and the database as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UZentavoAssistent.h"

class TItemListView;

namespace assistpanel {
inline constexpr int16_t kAdminChooseZugang = 3401;
inline constexpr int16_t kAdminWhat = 3331;
inline constexpr int16_t kAdminKeys = 3402;
inline constexpr int16_t kAdminSynch = 3403;
inline constexpr int16_t kAdminKeyLock = 3404;
// A key change begins with the generation of the new key pairs (the mouse
// page), since the change sends keys that must exist on the medium; the
// page that sends them follows.
inline constexpr int16_t kAdminKeyChange = 3406;
inline constexpr int16_t kAdminKeyChangeSend = 3405;
inline constexpr int16_t kAdminCardKeyChange = 3424;
inline constexpr int16_t kAdminKeyChangeCard = 3409;
inline constexpr int16_t kAdminInfo = 3411;
inline constexpr int16_t kAdminDiskPIN = 3417;
inline constexpr int16_t kAdminCardPINClass1 = 3418;
inline constexpr int16_t kAdminCardPIN = 3431;
inline constexpr int16_t kAdminAliasDeleted = 3420;
inline constexpr int16_t kAdminIniLetter = 3421;
inline constexpr int16_t kAdminDelete = 3422;
inline constexpr int16_t kAdminVersion = 3425;
inline constexpr int16_t kAdminBankKeys = 3427;
inline constexpr int16_t kAdminHash = 3429;
inline constexpr int16_t kAdminHashRejected = 3430;
inline constexpr int16_t kAdminStatusprotokoll = 3433;
inline constexpr int16_t kAdminMediumChange = 3436;
inline constexpr int16_t kAdminBackup = 3443;
inline constexpr int16_t kAdminChangeZugang = 3448;
inline constexpr int16_t kAdminNewBankKeys = 3449;
inline constexpr int16_t kAdminAccounts = 3320;
inline constexpr int16_t kAdminSynchAccounts = 3451;
inline constexpr int16_t kAdminTANs = 3472;
} // namespace assistpanel

// The page alert of an unchanged access on the manual change page.
inline constexpr int16_t kZugangUnchanged = 33;

// ---- decisions, kept apart so that they read as tables

// The page a task of the task choice leads to; -1 for another item.
int16_t AdminTaskPanel(uint32_t choice);

// The states of the key administration's choices for a procedure family.
struct KeyAdminChoices {
    enum class Family { kDDV, kRDHCard, kSECCOS, kRDHFile, kOther };
    Family family = Family::kOther;
    // Items made inactive, shown and enabled, and the item chosen (0 none).
    std::vector<uint32_t> inactive;
    std::vector<uint32_t> shown;
    uint32_t chosen = 0;
};
// The family by the first of the tests that holds (DDV, RDH card, SECCOS,
// RDH key file); `seccosSubset` names the SECCOS cards without a movable
// medium.
KeyAdminChoices DecideKeyAdminChoices(bool ddv, bool rdhCard, bool seccos, bool seccosSubset, bool rdhFile);
// The page a choice of the key administration leads to; `readerClass` is
// asked only for 'CPIN'. -1 for another item.
int16_t KeyAdminPanel(uint32_t choice, int32_t procedure, int16_t readerClass);
// 'OSIG' the signature key only, 'OCRP' the encryption key only, else both.
void KeyChangeFlags(uint32_t choice, bool& signatureKey, bool& encryptionKey);
// 'SKOM' 2, 'SMIS' 4, any other 3.
int16_t KeyLockReason(uint32_t choice);
// The protocol line of a status-protocol entry and its level (1 below 1000,
// 2 below 9000, else 3).
std::string ProtokollLine(int16_t code, std::string_view text);
int16_t ProtokollLevel(int16_t code);

// ---- the pages

class TKontoChooseAdminKontoAssistentPanel : public TItemListKontoAssistentPanel {
    MA_DECLARE_CLASS(TKontoChooseAdminKontoAssistentPanel)
public:
    TItemList* NewItemList() override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;
};

class TKontoAdminWhatAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoAdminWhatAssistentPanel)
public:
    void DidShow() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TChangeIPAndVersionAssistentPanel : public TIPAndVersionAssistentPanel {
    MA_DECLARE_CLASS(TChangeIPAndVersionAssistentPanel)
public:
    void DidShow() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    virtual void FillFromBankAccessData();

    int32_t fEntryHBCIVersion = 0;
};

class TKontoKeyAdminAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoKeyAdminAssistentPanel)
public:
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TKontoChangeKeyAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoChangeKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
    void WillCancel() override;
};

class TKontoSyncChangedKeyAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoSyncChangedKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TKontoLockKeyAssistentPanel : public TBaseIPAssistentPanel {
    MA_DECLARE_CLASS(TKontoLockKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TChangeZugangAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TChangeZugangAssistentPanel)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;

    bool fBLZChanged = false;
};

class TChangeZugangManualAssistentPanel : public TChangeZugangAssistentPanel {
    MA_DECLARE_CLASS(TChangeZugangManualAssistentPanel)
public:
    void DidShow() override;
    bool CanLeave(uint32_t direction) override;
    void WillLeave() override;

    // The direction the page is being left in; WillLeave takes the typed
    // access over on Next only.
    uint32_t fLeaving = 0;
};

class TBPDKontoInfoAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TBPDKontoInfoAssistentPanel)
public:
    void DidShow() override;
};

class TUPDKontoInfoAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TUPDKontoInfoAssistentPanel)
public:
    void DidShow() override;
};

class TDeleteHBCIZugangAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TDeleteHBCIZugangAssistentPanel)
public:
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TStatusprotokollAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TStatusprotokollAssistentPanel)
public:
    void Free() override;
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
    TAssistentPanel* NewNextPanel() override;
    virtual void AddProtokollItem(int16_t code, std::string_view text, TView* list);

    void* fJob = nullptr;
};

// Registers the administration pages for view resources.
void InitUZentavoAssistentAdmin();
