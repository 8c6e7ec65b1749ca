/*
 * Runs the pages that administer a stored bank access: choosing it, then showing or changing its
 * server address, keys, ids and parameter data, deleting it, or requesting its status protocol.
 * The choice page puts the selected access into the TKontoAssistentHandler, and later pages reach
 * that shared state through KontoOf. A page's GetTargetPanelID turns the chosen radio button into
 * a panel id and leaves the rest to the inherited wiring. Work in DoPanelAction happens for Next
 * alone; kernel results are returned through MapError or raised through FailHBCIError. Small
 * decision functions without views sit before the pages, and InitUZentavoAssistentAdmin must
 * register the classes before view resources can name them.
 */
#include "UZentavoAssistentAdmin.h"

#include <charconv>
#include <functional>
#include <initializer_list>
#include <exception>
#include <string>

#include "UBank.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UFormatNumber.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIDataInfoController.h"
#include "UHBCIZugangChanges.h"
#include "UInMenue.h"
#include "UItemList.h"
#include "UKontoAssistentHandler.h"
#include "UPopup.h"
#include "UProtokollHandler.h"
#include "URecordTextFields.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UWindow.h"
#include "UZugangRecord.h"
#include "resources/MemoryManager.h"

// Each class defined here is also registered in InitUZentavoAssistentAdmin at the end; a new page
// needs both entries, and its second argument must be the direct base class it is declared with.
MA_DEFINE_CLASS(TKontoChooseAdminKontoAssistentPanel, TItemListKontoAssistentPanel)
MA_DEFINE_CLASS(TKontoAdminWhatAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChangeIPAndVersionAssistentPanel, TIPAndVersionAssistentPanel)
MA_DEFINE_CLASS(TKontoKeyAdminAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoChangeKeyAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TKontoSyncChangedKeyAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TKontoLockKeyAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TChangeZugangAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChangeZugangManualAssistentPanel, TChangeZugangAssistentPanel)
MA_DEFINE_CLASS(TBPDKontoInfoAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TUPDKontoInfoAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TDeleteHBCIZugangAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TStatusprotokollAssistentPanel, TAssistentPanel)

namespace {

using assistkernel::ProcedureTest;

// Classic Mac OS result codes. This one is compared with the error the handler holds, to tell a
// cancelled question from a real failure; the next one is raised when an allocation yields
// nothing.
constexpr int32_t kAdminUserCancelled = -128;
constexpr int32_t kAdminMemFull = -108;
// The stage of a complete access record. TChangeZugangAssistentPanel takes over a record's data
// only at this stage, and the address page writes its access back with it.
constexpr int32_t kAdminFinishedStage = 80;
constexpr int16_t kAdminButtonEvent = 3;
// Sent by hand to a radio's superview after the code, not the user, has changed the selection.
constexpr int16_t kAdminClusterChanged = 12;
constexpr uint32_t kAdminChoice = ui::FourCC("onln");
// Differs from kAdminProtokollList below only in case: 'ITEM' is the list of accesses, 'item' the
// list of protocol lines. The ids are compared as four bytes, so the two must not be mixed up.
constexpr uint32_t kAdminList = ui::FourCC("ITEM");
constexpr uint32_t kAdminAllAccounts = ui::FourCC("cALL");
constexpr uint32_t kAdminInfoButton = ui::FourCC("INFO");
// Ids have exactly four characters, so shorter ones are padded with blanks; without them the view
// is not found.
constexpr uint32_t kAdminAddress = ui::FourCC("IP  ");
constexpr uint32_t kAdminVersionPopup = ui::FourCC("pVER");
constexpr uint32_t kAdminBLZ = ui::FourCC("BLZ ");
constexpr uint32_t kAdminUser = ui::FourCC("BENU");
constexpr uint32_t kAdminKunde = ui::FourCC("KUND");
constexpr uint32_t kAdminVersionText = ui::FourCC("HVER");
constexpr uint32_t kAdminKeyLockButton = ui::FourCC("KLOK");
constexpr uint32_t kAdminProtokollList = ui::FourCC("item");

// Accepts a null panel, and the helpers below pass its null result on through dynamic_cast. A page
// whose resource lacks a view, or has one of another class, is therefore skipped quietly instead
// of failing.
TView* AdminSubView(TView* panel, uint32_t id) { return panel != nullptr ? panel->FindSubView(id) : nullptr; }

uint32_t AdminChosen(TView* panel)
{
    // Gives the id of the selected radio, or 0 when the page has no such cluster. The decision
    // functions treat 0 like an unknown choice.
    auto* cluster = dynamic_cast<TCluster*>(AdminSubView(panel, kAdminChoice));
    return cluster != nullptr ? cluster->GetSelectedRadio() : 0;
}

bool AdminChecked(TView* panel, uint32_t id)
{
    auto* box = dynamic_cast<TCheckBox*>(AdminSubView(panel, id));
    return box != nullptr && box->IsChecked();
}

// A choice shown and enabled, or hidden and disabled.
void AdminShow(TView* panel, uint32_t id, bool shown)
{
    // Enabling goes together with visibility, so a hidden choice cannot be picked either. Compare
    // AdminActivate, which leaves visibility alone.
    if (TView* view = AdminSubView(panel, id)) {
        view->SetViewEnabled(shown, false);
        view->Show(shown, true);
    }
}

// An inactive choice stays visible but cannot be chosen, and is drawn
// dimmed so that the user sees it cannot.
void AdminActivate(TView* panel, uint32_t id, bool active)
{
    if (TView* view = AdminSubView(panel, id)) {
        view->SetViewEnabled(active, true);
        view->Activate(active);
        // Only controls can be dimmed; other views are just deactivated.
        if (auto* control = dynamic_cast<TControl*>(view))
            control->SetDimmed(!active, true);
    }
}

void AdminSetText(TView* panel, uint32_t id, const std::string& text)
{
    if (auto* field = dynamic_cast<TStaticText*>(AdminSubView(panel, id)))
        field->SetText(text, true);
}

std::string AdminText(TView* panel, uint32_t id)
{
    // Stays empty when the page has no such field, so callers can clean and compare the text
    // without a null check.
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(AdminSubView(panel, id)))
        field->GetText(text);
    return text;
}

// A failing procedure test is raised with its mapped code.
bool AdminTest(ProcedureTest test, int32_t procedure)
{
    // The false set here is what a caller gets if the kernel leaves the answer alone; a failing
    // test never returns, as FailHBCIError raises it.
    bool result = false;
    FailHBCIError(assistkernel::TestProcedure(test, procedure, result));
    return result;
}

assistkernel::Zugang AdminZugangOf(TKontoAssistentHandler& konto)
{
    // Filled by position: the order must match the members of assistkernel::Zugang. Several of
    // them are texts, so swapped entries would still compile.
    return {konto.fHBCIVersion,    konto.GetBLZText(), konto.fBenutzerkennung, konto.fKundenID,
            konto.fVerfahren,      konto.fServerAddress};
}

int32_t AdminErrorShown(TAssistentPanel* panel)
{
    // Remains 0, meaning no error, when there is no handler or it holds no error value.
    int32_t error = 0;
    if (TAssistentHandler* handler = panel->GetHandler())
        handler->GetNumValue(kAssistentErrorKey, error);
    return error;
}

// A named number of the assistant, taken out of its table.
bool AdminTakeNumValue(TAssistentHandler* handler, std::string_view key, int32_t& value)
{
    if (handler == nullptr || !handler->GetNumValue(key, value))
        return false;
    // Reading removes the value, so it steers one decision only. A second call for the same key
    // returns false until somebody sets it again.
    handler->DeleteValue(key);
    return true;
}

// A choice item and the page it leads to.
struct AdminItemPanel {
    // The id of a radio button in the 'onln' cluster.
    uint32_t item;
    int16_t panel;
};

int16_t AdminPanelOf(std::initializer_list<AdminItemPanel> table, uint32_t choice)
{
    // Linear search in which the first match wins. The -1 tells the calling page to fall back on
    // the transition wired in its resource, so no table may use -1 as a real panel.
    for (const AdminItemPanel& entry : table)
        if (entry.item == choice)
            return entry.panel;
    return -1;
}

} // namespace

// ---- decisions

int16_t AdminTaskPanel(uint32_t choice)
{
    // With 'KEYS' chosen the answer is kAdminKeys; with nothing chosen, choice is 0 and the answer
    // -1.
    return AdminPanelOf({{ui::FourCC("INFO"), assistpanel::kAdminInfo},
                         {ui::FourCC("KEYS"), assistpanel::kAdminKeys},
                         {ui::FourCC("KONT"), assistpanel::kAdminAccounts},
                         {ui::FourCC("STAT"), assistpanel::kAdminStatusprotokoll},
                         {ui::FourCC("SYNC"), assistpanel::kAdminSynch},
                         {ui::FourCC("TANS"), assistpanel::kAdminTANs},
                         {ui::FourCC("VERS"), assistpanel::kAdminVersion},
                         {ui::FourCC("ZAND"), assistpanel::kAdminChangeZugang},
                         {ui::FourCC("ZDEL"), assistpanel::kAdminDelete}},
                        choice);
}


KeyAdminChoices DecideKeyAdminChoices(bool ddv, bool rdhCard, bool seccos, bool seccosSubset, bool rdhFile)
{
    // The families are tested in a fixed order and the first true flag wins, so a procedure that
    // passes several tests gets the choices of the earliest branch. If none is true, the lists
    // stay as constructed and the page keeps the look of its resource.
    KeyAdminChoices choices;
    using Family = KeyAdminChoices::Family;
    if (ddv) {
        choices.family = Family::kDDV;
        choices.shown = {ui::FourCC("CPIN")};
        // 'CPIN' is in both lists on purpose of the order in
        // TKontoKeyAdminAssistentPanel::DidShow: shown first, made inactive afterwards, it ends up
        // visible but dimmed. Everything else the page could preselect here is inactive too, which
        // is why 'ADEL' is chosen explicitly.
        choices.inactive = {ui::FourCC("CPIN"), ui::FourCC("KEYC"), ui::FourCC("KYCA"), ui::FourCC("INIB"),
                            ui::FourCC("BKEY"), ui::FourCC("HASH"), ui::FourCC("MEDC"), ui::FourCC("SICH")};
        choices.chosen = ui::FourCC("ADEL");
    } else if (rdhCard) {
        choices.family = Family::kRDHCard;
        choices.shown = {ui::FourCC("CPIN")};
    } else if (seccos) {
        choices.family = Family::kSECCOS;
        choices.shown = {ui::FourCC("CPIN")};
        choices.inactive = {ui::FourCC("KEYC"), ui::FourCC("KYCA")};
        // The subset flag matters only within the SECCOS family; for other procedures it is
        // ignored. It adds two more dimmed choices to the two above.
        if (seccosSubset) {
            choices.inactive.push_back(ui::FourCC("MEDC"));
            choices.inactive.push_back(ui::FourCC("SICH"));
        }
    } else if (rdhFile) {
        choices.family = Family::kRDHFile;
        choices.shown = {ui::FourCC("DPIN")};
    }
    return choices;
}

int16_t KeyAdminPanel(uint32_t choice, int32_t procedure, int16_t readerClass)
{
    // These two choices depend on more than the button and so are settled before the table. A
    // reader class of 2 or more leads to kAdminCardPIN; class 1, and also the 0 the caller passes
    // when it asked no reader, leads to kAdminCardPINClass1.
    if (choice == ui::FourCC("CPIN"))
        return readerClass > 1 ? assistpanel::kAdminCardPIN : assistpanel::kAdminCardPINClass1;
    if (choice == ui::FourCC("KEYC"))
        return procedure == 11 ? assistpanel::kAdminCardKeyChange : assistpanel::kAdminKeyChange;
    return AdminPanelOf({{ui::FourCC("DPIN"), assistpanel::kAdminDiskPIN},
                         {ui::FourCC("KYCA"), assistpanel::kAdminKeyChangeCard},
                         {ui::FourCC("KEYL"), assistpanel::kAdminKeyLock},
                         {ui::FourCC("BKEY"), assistpanel::kAdminBankKeys},
                         {ui::FourCC("INIB"), assistpanel::kAdminIniLetter},
                         {ui::FourCC("HASH"), assistpanel::kAdminHash},
                         {ui::FourCC("ADEL"), assistpanel::kAdminAliasDeleted},
                         {ui::FourCC("MEDC"), assistpanel::kAdminMediumChange},
                         {ui::FourCC("SICH"), assistpanel::kAdminBackup}},
                        choice);
}

void KeyChangeFlags(uint32_t choice, bool& signatureKey, bool& encryptionKey)
{
    // Each flag is cleared only by the choice naming the other key. 'OSIG' gives true and false,
    // 'OCRP' false and true, and any other choice, 0 included, changes both keys, so the two flags
    // are never false together.
    signatureKey = choice != ui::FourCC("OCRP");
    encryptionKey = choice != ui::FourCC("OSIG");
}

int16_t KeyLockReason(uint32_t choice)
{
    // The kernel's reason number for a lock. Every choice other than the two named, including none
    // at all, yields 3, so a lock always carries a reason.
    if (choice == ui::FourCC("SKOM"))
        return 2;
    if (choice == ui::FourCC("SMIS"))
        return 4;
    return 3;
}

std::string ProtokollLine(int16_t code, std::string_view text)
{
    // Eight characters hold any int16_t, the longest being -32768 with six, so to_chars cannot run
    // out of room and its error needs no test.
    char digits[8] = {};
    const int32_t value = code;
    std::string line;
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    const std::string number(digits, end);
    // Codes are padded to four digits: code 20 with the text "Auftrag ausgeführt." becomes "0020
    // Auftrag ausgeführt". Negative codes are left unpadded, since zeros before the minus sign
    // would be no number; codes of four or more digits pass unchanged.
    if (number.size() < 4 && value >= 0)
        line.assign(4 - number.size(), '0');
    line += number;
    line += ' ';
    // One final full stop goes; a second one stays.
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    line += text;
    return line;
}

// The kind is taken from the code alone; the text plays no part in how a line is classed.
int16_t ProtokollLevel(int16_t code) { return ProtokollKindOfRueckmeldung(code); }

// ---- choosing the access and the task

TItemList* TKontoChooseAdminKontoAssistentPanel::NewItemList()
{
    // Null when the page runs in an assistant with another controller; the inherited page then
    // gets no list.
    TKontoAssistentHandler* konto = KontoOf(this);
    return konto != nullptr ? konto->NewZugangList() : nullptr;
}

bool TKontoChooseAdminKontoAssistentPanel::CanLeave(uint32_t direction)
{
    // Cancel must work without a selection. Every other direction, Previous included, needs
    // exactly the one row that WillLeave hands to the controller.
    if (direction != kAssistentCancel) {
        auto* view = dynamic_cast<TItemListView*>(FindSubView(kAdminList));
        if (view == nullptr || view->SingleSelectedItem() == nullptr) {
            ShowPanelAlert(kNoRowChosen);
            return false;
        }
    }
    return TItemListKontoAssistentPanel::CanLeave(direction);
}

void TKontoChooseAdminKontoAssistentPanel::WillLeave()
{
    auto* view = dynamic_cast<TItemListView*>(FindSubView(kAdminList));
    TKontoAssistentHandler* konto = KontoOf(this);
    if (view == nullptr || konto == nullptr)
        return;
    // From here on the following pages work on this access. With no selected row, or a row of
    // another item class, the controller keeps the access it had.
    if (auto* item = dynamic_cast<THBCICreateKontoItem*>(view->SingleSelectedItem()))
        konto->SetZugang(item);
}

void TKontoAdminWhatAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    // Exactly one of the two tasks is offered: a PIN/TAN access has TANs to administer, any other
    // has keys. AdminShow also disables the hidden one, so it cannot be chosen.
    const bool pinTan = assistkernel::IsPINTANProcedure(konto->fVerfahren);
    AdminShow(this, ui::FourCC("KEYS"), !pinTan);
    AdminShow(this, ui::FourCC("TANS"), pinTan);
}

int16_t TKontoAdminWhatAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Falls through to the resource's wiring both for other directions and for a choice that
    // AdminTaskPanel does not know.
    if (direction == kAssistentNext)
        if (const int16_t panel = AdminTaskPanel(AdminChosen(this)); panel != -1)
            return panel;
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- server address and version

void TChangeIPAndVersionAssistentPanel::DidShow()
{
    // Taken before the inherited DidShow, so that it is the version on entry whatever the
    // inherited page does with the controller.
    if (TKontoAssistentHandler* konto = KontoOf(this))
        fEntryHBCIVersion = konto->fHBCIVersion;
    TIPAndVersionAssistentPanel::DidShow();
}

void TChangeIPAndVersionAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* view = dynamic_cast<TView*>(source);
    // The fields are filled before the inherited page sees the event. Other sources and other
    // events of the button go straight to it.
    if (view != nullptr && view->fIdentifier == kAdminInfoButton && eventNumber == kAdminButtonEvent)
        FillFromBankAccessData();
    TIPAndVersionAssistentPanel::DoEvent(source, eventNumber);
}

void TChangeIPAndVersionAssistentPanel::FillFromBankAccessData()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    // The allocation does not throw, so FailNil turns a null into the program's own failure. It
    // stands outside the try block because there is nothing to free yet; from there on, both the
    // normal and the failing path free the controller once.
    auto* controller = new (std::nothrow) THBCIDataInfoController();
    FailNil(controller);
    try {
        controller->InitHBCIDataInfoController();
        controller->fBankCode = konto->GetBLZText();
        controller->FetchBankData();
        const bool pinTan = assistkernel::IsPINTANProcedure(konto->fVerfahren);
        // When the service has no data for this kind of access, the page keeps the address and
        // version it shows.
        if (pinTan ? controller->HasPINTANData() : controller->HasRDHData()) {
            const std::string section = pinTan ? "PIN" : "RDH";
            AdminSetText(this, kAdminAddress, controller->GetText(section, "URL"));
            const int32_t version = controller->GetNumber(section, "Version");
            // Popup items count from 1 and the array from 0: version 220 is at index 2 and
            // therefore item 3. The item is enabled before it is selected, since the popup may
            // have had it disabled. A version outside kHBCIVersions leaves the popup as it is.
            if (auto* popup = dynamic_cast<TPopup*>(FindSubView(kAdminVersionPopup)))
                for (size_t i = 0; i < kHBCIVersions.size(); ++i)
                    if (kHBCIVersions[i] == version) {
                        popup->EnableItem(static_cast<int16_t>(i + 1), true);
                        popup->SetCurrentItem(static_cast<int16_t>(i + 1), true);
                    }
        }
    } catch (...) {
        controller->Free();
        throw;
    }
    controller->Free();
}

int32_t TChangeIPAndVersionAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // Both calls take address and version from the controller, not from the page's fields, so the
    // typed values must have reached it before this runs. The access itself is saved in any case;
    // the box only extends the change to the user's accounts and their stored records.
    konto->SaveZugangStage(kAdminFinishedStage);
    if (AdminChecked(this, kAdminAllAccounts))
        SetAdresseOfZugang(konto->fBLZ, konto->fBenutzerkennung, konto->fServerAddress, konto->fHBCIVersion);
    return 0;
}

int16_t TChangeIPAndVersionAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Asks the same box as DoPanelAction, so the account page follows only when the accounts were
    // changed as well.
    if (direction == kAssistentNext && AdminChecked(this, kAdminAllAccounts))
        return assistpanel::kAdminSynchAccounts;
    return TIPAndVersionAssistentPanel::GetTargetPanelID(direction);
}

// ---- keys

void TKontoKeyAdminAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    const int32_t procedure = konto->fVerfahren;
    // Every test is asked, so that a failing one is raised whichever
    // family the procedure is of.
    const bool rdhFile = AdminTest(ProcedureTest::kRDHFile, procedure);
    const bool ddv = AdminTest(ProcedureTest::kDDV, procedure);
    const bool rdhCard = AdminTest(ProcedureTest::kRDHChipCard, procedure);
    const bool seccos = AdminTest(ProcedureTest::kSECCOS, procedure);
    const bool subset = AdminTest(ProcedureTest::kSECCOSSubset, procedure);
    // Mind the parameter order: five bools in a row, and a swapped pair would compile. The file
    // test comes last here although it is asked first above.
    const KeyAdminChoices choices = DecideKeyAdminChoices(ddv, rdhCard, seccos, subset, rdhFile);
    for (uint32_t id : choices.shown)
        AdminShow(this, id, true);
    // Must come after the loop over the shown ids, because AdminShow enables what it shows and
    // would undo the deactivation of an id that is in both lists.
    for (uint32_t id : choices.inactive)
        AdminActivate(this, id, false);
    if (choices.chosen != 0)
        if (auto* radio = dynamic_cast<TRadio*>(FindSubView(choices.chosen))) {
            // Selecting by code does not go through a click, so the other radios of the group are
            // switched off by hand first; otherwise two could appear selected.
            radio->fSuperView->EachSubView(
                [](TView* sibling, void*) {
                    if (auto* other = dynamic_cast<TRadio*>(sibling))
                        other->SetState(false, true);
                },
                nullptr);
            radio->SetState(true, true);
            // Tells the cluster of the new selection, as AdminChosen later asks the cluster and
            // not the single radios.
            if (radio->fSuperView != nullptr)
                radio->fSuperView->DoEvent(radio, kAdminClusterChanged);
        }
}

int32_t TKontoKeyAdminAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Printing, the hash question, the alias and the PIN: Next only.
    if (!forward || konto == nullptr)
        return 0;
    const uint32_t choice = AdminChosen(this);
    const std::string blz = konto->GetBLZText();
    int32_t result = 0;
    if (choice == ui::FourCC("INIB")) {
        result = assistkernel::PrintIniLetter(konto->fHBCIVersion, blz, konto->fBenutzerkennung, konto->fVerfahren);
    } else if (choice == ui::FourCC("HASH")) {
        result = assistkernel::VerifyBankKeyHash(AdminZugangOf(*konto));
    } else if (choice == ui::FourCC("ADEL")) {
        result = assistkernel::DeleteKeyAlias(blz, konto->fBenutzerkennung, konto->fVerfahren);
    } else if (choice == ui::FourCC("CPIN") || choice == ui::FourCC("DPIN")) {
        // The PIN pages need the medium at hand. Only if it is ready does the inherited action run
        // and give the result; otherwise its mapped error is returned and the page fails. Choices
        // not named in this chain need no work and keep result 0.
        result = assistkernel::AssertMediumReady(blz, konto->fBenutzerkennung, konto->fVerfahren);
        if (result == 0)
            return TAssistentPanel::DoPanelAction(forward);
    }
    return assistkernel::MapError(result);
}

int16_t TKontoKeyAdminAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    const uint32_t choice = AdminChosen(this);
    if (direction == kAssistentNext) {
        TKontoAssistentHandler* konto = KontoOf(this);
        const int32_t procedure = konto != nullptr ? konto->fVerfahren : 0;
        int16_t readerClass = 0;
        // The reader is asked only when its class decides the page, that is for 'CPIN'. Both calls
        // raise their failures, so asking for other choices could block pages that need no reader.
        if (choice == ui::FourCC("CPIN") && konto != nullptr) {
            std::string reader;
            FailHBCIError(assistkernel::CardReaderName(konto->GetBLZText(), konto->fBenutzerkennung, procedure, reader));
            FailHBCIError(assistkernel::CardReaderClass(reader, procedure, readerClass));
        }
        if (const int16_t panel = KeyAdminPanel(choice, procedure, readerClass); panel != -1)
            return panel;
    }
    // VerifyBankKeyHash answers through the error stored in the handler. If that is the cancel
    // code, the user did not confirm the hash and gets the rejection page; any other failure takes
    // the usual failure page.
    if (direction == kAssistentFailure && choice == ui::FourCC("HASH") &&
        AdminErrorShown(this) == kAdminUserCancelled)
        return assistpanel::kAdminHashRejected;
    return TAssistentPanel::GetTargetPanelID(direction);
}

int32_t TKontoChangeKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // Which keys are replaced follows from the radio choice; KeyChangeFlags sets both flags
    // whatever it is given.
    bool signatureKey = true, encryptionKey = true;
    KeyChangeFlags(AdminChosen(this), signatureKey, encryptionKey);
    return assistkernel::MapError(assistkernel::ChangeUserKeys(AdminZugangOf(*konto), signatureKey, encryptionKey));
}

void TKontoChangeKeyAssistentPanel::WillCancel()
{
    // New keys the bank never took must not become the medium's keys.
    if (TKontoAssistentHandler* konto = KontoOf(this))
        assistkernel::ResetUserKeys(konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren);
    TBaseIPAssistentPanel::WillCancel();
}

int32_t TKontoSyncChangedKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // Checks the keys with the whole access data, so version, address and ids in the controller
    // must be current.
    return assistkernel::MapError(assistkernel::TestUserKeys(AdminZugangOf(*konto)));
}

int32_t TKontoLockKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    const int32_t result = assistkernel::MapError(
        assistkernel::LockUserKeys(AdminZugangOf(*konto), KeyLockReason(AdminChosen(this))));
    // The accounts lose their access only after the lock has succeeded. After a failure the keys
    // may still be valid, so the accounts keep it and the user can try again.
    if (result != 0)
        return result;
    EachEigenkontoOfZugang(konto->fBLZ, konto->fBenutzerkennung,
                           [](TEigenkonto& account) { RemoveEigenkontoZugang(&account, true); });
    return 0;
}

// ---- changing the access

void TChangeZugangAssistentPanel::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                   int32_t length, int32_t& position)
{
    // Set before the inherited set-up, so that GetTargetPanelID sees no change of bank until
    // DoPanelAction has compared the codes.
    fBLZChanged = false;
    TAssistentPanel::InitFromResource(document, superview, record, length, position);
}

void TChangeZugangAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    AdminSetText(this, kAdminBLZ, konto->GetBLZText());
    AdminSetText(this, kAdminUser, konto->fBenutzerkennung);
    AdminSetText(this, kAdminKunde, konto->fKundenID);
    AdminSetText(this, kAdminVersionText, std::to_string(konto->fHBCIVersion));
}

int32_t TChangeZugangAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Moving the medium and rewriting the record are Next's work.
    if (!forward || konto == nullptr)
        return 0;
    // Finds out what the access was before the change. A finished record under the controller's
    // present ids supplies procedure, version, address and old customer id; bank code and user id
    // then count as unchanged, and only the customer id can differ. Otherwise the old ids are the
    // values saved by TChangeZugangManualAssistentPanel::WillLeave, and the stage comes from the
    // old record.
    std::string oldBLZ, oldUser, oldKunde;
    int32_t stage = 0;
    uint8_t record[kZugangRecordLength];
    if (konto->ReadZugangRecord(false, record) == 0 &&
        GetRecordInt32(record, zugang::kZugangsart) == kAdminFinishedStage) {
        konto->fVerfahren = static_cast<int16_t>(GetRecordInt32(record, zugang::kVerfahren));
        konto->fHBCIVersion = GetRecordInt32(record, zugang::kHBCIVersion);
        konto->fServerAddress = recordtext::GetScrambled(record, zugang::kAdresse, 255);
        oldKunde = recordtext::GetScrambled(record, zugang::kKundenID, 255);
        oldBLZ = konto->GetBLZText();
        oldUser = konto->fBenutzerkennung;
        stage = kAdminFinishedStage;
    } else {
        konto->GetValue("OldBLZ", oldBLZ);
        konto->GetValue("OldBenutzerkennung", oldUser);
        konto->GetValue("OldKundenID", oldKunde);
        if (konto->ReadOldZugangRecord(false, record) == 0)
            stage = GetRecordInt32(record, zugang::kZugangsart);
    }
    const std::string newBLZ = konto->GetBLZText();
    // Kept for GetTargetPanelID, which runs later. If "OldBLZ" is 10000000 and the controller now
    // has 20000000, this is true and the new bank's keys may be needed. It is set even if the
    // medium's change below fails.
    fBLZChanged = newBLZ != oldBLZ;
    int32_t result = 0;
    // The medium is touched only when one of the three ids really differs. Old ids are passed
    // first, new ones last; the old ones locate the entry to be rewritten.
    if (fBLZChanged || konto->fBenutzerkennung != oldUser || konto->fKundenID != oldKunde)
        result = assistkernel::MapError(assistkernel::ChangeMediumZugang(konto->fHBCIVersion, oldBLZ, oldUser, oldKunde,
                                                                         konto->fVerfahren, newBLZ,
                                                                         konto->fBenutzerkennung, konto->fKundenID));
    // The record follows the medium, never the other way round: after a failure it stays as it
    // was. The old stage is kept, so an unfinished access does not become finished by a change of
    // ids, and with stage 0 no record is written.
    if (result == 0 && stage != 0)
        konto->SaveZugangStage(stage);
    return result;
}

int16_t TChangeZugangAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (direction != kAssistentNext || konto == nullptr)
        return TAssistentPanel::GetTargetPanelID(direction);
    int32_t panel = -1;
    // The order decides. The bank-key page is looked up only after a change of bank, as && stops
    // before the value is taken; then comes the general continuation page. Both lookups consume
    // their value, so asking this method twice for Next can give different pages.
    if (fBLZChanged && AdminTakeNumValue(konto, "ChangedZugangBankKeyPanel", panel))
        return static_cast<int16_t>(panel);
    if (AdminTakeNumValue(konto, "ChangedZugangContinuePanel", panel))
        return static_cast<int16_t>(panel);
    // With no page set by the assistant, the procedure decides: DDV goes to the account page even
    // after a change of bank, while other key-based procedures first need the new bank's keys, and
    // only if the bank changed.
    if (AdminTest(ProcedureTest::kDDV, konto->fVerfahren))
        return assistpanel::kAdminSynchAccounts;
    if (fBLZChanged && AdminTest(ProcedureTest::kKeyBased, konto->fVerfahren))
        return assistpanel::kAdminNewBankKeys;
    return TAssistentPanel::GetTargetPanelID(direction);
}

void TChangeZugangManualAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    if (auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kAdminBLZ)))
        field->SetValue(konto->fBLZ, true);
    AdminSetText(this, kAdminUser, konto->fBenutzerkennung);
    AdminSetText(this, kAdminKunde, konto->fKundenID);
    // Drops a page number left from an earlier pass, so that it cannot steer this change.
    konto->DeleteValue("ChangedZugangBankKeyPanel");
}

bool TChangeZugangManualAssistentPanel::CanLeave(uint32_t direction)
{
    // WillLeave is given no direction, so it is remembered here, before any return.
    fLeaving = direction;
    if (!TChangeZugangAssistentPanel::CanLeave(direction))
        return false;
    TKontoAssistentHandler* konto = KontoOf(this);
    // Back needs no change of the access.
    if (direction != kAssistentNext || konto == nullptr)
        return true;
    auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kAdminBLZ));
    const int32_t typed = field != nullptr ? field->GetValue() : 0;
    // An empty or missing bank-code field counts as the present code, not as a change to 0;
    // WillLeave treats it the same way.
    const int32_t blz = typed != 0 ? typed : konto->fBLZ;
    // The typed ids are cleaned exactly as WillLeave will store them. A mere extra blank is
    // therefore no change, and leaving with nothing else altered brings the alert.
    if (blz == konto->fBLZ && CleanZugangID(AdminText(this, kAdminUser)) == konto->fBenutzerkennung &&
        CleanZugangID(AdminText(this, kAdminKunde)) == konto->fKundenID) {
        ShowPanelAlert(kZugangUnchanged);
        return false;
    }
    return true;
}

void TChangeZugangManualAssistentPanel::WillLeave()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (fLeaving != kAssistentNext || konto == nullptr)
        return;
    // The old ids must be saved before the controller's fields are overwritten below; the
    // inherited DoPanelAction reads them back to find the entry on the medium.
    konto->SetValue("OldBLZ", konto->GetBLZText());
    konto->SetValue("OldBenutzerkennung", konto->fBenutzerkennung);
    konto->SetValue("OldKundenID", konto->fKundenID);
    konto->SetNumValue("OldHBCIVersion", konto->fHBCIVersion);
    auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kAdminBLZ));
    if (const int32_t typed = field != nullptr ? field->GetValue() : 0; typed != 0)
        konto->fBLZ = typed;
    // Cut to 255 bytes, the same limit with which the texts are read from the stored record.
    konto->fBenutzerkennung = CleanZugangID(AdminText(this, kAdminUser)).substr(0, 255);
    konto->fKundenID = CleanZugangID(AdminText(this, kAdminKunde)).substr(0, 255);
}

// ---- the parameter data as text

namespace {

// The kernel's text in the page's text view; nothing shown when either
// call fails.
void AdminShowKernelText(TView* panel, uint32_t viewID,
                         const std::function<int32_t(char*, int32_t, int32_t&)>& text)
{
    // Asks the kernel twice: with no buffer for the length, then with a block of that size for the
    // text. If 1200 bytes are announced and 1150 filled, the block is cut to 1150, so that no
    // unset bytes appear as text.
    auto* view = dynamic_cast<TTEView*>(AdminSubView(panel, viewID));
    int32_t length = 0;
    if (assistkernel::MapError(text(nullptr, 0, length)) != 0 || length < 0)
        return;
    mm::Handle handle = mm::NewHandle(length);
    if (handle == nullptr)
        Failure(kAdminMemFull, 0);
    int32_t filled = 0;
    // A missing view is handled together with a failed call, because in both cases nobody takes
    // the block and it must be disposed here. Once handed to the view below, it is no longer
    // disposed by this function.
    if (assistkernel::MapError(text(*handle, length, filled)) != 0 || view == nullptr) {
        mm::DisposeHandle(handle);
        return;
    }
    if (filled >= 0 && filled < length)
        mm::SetHandleSize(handle, filled);
    view->SetTextHandle(handle, false);
}

} // namespace

void TBPDKontoInfoAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    const int32_t version = konto->fHBCIVersion;
    const std::string blz = konto->GetBLZText();
    // The lambda captures by reference, which holds because AdminShowKernelText calls it before
    // returning and does not keep it.
    AdminShowKernelText(this, ui::FourCC("BPD "), [&](char* buffer, int32_t size, int32_t& length) {
        return assistkernel::BPDText(version, blz, buffer, size, length);
    });
}

void TUPDKontoInfoAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    const int32_t version = konto->fHBCIVersion;
    const std::string blz = konto->GetBLZText();
    const std::string user = konto->fBenutzerkennung;
    // Works like the page above, but the user parameter data belong to one user of the bank, so
    // the user id is passed as well.
    AdminShowKernelText(this, ui::FourCC("UPD "), [&](char* buffer, int32_t size, int32_t& length) {
        return assistkernel::UPDText(version, blz, user, buffer, size, length);
    });
}

// ---- deleting the access

int16_t TDeleteHBCIZugangAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // The button's id serves as an extra direction: DoEvent asks NewPanelFor for it, and this line
    // supplies the panel.
    if (direction == kAdminKeyLockButton)
        return assistpanel::kAdminKeyLock;
    return TAssistentPanel::GetTargetPanelID(direction);
}

void TDeleteHBCIZugangAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    TAssistentPanel::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (view == nullptr || view->fIdentifier != kAdminKeyLockButton || eventNumber != kAdminButtonEvent)
        return;
    // The key lock instead of the deletion: this page's work is not done.
    // The switch is posted, as the page must outlive its own event.
    TAssistentPanel* lock = NewPanelFor(kAdminKeyLockButton);
    if (lock == nullptr)
        Failure(kAdminMemFull, 0);
    // The new page belongs to this method until the switch is posted, so a failure in between
    // frees it here.
    try {
        PostPanelSwitch(KontoOf(this), this, lock);
    } catch (...) {
        lock->Free();
        throw;
    }
}

int32_t TDeleteHBCIZugangAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // Deletes only for the user currently signed in to the menu, with the numeric bank code and
    // not its text form.
    DeleteZugangForUser(CurrentMenuUserID(), konto->fBLZ, konto->fBenutzerkennung);
    return 0;
}

// ---- the status protocol

void TStatusprotokollAssistentPanel::Free()
{
    // The kernel's job is given up before the page goes, including when the user leaves without
    // ever reading its entries.
    assistkernel::Reset(false);
    fJob = nullptr;
    TAssistentPanel::Free();
}

void TStatusprotokollAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    // The date range appears only from version 210 on: with 201 the fields stay as the resource
    // has them, with 220 they are shown.
    if (konto == nullptr || konto->fHBCIVersion < 210)
        return;
    for (uint32_t id : {ui::FourCC("sSTR"), ui::FourCC("STRT"), ui::FourCC("sEND"), ui::FourCC("ENDE"),
                        ui::FourCC("sTXT")})
        AdminShow(this, id, true);
}

int32_t TStatusprotokollAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The request talks to the bank: Next only.
    if (!forward || konto == nullptr)
        return 0;
    auto* from = dynamic_cast<TDateText*>(FindSubView(ui::FourCC("STRT")));
    auto* to = dynamic_cast<TDateText*>(FindSubView(ui::FourCC("ENDE")));
    // Cleared first, so that a failed request cannot leave an earlier job whose entries the next
    // page would show. A missing date field is passed as 0.
    fJob = nullptr;
    return assistkernel::MapError(assistkernel::RequestStatusprotokoll(
        AdminZugangOf(*konto), from != nullptr ? from->GetDate() : 0, to != nullptr ? to->GetDate() : 0, fJob));
}

TAssistentPanel* TStatusprotokollAssistentPanel::NewNextPanel()
{
    TAssistentPanel* next = nullptr;
    try {
        next = TAssistentPanel::NewNextPanel();
        // The list is on the following page, but the job belongs to this one, so the new page is
        // filled here before it is shown. With no list or no job it is simply returned empty.
        auto* list = next != nullptr ? next->FindSubView(kAdminProtokollList) : nullptr;
        if (list != nullptr && fJob != nullptr) {
            int16_t code = 0;
            std::string text;
            // Entries count from 1. No number of entries is asked for; the first one the kernel
            // answers with an error ends the loop, and no failure is raised for it.
            for (int32_t n = 1; assistkernel::MapError(assistkernel::StatusprotokollEntry(fJob, n, code, text)) == 0;
                 ++n)
                AddProtokollItem(code, text, list);
            ShowTransferDoneState(dynamic_cast<TWindow*>(GetWindow()));
        }
    } catch (...) {
        assistkernel::Reset(false);
        fJob = nullptr;
        throw;
    }
    // The job's entries are read: the kernel lets it go.
    assistkernel::Reset(false);
    fJob = nullptr;
    return next;
}

void TStatusprotokollAssistentPanel::AddProtokollItem(int16_t code, std::string_view text, TView* list)
{
    // A list of another class takes no items; the check comes before the allocation, so nothing
    // has to be freed.
    auto* view = dynamic_cast<THBCIProtokollView*>(list);
    if (view == nullptr)
        return;
    auto* item = new (std::nothrow) THBCIProtokollItem();
    FailNil(item);
    // The kind is derived from the raw code, while the shown line carries the padded code and the
    // trimmed text.
    item->InitProtokollItem(ProtokollLevel(code), false, ProtokollLine(code, text), true);
    view->AddItem(item);
}

void InitUZentavoAssistentAdmin()
{
    // The status protocol's dates are date fields; nothing else in the
    // program registers them for view resources.
    InitUFormatNumber();
    // View resources name their classes, so this must run before the first of these pages is
    // built.
    RegisterClassName(TKontoChooseAdminKontoAssistentPanel::ClassRef());
    RegisterClassName(TKontoAdminWhatAssistentPanel::ClassRef());
    RegisterClassName(TChangeIPAndVersionAssistentPanel::ClassRef());
    RegisterClassName(TKontoKeyAdminAssistentPanel::ClassRef());
    RegisterClassName(TKontoChangeKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoSyncChangedKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoLockKeyAssistentPanel::ClassRef());
    RegisterClassName(TChangeZugangAssistentPanel::ClassRef());
    RegisterClassName(TChangeZugangManualAssistentPanel::ClassRef());
    RegisterClassName(TBPDKontoInfoAssistentPanel::ClassRef());
    RegisterClassName(TUPDKontoInfoAssistentPanel::ClassRef());
    RegisterClassName(TDeleteHBCIZugangAssistentPanel::ClassRef());
    RegisterClassName(TStatusprotokollAssistentPanel::ClassRef());
}
