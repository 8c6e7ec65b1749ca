/*
 * Puts date placeholders into an entry's purpose text and formats them again for other dates. A
 * placeholder is a descriptor holding a format byte and day, month and year offsets; it travels as
 * the value of a list item beside the text it produced. Menu commands take a descriptor from a
 * table or from the dialog, format it for the field's reference date and hand text and descriptor
 * to the editing helper. The field and the entries' renderer share one path: load the stored table
 * into a list, expand, clip, and read the table back where it is needed. InitUZweckEditText
 * registers the classes and installs that renderer.
 */
#include "UZweckEditText.h"

#include <algorithm>
#include <limits>

#include "UButtons.h"
#include "UColumnChangeDialog.h"
#include "UEintragDienste.h"
#include "UFailure.h"
#include "UKontoeintragSpaltentext.h"
#include "UPopup.h"
#include "UStaticText.h"
#include "UToolboxUtilities.h"
#include "UTurnus.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "ui/Events.h"

// DoMenuCommand creates the date and month commands by class reference and casts the result to
// TPlaceholderCommand, so they have to keep it as their base.
MA_DEFINE_CLASS(TPlaceholderCommand, TFuInsertCommand)
MA_DEFINE_CLASS(TDateCommand, TPlaceholderCommand)
MA_DEFINE_CLASS(TMonthCommand, TPlaceholderCommand)
MA_DEFINE_CLASS(TMonthYearCommand, TPlaceholderCommand)
MA_DEFINE_CLASS(TFuOthersCommand, TFuInsertCommand)
MA_DEFINE_CLASS(TFuOthersDialogView, TDialogView)
MA_DEFINE_CLASS(TZweckEditText, TFuEditText)

namespace {

// The framework's silent failure: the operation ends without an alert.
constexpr int32_t kSilentMessage = 130 << 16;
constexpr int32_t kMissingObject = -108;

// The bits that a numeric form decides. Day, month, year and the four-digit year are not among
// them and survive a change of form.
constexpr uint8_t kFormBits = kPhNumeric | kPhTwoDigitDayOrYearFirst | kPhSlashOrStyle1 | kPhNoSeparatorOrStyle0;

// a, then b after sep1 and c after sep2; a separator only between two
// parts that are there.
std::string JoinParts(const std::string& a, const char* sep1, const std::string& b, const char* sep2,
                      const std::string& c) {
    // With the middle part missing, the second separator joins the outer two: "dd", nothing and
    // "yyyy" with "-" give "dd-yyyy". With the first part missing, the text starts without a
    // separator.
    std::string out = a;
    if (!b.empty()) {
        if (!out.empty())
            out += sep1;
        out += b;
    }
    if (!c.empty()) {
        if (!out.empty())
            out += sep2;
        out += c;
    }
    return out;
}

// The entry's stored records and the field's items hold the same four
// values.
FuItem ItemOf(const TPlatzhalter& record) {
    FuItem item;
    item.start = record.Position;
    item.length = record.Laenge;
    item.kind = record.Code;
    item.value = record.Flags;
    return item;
}

void PutTable(TFuList* list, const TPlatzhalterListe& table) {
    list->Clear();
    // The count comes from a stored record and is not taken at its word: a negative one loads
    // nothing, and one above kMaxPlatzhalter stops at the end of the array.
    const int16_t count = std::clamp<int16_t>(table.Anzahl, 0, kMaxPlatzhalter);
    for (int16_t i = 0; i < count; ++i)
        list->Add(ItemOf(table.Eintraege[static_cast<size_t>(i)]));
}

TPlatzhalterListe TableOf(TFuList* list) {
    TPlatzhalterListe table{};
    if (!list)
        return table;
    // Items beyond kMaxPlatzhalter are dropped, because the record has no room for them. Unused
    // entries stay zero.
    table.Anzahl = std::min<int16_t>(list->Count(), kMaxPlatzhalter);
    for (int16_t i = 0; i < table.Anzahl; ++i) {
        const FuItem item = list->At(i);
        table.Eintraege[static_cast<size_t>(i)] = {item.start, item.length, item.kind, item.value};
    }
    return table;
}

} // namespace

// ---- the descriptor

void DescriptorForCommand(int16_t commandNumber, int32_t& descriptor) {
    // The entries' import knows the same defaults: one table for both.
    descriptor = PlatzhalterVorgabe(commandNumber);
}

std::string PlaceholderPattern(int32_t descriptor) {
    const uint8_t f = FormatByteOf(descriptor);
    std::string year;
    if (f & kPhYear)
        year = (f & kPhFourDigitYear) ? "yyyy" : "yy";
    // In a numeric form the shared bits change their meaning: the one for a two-digit day now puts
    // the year first, and the two style bits choose the separator. Day and month have two digits
    // here. Day, month and a four-digit year give "dd-MM-yyyy", or "yyyy-MM-dd" with the year
    // first.
    if (f & kPhNumeric) {
        const std::string day = (f & kPhDay) ? "dd" : "";
        const std::string month = (f & kPhMonth) ? "MM" : "";
        const char* sep = (f & kPhNoSeparatorOrStyle0) ? "" : (f & kPhSlashOrStyle1) ? "/" : "-";
        if (f & kPhTwoDigitDayOrYearFirst)
            return JoinParts(year, sep, month, sep, day);
        return JoinParts(day, sep, month, sep, year);
    }
    std::string day;
    if (f & kPhDay)
        day = (f & kPhTwoDigitDayOrYearFirst) ? "dd" : "d";
    // Without a month the style bits have no effect: a day and a four-digit year give "d.yyyy".
    if (!(f & kPhMonth))
        return JoinParts(day, ".", year, "", "");
    // The labels are the combined value of the two style bits, with style 1 counting 2 and style 0
    // counting 1. The dialog's kStyles array lists its radio buttons in the same order, so the two
    // have to change together.
    switch (f & (kPhSlashOrStyle1 | kPhNoSeparatorOrStyle0)) {
    case 3: return JoinParts(day, ". ", "MMMM", " ", year);
    case 2: return JoinParts(day, ". ", "MMM", " ", year);
    case 1: return JoinParts(day, ".", "MM", ".", year);
    default: return JoinParts(day, ".", "M", ".", year);
    }
}

void FormatPlaceholder(std::string& text, int32_t descriptor, DMYLong referenceDate) {
    // The offsets move the reference date before it is formatted. A descriptor with a month offset
    // of 1 that shows just the long month name gives April for a reference date in March.
    const DMYLong date = AddPeriodToDate(DayOffsetOf(descriptor), MonthOffsetOf(descriptor),
                                         YearOffsetOf(descriptor), referenceDate);
    const std::string pattern = PlaceholderPattern(descriptor);
    // A descriptor without day, month and year gives empty text and does not reach the formatter.
    text = pattern.empty() ? std::string() : FormatDateWithPattern(pattern, date);
}

void ApplyFormChoice(int16_t choice, int32_t& descriptor) {
    uint8_t bits = 0;
    switch (choice) {
    case 1: {
        // The text form clears the numeric bit alone. The other shared bits hold the day's digits
        // and the month's style there, and clearing them would lose what ReadPlaceholderDialog has
        // just set.
        const uint8_t f = FormatByteOf(descriptor) & static_cast<uint8_t>(~kPhNumeric);
        descriptor = static_cast<int32_t>((static_cast<uint32_t>(descriptor) & 0x00FFFFFFu) | (uint32_t{f} << 24));
        return;
    }
    case 2: bits = kPhNumeric; break;
    case 3: bits = kPhNumeric | kPhSlashOrStyle1; break;
    case 4: bits = kPhNumeric | kPhNoSeparatorOrStyle0; break;
    case 5: bits = kPhNumeric | kPhTwoDigitDayOrYearFirst; break;
    case 6: bits = kPhNumeric | kPhTwoDigitDayOrYearFirst | kPhSlashOrStyle1; break;
    case 7: bits = kPhNumeric | kPhTwoDigitDayOrYearFirst | kPhNoSeparatorOrStyle0; break;
    // An unknown choice leaves the descriptor as it is.
    default: return;
    }
    // The old form bits go before the new ones are set, so nothing is left from an earlier choice.
    // Choice 6 with month and four-digit year gives "yyyy/MM". The format byte is the top byte;
    // the mask keeps the three offset bytes below it, and the unsigned arithmetic keeps the sign
    // bit out of the shift.
    const uint8_t f = static_cast<uint8_t>((FormatByteOf(descriptor) & ~kFormBits) | bits);
    descriptor = static_cast<int32_t>((static_cast<uint32_t>(descriptor) & 0x00FFFFFFu) | (uint32_t{f} << 24));
}

int16_t FormChoiceOf(int32_t descriptor) {
    // The reverse of ApplyFormChoice, giving the popup item for the bits: numeric with the year
    // first and no separator is 7. Anything without the numeric bit is item 1, whatever its style.
    const uint8_t f = FormatByteOf(descriptor);
    if (!(f & kPhNumeric))
        return 1;
    if (f & kPhTwoDigitDayOrYearFirst)
        return (f & kPhSlashOrStyle1) ? 6 : (f & kPhNoSeparatorOrStyle0) ? 7 : 5;
    return (f & kPhSlashOrStyle1) ? 3 : (f & kPhNoSeparatorOrStyle0) ? 4 : 2;
}

void ClipPlaceholders(std::string& text, int16_t maximumLength, TFuList* itemList) {
    // A negative limit counts as 0 and empties the text.
    const int16_t maximum = std::max<int16_t>(maximumLength, 0);
    if (text.size() <= static_cast<size_t>(maximum))
        return;
    text.resize(static_cast<size_t>(maximum));
    if (!itemList)
        return;
    // Items past the cut go first. One that starts before the cut and runs over it is then
    // shortened: with a limit of 10, an item at 8 of length 4 keeps length 2. Without this the
    // list would point beyond the end of the text.
    itemList->DeleteRange(maximum, std::numeric_limits<int16_t>::max());
    itemList->EachVar(
        [](FuItem& item, void* context) {
            const int16_t end = *static_cast<const int16_t*>(context);
            if (item.start + item.length > end)
                item.length = static_cast<int16_t>(end - item.start);
        },
        const_cast<int16_t*>(&maximum));
}

void SortPlaceholderTable(TPlatzhalterListe& table) {
    // Sorts the used entries and leaves the rest of the array alone; the limits keep a bad count
    // inside the array. Being stable, the sort keeps entries with equal positions in their order.
    const int16_t count = std::clamp<int16_t>(table.Anzahl, 0, kMaxPlatzhalter);
    std::stable_sort(table.Eintraege.begin(), table.Eintraege.begin() + count,
                     [](const TPlatzhalter& a, const TPlatzhalter& b) { return a.Position < b.Position; });
}

// ---- the commands

namespace {

TFuHelper* HelperOf(TZweckEditText* field) {
    FailNil(field);
    // The helper exists while the field is being edited. A command for a field without one fails
    // here instead of inserting into nothing.
    TFuHelper* helper = field->EditingHelper();
    if (!helper)
        Failure(kMissingObject, 0);
    return helper;
}

} // namespace

void TPlaceholderCommand::InitPlaceholderCommand(TZweckEditText* field, int16_t commandNumber, DMYLong referenceDate) {
    int32_t descriptor = 0;
    DescriptorForCommand(commandNumber, descriptor);
    std::string text;
    FormatPlaceholder(text, descriptor, referenceDate);
    // The descriptor is inserted beside the finished text and becomes the item's value, from which
    // ExpandForDate can later format the placeholder for another date.
    InitFuInsert(HelperOf(field), commandNumber, commandNumber, text, descriptor);
}

void TFuOthersCommand::InitFuOthersCommand(TWindow* window, TZweckEditText* field, DMYLong referenceDate,
                                           int16_t commandNumber) {
    TFuHelper* helper = HelperOf(field);
    FuItem selected;
    // A placeholder selected in the field opens the dialog with its own settings; otherwise the
    // dialog starts from 0, which SetupPlaceholderDialog treats as a fresh one.
    const int32_t start = helper->GetSelectedItem(selected) ? selected.value : 0;

    TWindow* dialogWindow = NewWindowFromViewResource(kOthersDialogView, nullptr);
    if (!dialogWindow)
        Failure(kMissingObject, 0);
    // Closes the window on each way out, the failures below included. The dialog therefore has to
    // be read before this function ends.
    CloseWindowOnExit closer{dialogWindow};
    if (window)
        dialogWindow->SetParentWindow(window, 2);
    auto* dialog = dynamic_cast<TFuOthersDialogView*>(dialogWindow->FindSubView(ui::FourCC("DLOG")));
    FailNil(dialog);
    dialog->SetupPlaceholderDialog(referenceDate, start);
    int32_t descriptor = start;
    if (dialog->PoseModally() == ui::FourCC("OK  "))
        descriptor = dialog->ReadPlaceholderDialog();
    // Cancelling and confirming without a change look the same here. Both end in the silent
    // failure, so no command reaches the caller and the text stays untouched.
    if (descriptor == start)
        Failure(0, kSilentMessage);
    std::string text;
    FormatPlaceholder(text, descriptor, referenceDate);
    InitFuInsert(helper, commandNumber, commandNumber, text, descriptor);
}

// ---- the dialog

namespace {

// Packs four characters into one identifier, the first in the highest byte. The array reference
// accepts literals of exactly four characters, and the casts through uint8_t stop a negative char
// from spilling into the higher bytes.
constexpr uint32_t Id(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Declared ahead because DimOne and DimAll call each other: EachSubView takes a plain function
// with an untyped argument, and DimOne passes the flag on.
void DimAll(TView* view, bool dimmed);

void DimOne(TView* view, void* data) { DimAll(view, *static_cast<bool*>(data)); }

void DimAll(TView* view, bool dimmed) {
    if (!view)
        return;
    if (auto* field = dynamic_cast<TEditText*>(view)) {
        // A field holding the target hands it on before it goes dim.
        if (dimmed && field->IsTarget())
            if (TView* dialog = field->GetDialogView())
                dialog->SelectNextTarget(false);
    }
    // The view is set first, then its subviews down to the lowest level, so dimming a group also
    // dims the fields inside it.
    SetDialogItemDimmed(view, dimmed);
    view->EachSubView(&DimOne, &dimmed);
}

} // namespace

bool TFuOthersDialogView::IsOn(uint32_t item) {
    TView* view = FindSubView(item);
    if (auto* box = dynamic_cast<TCheckBox*>(view))
        return box->IsChecked();
    if (auto* radio = dynamic_cast<TRadio*>(view))
        return radio->IsOn();
    // A missing item, or one that is neither check box nor radio button, reads as off, so
    // ReadPlaceholderDialog leaves its bits clear.
    return false;
}

void TFuOthersDialogView::SetOn(uint32_t item, bool on) {
    TView* view = FindSubView(item);
    if (auto* box = dynamic_cast<TCheckBox*>(view))
        box->SetState(on, true);
    else if (auto* radio = dynamic_cast<TRadio*>(view))
        radio->SetState(on, true);
}

int32_t TFuOthersDialogView::NumberOf(uint32_t item) {
    auto* number = dynamic_cast<TNumberText*>(FindSubView(item));
    return number ? number->GetValue() : 0;
}

void TFuOthersDialogView::SetNumber(uint32_t item, int32_t value) {
    if (auto* number = dynamic_cast<TNumberText*>(FindSubView(item)))
        number->SetValue(value, true);
}

int16_t TFuOthersDialogView::FormChoice() {
    auto* popup = dynamic_cast<TPopup*>(FindSubView(Id("FORM")));
    // Without the popup the dialog behaves as in the text form.
    return popup ? popup->GetCurrentItem() : 1;
}

void TFuOthersDialogView::SelectRadio(uint32_t item) {
    // The four buttons are set one by one, since they are switched by code here: the chosen one
    // goes on and the other three off.
    for (uint32_t radio : {Id("SHT1"), Id("SHT2"), Id("ABRV"), Id("LONG")})
        SetOn(radio, radio == item);
}

void TFuOthersDialogView::ShowExample() {
    if (auto* example = dynamic_cast<TStaticText*>(FindSubView(Id("EXMP")))) {
        std::string text;
        // The example goes through the same reading and formatting as the final insertion, so it
        // matches the text that OK would insert.
        FormatPlaceholder(text, ReadPlaceholderDialog(), fReferenceDate);
        example->SetText(text, true);
    }
}

void TFuOthersDialogView::SetItemDimmed(uint32_t item, bool dimmed) { DimAll(FindSubView(item), dimmed); }

void TFuOthersDialogView::SetupPlaceholderDialog(DMYLong referenceDate, int32_t descriptor) {
    fReferenceDate = referenceDate;
    const uint8_t f = FormatByteOf(descriptor);
    // An empty format byte means that no placeholder was selected; the parts for day, month and
    // year then start dimmed.
    const bool fresh = f == 0;
    const bool numeric = f & kPhNumeric;
    SetOn(Id("CTAG"), f & kPhDay);
    if (fresh)
        SetItemDimmed(Id("TAG "), true);
    else
        SetOn(Id("NULL"), numeric || (f & kPhTwoDigitDayOrYearFirst));
    SetNumber(Id("DAY "), DayOffsetOf(descriptor));
    SetOn(Id("CMON"), f & kPhMonth);
    if (fresh) {
        SelectRadio(Id("SHT1"));
        SetItemDimmed(Id("MONT"), true);
    } else if (numeric) {
        // In a numeric form the style bits describe the separator and must not be used as an index
        // into the styles. The two-digit month is what such a form shows.
        SelectRadio(Id("SHT2"));
    } else {
        static constexpr uint32_t kStyles[4] = {Id("SHT1"), Id("SHT2"), Id("ABRV"), Id("LONG")};
        SelectRadio(kStyles[f & (kPhSlashOrStyle1 | kPhNoSeparatorOrStyle0)]);
    }
    SetNumber(Id("MONH"), MonthOffsetOf(descriptor));
    SetOn(Id("CYER"), f & kPhYear);
    if (f & kPhYear)
        SetOn(Id("CENT"), f & kPhFourDigitYear);
    else
        SetItemDimmed(Id("JAHR"), true);
    SetNumber(Id("YEAR"), YearOffsetOf(descriptor));
    if (auto* popup = dynamic_cast<TPopup*>(FindSubView(Id("FORM"))))
        popup->SetCurrentItem(FormChoiceOf(descriptor), true);
    // The popup has to hold its item by now, because EnableForForm reads it. The example comes
    // last, since it reads all the controls.
    EnableForForm();
    UpdateOKButton();
    ShowExample();
}

int32_t TFuOthersDialogView::ReadPlaceholderDialog() {
    uint8_t f = 0;
    if (IsOn(Id("CTAG"))) {
        f |= kPhDay;
        if (IsOn(Id("NULL")))
            f |= kPhTwoDigitDayOrYearFirst;
    }
    if (IsOn(Id("CMON"))) {
        f |= kPhMonth;
        // The two bits together encode four styles: SHT1 sets neither, SHT2 the second, ABRV the
        // first and LONG both.
        if (IsOn(Id("ABRV")) || IsOn(Id("LONG")))
            f |= kPhSlashOrStyle1;
        if (IsOn(Id("SHT2")) || IsOn(Id("LONG")))
            f |= kPhNoSeparatorOrStyle0;
    }
    if (IsOn(Id("CYER"))) {
        f |= kPhYear;
        if (IsOn(Id("CENT")))
            f |= kPhFourDigitYear;
    }
    const auto offset = [this](uint32_t item) {
        // An offset occupies one signed byte of the descriptor, so 200 typed by the user becomes
        // 127 instead of wrapping to a negative number.
        return static_cast<int8_t>(std::clamp<int32_t>(NumberOf(item), -128, 127));
    };
    int32_t descriptor = MakeDescriptor(f, offset(Id("DAY ")), offset(Id("MONH")), offset(Id("YEAR")));
    // Applied last, because it replaces the shared bits set above. In a numeric form the
    // leading-zero box is on and has set the bit that would put the year first; choice 2 clears it
    // again, choice 5 sets it on purpose.
    ApplyFormChoice(FormChoice(), descriptor);
    return descriptor;
}

void TFuOthersDialogView::UpdateOKButton() {
    // With no part chosen the placeholder would be empty text, so the OK button stays dimmed until
    // there is at least one.
    const bool any = IsOn(Id("CTAG")) || IsOn(Id("CMON")) || IsOn(Id("CYER"));
    DimAll(FindSubView(fDefaultItem), !any);
}

void TFuOthersDialogView::EnableForTextForm() {
    SetItemDimmed(Id("CTAG"), false);
    // Leading zeros depend on the day being shown, the named month styles on the month. SHT1 is
    // enabled again in any case, since a numeric form dims it.
    SetItemDimmed(Id("NULL"), !IsOn(Id("CTAG")));
    const bool month = IsOn(Id("CMON"));
    SetItemDimmed(Id("LONG"), !month);
    SetItemDimmed(Id("ABRV"), !month);
    SetItemDimmed(Id("SHT1"), false);
}

void TFuOthersDialogView::EnableForNumericForm() {
    const int16_t choice = FormChoice();
    // The forms with "/" leave the day out; the others may show it.
    SetItemDimmed(Id("CTAG"), choice == 3 || choice == 6);
    // The controls are set to what a numeric form shows, two-digit day and month, and then dimmed
    // so the user cannot contradict it.
    SetOn(Id("NULL"), true);
    SetItemDimmed(Id("NULL"), true);
    SelectRadio(Id("SHT2"));
    SetItemDimmed(Id("LONG"), true);
    SetItemDimmed(Id("ABRV"), true);
    SetItemDimmed(Id("SHT1"), true);
}

void TFuOthersDialogView::EnableForForm() {
    if (FormChoice() <= 1)
        EnableForTextForm();
    else
        EnableForNumericForm();
}

void TFuOthersDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    // The base class handles the event first; the states read below are those left after that.
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t id = view ? view->fIdentifier : 0;
    if (id == Id("CTAG")) {
        SetItemDimmed(Id("TAG "), !IsOn(Id("CTAG")));
        UpdateOKButton();
    } else if (id == Id("CMON")) {
        SetItemDimmed(Id("MONT"), !IsOn(Id("CMON")));
        UpdateOKButton();
    } else if (id == Id("CYER")) {
        SetItemDimmed(Id("JAHR"), !IsOn(Id("CYER")));
        UpdateOKButton();
    } else if (id == Id("FORM")) {
        const int16_t choice = FormChoice();
        if (choice == 3 || choice == 6) {
            // Dimming alone would not be enough: ReadPlaceholderDialog reads the box whether or
            // not it is dimmed and would still include the day.
            SetOn(Id("CTAG"), false);
            SetItemDimmed(Id("TAG "), true);
        }
        EnableForForm();
        // Switching the day off may have removed the last chosen part, so the OK button is checked
        // again.
        UpdateOKButton();
    }
    // Number fields and style buttons have no branch above, yet they change the example too, so it
    // is refreshed for events from any view within this dialog.
    if (view && view->GetDialogView() == this)
        ShowExample();
}

// ---- the purpose field

TFuHelper* TZweckEditText::EditingHelper() {
    // Null while the field has no editor, or has one of another class; HelperOf turns that into a
    // failure.
    auto* editor = dynamic_cast<TFuDialogTEView*>(fFieldEditor);
    return editor ? editor->fHelper : nullptr;
}

void TZweckEditText::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                      int32_t length, int32_t& position) {
    TFuEditText::InitFromResource(document, superview, record, length, position);
    // Set after the base has initialised the field, here and in InitZweckEditText, so both ways of
    // creating it draw without truncation.
    fNoTruncation = true;
}

void TZweckEditText::InitZweckEditText(TView* superview, VPoint location, VPoint size, int16_t maximumLength) {
    InitFuEditText(superview, location, size, maximumLength);
    fNoTruncation = true;
}

void TZweckEditText::DrawText(cg::Context* context, const std::string& text, int16_t justification,
                              const CGRect& rect) {
    if (!fNoTruncation) {
        TFuEditText::DrawText(context, text, justification, rect);
        return;
    }
    if (text.empty() || !context)
        return;
    const bool dimmed = IsDimmed() || fHLState != kHiliteActive;
    // One line as long as the text, neither wrapped nor ended in an
    // ellipsis: the field's edge cuts it, so the placeholders keep their
    // places.
    VRect box = CGRectToVRect(rect);
    // The box grows to the text's width plus 1 but does not shrink: a field 100 wide with text 140
    // wide is drawn into a box of 141.
    box.right = std::max(box.right, box.left + GetTextWidth(text, dimmed, fTextStyle) + 1);
    DrawTextInRect(*context, text, box, dimmed, false, JustToThemeFlush(justification), 0, 0, fTextStyle);
}

DMYLong TZweckEditText::GetReferenceDate() {
    // A source set on the field itself wins. Otherwise the nearest enclosing view that can supply
    // a date is asked, and without one the date is 0.
    if (fDatumQuelle)
        return fDatumQuelle->ZweckReferenzDatum();
    for (TView* view = fSuperView; view; view = view->fSuperView)
        if (auto* source = dynamic_cast<ZweckDatumQuelle*>(view))
            return source->ZweckReferenzDatum();
    return 0;
}

TCommand* TZweckEditText::DoMenuCommand(int16_t commandNumber) {
    // Relies on the placeholder commands being numbered without gaps from kDateCommand to
    // kOthersCommand. A number placed between them would be treated as a placeholder.
    if (commandNumber < kDateCommand || commandNumber > kOthersCommand)
        return TFuEditText::DoMenuCommand(commandNumber);
    const DMYLong date = GetReferenceDate();
    if (commandNumber == kOthersCommand) {
        auto* command = static_cast<TFuOthersCommand*>(NewObjectOfClass(&TFuOthersCommand::ClassRef()));
        FailNil(command);
        try {
            command->InitFuOthersCommand(dynamic_cast<TWindow*>(GetWindow()), this, date, commandNumber);
        } catch (...) {
            // Also reached when the user cancels the dialog, since that is raised as a failure;
            // the unfinished command is freed and the failure passed on.
            command->Free();
            throw;
        }
        return command;
    }
    // The choice rests on the order of the numbers: the date first, then the months up to
    // kNextMonthCommand, then month with year.
    const TClassRef* kind = commandNumber == kDateCommand ? &TDateCommand::ClassRef()
                              : commandNumber <= kNextMonthCommand ? &TMonthCommand::ClassRef()
                                                                   : &TMonthYearCommand::ClassRef();
    auto* command = static_cast<TPlaceholderCommand*>(NewObjectOfClass(kind));
    FailNil(command);
    try {
        command->InitPlaceholderCommand(this, commandNumber, date);
    } catch (...) {
        command->Free();
        throw;
    }
    return command;
}

void TZweckEditText::SetTextAndPlaceholders(const TPlatzhalterListe& table, const std::string& text, bool redraw) {
    FailNil(fFuList);
    // The items are in place before SetText, so a redraw already finds the ones that belong to the
    // new text.
    PutTable(fFuList, table);
    SetText(text, redraw);
}

void TZweckEditText::GetTextAndPlaceholders(TPlatzhalterListe& table, std::string& text) {
    GetText(text);
    table = TableOf(fFuList);
}

namespace {

// The list calls this for its items. The descriptor alone decides the text, so the first argument
// is ignored; context points to the reference date.
std::string ExpandForDate(int16_t, int32_t value, void* context) {
    std::string text;
    FormatPlaceholder(text, value, *static_cast<const DMYLong*>(context));
    return text;
}

} // namespace

void TZweckEditText::SetExpandedText(const std::string& text, DMYLong referenceDate, bool redraw) {
    FailNil(fFuList);
    std::string expanded = text;
    // The field's list must already hold the items that match the text passed in. Clipping comes
    // after the expansion because that can lengthen the text: "d" gives one character on the 9th
    // and two on the 10th.
    fFuList->ExpandIntoText(expanded, &ExpandForDate, &referenceDate);
    // A field without a limit of its own holds what an entry's purpose holds.
    ClipPlaceholders(expanded, fMaximumLength > 0 ? fMaximumLength : kTextLength, fFuList);
    SetText(expanded, redraw);
}

// ---- the entries' renderer

namespace {

// The entry re-expands its stored purpose text for a date through the
// same list the purpose field uses.
class PlatzhalterRenderer final : public ZweckRenderer {
public:
    // The table goes in with the stored positions and comes back with those of the returned text.
    // The caller has to keep the two together, since the old table no longer fits the new text.
    std::string Render(const std::string& text, TPlatzhalterListe& runs, DMYLong date) override {
        auto* list = new TFuList();
        list->InitFuList();
        PutTable(list, runs);
        std::string expanded = text;
        list->ExpandIntoText(expanded, &ExpandForDate, &date);
        ClipPlaceholders(expanded, kTextLength, list);
        // Read after clipping, so shortened and removed placeholders are reflected, and before the
        // temporary list is freed.
        runs = TableOf(list);
        list->Free();
        return expanded;
    }
};

// The renderer is installed by address, so it is a static object that lasts as long as the
// program. It has no state of its own and can serve all entries.
PlatzhalterRenderer gPlatzhalterRenderer;

} // namespace

void InitUZweckEditText() {
    // The field and the dialog can come from view resources, which name their classes;
    // registration therefore has to precede the loading of such a view. Until the renderer is set,
    // entries cannot use this expansion.
    RegisterClassName(TZweckEditText::ClassRef());
    RegisterClassName(TFuOthersDialogView::ClassRef());
    SetZweckRenderer(&gPlatzhalterRenderer);
}
