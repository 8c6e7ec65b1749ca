// The views of the kernel's questions for a card reader, a TAN medium and a
// security procedure: the popup of card readers grouped by their fitness
// for a medium, the one idle handler that keeps every such popup current
// while one exists, the chip-card dialog that grows by the block of its
// "no reader" hint, the reminder to remove a medium, the TAN-medium dialog
// and the popup of security procedures.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "UDialog.h"
#include "UPopup.h"
#include "UToolbarWindow.h"

#include "UHBCIKernelSources.h"

// The type bits of groups A, B and C for a medium code.
struct SCReaderGroups {
    int16_t a, b, c;
};
SCReaderGroups SCReaderGroupsFor(int16_t mediumCode);

inline constexpr int16_t kReaderShownEvent = 1000;
inline constexpr int16_t kReaderHiddenEvent = 1001;

class TSCReaderPopup : public TPopup {
    MA_DECLARE_CLASS(TSCReaderPopup)
public:
    virtual void SetReaderName(std::string_view name);
    virtual void SetReaderHint(std::string_view text);
    virtual void SetMediumCode(int16_t code);
    virtual void UpdateReaderList();
    virtual void GetSelectedReader(std::string& name);

    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void Free() override;

    std::string fReaderName;
    std::string fReaderHint;
    int16_t fMediumCode = 0;
};

class TSCReaderPopupHandler : public TEvtHandler {
    MA_DECLARE_CLASS(TSCReaderPopupHandler)
public:
    virtual void InitSCReaderPopupHandler();
    virtual void AddPopup(TSCReaderPopup* popup);
    virtual void RemovePopup(TSCReaderPopup* popup);
    virtual bool HasPopups();
    virtual void UpdateAllPopups();

    bool DoIdle() override;
    void Free() override;

    std::vector<TSCReaderPopup*>* fPopups = nullptr;
};
// Made by InitUHBCI; nil before.
extern TSCReaderPopupHandler* gSCReaderPopupHandler;

class TGetChipCardDialogView : public TDialogView {
    MA_DECLARE_CLASS(TGetChipCardDialogView)
public:
    virtual void ResizeForReaderHint(int16_t direction);
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};

// The reminder to take the medium out (view 3131); at most one is open.
class THBCIEjectAlertWindow : public TSavePosWindow {
    MA_DECLARE_CLASS(THBCIEjectAlertWindow)
public:
    void Opening() override;
    void Closing() override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
};
extern bool gEjectAlertOpen;
inline constexpr int16_t kEjectAlertView = 3131;
inline constexpr const char* kPrefNoEjectAlert = "HBCINoEjectAlert";

class TGetBezeichnungTANMediumView : public TDialogView {
    MA_DECLARE_CLASS(TGetBezeichnungTANMediumView)
public:
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;
    void DoEvent(TMAObject* source, int16_t eventNumber) override;
    bool DoIdle() override;
};

struct VerfahrenListe {
    int16_t count = 0;
    std::array<int16_t, 100> codes{};
};

class TVerfahrenPopup : public TPopup {
    MA_DECLARE_CLASS(TVerfahrenPopup)
public:
    virtual void SetVerfahren(const VerfahrenListe& liste);
    virtual int16_t GetSelectedVerfahren();
    void InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                          int32_t& position) override;

    VerfahrenListe fVerfahren;
};

void InitBridgeReaderViews();
