/*
 * Runs the paged editor of an own account: switching pages, filling the IBAN and BIC from bank
 * code and account number, and keeping dependent items in step. DoEvent is the hub: it takes the
 * items' events, hands most of them to the base class first, and then calls the method for that
 * item. Page changes by control, key or window meet in SelectPage, which ends in SetUpPage.
 * Banking work goes through one shared actions object that must be installed beforehand; without
 * it those buttons and commands do nothing or fail. The window finds the editor among its subviews
 * and keeps its page with the stored position.
 */
#include "UEigenkontoEditorView.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "UBank.h"
#include "UButtons.h"
#include "UControl.h"
#include "UDialogTEView.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UMapPopup.h"
#include "UBetragFelder.h"
#include "UEigenkontoKernel.h"
#include "UMenus.h"
#include "UNorvakBinding.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UWindow.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TEigenkontoView, TKontoView)
MA_DEFINE_CLASS(TEigenkontoIDText, TEditText)
MA_DEFINE_CLASS(TEigenkontoWindow, TStdEntityToolbarSavePosWindow)

namespace {

// Borrowed, not owned: nothing here deletes it, so the installer has to keep the object alive or
// set nil first. It is nil until then, and callers test for that.
EigenkontoEditorActions* gEditorActions = nullptr;

// Packs four characters into one number, the first in the highest byte, so "vART" gives
// 0x76415254. The array type counts the closing zero, so a literal of another length does not
// compile. The step through uint8_t keeps a negative char from spreading its sign into the higher
// bytes.
constexpr uint32_t EditorID(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// The order is the page order: page n is entry n - 1. The entry for page 6 is replaced by the
// payment-service view when the account has that access, see PageView.
constexpr std::array<uint32_t, kEigenkontoPageCount> kEditorPageViews = {
    EditorID("KSUB"), EditorID("ASUB"), EditorID("LSUB"), EditorID("PSUB"), EditorID("DSUB"), EditorID("HSUB"), EditorID("SSUB")};
constexpr uint32_t kEditorPayPalPage = EditorID("YSUB");

// A failure without an alert (string list 130, item 0).
constexpr int32_t kEditorSilentMessage = 130 * 65536;
constexpr int32_t kEditorNoKernel = -32516;
constexpr int16_t kEditorKernelZugang = 80;
// The program's command that sets up a new bank access, and the editor's
// that administers the account's.
constexpr int16_t kNewZugangCommand = 2060;
constexpr int16_t kZugangAdminCommand = 2291;

// Retrieval choices that need an HBCI access, and those of the payment
// service.
constexpr int16_t kEditorHBCIChoices[] = {7, 5, 6, 8};
constexpr int16_t kEditorPayPalChoices[] = {21, 20};

// The items of the retrieval group that 'pSAB' dims while it is 0; the
// single-booking items follow 'obkz' instead.
constexpr uint32_t kEditorRetrievalGroup[] = {EditorID("KCAM"), EditorID("paut"), EditorID("cGBT"), EditorID("KAQL"), EditorID("ANAR")};

// The check boxes whose switching on enables 'hopt'.
constexpr uint32_t kEditorDatedJobs[] = {EditorID("HGSZ"), EditorID("HGTZ"), EditorID("HGEZ"), EditorID("HLSZ"),
                                           EditorID("HLTZ"), EditorID("HGPS"), EditorID("HLPS"), EditorID("HLBS")};

// Buttons that need the banking kernel.
constexpr uint32_t kEditorKernelButtons[] = {EditorID("bUPD"), EditorID("bVBS"), EditorID("bTXT"), EditorID("bAS1"), EditorID("bAS2"),
                                       EditorID("bAS3")};

// The check boxes of the business transactions the bank allows, by bit of
// the set: the low 32 bits first, then the high ones.
constexpr uint32_t kEditorJobBoxes[] = {
    EditorID("HAOM"), EditorID("HGSE"), EditorID("HLSE"), EditorID("HGSZ"), EditorID("HLSZ"), EditorID("HGTE"),
    EditorID("HASP"), EditorID("HGTZ"), EditorID("HLTZ"), EditorID("HGDA"), EditorID("HAEU"), EditorID("HGUM"),
    EditorID("HGEE"), EditorID("HGEZ"), EditorID("HAUS"), EditorID("HGPE"), EditorID("HGPS"), EditorID("HLPE"),
    EditorID("HLPS"), EditorID("HLBE"), EditorID("HLBS"), EditorID("HGPT"), EditorID("HGPZ"), EditorID("HLPT"),
    EditorID("HLPZ"), EditorID("HLBT"), EditorID("HLBZ"), EditorID("HGUR"), EditorID("HSEE"), EditorID("HSES"),
    EditorID("HSED"), EditorID("HSEU"), EditorID("HLCE"), EditorID("HLCZ"), EditorID("HLSD"), EditorID("HLSB"),
    EditorID("HLS1")};
// An entry's position is its bit number, so HAOM is bit 0 and HLCE, the first of the high half, is
// bit 32. The assertion catches a missing or extra entry but not two swapped ones.
static_assert(std::size(kEditorJobBoxes) == 37);

void SetEditorItemEnabled(TView* item, bool enabled) {
    // Callers pass the result of FindSubView straight in, so an item the view does not have is
    // skipped here.
    if (!item)
        return;
    item->SetViewEnabled(enabled, true);
    if (auto* control = dynamic_cast<TControl*>(item))
        control->SetDimmed(!enabled, true);
}

// A text field's text, or a check box's title.
void SetEditorFieldText(TView* item, const std::string& text) {
    // Static text is tried first, then the control title; an item of neither kind, or nil, is left
    // alone, since dynamic_cast gives nil for both.
    if (auto* field = dynamic_cast<TStaticText*>(item))
        field->SetText(text, true);
    else if (auto* control = dynamic_cast<TCtlMgr*>(item))
        control->SetTitle(text, true);
}

bool IsEditorBoxOn(TView* item) {
    auto* box = dynamic_cast<TCheckBox*>(item);
    // A missing item, or one that is no check box, counts as off.
    return box && box->IsChecked();
}

} // namespace

void SetEigenkontoEditorActions(EigenkontoEditorActions* actions) { gEditorActions = actions; }

EigenkontoEditorActions* GetEigenkontoEditorActions() { return gEditorActions; }

// ---------------------------------------------------------------- pages

void TEigenkontoView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                       int32_t length, int32_t& position) {
    TKontoView::InitFromResource(document, superview, record, length, position);
    fPage = 1;
    fBankChanged = false;
}

void TEigenkontoView::Opening() {
    TKontoView::Opening();
    // The pages are made after this view: the editor opens on page 1.
    for (const uint32_t page : kEditorPageViews)
        if (TView* view = FindSubView(page))
            view->Show(page == kEditorPageViews[0], false);
    if (TView* view = FindSubView(kEditorPayPalPage))
        view->Show(false, false);
    // Set directly, as SelectPage would return at once for the page already noted. Page 1 has no
    // branch in SetUpPage, so no set-up is lost.
    fPage = 1;
}

// Nil without an entity or when the entity is of another class; callers have to test it.
TEigenkonto* TEigenkontoView::GetEigenkonto() { return dynamic_cast<TEigenkonto*>(fEntity); }

uint32_t TEigenkontoView::PageView(int16_t page) {
    // Page 6 alone has two views. The account is asked on each call, so the answer follows its
    // present access rather than the one it had on opening.
    if (page == 6) {
        TEigenkonto* account = GetEigenkonto();
        if (account && account->HasKernelPayPalZugang())
            return kEditorPayPalPage;
    }
    // The clamp keeps the index inside the table for a number out of range: 0 becomes page 1 and
    // index 0, 9 becomes page 7 and index 6.
    return kEditorPageViews[size_t(std::clamp<int16_t>(page, 1, kEigenkontoPageCount) - 1)];
}

void TEigenkontoView::SelectPage(int16_t page) {
    // Choosing the page already shown does nothing. This also ends the loop if setting the page
    // control below comes back through DoEvent, because fPage already holds the new number by
    // then.
    if (page < 1 || page > kEigenkontoPageCount || page == fPage)
        return;
    // The name field finishes its editing first; a name it refuses keeps
    // the page, without an alert of its own.
    if (auto* name = dynamic_cast<TEditText*>(FindSubView(EditorID("ID  "))); name && name->IsTarget()) {
        std::string message;
        // Failure raises and does not return, so the old page stays visible and fPage keeps its
        // value. The text in message is not shown.
        if (name->ValidateCurrentText(message) != 0)
            Failure(0, kEditorSilentMessage);
        name->ResignTarget();
    }
    // The old view has to be looked up before fPage changes, as PageView needs the old number.
    if (TView* old = FindSubView(PageView(fPage)))
        old->Show(false, true);
    fPage = page;
    // The control already shows the page when the user clicked it, but lags behind when the change
    // came from a key or from the window; only then is it moved.
    if (auto* control = dynamic_cast<TPopup*>(FindSubView(kEigenkontoPageControl));
        control && control->GetCurrentItem() != page)
        control->SetCurrentItem(page, true);
    if (TView* shown = FindSubView(PageView(page)))
        shown->Show(true, true);
    SetUpPage(page);
}

void TEigenkontoView::SetUpPage(int16_t page) {
    TEigenkonto* account = GetEigenkonto();
    if (page == 6) {
        // Replays the event of 'hopt' without changing the box, so that DoEvent enables or dims
        // 'hnpt' and 'shpt' to match its present state.
        if (TView* hopt = FindSubView(EditorID("hopt")))
            DoEvent(hopt, kCheckBoxEvent);
        SetEditorItemEnabled(FindSubView(EditorID("bDEL")), account && account->fZugangsart == kEditorKernelZugang);
    } else if (page == 7) {
        const bool hbci = account && account->HasKernelHBCIZugang();
        const bool paypal = account && account->HasKernelPayPalZugang();
        if (auto* popup = dynamic_cast<TMapPopup*>(FindSubView(EditorID("pSAB")))) {
            // The popup is addressed by item position but the choices are values, hence the
            // translation. A value the popup does not hold gives no positive item and is skipped.
            for (const int16_t choice : kEditorHBCIChoices)
                if (const int16_t item = popup->ValueToItem(choice); item > 0)
                    popup->EnableItem(item, hbci);
            for (const int16_t choice : kEditorPayPalChoices)
                if (const int16_t item = popup->ValueToItem(choice); item > 0)
                    popup->EnableItem(item, paypal);
            // Runs after both loops, when each choice has its final state: a method the account's
            // access no longer permits falls back to value 0, no retrieval.
            if (!popup->IsItemEnabled(popup->GetCurrentItem()))
                popup->SetCurrentValue(0, true);
        }
        const bool single = account && account->BankErlaubtEinzelbuchung();
        if (TView* choice = FindSubView(EditorID("pBok")))
            choice->Show(single, true);
        SetEditorFieldText(FindSubView(EditorID("obkz")), res::GetIndString(kEinzelbuchungTexts, single ? 1 : 3));
        SetEditorFieldText(FindSubView(EditorID("tskz")), res::GetIndString(kEinzelbuchungTexts, single ? 2 : 4));
        // Must follow the popup's correction above, since it reads the popup's value to enable or
        // dim the group.
        RetrievalChanged();
        if (TView* expiry = FindSubView(EditorID("ckEX")))
            DoEvent(expiry, kCheckBoxEvent);
    }
}

// Turns the digit into a page number, '3' - '0' being 3. A nil result means the key was used up
// without a command; if the page control is missing or disabled, the key goes on to the base
// class.
TCommand* TEigenkontoView::DoCommandKey(int16_t character, EventInfo& event) {
    if (character >= '1' && character <= '0' + kEigenkontoPageCount) {
        auto* control = dynamic_cast<TPopup*>(FindSubView(kEigenkontoPageControl));
        const auto page = static_cast<int16_t>(character - '0');
        // A key of a tab that cannot be chosen is taken and does nothing.
        if (control && control->IsViewEnabled()) {
            if (control->IsItemEnabled(page))
                SelectPage(page);
            return nullptr;
        }
    }
    return TKontoView::DoCommandKey(character, event);
}

// ---------------------------------------------------------------- the bank and the IBAN

void TEigenkontoView::SetShownBank(TEntity* bank, bool clear, bool redraw) {
    // Compared before the base class receives the new bank. The flag stays set until the BIC has
    // been dealt with in DoEvent, so leaving the bank code field without a change does not
    // overwrite a typed BIC.
    if (bank != fShownBank)
        fBankChanged = true;
    TKontoView::SetShownBank(bank, clear, redraw);
}

namespace {
std::string CompactIBAN(std::string text) {
    // Brings differently spaced or typed IBANs to one form for comparing: "de12 3456" becomes
    // "DE123456". Only blanks are removed and only the letters a to z are raised.
    std::erase(text, ' ');
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}
} // namespace

// An IBAN that was derived from the account number and bank code (by this
// editor, or the stored one that matches the stored number and bank) follows
// them when they change; one typed in or given by the bank stays.
bool TEigenkontoView::IsDerivedIBAN(const std::string& shown) {
    const std::string compact = CompactIBAN(shown);
    // The test for empty keeps an empty field from matching when nothing has been derived yet.
    if (!fDerivedIBAN.empty() && compact == fDerivedIBAN)
        return true;
    TEigenkonto* entity = GetEigenkonto();
    if (!entity || CompactIBAN(entity->fIBAN) != compact)
        return false;
    // Second way to recognise a derived IBAN, needed after reopening, when fDerivedIBAN is empty:
    // the IBAN is calculated again from the stored bank code and number and has to equal the shown
    // one. CreateIBAN returns 0 on success; the BIC is not used here.
    std::string iban, bic;
    return CreateIBAN(entity->GetBLZText(), entity->fKontonummer, iban, bic) == 0 && CompactIBAN(iban) == compact;
}

void TEigenkontoView::FillIBAN() {
    const std::string account = ShownFieldText(FindSubView(EditorID("KKTO")));
    const std::string bank = ShownFieldText(FindSubView(EditorID("KBLZ")));
    TView* ibanItem = FindSubView(EditorID("KIBN"));
    if (account.empty() || bank.empty() || !ibanItem)
        return;
    const std::string shown = ShownFieldText(ibanItem);
    // Decides whether the field may be overwritten. An empty field or a derived IBAN may be; any
    // other text ends the method below with both IBAN and BIC untouched.
    const bool derived = !shown.empty() && IsDerivedIBAN(shown);
    if (!shown.empty() && !derived)
        return;
    std::string iban, bic;
    if (CreateIBAN(bank, account, iban, bic) != 0) {
        // No IBAN for the new number: the old one would name another account.
        if (derived) {
            SetEditorFieldText(ibanItem, "");
            // With the field empty and nothing noted, the next valid pair of bank code and number
            // fills it afresh.
            fDerivedIBAN.clear();
        }
        return;
    }
    SetEditorFieldText(ibanItem, iban);
    SetEditorFieldText(FindSubView(EditorID("KBIC")), bic);
    // Noted in compact form, because the field's text may carry blanks and is compacted before it
    // is compared.
    fDerivedIBAN = CompactIBAN(iban);
}

// ---------------------------------------------------------------- dependent items

void TEigenkontoView::BookingChoiceChanged() {
    auto* choice = dynamic_cast<TPopup*>(FindSubView(EditorID("pBok")));
    auto* single = dynamic_cast<TCheckBox*>(FindSubView(EditorID("obkz")));
    auto* count = dynamic_cast<TNumberText*>(FindSubView(EditorID("onkz")));
    if (!choice || !single || !count)
        return;
    // The choices 2 to 4 set the box and then pass through SingleBookingSwitched, which settles
    // the count and what is enabled. Any other item returns before that and leaves everything as
    // it is.
    switch (choice->GetCurrentItem()) {
    case 2:
        single->SetState(false, true);
        count->SetValue(1, true);
        break;
    case 3:
        single->SetState(true, true);
        count->SetValue(1, true);
        break;
    case 4:
        single->SetState(true, true);
        break;
    default:
        return;
    }
    SingleBookingSwitched();
}

void TEigenkontoView::SingleBookingSwitched() {
    TView* single = FindSubView(EditorID("obkz"));
    auto* count = dynamic_cast<TNumberText*>(FindSubView(EditorID("onkz")));
    TView* threshold = FindSubView(EditorID("tskz"));
    if (!single)
        return;
    if (IsEditorBoxOn(single)) {
        TEigenkonto* account = GetEigenkonto();
        // The count is at least 1 while single booking is on: a stored threshold of 0 shows 1, one
        // of 5 shows 5, and without an account it is 1.
        if (count)
            count->SetValue(std::max<int32_t>(1, account ? account->fAnzahlschwelle : 0), true);
        SetEditorItemEnabled(count, true);
        SetEditorItemEnabled(threshold, true);
    } else {
        if (count) {
            // Editing ends before the value is replaced and the field dimmed, so the field is not
            // left as the target while disabled.
            if (count->IsTarget())
                count->ResignTarget();
            count->SetValue(0, true);
        }
        SetEditorItemEnabled(count, false);
        SetEditorItemEnabled(threshold, false);
    }
}

void TEigenkontoView::RetrievalChanged() {
    auto* popup = dynamic_cast<TMapPopup*>(FindSubView(EditorID("pSAB")));
    if (!popup)
        return;
    const bool retrieving = popup->GetCurrentValue() != 0;
    for (const uint32_t item : kEditorRetrievalGroup)
        SetEditorItemEnabled(FindSubView(item), retrieving);
    // The group includes neither 'onkz' nor 'tskz', which depend on the box 'obkz' and are
    // therefore settled by its own method.
    if (retrieving)
        SingleBookingSwitched();
    Invalidate();
}

// ---------------------------------------------------------------- the bank access

void TEigenkontoView::ShowZugang() {
    TEigenkonto* account = GetEigenkonto();
    if (!account)
        return;
    // The entry belongs to this block and is freed at its end. Without an entry this part is
    // skipped, but the SEPA connection below is still shown.
    if (std::unique_ptr<EigenkontoUPDDaten> upd = account->FindUPDKonto()) {
        SetItemText(EditorID("HKID"), upd->GetKundenID(), true);
        // Each bit sets its box on or off, so old ticks are cleared as well: a set of 5 has bits 0
        // and 2 and leaves just HAOM and HLSE on. The 64-bit type is needed for the boxes from bit
        // 32 up.
        const uint64_t jobs = upd->GetGeschaeftsvorfaelle();
        for (size_t bit = 0; bit < std::size(kEditorJobBoxes); ++bit)
            SetOnOff(kEditorJobBoxes[bit], ((jobs >> bit) & 1) != 0, true);
        account->FillUPDStatusView(upd.get());
        // A limit of 0 or less leaves the field as it was; a larger one is capped at the field's
        // maximum, 99999999999 cents.
        if (const double limit = upd->GetLimitBetrag(); limit > 0)
            if (auto* field = dynamic_cast<TBetragNumberText*>(FindSubView(EditorID("HHBD"))))
                field->SetValue(upd->GetLimitWaehrung(), true, std::min(limit, kZugangLimitMaxCents));
        // The method makes a round trip through the view: popup value 7 with the camt box ticked
        // is read as 10, the bank's data may adjust it, and writing 10 back shows 7 with the box
        // ticked.
        account->SetAbrufartInView(upd->AdjustAbrufart(account->GetAbrufartFromView()), true);
    }
    // An empty IBAN or BIC in the connection does not erase what its field shows.
    EigenkontoSepaVerbindung sepa;
    if (account->GetSepaKontoverbindung(sepa)) {
        if (!sepa.iban.empty())
            SetEditorFieldText(FindSubView(EditorID("KIBN")), sepa.iban);
        if (!sepa.bic.empty())
            SetEditorFieldText(FindSubView(EditorID("KBIC")), sepa.bic);
    }
}

// ---------------------------------------------------------------- menu commands

TCommand* TEigenkontoView::DoMenuCommand(int16_t command) {
    if (std::find(std::begin(kEigenkontoEditorCommands), std::end(kEigenkontoEditorCommands), command) !=
        std::end(kEigenkontoEditorCommands)) {
        TEigenkonto* account = GetEigenkonto();
        // A listed command is not passed to the base class even when no actions are installed or
        // there is no account; the result is then nil.
        return gEditorActions && account ? gEditorActions->MakeEditorCommand(command, account) : nullptr;
    }
    return TKontoView::DoMenuCommand(command);
}

void TEigenkontoView::DoSetupMenus() {
    TKontoView::DoSetupMenus();
    // The same two conditions DoMenuCommand tests, so a command that would do nothing is not
    // offered.
    const bool available = gEditorActions != nullptr && GetEigenkonto() != nullptr;
    for (const int16_t command : kEigenkontoEditorCommands)
        EnableCommand(command, available);
}

// ---------------------------------------------------------------- events

void TEigenkontoView::ButtonClicked(uint32_t button) {
    TEigenkonto* account = GetEigenkonto();
    const bool needsKernel = std::find(std::begin(kEditorKernelButtons), std::end(kEditorKernelButtons), button) !=
                             std::end(kEditorKernelButtons);
    // Checked before any button acts; Failure raises, so none of the branches below runs for a
    // kernel button without a started kernel.
    if (needsKernel && !(gEditorActions && gEditorActions->IsKernelStarted()))
        Failure(kEditorNoKernel, 0);
    if (button == EditorID("bUPD")) {
        ShowZugang();
        return;
    }
    if (button == EditorID("bPAl")) {
        if (gEditorActions && account)
            gEditorActions->OpenPayPalMedium(account);
        return;
    }
    if (button == EditorID("yDEL")) {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        const int16_t answer = ShowAlert(kClearPayPalZugangAlert, window ? window->fWindow : nullptr, nullptr,
                                         std::string(), std::string(), std::string(), std::string());
        // Answer 2 changes nothing. Answer 3 closes and reopens the medium before the reset, and
        // any other answer goes directly to the reset.
        if (answer == 2 || !account)
            return;
        if (answer == 3 && gEditorActions)
            gEditorActions->ReopenPayPalMedium(account);
        if (gEditorActions)
            gEditorActions->ResetZugang(account);
        // Shown again after the reset so that the view matches the account. If the account now has
        // no retrieval method, the popup goes to 0 and the camt box is cleared.
        account->FillZugangKurzView();
        if (account->fAbrufart == 0)
            account->SetAbrufartInView(0, true);
        Invalidate();
        return;
    }
    if (button == EditorID("bDEL")) {
        auto* window = dynamic_cast<TWindow*>(GetWindow());
        // Here only answer 1 goes ahead, unlike the payment-service alert above, where only answer
        // 2 stops.
        if (ShowAlert(kClearZugangAlert, window ? window->fWindow : nullptr, nullptr, std::string(), std::string(),
                      std::string(), std::string()) != 1 ||
            !account)
            return;
        if (gEditorActions)
            gEditorActions->ResetZugang(account);
        account->FillZugangView();
        if (account->fAbrufart == 0)
            account->SetAbrufartInView(0, true);
        Invalidate();
        return;
    }
    if (button == EditorID("bAS1") || button == EditorID("bAS3")) {
        // The editor's own menu command, as if chosen while it is in front.
        if (TCommand* command = DoMenuCommand(button == EditorID("bAS1") ? kNewZugangCommand : kZugangAdminCommand))
            PerformCommand(command);
        return;
    }
    // Takes the buttons without a branch of their own, such as 'bVBS' and 'bAS2'; the actions
    // object tells them apart by identifier.
    if (gEditorActions && account)
        gEditorActions->StartForButton(button, account);
}

void TEigenkontoView::DoEvent(TMAObject* source, int16_t eventNumber) {
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t item = view ? view->fIdentifier : 0;
    // Handled before the base class and not passed on. The cast is unchecked, so the item with
    // this identifier has to be a popup.
    if (item == kEigenkontoPageControl && eventNumber == kPopupEvent) {
        SelectPage(static_cast<TPopup*>(view)->GetCurrentItem());
        return;
    }
    TKontoView::DoEvent(source, eventNumber);
    if (!view)
        return;
    if (item == kKontoBankChooserItem && eventNumber == kButtonEvent) {
        // A bank picked with the chooser fills the BIC at once; clearing the flag below keeps a
        // later exit from the bank code field from writing it a second time.
        if (auto* bank = dynamic_cast<TBank*>(fShownBank))
            SetEditorFieldText(FindSubView(EditorID("KBIC")), bank->GetBIC());
        fBankChanged = false;
        return;
    }
    if ((item == EditorID("KBLZ") || item == EditorID("KKTO")) && eventNumber == kEventStoppedTarget) {
        if (item == EditorID("KBLZ") && fBankChanged) {
            if (auto* bank = dynamic_cast<TBank*>(fShownBank))
                SetEditorFieldText(FindSubView(EditorID("KBIC")), bank->GetBIC());
            fBankChanged = false;
        }
        // Comes after the bank's BIC is set, so where an IBAN can be derived, the BIC that
        // CreateIBAN returns has the last word.
        FillIBAN();
        return;
    }
    if (item == EditorID("pBok") && eventNumber == kPopupEvent) {
        BookingChoiceChanged();
    } else if (item == EditorID("obkz") && eventNumber == kCheckBoxEvent) {
        SingleBookingSwitched();
    } else if (item == EditorID("pSAB") && eventNumber == kPopupEvent) {
        RetrievalChanged();
    } else if (item == EditorID("paut") && eventNumber == kPopupEvent) {
        // One-way: item 4 switches 'cGBT' on, while leaving item 4 does not switch it off again.
        if (static_cast<TPopup*>(view)->GetCurrentItem() == 4)
            if (auto* box = dynamic_cast<TCheckBox*>(FindSubView(EditorID("cGBT"))); box && !box->IsChecked())
                box->SetState(true, true);
    } else if (item == EditorID("ckEX") && eventNumber == kCheckBoxEvent) {
        if (TView* expiry = FindSubView(EditorID("cEXP")))
            expiry->Show(IsEditorBoxOn(view), true);
    } else if (item == EditorID("hopt") && eventNumber == kCheckBoxEvent) {
        SetEditorItemEnabled(FindSubView(EditorID("hnpt")), IsEditorBoxOn(view));
        SetEditorItemEnabled(FindSubView(EditorID("shpt")), IsEditorBoxOn(view));
    } else if (eventNumber == kCheckBoxEvent &&
               std::find(std::begin(kEditorDatedJobs), std::end(kEditorDatedJobs), item) !=
                   std::end(kEditorDatedJobs)) {
        auto* hopt = dynamic_cast<TCheckBox*>(FindSubView(EditorID("hopt")));
        const bool any = std::any_of(std::begin(kEditorDatedJobs), std::end(kEditorDatedJobs),
                                     [this](uint32_t id) { return IsEditorBoxOn(FindSubView(id)); });
        // When the last dated job goes off, 'hopt' is switched off too; when one goes on, 'hopt'
        // is only enabled and the user still has to tick it.
        if (hopt && !any)
            hopt->SetState(false, true);
        SetEditorItemEnabled(hopt, any);
        // Passes the new state on to 'hnpt' and 'shpt'. The nested call ends there, as 'hopt' is
        // not itself among the dated jobs.
        if (hopt)
            DoEvent(hopt, kCheckBoxEvent);
    } else if (eventNumber == kButtonEvent && ((item >> 24) == 'b' || item == EditorID("yDEL")) &&
               dynamic_cast<TButton*>(view)) {
        // Reached by identifiers whose first character is 'b', plus 'yDEL', the one button named
        // otherwise; the cast in the condition keeps out other kinds of views.
        ButtonClicked(item);
    }
}

// ---------------------------------------------------------------- the name field

int32_t TEigenkontoIDText::ValidateText(const std::string& text, std::string* message) {
    const int32_t result = TEditText::ValidateText(text, message);
    // Result 0 means accepted; a refused name must not reach the holder field.
    if (result == 0)
        CopyNameToEmptyHolder(this, text);
    return result;
}

// ---------------------------------------------------------------- the window

namespace {

void FindEigenkontoViewStep(TView* view, void* found) {
    auto*& editor = *static_cast<TEigenkontoView**>(found);
    // Searches depth first. Once an editor is found, the remaining calls return here, so the first
    // one wins, and the search does not go down into the editor itself.
    if (editor)
        return;
    editor = dynamic_cast<TEigenkontoView*>(view);
    if (!editor)
        view->EachSubView(&FindEigenkontoViewStep, found);
}

} // namespace

TEigenkontoView* TEigenkontoWindow::GetEigenkontoView() {
    TEigenkontoView* editor = nullptr;
    EachSubView(&FindEigenkontoViewStep, &editor);
    return editor;
}

void TEigenkontoWindow::MakePositionKey(WindowPositionRecord& record) {
    TStdEntityToolbarSavePosWindow::MakePositionKey(record);
    TEigenkontoView* editor = GetEigenkontoView();
    // Without an editor or account the key stays as the base class made it.
    if (TEigenkonto* account = editor ? editor->GetEigenkonto() : nullptr)
        record.entityID = account->GetID();
}

int16_t TEigenkontoWindow::GetPage() {
    TEigenkontoView* editor = GetEigenkontoView();
    return editor ? editor->fPage : 0;
}

void TEigenkontoWindow::SelectPage(int16_t page) {
    if (page < 1 || page > kEigenkontoPageCount)
        return;
    if (TEigenkontoView* editor = GetEigenkontoView())
        editor->SelectPage(page);
}

// The number stored with the window position; RestoreExtra takes it back and turns values outside
// 1 to 7 into 0.
int32_t TEigenkontoWindow::GetExtra() { return GetPage(); }

void TEigenkontoWindow::RestoreExtra(int32_t extra) {
    // The position is restored before the views open, and the editor opens
    // on page 1: the page follows after the opening.
    fRestoredPage = extra >= 1 && extra <= kEigenkontoPageCount ? static_cast<int16_t>(extra) : 0;
}

void TEigenkontoWindow::Opening() {
    // Cleared before the base class opens the window, because RestoreExtra fills it during that
    // call; clearing it later would lose the page.
    fRestoredPage = 0;
    TStdEntityToolbarSavePosWindow::Opening();
    // A restored 5 is taken out, leaving 0, and then selected. Values 0 and 1 need no step, as the
    // editor already stands on page 1.
    if (fRestoredPage > 1)
        SelectPage(std::exchange(fRestoredPage, int16_t{0}));
}

void InitUEigenkontoEditorView() {
    RegisterClassName(TEigenkontoView::ClassRef());
    RegisterClassName(TEigenkontoIDText::ClassRef());
    RegisterClassName(TEigenkontoWindow::ClassRef());
}
