// The print handlers of the payment forms.
#include "UFormPrintHandlers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "UAusfuehrung.h"
#include "UAusfuehrungCommand.h"
#include "UAusfuehrHierItem.h"
#include "UCarbonPrinting.h"
#include "UControl.h"
#include "UDialog.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UFormPrinting.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragEditorView.h"
#include "UKontoeintragServices.h"
#include "UKontoeintragView.h"
#include "UBank.h"
#include "UEigenkonto.h"
#include "UKontonummer.h"
#include "UMapPopup.h"
#include "UTagtextList.h"
#include "UWindow.h"
#include "ui/Events.h"
#include "UList.h"
#include "UStaticText.h"
#include "UToolboxUtilities.h"
#include "UView.h"
#include "UZentavoDialogItems.h"
#include "resources/ResourceManager.h"

namespace {

// Gives back one use of each order in the list and then empties it, so a second call on the same
// list releases nothing.
void ReleaseFormOrders(std::vector<TKontoeintrag*>& orders)
{
    for (TKontoeintrag* entry : orders)
        if (entry != nullptr)
            ReleaseEntity(entry);
    orders.clear();
}

// Every view below `view`, depth first, the view itself first.
template <class F>
void EachFormView(TView* view, F&& visit)
{
    // A null view is accepted, so callers can pass a layout that was not opened.
    if (view == nullptr)
        return;
    visit(view);
    if (view->fSubViews == nullptr)
        return;
    // The list counts from 1, hence the inclusive upper bound.
    for (int32_t i = 1; i <= static_cast<int32_t>(view->fSubViews->fCount); ++i)
        EachFormView(static_cast<TView*>(view->fSubViews->At(i)), visit);
}

// The field number of a layout identifier's last three characters; -1 when
// they are no number.
int16_t FormFieldNumber(uint32_t identifier)
{
    // The top byte is ignored here; FillLayout reads it as the kind of the field. An identifier
    // 'v117' gives 117 and 'o028' gives 28, while a letter or blank among the last three
    // characters gives -1.
    int16_t number = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((identifier >> shift) & 0xFF);
        if (c < '0' || c > '9')
            return -1;
        number = static_cast<int16_t>(number * 10 + (c - '0'));
    }
    return number;
}

// A zero is not enough: the eleven zeros that FormPaddedCents makes of an empty amount count as
// missing, just like an empty text.
bool HasFormDigit(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// The amount without its sign, rounded to whole cents and filled to eleven digits: -12345 gives
// "00000012345". A longer number is kept whole rather than cut.
std::string FormPaddedCents(double cents)
{
    const long long whole = std::llround(std::fabs(cents));
    std::string digits = std::to_string(whole);
    // The test also protects the subtraction below, which is unsigned and would wrap for a longer
    // number.
    if (digits.size() < 11)
        digits.insert(0, 11 - digits.size(), '0');
    return digits;
}

} // namespace

// ---------------------------------------------------------------- the OCR line

std::string OCRLineText(int16_t number, const std::function<std::string(int16_t)>& field)
{
    // A group is printed whole or not at all: a missing bank code, account
    // number or amount would give an OCR line the bank's reader takes for
    // a complete one.
    auto groupComplete = [&](int16_t bank, int16_t account, int16_t amount) {
        // The values come through the caller's callback, so the check sees the same texts that are
        // printed, whether they come from the stored entry or from an open editor.
        return HasFormDigit(field(bank)) && HasFormDigit(field(account)) && HasFormDigit(field(amount));
    };
    // Zero stands for a field without a closing mark; nothing is appended then.
    char mark = 0;
    switch (number) {
    case 111:
    case 155:
    case 156:
        mark = 's';
        break;
    case 112:
    case 157: mark = 'h'; break;
    case 120: mark = 'y'; break;
    case 114: mark = 's'; break;
    case 115: mark = 'h'; break;
    case 118: mark = 'y'; break;
    default: break;
    }
    // Each field is tied to its group: 111, 112, 120 and 155 to 157 depend on the first three,
    // while 114, 115 and 118 depend on each other. One missing member blanks the whole group;
    // other numbers skip the check.
    switch (number) {
    case 111:
    case 112:
    case 120:
    case 155:
    case 156:
    case 157:
        if (!groupComplete(111, 112, 120))
            return {};
        break;
    case 114:
    case 115:
    case 118:
        if (!groupComplete(114, 115, 118))
            return {};
        break;
    default: break;
    }
    std::string text = field(number);
    // Field 28 belongs to no group, so it gets its mark here and only with a text; an empty one
    // stays empty instead of printing a lone mark.
    if (number == 28 && !text.empty())
        mark = 's';
    // For example, field 118 with an amount of 12345 cents becomes "00000012345y".
    if (mark != 0)
        text += mark;
    return text;
}

// ---------------------------------------------------------------- TAppendJobPrintHandler

MA_DEFINE_CLASS(TAppendJobPrintHandler, TStdPrintHandler)

void TAppendJobPrintHandler::InitAppendJobPrintHandler(TEvtHandler* document, TView* view, int16_t alertID,
                                                       bool fixedWidth, bool fixedHeight)
{
    // The value -1 means that no message is shown; RecomputePages tests for it.
    fAlertID = alertID;
    InitStdPrintHandler(document, view, fixedWidth, fixedHeight);
}

// The message appears each time the pages are computed, before the base class does its work.
void TAppendJobPrintHandler::RecomputePages()
{
    if (fAlertID != -1)
        ShowAlertWithParamText(fAlertID, nullptr, nullptr);
    TStdPrintHandler::RecomputePages();
}

// ---------------------------------------------------------------- TOffsetPrintHandler

MA_DEFINE_CLASS(TOffsetPrintHandler, TAppendJobPrintHandler)

void TOffsetPrintHandler::InitOffsetPrintHandler(int16_t kind, TView* view, int16_t alertID)
{
    fFormKind = kind;
    // The offsets stay zero when there is no form of this kind, so the layout prints at its
    // designed place.
    fVerticalOffset = fHorizontalOffset = 0;
    if (TVordruck* form = GetVordruck(kind)) {
        fVerticalOffset = form->fVerticalOffset;
        fHorizontalOffset = form->fHorizontalOffset;
    }
    InitAppendJobPrintHandler(nullptr, view, alertID, false, false);
}

// The offsets are in 72nds of an inch and the page rectangle is in device dots, so both are turned
// into inches, added and scaled back. With a resolution of 300, a top of 150 and an offset of 36
// the result is (0.5 + 0.5) * 300 = 300.
VPoint TOffsetPrintHandler::GetShiftedPageOrigin()
{
    // A resolution of zero is read as 72, which avoids a division by zero and leaves the offsets
    // unscaled.
    const VPoint resolution{fResolution.v != 0 ? fResolution.v : 72, fResolution.h != 0 ? fResolution.h : 72};
    const double v = (static_cast<double>(fPageRect.top) / resolution.v + fVerticalOffset / 72.0) * resolution.v;
    const double h = (static_cast<double>(fPageRect.left) / resolution.h + fHorizontalOffset / 72.0) * resolution.h;
    return VPoint{static_cast<int32_t>(std::lround(v)), static_cast<int32_t>(std::lround(h))};
}

// Moves the direct children of the view by the form's offsets, or back again. The move is relative
// to where they stand, so every forward call needs one backward call with unchanged offsets; two
// forward calls in a row would shift the layout twice.
void TOffsetPrintHandler::ShiftSubviews(bool forward)
{
    if (fView == nullptr || fView->fSubViews == nullptr)
        return;
    const int32_t dh = forward ? fHorizontalOffset : -fHorizontalOffset;
    const int32_t dv = forward ? fVerticalOffset : -fVerticalOffset;
    for (int32_t i = 1; i <= static_cast<int32_t>(fView->fSubViews->fCount); ++i) {
        auto* sub = static_cast<TView*>(fView->fSubViews->At(i));
        sub->MoveTo(sub->fLocation.h + dh, sub->fLocation.v + dv, false);
    }
}

// The shift lasts just for the base class's print, and both ways out undo it.
TCommand* TOffsetPrintHandler::Print(int16_t command, bool& notCancelled)
{
    ShiftSubviews(true);
    TCommand* result = nullptr;
    try {
        result = TAppendJobPrintHandler::Print(command, notCancelled);
    } catch (...) {
        // The layout goes back to its designed places also after a failed
        // print, so that the next print or page set-up starts from them.
        ShiftSubviews(false);
        throw;
    }
    ShiftSubviews(false);
    return result;
}

// ---------------------------------------------------------------- TVedaPrintHandler

MA_DEFINE_CLASS(TVedaPrintHandler, TOffsetPrintHandler)

void TVedaPrintHandler::InitVedaPrintHandler(int16_t kind, std::vector<TKontoeintrag*> orders, DMYLong printDate)
{
    // The handler takes over one use of each order. They are stored before anything can fail, so
    // Free releases them even after a failed initialization.
    fOrders = std::move(orders);
    fPrintDate = printDate;
    fFormView = nullptr;
    // An error in this part is held back until the base initializer has run, and thrown again
    // after that. The caller then gets the exception with a handler whose base part is set up, and
    // must still call Free on it.
    std::exception_ptr failure;
    try {
        // Only kind 4 asks for the OCR font here. If it cannot be had, the user may go on by
        // answering 1; any other answer ends the initialization with kFormFailure. Going on leads
        // FillLayout to blank the OCR fields.
        if (kind == 4 && ActivateOCRFont() != 0 && !IsOCRFontAvailable()) {
            if (ShowAlertWithParamText(kOCRFontMissingAlert, nullptr, nullptr) != 1)
                Failure(kFormFailure, 0);
        }
        TVordruck* form = GetVordruck(kind);
        if (form == nullptr)
            Failure(kFormFailure, kFormFileMissingMessage);
        // Stored at once in the member, so that Free disposes of the view if the styling below
        // fails.
        fFormView = form->OpenFormView();
        TextStyle style;
        if (MakeFormTextStyle(kind, style))
            ApplyFormTextStyle(fFormView, style);
    } catch (...) {
        failure = std::current_exception();
    }
    // The view may still be null here, if the failure came before the layout was opened. The
    // message number follows from the kind: kind 4 uses kFormAlertBase + 4.
    InitOffsetPrintHandler(kind, fFormView, static_cast<int16_t>(kFormAlertBase + kind));
    if (failure)
        std::rethrow_exception(failure);
    if (TVordruck* form = GetVordruck(kind))
        if (mm::Handle settings = form->GetPrintSettings(true)) {
            // Without a print job nothing receives the settings, so the handle has to be disposed
            // of here.
            if (fPrintInfo != nullptr)
                fPrintInfo->SetPageFormatData(settings);
            else
                mm::DisposeHandle(settings);
        }
    if (fFormView != nullptr) {
        fFormView->AttachHIView();
        // The layout is in no window: active, its texts print in their own
        // colour rather than dimmed.
        fFormView->ActivateTree(true);
    }
    // This comes last because the page geometry depends on the settings and the view installed
    // above.
    UpdatePageGeometry();
}

void TVedaPrintHandler::Free()
{
    // The pointer is copied first, because the members must not be read after the base class's
    // Free. The view goes last, once the handler that refers to it is finished.
    TView* view = fFormView;
    fFormView = nullptr;
    ReleaseFormOrders(fOrders);
    TOffsetPrintHandler::Free();
    if (view != nullptr)
        view->Free();
}

// The amount in the entry's own currency. Fields 117 to 120 all go through this method, so the
// replacement in TVedaViewPrintHandler changes figures, words and OCR amount together.
double TVedaPrintHandler::GetPrintAmount(TKontoeintrag* entry) { return entry->GetBetrag(entry->GetWaehrung()); }

// Computes the date and amount fields itself and asks the entry's columns for every other number.
// A null entry gives empty texts.
std::string TVedaPrintHandler::GetFieldText(TKontoeintrag* entry, int16_t field)
{
    if (entry == nullptr)
        return {};
    switch (field) {
    case 116: return FormatDateWithPattern("dd.MM.yyyy", fPrintDate);
    case 117: {
        const double cents = GetPrintAmount(entry);
        // An amount that rounds to zero cents leaves the field empty, so 0.4 cents prints nothing.
        // The sign is dropped.
        return std::llround(cents) == 0 ? std::string() : "**" + CentsToBetragStr(std::fabs(cents));
    }
    case 118:
    // A zero amount is not left empty here but gives eleven zeros, which OCRLineText treats as a
    // missing amount.
    case 120: return FormPaddedCents(GetPrintAmount(entry));
    case 119: {
        const double cents = GetPrintAmount(entry);
        return std::llround(cents) == 0 ? std::string() : BetragInWorten(std::fabs(cents));
    }
    default: {
        std::string text;
        entry->GetColumnText(field, 1, text);
        return text;
    }
    }
}

std::string TVedaPrintHandler::GetPurposeLine(TKontoeintrag* entry, int16_t line)
{
    return entry != nullptr ? entry->GetVerwendungszweck(line) : std::string();
}

// Gives the form's font to the controls laid out in Times and leaves the others alone. Face and
// colour of the control are kept; the size is scaled against a base of 12.
void TVedaPrintHandler::ApplyFormTextStyle(TView* view, const TextStyle& formStyle)
{
    const cg::Font formFont = FontOfStyle(formStyle);
    const cg::FontMetrics metrics = cg::MeasureFont(formFont);
    const int32_t lineHeight = static_cast<int32_t>(std::lround(metrics.ascent + metrics.descent + metrics.leading));
    EachFormView(view, [&](TView* each) {
        auto* control = dynamic_cast<TControl*>(each);
        if (control == nullptr || cg::FamilyOfFontNumber(control->fTextStyle.fontNumber) != "Times")
            return;
        // A size of 0 counts as 12, both for the scaling and for the test for centring below.
        const int16_t controlSize = control->fTextStyle.size != 0 ? control->fTextStyle.size : int16_t{12};
        TextStyle style = formStyle;
        style.face = control->fTextStyle.face;
        style.color = control->fTextStyle.color;
        // With a form size of 10, a control of size 12 gets 10 and one of size 18 gets 10 * 18 /
        // 12 = 15; fractions are cut off.
        style.size = static_cast<int16_t>(formStyle.size * controlSize / 12);
        control->SetTextStyle(style, false);
        const int32_t height = control->fSize.v;
        // Only controls of size 12 and less than 32 high are centred, as single lines. Their new
        // size equals the form's own, so the line height measured above fits them.
        if (controlSize == 12 && std::max<int32_t>(1, height / 16) == 1) {
            ControlInsets insets = control->fInsets;
            // With a height of 20 and a line height of 13, the top inset is 3 and the bottom inset
            // takes the remaining 4. A line taller than the control gives 0 for both.
            const int32_t top = std::max<int32_t>(0, (height - lineHeight) / 2);
            insets.top = static_cast<int16_t>(top);
            insets.bottom = static_cast<int16_t>(std::max<int32_t>(0, height - lineHeight - top));
            control->SetInsets(insets, false);
        }
    });
}

bool TVedaPrintHandler::NextPlaceholder(std::string_view text, int16_t& field, size_t& position,
                                        std::string& placeholder)
{
    // The closing bracket is looked for after the opening one: a stray »
    // before it would otherwise give a placeholder of negative length.
    const size_t open = text.find(kPlaceholderOpen, position);
    const size_t close = open == std::string_view::npos ? open : text.find(kPlaceholderClose, open + 1);
    if (open == std::string_view::npos || close == std::string_view::npos) {
        // A position beyond the end makes further calls with the same text fail as well, since a
        // search from there finds nothing.
        position = text.size() + 1;
        return false;
    }
    // Both brackets stay in the placeholder, because FillLayout passes it as the parameter's name.
    placeholder = std::string(text.substr(open, close - open + 1));
    int32_t number = 0;
    // Reading stops at the first character that is no digit, so "117abc" gives 117 and a
    // placeholder without leading digits gives 0.
    for (char c : text.substr(open + 1, close - open - 1)) {
        if (c < '0' || c > '9')
            break;
        // The cap is applied after each digit, so the product stays far inside 32 bits and the
        // result fits the 16-bit field number.
        number = std::min(number * 10 + (c - '0'), 32767);
    }
    field = static_cast<int16_t>(number);
    position = close + 1;
    return true;
}

// Writes one order's values into the shared layout. The first character of a static text's
// identifier selects the source, in either case, and the last three give the number. Texts without
// such a number stay as designed.
void TVedaPrintHandler::FillLayout(TKontoeintrag* entry)
{
    // Only the 'p' texts need the dialog view; without it they are skipped and the other kinds are
    // still filled.
    auto* dialog = fFormView != nullptr ? dynamic_cast<TDialogView*>(fFormView->GetDialogView()) : nullptr;
    const bool ocrFont = IsOCRFontAvailable();
    EachFormView(fFormView, [&](TView* view) {
        auto* text = dynamic_cast<TStaticText*>(view);
        if (text == nullptr)
            return;
        const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(view->fIdentifier >> 24)));
        const int16_t number = FormFieldNumber(view->fIdentifier);
        if (number < 0)
            return;
        switch (kind) {
        case 'v': text->SetText(GetFieldText(entry, number), false); break;
        case 'z': text->SetText(GetPurposeLine(entry, number), false); break;
        case 'o':
            // Without the OCR font these fields are emptied, as another typeface would be useless
            // to an OCR reader. With it, field 999 keeps its layout text.
            if (!ocrFont)
                text->SetText("", false);
            else if (number != 999)
                text->SetText(OCRLineText(number, [&](int16_t field) { return GetFieldText(entry, field); }), false);
            break;
        case 'p': {
            if (dialog == nullptr)
                break;
            std::string layoutText;
            text->GetText(layoutText);
            size_t position = 0;
            int16_t field = 0;
            std::string placeholder;
            // The loop walks a copy of the layout's text, so setting parameters does not disturb
            // the search position.
            while (NextPlaceholder(layoutText, field, position, placeholder))
                dialog->SetParameter(placeholder, GetFieldText(entry, field));
            break;
        }
        default: break;
        }
    });
}

TCommand* TVedaPrintHandler::Print(int16_t command, bool& notCancelled)
{
    // One order makes one page, so the number of orders is the page count.
    const int32_t count = static_cast<int32_t>(fOrders.size());
    if (fPrintInfo != nullptr) {
        fPrintInfo->SetPageRange(1, count);
        // "All pages" of the dialog means the orders, not the handler's
        // open-ended page count.
        int32_t first = 0, last = 0, rangeStart = 0, rangeEnd = 0;
        fPrintInfo->GetPages(first, last, rangeStart, rangeEnd);
        // With three orders a first page of 0 becomes 1 and one of 9 becomes 3. The inner maximum
        // keeps the bounds in order when there are no orders, since std::clamp requires the lower
        // bound not to exceed the upper.
        first = std::clamp<int32_t>(first, 1, std::max<int32_t>(1, count));
        // Zero, a negative number or one beyond the orders means up to the last order.
        last = last <= 0 || last > count ? count : last;
        fPrintInfo->SetPages(first, last, 1, count);
    }
    return TOffsetPrintHandler::Print(command, notCancelled);
}

std::string TVedaPrintHandler::GetPrintTitle()
{
    const std::string name = FormKindDisplayName(fFormKind);
    return name.empty() ? TOffsetPrintHandler::GetPrintTitle() : name;
}

void TVedaPrintHandler::DrawPage(int16_t page)
{
    // The layout is filled immediately before drawing, because all orders share it and it still
    // holds the previous page's values. Page 1 is the order at index 0; a page outside the orders
    // draws the layout as it stands.
    if (page >= 1 && page <= static_cast<int16_t>(fOrders.size()))
        FillLayout(fOrders[static_cast<size_t>(page - 1)]);
    TOffsetPrintHandler::DrawPage(page);
}

void TVedaPrintHandler::FocusOnPage(int16_t page)
{
    // Every order is printed on the layout's one page.
    TOffsetPrintHandler::FocusOnPage(1);
    // The base class was given page 1, so the real number is put back; it tells which order is
    // being printed.
    fCurrentPage = page;
}

// ---------------------------------------------------------------- TVedaViewPrintHandler

MA_DEFINE_CLASS(TVedaViewPrintHandler, TVedaPrintHandler)

void TVedaViewPrintHandler::InitVedaViewPrintHandler(TKontoeintrag* entry, DMYLong printDate)
{
    // The base initializer takes over a use of the entry, and Free gives it back. This extra one
    // leaves the caller's own use untouched.
    entry->Retain();
    InitVedaPrintHandler(entry->GetKind(), {entry}, printDate);
    // Must follow the initializer, which sets the message number of the form's kind.
    fAlertID = -1;
}

namespace {

// Puts a lozenge in place of each line break, so that a text of several lines becomes a single
// one.
std::string FormWithLozenges(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', kLozenge);
    return text;
}

// A code of the editor through a 'TMAP' to its 'TAGs' 2300 text.
std::string FormMappedTagText(int32_t value, int16_t map)
{
    // A code that is not in the map, or whose text cannot be loaded, gives an empty field instead
    // of ending the print.
    int16_t tag = 0;
    if (!LookupTMAP(static_cast<int16_t>(value), map, tag))
        return {};
    try {
        return GetTAGsText(tag, kEintragsTags);
    } catch (...) {
        return {};
    }
}

// The name and place of a bank of the directory (joined by the separator),
// or its name alone; empty for none. Takes the caller's use of the bank.
std::string FormBankText(TBank* bank, std::string_view separator, bool withPlace)
{
    if (bank == nullptr)
        return {};
    std::string text = bank->GetName();
    if (withPlace)
        text += std::string(separator) + bank->GetSitz();
    // The texts are already copied into the string, so the bank may go away with this release.
    ReleaseEntity(bank);
    return text;
}

// Gives 0 for an empty text, for one with any character other than a digit, and for a number of
// more than eight digits. Callers read 0 as no bank code.
int32_t FormBankCodeNumber(const std::string& text)
{
    int32_t code = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        // The number already has eight digits here, so one more is too many: "12345678" passes and
        // "123456789" gives 0. This also keeps the value within 32 bits.
        if (code > 9999999)
            return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// A bank code in the national form: eight digits with leading zeros, empty
// for 0; other forms as the item holds them.
std::string FormNationalBankCode(const std::string& text, int16_t form)
{
    if (form != kKontoFormatNational)
        return text;
    const int32_t code = FormBankCodeNumber(text);
    if (code == 0)
        return {};
    std::string digits = std::to_string(code);
    // The code 1234567 becomes "01234567".
    return std::string(8 - std::min<size_t>(8, digits.size()), '0') + digits;
}

} // namespace

// Prints what the open editor shows rather than what the entry has stored. Without an editor the
// base class answers from the entry.
std::string TVedaViewPrintHandler::GetFieldText(TKontoeintrag* entry, int16_t field)
{
    KontoeintragEditorView* v = GetKontoeintragEditor(entry);
    if (v == nullptr)
        return TVedaPrintHandler::GetFieldText(entry, field);
    // The array of five takes four characters and the terminating zero, so an identifier of
    // another length does not compile.
    auto item = [v](const char (&id)[5]) { return v->GetItemText(ui::FourCC(id)); };
    auto flag = [v](const char (&id)[5]) { return v->GetItemFlag(ui::FourCC(id)); };
    switch (field) {
    case 2:
    case 3: {
        // Two codes share one number, with the status in the upper part: status 2 and order type 5
        // give 517, and 517 / 256 = 2 and 517 % 256 = 5 take them apart again. Without the PFOR
        // item the number is built from the entry in the same way.
        const int32_t value = v->HasItem(ui::FourCC("PFOR"))
                                  ? v->GetItemValue(ui::FourCC("PFOR"))
                                  : entry->GetStatus() * 256 + entry->GetAuftragsart();
        return field == 2 ? FormMappedTagText(value / 256, 2309) : FormMappedTagText(value % 256, 2308);
    }
    case 30:
        return FormMappedTagText(v->HasItem(ui::FourCC("PTSL")) ? v->GetItemValue(ui::FourCC("PTSL"))
                                                             : entry->GetTextschluesselCode(),
                             2307);
    case 4: {
        TEigenkonto* account = v->GetEigenkonto();
        return account != nullptr ? account->GetBezeichnung() : std::string();
    }
    case 5: return item("EBLZ");
    case 6: return item("EKTO");
    case 7: return item("ENAM");
    case 8: {
        TKonto* account = v->GetFremdkonto();
        return account != nullptr ? account->GetBezeichnung() : std::string();
    }
    case 9: return item("FBLZ");
    case 10: return item("FKTO");
    case 11: return item("FNAM");
    // Fields 12, 26 and 29 print the lozenge form of a text; 127, 125 and 126 give the same items
    // with their line breaks.
    case 12: return FormWithLozenges(item("VZCK"));
    case 127: return item("VZCK");
    case 14: return item("DANL");
    case 15: {
        const int32_t order = v->HasItem(ui::FourCC("PFOR")) ? v->GetItemValue(ui::FourCC("PFOR")) % 256
                                                             : entry->GetAuftragsart();
        // The date in DBTM is used only when the order type is a dated one and the editor has that
        // item; all else falls back to DPAF.
        if (IsTerminAuftragsart(static_cast<int16_t>(order)) && v->HasItem(ui::FourCC("DBTM")))
            return item("DBTM");
        return item("DPAF");
    }
    case 16: return item("DSAF");
    case 17: return item("DAUS");
    case 18: return item("DSSK");
    case 19: return item("DGBH");
    case 20: return item("DWER");
    case 21: return res::GetIndString(2305, flag("CSKD") ? 2 : 1);
    // CSKD decides between the discount as an amount and as a percentage, the same choice
    // GetPrintAmount makes.
    case 22: return flag("CSKD") ? item("TSKD") : item("TSKP");
    case 23: return res::GetIndString(2305, flag("HFRM") ? 2 : 1);
    case 24: return std::to_string(v->GetItemValue(ui::FourCC("MANY")));
    case 25: return FormMappedTagText(v->GetItemValue(ui::FourCC("MINT")), 2306);
    case 26: return FormWithLozenges(item("FANS"));
    case 125: return item("FANS");
    case 27: return item("EORT");
    case 28: return item("SHNO");
    case 29: return FormWithLozenges(item("MEMO"));
    case 126: return item("MEMO");
    case 101: return {};
    case 110:
    case 121:
    case 123: {
        // The three fields differ only in form: 110 puts name and place on two lines, 121 joins
        // them with a comma, 123 gives the name alone. A code that cannot be read gives an empty
        // field without a search.
        const int32_t code = FormBankCodeNumber(item("EBLZ"));
        TBank* bank = code > 0 ? GetBankByID(code) : nullptr;
        return FormBankText(bank, field == 110 ? "\r" : ", ", field != 123);
    }
    case 113:
    case 122:
    case 124: {
        TBank* bank = v->GetFremdBankEntity();
        // FormBankText releases the bank it is given. The editor's bank therefore needs an extra
        // use, while one from GetBankByID already brings its own.
        if (bank != nullptr)
            bank->Retain();
        else if (const int32_t code = FormBankCodeNumber(item("FBLZ")); code > 0)
            bank = GetBankByID(code);
        return FormBankText(bank, field == 113 ? "\r" : ", ", field != 124);
    }
    case 111: return FormNationalBankCode(item("EBLZ"), entry->GetEigenFormat());
    case 114: return FormNationalBankCode(item("FBLZ"), entry->GetFremdFormat());
    case 112:
    case 155:
    case 156:
    case 157: {
        TEigenkonto* account = v->GetEigenkonto();
        // Without an account field 112 is empty, and with it OCRLineText blanks the whole group.
        if (account == nullptr)
            return {};
        switch (field) {
        case 112: return account->GetKontonummer(1000);
        case 155: return account->GetBankKennung(1);
        case 156: return account->GetBankKennung(2);
        default: return account->GetKontonummer(2000);
        }
    }
    case 115: return NormalizeKontonummer(item("FKTO"), true);
    case 154: {
        const std::string text = item("EKTO");
        // Drops the first two characters; a text of two or fewer gives an empty field.
        return text.size() > 2 ? text.substr(2) : std::string();
    }
    case 135: {
        // Only the currency is wanted, which the call returns through its second argument.
        WaehrungCode currency = 0;
        (void)v->GetBetragItem(ui::FourCC("DMBT"), currency);
        return WaehrungKurztext(currency);
    }
    // The amount fields 117 to 120 end up here, and the base class calls back into this class's
    // GetPrintAmount, so they print the amount after discount.
    default: return TVedaPrintHandler::GetFieldText(entry, field);
    }
}

std::string TVedaViewPrintHandler::GetPurposeLine(TKontoeintrag* entry, int16_t line)
{
    KontoeintragEditorView* v = GetKontoeintragEditor(entry);
    if (v == nullptr)
        return TVedaPrintHandler::GetPurposeLine(entry, line);
    int16_t lines = 0, width = 0;
    entry->GetVerwendungszweckFormat(lines, width);
    const std::string text = v->GetItemText(ui::FourCC("VZCK"));
    return line == 0 ? text : GetTextLine(line, width, text);
}

// The amount shown in the editor less the discount, where one still applies; without an editor,
// the stored amount.
double TVedaViewPrintHandler::GetPrintAmount(TKontoeintrag* entry)
{
    KontoeintragEditorView* v = GetKontoeintragEditor(entry);
    if (v == nullptr)
        return TVedaPrintHandler::GetPrintAmount(entry);
    WaehrungCode currency = 0;
    const double amount = v->GetBetragItem(ui::FourCC("DMBT"), currency);
    // No discount on a pending order or booked entry, nor once the
    // discount's last day has passed.
    if (entry->IsPendingEntry() && (entry->IsAuftrag() || entry->IsGebucht()))
        return amount;
    DMYLong lastDay = 0;
    // The last day itself still earns the discount, as only a later print date ends it. A date
    // that is empty or cannot be read sets no limit.
    if (StringToDate(v->GetItemText(ui::FourCC("DSSK")), lastDay) && lastDay != 0 && fPrintDate > lastDay)
        return amount;
    double discount = 0;
    if (v->GetItemFlag(ui::FourCC("CSKD"))) {
        WaehrungCode discountCurrency = 0;
        discount = v->GetBetragItem(ui::FourCC("TSKD"), discountCurrency);
    } else {
        // The discount is rounded to whole cents before it is subtracted: 3 percent of 12345 is
        // 370.35, so 370 comes off and 11975 is printed.
        discount = std::round(amount * v->GetItemDouble(ui::FourCC("TSKP")) / 100.0);
    }
    return amount - discount;
}

// After printing, asks for each entry that is not pending whether to mark it as executed, and does
// so only on the answer 1.
TCommand* TVedaViewPrintHandler::Print(int16_t command, bool& notCancelled)
{
    TCommand* result = TVedaPrintHandler::Print(command, notCancelled);
    for (TKontoeintrag* entry : fOrders) {
        if (entry->IsPendingEntry())
            continue;
        std::string title;
        if (entry->fEditView != nullptr)
            if (auto* window = dynamic_cast<TWindow*>(entry->fEditView->GetWindow()))
                window->GetTitle(title);
        if (ShowAlertWithStrings(kMarkPrintedAlert, nullptr, title, "", "", "") != 1)
            continue;
        // Keeps the entry alive while its editor is closed and it is being marked; both ways out
        // of the block give this use back.
        entry->Retain();
        try {
            // Has to be read before the editor is closed, so that the window can be opened again
            // afterwards.
            const bool wasOpen = entry->fEditView != nullptr;
            entry->CloseEditView(true);
            // A repeating order hands its further executions to a new order
            // first; marked as it is, it would take them into the account
            // book with it.
            if (TKontoeintrag* further = entry->SpalteAusfuehrungAb(false, entry->GetBuchungsdatum()))
                ReleaseEntity(further);
            entry->MarkiereAusgefuehrt(nullptr, 0, fPrintDate, "-2", "-2");
            if (wasOpen)
                entry->OpenEditWindow(nullptr, false, nullptr);
        } catch (...) {
            ReleaseEntity(entry);
            throw;
        }
        ReleaseEntity(entry);
    }
    return result;
}

// ---------------------------------------------------------------- TPrintOutputHandler

MA_DEFINE_CLASS(TPrintOutputHandler, TMAObject)

void TPrintOutputHandler::InitPrintOutputHandler(AusfuehrungsCommand* executor)
{
    fPrintDate = Today();
    fExecutor = executor;
}

// Each member in the result carries one use, which the caller must release. The list object is
// freed here on both ways out.
std::vector<TKontoeintrag*> TPrintOutputHandler::GetCollectiveMembers(TKontoeintrag* order)
{
    std::vector<TKontoeintrag*> members;
    TSammlerList* list = order->GetSammlerMitglieder();
    try {
        for (int32_t i = 1; i <= list->GetSize(); ++i) {
            auto* member = dynamic_cast<TKontoeintrag*>(list->GetEntity(i, 0));
            if (member != nullptr)
                members.push_back(member);
        }
    } catch (...) {
        ReleaseFormOrders(members);
        list->Free();
        throw;
    }
    list->Free();
    return members;
}

// PrintOrderGroup gets its handler from here, so a derived class can supply another one.
TVedaPrintHandler* TPrintOutputHandler::NewVedaPrintHandler() { return new TVedaPrintHandler(); }

void TPrintOutputHandler::PrintOrders(const std::vector<TKontoeintrag*>& orders)
{
    fPrintDate = Today();
    // The kinds are kept sorted and without duplicates: orders of kinds 4, 1, 4 give 1, 4. Each
    // kind gets a print of its own, because a handler opens just one layout.
    std::vector<int16_t> kinds;
    for (TKontoeintrag* order : orders) {
        const int16_t kind = order->GetKind();
        const auto at = std::lower_bound(kinds.begin(), kinds.end(), kind);
        if (at == kinds.end() || *at != kind)
            kinds.insert(at, kind);
    }
    for (int16_t kind : kinds) {
        std::vector<TKontoeintrag*> group;
        try {
            for (TKontoeintrag* order : orders) {
                if (order->GetKind() != kind)
                    continue;
                if (kind == 5) {
                    std::vector<TKontoeintrag*> members = GetCollectiveMembers(order);
                    // An order of kind 5 is replaced by its members, whose uses pass to the group
                    // with the pointers. Without members the order itself is printed.
                    if (!members.empty()) {
                        group.insert(group.end(), members.begin(), members.end());
                        continue;
                    }
                }
                // The group gives up its uses later, so the orders of the caller's list need an
                // extra one.
                order->Retain();
                group.push_back(order);
            }
        } catch (...) {
            ReleaseFormOrders(group);
            throw;
        }
        PrintOrderGroup(std::move(group));
    }
}

// Takes over the uses of the entries and prints them on one form. A failure is recorded at the
// entries and not passed on, so PrintOrders goes on with the next kind.
void TPrintOutputHandler::PrintOrderGroup(std::vector<TKontoeintrag*> entries)
{
    if (entries.empty())
        return;
    TVedaPrintHandler* handler = nullptr;
    // A plain copy without uses of its own. It stays valid because the handler is freed only after
    // the last report.
    std::vector<TKontoeintrag*> reported = entries;
    try {
        handler = NewVedaPrintHandler();
        const int16_t kind = entries.front()->GetKind();
        std::vector<TKontoeintrag*> handed = std::move(entries);
        // From here on the handler owns the orders; the emptied list keeps the error path from
        // releasing them a second time.
        entries.clear();
        handler->InitVedaPrintHandler(kind, std::move(handed), fPrintDate);
        TCommand* command = handler->DoMenuCommand(kPrintCommand);
        // Null and gNoChangesCommand mean that nothing is to be printed: nothing is run or freed,
        // and the entries are not marked as executed.
        if (command != nullptr && command != gNoChangesCommand) {
            try {
                command->DoIt();
            } catch (...) {
                command->Free();
                throw;
            }
            command->Free();
            // Reached only when the print has returned without an exception.
            for (TKontoeintrag* entry : reported)
                if (fExecutor != nullptr)
                    fExecutor->SetEntryAusgefuehrt(entry, "-2", "-2", fPrintDate);
        }
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        std::string reason;
        if (failure.error == kFormFailure)
            reason = res::GetString(kOCRFontMissingText);
        else
            GetErrorText(failure.error, kErrorTexts, reason, true);
        std::string message = res::GetString(kPrintErrorText);
        const size_t at = message.find("^0");
        // The reason takes the place of "^0" in the message, or follows at its end when the text
        // has no such mark.
        if (at != std::string::npos)
            message.replace(at, 2, reason);
        else
            message += reason;
        for (TKontoeintrag* entry : reported)
            if (fExecutor != nullptr)
                fExecutor->AddFehler(entry, message, false);
        // An existing handler releases the orders it was given; without one they are still in the
        // local list.
        if (handler != nullptr)
            handler->Free();
        else
            ReleaseFormOrders(entries);
        return;
    }
    handler->Free();
}

// ---------------------------------------------------------------- page set-up

mm::Handle RunFormPageSetup(int16_t kind)
{
    // Opens the form without orders, since page set-up needs only the layout. The result is null
    // when the dialog was not accepted.
    auto* handler = new TVedaPrintHandler();
    mm::Handle chosen = nullptr;
    try {
        handler->InitVedaPrintHandler(kind, {}, Today());
        bool accepted = false;
        handler->DoPageSetup(accepted, false);
        if (accepted)
            if (auto* job = dynamic_cast<TCarbonPrintJob*>(handler->fPrintInfo))
                chosen = job->GetPageFormatData(true);
    } catch (...) {
        handler->Free();
        throw;
    }
    handler->Free();
    return chosen;
}

// ---------------------------------------------------------------- the execution run

void InstallFormPrintingForExecution()
{
    // Reads the current services, replaces only the print function and writes them back, so the
    // others stay as they were installed.
    AusfuehrungsBefehlDienste dienste = GetAusfuehrungsBefehlDienste();
    dienste.drucken = [](AusfuehrungsCommand* command, TAusfuehrHierItemList* list) {
        auto* handler = new TPrintOutputHandler();
        try {
            handler->InitPrintOutputHandler(command);
            handler->PrintOrders(FlatEntries(list));
        } catch (...) {
            // The handler is freed on both ways out, and an exception goes on to the command.
            handler->Free();
            throw;
        }
        handler->Free();
    };
    SetAusfuehrungsBefehlDienste(std::move(dienste));
}

namespace {

// One entry printed or previewed on the form of its kind. The print runs
// while the editor's command is handled, so that the form printer does not
// outlive the entry it holds.
class EintragsFormular final : public ZahlungsformularHandler {
public:
    EintragsFormular(DMYLong printDate, TKontoeintrag* entry) : fPrintDate(printDate), fEntry(entry) {}

    TCommand* MakeCommand(int16_t command) override
    {
        auto* handler = new TVedaViewPrintHandler();
        // Ownership is taken before the initializer runs, so a failure there still frees the
        // handler and the use of the entry it holds.
        std::unique_ptr<TVedaViewPrintHandler, void (*)(TVedaViewPrintHandler*)> owned(
            handler, [](TVedaViewPrintHandler* h) { h->Free(); });
        handler->InitVedaViewPrintHandler(fEntry, fPrintDate);
        TCommand* print = handler->DoMenuCommand(command);
        if (print != nullptr && print != gNoChangesCommand) {
            // Declared in the inner block, so the print command is freed before the handler that
            // made it.
            std::unique_ptr<TCommand, void (*)(TCommand*)> ownedPrint(print, [](TCommand* c) { c->Free(); });
            print->DoIt();
        }
        // The print has already been run, so there is no command left for the caller to carry out.
        return nullptr;
    }

private:
    DMYLong fPrintDate;
    // No use is taken here, so the entry must outlive this object; the print handler takes its own
    // while it prints.
    TKontoeintrag* fEntry;
};

} // namespace

void InstallFormPrintingForEditor()
{
    // As for the execution run, the other services are read first and written back unchanged.
    KontoeintragEditorDienste dienste = GetKontoeintragEditorDienste();
    dienste.editFormLayout = [](int16_t kind) { RunVordruckEditor(kind); };
    dienste.formHandler = [](DMYLong printDate, TKontoeintrag* entry) -> std::unique_ptr<ZahlungsformularHandler> {
        return std::make_unique<EintragsFormular>(printDate, entry);
    };
    SetKontoeintragEditorDienste(std::move(dienste));
}
