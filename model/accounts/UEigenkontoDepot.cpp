// The sub-account characteristic under which the bank keeps the account's
// securities: taken from the bank's user parameter data when exactly one
// of its accounts fits, otherwise typed or chosen by the user.
#include <algorithm>

#include "UBankleitzahl.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UFailure.h"
#include "UItemList.h"
#include "UKontonummer.h"
#include "UStaticText.h"
#include "UToolboxUtilities.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZugangRecord.h"

namespace {

// Raised when the kernel holds no bank parameter data for this access; the account query cannot
// start without them.
constexpr int32_t kDepotNoBPD = -32503;
constexpr int32_t kDepotMinimumVersion = 220;
constexpr const char* kDepotJobSegment = "HKWPD";
// The cancel failure the framework does not report: string list 130,
// item 0.
constexpr int32_t kDepotCancelMessage = 8519680;
constexpr uint32_t kDepotDialogItem = 0x444C4F47; // 'DLOG'
constexpr uint32_t kDepotTextItem = 0x54455854;   // 'TEXT'
constexpr uint32_t kDepotListItem = 0x4C495354;   // 'LIST'
constexpr int32_t kDepotColumnMargin = 20;

// Turns a nonzero kernel result into a failure, so the code after a call may rely on the value it
// filled in.
void FailDepotKernelError(int32_t result)
{
    if (result != 0)
        Failure(result, 0);
}

// The modal window of a 'view' resource with the account's bank code and
// number for "^0" and "^1" of its dialog; freed however the dialog ends.
struct DepotDialogWindow {
    // Owned by this object. The dialog is a subview of the window and must not be used once the
    // window is freed.
    TWindow* window;
    TDialogView* dialog = nullptr;
    DepotDialogWindow(int16_t viewID, TEigenkonto& konto) : window(NewWindowFromViewResource(viewID, nullptr))
    {
        FailNil(window);
        dialog = dynamic_cast<TDialogView*>(window->FindSubView(kDepotDialogItem));
        // The destructor does not run for an object whose constructor fails, so the window is
        // freed here by hand before FailNil raises the failure.
        if (!dialog) {
            window->Free();
            FailNil(dialog);
        }
        dialog->SetParameter("^0", konto.GetBankKennung(1));
        dialog->SetParameter("^1", konto.GetKontonummer(1));
    }
    ~DepotDialogWindow() { window->Free(); }
    // A copy would free the same window a second time.
    DepotDialogWindow(const DepotDialogWindow&) = delete;
    DepotDialogWindow& operator=(const DepotDialogWindow&) = delete;
};

// Error 0 with message 8519680, which is 130 * 65536 + 0: the string list in the upper half, the
// item in the lower.
[[noreturn]] void FailDepotCancelled() { Failure(0, kDepotCancelMessage); }

} // namespace

std::string TEigenkonto::GetDepotUnterkontomerkmal()
{
    if (GetHBCIVersion() < kDepotMinimumVersion)
        return {};
    // Only the single bullet means undetermined. A stored empty text counts as an answer and is
    // returned without asking again.
    if (fDepotUnterkontomerkmal != std::string(1, static_cast<char>(kBulletChar)) && !IsOptionKeyDown())
        return fDepotUnterkontomerkmal;
    const EigenkontoZugang zugang{GetHBCIVersion(), GetLaenderkennzeichen(), GetZugangBLZText(), GetBenutzerkennung()};
    EigenkontoKernel& kernel = GetEigenkontoKernel();
    if (!kernel.BPDExists(zugang))
        FailOSErr(kDepotNoBPD);
    int16_t count = 0;
    FailDepotKernelError(kernel.UPDGetAccountCount(zugang, count));
    // Both numbers are compared in the digits form, so differences in how they are written do not
    // prevent a match.
    const std::string kontonummer = GetKontonummer(kKontoTargetDigits);
    std::vector<EigenkontoUPDEintrag> candidates;
    // The kernel counts accounts from 1, and the job queries below need the same index.
    for (int16_t index = 1; index <= count; ++index) {
        EigenkontoUPDEintrag eintrag;
        FailDepotKernelError(kernel.UPDGetAccount(zugang, index, eintrag));
        BLZ code = 0;
        // An unreadable bank code becomes 0, so the entry can only match an account whose own code
        // is 0.
        if (!ParseBLZ(eintrag.bankCode, code, false))
            code = 0;
        if (code != GetBLZ() || ConvertKontonummer(eintrag.kontonummer, kKontoFormatNational, kKontoTargetDigits) !=
                                    kontonummer)
            continue;
        // An account without any job entry may hold securities too; one
        // whose entries leave the securities job out may not.
        const int32_t securities = kernel.UPDGetAccountJobByCode(zugang, index, kDepotJobSegment);
        // Result 0 accepts the account at once. With no entry for the securities job, job 1 is
        // queried: if that is missing too, the job list is empty and the account stays in; if it
        // exists, the account is dropped. Other results drop it without a failure.
        if (securities == 0 || (securities == kEigenkontoKernelNoEntry &&
                                kernel.UPDGetAccountJob(zugang, index, 1) == kEigenkontoKernelNoEntry))
            candidates.push_back(eintrag);
    }
    std::string merkmal;
    if (candidates.size() == 1)
        merkmal = candidates.front().unterkontomerkmal;
    else if (candidates.empty())
        merkmal = EnterUnterkontomerkmalDialog();
    else
        merkmal = ChooseUPDKontoDialog(candidates);
    // A cancelled dialog leaves by failure before this point, so the old value stays and nothing
    // is saved.
    fDepotUnterkontomerkmal = merkmal;
    Save(nullptr, 0);
    return merkmal;
}

std::string TEigenkonto::EnterUnterkontomerkmalDialog()
{
    DepotDialogWindow depot(kUnterkontomerkmalView, *this);
    TDialogView* dialog = depot.dialog;
    auto* text = dynamic_cast<TStaticText*>(dialog->FindSubView(kDepotTextItem));
    FailNil(text);
    // The account's general sub-account characteristic is offered as the starting text.
    text->SetText(GetUnterkontomerkmal(), false);
    // Closing with anything but the default item counts as cancel; the window is still freed by
    // its holder's destructor.
    if (dialog->PoseModally() != dialog->fDefaultItem)
        FailDepotCancelled();
    std::string merkmal;
    text->GetText(merkmal);
    return merkmal;
}

std::string TEigenkonto::ChooseUPDKontoDialog(const std::vector<EigenkontoUPDEintrag>& candidates)
{
    // The list outlives the window whose view shows it.
    auto* list = static_cast<TItemList*>(NewObjectOfClass(&TItemList::ClassRef()));
    FailNil(list);
    // Declared before the window holder because locals are destroyed in reverse order: the window
    // goes first, then the list.
    struct ListOwner {
        TItemList* list;
        ~ListOwner() { list->FreeAll(); }
    } owner{list};
    list->InitItemList(false);
    for (const EigenkontoUPDEintrag& eintrag : candidates) {
        auto* item = static_cast<TTextitem*>(NewObjectOfClass(&TTextitem::ClassRef()));
        FailNil(item);
        item->InitTextItem(eintrag.unterkontomerkmal, false, 0);
        list->InsertItem(item);
    }
    DepotDialogWindow depot(kUPDKontoChoiceView, *this);
    TDialogView* dialog = depot.dialog;
    auto* view = dynamic_cast<TItemListView*>(dialog->FindSubView(kDepotListItem));
    FailNil(view);
    int32_t widest = 0;
    for (const EigenkontoUPDEintrag& eintrag : candidates)
        widest = std::max(widest, GetTextWidth(eintrag.unterkontomerkmal, false, view->fTextStyle));
    view->SetItemList(list, true);
    // The column only ever grows: a widest text of 150 gives 170, which replaces a width of 120
    // but not one of 200. The cap keeps the cast to 16 bits from overflowing.
    const int32_t width = std::max<int32_t>(widest + kDepotColumnMargin, view->GetColumnWidth(1));
    view->SetColumnWidth(1, 1, static_cast<int16_t>(std::min<int32_t>(width, INT16_MAX)));
    for (;;) {
        if (dialog->PoseModally() != dialog->fDefaultItem)
            FailDepotCancelled();
        // Without a selection the cast yields null, the alert appears and the dialog is posed
        // again. The text is copied into the result before the list is freed.
        if (auto* chosen = dynamic_cast<TTextitem*>(view->SingleSelectedItem()))
            return chosen->fText;
        StdAlert(kUPDKontoChoiceAlert, depot.window->fWindow);
    }
}
