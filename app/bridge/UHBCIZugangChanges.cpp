/*
 * Takes the changes to a bank access that the kernel reports and brings them to the user. Changed
 * user parameter data and changed access data are only noted as pending records in the handler;
 * ZugangChangeDialog later shows the access record, and RunZugangChangeAssistant passes it to the
 * account assistant and then frees it. A new server address and a certificate chain are instead
 * decided at once, while the kernel waits for the return code. The assistants depend on the hooks
 * given to SetKontoAssistentStarter, which must be set before one is opened.
 */
#include "UHBCIZugangChanges.h"

#include <cstring>
#include <exception>
#include <span>
#include <vector>

#include "CSSLStream.h"
#include "UAssistent.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UBankleitzahl.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UKontoMessenger.h"
#include "UMacApp.h"
#include "UPreferences.h"
#include "UStaticText.h"
#include "USystemGlue.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"
#include "security/TlsClient.h"

MA_DEFINE_CLASS(TUPDChangeRecord, TMAObject)
MA_DEFINE_CLASS(TZugangChangeRecord, TMAObject)

namespace {

// Returned to the kernel when the user cancels, and also when there is no certificate chain to
// show.
constexpr int32_t kZugangChangeCancelled = -128;
constexpr int32_t kZugangChangeNoObject = -108;
constexpr int32_t kHTTPSFeedbackUnhandled = -50;
constexpr int32_t kParentPositioning = 2;
constexpr uint32_t kZugangDialogItem = ui::FourCC("DLOG");
constexpr uint32_t kZugangOKItem = ui::FourCC("OK  ");
constexpr uint32_t kZugangCancelItem = ui::FourCC("CNCL");
constexpr uint32_t kZugangEverItem = ui::FourCC("ever");

// Shared by both ways of opening the assistant. While its hooks are empty, each attempt ends in a
// failure with -108.
KontoAssistentStarter gKontoAssistentStarter;

// Cuts to the 255 bytes a Pascal string can hold; shorter text passes unchanged.
std::string Short255(std::string_view text) { return std::string(text.substr(0, 255)); }

// A new account assistant on its window, the given first page and the
// failure page; -108 when the set-up assistants gave none.
TAssistentHandler* NewKontoAssistent(int16_t firstPanel)
{
    TAssistentHandler* assistant = gKontoAssistentStarter.create ? gKontoAssistentStarter.create() : nullptr;
    if (assistant == nullptr)
        Failure(kZugangChangeNoObject, 0);
    try {
        assistant->InitAssistentHandler(kKontoAssistentWindow, firstPanel, kKontoAssistentFailurePanel);
    } catch (...) {
        // The caller has no pointer yet, so a half-initialised assistant must be freed here before
        // the failure goes on.
        assistant->Free();
        throw;
    }
    return assistant;
}

// The dialog of a view resource over the protocol window; the window is
// freed however the dialog ends.
class ZugangDialog {
public:
    ZugangDialog(int16_t viewID, TWindow* parent) : fWindow(NewWindowFromViewResource(viewID, nullptr))
    {
        FailNil(fWindow);
        fDialog = dynamic_cast<TDialogView*>(fWindow->FindSubView(kZugangDialogItem));
        if (fDialog == nullptr) {
            // A destructor does not run for an object whose constructor throws, so the window is
            // freed by hand before FailNil raises the failure.
            fWindow->Free();
            fWindow = nullptr;
            FailNil(fDialog);
        }
        if (parent != nullptr)
            fWindow->SetParentWindow(parent, kParentPositioning);
    }
    ~ZugangDialog()
    {
        if (fWindow != nullptr)
            fWindow->Free();
    }
    // A copy would free the same window a second time.
    ZugangDialog(const ZugangDialog&) = delete;
    ZugangDialog& operator=(const ZugangDialog&) = delete;

    TDialogView& Dialog() { return *fDialog; }
    TView* Item(uint32_t id) { return fWindow->FindSubView(id); }
    void SetText(uint32_t id, const std::string& text)
    {
        // An item that is absent from the view or is no static text is passed over, so a view
        // resource may leave out a field.
        if (auto* field = dynamic_cast<TStaticText*>(Item(id)))
            field->SetText(text, false);
    }
    // Opens the window and runs the dialog modally. The result is the identifier of the item that
    // dismissed it, which callers compare with the OK and Cancel items.
    uint32_t Pose()
    {
        fWindow->Open();
        return fDialog->PoseModally();
    }

private:
    TWindow* fWindow = nullptr;
    // Belongs to the window it was found in and goes with it, so it is not freed separately.
    TDialogView* fDialog = nullptr;
};

} // namespace

// ---- the records

void TUPDChangeRecord::InitUPDChangeRecord(std::string_view bankCode, std::string_view userID, int32_t changeValue)
{
    fBankCode = Short255(bankCode);
    fUserID = Short255(userID);
    fChangeValue = changeValue;
}

// The new values come before the old version and old Kunden-ID in the parameter list. Several
// neighbours share a type, so swapped arguments would compile unnoticed.
void TZugangChangeRecord::InitZugangChangeRecord(std::string_view bankCode, std::string_view oldUserID,
                                                 int32_t newHBCIVersion, std::string_view newKundenID,
                                                 std::string_view newUserID, int32_t oldHBCIVersion,
                                                 std::string_view oldKundenID)
{
    fBankCode = Short255(bankCode);
    fOldUserID = Short255(oldUserID);
    fOldKundenID = Short255(oldKundenID);
    fOldHBCIVersion = oldHBCIVersion;
    fNewUserID = Short255(newUserID);
    fNewKundenID = Short255(newKundenID);
    fNewHBCIVersion = newHBCIVersion;
}

// Fills in what the bank left out and tells whether anything differs. An empty new user ID keeps
// the old one; an empty new Kunden-ID takes the resulting user ID, not the old Kunden-ID. With old
// user "A", old Kunden-ID "K", new user "B" and no new Kunden-ID, both new values become "B" and
// changed is true. A different version alone is also enough.
ZugangChange NormaliseZugangChange(std::string_view oldUserID, std::string_view oldKundenID, int32_t oldHBCIVersion,
                                   std::string_view newUserID, std::string_view newKundenID, int32_t newHBCIVersion)
{
    ZugangChange change;
    change.newUserID = std::string(newUserID.empty() ? oldUserID : newUserID);
    change.newKundenID = newKundenID.empty() ? change.newUserID : std::string(newKundenID);
    change.changed = change.newUserID != oldUserID || change.newKundenID != oldKundenID ||
                     newHBCIVersion != oldHBCIVersion;
    return change;
}

// Gives the user ID when there is no separate Kunden-ID, so the field in the dialog is not left
// blank: user "U1" with an empty Kunden-ID shows "U1".
std::string ShownKundenID(std::string_view userID, std::string_view kundenID)
{
    return std::string(!kundenID.empty() && kundenID != userID ? kundenID : userID);
}

void SetKontoAssistentStarter(KontoAssistentStarter starter) { gKontoAssistentStarter = std::move(starter); }

// ---- the handler's requests

int32_t THBCIOutputHandler::UPDsChanged(HBCICallbackRecord& request)
{
    // Only notes the change; no dialog opens while the kernel is in this request.
    NewUPDChangeRecord(CallbackText(request.bankCode), CallbackText(request.userID), request.updsChanged.count);
    return 0;
}

int32_t THBCIOutputHandler::ZugangChanged(HBCICallbackRecord& request)
{
    const HBCICallbackZugangChangedArgs& args = request.zugangChanged;
    const std::string oldUserID = CallbackText(request.userID);
    const std::string oldKundenID = CallbackText(args.oldKundenID);
    const ZugangChange change =
        NormaliseZugangChange(oldUserID, oldKundenID, args.oldHBCIVersion, CallbackText(args.newUserID),
                              CallbackText(args.newKundenID), args.newHBCIVersion);
    // A report that changes nothing after the gaps are filled creates no record, and an earlier
    // pending record stays as it is.
    if (change.changed)
        NewZugangChangeRecord(CallbackText(request.bankCode), oldUserID, args.newHBCIVersion, change.newKundenID,
                              change.newUserID, args.oldHBCIVersion, oldKundenID);
    return 0;
}

// Asks whether the access should use the new server address. OK takes it and stores it with the
// accounts, Cancel returns -128, and another dismissing item keeps the old address. Failures from
// the dialog and from storing are caught and returned as codes to the kernel.
int32_t THBCIOutputHandler::InternetAddressChanged(HBCICallbackRecord& request)
{
    // A nonzero code means the user cannot be asked now; it goes back to the kernel before a
    // window is made.
    if (const int32_t attention = InteractWithUser(false); attention != 0)
        return attention;
    HBCICallbackAddressChangedArgs& args = request.addressChanged;
    const std::string bankCode = CallbackText(request.bankCode);
    const std::string userID = CallbackText(request.userID);
    const std::string newAddress = CallbackText(args.newAddress);
    uint32_t answer = 0;
    try {
        ZugangDialog dialog(kServerAddressChangedView, ProtokollParentWindow());
        dialog.Dialog().SetParameter("^0", bankCode);
        dialog.Dialog().SetParameter("^1", userID);
        dialog.Dialog().SetParameter("^2", CallbackText(args.oldAddress));
        dialog.Dialog().SetParameter("^3", newAddress);
        answer = dialog.Pose();
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
    // Cancel returns before useOld is written, so the kernel gets the code and the request's field
    // stays as it was.
    if (answer == kZugangCancelItem)
        return kZugangChangeCancelled;
    // OK gives 0, any other item left at this point gives 1.
    args.useOld = answer != kZugangOKItem ? 1 : 0;
    if (answer == kZugangOKItem) {
        // Every own account of the access and every bank-access record of
        // them (file 42, the address scrambled) take the new address.
        const int32_t blz = GetZugangFromRequest(bankCode);
        // A bank code that yields 0 names no access to store under. The kernel is still told to
        // use the new address, but no account is updated.
        if (blz != 0) {
            try {
                SetZugangServerAddress(blz, userID, newAddress, 0);
            } catch (...) {
                return CaughtFailure(std::current_exception()).error;
            }
        }
    }
    return 0;
}

// Shows the server's certificates to the user and returns the panel's result as the answer to the
// kernel. The titles from the resources are passed along beside the title and message of the
// request.
int32_t THBCIOutputHandler::ShowCertificateTrustPanel(HBCICallbackRecord& request)
{
    const HBCICallbackTrustPanelArgs& args = request.trustPanel;
    TWindow* parent = ProtokollParentWindow();
    const std::string defaultTitle = res::GetIndString(kHBCIFilePrompts, kTrustPanelDefaultTitle);
    const std::string alternateTitle = res::GetIndString(kHBCIFilePrompts, kTrustPanelAlternateTitle);
    if (const int32_t attention = InteractWithUser(true); attention != 0)
        return attention;
    // The kernel hands its server's chain, leaf first; without one there is
    // nothing the user could judge, and nothing is trusted.
    const auto* chain = static_cast<const HBCIServerChain*>(args.trust);
    if (chain == nullptr || chain->empty())
        return kZugangChangeCancelled;
    // The panel takes plain DER blocks, so each report's certificate is copied out in chain order,
    // leaf first. The vector must live until the panel returns, because the span only points into
    // it.
    std::vector<std::vector<unsigned char>> certificates;
    certificates.reserve(chain->size());
    for (const security::CertificateReport& report : *chain)
        certificates.push_back(report.der);
    // Without a protocol window the panel gets a null parent.
    return RunCertificateTrustPanel(parent != nullptr ? parent->fWindow : nullptr,
                                    std::span<const std::vector<unsigned char>>(certificates),
                                    CallbackText(args.title), CallbackText(args.message), defaultTitle,
                                    alternateTitle);
}

// Answers each request with the same code, without looking at it.
int32_t THBCIOutputHandler::HTTPSRequestFeedback(HBCICallbackRecord&) { return kHTTPSFeedbackUnhandled; }

// ---- the pending records

void THBCIOutputHandler::NewUPDChangeRecord(std::string_view bankCode, std::string_view userID, int32_t changeValue)
{
    // One record at most is pending, so a newer report replaces the older one. The old record goes
    // first; if making the new one fails, the pointer is already null and not dangling.
    FreeUPDChangeRecord();
    auto* record = new (std::nothrow) TUPDChangeRecord();
    // The nothrow form gives null when memory is short, which becomes the framework's failure with
    // -108.
    if (record == nullptr)
        Failure(kZugangChangeNoObject, 0);
    record->InitUPDChangeRecord(bankCode, userID, changeValue);
    fUPDChange = record;
}

void THBCIOutputHandler::NewZugangChangeRecord(std::string_view bankCode, std::string_view oldUserID,
                                               int32_t newHBCIVersion, std::string_view newKundenID,
                                               std::string_view newUserID, int32_t oldHBCIVersion,
                                               std::string_view oldKundenID)
{
    FreeZugangChangeRecord();
    auto* record = new (std::nothrow) TZugangChangeRecord();
    if (record == nullptr)
        Failure(kZugangChangeNoObject, 0);
    record->InitZugangChangeRecord(bankCode, oldUserID, newHBCIVersion, newKundenID, newUserID, oldHBCIVersion,
                                   oldKundenID);
    // Stored only after it is filled, so the handler does not hold a record with blank fields.
    fZugangChange = record;
}

void THBCIOutputHandler::FreeUPDChangeRecord()
{
    if (fUPDChange != nullptr)
        fUPDChange->Free();
    // Clearing the pointer makes a second call harmless and marks that nothing is pending.
    fUPDChange = nullptr;
}

void THBCIOutputHandler::FreeZugangChangeRecord()
{
    if (fZugangChange != nullptr)
        fZugangChange->Free();
    fZugangChange = nullptr;
}

// Shows old and new access data side by side and returns true only for OK. Without a pending
// record it returns false and shows nothing. The record stays pending whatever the answer, so
// RunZugangChangeAssistant can still use it afterwards.
bool THBCIOutputHandler::ZugangChangeDialog()
{
    if (fZugangChange == nullptr)
        return false;
    const TZugangChangeRecord& change = *fZugangChange;
    // Unlike the kernel requests above, this raises a failure instead of returning a code, so the
    // caller must be ready to catch it.
    FailOSErr(InteractWithUser(false));
    ZugangDialog dialog(kZugangChangedView, ProtokollParentWindow());
    dialog.Dialog().SetParameter("^0", change.fBankCode);
    dialog.Dialog().SetParameter("^1", change.fOldUserID);
    dialog.SetText(ui::FourCC("oBEN"), change.fOldUserID);
    dialog.SetText(ui::FourCC("oKID"), ShownKundenID(change.fOldUserID, change.fOldKundenID));
    dialog.SetText(ui::FourCC("oHBV"), std::to_string(change.fOldHBCIVersion));
    dialog.SetText(ui::FourCC("nBEN"), change.fNewUserID);
    dialog.SetText(ui::FourCC("nKID"), ShownKundenID(change.fNewUserID, change.fNewKundenID));
    dialog.SetText(ui::FourCC("nHBV"), std::to_string(change.fNewHBCIVersion));
    return dialog.Pose() == kZugangOKItem;
}

// Opens the account assistant with the pending change filled in; does nothing when no change is
// pending. On a failure before the assistant opens, the assistant is freed and the record stays
// pending.
void THBCIOutputHandler::RunZugangChangeAssistant()
{
    if (fZugangChange == nullptr)
        return;
    const TZugangChangeRecord& change = *fZugangChange;
    const int32_t blz = GetZugangFromRequest(change.fBankCode);
    TAssistentHandler* assistant = NewKontoAssistent(kKontoAssistentZugangPanel);
    try {
        // A missing hook and a hook that returns false are treated alike: the assistant cannot be
        // given the access, so it must not open.
        if (!gKontoAssistentStarter.giveZugang ||
            !gKontoAssistentStarter.giveZugang(*assistant, blz, change.fOldUserID, change.fOldKundenID,
                                               change.fNewUserID, change.fNewKundenID, change.fNewHBCIVersion))
            Failure(kZugangChangeNoObject, 0);
        // The old values are also stored under names in the assistant, so its pages can tell which
        // access is being replaced.
        assistant->SetValue("OldBLZ", change.fBankCode);
        assistant->SetValue("OldBenutzerkennung", change.fOldUserID);
        assistant->SetValue("OldKundenID", change.fOldKundenID);
        assistant->SetNumValue("OldHBCIVersion", change.fOldHBCIVersion);
    } catch (...) {
        assistant->Free();
        throw;
    }
    // The assistant runs modeless and frees itself when it closes.
    assistant->Open();
    // Must come last, because change refers into this record and is read up to here.
    FreeZugangChangeRecord();
}

// Opens the assistant for an access whose user parameter data changed. Returns 0 once it is open,
// or the error code of a caught failure, so no exception reaches the caller.
int32_t OpenKontoAssistentForUPD(std::string_view bankCode, std::string_view userID)
{
    try {
        BLZ blz = 0;
        // A bank code that does not parse is passed on as 0, which leaves it to the takeZugang
        // hook to accept or refuse it.
        if (!ParseBLZ(bankCode, blz, true))
            blz = 0;
        TAssistentHandler* assistant = NewKontoAssistent(kKontoAssistentUPDPanel);
        try {
            if (!gKontoAssistentStarter.takeZugang || !gKontoAssistentStarter.takeZugang(*assistant, blz, userID))
                Failure(kZugangChangeNoObject, 0);
        } catch (...) {
            // Until Open the assistant is owned here; afterwards it frees itself.
            assistant->Free();
            throw;
        }
        assistant->Open();
        return 0;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

// Lets code outside the handler ask the confirmation question over the protocol window. The five
// texts fill the placeholders ^0 to ^4 in order.
int16_t AskConfirmZugang(THBCIOutputHandler& handler, const std::array<std::string, 5>& texts, int16_t viewID,
                         const char* preferenceKey, int16_t rememberedChoice)
{
    return handler.ConfirmZugangDialog(texts[0], texts[1], texts[2], texts[3], texts[4], viewID, preferenceKey,
                                       rememberedChoice, handler.ProtokollParentWindow());
}

void THBCIOutputHandler::UpdateKontenOfZugang(std::string_view bankCode, std::string_view userID)
{
    const int32_t blz = GetZugangFromRequest(bankCode);
    if (blz == 0)
        return;
    // Each account compares itself with its entry of the user parameter
    // data and asks (ConfirmZugangDialog, over the protocol window) whether
    // to take the changes over.
    EachEigenkontoOfZugang(blz, userID, [](TEigenkonto& account) { account.PruefeUPDAenderungen(0); });
}

// Runs the action on each own account whose bank code and user ID both match. Without a messenger
// nothing happens. An exception from the action ends the walk and reaches the caller, so later
// accounts are not visited.
void EachEigenkontoOfZugang(int32_t bankCode, std::string_view userID, const std::function<void(TEigenkonto&)>& action)
{
    if (gKontoMessenger == nullptr)
        return;
    const int16_t count = gKontoMessenger->OwnAccountCount();
    // Positions start at 1 and include the count: three accounts are read at 1, 2 and 3. The count
    // is taken once, before the first action runs.
    for (int16_t position = 1; position <= count; ++position) {
        TEigenkonto* account = gKontoMessenger->OwnAccountAt(position, true);
        if (account == nullptr)
            continue;
        try {
            if (account->fZugangBLZ == bankCode && account->fBenutzerkennung == userID)
                action(*account);
        } catch (...) {
            // Each account obtained is released once, whether it matched, was skipped or its
            // action threw.
            account->Release();
            throw;
        }
        account->Release();
    }
}

// Asks the user to confirm a change and maps the dismissing item to Cancel, OK or Other. The
// answer may be remembered under preferenceKey. Failures go to the caller as exceptions.
int16_t THBCIOutputHandler::ConfirmZugangDialog(std::string_view text0, std::string_view text1,
                                                std::string_view text2, std::string_view text3,
                                                std::string_view text4, int16_t viewID,
                                                std::string_view preferenceKey, int16_t rememberedChoice,
                                                TWindow* parent)
{
    FailOSErr(InteractWithUser(false));
    ZugangDialog dialog(viewID, parent);
    const std::string_view texts[] = {text0, text1, text2, text3, text4};
    for (size_t i = 0; i < std::size(texts); ++i)
        dialog.Dialog().SetParameter("^" + std::to_string(i), Short255(texts[i]));
    auto* ever = dynamic_cast<TCheckBox*>(dialog.Item(kZugangEverItem));
    // With a remembered choice of 0 the check box is dimmed and disabled, so the user cannot tick
    // it. The view may also have no such box, hence the null tests.
    if (ever != nullptr && rememberedChoice == 0) {
        ever->SetDimmed(true, false);
        ever->SetViewEnabled(false, false);
    }
    const uint32_t dismisser = dialog.Pose();
    const int16_t answer = dismisser == kZugangCancelItem ? kConfirmZugangCancel
                           : dismisser == kZugangOKItem   ? kConfirmZugangOK
                                                          : kConfirmZugangOther;
    // Cancel leaves the stored preference untouched, so it can neither be remembered nor erase an
    // earlier choice.
    if (answer != kConfirmZugangCancel && gPreferences != nullptr) {
        const bool always = ever != nullptr && ever->IsChecked();
        // With the box ticked, OK stores kConfirmZugangOK; with it clear or absent, the same OK
        // stores kConfirmZugangAskAgain. The caller gets the real answer either way.
        gPreferences->SetShort(always ? answer : kConfirmZugangAskAgain, preferenceKey);
        gPreferences->WritePreferences();
    }
    return answer;
}
