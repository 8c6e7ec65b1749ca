// The pages of a bank access whose RDH keys are kept in a key file: a new
// or an existing file, the bank code of a new file (a stale key alias
// removed), the security profile, the new file's password (the file made),
// the bank's keys verified, and the seed key. They specialise the generic
// set-up pages and decide their successors through the page's forced next
// page.
#pragma once

#include <cstdint>

#include "UZentavoAssistent.h"

// Pages the key-file pages lead to.
namespace assistpanel {
inline constexpr int16_t kDiskBLZ = 3312;
inline constexpr int16_t kDiskInactiveKeys = 3315;
inline constexpr int16_t kDiskAliasExists = 3316;
inline constexpr int16_t kDiskSetPIN = 3324;
inline constexpr int16_t kDiskKeysVerified = 3327;
inline constexpr int16_t kDiskBankKeys = 3328;
} // namespace assistpanel

class TKontoDiskNewOldAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoDiskNewOldAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
};

class TKontoBLZNewAssistentPanel : public TKontoBLZAssistentPanel {
    MA_DECLARE_CLASS(TKontoBLZNewAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TKontoDiskProfilAssistentPanel : public TProfilAssistentPanel {
    MA_DECLARE_CLASS(TKontoDiskProfilAssistentPanel)
public:
    int16_t RedirectPanelID(uint32_t direction) override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    // 3316 while the kernel holds a key alias of the access, else 3324.
    virtual int16_t AliasPanelID();
};

class TKontoSetPINAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TKontoSetPINAssistentPanel)
public:
    void Free() override;
    bool CanLeave(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
};

class TKontoDiskBankKeyAssistentPanel : public TBankKeyAssistentPanel {
    MA_DECLARE_CLASS(TKontoDiskBankKeyAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TKontoDiskSeedKeyAssistentPanel : public TKontoSeedKeyAssistentPanel {
    MA_DECLARE_CLASS(TKontoDiskSeedKeyAssistentPanel)
};

void InitUZentavoAssistentRDHDisk();
