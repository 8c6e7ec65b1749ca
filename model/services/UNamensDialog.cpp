/*
 * Poses a modal name dialog from a view resource and hands back the typed name and the menu flag.
 * The window made here belongs to this function: it is freed on success, on cancel and when an
 * error is raised. The caller's name changes on an accepted entry and not before.
 */
#include "UNamensDialog.h"

#include "UButtons.h"
#include "UDialog.h"
#include "UFailure.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"

namespace {

constexpr uint32_t kNamensFeld = 0x4E414D45;   // 'NAME'
constexpr uint32_t kImMenue = 0x494E534D;      // 'INSM'
constexpr uint32_t kNamensDialog = 0x444C4F47; // 'DLOG'
constexpr uint32_t kNamensOK = 0x4F4B2020;     // 'OK  '

} // namespace

bool AskNameDialog(TWindow* parent, std::string& name, bool& inMenu, void* context, NamensPruefung valid,
                   bool noMenu) {
    TWindow* window = NewWindowFromViewResource(kNamensDialogView, nullptr);
    FailNil(window);
    bool ok = false;
    try {
        if (parent && parent->fWindow && window->fWindow) {
            window->fParentWindow = parent;
            window->Center(true, true);
        }
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kNamensDialog));
        FailNil(dialog);
        auto* field = dynamic_cast<TStaticText*>(dialog->FindSubView(kNamensFeld));
        if (field)
            field->SetText(name.substr(0, kNamensLaenge), false);
        auto* box = dynamic_cast<TCheckBox*>(dialog->FindSubView(kImMenue));
        if (noMenu) {
            // Cleared before the dialog is posed, so the caller's flag is false even after a
            // cancel.
            inMenu = false;
            if (box) {
                box->SetState(false, false);
                box->SetDimmed(true, false);
                box->SetViewEnabled(false, false);
            }
        } else if (box) {
            box->SetState(inMenu, false);
        }
        // A result other than OK ends the loop with ok still false.
        while (dialog->PoseModally() == kNamensOK) {
            std::string typed;
            if (field)
                field->GetText(typed);
            // The cut comes before the check, so valid sees exactly the text that is stored.
            typed = typed.substr(0, kNamensLaenge);
            if (!typed.empty() && (!valid || valid(typed, context))) {
                name = typed;
                if (box && !noMenu)
                    inMenu = box->IsChecked();
                ok = true;
                break;
            }
            StdAlert(kNamensAlert, window->fWindow);
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return ok;
}
