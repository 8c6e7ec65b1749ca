/*
 * Implements the controls of the entry editor and its dialogs, which find each other at run time
 * instead of holding pointers. Bank-code fields climb their superviews to the editor and hand it
 * the bank, while dialog items look up their partners in the window by four-character identifier.
 * A dragged account passes one check before its data fills the editor. The balance fields
 * recompute the fields that depend on them, and the shrinking text and the framed box measure
 * their text first. The init function registers the classes by name, which has to happen before a
 * view resource naming them is read.
 */
#include "UKontoeintragDialogItems.h"

#include <algorithm>
#include <cstring>

#include "UBankViews.h"
#include "UEigenkonto.h"
#include "UFormatNumber.h"
#include "UEntityClipboard.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UKontoeintrag.h"
#include "UKontoeintragView.h"
#include "UMacApp.h"
#include "UMenus.h"
#include "UNumbers.h"
#include "UToolboxUtilities.h"
#include "UWaehrung.h"
#include "UWindow.h"
#include "UZentavoDialogItems.h"
#include "ui/Drags.h"
#include "ui/Menus.h"

MA_DEFINE_CLASS(TKontoeintragEigenBankcodeText, TEFKontoBankcodeText)
MA_DEFINE_CLASS(TKontoeintragFremdBankcodeText, TEFKontoBankcodeText)
MA_DEFINE_CLASS(TKontoeintragFremdBLZText, TKontoeintragFremdBankcodeText)
MA_DEFINE_CLASS(TKontoeintragFremdBICText, TKontoeintragFremdBankcodeText)
MA_DEFINE_CLASS(TBankcodeMitNameText, TEFKontoBankcodeText)
MA_DEFINE_CLASS(TEntgeltBLZButton, TBevelButton)
MA_DEFINE_CLASS(TEigenkontoEditText, TEditText)
MA_DEFINE_CLASS(TWeisungstextButton, TBevelButton)
MA_DEFINE_CLASS(TAutoSizeText, TStaticText)
MA_DEFINE_CLASS(TAltSaldoNumberText, TBetragNumberText)
MA_DEFINE_CLASS(TKontoabgleichView, TDialogView)
MA_DEFINE_CLASS(TKontoeintragTabPanelView, TTabPanelView)
MA_DEFINE_CLASS(TTransferEditBox, TStaticText)

namespace {

// The array reference of length 5 admits only four characters plus the terminator, so an
// identifier of another length fails to compile.
constexpr uint32_t DiId(const char (&code)[5]) { return TKontoeintragItemView::FourCharID(code); }

constexpr uint32_t kDiNoItem = 0x20202020; // '    '
constexpr int16_t kDiButtonEvent = 3;
constexpr int16_t kDiPopupEvent = 11;
constexpr WaehrungCode kDiEUR = kWaehrungEUR;

// The entry editor a view lies in.
TKontoeintragItemView* DiEditorOf(TView* view) {
    // Starts at the superview, so the view itself is not taken for its own editor. A field in a
    // window without an entry editor gets null, and the ShowBank methods that ask here then do
    // nothing.
    for (TView* up = view ? view->fSuperView : nullptr; up; up = up->fSuperView)
        if (auto* editor = dynamic_cast<TKontoeintragItemView*>(up))
            return editor;
    return nullptr;
}

TView* DiWindowItem(TView* view, uint32_t identifier) {
    TView* window = view ? view->GetWindow() : nullptr;
    return window ? window->FindSubView(identifier) : nullptr;
}



} // namespace

// ---- bank-code fields

void TKontoeintragEigenBankcodeText::BankChanged(TBank* bank) { ShowBank(bank, false, true); }

void TKontoeintragEigenBankcodeText::ShowBank(TBank* bank, bool, bool redraw) {
    if (TKontoeintragItemView* editor = DiEditorOf(this))
        editor->SetOwnBank(bank, redraw);
}

void TKontoeintragFremdBankcodeText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                      int32_t length, int32_t& position) {
    TEFKontoBankcodeText::InitFromResource(document, superview, record, length, position);
    AcceptBLZAndBIC();
    SetIBANFieldIdentifier(DiId("OTKF"));
}

void TKontoeintragFremdBankcodeText::BankChanged(TBank* bank) { ShowBank(bank, false, true); }

void TKontoeintragFremdBankcodeText::ShowBank(TBank* bank, bool emptyWhenNone, bool redraw) {
    if (TKontoeintragItemView* editor = DiEditorOf(this))
        editor->SetCounterpartyBank(bank, emptyWhenNone, redraw);
}

void TKontoeintragFremdBLZText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                 int32_t length, int32_t& position) {
    TKontoeintragFremdBankcodeText::InitFromResource(document, superview, record, length, position);
    // Runs after the inherited set-up, which admits both codes and links the field to 'OTKF'; the
    // blank identifier undoes that link. Called earlier, both settings would be overwritten.
    AcceptBLZOnly();
    SetIBANFieldIdentifier(kDiNoItem);
}

void TKontoeintragFremdBICText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                 int32_t length, int32_t& position) {
    TKontoeintragFremdBankcodeText::InitFromResource(document, superview, record, length, position);
    AcceptBICOnly();
}

// Passes false for emptyWhenNone: a code that names no bank stays in the field as typed, and only
// the name display is cleared.
void TBankcodeMitNameText::BankChanged(TBank* bank) { ShowBank(bank, false, true); }

void TBankcodeMitNameText::ShowBank(TBank* bank, bool emptyWhenNone, bool redraw) {
    auto* name = dynamic_cast<TStaticText*>(DiWindowItem(this, DiId("KBNM")));
    if (bank) {
        TBankcodeText::SetText(BLZToDisplayStr(bank->GetBankleitzahl()), redraw);
        if (name)
            name->SetText(bank->GetName() + ", " + bank->GetSitz(), redraw);
    } else {
        if (emptyWhenNone)
            TBankcodeText::SetText("", redraw);
        if (name)
            name->SetText("", redraw);
    }
    SetSelection(0, 32767, redraw);
}

void TEntgeltBLZButton::DoEvent(TMAObject* source, int16_t eventNumber) {
    TBevelButton::DoEvent(source, eventNumber);
    if (eventNumber != kDiButtonEvent)
        return;
    auto* code = dynamic_cast<TBankcodeMitNameText*>(DiWindowItem(this, DiId("KBLZ")));
    if (!code)
        Failure(-108, 0);
    BLZ blz = 0;
    TBank* preselected = ParseBLZ(code->GetBankIdentifier(), blz, false) ? GetBankByID(blz) : nullptr;
    // The guard gives up the preselected bank's use on each way out, also when a failure passes
    // through the dialog or ShowBank. The chosen bank carries a use of its own, released
    // separately below.
    struct Release {
        TBank* bank;
        ~Release() { ReleaseEntity(bank); }
    } release{preselected};
    if (TBank* chosen = ChooseBankDialog(preselected, dynamic_cast<TWindow*>(GetWindow()))) {
        code->ShowBank(chosen, true, true);
        ReleaseEntity(chosen);
    }
}

// ---- the own-account field

int32_t DraggedEigenkontoID(ui::DragRef drag) {
    // Entity references are only taken from drags that started in one of
    // this program's views: a reference from elsewhere could name any record
    // of the database.
    if (!drag || !drag->sourceView)
        return 0;
    static const std::string entityFlavor = FlavorToMimeType(kEntityReferenceFlavor);
    const std::string* item = nullptr;
    for (const auto& [type, bytes] : drag->flavors) {
        if (type != entityFlavor)
            continue;
        if (item)
            return 0;
        item = &bytes;
    }
    if (!item || item->size() != sizeof(EntityReferenceRecord))
        return 0;
    EntityReferenceRecord reference;
    // Copied out instead of cast, because the bytes of a string need not be aligned for the
    // record; the size check above keeps the copy within them.
    std::memcpy(&reference, item->data(), sizeof reference);
    return reference.typeCode == kEigenkontoType ? reference.id : 0;
}

bool TEigenkontoEditText::CanAcceptDrag(ui::DragRef drag) {
    if (!IsViewEnabled())
        return false;
    if (DraggedEigenkontoID(drag) != 0)
        return true;
    return TEditText::CanAcceptDrag(drag);
}

TCommand* TEigenkontoEditText::NewDropCommand(ui::DragRef drag) {
    const int32_t id = DraggedEigenkontoID(drag);
    if (id == 0)
        return TEditText::NewDropCommand(drag);
    // The last command is committed before the account is loaded and the editor's fields are
    // overwritten, so that it can no longer be undone across that change.
    CommitLastCommand();
    TEigenkonto* account = GetEigenkontoByID(id);
    if (!account)
        return nullptr;
    if (TKontoeintragItemView* editor = DiEditorOf(this)) {
        const int16_t format = account->GetKontoformat();
        // The editor takes the use over.
        editor->ShowOwnAccount(account, account->GetBankKennung(format), account->GetKontonummer(format),
                               account->GetInhaber(), account->GetOrt(), true, true);
    } else {
        ReleaseEntity(account);
    }
    // No command comes back even after a successful drop: the editor has been filled already, so
    // nothing is left to perform or undo.
    return nullptr;
}

// ---- the instruction-code button

void TWeisungstextButton::DoEvent(TMAObject* source, int16_t eventNumber) {
    TBevelButton::DoEvent(source, eventNumber);
    if (eventNumber != kDiButtonEvent)
        return;
    ui::MenuRef menu = GetMenuHandle();
    const int16_t item = GetMenuValue();
    if (!menu || item < 1)
        return;
    const std::string text = ui::GetMenuItemText(menu, item);
    SetTitle(text.substr(0, 2), true);
}

// ---- the shrinking text

void TAutoSizeText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record, int32_t length,
                                     int32_t& position) {
    // The largest size follows the fixed part (286 bytes) and the text
    // (length-prefixed) at 18 bytes, big-endian.
    fLargestSize = 12;
    const int32_t textAt = position + 286;
    if (textAt < length) {
        // With position 0 and a text of 5 characters, the length byte is at 286 and the size at
        // 286 + 1 + 5 + 18 = 310, so the record needs at least 312 bytes. A shorter record, or a
        // stored 0, gives 12.
        const int32_t sizeAt = textAt + 1 + record[textAt] + 18;
        if (sizeAt + 2 <= length) {
            const auto size = static_cast<int16_t>((record[sizeAt] << 8) | record[sizeAt + 1]);
            fLargestSize = size == 0 ? 12 : size;
        }
    }
    // Comes last because position is a reference that the inherited reader may advance, which
    // would shift the offsets computed above.
    TStaticText::InitFromResource(document, superview, record, length, position);
}

void TAutoSizeText::SetTextStyle(const TextStyle& style, bool redraw) {
    fLargestSize = style.size == 0 ? 12 : style.size;
    TStaticText::SetTextStyle(style, redraw);
}

int32_t TAutoSizeText::MeasureWidestLine(const std::string& text, const TextStyle& style) {
    int32_t widest = 0;
    std::size_t start = 0;
    // The comparison includes the end, so an empty text still measures one empty line. In a text
    // of two characters, a return and three more, the second line starts at 3 and ends at 6; start
    // then becomes 7 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\r', start);
        if (end == std::string::npos)
            end = text.size();
        widest = std::max(widest, GetTextWidth(std::string_view(text).substr(start, end - start), false, style));
        start = end + 1;
    }
    return widest;
}

void TAutoSizeText::SetText(const std::string& text, bool redraw) {
    TextStyle style = fTextStyle;
    // Each attempt sets or clears only the condensed bit, so other face bits such as bold stay.
    // With a limit of 12, a text that first fits at 10 condensed has been refused at 12 and 11 in
    // both faces and at 10 plain.
    const AutoSizeChoice choice = ChooseAutoSize(fLargestSize, fSize.h, [&](int16_t size, bool condensed) {
        TextStyle attempt = style;
        attempt.size = size;
        attempt.face = static_cast<uint8_t>(condensed ? (style.face | cg::kFaceCondensed)
                                                      : (style.face & ~cg::kFaceCondensed));
        return MeasureWidestLine(text, attempt);
    });
    style.size = choice.size;
    style.face = static_cast<uint8_t>(choice.condensed ? (style.face | cg::kFaceCondensed)
                                                       : (style.face & ~cg::kFaceCondensed));
    // The chosen style, without taking it as the new largest size.
    const int16_t largest = fLargestSize;
    TStaticText::SetTextStyle(style, false);
    // Keeping the limit lets a later, shorter text grow again; otherwise a field once shrunk from
    // 12 to 9 could not return to 12.
    fLargestSize = largest;
    TStaticText::SetText(text, redraw);
}

// ---- amounts and dialogs

double NewBalanceCents(double oldBalance, double entryBalance, double entryAmount) {
    // An old balance of 100000 cents, an entry balance of 25000 and an amount of 5000 give 80000.
    return oldBalance - entryBalance + entryAmount;
}

int32_t TAltSaldoNumberText::ValidateText(const std::string& text, std::string* message) {
    const int32_t result = TBetragNumberText::ValidateText(text, message);
    if (result != 0)
        return result;
    auto* dialog = dynamic_cast<TEntityView*>(DiWindowItem(this, DiId("DLOG")));
    auto* entry = dialog ? dynamic_cast<TKontoeintrag*>(dialog->fEntity) : nullptr;
    if (!entry)
        return 0;
    // The field's own reading of what was typed, in its currency.
    WaehrungCode currency = 0;
    const double typed = GetValue(currency);
    const double balance = NewBalanceCents(typed, entry->GetSaldo(currency), entry->GetBetrag(currency));
    if (auto* next = dynamic_cast<TBetragNumberText*>(DiWindowItem(this, DiId("bSDN"))))
        next->SetValue(currency, true, balance);
    auto* euro = dynamic_cast<TStaticText*>(DiWindowItem(this, DiId("oSDN")));
    if (!euro)
        return 0;
    // The euro line is of use for other currencies only; for euros, or without the currency file,
    // it is blanked so that no old figure stays.
    if (currency == kDiEUR || !gWaehrungKartei) {
        euro->SetText("", true);
        return 0;
    }
    // The typed balance is converted first and then combined with the entry's own euro figures, so
    // the result can differ from a conversion of the finished balance.
    const double typedEUR = gWaehrungKartei->ConvertByCode(currency, kDiEUR, true, typed);
    const double balanceEUR = NewBalanceCents(typedEUR, entry->GetSaldo(kDiEUR), entry->GetBetrag(kDiEUR));
    euro->SetText(("(" + CentsToWaehrungBetragStr(kDiEUR, balanceEUR) + ")").substr(0, 255), true);
    return 0;
}

void TKontoabgleichView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (eventNumber != kDiPopupEvent || !view || view->fIdentifier != DiId("pSAL"))
        return;
    auto* amount = dynamic_cast<TBetragNumberText*>(FindSubView(DiId("DMbt")));
    auto* target = dynamic_cast<TBetragNumberText*>(FindSubView(DiId("ASAL")));
    if (!amount || !target || !gWaehrungKartei)
        return;
    WaehrungCode from = 0;
    const double cents = amount->GetValue(from);
    const WaehrungCode to = target->GetCurrency();
    // Brings the amount into the currency 'ASAL' now has, so both fields speak of one currency
    // again. The old value and its currency must be read before SetValue replaces them.
    amount->SetValue(to, true, gWaehrungKartei->ConvertByCode(from, to, true, cents));
}

void TKontoeintragTabPanelView::TabControlCreated() {
    TTabPanelView::TabControlCreated();
    // The order is that of the tabs, not a numeric one: index 0 belongs to tab 1.
    fTabIDs = {2399, 2398, 2396, 2397};
}

// ---- the framed group box

std::vector<cg::Point> TransferBoxOutline(const cg::Rect& rect, float titleWidth, float lineWidth) {
    // Half the line width comes off each side because a stroke is centred on its path; its outer
    // edge then lands on the rectangle. For a box of 200 by 100 at the origin, a line of 1 and a
    // title of 60, the body runs from (0.5, 12.5) to (199.5, 99.5) and the tab ends at x 79.5.
    const float half = lineWidth / 2;
    const float left = rect.origin.x + half;
    const float top = rect.origin.y + half;
    const float right = rect.origin.x + rect.size.width - half;
    const float bottom = rect.origin.y + rect.size.height - half;
    const float line = top + 12;
    const float tabRight = left + 5 + titleWidth + 14;
    return {{left, line},          {left + 5, line},  {left + 8, top},   {tabRight - 3, top},
            {tabRight, line},      {right, line},     {right, bottom},   {left, bottom}};
}

void TTransferEditBox::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                        int32_t length, int32_t& position) {
    TStaticText::InitFromResource(document, superview, record, length, position);
    // The resource's translucent flag: a fill that lets the window show.
    if (fMirrorEnabledState) {
        fFill = cg::Color{1, 1, 1, 0.7f};
        // Cleared once read: the flag serves here as the translucent setting, and left set it
        // would still count as the inherited state flag.
        fMirrorEnabledState = false;
    } else {
        fFill = cg::Color{1, 1, 1, 1};
    }
    fStroke = cg::Color{0, 0, 0, 0.3f};
}

void TTransferEditBox::Free() {
    fStroke.reset();
    fFill.reset();
    TStaticText::Free();
}

void TTransferEditBox::Draw(cg::Context* context, const cg::Shape*) {
    // The stroke is set while the resource is read and reset in Free, so a missing one means that
    // the box is not ready yet or already gone.
    if (!context || !fStroke)
        return;
    const cg::Rect bounds{{0, 0}, {static_cast<float>(fSize.h), static_cast<float>(fSize.v)}};
    // One device pixel: a point's line would be two on a high-resolution screen.
    const float scale = context->UnitSquareInDeviceSpace().width;
    DrawFrame(context, bounds, scale > 0 ? 1.0f / scale : 1.0f);
    DrawText(context);
}

void TTransferEditBox::DrawFrame(cg::Context* context, const cg::Rect& rect, float lineWidth) {
    std::string title;
    GetText(title);
    const float titleWidth = static_cast<float>(GetTextWidth(title, false, fTextStyle));
    const std::vector<cg::Point> outline = TransferBoxOutline(rect, titleWidth, lineWidth);
    // Saved and restored so that the line width and colours set here do not carry over into the
    // title, which Draw puts on top next.
    context->SaveState();
    context->SetLineWidth(lineWidth);
    context->SetFillColor(fFill.value_or(cg::Color{1, 1, 1, 1}));
    context->SetStrokeColor(fStroke.value_or(cg::Color{0, 0, 0, 0.3f}));
    context->BeginPath();
    context->MoveToPoint(outline.front());
    for (std::size_t n = 1; n < outline.size(); ++n)
        context->AddLineToPoint(outline[n]);
    context->ClosePath();
    context->DrawPath(cg::PathMode::FillStroke);
    context->RestoreState();
}

void TTransferEditBox::DrawText(cg::Context* context) {
    std::string title;
    GetText(title);
    const CGRect line{{12, 0}, {static_cast<float>(fSize.h - 12), 12}};
    TStaticText::DrawText(context, title, 0, line);
}

void InitUKontoeintragDialogItems() {
    RegisterClassName(TKontoeintragEigenBankcodeText::ClassRef());
    RegisterClassName(TKontoeintragFremdBankcodeText::ClassRef());
    RegisterClassName(TKontoeintragFremdBLZText::ClassRef());
    RegisterClassName(TKontoeintragFremdBICText::ClassRef());
    RegisterClassName(TBankcodeMitNameText::ClassRef());
    RegisterClassName(TEntgeltBLZButton::ClassRef());
    RegisterClassName(TEigenkontoEditText::ClassRef());
    InitULaendercodeButton();
    RegisterClassName(TWeisungstextButton::ClassRef());
    RegisterClassName(TAutoSizeText::ClassRef());
    RegisterClassName(TAltSaldoNumberText::ClassRef());
    RegisterClassName(TKontoabgleichView::ClassRef());
    RegisterClassName(TKontoeintragTabPanelView::ClassRef());
    RegisterClassName(TTransferEditBox::ClassRef());
}
