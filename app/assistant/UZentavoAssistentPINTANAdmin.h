// The administration of a PIN/TAN access: the page that offers the tasks
// that fit the access's procedure, and the pages that send one order of
// the bank's PIN/TAN administration each (a new TAN list, the bank's TAN
// information, the activation and the lock of a TAN list, the lock of the
// PIN and its release).
//
// The wizard base names the page operations its own way (see
// UZentavoAssistent.h): the next page is GetTargetPanelID, a page's work
// DoPanelAction, the page shown DidShow, a page made for a direction
// NewPanelFor.
//
// The orders, the deletion of the key alias and the procedure choice run
// on Next only: going back through a page must not lock a PIN or a TAN
// list at the bank, order or activate a list, or drop the alias.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UAssistentKernel.h"
#include "UZentavoAssistent.h"
#include "resources/MemoryManager.h"

namespace pintanadminpanel {
inline constexpr int16_t kTasks = 3472;
inline constexpr int16_t kTANListOrder = 3473;
inline constexpr int16_t kTANListOrderUnsupported = 3475;
inline constexpr int16_t kTANInfoRequest = 3476;
inline constexpr int16_t kTANInfos = 3477;
inline constexpr int16_t kTANInfoUnsupported = 3478;
inline constexpr int16_t kTANListCenter = 3479;
inline constexpr int16_t kTANListActivation = 3481;
inline constexpr int16_t kNoListToActivate = 3483;
inline constexpr int16_t kActivationUnsupported = 3484;
inline constexpr int16_t kTANListLock = 3485;
inline constexpr int16_t kTANListLockUnsupported = 3487;
inline constexpr int16_t kChangePIN = 3488;
inline constexpr int16_t kChangePINUnsupported = 3490;
inline constexpr int16_t kPINLock = 3491;
inline constexpr int16_t kPINLockUnsupported = 3493;
inline constexpr int16_t kPINUnlock = 3494;
inline constexpr int16_t kPINUnlockUnsupported = 3496;
inline constexpr int16_t kGeneratorChangePIN = 3561;
inline constexpr int16_t kGeneratorTransportPIN = 3562;
inline constexpr int16_t kGeneratorKeypadPIN = 3568;
inline constexpr int16_t kReadTAN = 3569;
inline constexpr int16_t kChangeVerfahren = 3571;
inline constexpr int16_t kTANMediumName = 3573;
inline constexpr int16_t kNoTANMediumName = 3575;
inline constexpr int16_t kTwoStepVerfahren = 3703;
inline constexpr int16_t kSignatureKeys = 3704;
inline constexpr int16_t kGeneratorSynch = 3710;
} // namespace pintanadminpanel

// The most bytes of the bank's TAN information the request page keeps.
inline constexpr int32_t kTANInfoCapacity = 32767;

// ---- decisions, kept apart so that they read as tables

// The task buttons a procedure touches; a button named in none of the
// three keeps the state of the page's resource.
struct PINTANTaskStates {
    std::vector<uint32_t> shown;
    std::vector<uint32_t> dimmed;
    std::vector<uint32_t> hidden;
};
// `canSynchronize` is asked for procedures 40 and 41 only.
PINTANTaskStates DecidePINTANTasks(int16_t procedure, const std::function<bool()>& canSynchronize);

// What the next page of a task asks of the kernel, each asked only for the
// task that needs it.
struct PINTANTaskQueries {
    std::function<bool()> needsMediumName;
    std::function<int16_t()> readerClass;
    std::function<int16_t(std::string_view dCode, std::string_view hCode, int16_t unsupported, int16_t supported)>
        panelForJob;
    std::function<int16_t()> activationPanel;
};
// The page a task leads to; -1 for a task not listed.
int16_t PINTANTaskPanel(uint32_t task, int16_t procedure, const PINTANTaskQueries& queries);

// The page of the TAN-list activation: `supported` the bank's parameter
// data know the activation order; `readList` reads the head of list 1 or 2.
int16_t ActivationPanel(bool supported, int16_t procedure,
                        const std::function<int32_t(int32_t, assistkernel::TANListHead&)>& readList);

// The procedures whose TANs the access keeps no lists of (typed in).
bool KeepsNoTANLists(int16_t procedure);

// ---- the pages

class TPINTANAdminAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANAdminAssistentPanel)
public:
    void DidShow() override;
    int16_t GetTargetPanelID(uint32_t direction) override;
    int32_t DoPanelAction(bool forward) override;
    virtual int16_t ChoosePanelForJob(std::string_view dCode, std::string_view hCode, int16_t unsupported,
                                      int16_t supported);
    virtual int16_t GetActivationPanelID();
};

class TPINTANListenAnforderungAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANListenAnforderungAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANListenInfoAnforderungAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANListenInfoAnforderungAssistentPanel)
public:
    void Free() override;
    int32_t DoPanelAction(bool forward) override;
    TAssistentPanel* NewPanelFor(uint32_t direction) override;

    // The bank's texts until the next page takes them; nil when none.
    mm::Handle fInfoText = nullptr;
};

class TPINTANListenInfosAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANListenInfosAssistentPanel)
public:
    void Free() override;
    void DidShow() override;

    // Handed on by the request page; the text view 'TANs' takes it.
    mm::Handle fInfoText = nullptr;
};

class TPINTANListenFreischaltenAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANListenFreischaltenAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANListenSperrenAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANListenSperrenAssistentPanel)
public:
    void DidShow() override;
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANPINSperrenAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANPINSperrenAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

class TPINTANPINSperreAufhebenAssistentPanel : public TAssistentPanel {
    MA_DECLARE_CLASS(TPINTANPINSperreAufhebenAssistentPanel)
public:
    int32_t DoPanelAction(bool forward) override;
};

void InitUZentavoAssistentPINTANAdmin();
