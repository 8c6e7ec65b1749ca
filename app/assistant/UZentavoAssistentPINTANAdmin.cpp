/*
 * Runs the PIN/TAN task page of the wizard and the order pages it leads to. When the task page
 * appears, the procedure number decides which task buttons are shown, dimmed or hidden; on Next,
 * the selected radio button decides the following page and any work done first. The decisions are
 * free functions that get kernel answers through callbacks, while the panels supply those
 * callbacks from the TKontoAssistentHandler they share. Order pages send their request through the
 * assistant kernel and return its mapped result, 0 meaning nothing went wrong. The fetched TAN
 * information is a handle with a single owner, passed from the request page to the display page
 * and then to its text view.
 */
#include "UZentavoAssistentPINTANAdmin.h"

#include <algorithm>
#include <string>

#include "UAssistentKernelPINTANAdmin.h"
#include "UButtons.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIOutputHandler.h"
#include "UKontoAssistentHandler.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UZentavoAssistentPINTAN.h"

// Each class here pairs with an MA_DECLARE_CLASS in the header and a RegisterClassName call in
// InitUZentavoAssistentPINTANAdmin; a new page needs all three.
MA_DEFINE_CLASS(TPINTANAdminAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANListenAnforderungAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANListenInfoAnforderungAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANListenInfosAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANListenFreischaltenAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANListenSperrenAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANPINSperrenAssistentPanel, TAssistentPanel)
MA_DEFINE_CLASS(TPINTANPINSperreAufhebenAssistentPanel, TAssistentPanel)

namespace {

using ui::FourCC;

// These identifiers are looked up with FindSubView, so they must agree with the view identifiers
// in the page resources. Apart from the info view, a lookup that finds nothing is tolerated.
constexpr uint32_t kPINTANTaskCluster = FourCC("onln");
constexpr uint32_t kPINTANDeleteOldList = FourCC("DELT");
constexpr uint32_t kPINTANLockNumber = FourCC("BLOC");
constexpr uint32_t kPINTANLockNumberLabel = FourCC("sBLC");
constexpr uint32_t kPINTANLockNumberHint = FourCC("sINF");
constexpr uint32_t kPINTANInfoView = FourCC("TANs");

// Returns the identifier of the selected radio button, which doubles as the task code. Without a
// cluster the result is 0, which matches no task: GetTargetPanelID then falls back to the base
// class and DoPanelAction does nothing.
uint32_t AdminChosenTask(TView* panel)
{
    auto* cluster = dynamic_cast<TCluster*>(panel->FindSubView(kPINTANTaskCluster));
    return cluster != nullptr ? cluster->GetSelectedRadio() : 0;
}

void PINTANSetTaskState(TView* panel, uint32_t id, bool visible, bool enabled)
{
    // A page may lack a button that the procedure's lists name; it is skipped.
    TView* button = panel->FindSubView(id);
    if (button == nullptr)
        return;
    button->SetViewEnabled(enabled, false);
    button->Activate(enabled);
    button->Show(visible, true);
}

// One order page's work: the order with the assistant's access, on Next
// only, its result mapped.
template <typename Order>
int32_t RunPINTANOrder(TAssistentPanel* panel, bool forward, Order order)
{
    if (!forward)
        return 0;
    // Without a handler the order is not sent and the page still reports 0. The check has to come
    // before PINTANZugangOf, which is given the dereferenced pointer.
    TKontoAssistentHandler* konto = KontoOf(panel);
    if (konto == nullptr)
        return 0;
    return assistkernel::MapError(order(PINTANZugangOf(*konto)));
}

} // namespace

// ---- decisions

bool KeepsNoTANLists(int16_t procedure) { return procedure == 32 || procedure == 40 || procedure == 41; }

// Builds three disjoint lists of button identifiers, which DidShow applies in the order shown,
// dimmed, hidden. Keep an identifier out of more than one list, or the last one applied wins.
// Example: procedure 41 with a successful canSynchronize gives shown 2VER, BZTM, BKSL, BZTG,
// dimmed CPIN, TANW, ADEL and hidden 1TAN; if canSynchronize is false or unset, BZTG moves to the
// end of dimmed.
PINTANTaskStates DecidePINTANTasks(int16_t procedure, const std::function<bool()>& canSynchronize)
{
    PINTANTaskStates states;
    switch (procedure) {
    case 32:
        states.dimmed = {FourCC("CPIN"), FourCC("TANW"), FourCC("ADEL"), FourCC("1TAN")};
        break;
    case 33:
        states.shown = {FourCC("DPIN")};
        break;
    case 34:
        states.shown = {FourCC("CPIN")};
        break;
    case 35:
        states.shown = {FourCC("CPIN"), FourCC("STBL"), FourCC("STUN")};
        states.dimmed = {FourCC("TANA")};
        states.hidden = {FourCC("TANW"), FourCC("TANF")};
        break;
    case 40:
    case 41: {
        states.shown = {FourCC("2VER"), FourCC("BZTM")};
        if (procedure == 41)
            states.shown.push_back(FourCC("BKSL"));
        // This assignment replaces the whole list, so it must stay ahead of the push_back that may
        // add BZTG to it.
        states.dimmed = {FourCC("CPIN"), FourCC("TANW"), FourCC("ADEL")};
        (canSynchronize && canSynchronize() ? states.shown : states.dimmed).push_back(FourCC("BZTG"));
        states.hidden = {FourCC("1TAN")};
        break;
    }
    case 42:
    case 43:
        states.shown = {FourCC("DPIN"), FourCC("2VER"), FourCC("BZTM")};
        if (procedure == 43)
            states.shown.push_back(FourCC("BKSL"));
        states.hidden = {FourCC("1TAN")};
        break;
    // Other procedures return three empty lists, leaving the buttons as the resource defines them.
    default:
        break;
    }
    return states;
}

// Maps a task code to a page number without touching the kernel itself. An unset query has a fixed
// fallback: no medium name needed, reader class 1, order supported, or the activation page.
// Queries run inside the case that needs them, so choosing one task does not trigger the lookups
// of another.
int16_t PINTANTaskPanel(uint32_t task, int16_t procedure, const PINTANTaskQueries& queries)
{
    using namespace pintanadminpanel;
    // The medium name page takes precedence over the task's own page. For 2VER that means 3573
    // when a name is needed and 3703 otherwise.
    auto mediumNamePage = [&](int16_t otherwise) {
        return queries.needsMediumName && queries.needsMediumName() ? kTANMediumName : otherwise;
    };
    auto jobPage = [&](std::string_view d, std::string_view h, int16_t unsupported, int16_t supported) {
        return queries.panelForJob ? queries.panelForJob(d, h, unsupported, supported) : supported;
    };
    switch (task) {
    case FourCC("1TAN"):
        return kReadTAN;
    case FourCC("2VER"):
        return mediumNamePage(kTwoStepVerfahren);
    case FourCC("ADEL"):
        return 3420;
    case FourCC("BKSL"):
        return kSignatureKeys;
    case FourCC("BZTG"):
        return kGeneratorSynch;
    case FourCC("BZTM"):
        return mediumNamePage(kNoTANMediumName);
    case FourCC("CHVF"):
        return kChangeVerfahren;
    case FourCC("CPIN"): {
        // The reader class is compared before the procedure. Class 1 or lower gives 3418 for every
        // procedure; class 2 gives 3568 for procedure 35 and 3431 for the others.
        const int16_t readerClass = queries.readerClass ? queries.readerClass() : 1;
        if (readerClass > 1)
            return procedure == 35 ? kGeneratorKeypadPIN : 3431;
        return 3418;
    }
    case FourCC("DPIN"):
        return 3417;
    case FourCC("PINC"):
        return jobPage("DKPAE", "HKPAE", kChangePINUnsupported, kChangePIN);
    case FourCC("PINS"):
        return jobPage("DKPSP", "HKPSP", kPINLockUnsupported, kPINLock);
    case FourCC("PINA"):
        return jobPage("DKPSA", "HKPSA", kPINUnlockUnsupported, kPINUnlock);
    case FourCC("STBL"):
        return kGeneratorChangePIN;
    case FourCC("STUN"):
        return kGeneratorTransportPIN;
    case FourCC("TANA"):
        return jobPage("DKTLA", "HKTLA", kTANListOrderUnsupported, kTANListOrder);
    case FourCC("TANF"):
        return queries.activationPanel ? queries.activationPanel() : kTANListActivation;
    case FourCC("TANI"):
        return jobPage("DKTAZ", "HKTAZ", kTANInfoUnsupported, kTANInfoRequest);
    case FourCC("TANS"):
        return jobPage("DKTSP", "HKTSP", kTANListLockUnsupported, kTANListLock);
    case FourCC("TANW"):
        return kTANListCenter;
    // The caller takes -1 as the sign to ask the base class, so no task may use it as a real page
    // number.
    default:
        return -1;
    }
}

// Tests run from cheapest to dearest: bank support, then the procedure, then reading list heads.
// Procedures without lists go straight to the activation page, because there is no head to
// inspect.
int16_t ActivationPanel(bool supported, int16_t procedure,
                        const std::function<int32_t(int32_t, assistkernel::TANListHead&)>& readList)
{
    using namespace pintanadminpanel;
    if (!supported)
        return kActivationUnsupported;
    if (KeepsNoTANLists(procedure))
        return kTANListActivation;
    // The first list that can be read, is not yet activated and has a count above 0 ends the
    // search. Example: list 1 activated and list 2 not activated with count 50 gives 3481; if both
    // are activated, the result is 3483. A failed read counts like a list with nothing to
    // activate.
    for (int32_t list = 1; list <= 2; ++list) {
        // A fresh head for each pass keeps values of list 1 from being judged as those of list 2.
        assistkernel::TANListHead head;
        if (readList(list, head) == 0 && !head.activated && head.count > 0)
            return kTANListActivation;
    }
    return kNoListToActivate;
}

// ---- the task page

void TPINTANAdminAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    // A kernel error while asking about synchronization counts as no, so BZTG is dimmed and the
    // page still opens.
    const PINTANTaskStates states = DecidePINTANTasks(konto->fVerfahren, [konto] {
        bool can = false;
        return assistkernel::CanSynchronizeGenerator(PINTANZugangOf(*konto), can) == 0 && can;
    });
    for (const uint32_t id : states.shown)
        PINTANSetTaskState(this, id, true, true);
    for (const uint32_t id : states.dimmed)
        PINTANSetTaskState(this, id, true, false);
    for (const uint32_t id : states.hidden)
        PINTANSetTaskState(this, id, false, false);
}

// One of the two job codes in the bank's parameter data is enough; the H code is looked up only
// when the D code is not found. With no handler there is nothing to look up, and the unsupported
// page is chosen.
int16_t TPINTANAdminAssistentPanel::ChoosePanelForJob(std::string_view dCode, std::string_view hCode,
                                                      int16_t unsupported, int16_t supported)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return unsupported;
    const std::string blz = konto->GetBLZText();
    return assistkernel::BPDSupportsJob(konto->fHBCIVersion, blz, dCode) ||
                   assistkernel::BPDSupportsJob(konto->fHBCIVersion, blz, hCode)
               ? supported
               : unsupported;
}

int16_t TPINTANAdminAssistentPanel::GetActivationPanelID()
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return pintanadminpanel::kActivationUnsupported;
    const std::string blz = konto->GetBLZText();
    const bool supported = assistkernel::BPDSupportsJob(konto->fHBCIVersion, blz, "DKTLF") ||
                           assistkernel::BPDSupportsJob(konto->fHBCIVersion, blz, "HKTLF");
    // The callback captures locals by reference, which holds because ActivationPanel calls it
    // before returning and does not keep it.
    return ActivationPanel(supported, konto->fVerfahren, [&](int32_t list, assistkernel::TANListHead& head) {
        return assistkernel::GetTANListHead(blz, konto->GetBenutzerkennung(), konto->fVerfahren, list, head);
    });
}

// Handles Next itself and leaves other directions to the base class. Next also ends up there when
// PINTANTaskPanel returns -1, for instance when no task is selected.
int16_t TPINTANAdminAssistentPanel::GetTargetPanelID(uint32_t direction)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (direction != kAssistentNext || konto == nullptr)
        return TAssistentPanel::GetTargetPanelID(direction);
    PINTANTaskQueries queries;
    // A kernel error here reads as no medium name needed, so the wizard continues to the task's
    // own page.
    queries.needsMediumName = [konto] {
        bool needs = false;
        return assistkernel::NeedsTANMediumName(PINTANZugangOf(*konto), needs) == 0 && needs;
    };
    // Two steps: the reader's name is fetched for this access, then its class is looked up by that
    // name. Both results go through FailHBCIError, unlike the medium name query, which turns an
    // error into an answer.
    queries.readerClass = [konto] {
        std::string reader;
        FailHBCIError(assistkernel::CardReaderName(konto->GetBLZText(), konto->GetBenutzerkennung(),
                                                   konto->fVerfahren, reader));
        int16_t readerClass = 0;
        FailHBCIError(assistkernel::CardReaderClass(reader, konto->fVerfahren, readerClass));
        return readerClass;
    };
    // Going through the virtual methods lets a subclass change the page choice without replacing
    // this method.
    queries.panelForJob = [this](std::string_view d, std::string_view h, int16_t unsupported, int16_t supported) {
        return ChoosePanelForJob(d, h, unsupported, supported);
    };
    queries.activationPanel = [this] { return GetActivationPanelID(); };
    const int16_t panel = PINTANTaskPanel(AdminChosenTask(this), konto->fVerfahren, queries);
    return panel != -1 ? panel : TAssistentPanel::GetTargetPanelID(direction);
}

// Does the work of the tasks that need some on this page: ADEL, CPIN, DPIN and 2VER. Other tasks
// return 0 here and leave their work to the page they lead to.
int32_t TPINTANAdminAssistentPanel::DoPanelAction(bool forward)
{
    TKontoAssistentHandler* konto = KontoOf(this);
    if (!forward || konto == nullptr)
        return 0;
    const std::string blz = konto->GetBLZText();
    switch (AdminChosenTask(this)) {
    case FourCC("ADEL"):
        return assistkernel::MapError(
            assistkernel::DeleteKeyAlias(blz, konto->GetBenutzerkennung(), konto->fVerfahren));
    case FourCC("CPIN"):
    case FourCC("DPIN"):
        return assistkernel::MapError(
            assistkernel::AssertMediumReady(blz, konto->GetBenutzerkennung(), konto->fVerfahren));
    case FourCC("2VER"): {
        // The user is asked even when the bank allows one procedure only:
        // the task is the choice itself.
        THBCIOutputHandler* handler = gHBCIOutputHandler;
        // The handler is optional. Its pointer is read once, so the flag is cleared on the same
        // object it was set on.
        if (handler != nullptr)
            handler->SetAlwaysAskVerfahren(true);
        // The result is held back until the flag has been cleared, so that later dialogs do not
        // inherit the forced question.
        const int32_t result = assistkernel::ChooseTANVerfahren(PINTANZugangOf(*konto));
        if (handler != nullptr)
            handler->SetAlwaysAskVerfahren(false);
        return assistkernel::MapError(result);
    }
    default:
        return 0;
    }
}

// ---- the order pages

int32_t TPINTANListenAnforderungAssistentPanel::DoPanelAction(bool forward)
{
    return RunPINTANOrder(this, forward, [](const assistkernel::PINTANZugang& zugang) {
        return assistkernel::OrderTANList(zugang);
    });
}

// Disposes of the text only if no next page has taken it; NewPanelFor clears the field on handing
// over, which prevents a second disposal.
void TPINTANListenInfoAnforderungAssistentPanel::Free()
{
    if (fInfoText != nullptr)
        mm::DisposeHandle(fInfoText);
    fInfoText = nullptr;
    TAssistentPanel::Free();
}

// Fetches into a new handle and swaps it in only after success, so a failed repeat keeps the text
// fetched earlier.
int32_t TPINTANListenInfoAnforderungAssistentPanel::DoPanelAction(bool forward)
{
    if (!forward)
        return 0;
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return 0;
    mm::Handle text = mm::NewHandle(kTANInfoCapacity);
    if (text == nullptr)
        return -108;
    int32_t length = 0;
    // The kernel gets the raw pointer *text, and a relocatable block may move unless locked. The
    // lock must therefore span the whole call.
    mm::HLock(text);
    const int32_t result =
        assistkernel::MapError(assistkernel::GetTANInfo(PINTANZugangOf(*konto), *text, kTANInfoCapacity, length));
    mm::HUnlock(text);
    // The new handle still belongs to this method, so it must be disposed of before the error is
    // returned.
    if (result != 0) {
        mm::DisposeHandle(text);
        return result;
    }
    // Cuts the block to the bytes received, within the capacity: a length of 1200 gives 1200
    // bytes, a negative one 0, and 40000 would give 32767.
    mm::SetHandleSize(text, std::clamp(length, 0, kTANInfoCapacity));
    if (fInfoText != nullptr)
        mm::DisposeHandle(fInfoText);
    fInfoText = text;
    return 0;
}

// Moves the text to the new page if that is the page showing TAN information. For another page
// type, or when the base class returns null, the cast fails and the text stays here.
TAssistentPanel* TPINTANListenInfoAnforderungAssistentPanel::NewPanelFor(uint32_t direction)
{
    TAssistentPanel* panel = TAssistentPanel::NewPanelFor(direction);
    if (auto* infos = dynamic_cast<TPINTANListenInfosAssistentPanel*>(panel); infos != nullptr && fInfoText != nullptr) {
        // The receiving page owns its handle, so a text it already holds is disposed of before
        // being overwritten.
        if (infos->fInfoText != nullptr)
            mm::DisposeHandle(infos->fInfoText);
        infos->fInfoText = fInfoText;
        fInfoText = nullptr;
    }
    return panel;
}

void TPINTANListenInfosAssistentPanel::Free()
{
    if (fInfoText != nullptr)
        mm::DisposeHandle(fInfoText);
    fInfoText = nullptr;
    TAssistentPanel::Free();
}

// Passes the text to the view the first time the page is shown with one. Later calls find
// fInfoText null and leave the view's content alone.
void TPINTANListenInfosAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    if (fInfoText == nullptr)
        return;
    // The view is looked up before the handle is released from the field, so on failure the text
    // still belongs to the page and Free can dispose of it.
    auto* view = dynamic_cast<TTEView*>(FindSubView(kPINTANInfoView));
    if (view == nullptr)
        Failure(-108, 0);
    mm::Handle text = fInfoText;
    // Cleared because the view owns the handle from here on; otherwise Free would dispose of a
    // block the view still uses.
    fInfoText = nullptr;
    view->SetTextHandle(text, true);
    view->Invalidate();
    // The size depends on the text, so this has to follow SetTextHandle.
    view->AdjustSizeToText(true);
}

// A page without the checkbox counts as unchecked, so deletion of the old list is requested only
// by an explicit tick.
int32_t TPINTANListenFreischaltenAssistentPanel::DoPanelAction(bool forward)
{
    auto* box = dynamic_cast<TCheckBox*>(FindSubView(kPINTANDeleteOldList));
    const bool deleteOld = box != nullptr && box->IsChecked();
    return RunPINTANOrder(this, forward, [deleteOld](const assistkernel::PINTANZugang& zugang) {
        return assistkernel::ActivateTANList(zugang, deleteOld);
    });
}

// Prepares the list number in one of two ways. If the bank requires a number under either job
// code, the field, its label and its hint are shown and the user enters it; otherwise the number
// of list 1 is filled in from its head.
void TPINTANListenSperrenAssistentPanel::DidShow()
{
    TAssistentPanel::DidShow();
    TKontoAssistentHandler* konto = KontoOf(this);
    if (konto == nullptr)
        return;
    const std::string blz = konto->GetBLZText();
    if (assistkernel::TANListNumberRequired(konto->fHBCIVersion, blz, "DKTSP") ||
        assistkernel::TANListNumberRequired(konto->fHBCIVersion, blz, "HKTSP")) {
        for (const uint32_t id : {kPINTANLockNumberLabel, kPINTANLockNumberHint, kPINTANLockNumber})
            if (TView* view = FindSubView(id))
                view->Show(true, true);
        // The field must also be enabled, since showing it alone does not make it accept input.
        if (TView* field = FindSubView(kPINTANLockNumber))
            field->SetViewEnabled(true, true);
        return;
    }
    // Without kept lists there is no head to read a number from, so the field stays as the
    // resource left it.
    if (KeepsNoTANLists(konto->fVerfahren))
        return;
    assistkernel::TANListHead head;
    // A failed read is not reported; the field simply keeps its content.
    if (assistkernel::GetTANListHead(blz, konto->GetBenutzerkennung(), konto->fVerfahren, 1, head) == 0)
        SetPanelText(this, kPINTANLockNumber, head.number);
}

int32_t TPINTANListenSperrenAssistentPanel::DoPanelAction(bool forward)
{
    // Reads the field whether the user typed the number or DidShow filled it in, and passes the
    // text on unchanged, even when empty. Capturing it by reference is sound because
    // RunPINTANOrder calls the lambda before returning.
    const std::string number = PanelText(this, kPINTANLockNumber);
    return RunPINTANOrder(this, forward, [&number](const assistkernel::PINTANZugang& zugang) {
        return assistkernel::LockTANList(zugang, number);
    });
}

int32_t TPINTANPINSperrenAssistentPanel::DoPanelAction(bool forward)
{
    return RunPINTANOrder(this, forward,
                    [](const assistkernel::PINTANZugang& zugang) { return assistkernel::LockPIN(zugang); });
}

int32_t TPINTANPINSperreAufhebenAssistentPanel::DoPanelAction(bool forward)
{
    return RunPINTANOrder(this, forward,
                    [](const assistkernel::PINTANZugang& zugang) { return assistkernel::UnlockPIN(zugang); });
}

// Registers the class reference of each page defined above, so the classes are known by name; it
// has to run before a page is created that way.
void InitUZentavoAssistentPINTANAdmin()
{
    RegisterClassName(TPINTANAdminAssistentPanel::ClassRef());
    RegisterClassName(TPINTANListenAnforderungAssistentPanel::ClassRef());
    RegisterClassName(TPINTANListenInfoAnforderungAssistentPanel::ClassRef());
    RegisterClassName(TPINTANListenInfosAssistentPanel::ClassRef());
    RegisterClassName(TPINTANListenFreischaltenAssistentPanel::ClassRef());
    RegisterClassName(TPINTANListenSperrenAssistentPanel::ClassRef());
    RegisterClassName(TPINTANPINSperrenAssistentPanel::ClassRef());
    RegisterClassName(TPINTANPINSperreAufhebenAssistentPanel::ClassRef());
}
