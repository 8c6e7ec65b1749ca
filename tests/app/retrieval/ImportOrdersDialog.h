// The payment-file imports through the real re-planning dialog: the
// dialog comes up (offscreen unless ZENTAVO_TEST_QPA names a display), the
// test looks at it, and OK or Cancel is clicked; alerts the entry commands
// ask are answered with their first item and counted.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "../entryviews/DialogAufBildschirm.h"
#include "UApplication.h"
#include "UButtons.h"
#include "UEntity.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UMapPopup.h"
#include "UMarkAsCommand.h"
#include "UPaymentFileImport.h"
#include "UPopup.h"
#include "UTEView.h"
#include "UUmdisponieren.h"
#include "ui/Events.h"

namespace importordersdialog {

inline uint32_t Code(const char* id)
{
    return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) | (uint32_t(uint8_t(id[2])) << 8) |
           uint32_t(uint8_t(id[3]));
}

// What the dialog showed when it came up.
struct Shown {
    bool up = false;
    bool kindOn = false;
    int16_t kind = 0;
    bool formOn = false;
    int16_t formValue = 0; // form * 256 + order type of the chosen item
    bool stateUnchanged = true;
    bool pending = false;
};

inline std::vector<int16_t>& Alerts()
{
    static std::vector<int16_t> alerts;
    return alerts;
}

// What the re-planning runner answered and the ids of the orders it made.
struct Ran {
    int calls = 0;
    bool answer = false;
    std::vector<int32_t> ids;
};
inline Ran& Runs()
{
    static Ran ran;
    return ran;
}
inline bool RecordingRunner(int16_t command, const std::vector<TKontoeintrag*>& entries,
                            const PaymentImportPreset& preset, std::vector<TKontoeintrag*>& made)
{
    Ran& ran = Runs();
    ++ran.calls;
    ran.answer = RunPaymentImportOrders(command, entries, preset, made);
    for (TKontoeintrag* entry : made)
        ran.ids.push_back(entry->GetID());
    return ran.answer;
}

// The entries of the file still in use (by anybody).
inline int32_t EntriesInUse(uint32_t typeCode)
{
    int32_t count = 0;
    if (gUsedEntities)
        gUsedEntities->EachOfType(
            typeCode, [](TEntity*, void* context) { ++*static_cast<int32_t*>(context); }, &count);
    return count;
}

// The text of the re-planning's report window, empty when none came up.
inline std::string ReportText()
{
    TWindow* report = dialogaufbildschirm::Jetzt().ohneDialog;
    auto* text = report ? dynamic_cast<TTEView*>(report->FindSubView(Code("TEXT"))) : nullptr;
    return text ? text->GetTextString() : std::string();
}

// Sets up the dialog's classes, an application and the hooks; Leave puts
// everything back.
class Stage {
public:
    void Enter(uint32_t button)
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
        static const bool started = dialogaufbildschirm::StarteKlassen(
            {&InitUMapPopup, +[] { RegisterClassName(TEigenkontoPopup::ClassRef()); }, &InitUUmdisponieren});
        (void)started;
        // The dialog's popups take their menus from the application's file.
        fSavedResources = UseApplicationResources();
        fApp = new TApplication();
        fApp->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
        Alerts().clear();
        EintragsBefehlsFragen fragen = GetEintragsBefehlsFragen();
        fBefore = fragen;
        fragen.dialogShown = &dialogaufbildschirm::BeiDialog;
        fragen.alert = [](int16_t alertID, TWindow*, const std::array<std::string, 4>&) -> int16_t {
            Alerts().push_back(alertID);
            return 1;
        };
        SetEintragsBefehlsFragen(fragen);
        fScene.button = button;
        fScene.look = [this](TDialogView* d) {
            fShown.up = true;
            fShown.kindOn = On(d, "UART");
            if (auto* kinds = dynamic_cast<TMapPopup*>(d->FindSubView(Code("ART "))))
                fShown.kind = kinds->GetCurrentValue();
            fShown.formOn = On(d, "UFOR");
            if (auto* forms = dynamic_cast<TPopup*>(d->FindSubView(Code("FORM"))); forms && forms->fMenuId > 0)
                fShown.formValue = LookupPMapFirst(forms->GetCurrentItem(), forms->fMenuId);
            fShown.stateUnchanged = On(d, "STAU");
            fShown.pending = On(d, "MAKA");
        };
        dialogaufbildschirm::Betrete(&fScene);
        fEntered = true;
        Runs() = {};
        fOldRunner = SetPaymentImportRunner(&RecordingRunner);
    }
    void Leave()
    {
        if (!fEntered)
            return;
        fEntered = false;
        SetPaymentImportRunner(fOldRunner);
        dialogaufbildschirm::Raeume();
        SetEintragsBefehlsFragen(fBefore);
        if (fApp)
            fApp->Free();
        fApp = nullptr;
        // Only a file that was the application's before goes back.
        if (fSavedResources > 0)
            RestoreApplicationResources(fSavedResources);
        fSavedResources = 0;
    }
    static bool On(TDialogView* d, const char* id)
    {
        auto* box = dynamic_cast<TCheckBox*>(d->FindSubView(Code(id)));
        return box && box->IsChecked();
    }

    Shown fShown;
    dialogaufbildschirm::Auftritt fScene;
    TApplication* fApp = nullptr;
    EintragsBefehlsFragen fBefore;
    PaymentImportRunner fOldRunner = nullptr;
    int16_t fSavedResources = 0;
    bool fEntered = false;
};

} // namespace importordersdialog
