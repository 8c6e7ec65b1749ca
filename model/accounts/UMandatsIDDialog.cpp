/*
 * Lets the user edit the MandatsID settings in a modal dialog, and drives the button that opens it
 * or puts a new ID into a field of its window. EditMandatsIDSettings reads the stored settings,
 * shows them, and writes them back only after OK with a valid prefix and postfix. The button
 * chooses between the two actions by its menu value.
 */
#include "UMandatsIDDialog.h"

#include <string>

#include "UApplication.h"
#include "UDialog.h"
#include "UEditText.h"
#include "UEntityLookups.h"
#include "UFailure.h"
#include "UFremdkonto.h"
#include "UMapPopup.h"
#include "UMenus.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"

MA_DEFINE_CLASS(TMandatsIDButton, TBevelButton)

namespace {

constexpr uint32_t kMandatsIDDialog = ui::FourCC("DLOG");
constexpr uint32_t kMandatsIDPrefixItem = ui::FourCC("MPRE");
constexpr uint32_t kMandatsIDPostfixItem = ui::FourCC("MPOS");
constexpr uint32_t kMandatsIDNumberItem = ui::FourCC("MNUM");
constexpr uint32_t kMandatsIDDigitsItem = ui::FourCC("MFMT");
constexpr uint32_t kMandatsIDOKItem = ui::FourCC("OK  ");

void MandatsIDBeep()
{
    if (auto* application = dynamic_cast<TApplication*>(gApplication))
        application->Beep(1);
}

void ShowMandatsIDSettings(TView* dialog, const MandatsIDSettings& settings)
{
    SetViewItemText(dialog, kMandatsIDPrefixItem, settings.Praefix);
    SetViewItemText(dialog, kMandatsIDPostfixItem, settings.Postfix);
    if (auto* number = dynamic_cast<TNumberText*>(dialog->FindSubView(kMandatsIDNumberItem)))
        number->SetValue(settings.NaechsteNummer == 0 ? 1 : settings.NaechsteNummer, false);
    if (auto* digits = dynamic_cast<TMapPopup*>(dialog->FindSubView(kMandatsIDDigitsItem)))
        digits->SetCurrentValue(static_cast<int16_t>(settings.Stellen), false);
}

// The dialog's values; false when prefix or postfix holds a character
// outside the SEPA identification set.
bool TakeMandatsIDSettings(TView* dialog, MandatsIDSettings& settings)
{
    const std::string prefix = ViewItemText(dialog, kMandatsIDPrefixItem);
    const std::string postfix = ViewItemText(dialog, kMandatsIDPostfixItem);
    // Both texts are checked before settings is touched, so a refused dialog leaves the caller's
    // values as they were.
    if (!IsValidSepaIDOrEmpty(prefix) || !IsValidSepaIDOrEmpty(postfix))
        return false;
    settings.Praefix = prefix.substr(0, kMandatsIDAffixLength);
    settings.Postfix = postfix.substr(0, kMandatsIDAffixLength);
    if (auto* number = dynamic_cast<TNumberText*>(dialog->FindSubView(kMandatsIDNumberItem)))
        settings.NaechsteNummer = number->GetValue();
    if (auto* digits = dynamic_cast<TMapPopup*>(dialog->FindSubView(kMandatsIDDigitsItem)))
        settings.Stellen = digits->GetCurrentValue();
    return true;
}

} // namespace

void EditMandatsIDSettings(TWindow* parent)
{
    MandatsIDSettings settings;
    int32_t error = 0;
    if (!TryReadMandatsIDSettings(settings, error))
        Failure(error, 0);
    TWindow* window = NewWindowFromViewResource(kMandatsIDSettingsView, nullptr);
    FailNil(window);
    // From here on the window has to be freed on both ways out, also when writing the settings
    // fails.
    try {
        if (parent && parent->fWindow && window->fWindow) {
            window->fParentWindow = parent;
            window->Center(true, true);
        }
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kMandatsIDDialog));
        FailNil(dialog);
        ShowMandatsIDSettings(dialog, settings);
        // Any dismissal other than OK ends the loop with nothing written. After a refusal the
        // settings are not shown anew, so the typed texts stay for correction.
        while (dialog->PoseModally() == kMandatsIDOKItem) {
            if (TakeMandatsIDSettings(dialog, settings)) {
                WriteMandatsIDSettings(settings);
                break;
            }
            // The dismissal is undone: the dialog is posed again as it is.
            MandatsIDBeep();
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
}

void TMandatsIDButton::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TBevelButton::DoEvent(source, eventNumber);
    if (source != this || eventNumber != fEventNumber)
        return;
    TView* window = GetWindow();
    if (!window)
        return;
    // Tested before the field is looked up, so the settings also open from a window without that
    // field.
    if (GetMenuValue() == kMandatsIDSettingsMenuItem) {
        EditMandatsIDSettings(dynamic_cast<TWindow*>(window));
        return;
    }
    auto* field = dynamic_cast<TStaticText*>(window->FindSubView(kFremdkontoMIIDItem));
    if (!field)
        return;
    // Reached only once the field is found, so no ID is requested that would have nowhere to go.
    field->SetText(NewMandatsID(), true);
}

void TMandatsIDButton::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position)
{
    TBevelButton::InitFromResource(document, superview, record, length, position);
    // A menu the button already has is left alone; only one fetched here is kept in fOwnMenu,
    // which tells Free what to dispose of.
    if (fMenuId > 0 && !GetMenuHandle()) {
        fOwnMenu = GetAppMenu(fMenuId);
        if (fOwnMenu)
            SetMenuHandle(fOwnMenu);
    }
}

void TMandatsIDButton::Free()
{
    if (fOwnMenu) {
        // The control lets go of the menu before it is disposed of, or it would keep a dead
        // handle. The inherited Free comes last because the members are still used here.
        if (fControl)
            SetMenuHandle(nullptr);
        ui::DisposeMenu(fOwnMenu);
        fOwnMenu = nullptr;
    }
    TBevelButton::Free();
}

void InitUMandatsIDDialog()
{
    RegisterClassName(TMandatsIDButton::ClassRef());
}
