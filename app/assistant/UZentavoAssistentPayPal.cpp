/*
 * Leads the user through setting up a PayPal access, from the API data to the stored account. The
 * user name goes into the handler's fields and the two secrets into its value table, from which
 * the medium pages fetch them to check an existing medium or make a new one. A balance query then
 * proves the connection and that the account is kept in euros. Last, an existing or new account
 * takes over the access data and is saved. Text fields are read as the page is left or acts, and
 * the strings holding secrets are wiped after use.
 */
#include "UZentavoAssistentPayPal.h"

#include "UAssistentKernelOrders.h"
#include "UButtons.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UKontoAssistentHandler.h"
#include "UKontoMessenger.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UWaehrungCode.h"
#include "UZugangRecord.h"

#include "UZentavoAssistentOther.h"

// Set while an online operation of the bridge runs; defined with the
// order execution's commands.
extern bool gHBCIOperationRunning;

MA_DEFINE_CLASS(TKontoPayPalAPIDatenAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoPayPalMediumAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoPayPalNewMediumAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoPayPalTestAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoPayPalKontoNameAssistentPanel, TNewEigenKontoAssistentPanel)

namespace paypalpages {

// Keys of the handler's value table. The view identifiers further down are spelled alike but name
// fields on a page; the two are not interchangeable.
constexpr std::string_view kPasswordKey = "PASW";
constexpr std::string_view kSignatureKey = "SIGN";
// Compared with the handler's server address; only an exact match selects the test environment.
constexpr std::string_view kSandbox = "Sandbox";
constexpr uint32_t kUser = ui::FourCC("USER");
constexpr uint32_t kPassword = ui::FourCC("PASW");
constexpr uint32_t kSignature = ui::FourCC("SIGN");
constexpr uint32_t kUseOld = ui::FourCC("OLD ");
constexpr uint32_t kNew = ui::FourCC("NEW ");
constexpr uint32_t kPin1 = ui::FourCC("PIN1");
constexpr uint32_t kPin2 = ui::FourCC("PIN2");
constexpr uint32_t kAccounts = ui::FourCC("MEKN");
constexpr uint32_t kOldText = ui::FourCC("oTXT");
constexpr uint32_t kNewText = ui::FourCC("nTXT");
constexpr uint32_t kNewLabel = ui::FourCC("nLBL");
constexpr uint32_t kName = ui::FourCC("NAME");
constexpr int16_t kRadioSelected = 12;
// Shared by several failures: a secret absent from the value table, another online operation under
// way, and an order that did not end with status 1.
constexpr int32_t kMissing = -50;
constexpr int32_t kNoJob = -32512;
constexpr int32_t kNotEuro = -32535;
// Ties the balance order to its answer: the same reference has to be used when adding the order,
// asking for its result and fetching the balance.
constexpr int32_t kBalanceRef = 1;

// The text of a field into a string the caller wipes.
std::string Read(TView* panel, uint32_t id)
{
    // Remains empty when the view is missing or is no text field, which the CanLeave checks then
    // treat like a field left blank. Longer text is cut to 255 characters.
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(panel->FindSubView(id)))
        field->GetText(text);
    return text.substr(0, 255);
}

bool RadioOn(TView* panel, uint32_t id)
{
    // A missing radio button counts as off, so the medium page then takes the route to a new
    // medium.
    auto* radio = dynamic_cast<TRadio*>(panel->FindSubView(id));
    return radio != nullptr && radio->IsOn();
}

void Enable(TView* panel, uint32_t id, bool enabled)
{
    if (TView* view = panel->FindSubView(id))
        view->SetViewEnabled(enabled, true);
}

// The two secrets of the value table, or false when one is missing; the
// caller wipes them.
bool Secrets(TAssistentPanel* panel, std::string& signature, std::string& password)
{
    TAssistentHandler* handler = panel->GetHandler();
    if (handler == nullptr)
        return false;
    // The second lookup runs only if the first succeeded, so the signature may already be filled
    // when the password is missing. Both are wiped in that case, which lets callers return at once
    // on false.
    const bool found = handler->GetValue(kSignatureKey, signature) && handler->GetValue(kPasswordKey, password);
    if (!found) {
        assistkernel::WipeText(signature);
        assistkernel::WipeText(password);
    }
    return found;
}

// Set up finished with an online procedure (bank or PayPal).
bool IsFinishedOnline(TEigenkonto* account)
{
    const int32_t p = account->GetVerfahren();
    // An online procedure alone is not enough; the stage must be reached too. A PayPal account
    // whose set-up stopped earlier is therefore not finished and can still be chosen on the
    // account page.
    const bool online = assistkernel::IsDDVProcedure(p) || assistkernel::IsRDHFamilyProcedure(p) ||
                        assistkernel::IsPINTANProcedure(p) || assistkernel::IsSECCOSProcedure(p) ||
                        p == kPayPalVerfahren || p == kPayPalVerfahren + 1;
    return account->fZugangsart >= kFinishedStage && online;
}

} // namespace paypalpages


// ---- API data

bool TKontoPayPalAPIDatenAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    // Cancel is let through with blank fields; other directions need all three filled.
    if (direction == kAssistentCancel)
        return true;
    for (const uint32_t id : {paypalpages::kUser, paypalpages::kPassword, paypalpages::kSignature}) {
        std::string text = paypalpages::Read(this, id);
        // Only the answer is kept, so the text can be wiped before the alert opens and waits for
        // the user.
        const bool empty = text.empty();
        assistkernel::WipeText(text);
        if (empty) {
            ShowPanelAlert(kPayPalFieldEmpty);
            return false;
        }
    }
    return true;
}

// Puts the entries where the later pages look for them. GetTargetPanelID builds its access record
// from the handler's fields, so user and procedure must be in place before it is asked for the
// next page.
void TKontoPayPalAPIDatenAssistentPanel::WillLeave()
{
    TAssistentPanel::WillLeave();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    konto->fBenutzerkennung = paypalpages::Read(this, paypalpages::kUser);
    konto->fVerfahren = static_cast<int16_t>(kPayPalVerfahren);
    std::string password = paypalpages::Read(this, paypalpages::kPassword);
    std::string signature = paypalpages::Read(this, paypalpages::kSignature);
    // The secrets go into the value table because the following pages have no access to these
    // fields; Secrets fetches them there under the same keys.
    konto->SetValue(paypalpages::kPasswordKey, password);
    konto->SetValue(paypalpages::kSignatureKey, signature);
    assistkernel::WipeText(password);
    assistkernel::WipeText(signature);
}

int16_t TKontoPayPalAPIDatenAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (direction == kAssistentNext && konto != nullptr) {
        // Looks for an access with the same data: a record is made from the handler's fields and
        // then read. Result 0 means one was found, and the user is sent to the page saying so. Any
        // other result counts as not found and the normal route is taken.
        uint8_t record[kZugangRecordLength] = {};
        konto->MakeZugangRecord(record, 0);
        if (konto->ReadZugangRecord(false, record) == 0)
            return assistpanel::kPayPalZugangExists;
    }
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- the medium

int16_t TKontoPayPalMediumAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction != kAssistentNext)
        return TAssistentPanel::GetTargetPanelID(direction);
    // An existing medium goes straight to the connection test, since the page for creating one has
    // nothing to do then.
    return paypalpages::RadioOn(this, paypalpages::kUseOld) ? assistpanel::kPayPalTest : assistpanel::kPayPalNewMedium;
}

int32_t TKontoPayPalMediumAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // With the other choice there is nothing to check here; the next page creates the medium.
    if (!forward || konto == nullptr || !paypalpages::RadioOn(this, paypalpages::kUseOld))
        return 0;
    std::string signature, password;
    if (!paypalpages::Secrets(this, signature, password))
        return paypalpages::kMissing;
    // The result is held in a variable so that both secrets can be wiped before returning, whether
    // the check succeeded or not.
    const int32_t result = assistkernel::MapError(assistkernel::GetOrderKernel().payPalCheckMedium(
        konto->fBenutzerkennung, signature, password, konto->fVerfahren));
    assistkernel::WipeText(signature);
    assistkernel::WipeText(password);
    return result;
}

// ---- a new medium

bool TKontoPayPalNewMediumAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    if (direction == kAssistentCancel)
        return true;
    std::string first = paypalpages::Read(this, paypalpages::kPin1);
    std::string second = paypalpages::Read(this, paypalpages::kPin2);
    // The alert is only noted at first, so both passwords are wiped before it is shown. The empty
    // test comes first: a blank first field with "abc" in the second reports an empty password,
    // while "abc" and a blank second field report a difference.
    int16_t alert = 0;
    if (first.empty())
        alert = kMediumPasswordEmpty;
    else if (first != second)
        alert = kMediumPasswordsDiffer;
    assistkernel::WipeText(first);
    assistkernel::WipeText(second);
    if (alert != 0) {
        ShowPanelAlert(alert);
        return false;
    }
    return true;
}

int32_t TKontoPayPalNewMediumAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    std::string signature, password;
    if (!paypalpages::Secrets(this, signature, password))
        return paypalpages::kMissing;
    // Read from the field again, as CanLeave wiped its copies. Both take the text through Read, so
    // the same 255-character limit applies to the check and to the medium.
    std::string filePassword = paypalpages::Read(this, paypalpages::kPin1);
    const int32_t result = assistkernel::MapError(assistkernel::GetOrderKernel().payPalNewMedium(
        konto->fBenutzerkennung, signature, password, konto->fVerfahren, filePassword));
    assistkernel::WipeText(signature);
    assistkernel::WipeText(password);
    assistkernel::WipeText(filePassword);
    return result;
}

// ---- the connection test

int32_t TKontoPayPalTestAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // Leaves by raising a failure before the order kernel is touched. Returning through the end of
    // the method instead would reset the kernel underneath the operation that is running.
    if (gHBCIOperationRunning)
        FailOSErr(paypalpages::kMissing);
    const assistkernel::OrderKernel& k = assistkernel::GetOrderKernel();
    const bool live = konto->fServerAddress != paypalpages::kSandbox;
    int32_t result = 0;
    assistkernel::OrderJob job = k.newPayPalJob(live);
    if (job == nullptr)
        result = paypalpages::kNoJob;
    if (result == 0)
        result = assistkernel::MapError(k.addPayPalUser(job, konto->fBenutzerkennung, konto->fVerfahren));
    if (result == 0)
        result = assistkernel::MapError(k.addPayPalGetBalance(job, paypalpages::kBalanceRef));
    if (result == 0)
        result = assistkernel::MapError(k.queue(job));
    const int16_t mode = k.executionMode();
    if (result == 0)
        result = assistkernel::MapError(WhileExecuting([&] { return k.execute(mode); }));
    if (result == 0) {
        // A successful execution says only that the job ran. The order has its own status, and
        // anything but 1 turns the test into a failure.
        int16_t status = 0;
        std::string text;
        result = assistkernel::MapError(k.orderResult(job, paypalpages::kBalanceRef, status, text));
        if (result == 0 && status != 1)
            result = paypalpages::kMissing;
    }
    if (result == 0) {
        // The connection works at this point, but SaveAccount sets every account to euros, so a
        // balance in another currency is refused. A balance in USD, for example, ends with -32535.
        assistkernel::PayPalBalance balance;
        result = assistkernel::MapError(k.getPayPalBalance(job, paypalpages::kBalanceRef, balance));
        if (result == 0 && TextToWaehrungCode(balance.currency) != kWaehrungEUR)
            result = paypalpages::kNotEuro;
    }
    // The steps above record errors instead of returning, so a failed step still gets here and its
    // job does not stay behind in the kernel.
    k.reset(false);
    return result;
}

// ---- the own account

int16_t TKontoPayPalKontoNameAssistentPanel::RedirectPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // If the handler already has an account, it is saved while the target is being chosen and the
    // wizard goes to the closing page. Otherwise the base class decides.
    if (direction == kAssistentNext && konto != nullptr && konto->fEigenkonto != nullptr)
        if (SaveAccount() == 0)
            return assistpanel::kPayPalDone;
    return TNewEigenKontoAssistentPanel::RedirectPanelID(direction);
}

// Fills the popup with all own accounts and picks the starting choice. Finished online accounts
// are listed but disabled, not left out, because WillLeave turns the item number back into a
// position in the same list. With three accounts of which the first is finished, item 1 is
// disabled and item 2 is selected.
void TKontoPayPalKontoNameAssistentPanel::DidShow()
{
    TNewEigenKontoAssistentPanel::DidShow();
    auto* popup = dynamic_cast<TPopup*>(FindSubView(paypalpages::kAccounts));
    std::vector<TEigenkonto*> accounts = updpages::AllEigenkonten();
    // Stays false when there is no usable account or no popup; the page then starts on "new" with
    // the "old" radio switched off.
    bool any = false;
    if (popup != nullptr) {
        popup->DeleteAllItems();
        int16_t first = 0;
        for (size_t i = 0; i < accounts.size(); ++i) {
            popup->AppendItem(accounts[i]->GetBezeichnung());
            const bool usable = !paypalpages::IsFinishedOnline(accounts[i]);
            popup->EnableItem(static_cast<int16_t>(i + 1), usable);
            if (usable && first == 0)
                first = static_cast<int16_t>(i + 1);
            any = any || usable;
        }
        if (first != 0)
            popup->SetCurrentItem(first, true);
    }
    // Gives back the uses taken with the list. The popup holds only the names, so the accounts are
    // not needed past this point.
    updpages::ReleaseAll(accounts);
    auto* old = dynamic_cast<TRadio*>(FindSubView(paypalpages::kUseOld));
    auto* fresh = dynamic_cast<TRadio*>(FindSubView(paypalpages::kNew));
    if (old != nullptr && fresh != nullptr) {
        old->SetState(any, true);
        fresh->SetState(!any, true);
        if (!any)
            old->SetViewEnabled(false, true);
        // Called by hand so that the fields match the starting choice from the outset, as if the
        // user had clicked the radio button.
        DoEvent(any ? old : fresh, paypalpages::kRadioSelected);
    }
}

void TKontoPayPalKontoNameAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // Names TView directly, so any handling in the classes between is passed over.
    TView::DoEvent(source, eventNumber);
    if (eventNumber != paypalpages::kRadioSelected)
        return;
    // Asks the radio button for its state and ignores the event's source, so one path serves both
    // buttons and the call from DidShow.
    const bool fresh = paypalpages::RadioOn(this, paypalpages::kNew);
    for (const uint32_t id : {paypalpages::kOldText, paypalpages::kAccounts})
        paypalpages::Enable(this, id, !fresh);
    for (const uint32_t id : {paypalpages::kNewText, paypalpages::kNewLabel, paypalpages::kName})
        paypalpages::Enable(this, id, fresh);
    if (fresh) {
        if (TView* name = FindSubView(paypalpages::kName))
            name->TakeTarget();
    } else {
        // The name field has just been disabled, so the page itself takes the keyboard target away
        // from it.
        TakeTarget();
    }
}

void TKontoPayPalKontoNameAssistentPanel::WillLeave()
{
    // Goes past the direct base class on purpose of the choice below: whether an account is made
    // depends on the radio button.
    TAssistentPanel::WillLeave();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    if (paypalpages::RadioOn(this, paypalpages::kUseOld)) {
        auto* popup = dynamic_cast<TPopup*>(FindSubView(paypalpages::kAccounts));
        const int16_t chosen = popup != nullptr ? popup->GetCurrentItem() : 0;
        // The list is fetched anew, so the popup's choice is right only if the accounts come in
        // the same order as in DidShow. Item numbers start at 1: item 2 is accounts[1].
        std::vector<TEigenkonto*> accounts = updpages::AllEigenkonten();
        // No popup gives 0 and fails this test, as does a number past the end; the handler's
        // account then stays as it was.
        if (chosen >= 1 && static_cast<size_t>(chosen) <= accounts.size()) {
            // The assistant keeps a use of its account.
            accounts[static_cast<size_t>(chosen - 1)]->Retain();
            konto->SetEigenkonto(accounts[static_cast<size_t>(chosen - 1)]);
        }
        updpages::ReleaseAll(accounts);
    } else {
        MakeEigenkonto();
    }
}

int32_t TKontoPayPalKontoNameAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    return SaveAccount();
}

// Copies the access data from the handler into its account and stores it. Without a handler or
// account there is nothing to store and the result is 0.
int32_t TKontoPayPalKontoNameAssistentPanel::SaveAccount()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    TEigenkonto* account = konto != nullptr ? konto->fEigenkonto : nullptr;
    if (account == nullptr)
        return 0;
    std::vector<uint8_t> image(static_cast<size_t>(kEigenkontoRecordLength));
    // Takes the record as it was before the changes, because Save is given that earlier image. It
    // must stay ahead of the first assignment below.
    account->WriteRecord(image.data());
    account->fWaehrung = kWaehrungEUR;
    account->fKundenID.clear();
    account->fUnterkontomerkmal.clear();
    account->fZugangAdresse = konto->fServerAddress;
    account->fBenutzerkennung = konto->fBenutzerkennung;
    account->fVerfahren = konto->fVerfahren;
    account->fHBCIVersion = konto->fHBCIVersion;
    // Together with the PayPal procedure this makes IsFinishedOnline true, so the account page
    // will offer this account only as a disabled item from now on.
    account->fZugangsart = kFinishedStage;
    account->fAbrufart = kPayPalAbrufart;
    // A new account is stored for the first time.
    if (account->GetID() == 0)
        account->Insert(0);
    else
        account->Save(image.data(), 0);
    return 0;
}

// Each page class defined above is registered here; a further page needs its own line.
void InitUZentavoAssistentPayPal()
{
    RegisterClassName(TKontoPayPalAPIDatenAssistentPanel::ClassRef());
    RegisterClassName(TKontoPayPalMediumAssistentPanel::ClassRef());
    RegisterClassName(TKontoPayPalNewMediumAssistentPanel::ClassRef());
    RegisterClassName(TKontoPayPalTestAssistentPanel::ClassRef());
    RegisterClassName(TKontoPayPalKontoNameAssistentPanel::ClassRef());
}
