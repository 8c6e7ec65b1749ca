/*
 * Runs the assistant pages through which a user sets up, resumes, synchronises, re-keys or moves
 * an HBCI bank access. The shared state lives in the TKontoAssistentHandler: pages show it in
 * DidShow, check the typing in CanLeave, write it back in WillLeave, call the kernel in
 * DoPanelAction and choose the next page in GetTargetPanelID. Later steps read what earlier ones
 * left in the handler or the page, so that order must hold. A failed action reaches
 * GetTargetPanelID as a number kept in the handler. Stage numbers saved with the access let a
 * half-finished set-up go on later.
 */
#include "UZentavoAssistent.h"
#include "UZentavoAssistentAdmin.h"
#include "UZentavoAssistentUPD.h"
#include "UZentavoAssistentDDV.h"
#include "UZentavoAssistentRDH.h"
#include "UZentavoAssistentSECCOS.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "UApplication.h"
#include "UCommand.h"
#include "UAssistentKernel.h"
#include "UBankViews.h"
#include "UBankleitzahl.h"
#include "UButtons.h"
#include "UCommand.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UHBCIDataInfoController.h"
#include "UHBCIReaderViews.h"
#include "UHBCIZugangChanges.h"
#include "UItemList.h"
#include "UKontoAssistentHandler.h"
#include "UPassword.h"
#include "UPopup.h"
#include "UPreferences.h"
#include "URecordTextFields.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

// The second argument is the base class and must match the class declaration. A new page class
// needs a line here and a RegisterClassName call in InitUZentavoAssistent, because the pages are
// built from resources by class name.
MA_DEFINE_CLASS(TItemListKontoAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoChooseKontoAssistentPanel, TItemListKontoAssistentPanel)
MA_DEFINE_CLASS(TKontoOnlineAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChipcardAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TWhichChipcardAssistentPanel, TChipcardAssistentPanel)
MA_DEFINE_CLASS(TRadioButtonAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoBLZAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TBaseIPAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoHBCIVersionAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TIPAddressPanel, TAssistentPanel)
MA_DEFINE_CLASS(TIPAndVersionAssistentPanel, TIPAddressPanel)
MA_DEFINE_CLASS(TRestartAssistentPanel, TIPAndVersionAssistentPanel)
MA_DEFINE_CLASS(TKontoAllEKCloseAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoAssistentNameBLZNumber, TEFKontoBLZNumberText)
MA_DEFINE_CLASS(TKontoAssistentBLZNumber, TKontoAssistentNameBLZNumber)
MA_DEFINE_CLASS(THBCIBenutzerkennungText, TEditText)
MA_DEFINE_CLASS(THBCIKundenIDText, THBCIBenutzerkennungText)
MA_DEFINE_CLASS(TProfilAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TShowZugangPanel, TAssistentPanel)
MA_DEFINE_CLASS(TProfilLoopFailurePanel, TShowZugangPanel)
MA_DEFINE_CLASS(TProfilLoopSynchFailurePanel, TProfilLoopFailurePanel)
MA_DEFINE_CLASS(TZentavoKontoSynchAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TProfilLoopKontoSynchAssistentPanel, TZentavoKontoSynchAssistentPanel)
MA_DEFINE_CLASS(TSynchZugangAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TSeedKeyMouseArea, TView)
MA_DEFINE_CLASS(TKontoDiskAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TBankKeyAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TKontoBankKeyAssistentPanel, TBankKeyAssistentPanel)
MA_DEFINE_CLASS(TKontoSeedKeyAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TKontoUserKeyAssistentPanel, TBaseIPAssistentPanel)
MA_DEFINE_CLASS(TKontoUserIniBriefAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChangeMediumKeyAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChangeMediumKeyClass2AssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPreChangeRDHMediumAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPreChangeRDHProfilAssistentPanel, TPreChangeRDHMediumAssistentPanel)
MA_DEFINE_CLASS(TChangeRDHMediumAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TChangeRDHMediumAssistentPanelCard, TChangeRDHMediumAssistentPanel)

namespace {

// The number -50 appears under three names here: kStoredElsewhere, kStoppedWhileClosing and
// kProcedureRefused. The number alone does not tell which is meant; a page may read it only as the
// outcome of its own DoPanelAction.
constexpr int32_t kStoredElsewhere = -50;
constexpr int32_t kNoReader = -32550;
constexpr int32_t kWrongCard = -32533;
constexpr int32_t kNoProcedureLeft = -32502;
constexpr int32_t kNoBPDStored = -32503;
constexpr int32_t kStoppedWhileClosing = -50;
constexpr int16_t kReaderMediumCode = 250;
// Stage numbers are written into the stored access record, in its zugang::kZugangsart field, and
// GetStagePanelID turns them back into a page. Records already on disk hold these values, so
// changing one would send a resumed set-up to a different page.
constexpr int32_t kStageEntered = 10;
constexpr int32_t kStageVersion = 20;
constexpr int32_t kStageFinished = 80;
// Code 202 is the no-break space in the Mac Roman character set; CleanZugangID turns it into a
// plain space.
constexpr uint8_t kMacRomanNoBreakSpace = 202;
constexpr int16_t kClusterChanged = 12;
constexpr int16_t kEditingEnded = 27;

constexpr uint32_t kBLZField = ui::FourCC("BLZ ");
constexpr uint32_t kChooseBank = ui::FourCC("?BLZ");
constexpr uint32_t kBankName = ui::FourCC("NBLZ");
constexpr uint32_t kAddressField = ui::FourCC("IP  ");
constexpr uint32_t kUserField = ui::FourCC("BENU");
constexpr uint32_t kKundeField = ui::FourCC("KDID");
constexpr uint32_t kInfoButton = ui::FourCC("INFO");
constexpr uint32_t kVersionPopup = ui::FourCC("pVER");
constexpr uint32_t kAllVersions = ui::FourCC("cVER");
constexpr uint32_t kDetectVersion = ui::FourCC("bVER");
constexpr uint32_t kVersionHint = ui::FourCC("sKVR");
constexpr uint32_t kChoiceCluster = ui::FourCC("onln");
constexpr uint32_t kRadioCluster = ui::FourCC("clus");
constexpr uint32_t kReaderPopup = ui::FourCC("CARD");
constexpr uint32_t kItemList = ui::FourCC("ITEM");
constexpr uint32_t kContinue = ui::FourCC("CHNC");
constexpr uint32_t kStartNew = ui::FourCC("NEW ");
constexpr uint32_t kDeleteButton = ui::FourCC("bDEL");
constexpr uint32_t kListControls = ui::FourCC("cntl");
constexpr uint32_t kListScroller = ui::FourCC("scrl");
constexpr uint32_t kProfilePopup = ui::FourCC("pPro");
constexpr uint32_t kOwnProfile = ui::FourCC("cPro");
constexpr uint32_t kIniLetter = ui::FourCC("INIB");

// Filled by InitUZentavoAssistent from the preferences and read by IsDataCentreServer. While it is
// empty, no server counts as a data centre.
std::vector<std::string> gDataCentreSuffixes;

// Gives the four characters with the highest byte first, so the code made from "clus" becomes the
// text "clus" again. TRadioButtonAssistentPanel uses it for both the key and the value it stores.
std::string FourCCText(uint32_t code)
{
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
            static_cast<char>(code)};
}

// Yields 0 for a null source or one that is no view, so the DoEvent methods can compare ids
// without testing the source first.
uint32_t SourceID(TMAObject* source)
{
    auto* view = dynamic_cast<TView*>(source);
    return view != nullptr ? view->fIdentifier : 0;
}

// Enables and shows together, or disables and hides together, so that a hidden control cannot stay
// enabled. A missing view is ignored, which lets page layouts leave out optional parts.
void ShowView(TView* view, bool show)
{
    if (view == nullptr)
        return;
    view->SetViewEnabled(show, false);
    view->Show(show, true);
}

// Unlike ShowView this leaves the view visible and only switches whether it can be used.
void ActivateView(TView* view, bool active)
{
    if (view == nullptr)
        return;
    view->SetViewEnabled(active, true);
    view->Activate(active);
}

bool IsChecked(TView* panel, uint32_t id)
{
    auto* box = dynamic_cast<TCheckBox*>(panel->FindSubView(id));
    return box != nullptr && box->IsChecked();
}

// The answer is the identifier of the chosen radio button, not its position. It is 0 when the page
// has no such cluster, and the decision functions below map an unknown code such as 0 to -1.
uint32_t ChosenRadio(TView* panel, uint32_t clusterID)
{
    auto* cluster = dynamic_cast<TCluster*>(panel->FindSubView(clusterID));
    return cluster != nullptr ? cluster->GetSelectedRadio() : 0;
}

void ChooseRadio(TView* panel, uint32_t id)
{
    if (auto* radio = dynamic_cast<TRadio*>(panel->FindSubView(id)))
        radio->SetState(true, true);
}

// A result of 0 stands for no bank code, whether the field is empty or the page has none; the
// callers treat both alike.
int32_t BankCodeOfField(TView* panel)
{
    auto* field = dynamic_cast<TBLZNumberText*>(panel->FindSubView(kBLZField));
    return field != nullptr ? field->GetValue() : 0;
}

// The code of a network failure leads to the page that says so.
bool IsNetworkFailure(int32_t error) { return error == -3170 || error == -3154 || error == -3150; }

int32_t FailureCode(TAssistentPanel* panel)
{
    // This start value is what the caller gets when the page has no handler, so such a failure is
    // read as -50.
    int32_t error = kStoredElsewhere;
    if (TAssistentHandler* handler = panel->GetHandler(); handler != nullptr)
        handler->GetNumValue(kAssistentErrorKey, error);
    return error;
}

} // namespace

// ---- decisions

int16_t MediumFamilyPanel(uint32_t choice, int16_t& verfahren)
{
    // Only the key-file choice changes the procedure: with "HBCD" the caller gets 150 back, a
    // family code that the key-file page later replaces by a real profile. The other choices leave
    // the passed value alone. An unknown choice, including the 0 of an empty cluster, gives -1.
    switch (choice) {
    case ui::FourCC("HBCC"):
        return assistpanel::kChipcardKind;
    case ui::FourCC("HBCD"):
        verfahren = 150;
        return assistpanel::kKeyFile;
    case ui::FourCC("HBCT"):
        return assistpanel::kPinTan;
    default:
        return -1;
    }
}

// Types 1, 2 and 6 lead to the DDV page and 3, 4 and 5 to the RDH page. Every other number falls
// through to the SECCOS page, so unusable types have to be refused by CheckChipcardType
// beforehand.
int16_t ChipcardTypePanel(int16_t type)
{
    switch (type) {
    case 1: case 2: case 6: return assistpanel::kDDVCard;
    case 3: case 4: case 5: return assistpanel::kRDHCard;
    default: return assistpanel::kSECCOSCard;
    }
}

// Type 0 is refused on all pages. Types 7 and 9 are refused only where the card decides the next
// page: type 7 gives kWrongCard with kindPage set and 0 without it, while type 8 passes in both
// cases.
int32_t CheckChipcardType(int16_t type, bool kindPage)
{
    if (type == 0)
        return kWrongCard;
    if (kindPage && (type == 7 || type == 9))
        return kWrongCard;
    return 0;
}

// Plain spaces typed for legibility are dropped, while a no-break space marks a space that belongs
// to the id and comes out as a plain one. For example "12 34", a no-break space and "5" give "1234
// 5". The cast to uint8_t is needed because a signed char would hold 202 as -54 and never match.
std::string CleanZugangID(std::string_view typed)
{
    std::string clean;
    for (char c : typed)
        if (c != ' ')
            clean += static_cast<uint8_t>(c) == kMacRomanNoBreakSpace ? ' ' : c;
    return clean;
}

// With no known choice the answer is -1, upon which TSynchZugangAssistentPanel falls back to the
// wiring of its page.
int16_t SynchKindPanel(uint32_t choice)
{
    switch (choice) {
    case ui::FourCC("SBPD"): return assistpanel::kSynchBPD;
    case ui::FourCC("SKID"): return assistpanel::kSynchKundenSystemID;
    case ui::FourCC("SSID"): return assistpanel::kSynchSignaturID;
    default: return -1;
    }
}

// Works out the version popup without touching any view, so the rules can be run with a
// stand-alone `supports` function. Entry i of `enabled` belongs to kHBCIVersions[i], while
// `selected` counts from 1 as popup items do, with 0 for none.
VersionPopupState DecideVersionPopup(bool offerAll, bool dataCentre,
                                     const std::function<int32_t(int32_t, bool&)>& supports,
                                     int32_t assistantVersion, bool hintShown)
{
    VersionPopupState state;
    state.hintShown = hintShown;
    // The -1 stays if version 300 is not in the list; the hint then keeps the state it came with.
    int32_t answerFor300 = -1;
    for (size_t i = 0; i < kHBCIVersions.size(); ++i) {
        const int32_t version = kHBCIVersions[i];
        int32_t answer = 0;
        bool usable = false;
        if (offerAll) {
            usable = true;
        } else if (dataCentre) {
            // For a data-centre server only version 300 is offered and the stored bank parameters
            // are not asked at all. The answer stays 0, so the hint is switched on below.
            usable = version == 300;
        } else {
            bool supported = false;
            answer = supports(version, supported);
            // Missing bank parameter data must not lock the user out: a version counts as usable
            // when nothing is stored about it, or when the data is there and names it.
            usable = answer == kNoBPDStored || (answer == 0 && supported);
        }
        state.enabled[i] = usable;
        // Each usable entry overwrites the one before, so the last usable one is preselected. If
        // the first two entries are usable, the second is chosen here, unless the assistant's own
        // version decides otherwise further down.
        if (usable && (answer == 0 || answer == kNoBPDStored))
            state.selected = static_cast<int16_t>(i + 1);
        if (version == 300)
            answerFor300 = answer;
    }
    // The hint follows only a definite answer for 300: hidden when all versions are offered, shown
    // otherwise. After kNoBPDStored or another error it stays as it was on the page.
    if (answerFor300 == 0)
        state.hintShown = !offerAll;
    if (state.selected == 0 || !state.enabled[state.selected - 1]) {
        state.selected = 0;
        for (size_t i = 0; i < state.enabled.size(); ++i)
            if (state.enabled[i]) {
                state.selected = static_cast<int16_t>(i + 1);
                break;
            }
    }
    // The version the assistant already holds wins over the preselection, but only if its entry is
    // enabled. Version 0 means that none has been settled yet and is skipped.
    for (size_t i = 0; i < kHBCIVersions.size(); ++i)
        if (assistantVersion != 0 && kHBCIVersions[i] == assistantVersion && state.enabled[i])
            state.selected = static_cast<int16_t>(i + 1);
    return state;
}

void SetDataCentreSuffixes(std::vector<std::string> suffixes) { gDataCentreSuffixes = std::move(suffixes); }
const std::vector<std::string>& DataCentreSuffixes() { return gDataCentreSuffixes; }

// ---- helpers of the pages

namespace {

// Carries a page change through the application's command queue. The command owns the new page
// until DoIt hands it to the assistant; if the command is freed without having run, Free releases
// the page. The other two pointers are only borrowed.
class TShowAssistentPanelCommand : public TCommand {
public:
    void Init(TKontoAssistentHandler* konto, TAssistentPanel* from, TAssistentPanel* page)
    {
        InitCommand(0, nullptr, nullptr, nullptr);
        fCanUndo = false;
        fCausesChange = false;
        fKonto = konto;
        fFrom = from;
        fPage = page;
    }
    void DoIt() override
    {
        // Taking the page out of the field first makes this method its sole owner, so Free cannot
        // release it a second time after SetPanel has taken it over or after it was freed here.
        TAssistentPanel* page = fPage;
        fPage = nullptr;
        // Nothing when the assistant closed or moved on in between.
        if (OpenKontoAssistent() != fKonto || fKonto->fCurrentPanel != fFrom) {
            page->Free();
            return;
        }
        // Reached only when the assistant in the command is still the open one. The test above
        // compares the pointers before it reads fCurrentPanel, so a handler that has gone in the
        // meantime is not touched.
        fKonto->SetPanel(page);
    }
    void Free() override
    {
        if (fPage != nullptr) {
            fPage->Free();
            fPage = nullptr;
        }
        TCommand::Free();
    }

private:
    TKontoAssistentHandler* fKonto = nullptr;
    // Compared with the current panel and never dereferenced, since this page may be gone by the
    // time the command runs.
    TAssistentPanel* fFrom = nullptr;
    TAssistentPanel* fPage = nullptr;
};

} // namespace

// Takes over `page`. The switch happens when the application gets to the command rather than
// inside this call, so a page can ask for its own replacement while one of its methods is still
// running.
void PostPanelSwitch(TKontoAssistentHandler* konto, TAssistentPanel* from, TAssistentPanel* page)
{
    auto* command = new (std::nothrow) TShowAssistentPanelCommand();
    FailNil(command);
    command->Init(konto, from, page);
    gApplication->PostCommand(command);
}


// Null when the panel is null, has no handler or belongs to a handler of another kind. The pages
// test for this and then do nothing or fall back to the inherited behaviour.
TKontoAssistentHandler* KontoOf(TAssistentPanel* panel)
{
    return panel != nullptr ? dynamic_cast<TKontoAssistentHandler*>(panel->GetHandler()) : nullptr;
}

// A missing field reads as empty text. CanLeave tests built on this therefore refuse a page that
// lacks a required field in the same way as one where it was left blank.
std::string PanelText(TView* panel, uint32_t id)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(panel->FindSubView(id)))
        field->GetText(text);
    return text;
}

void SetPanelText(TView* panel, uint32_t id, const std::string& text)
{
    if (auto* field = dynamic_cast<TStaticText*>(panel->FindSubView(id)))
        field->SetText(text, true);
}

// Looks for each configured text anywhere in the address, ignoring case, so "rz1" is found in
// "HOST-RZ1-A". The address and the suffixes are changed to capitals in copies, leaving the
// handler and the global list as they are.
bool IsDataCentreServer(TAssistentPanel* panel)
{
    TKontoAssistentHandler* konto = KontoOf(panel);
    if (konto == nullptr)
        return false;
    std::string address = konto->fServerAddress;
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char above 127 can have.
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (std::string suffix : gDataCentreSuffixes) {
        std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // An empty text is found at position 0 of every string, so without this test one empty
        // entry would turn every server into a data centre.
        if (!suffix.empty() && address.find(suffix) != std::string::npos)
            return true;
    }
    return false;
}

// Puts the answer of DecideVersionPopup into the views. The popup items must stand in the order of
// kHBCIVersions, since both this method and the WillLeave methods convert between item n and
// element n-1. Pages without the popup are left alone; the hint text is optional.
void FillHBCIVersionPopup(TAssistentPanel* panel, bool offerAll, bool redraw)
{
    TKontoAssistentHandler* konto = KontoOf(panel);
    auto* popup = dynamic_cast<TPopup*>(panel->FindSubView(kVersionPopup));
    if (konto == nullptr || popup == nullptr)
        return;
    const std::string blz = konto->GetBLZText();
    TView* hint = panel->FindSubView(kVersionHint);
    const VersionPopupState state = DecideVersionPopup(
        offerAll, IsDataCentreServer(panel),
        [&](int32_t version, bool& supported) {
            // MapError has to come first because DecideVersionPopup compares the answer with
            // kNoBPDStored, which is a mapped code.
            return assistkernel::MapError(assistkernel::BPDSupportsVersion(blz, version, supported));
        },
        konto->fHBCIVersion, hint != nullptr && hint->IsShown());
    for (size_t i = 0; i < state.enabled.size(); ++i)
        popup->EnableItem(static_cast<int16_t>(i + 1), state.enabled[i]);
    if (state.selected != 0)
        popup->SetCurrentItem(state.selected, redraw);
    if (hint != nullptr)
        hint->Show(state.hintShown, redraw);
}

// Fills user id, customer id, server address and version from the data fetched for the typed bank
// code. The section "PIN" or "RDH" is chosen by the procedure, and without data of that kind the
// fields keep what they hold. The controller is a plain pointer, so every way out, including an
// exception, has to free it.
void FillFromBankAccessData(TAssistentPanel* panel, bool pinTan)
{
    auto* field = dynamic_cast<TBLZNumberText*>(panel->FindSubView(kBLZField));
    if (field == nullptr)
        return;
    // The typing in the bank-code field counts: the focus moves on first.
    if (field->IsTarget()) {
        if (TView* next = panel->NextTargetCandidate(false); next != nullptr && next != field)
            next->TakeTarget();
        // The field can keep the focus, for instance when no other view can take it. Its value may
        // then lag behind the typing, so nothing is fetched.
        if (field->IsTarget())
            return;
    }
    const int32_t blz = field->GetValue();
    if (blz == 0)
        return;
    auto* controller = new (std::nothrow) THBCIDataInfoController();
    FailNil(controller);
    try {
        controller->InitHBCIDataInfoController();
        controller->fBankCode = BLZToStr(blz);
        controller->FetchBankData();
        controller->ShowDescription(dynamic_cast<TWindow*>(panel->GetWindow()));
        const std::string section = pinTan ? "PIN" : "RDH";
        if (!(pinTan ? controller->HasPINTANData() : controller->HasRDHData())) {
            controller->Free();
            return;
        }
        SetPanelText(panel, kUserField, controller->GetText(section, "Benutzerkennung"));
        if (panel->FindSubView(kKundeField) != nullptr)
            SetPanelText(panel, kKundeField, controller->GetText(section, "Kunden-ID"));
        SetPanelText(panel, kAddressField, controller->GetText(section, "URL"));
        TKontoAssistentHandler* konto = KontoOf(panel);
        if (konto != nullptr)
            konto->fHBCIVersion = controller->GetNumber(section, "Version");
        BLZ offered = 0;
        // The data may name another bank code than the one typed. It replaces the typed one only
        // if it parses, is not 0 and differs.
        if (ParseBLZ(controller->GetText(section, "BLZ"), offered, true) && offered != 0 && offered != blz)
            field->SetValue(offered, true);
        // Without the "mitSignatur" flag the procedure drops to its neighbour: 41 becomes 40 and
        // 43 becomes 42. Other procedures stay unchanged.
        if (konto != nullptr && !controller->GetFlag(section, "mitSignatur")) {
            if (konto->fVerfahren == 41)
                konto->fVerfahren = 40;
            else if (konto->fVerfahren == 43)
                konto->fVerfahren = 42;
        }
    } catch (...) {
        controller->Free();
        throw;
    }
    controller->Free();
}

// ---- continue or start anew

void TItemListKontoAssistentPanel::Free()
{
    // The list belongs to this page and not to the view. It is taken out of the view first, so
    // that the view holds no pointer to a freed list while the inherited Free takes the page down.
    if (auto* view = dynamic_cast<TItemListView*>(FindSubView(kItemList)); view != nullptr && view->fItemList) {
        TItemList* list = view->fItemList;
        view->fItemList = nullptr;
        list->FreeAll();
    }
    TAssistentPanel::Free();
}

// Subclasses build their list here; null means that the view keeps the list it has.
TItemList* TItemListKontoAssistentPanel::NewItemList() { return nullptr; }

void TItemListKontoAssistentPanel::ItemListReady(TItemListView*) {}

// Fixes the order for subclasses: NewItemList makes the list, the view receives it, and only then
// does ItemListReady run. That last call also comes when no list was made, so an override has to
// cope with a view whose fItemList is null.
void TItemListKontoAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    auto* view = dynamic_cast<TItemListView*>(FindSubView(kItemList));
    if (view == nullptr)
        return;
    TItemList* list = NewItemList();
    if (list != nullptr)
        view->SetItemList(list, true);
    ItemListReady(view);
}

TItemList* TKontoChooseKontoAssistentPanel::NewItemList()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    return konto != nullptr ? konto->NewUnfinishedZugangList() : nullptr;
}

// Chooses the start state from the number of unfinished accesses. With none, "continue" is
// disabled and "new" chosen; with one, its row is selected as well, so that the user can go
// straight on; with several, the user has to pick a row.
void TKontoChooseKontoAssistentPanel::ItemListReady(TItemListView* view)
{
    TItemList* list = view->fItemList;
    const int32_t count = list != nullptr ? list->GetSize() : 0;
    if (count == 1)
        view->SelectItemRow(1, false, true, true);
    if (count == 0) {
        ActivateView(FindSubView(kContinue), false);
        ChooseRadio(this, kStartNew);
    } else {
        ChooseRadio(this, kContinue);
    }
    // The event is sent by hand so that the list and its controls are shown or hidden to match the
    // radio button just set.
    DoEvent(FindSubView(kContinue), kClusterChanged);
}

// The list parts are visible only while "continue" is on. A cluster change counts whatever its
// source, since ItemListReady and the cluster report it from different views. The delete button is
// dealt with completely here and is not passed on.
void TKontoChooseKontoAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    const uint32_t id = SourceID(source);
    if (eventNumber == kClusterChanged || ((id == kContinue || id == kStartNew) && eventNumber == kButtonEvent)) {
        auto* radio = dynamic_cast<TRadio*>(FindSubView(kContinue));
        const bool continuing = radio != nullptr && radio->IsOn();
        for (uint32_t part : {kDeleteButton, kListControls, kListScroller, kItemList})
            ShowView(FindSubView(part), continuing);
    }
    if (id == kDeleteButton && eventNumber == kButtonEvent) {
        DeleteSelected();
        return;
    }
    TAssistentPanel::DoEvent(source, eventNumber);
}

void TKontoChooseKontoAssistentPanel::DeleteSelected()
{
    auto* view = dynamic_cast<TItemListView*>(FindSubView(kItemList));
    if (view == nullptr || view->SingleSelectedItem() == nullptr)
        return;
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    // Only answer 1 of the alert goes on to delete; any other answer keeps the record.
    if (ShowAlert(kDeleteZugangAlert, window != nullptr ? window->fWindow : nullptr, nullptr, "", "", "", "") != 1)
        return;
    auto* command = new (std::nothrow) TDelItemCommand();
    FailNil(command);
    command->InitDelItemCommand(view, kItemRemovedCommand);
    // The medium and key alias are gone with the record: an undo could
    // only bring back a record without them.
    command->fCanUndo = false;
    gApplication->PostCommand(command);
}

// Cancel is always possible. In the other directions "continue" needs a selected row, because
// WillLeave takes the access from that row.
bool TKontoChooseKontoAssistentPanel::CanLeave(uint32_t direction)
{
    if (direction != kAssistentCancel) {
        auto* radio = dynamic_cast<TRadio*>(FindSubView(kContinue));
        auto* view = dynamic_cast<TItemListView*>(FindSubView(kItemList));
        if (radio != nullptr && radio->IsOn() && (view == nullptr || view->SingleSelectedItem() == nullptr)) {
            ShowPanelAlert(kNoRowChosen);
            return false;
        }
    }
    return TAssistentPanel::CanLeave(direction);
}

// Loads the chosen unfinished access into the handler and remembers its stage. GetTargetPanelID
// turns that stage into a page, so it gives the right answer only after this method has run.
void TKontoChooseKontoAssistentPanel::WillLeave()
{
    auto* radio = dynamic_cast<TRadio*>(FindSubView(kContinue));
    auto* view = dynamic_cast<TItemListView*>(FindSubView(kItemList));
    TKontoAssistentHandler* konto = KontoOf(this);
    if (radio == nullptr || !radio->IsOn() || view == nullptr || konto == nullptr)
        return;
    if (auto* item = dynamic_cast<THBCICreateKontoItem*>(view->SingleSelectedItem())) {
        konto->SetZugangFromItem(item);
        fStage = item->fStage;
    }
}

// Continuing jumps to the page where the set-up stopped, as told by fStage. Starting anew, and
// directions other than Next, follow the page's own wiring.
int16_t TKontoChooseKontoAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    auto* radio = dynamic_cast<TRadio*>(FindSubView(kContinue));
    if (direction == kAssistentNext && radio != nullptr && radio->IsOn())
        if (TKontoAssistentHandler* konto = KontoOf(this))
            return konto->GetStagePanelID(fStage);
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- medium family and chip-card kind

int16_t TKontoOnlineAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // This method also changes state: choosing the key file sets the handler's procedure to 150 on
    // the way. When no radio button is chosen, the result is -1 and not the inherited target.
    if (direction != kAssistentNext)
        return TAssistentPanel::GetTargetPanelID(direction);
    TKontoAssistentHandler* konto = KontoOf(this);
    int16_t verfahren = konto != nullptr ? konto->fVerfahren : 0;
    const int16_t next = MediumFamilyPanel(ChosenRadio(this, kChoiceCluster), verfahren);
    if (konto != nullptr)
        konto->fVerfahren = verfahren;
    return next;
}

void TChipcardAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    if (auto* popup = dynamic_cast<TSCReaderPopup*>(FindSubView(kReaderPopup))) {
        popup->SetMediumCode(kReaderMediumCode);
        popup->UpdateReaderList();
    }
}

// Hook for subclasses: DoPanelAction calls it once the type is known. This version lets types 7
// and 9 pass, while TWhichChipcardAssistentPanel refuses them.
int32_t TChipcardAssistentPanel::CheckCardType(int16_t type) { return CheckChipcardType(type, false); }

int32_t TChipcardAssistentPanel::DoPanelAction(bool forward)
{
    // Asking the reader is the card's work: Previous leaves without it.
    if (!forward)
        return 0;
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* popup = dynamic_cast<TSCReaderPopup*>(FindSubView(kReaderPopup));
    std::string reader;
    if (popup != nullptr)
        popup->GetSelectedReader(reader);
    // An empty name covers both a page without the popup and a popup without a chosen reader.
    if (reader.empty())
        return kNoReader;
    // The name is stored before the card is asked, so the choice of reader is kept even if the
    // card is then refused.
    if (konto != nullptr)
        konto->fCardReaderName = reader.substr(0, 255);
    int16_t type = 0;
    const int32_t result = assistkernel::MapError(assistkernel::ChipCardType(reader, type));
    if (result != 0)
        return result;
    // Set only after the reader has given a type. TWhichChipcardAssistentPanel::GetTargetPanelID
    // relies on it, so the action has to succeed before the next page is chosen.
    fCardType = type;
    return CheckCardType(type);
}

int32_t TWhichChipcardAssistentPanel::CheckCardType(int16_t type) { return CheckChipcardType(type, true); }

int16_t TWhichChipcardAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext)
        return ChipcardTypePanel(fCardType);
    return TChipcardAssistentPanel::GetTargetPanelID(direction);
}

// Lets the page resource decide the targets: the chosen radio button's identifier is handed to the
// inherited method in place of the direction, so every button can have a wiring of its own. The
// choice is also kept in the handler under the key "clus" for later pages.
int16_t TRadioButtonAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext && FindSubView(kRadioCluster) != nullptr) {
        const uint32_t chosen = ChosenRadio(this, kRadioCluster);
        if (TKontoAssistentHandler* konto = KontoOf(this))
            konto->SetValue(FourCCText(kRadioCluster), FourCCText(chosen));
        return TAssistentPanel::GetTargetPanelID(chosen);
    }
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- bank code, server and ids

void TKontoBLZAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    if (auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kBLZField)))
        field->SetValue(konto->fBLZ, true);
    ShowServerAddress();
    SetPanelText(this, kUserField, konto->fBenutzerkennung);
    // Where no customer id is known, the user id is proposed; WillLeave applies the same rule to a
    // field left empty.
    SetPanelText(this, kKundeField, konto->fKundenID.empty() ? konto->fBenutzerkennung : konto->fKundenID);
}

// An address already held by the handler wins. Without one but with a bank code, the field's text
// is validated again, the same step that follows the bank chooser.
// TKontoAssistentBLZNumber::BankChanged is the place where a bank's known address goes into the
// address field.
void TKontoBLZAssistentPanel::ShowServerAddress()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    if (!konto->fServerAddress.empty()) {
        SetPanelText(this, kAddressField, konto->fServerAddress);
    } else if (konto->fBLZ != 0) {
        if (auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kBLZField))) {
            std::string text;
            field->GetText(text);
            field->ValidateText(text, nullptr);
        }
    }
}

// Serves the bank chooser, the button that fetches access data and the end of editing in the user
// field. The inherited handler gets every event afterwards.
void TKontoBLZAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    const uint32_t id = SourceID(source);
    TKontoAssistentHandler* konto = KontoOf(this);
    if (id == kChooseBank && eventNumber == kButtonEvent) {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        if (TBank* bank = ChooseBankDialog(nullptr, window)) {
            if (auto* field = dynamic_cast<TBLZNumberText*>(FindSubView(kBLZField))) {
                field->SetValue(bank->GetBankleitzahl(), true);
                std::string text;
                field->GetText(text);
                field->ValidateText(text, nullptr);
            }
            // The chooser hands out a reference that this page has to give back, also when the
            // page has no bank-code field.
            bank->Release();
        }
    } else if (id == kInfoButton && eventNumber == kButtonEvent) {
        // The flag picks the "PIN" section for PIN/TAN procedures and "RDH" for the others,
        // including the case without a handler.
        FillFromBankAccessData(this, konto != nullptr && assistkernel::IsPINTANProcedure(konto->fVerfahren));
    } else if (id == kUserField && eventNumber == kEditingEnded && PanelText(this, kKundeField).empty()) {
        SetPanelText(this, kKundeField, PanelText(this, kUserField));
    }
    TAssistentPanel::DoEvent(source, eventNumber);
}

// Bank code, server address and user id are required. The customer id is not tested, because
// WillLeave replaces an empty one by the user id.
bool TKontoBLZAssistentPanel::CanLeave(uint32_t direction)
{
    if (direction != kAssistentCancel &&
        (BankCodeOfField(this) == 0 || PanelText(this, kAddressField).empty() || PanelText(this, kUserField).empty())) {
        ShowPanelAlert(kMissingZugangData);
        return false;
    }
    return TAssistentPanel::CanLeave(direction);
}

// Moves the fields into the handler, the ids cleaned first and then cut to 255 characters.
// DoPanelAction looks for a stored record afterwards and needs these values in place.
void TKontoBLZAssistentPanel::WillLeave()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    konto->fBLZ = BankCodeOfField(this);
    konto->fServerAddress = PanelText(this, kAddressField).substr(0, 255);
    konto->fBenutzerkennung = CleanZugangID(PanelText(this, kUserField)).substr(0, 255);
    const std::string kunde = CleanZugangID(PanelText(this, kKundeField)).substr(0, 255);
    konto->fKundenID = kunde.empty() ? konto->fBenutzerkennung : kunde;
}

// A new access gets a record with stage 10 and the assistant goes on. If a record exists, only
// stage 0 lets the page continue; any other stage, for example 30, returns -50, which
// GetTargetPanelID turns into the page for the stored access.
int32_t TKontoBLZAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    uint8_t stored[kZugangRecordLength];
    if (konto->ReadZugangRecord(false, stored) != 0) {
        konto->AddZugangRecord(kStageEntered);
        return 0;
    }
    return GetRecordInt32(stored, zugang::kZugangsart) == 0 ? 0 : kStoredElsewhere;
}

// For -50 the stored access decides the page. If its record cannot be read, StoredZugangPanelID
// gives -1 and the ordinary failure wiring applies.
int16_t TKontoBLZAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentFailure && FailureCode(this) == kStoredElsewhere)
        if (const int16_t stored = StoredZugangPanelID(KontoOf(this)); stored != -1)
            return stored;
    return TAssistentPanel::GetTargetPanelID(direction);
}

// Finds the page for an access that is already stored, or -1 without a record. The handler is
// changed only if the stored procedure is of the same family as the chosen one; with another
// family the user is led to kOtherFamily and the typed data stays as it is.
int16_t StoredZugangPanelID(TKontoAssistentHandler* konto)
{
    uint8_t stored[kZugangRecordLength];
    if (konto == nullptr || konto->ReadZugangRecord(false, stored) != 0)
        return -1;
    const int32_t storedVerfahren = GetRecordInt32(stored, zugang::kVerfahren);
    const int32_t stage = GetRecordInt32(stored, zugang::kZugangsart);
    if (!assistkernel::SameProcedureFamily(konto->fVerfahren, storedVerfahren))
        return assistpanel::kOtherFamily;
    konto->fHBCIVersion = GetRecordInt32(stored, zugang::kHBCIVersion);
    // A finished access, stage 80, is taken over as a whole. For an unfinished one only the HBCI
    // version is taken from the record, and the rest stays as typed.
    if (stage == kStageFinished)
        konto->SetZugangFromRecord(stored);
    // The stage table is of the stored procedure's family, which is the
    // assistant's.
    return konto->GetStagePanelID(stage);
}

// Shows the name and seat of the bank. A null bank empties the text, so the name of an earlier
// bank does not stay beside an unknown code. The text is searched from the window because it need
// not lie inside this field.
void TKontoAssistentNameBLZNumber::BankChanged(TBank* bank)
{
    TEFKontoBLZNumberText::BankChanged(bank);
    std::string name;
    if (bank != nullptr)
        name = bank->GetName() + " " + bank->GetSitz();
    if (TView* window = GetWindow())
        SetPanelText(window, kBankName, name);
    SelectContents();
}

void TKontoAssistentBLZNumber::BankChanged(TBank* bank)
{
    TKontoAssistentNameBLZNumber::BankChanged(bank);
    if (bank == nullptr)
        return;
    TView* window = GetWindow();
    if (window == nullptr)
        return;
    // The procedure of the open assistant counts only if this field stands in that assistant's
    // window. In any other window the address is looked up with 10.
    int32_t verfahren = 10;
    if (auto* frameworkWindow = dynamic_cast<TWindow*>(window))
        if (TKontoAssistentHandler* konto = OpenKontoAssistent();
            konto != nullptr && konto->AssistentWindow() == frameworkWindow)
            verfahren = konto->fVerfahren;
    std::string address;
    if (assistkernel::BankAddress(BLZToStr(bank->GetBankleitzahl()), verfahren, address) != 0 || address.empty())
        return;
    auto* field = dynamic_cast<TEditText*>(window->FindSubView(kAddressField));
    // An address that is too long is left out rather than cut, since a shortened one would name
    // another server. A limit of 0 or below means no limit: 40 characters go into a field with
    // limit 0 but not into one with limit 30.
    if (field != nullptr && (field->fMaximumLength <= 0 || static_cast<int32_t>(address.size()) <= field->fMaximumLength))
        field->SetText(address, true);
}

// The inherited check has the first word and its error is returned unchanged. The text is set
// again only when cleaning has altered it.
int32_t THBCIBenutzerkennungText::ValidateText(const std::string& text, std::string* message)
{
    const int32_t inherited = TEditText::ValidateText(text, message);
    if (inherited != 0)
        return inherited;
    const std::string clean = CleanZugangID(text);
    if (clean != text)
        SetText(clean, true);
    return 0;
}

// ---- server address and version

int16_t TBaseIPAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // Gives the derived pages a common page for the network errors -3170, -3154 and -3150.
    // Overrides pass on the codes they do not know, so this test still applies to them.
    if (direction == kAssistentFailure && IsNetworkFailure(FailureCode(this)))
        return assistpanel::kNetworkFailure;
    return TAssistentPanel::GetTargetPanelID(direction);
}

void TKontoHBCIVersionAssistentPanel::FillVersionPopup(bool offerAll) { FillHBCIVersionPopup(this, offerAll, true); }

void TKontoHBCIVersionAssistentPanel::DidShow()
{
    TBaseIPAssistentPanel::DidShow();
    // Cleared each time the page appears, so that a change found during an earlier visit does not
    // divert the next one.
    fZugangChanged = false;
    FillVersionPopup(false);
}

void TKontoHBCIVersionAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    const uint32_t id = SourceID(source);
    // A check box reports its click with its own event, not a button's.
    if (id == kAllVersions && eventNumber == kCheckBoxEvent) {
        if (IsChecked(this, kAllVersions))
            FillHBCIVersionPopup(this, true, true);
        else
            FillVersionPopup(false);
    } else if (id == kDetectVersion && eventNumber == kButtonEvent) {
        TKontoAssistentHandler* konto = KontoOf(this);
        if (konto != nullptr) {
            int32_t version = 0;
            // The detection needs the server address and procedure already settled in the handler.
            // On failure the version held before is kept and an alert is shown.
            const int32_t result = assistkernel::MapError(assistkernel::DetectVersion(
                konto->GetBLZText(), konto->fServerAddress, konto->fVerfahren, version));
            if (result != 0) {
                ShowPanelAlert(kVersionNotDetected);
            } else {
                // The version must be stored before the popup is filled again, because
                // FillHBCIVersionPopup selects the handler's version if its item is enabled.
                konto->fHBCIVersion = version;
                FillVersionPopup(IsChecked(this, kAllVersions));
            }
            Invalidate();
        }
    }
    TBaseIPAssistentPanel::DoEvent(source, eventNumber);
}

void TKontoHBCIVersionAssistentPanel::WillLeave()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* popup = dynamic_cast<TPopup*>(FindSubView(kVersionPopup));
    if (konto == nullptr || popup == nullptr)
        return;
    // Popup items count from 1 and the version array from 0: item 2 is kHBCIVersions[1]. The range
    // test leaves the old version in place when nothing is selected.
    const int16_t item = popup->GetCurrentItem();
    if (item >= 1 && item <= static_cast<int16_t>(kHBCIVersions.size()))
        konto->fHBCIVersion = kHBCIVersions[item - 1];
}

int32_t TKontoHBCIVersionAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The parameter-data dialog talks to the bank: Next only.
    if (!forward || konto == nullptr)
        return 0;
    // Saved before the bank is contacted, so the access is resumed from stage 20 even if the
    // dialog below fails.
    konto->SaveZugangStage(kStageVersion);
    // The answer does not stop the set-up: the next pages ask again.
    assistkernel::FetchBPDAnonymous(konto->fHBCIVersion, konto->GetBLZText(), konto->fVerfahren,
                                    konto->fServerAddress);
    // A reported change of the access is remembered twice: the flag sends Next to kZugangChanged,
    // and the page number in the handler records where the set-up was interrupted.
    if (konto->TakeZugangChange(true)) {
        fZugangChanged = true;
        konto->SetNumValue("ChangedZugangContinuePanel", fPanelID);
    }
    return 0;
}

int16_t TKontoHBCIVersionAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext && fZugangChanged)
        return assistpanel::kZugangChanged;
    return TBaseIPAssistentPanel::GetTargetPanelID(direction);
}

void TIPAddressPanel::DidShow()
{
    TAssistentPanel::DidShow();
    if (TKontoAssistentHandler* konto = KontoOf(this))
        SetPanelText(this, kAddressField, konto->fServerAddress);
}

// Only Cancel leaves without an address. The text tested is the one WillLeave stores afterwards.
bool TIPAddressPanel::CanLeave(uint32_t direction)
{
    if (direction != kAssistentCancel && PanelText(this, kAddressField).empty()) {
        ShowPanelAlert(kNoServerAddress);
        return false;
    }
    return TAssistentPanel::CanLeave(direction);
}

void TIPAddressPanel::WillLeave()
{
    if (TKontoAssistentHandler* konto = KontoOf(this))
        konto->fServerAddress = PanelText(this, kAddressField).substr(0, 255);
}

// The version popup is optional in this page and its subclasses. Without it the page behaves as a
// plain address page.
void TIPAndVersionAssistentPanel::DidShow()
{
    TIPAddressPanel::DidShow();
    if (FindSubView(kVersionPopup) != nullptr)
        FillHBCIVersionPopup(this, false, true);
}

void TIPAndVersionAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    if (SourceID(source) == kAllVersions && eventNumber == kCheckBoxEvent && FindSubView(kVersionPopup) != nullptr)
        FillHBCIVersionPopup(this, IsChecked(this, kAllVersions), true);
    TIPAddressPanel::DoEvent(source, eventNumber);
}

// The address is stored first by the inherited method, and this happens also when the page has no
// popup. The version follows the same item rule as on the version page: item n is element n-1.
void TIPAndVersionAssistentPanel::WillLeave()
{
    TIPAddressPanel::WillLeave();
    TKontoAssistentHandler* konto = KontoOf(this);
    auto* popup = dynamic_cast<TPopup*>(FindSubView(kVersionPopup));
    if (konto == nullptr || popup == nullptr)
        return;
    const int16_t item = popup->GetCurrentItem();
    if (item >= 1 && item <= static_cast<int16_t>(kHBCIVersions.size()))
        konto->fHBCIVersion = kHBCIVersions[item - 1];
}

void TRestartAssistentPanel::DidShow()
{
    TIPAndVersionAssistentPanel::DidShow();
    if (TKontoAssistentHandler* konto = KontoOf(this)) {
        SetPanelText(this, kBLZField, BLZToDisplayStr(konto->fBLZ));
        SetPanelText(this, kUserField, konto->fBenutzerkennung);
        SetPanelText(this, kKundeField, konto->fKundenID);
    }
}

// Runs for every direction. An exception while the account windows are closing is reported through
// CaughtFailure and turned into -50, for which GetTargetPanelID chooses the page about the failed
// closing.
int32_t TKontoAllEKCloseAssistentPanel::DoPanelAction(bool)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return 0;
    try {
        konto->CloseEigenkontoWindows();
    } catch (...) {
        CaughtFailure(std::current_exception());
        return kStoppedWhileClosing;
    }
    return 0;
}

int16_t TKontoAllEKCloseAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentFailure && FailureCode(this) == kStoppedWhileClosing)
        return assistpanel::kCloseFailure;
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- security profiles

int16_t TProfilAssistentPanel::RedirectPanelID(uint32_t direction)
{
    // Decides before the page appears whether it is needed at all: -1 shows it, any other number
    // goes straight to that page. Both notes in the handler are reset first, so a
    // "showprofilpanel" left from an earlier visit cannot mislead TProfilLoopFailurePanel.
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return -1;
    konto->SetNumValue("skipprofilpanel", 0);
    konto->SetNumValue("showprofilpanel", 0);
    if (direction != kAssistentNext)
        return -1;
    // The profiles are fetched once and then reused on each return to the page. After that, an
    // empty list means that every candidate is used up and ends in kNoProcedureLeft.
    if (!konto->fProfilesFetched) {
        const bool chipCard = !assistkernel::IsRDHFileProcedure(konto->fVerfahren);
        int32_t failed = 0;
        // A procedure that failed earlier, noted by TProfilLoopFailurePanel, is passed to the
        // search; 0 stands for none. The note is removed afterwards so that it counts for one
        // search only.
        if (!konto->GetNumValue("failedverfahren", failed))
            failed = 0;
        const int32_t result = assistkernel::MapError(assistkernel::GetSecurityProfiles(
            konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren, konto->fProfiles,
            chipCard, failed));
        konto->DeleteValue("failedverfahren");
        if (result == 0)
            konto->fProfilesFetched = true;
        // Throws for any code but 0, so the lines below can rely on a filled list. The same holds
        // for the call that selects the profile.
        FailOSErr(result);
        // With a single profile there is nothing to choose: it is selected here and the page
        // skipped. Holding the option key shows the page even then, and two or more profiles show
        // it in any case.
        if (konto->fProfiles.count == 1 && !TKontoAssistentHandler::OptionKeyHeld()) {
            konto->SetNumValue("skipprofilpanel", 1);
            int32_t verfahren = konto->fVerfahren;
            FailOSErr(assistkernel::MapError(assistkernel::SelectNextProfile(
                konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, verfahren, konto->fProfiles)));
            konto->fVerfahren = static_cast<int16_t>(verfahren);
            return GetTargetPanelID(kAssistentNext);
        }
    } else if (konto->fProfiles.count == 0) {
        FailOSErr(kNoProcedureLeft);
    }
    return -1;
}

// Tells the handler that the page was really shown and not skipped, which decides the later
// failure page. Every profile gets exactly one popup item in the order of the list, because
// DoPanelAction reads item n as codes[n-1].
void TProfilAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    fChosenByUser = false;
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    konto->SetNumValue("showprofilpanel", 1);
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(kProfilePopup))) {
        popup->DeleteAllItems();
        for (uint16_t i = 0; i < konto->fProfiles.count && i < assistkernel::ProfileList::kCapacity; ++i) {
            const int16_t code = static_cast<int16_t>(konto->fProfiles.codes[i]);
            const std::string name = VerfahrenText(code);
            // A code without a known name is shown as its number instead of being left out; a
            // skipped item would shift all positions after it.
            popup->AppendItem(name.empty() ? std::to_string(code) : name);
        }
        if (konto->fProfiles.count > 0)
            popup->SetCurrentItem(1, true);
        ActivateView(popup, false);
    }
    // Without a profile the action could not select one, so the Next button of the assistant's
    // window is disabled too.
    if (konto->fProfiles.count == 0) {
        ActivateView(FindSubView(kOwnProfile), false);
        if (TWindow* window = konto->AssistentWindow())
            ActivateView(window->FindSubView(kAssistentNext), false);
    }
}

void TProfilAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    const uint32_t id = SourceID(source);
    if (id == kProfilePopup && eventNumber == kPopupEvent) {
        // Marks a choice made by hand. Without the mark DoPanelAction leaves the whole list to
        // SelectNextProfile.
        fChosenByUser = true;
    } else if (id == kOwnProfile && eventNumber == kButtonEvent) {
        const bool own = IsChecked(this, kOwnProfile);
        auto* popup = dynamic_cast<TPopup*>(FindSubView(kProfilePopup));
        if (!own) {
            if (popup != nullptr)
                popup->SetCurrentItem(1, true);
            fChosenByUser = false;
        }
        ActivateView(popup, own);
    }
    TAssistentPanel::DoEvent(source, eventNumber);
}

int32_t TProfilAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Switching the medium writes it: Next only.
    if (!forward || konto == nullptr)
        return 0;
    auto* popup = dynamic_cast<TPopup*>(FindSubView(kProfilePopup));
    if (fChosenByUser && popup != nullptr) {
        const int16_t item = popup->GetCurrentItem();
        if (item >= 1 && item <= konto->fProfiles.count) {
            const uint16_t chosen = konto->fProfiles.codes[item - 1];
            // The list is reduced to the user's choice, so that SelectNextProfile has no other
            // candidate. With three codes and item 2 chosen, codes[1] becomes the only entry. The
            // code is copied out first because the assignment clears the list.
            konto->fProfiles = {};
            konto->fProfiles.count = 1;
            konto->fProfiles.codes[0] = chosen;
        }
    }
    // The kernel writes a 32-bit value while the handler's field has 16 bits, hence the local
    // copy. It also keeps the old procedure in the handler when the call fails.
    int32_t verfahren = konto->fVerfahren;
    const int32_t result = assistkernel::MapError(assistkernel::SelectNextProfile(
        konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, verfahren, konto->fProfiles));
    if (result == 0)
        konto->fVerfahren = static_cast<int16_t>(verfahren);
    return result;
}

// ---- the access data and the loop's failure pages

void TShowZugangPanel::DidShow()
{
    // Shows the known access data on pages that have places for it. A bank code of 0 means there
    // is no access yet, and the views are then left as they were laid out.
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr || konto->fBLZ == 0)
        return;
    struct Pair {
        uint32_t label, field;
        std::string text;
    };
    const Pair pairs[] = {{ui::FourCC("sBLZ"), kBLZField, BLZToDisplayStr(konto->fBLZ)},
                          {ui::FourCC("sBEN"), kUserField, konto->fBenutzerkennung},
                          {ui::FourCC("sKDI"), kKundeField, konto->fKundenID},
                          {ui::FourCC("sIP "), kAddressField, konto->fServerAddress}};
    for (const Pair& pair : pairs) {
        TView* label = FindSubView(pair.label);
        TView* field = FindSubView(pair.field);
        // Label and field are shown only as a pair, so a page that has just one of them gets
        // neither a bare label nor a value without a caption.
        if (label == nullptr || field == nullptr)
            continue;
        label->Show(true, true);
        field->Show(true, true);
        SetPanelText(this, pair.field, pair.text);
    }
}

// Sorts failures before the page appears; -1 lets this page show. Errors other than -50 go to the
// general page. With -50, the state of the profile list decides whether another procedure can
// still be tried.
int16_t TProfilLoopFailurePanel::RedirectPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (direction != kAssistentFailureRedirect || konto == nullptr)
        return -1;
    bool shown = false;
    if (!konto->GetBoolValue("showprofilpanel", shown))
        shown = false;
    int32_t error = kStoredElsewhere;
    if (!konto->GetNumValue(kAssistentErrorKey, error))
        error = kStoredElsewhere;
    if (error != kStoredElsewhere)
        return assistpanel::kGeneralFailure;
    if (!konto->fProfilesFetched) {
        // Leaves the failed procedure for TProfilAssistentPanel, whose first search for profiles
        // takes it into account.
        konto->SetNumValue("failedverfahren", konto->fVerfahren);
        return -1;
    }
    // All candidates are used up. Which page says so depends on whether the user had seen the
    // profile page; the subclass for the synchronisation supplies its own two pages.
    if (konto->fProfiles.count == 0)
        return shown ? NoProfileLeftShownPanelID() : NoProfileLeftPanelID();
    return -1;
}

// Reached when the profile page had been skipped, while the second method serves the case in which
// it was shown.
int16_t TProfilLoopFailurePanel::NoProfileLeftPanelID() { return assistpanel::kNoProfileLeft; }
int16_t TProfilLoopFailurePanel::NoProfileLeftShownPanelID() { return assistpanel::kGeneralFailure; }
int16_t TProfilLoopSynchFailurePanel::NoProfileLeftPanelID() { return assistpanel::kSynchNoProfileLeft; }
int16_t TProfilLoopSynchFailurePanel::NoProfileLeftShownPanelID() { return assistpanel::kSynchFailure; }

// ---- synchronisation

void TZentavoKontoSynchAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // Prints the letter on request without leaving the page. A failure is thrown by FailOSErr, and
    // the inherited handler is then not called.
    if (SourceID(source) == kIniLetter && eventNumber == kButtonEvent)
        if (TKontoAssistentHandler* konto = KontoOf(this))
            FailOSErr(assistkernel::MapError(assistkernel::PrintIniLetter(
                konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren)));
    TBaseIPAssistentPanel::DoEvent(source, eventNumber);
}

int32_t TZentavoKontoSynchAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The synchronisation talks to the bank: Next only.
    if (!forward || konto == nullptr)
        return 0;
    int32_t result = assistkernel::MapError(assistkernel::Synchronize(konto->fHBCIVersion, konto->GetBLZText(),
                                                                      konto->fBenutzerkennung, konto->fKundenID,
                                                                      konto->fVerfahren, konto->fServerAddress));
    // If the bank reported changed access data, the failure of the synchronisation itself no
    // longer counts. With result -50 and a change, the method returns 0, the assistant takes the
    // Next direction and GetTargetPanelID leads to kZugangChanged.
    if (konto->TakeZugangChange(false)) {
        fZugangChanged = true;
        result = 0;
    }
    return result;
}

// A -50 means the bank refused or the dialog failed and has a page of its own; network errors are
// left to the inherited method.
int16_t TZentavoKontoSynchAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentFailure && FailureCode(this) == kStoredElsewhere)
        return assistpanel::kSynchFailure;
    if (direction == kAssistentNext && fZugangChanged)
        return assistpanel::kZugangChanged;
    return TBaseIPAssistentPanel::GetTargetPanelID(direction);
}

int16_t TProfilLoopKontoSynchAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext)
        return fZugangChanged ? assistpanel::kZugangChanged : TBaseIPAssistentPanel::GetTargetPanelID(direction);
    // Only the page's own wiring texts, the failure page the assistant's.
    return TAssistentPanel::GetTargetPanelID(direction);
}

// Disables the kind of synchronisation that the procedure cannot use: "SKID" for DDV cards and
// "SSID" for PIN/TAN. Other procedures keep all choices.
void TSynchZugangAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    if (assistkernel::IsDDVProcedure(konto->fVerfahren))
        ActivateView(FindSubView(ui::FourCC("SKID")), false);
    else if (assistkernel::IsPINTANProcedure(konto->fVerfahren))
        ActivateView(FindSubView(ui::FourCC("SSID")), false);
}

int16_t TSynchZugangAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentNext)
        if (const int16_t next = SynchKindPanel(ChosenRadio(this, kChoiceCluster)); next != -1)
            return next;
    return TAssistentPanel::GetTargetPanelID(direction);
}

// ---- key media

namespace {

// These codes come back from the kernel through MapError. Each of them has its own follow-up page
// or retry, so they are compared only after the mapping.
constexpr int32_t kNoBankSignatureKey = -32507;
constexpr int32_t kBankKeysInactive = -32506;
constexpr int32_t kMediumNotFound = -32504;
constexpr int32_t kProcedureRefused = -50;
constexpr int32_t kStageKeyFile = 30;
constexpr int32_t kStageBankKeys = 50;
constexpr int32_t kStageOwnKeysSent = 60;
constexpr int32_t kStageIniLetter = 70;
// The seed page asks for more moves than this number, so 51 of them are needed.
constexpr int16_t kSeedMovesNeeded = 50;
constexpr int16_t kSeedMoveEvent = 1;
// The target codes of a medium change. 150 is the same family code that MediumFamilyPanel sets for
// a new key file.
constexpr int16_t kKeyFileTarget = 150;
constexpr int16_t kCardTarget = 250;

// Identifiers need to be unique only within one page: "NEW " is also the start-anew button of the
// first page, and "cntl" is both the list controls there and the seed area here.
constexpr uint32_t kNewKeyFile = ui::FourCC("NEW ");
constexpr uint32_t kOldKeyFile = ui::FourCC("OLD ");
constexpr uint32_t kPassword = ui::FourCC("PIN1");
constexpr uint32_t kRepetition = ui::FourCC("PIN2");
constexpr uint32_t kPasswordLabel = ui::FourCC("sPN1");
constexpr uint32_t kRepetitionLabel = ui::FourCC("sPN2");
constexpr uint32_t kKeysOverNetwork = ui::FourCC("KTCP");
constexpr uint32_t kKeysFromFile = ui::FourCC("KDSK");
constexpr uint32_t kNetworkText = ui::FourCC("sTCP");
constexpr uint32_t kFileText = ui::FourCC("sDSK");
constexpr uint32_t kSeedArea = ui::FourCC("cntl");
constexpr uint32_t kSeedDone = ui::FourCC("sSED");
constexpr uint32_t kDigitsText = ui::FourCC("sDig");
constexpr uint32_t kToKeyFile = ui::FourCC("HBCD");
constexpr uint32_t kToCard = ui::FourCC("HBCC");

// Optional observer called by PanelSecret::Wipe after the bytes have been overwritten, with the
// wiped buffer as its argument.
PanelSecret::Witness gSecretWitness = nullptr;

bool IsOn(TView* panel, uint32_t id)
{
    auto* radio = dynamic_cast<TRadio*>(panel->FindSubView(id));
    return radio != nullptr && radio->IsOn();
}

// A cluster change counts from any source, a button event only from one of the two named buttons.
bool ChoiceChanged(TMAObject* source, int16_t eventNumber, uint32_t first, uint32_t second)
{
    const uint32_t id = SourceID(source);
    return eventNumber == kClusterChanged || ((id == first || id == second) && eventNumber == kButtonEvent);
}

// The Next button lies outside the page, so it is looked up in the assistant's window, or in the
// page's own window when there is no handler.
TView* NextButton(TAssistentPanel* panel)
{
    TKontoAssistentHandler* konto = KontoOf(panel);
    TWindow* window = konto != nullptr ? konto->AssistentWindow() : dynamic_cast<TWindow*>(panel->GetWindow());
    return window != nullptr ? window->FindSubView(kAssistentNext) : nullptr;
}

void ShowRequiredLength(TAssistentPanel* panel)
{
    auto* text = dynamic_cast<TStaticText*>(panel->FindSubView(kDigitsText));
    TKontoAssistentHandler* konto = KontoOf(panel);
    if (text == nullptr || konto == nullptr)
        return;
    std::string shown;
    text->GetText(shown);
    const std::string digits = std::to_string(RequiredSecretLength(konto->fVerfahren));
    // Replaces every "^0" by the number of places, so "^0 digits" becomes "6 digits" for a SECCOS
    // card. The search goes on behind the inserted number, so the text just put in is not scanned
    // again.
    for (size_t at = shown.find("^0"); at != std::string::npos; at = shown.find("^0", at + digits.size()))
        shown.replace(at, 2, digits);
    text->SetText(shown, true);
}

// The own accounts of a bank access, each with its stored records of the
// access, handed to `change`, which may alter both; the records are
// written back.
void ChangeAccountsOfZugang(int32_t bankCode, std::string_view userID,
                            const std::function<void(TEigenkonto&, uint8_t*)>& change)
{
    EachEigenkontoOfZugang(bankCode, userID, [&](TEigenkonto& account) {
        for (ZugangRecordImage& record : ZugangRecordsOfAccount(account.GetID())) {
            // An account can have records for more than one bank; those with another bank code are
            // neither changed nor written back.
            if (GetRecordInt32(record.data(), zugang::kBLZ) != bankCode)
                continue;
            change(account, record.data());
            WriteZugangRecord(record.data(), true);
        }
    });
}

} // namespace

// True for empty text as well, so callers test the length too. The plain comparison accepts only 0
// to 9, independent of the locale and of signed characters.
bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The old content goes first, so a missing field leaves an empty secret and not the previous one.
// The text passes through an ordinary string, which is overwritten here because its destructor
// would not clear the memory.
void PanelSecret::ReadField(TView* panel, uint32_t id)
{
    Wipe();
    auto* field = dynamic_cast<TStaticText*>(panel->FindSubView(id));
    if (field == nullptr)
        return;
    std::string text;
    field->GetText(text);
    Assign(text);
    WipeString(text);
}

// The buffer holds a length byte followed by the characters: "12345" gives 5 in fBytes[0] and the
// text from fBytes[1] on. Longer input is cut to 255, the most that one byte can count. Wiping
// first leaves no tail of a longer earlier secret.
void PanelSecret::Assign(std::string_view text)
{
    Wipe();
    const size_t length = std::min<size_t>(text.size(), 255);
    fBytes[0] = static_cast<uint8_t>(length);
    std::copy_n(text.data(), length, fBytes.begin() + 1);
}

void PanelSecret::Wipe()
{
    WipeBuffer(fBytes.data(), fBytes.size());
    if (gSecretWitness != nullptr)
        gSecretWitness(fBytes);
}

void PanelSecret::SetWitness(Witness witness) { gSecretWitness = witness; }

// Returns the number of the alert to show, or 0 if all is well. The empty test comes before the
// comparison, since two empty fields are equal and would otherwise pass.
int16_t CheckPasswordPair(TView* panel)
{
    PanelSecret password, repetition;
    password.ReadField(panel, kPassword);
    repetition.ReadField(panel, kRepetition);
    if (password.Empty())
        return kNoPassword;
    return password == repetition ? 0 : kPasswordsDiffer;
}

void ClearPasswordField(TView* panel, uint32_t id)
{
    auto* field = dynamic_cast<TStaticText*>(panel->FindSubView(id));
    if (field == nullptr)
        return;
    // Setting an empty text need not overwrite the old characters in memory, so they are wiped in
    // place before the field is emptied.
    if (field->fText.has_value())
        WipeString(*field->fText);
    field->SetText("", true);
}

// The number that ShowRequiredLength puts into the page text: 8 for key files, 6 for SECCOS cards,
// 5 for the rest. CheckNewMediumSecret does its own tests and does not use it.
int32_t RequiredSecretLength(int32_t verfahren)
{
    if (assistkernel::IsRDHFileProcedure(verfahren))
        return 8;
    return assistkernel::IsSECCOSProcedure(verfahren) ? 6 : 5;
}

// Tests in the order empty, different, wrong form, and returns the first alert that fits. "12345"
// typed twice is refused for a SECCOS card and accepted for an RDH card; "12a45" fails for both.
int16_t CheckNewMediumSecret(int32_t verfahren, std::string_view secret, std::string_view repetition)
{
    if (secret.empty())
        return kNoPassword;
    if (secret != repetition)
        return kPasswordsDiffer;
    if (assistkernel::IsSECCOSProcedure(verfahren) && (secret.size() != 6 || !AllDigits(secret)))
        return kSECCOSPinNotSixDigits;
    if (assistkernel::IsRDHChipCardProcedure(verfahren) && (secret.size() != 5 || !AllDigits(secret)))
        return kCardPinNotFiveDigits;
    // The kernel checks a key file's password itself.
    return 0;
}

// Changes the account objects in memory together with their stored records. Updating only one side
// would let the two disagree about the procedure.
void SetVerfahrenOfZugang(int32_t bankCode, std::string_view userID, int32_t verfahren)
{
    ChangeAccountsOfZugang(bankCode, userID, [verfahren](TEigenkonto& account, uint8_t* record) {
        account.fVerfahren = static_cast<int16_t>(verfahren);
        PutRecordInt32(record, zugang::kVerfahren, verfahren);
    });
}

// Address and version are changed in one pass, in the account and in its record. The address is
// cut to 255 characters, the width of the scrambled field in the record.
void SetAdresseOfZugang(int32_t bankCode, std::string_view userID, std::string_view address, int32_t version)
{
    const std::string text(address.substr(0, 255));
    ChangeAccountsOfZugang(bankCode, userID, [&text, version](TEigenkonto& account, uint8_t* record) {
        account.fZugangAdresse = text;
        account.fHBCIVersion = version;
        recordtext::PutScrambled(record, zugang::kAdresse, 255, text);
        PutRecordInt32(record, zugang::kHBCIVersion, version);
    });
}

bool TSeedKeyMouseArea::WantsCursorTracking() { return true; }

// The handler for mouse moves is added after the inherited ones and only if the view really
// exists; otherwise the inherited status is returned.
ui::OSStatus TSeedKeyMouseArea::InstallViewEventHandlers()
{
    const ui::OSStatus status = TView::InstallViewEventHandlers();
    ui::HIViewRef view = GetHIView();
    if (status != ui::noErr || view == nullptr)
        return status;
    static const ui::EventTypeSpec kMoves[] = {{ui::kEventClassMouse, ui::kEventMouseMoved}};
    // The whole view is the area: the moves are reported from the start,
    // not only once its bounds change.
    UpdateTrackingArea();
    return AddEventTypes(ui::HIViewGetEventTarget(view), 1, kMoves);
}

ui::OSStatus TSeedKeyMouseArea::HandleViewEvent(uint32_t eventClass, uint32_t kind, int16_t& afterEventRequest,
                                                const ui::EventRef& event, ui::EventHandlerCallRef callRef)
{
    if (eventClass == ui::kEventClassMouse && kind == ui::kEventMouseMoved) {
        // The move becomes an ordinary view event with this view as its source, so
        // TKontoSeedKeyAssistentPanel can recognise it by the identifier "cntl". Returning noErr
        // marks the system event as handled.
        DoEvent(this, kSeedMoveEvent);
        return ui::noErr;
    }
    return TView::HandleViewEvent(eventClass, kind, afterEventRequest, event, callRef);
}

// -- the key file

void TKontoDiskAssistentPanel::Free()
{
    // The fields must be cleared while they still exist, that is before the inherited Free takes
    // down the page with its subviews.
    ClearPasswordField(this, kPassword);
    ClearPasswordField(this, kRepetition);
    TAssistentPanel::Free();
}

void TKontoDiskAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    ShowPasswordFields();
}

// Password fields are offered only for a new key file. For an existing one they are cleared before
// they are hidden, so no typed password stays behind unseen.
void TKontoDiskAssistentPanel::ShowPasswordFields()
{
    const bool newFile = IsOn(this, kNewKeyFile);
    ShowView(FindSubView(kPasswordLabel), newFile);
    ShowView(FindSubView(kRepetitionLabel), newFile);
    for (const uint32_t id : {kPassword, kRepetition}) {
        TView* field = FindSubView(id);
        if (field == nullptr || newFile)
            continue;
        ClearPasswordField(this, id);
        // The focus must leave a field that is about to be hidden; otherwise further typing would
        // go into an invisible field.
        if (field->IsTarget())
            if (TView* window = GetWindow())
                window->SelectNextTarget(false);
    }
    ShowView(FindSubView(kPassword), newFile);
    ShowView(FindSubView(kRepetition), newFile);
    if (newFile)
        if (TView* field = FindSubView(kPassword))
            field->TakeTarget();
}

void TKontoDiskAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    if (ChoiceChanged(source, eventNumber, kNewKeyFile, kOldKeyFile))
        ShowPasswordFields();
    TAssistentPanel::DoEvent(source, eventNumber);
}

// Only a new key file needs the two matching passwords. For an existing file the fields are hidden
// and not tested.
bool TKontoDiskAssistentPanel::CanLeave(uint32_t direction)
{
    if (direction != kAssistentCancel && IsOn(this, kNewKeyFile))
        if (const int16_t alert = CheckPasswordPair(this); alert != 0) {
            ShowPanelAlert(alert);
            return false;
        }
    return TAssistentPanel::CanLeave(direction);
}

// Either creates a key file and picks a profile for it, or takes an existing file. The stage is
// saved only when every step has succeeded: 30 after creating, 70 after finding usable bank keys
// in an old file.
int32_t TKontoDiskAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Making the file and dropping the alias change the medium: Next only.
    if (!forward || konto == nullptr)
        return 0;
    const std::string bank = konto->GetBLZText();
    if (IsOn(this, kNewKeyFile)) {
        PanelSecret password;
        password.ReadField(this, kPassword);
        int32_t result = assistkernel::MapError(
            assistkernel::CreateKeyFile(bank, konto->fBenutzerkennung, konto->fVerfahren, password.Span()));
        // The family code names no profile the bank could be asked with: the
        // new file's preferred profile is taken, the others stay for the
        // bank-key page to try when the bank refuses it.
        if (result == 0 && konto->fVerfahren == kKeyFileTarget) {
            result = assistkernel::MapError(assistkernel::GetSecurityProfiles(
                konto->fHBCIVersion, bank, konto->fBenutzerkennung, konto->fVerfahren, konto->fProfiles, false, 0));
            if (result == 0) {
                konto->fProfilesFetched = true;
                int32_t verfahren = konto->fVerfahren;
                // An empty list is turned into an error at once, since SelectNextProfile would
                // have nothing to choose from and the family code 150 would stay in place.
                result = konto->fProfiles.count == 0
                             ? kNoProcedureLeft
                             : assistkernel::MapError(assistkernel::SelectNextProfile(
                                   konto->fHBCIVersion, bank, konto->fBenutzerkennung, verfahren, konto->fProfiles));
                if (result == 0)
                    konto->fVerfahren = static_cast<int16_t>(verfahren);
            }
        }
        if (result == 0)
            konto->SaveZugangStage(kStageKeyFile);
        return result;
    }
    // The alias goes first, and the check of the bank keys that follows runs only if this worked.
    int32_t result =
        assistkernel::MapError(assistkernel::DeleteKeyAlias(bank, konto->fBenutzerkennung, konto->fVerfahren));
    if (result == 0)
        result = assistkernel::MapError(
            assistkernel::CheckBankKeys(bank, konto->fBenutzerkennung, konto->fVerfahren));
    if (result == 0)
        konto->SaveZugangStage(kStageIniLetter);
    return result;
}

// The kernel's code tells how complete the old file is: without the bank's signature key the
// set-up resumes at stage 30, with inactive keys at stage 50. A usable old file skips the key
// pages and goes to the page for stage 70.
int16_t TKontoDiskAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto != nullptr && direction == kAssistentFailure) {
        switch (FailureCode(this)) {
        case kNoBankSignatureKey: return konto->GetStagePanelID(kStageKeyFile);
        case kBankKeysInactive: return konto->GetStagePanelID(kStageBankKeys);
        case kMediumNotFound: return assistpanel::kGeneralFailure;
        default: break;
        }
    }
    if (konto != nullptr && direction == kAssistentNext && IsOn(this, kOldKeyFile))
        return konto->GetStagePanelID(kStageIniLetter);
    return TAssistentPanel::GetTargetPanelID(direction);
}

// -- the bank's keys

void TBankKeyAssistentPanel::DidShow()
{
    TBaseIPAssistentPanel::DidShow();
    ShowExplanations();
}

// Each of the two ways to get the keys has its own explanation, and only that of the chosen way is
// visible. When neither is chosen, both are hidden.
void TBankKeyAssistentPanel::ShowExplanations()
{
    ShowView(FindSubView(kNetworkText), IsOn(this, kKeysOverNetwork));
    ShowView(FindSubView(kFileText), IsOn(this, kKeysFromFile));
}

void TBankKeyAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    if (ChoiceChanged(source, eventNumber, kKeysOverNetwork, kKeysFromFile))
        ShowExplanations();
    TBaseIPAssistentPanel::DoEvent(source, eventNumber);
}

// Gets the bank's keys over the network, from a file, or, when neither radio button is on, only
// checks those on the medium.
int32_t TBankKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Asking the bank and storing its keys: Next only.
    if (!forward || konto == nullptr)
        return 0;
    const std::string bank = konto->GetBLZText();
    int32_t result = 0;
    if (IsOn(this, kKeysOverNetwork)) {
        // The loop has no counter: it ends with an answer that is not one of the three refusals,
        // with an empty profile list or with a failed switch. If the first procedure is refused
        // with -50 and the next one gets 0, the page succeeds with the second, which is then in
        // the handler.
        for (;;) {
            result = assistkernel::MapError(assistkernel::RequestBankKeys(konto->fHBCIVersion, bank,
                                                                          konto->fBenutzerkennung, konto->fKundenID,
                                                                          konto->fVerfahren, konto->fServerAddress));
            const bool refused = result == kProcedureRefused || result == kNoBankSignatureKey ||
                                 result == kNoProcedureLeft;
            if (!refused || konto->fProfiles.count == 0)
                break;
            // The bank refused this procedure: the next candidate of the
            // medium's profiles, on the same page.
            int32_t verfahren = konto->fVerfahren;
            const int32_t switched = assistkernel::MapError(assistkernel::SelectNextProfile(
                konto->fHBCIVersion, bank, konto->fBenutzerkennung, verfahren, konto->fProfiles));
            if (switched != 0) {
                // The code of the failed switch replaces the bank's refusal, so the failure page
                // is chosen by the later error.
                result = switched;
                break;
            }
            konto->fVerfahren = static_cast<int16_t>(verfahren);
        }
    } else if (IsOn(this, kKeysFromFile)) {
        result = assistkernel::MapError(
            assistkernel::ImportBankKeys(bank, konto->fBenutzerkennung, konto->fVerfahren));
    } else {
        result = assistkernel::MapError(
            assistkernel::CheckBankKeys(bank, konto->fBenutzerkennung, konto->fVerfahren));
        // When the keys are only checked, inactive ones are enough for this page and count as
        // success.
        if (result == kBankKeysInactive)
            result = 0;
    }
    // Notes this page as the one that last obtained the bank keys, under a key that other pages
    // can read from the handler.
    if (result == 0)
        konto->SetNumValue("ChangedZugangBankKeyPanel", fPanelID);
    return result;
}

// A missing signature key gets its own page; the network errors are left to the inherited method.
int16_t TBankKeyAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    if (direction == kAssistentFailure && FailureCode(this) == kNoBankSignatureKey)
        return assistpanel::kMissingBankKeysPage;
    return TBaseIPAssistentPanel::GetTargetPanelID(direction);
}

// The base class does the work but records no progress, so it can serve outside the set-up too.
// The test of `forward` matters because the base class returns 0 for Previous as well, which must
// not save stage 50.
int32_t TKontoBankKeyAssistentPanel::DoPanelAction(bool forward)
{
    const int32_t result = TBankKeyAssistentPanel::DoPanelAction(forward);
    if (forward && result == 0)
        if (TKontoAssistentHandler* konto = KontoOf(this))
            konto->SaveZugangStage(kStageBankKeys);
    return result;
}

// -- the customer's keys

void TKontoSeedKeyAssistentPanel::DidShow()
{
    // Every visit starts counting again, with Next disabled until enough moves have been made.
    TAssistentPanel::DidShow();
    fEventCount = 0;
    ActivateView(NextButton(this), false);
    ShowView(FindSubView(kSeedDone), false);
}

void TKontoSeedKeyAssistentPanel::DoEvent(TMAObject* source, int16_t eventNumber)
{
    // The counter stops at 51: the 50th move makes it 50, which is not yet enough, and the 51st
    // enables Next and shows the text. The bound in this test makes that happen once per visit and
    // keeps the 16-bit counter from overflowing.
    if (eventNumber == kSeedMoveEvent && SourceID(source) == kSeedArea && fEventCount <= kSeedMovesNeeded) {
        ++fEventCount;
        if (fEventCount > kSeedMovesNeeded) {
            ActivateView(NextButton(this), true);
            ShowView(FindSubView(kSeedDone), true);
        }
    }
    TAssistentPanel::DoEvent(source, eventNumber);
}

int32_t TKontoSeedKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // New keys replace the medium's: Next only.
    if (!forward || konto == nullptr)
        return 0;
    const int16_t count = fEventCount;
    assistkernel::AddEntropy(&count, sizeof count);
    return assistkernel::MapError(assistkernel::GenerateUserKeys(konto->fHBCIVersion, konto->GetBLZText(),
                                                                 konto->fBenutzerkennung, konto->fVerfahren, true));
}

int32_t TKontoUserKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Sending the keys talks to the bank: Next only.
    if (!forward || konto == nullptr)
        return 0;
    bool iniLetterNeeded = true;
    const int32_t result = assistkernel::MapError(assistkernel::SendUserKeys(
        konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, konto->fKundenID, konto->fVerfahren,
        konto->fServerAddress, false, iniLetterNeeded));
    // Stage 60 is saved only once the bank has accepted the keys. After a failure the page takes
    // the number of the retry page, and the code is still returned.
    if (result == 0)
        konto->SaveZugangStage(kStageOwnKeysSent);
    else
        fPanelID = assistpanel::kOwnKeysRetry;
    return result;
}

int32_t TKontoUserIniBriefAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // Printing is asked for with Next only.
    if (!forward || konto == nullptr)
        return 0;
    // The stage moves to 70 only after the letter has been printed; if that fails, the set-up is
    // resumed from the stage saved before.
    const int32_t result = assistkernel::MapError(assistkernel::PrintIniLetter(
        konto->fHBCIVersion, konto->GetBLZText(), konto->fBenutzerkennung, konto->fVerfahren));
    if (result == 0)
        konto->SaveZugangStage(kStageIniLetter);
    return result;
}

// -- the medium's password

void TChangeMediumKeyAssistentPanel::Free()
{
    // Clears the typed secrets while the fields still exist, as the key-file page does.
    ClearPasswordField(this, kPassword);
    ClearPasswordField(this, kRepetition);
    TAssistentPanel::Free();
}

void TChangeMediumKeyAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    ShowRequiredLength(this);
}

// The inherited check runs first, and its refusal ends the matter without a second alert. Cancel
// is not held up by the secret, nor is a page without a handler.
bool TChangeMediumKeyAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    TKontoAssistentHandler* konto = KontoOf(this);
    if (direction == kAssistentCancel || konto == nullptr)
        return true;
    PanelSecret password, repetition;
    password.ReadField(this, kPassword);
    repetition.ReadField(this, kRepetition);
    const int16_t alert = CheckNewMediumSecret(konto->fVerfahren, password.View(), repetition.View());
    if (alert == 0)
        return true;
    ShowPanelAlert(alert);
    return false;
}

int32_t TChangeMediumKeyAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The medium's secret changes with Next only.
    if (!forward || konto == nullptr)
        return 0;
    PanelSecret password;
    // The secret is read from the field again, because CanLeave keeps no copy of it.
    password.ReadField(this, kPassword);
    return assistkernel::MapError(assistkernel::ChangePassword(konto->GetBLZText(), konto->fBenutzerkennung,
                                                               konto->fVerfahren, password.Span()));
}

void TChangeMediumKeyClass2AssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    ShowRequiredLength(this);
}

// Passes an empty secret to the same kernel call that TChangeMediumKeyAssistentPanel uses with the
// typed one.
int32_t TChangeMediumKeyClass2AssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    // The card's reader asks for the new PIN itself.
    PanelSecret none;
    return assistkernel::MapError(assistkernel::ChangePassword(konto->GetBLZText(), konto->fBenutzerkennung,
                                                               konto->fVerfahren, none.Span()));
}

// -- the move to another medium

int16_t TPreChangeRDHMediumAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    // The next page depends on the old and the new medium. From a key file, a new file leads to
    // 3439 and a card to 3437; from a card, the pages are 3440 and 3438. Without a choice the
    // page's wiring applies.
    TKontoAssistentHandler* konto = KontoOf(this);
    if (direction == kAssistentNext && konto != nullptr) {
        const bool isFile = assistkernel::IsRDHFileProcedure(konto->fVerfahren);
        if (IsOn(this, kToKeyFile))
            return isFile ? 3439 : 3440;
        if (IsOn(this, kToCard))
            return isFile ? 3437 : 3438;
    }
    return TAssistentPanel::GetTargetPanelID(direction);
}

// Writes the flag in both classes, false as well as true, so a value from an earlier run cannot
// survive. TChangeRDHMediumAssistentPanel::DoPanelAction reads it as its `force` argument.
int32_t TPreChangeRDHMediumAssistentPanel::DoPanelAction(bool)
{
    if (TAssistentHandler* handler = GetHandler())
        handler->SetBoolValue("forceProfilWechsel", ForcesProfileChange());
    return 0;
}

bool TPreChangeRDHMediumAssistentPanel::ForcesProfileChange() { return false; }
bool TPreChangeRDHProfilAssistentPanel::ForcesProfileChange() { return true; }

// The fields are set before the inherited set-up runs, so they hold defined values until DidShow
// fills them from the handler.
void TChangeRDHMediumAssistentPanel::InitFromResource(TEvtHandler* document, TView* superview,
                                                      const uint8_t* record, int32_t length, int32_t& position)
{
    fOldHBCIVersion = 0;
    fOldIsKeyFile = false;
    fNewIsKeyFile = false;
    TAssistentPanel::InitFromResource(document, superview, record, length, position);
}

void TChangeRDHMediumAssistentPanel::Free()
{
    ClearPasswordField(this, kPassword);
    ClearPasswordField(this, kRepetition);
    TAssistentPanel::Free();
}

// Records the state before the move. DoPanelAction overwrites version and procedure in the
// handler, and it needs the old version afterwards to see whether the move has changed it.
void TChangeRDHMediumAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    fOldHBCIVersion = konto->fHBCIVersion;
    fOldIsKeyFile = assistkernel::IsRDHFileProcedure(konto->fVerfahren);
    fNewIsKeyFile = assistkernel::IsRDHFileProcedure(TargetProcedure());
}

// From file to file the password is the old file's and is taken from the kernel, and for a move to
// a card none is typed here. So only the way from card to file has the two fields checked.
bool TChangeRDHMediumAssistentPanel::CanLeave(uint32_t direction)
{
    if (!TAssistentPanel::CanLeave(direction))
        return false;
    // Only a new key file of a card access needs a password typed here.
    if (direction == kAssistentCancel || fOldIsKeyFile || !fNewIsKeyFile)
        return true;
    if (const int16_t alert = CheckPasswordPair(this); alert != 0) {
        ShowPanelAlert(alert);
        return false;
    }
    return true;
}

// Moves the keys first and updates the handler, the stored stage and the accounts only after that
// has succeeded, so a refused move leaves all of them as they were. Failures inside are thrown and
// turned into a return code at the end.
int32_t TChangeRDHMediumAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    // The move changes the medium, the stored access and the accounts:
    // Next only.
    if (!forward || konto == nullptr)
        return 0;
    try {
        bool force = false;
        if (!konto->GetBoolValue("forceProfilWechsel", force))
            force = false;
        const int16_t newProcedure = TargetProcedure();
        const std::string bank = konto->GetBLZText();
        PanelSecret password;
        // The password protects a new key file: taken from the kernel's cache when the old medium
        // is a file, read from the page when it is a card. For a new card it stays empty.
        if (fNewIsKeyFile) {
            if (fOldIsKeyFile)
                FailOSErr(assistkernel::MapError(assistkernel::GetCachedPassword(
                    bank, konto->fBenutzerkennung, konto->fVerfahren, password.Span())));
            else
                password.ReadField(this, kPassword);
        }
        // The kernel may settle on another procedure or version than asked for, so both are
        // returned through these variables, which start with the old values.
        int32_t resultProcedure = konto->fVerfahren;
        int32_t resultVersion = fOldHBCIVersion;
        const int32_t moved = assistkernel::MapError(assistkernel::ChangeRDHMedium(
            fOldHBCIVersion, bank, konto->fBenutzerkennung, konto->fKundenID, konto->fVerfahren, newProcedure,
            konto->fServerAddress, password.Span(), force, resultProcedure, resultVersion));
        // Wiped before the result is looked at, because FailOSErr leaves this block when the move
        // has failed.
        password.Wipe();
        FailOSErr(moved);
        konto->fHBCIVersion = resultVersion;
        konto->fVerfahren = static_cast<int16_t>(resultProcedure);
        konto->SaveZugangStage(kStageFinished);
        SetVerfahrenOfZugang(konto->fBLZ, konto->fBenutzerkennung, resultProcedure);
        // If the move turned version 220 into 300, for example, the accounts also get the new
        // version along with the address, and kVersionChanged is shown next. With the version
        // unchanged neither happens.
        if (resultVersion != fOldHBCIVersion) {
            SetAdresseOfZugang(konto->fBLZ, konto->fBenutzerkennung, konto->fServerAddress, resultVersion);
            fNextPanelOverride = assistpanel::kVersionChanged;
        }
        return 0;
    } catch (...) {
        const int32_t error = CaughtFailure(std::current_exception()).error;
        // A silent failure is no success either.
        return error != 0 ? error : 11;
    }
}

// The medium this page moves to; the card subclass overrides it with 250, and everything else is
// shared.
int16_t TChangeRDHMediumAssistentPanel::TargetProcedure() { return kKeyFileTarget; }
int16_t TChangeRDHMediumAssistentPanelCard::TargetProcedure() { return kCardTarget; }

// ---- start

void InitUZentavoAssistent()
{
    // The data-centre servers are a setting of the installation.
    if (gPreferences != nullptr) {
        // Splits the setting at commas, trims blanks and drops empty parts, so "a, b,," gives "a"
        // and "b". Without preferences the list is not touched.
        std::vector<std::string> suffixes;
        const std::string setting = gPreferences->GetString("ZVRechenzentrumServer", "");
        size_t start = 0;
        while (start <= setting.size()) {
            // The last part has no comma after it. The minimum then gives the end of the text, and
            // the step to one past it ends the loop.
            const size_t comma = std::min(setting.find(',', start), setting.size());
            std::string part = setting.substr(start, comma - start);
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            if (!part.empty())
                suffixes.push_back(part);
            start = comma + 1;
        }
        SetDataCentreSuffixes(std::move(suffixes));
    }
    // In the order of the unit's classes; those of later pages register as
    // they come.
    RegisterClassName(TBaseIPAssistentPanel::ClassRef());
    // Resources name their page classes as text, so a class has to be registered before the
    // assistant builds a page of that kind. A class missing here would compile but could not be
    // created from its resource.
    RegisterClassName(TIPAndVersionAssistentPanel::ClassRef());
    RegisterClassName(TItemListKontoAssistentPanel::ClassRef());
    RegisterClassName(TKontoChooseKontoAssistentPanel::ClassRef());
    RegisterClassName(TKontoOnlineAssistentPanel::ClassRef());
    RegisterClassName(TKontoBLZAssistentPanel::ClassRef());
    RegisterClassName(TKontoAssistentNameBLZNumber::ClassRef());
    RegisterClassName(TKontoAssistentBLZNumber::ClassRef());
    RegisterClassName(TIPAddressPanel::ClassRef());
    RegisterClassName(TZentavoKontoSynchAssistentPanel::ClassRef());
    RegisterClassName(TChipcardAssistentPanel::ClassRef());
    RegisterClassName(TWhichChipcardAssistentPanel::ClassRef());
    RegisterClassName(TKontoHBCIVersionAssistentPanel::ClassRef());
    RegisterClassName(TSynchZugangAssistentPanel::ClassRef());
    RegisterClassName(TKontoAllEKCloseAssistentPanel::ClassRef());
    RegisterClassName(TRestartAssistentPanel::ClassRef());
    RegisterClassName(THBCIBenutzerkennungText::ClassRef());
    RegisterClassName(THBCIKundenIDText::ClassRef());
    RegisterClassName(TRadioButtonAssistentPanel::ClassRef());
    RegisterClassName(TProfilLoopFailurePanel::ClassRef());
    RegisterClassName(TProfilLoopSynchFailurePanel::ClassRef());
    // The administration pages are of this unit too.
    InitUZentavoAssistentAdmin();
    RegisterClassName(TProfilLoopKontoSynchAssistentPanel::ClassRef());
    RegisterClassName(TShowZugangPanel::ClassRef());
    RegisterClassName(TKontoDiskAssistentPanel::ClassRef());
    RegisterClassName(TBankKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoBankKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoSeedKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoUserKeyAssistentPanel::ClassRef());
    RegisterClassName(TKontoUserIniBriefAssistentPanel::ClassRef());
    RegisterClassName(TSeedKeyMouseArea::ClassRef());
    RegisterClassName(TChangeMediumKeyAssistentPanel::ClassRef());
    RegisterClassName(TChangeMediumKeyClass2AssistentPanel::ClassRef());
    RegisterClassName(TPreChangeRDHMediumAssistentPanel::ClassRef());
    RegisterClassName(TPreChangeRDHProfilAssistentPanel::ClassRef());
    RegisterClassName(TChangeRDHMediumAssistentPanel::ClassRef());
    RegisterClassName(TChangeRDHMediumAssistentPanelCard::ClassRef());
    // The pages' lists of stored accesses (a second registration is none).
    RegisterClassName(TItemListView::ClassRef());
    // The profile page is no class of the unit's list but is built from the
    // resources all the same.
    RegisterClassName(TProfilAssistentPanel::ClassRef());
    // The pages of the user parameter data's accounts and the synchronisation.
    InitUZentavoAssistentUPD();
    // The chip-card pages.
    InitUZentavoAssistentDDV();
    // The card pages live in units of their own and register themselves through these calls.
    InitUZentavoAssistentRDH();
    InitUZentavoAssistentSECCOS();
}
