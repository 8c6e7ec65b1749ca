/*
 * Runs the modal dialogs of the header and footer print handler: the three texts, the style of one
 * text, and the page margins. Each handler method builds its window from a view resource, fills
 * the controls, poses the dialog and copies the results back only if the default item ended it.
 * While a values or margin dialog is up, its fHandler points at the handler, so button events can
 * call back for a nested style dialog or the page rectangles. The remaining classes are the
 * controls in these windows: placeholder icons that can be clicked or dragged, the face cluster,
 * and the size and font pop-ups.
 */
#include "UHFDialogs.h"

#include <cmath>
#include <cstdlib>

#include "UApplication.h"
#include "UDialogTEView.h"
#include "UFailure.h"
#include "UFormatNumber.h"
#include "UHFPrintHandler.h"
#include "UMacApp.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cg/Context.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"

// Views built from a resource are found by class name, so RegisterHFDialogClasses also has to list
// each view class defined here. The two command classes are created with new and need no
// registration there.
MA_DEFINE_CLASS(THFValuesDialogView, TDialogView)
MA_DEFINE_CLASS(THFMarginDialogView, TDialogView)
MA_DEFINE_CLASS(THFInsertCommand, THIInsertTextCommand)
MA_DEFINE_CLASS(THFICSView, TIcon)
MA_DEFINE_CLASS(THFIconDragCommand, TViewDragCommand)
MA_DEFINE_CLASS(THFDropEditText, TEditText)
MA_DEFINE_CLASS(TFontFaceCluster, TCluster)
MA_DEFINE_CLASS(TFontSizePopUp, TOtherItemPopUp)
MA_DEFINE_CLASS(TFontNamePopUp, TOtherItemPopUp)

namespace {

// Event numbers tested in the DoEvent methods below. Two of them are also raised here: 7 by
// THFIconDragCommand for a click on an icon, and 4 by TFontFaceCluster::SetFace to bring the plain
// button into line.
constexpr int16_t kHFClickEvent = 3;
constexpr int16_t kHFFaceUpdateEvent = 4;
constexpr int16_t kHFIconEvent = 7;
constexpr int16_t kHFPopupEvent = 11;
constexpr int16_t kHFValueChangedEvent = 12;
constexpr int16_t kHFDragOutCommand = 410;

// Face bits 0 to 6 and their boxes.
constexpr uint32_t kFaceBoxes[7] = {ui::FourCC("BOLD"), ui::FourCC("ITAL"), ui::FourCC("UNDE"), ui::FourCC("OUTL"),
                                    ui::FourCC("SHAD"), ui::FourCC("COND"), ui::FourCC("EXTE")};
constexpr uint32_t kPlainBox = ui::FourCC("PLAN");

// The margin fields and labels of a unit: the unit's letter before LFT,
// RGH, TOP and BOT; labels take the lower-case letter.
uint32_t MarginId(int16_t unit, const char (&side)[4], bool label) {
    // The clamp keeps the index inside the array for every unit number. Unit 2 with LFT gives
    // 'ILFT' for the field and 'iLFT' for its label.
    const char letters[3] = {'M', 'I', 'P'};
    char letter = letters[std::clamp<int16_t>(unit, 1, 3) - 1];
    if (label)
        letter = static_cast<char>(letter - 'A' + 'a');
    // The unit letter lands in the top byte and the side in the lower three. SetUnit relies on
    // this layout when it swaps only the top byte to reach the same side in another unit.
    return (static_cast<uint32_t>(static_cast<uint8_t>(letter)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(side[0])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(side[1])) << 8) | static_cast<uint8_t>(side[2]);
}

// The digit in the fourth character of an identifier, -1 for none.
int16_t TrailingDigit(uint32_t identifier) {
    const auto last = static_cast<char>(identifier & 0xFF);
    return last >= '0' && last <= '9' ? static_cast<int16_t>(last - '0') : int16_t{-1};
}

// Walks up the superviews. The container counts as inside itself, so a caller that wants only its
// contents must exclude it; a null source or one that is not a view gives false.
bool IsInside(TMAObject* source, TView* container) {
    for (auto* view = dynamic_cast<TView*>(source); view; view = view->fSuperView)
        if (view == container)
            return true;
    return false;
}

// 'PLAN' is a radio button (event 12), the face boxes are check boxes
// (event 4).
TView* BoxIn(TView* cluster, uint32_t identifier) { return cluster->FindSubView(identifier); }

// Accepts a missing box: both casts of a null pointer fail and the box counts as off. SetFaceBox
// likewise does nothing for one, so a cluster may leave out some of the faces.
bool FaceBoxOn(TView* box) {
    if (auto* check = dynamic_cast<TCheckBox*>(box))
        return check->IsChecked();
    if (auto* radio = dynamic_cast<TRadio*>(box))
        return radio->IsOn();
    return false;
}

void SetFaceBox(TView* box, bool on) {
    if (auto* check = dynamic_cast<TCheckBox*>(box))
        check->SetState(on, true);
    else if (auto* radio = dynamic_cast<TRadio*>(box))
        radio->SetState(on, true);
}

// The window is closed also when a step failed.
struct HFWindowCloser {
    // Declare the closer right after the window is made, so that early returns close it too.
    // Anything needed from the controls must be copied out before the scope ends.
    TWindow* window;
    ~HFWindowCloser() {
        if (window)
            window->Close();
    }
};

TWindow* MakeHFWindow(int16_t view) {
    TWindow* window = NewWindowFromViewResource(view, nullptr);
    FailNil(window);
    return window;
}

template <class T>
T* FindHF(TView* root, const char (&code)[5]) {
    return dynamic_cast<T*>(root->FindSubView(ui::FourCC(code)));
}

} // namespace

// ------------------------------------------------------------ values dialog

void THFValuesDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    // An icon's last digit picks the placeholder, so an icon ending in 3 inserts string 3 of the
    // list. The text goes in through the field editor, so nothing happens unless a field is being
    // edited.
    if (eventNumber == kHFIconEvent && dynamic_cast<THFICSView*>(view)) {
        const int16_t placeholder = TrailingDigit(view->fIdentifier);
        if (placeholder < 0 || !fFieldEditor || !fFieldEditor->fEditedField)
            return;
        auto* insert = new (std::nothrow) THFInsertCommand();
        FailNil(insert);
        insert->InitHFInsert(fFieldEditor, placeholder);
        // The insertion is posted as a command instead of being done inside the event. Without an
        // application there is nobody to hand it to, so it is freed here.
        if (gApplication)
            gApplication->PostCommand(insert);
        else
            insert->Free();
        return;
    }
    // The style buttons need the handler, which is set only while RunValuesDialog has the dialog
    // up. Each button passes the identifier of the text field whose style it edits.
    if (eventNumber == kHFClickEvent && fHandler) {
        const uint32_t id = view->fIdentifier;
        if (id == ui::FourCC("LSTL"))
            fHandler->EditTextStyle(this, ui::FourCC("LTXT"));
        else if (id == ui::FourCC("RSTL"))
            fHandler->EditTextStyle(this, ui::FourCC("RTXT"));
        else if (id == ui::FourCC("CSTL"))
            fHandler->EditTextStyle(this, ui::FourCC("CTXT"));
    }
}

// ------------------------------------------------------------ margin dialog

void THFMarginDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                           int32_t length, int32_t& position) {
    // A defined unit to start from. EditMargins replaces it with the pop-up's current item when
    // the window has a 'UNIT' pop-up.
    fUnit = kHFMillimetres;
    TDialogView::InitFromResource(document, superview, record, length, position);
}

// Margins are kept in whole points, so 10 mm is 28.35 and becomes 28. The clamp comes before the
// narrowing cast: 600 inches would be 43200 points and is held at 32767 instead of wrapping.
int16_t THFMarginDialogView::PointsFromValue(int16_t unit, double value) {
    double points = value;
    if (unit == kHFMillimetres)
        points = value * 72.0 / 25.4;
    else if (unit == kHFInches)
        points = value * 72.0;
    // std::lround takes halves away from zero.
    return static_cast<int16_t>(std::clamp<long>(std::lround(points), -32768, 32767));
}

// Not an exact inverse of PointsFromValue, because the fraction is already gone: 10 mm stored as
// 28 points comes back as about 9.88 mm.
double THFMarginDialogView::ValueFromPoints(int16_t unit, int32_t points) {
    if (unit == kHFMillimetres)
        return points / 72.0 * 25.4;
    if (unit == kHFInches)
        return points / 72.0;
    return points;
}

// Reads only the fields of the given unit, which must be the one on display for current values.
// The user types positive distances, but bottom and right are stored negative, as offsets inward
// from the far edges; a missing field counts as 0.
void THFMarginDialogView::GetMargins(int16_t unit, VRect& margins) {
    const auto read = [&](const char(&side)[4]) -> int32_t {
        auto* field = dynamic_cast<TRealNumber*>(FindSubView(MarginId(unit, side, false)));
        return field ? PointsFromValue(unit, field->GetRealValue()) : 0;
    };
    margins = VRect{read("TOP"), read("LFT"), -read("BOT"), -read("RGH")};
}

// The counterpart of GetMargins: it negates bottom and right again, so a stored bottom of -36
// shows as 36 points or 0.5 inches. Fields missing from the window are skipped.
void THFMarginDialogView::SetMarginFields(const VRect& margins, int16_t unit, bool redraw) {
    const auto write = [&](const char(&side)[4], int32_t points) {
        if (auto* field = dynamic_cast<TRealNumber*>(FindSubView(MarginId(unit, side, false))))
            field->SetRealValue(ValueFromPoints(unit, points), redraw);
    };
    write("LFT", margins.left);
    write("RGH", -margins.right);
    write("TOP", margins.top);
    write("BOT", -margins.bottom);
}

// Each unit has its own set of fields and labels. Switching carries the values over in points,
// hides the old set and shows the new one, then returns the focus to the same side.
void THFMarginDialogView::SetUnit(int16_t unit, bool redraw) {
    if (unit == fUnit)
        return;
    // Noted before BecomeTarget below takes the focus from the field editor, since the field being
    // edited could no longer be told afterwards.
    uint32_t edited = kNoIdentifier;
    if (fFieldEditor && fFieldEditor->fEditedField && gTarget == fFieldEditor)
        edited = fFieldEditor->fEditedField->fIdentifier;
    // The field being edited is validated and taken first.
    BecomeTarget();
    VRect margins;
    GetMargins(fUnit, margins);
    SetMarginFields(margins, unit, redraw);
    // Labels and fields share the three side letters, so one loop handles both. The old view is
    // disabled as well as hidden, and the new one enabled as well as shown.
    for (const char* side : {"LFT", "RGH", "TOP", "BOT"}) {
        const char s[4] = {side[0], side[1], side[2], 0};
        for (const bool label : {false, true}) {
            if (TView* old = FindSubView(MarginId(fUnit, s, label))) {
                old->SetViewEnabled(false, redraw);
                old->Show(false, redraw);
            }
            if (TView* now = FindSubView(MarginId(unit, s, label))) {
                now->SetViewEnabled(true, redraw);
                now->Show(true, redraw);
            }
        }
    }
    if (edited != kNoIdentifier) {
        // Keeps the side and exchanges the unit letter: with 'MTOP' being edited, a change to
        // inches moves the focus to 'ITOP'.
        const uint32_t same = (edited & 0x00FFFFFFu) | (MarginId(unit, "LFT", false) & 0xFF000000u);
        if (auto* field = dynamic_cast<TEditText*>(FindSubView(same)))
            field->BecomeTarget();
    }
    // Set last, because the steps above still use fUnit to read and hide the old set.
    fUnit = unit;
}

void THFMarginDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TDialogView::DoEvent(source, eventNumber);
    auto* view = dynamic_cast<TView*>(source);
    if (!view)
        return;
    if (eventNumber == kHFClickEvent && view->fIdentifier == ui::FourCC("PAPW") && fHandler) {
        const VRect page = fHandler->GetPageRect();
        const VRect paper = fHandler->GetPaperRect();
        // The smallest margins the printable page allows, with the signs GetMargins uses. With a
        // paper bottom of 792 and a page bottom of 774 the result is -18, which the field shows as
        // 18 points.
        const VRect least{page.top - paper.top, page.left - paper.left, page.bottom - paper.bottom,
                          page.right - paper.right};
        SetMarginFields(least, fUnit, true);
    } else if (eventNumber == kHFPopupEvent && view->fIdentifier == ui::FourCC("UNIT")) {
        if (auto* popup = dynamic_cast<TPopup*>(view))
            SetUnit(popup->GetCurrentItem(), true);
    }
}

// ------------------------------------------------------------ placeholders

void THFInsertCommand::InitHFInsert(TTEView* view, int16_t placeholder) {
    InitInsertTextCommand(view, res::GetIndString(kHFPlaceholderList, placeholder));
}

void THFICSView::InitHFICSView(TView* superview, VPoint location, VPoint size, int16_t hDeterminer,
                               int16_t vDeterminer, int16_t iconId, uint8_t option) {
    InitIcon(superview, location, size, hDeterminer, vDeterminer, iconId, option);
}

// An icon whose identifier does not end in a digit has no placeholder and gives an empty text.
std::string THFICSView::PlaceholderText() {
    const int16_t placeholder = TrailingDigit(fIdentifier);
    return placeholder < 0 ? std::string() : res::GetIndString(kHFPlaceholderList, placeholder);
}

// Every press starts as a drag command. Whether it was only a click is decided at the end of
// tracking, in TellViewTracking.
TCommand* THFICSView::DoMouseCommand(VPoint, EventInfo& event, VPoint) {
    auto* drag = new (std::nothrow) THFIconDragCommand();
    FailNil(drag);
    drag->InitHFIconDrag(kHFDragOutCommand, this, PlaceholderText(), event);
    return drag;
}

void THFIconDragCommand::InitHFIconDrag(int16_t command, TView* view, const std::string& text,
                                        const EventInfo& event) {
    fText = text;
    InitViewDragCommand(command, view, event, nullptr, view);
}

void THFIconDragCommand::AddDragFlavors() {
    FailOSErr(ui::AddDragItemFlavor(fDrag, "text/plain", fText));
}

TCommand* THFIconDragCommand::NewResultCommand(bool) { return nullptr; }
// A press that ended without a drag is a click on the icon: its event
// inserts the placeholder at the selection.
bool THFIconDragCommand::TellViewTracking(bool starting, bool dragged) {
    // The event carries the icon as its own source, which is what THFValuesDialogView::DoEvent
    // tests for before it inserts.
    if (!starting && !dragged && fView)
        fView->DoEvent(fView, kHFIconEvent);
    return false;
}

bool THFDropEditText::CanAcceptDrag(ui::DragRef drag) { return TEditText::CanAcceptDrag(drag); }

TCommand* THFDropEditText::NewDropCommand(ui::DragRef drag) {
    auto* command = new (std::nothrow) TEditTextDropCommand();
    FailNil(command);
    command->InitEditTextDropCommand(this, drag, VPoint{}, true);
    return command;
}

// ------------------------------------------------------------ font controls

void TFontFaceCluster::DoEvent(TMAObject* source, int16_t eventNumber) {
    // Only events from views inside the cluster change the boxes; the cluster's own events go
    // straight to TCluster.
    if (source != this && IsInside(source, this)) {
        if (eventNumber == kHFValueChangedEvent) {
            // Choosing plain clears every face box. The source is left out so that the box just
            // set is not cleared again.
            for (const uint32_t id : kFaceBoxes)
                if (TView* box = BoxIn(this, id); box && box != source)
                    SetFaceBox(box, false);
        } else if (eventNumber == kHFFaceUpdateEvent) {
            // Plain is on exactly when no face box is, so clearing the last face turns it back on.
            bool any = false;
            for (const uint32_t id : kFaceBoxes)
                any = any || FaceBoxOn(BoxIn(this, id));
            SetFaceBox(BoxIn(this, kPlainBox), !any);
        }
    }
    TCluster::DoEvent(source, eventNumber);
}

// Sets the boxes from the bits, then sends the update event so that DoEvent settles the plain
// button: face 3 turns on bold and italic and so turns plain off, face 0 leaves plain on.
void TFontFaceCluster::SetFace(uint8_t face) {
    SetFaceBox(BoxIn(this, kPlainBox), true);
    for (int bit = 0; bit < 7; ++bit)
        SetFaceBox(BoxIn(this, kFaceBoxes[bit]), (face >> bit) & 1);
    TView* plain = BoxIn(this, kPlainBox);
    DoEvent(plain ? static_cast<TMAObject*>(plain) : this, kHFFaceUpdateEvent);
}

// The inverse of SetFace for the seven known bits: bold and underline give 1 + 4 = 5. The plain
// button adds nothing, as plain is simply 0.
uint8_t TFontFaceCluster::GetFace() {
    uint8_t face = 0;
    for (int bit = 0; bit < 7; ++bit)
        if (FaceBoxOn(BoxIn(this, kFaceBoxes[bit])))
            face = static_cast<uint8_t>(face | (1u << bit));
    return face;
}

void TFontSizePopUp::SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t, bool redraw) {
    TOtherItemPopUp::SetPopupMenu(menu, menuId, 0, redraw);
}

// Starts from the current size and writes the text only when the dialog is confirmed, so a cancel
// leaves the caller's string alone.
bool TFontSizePopUp::AskCustomValue(std::string& text) {
    TWindow* window = MakeHFWindow(kHFOtherSizeView);
    HFWindowCloser closer{window};
    auto* dialog = FindHF<TDialogView>(window, "DLOG");
    auto* field = FindHF<TEditText>(window, "SIZE");
    FailNil(dialog);
    if (field)
        field->SetText(std::to_string(GetSizeValue()), false);
    if (dialog->PoseModally() != dialog->fDefaultItem)
        return false;
    if (field)
        field->GetText(text);
    return true;
}

void TFontSizePopUp::SetSizeValue(int16_t size) {
    int16_t item = 0;
    SelectValueText(std::to_string(size), item);
    // The call names TPopup so that the item number found by SelectValueText goes directly to the
    // basic pop-up, past any handling in between.
    TPopup::SetCurrentItem(item, true);
}

int16_t TFontSizePopUp::GetSizeValue() {
    std::string text;
    GetItemText(GetCurrentItem(), text);
    // Takes the leading digits of the item's text; an item that does not start with a number gives
    // 0.
    return static_cast<int16_t>(std::atoi(text.c_str()));
}

void TFontSizePopUp::FontChanged(const std::string&) {}

void TFontNamePopUp::SetPopupMenu(ui::MenuRef menu, int16_t menuId, int16_t item, bool redraw) {
    if (menu) {
        // The families are appended before the base class takes the menu, so that the item number
        // passed on can refer to one of them.
        std::vector<std::string> families = cg::InstalledFontFamilies();
        for (const std::string& family : families)
            ui::AppendMenuItemText(menu, family);
    }
    TOtherItemPopUp::SetPopupMenu(menu, menuId, item, redraw);
}

// Choosing another item drops the custom one, and items after it are then counted down by two:
// with the custom item at 3, a chosen 8 becomes 6. The custom index is read first, while it still
// describes the menu the item number came from.
void TFontNamePopUp::SetCurrentItem(int16_t item, bool redraw) {
    const int16_t custom = GetCustomItemIndex();
    if (HasCustomItem() && item != custom) {
        RemoveCustomItem();
        if (item > custom)
            item = static_cast<int16_t>(item - 2);
    }
    TPopup::SetCurrentItem(item, redraw);
}

// A name that ends up as the custom item is disabled: the pop-up can show it as the present value,
// but the user cannot pick it again.
void TFontNamePopUp::SelectValueText(const std::string& text, int16_t& item) {
    TOtherItemPopUp::SelectValueText(text, item);
    if (item == GetCustomItemIndex() && HasCustomItem())
        EnableItem(item, false);
}

// Undoes the disabling from SelectValueText, and does so first, while the index still names the
// custom item.
void TFontNamePopUp::RemoveCustomItem() {
    EnableItem(GetCustomItemIndex(), true);
    TOtherItemPopUp::RemoveCustomItem();
}

void TFontNamePopUp::SetNameValue(const std::string& name) {
    int16_t item = 0;
    SelectValueText(name, item);
    // Bypasses this class's own SetCurrentItem, whose removal and renumbering are meant for a
    // choice from the menu and not for an item number SelectValueText has just supplied.
    TPopup::SetCurrentItem(item, true);
    if (TView* window = GetWindow())
        if (auto* sizes = FindHF<TFontSizePopUp>(window, "SIZE"))
            sizes->FontChanged(name);
}

std::string TFontNamePopUp::GetNameValue() {
    std::string text;
    GetItemText(GetCurrentItem(), text);
    return text;
}

void TFontNamePopUp::DoEvent(TMAObject* source, int16_t eventNumber) {
    TOtherItemPopUp::DoEvent(source, eventNumber);
    // Only the pop-up's own events count as a change of font. SetNameValue informs the size pop-up
    // itself, since it does not come through here.
    if (source == this)
        if (TView* window = GetWindow())
            if (auto* sizes = FindHF<TFontSizePopUp>(window, "SIZE"))
                sizes->FontChanged(GetNameValue());
}

// ------------------------------------------------------------ the handler's dialogs

bool THeaderFooterPrintHandler::RunValuesDialog(std::string texts[3], TextStyle styles[3]) {
    TWindow* window = MakeHFWindow(kHFValuesView);
    HFWindowCloser closer{window};
    auto* dialog = FindHF<THFValuesDialogView>(window, "DLOG");
    FailNil(dialog);
    TEditText* fields[3] = {FindHF<TEditText>(window, "LTXT"), FindHF<TEditText>(window, "CTXT"),
                            FindHF<TEditText>(window, "RTXT")};
    for (int i = 0; i < 3; ++i)
        if (fields[i]) {
            fields[i]->fTextStyle = styles[i];
            fields[i]->SetText(texts[i], false);
        }
    // Declared after the closer and therefore destroyed before it, so the pointer is cleared while
    // the dialog still exists.
    struct Link {
        THFValuesDialogView* dialog;
        ~Link() { dialog->fHandler = nullptr; }
    } link{dialog};
    dialog->fHandler = this;
    if (dialog->PoseModally() != dialog->fDefaultItem)
        return false;
    for (int i = 0; i < 3; ++i)
        if (fields[i]) {
            // EditTextStyle changes only the field's style, which reaches the caller here;
            // cancelling this dialog therefore also drops styles confirmed in the nested one.
            styles[i] = fields[i]->fTextStyle;
            std::string text;
            fields[i]->GetText(text);
            // Cuts the text to kHFMaxText bytes.
            if (text.size() > static_cast<size_t>(kHFMaxText))
                text.resize(static_cast<size_t>(kHFMaxText));
            texts[i] = text;
        }
    return true;
}

void THeaderFooterPrintHandler::EditTextStyle(TDialogView* dialog, uint32_t fieldIdentifier) {
    auto* field = dialog ? dynamic_cast<TEditText*>(dialog->FindSubView(fieldIdentifier)) : nullptr;
    if (!field)
        return;
    TextStyle style = field->fTextStyle;
    TWindow* window = MakeHFWindow(kHFFontView);
    HFWindowCloser closer{window};
    auto* fontDialog = FindHF<TDialogView>(window, "DLOG");
    FailNil(fontDialog);
    auto* sizes = FindHF<TFontSizePopUp>(window, "SIZE");
    auto* fonts = FindHF<TFontNamePopUp>(window, "FONT");
    auto* faces = FindHF<TFontFaceCluster>(window, "STIL");
    if (sizes)
        sizes->SetSizeValue(style.size == 0 ? int16_t{12} : style.size);
    if (fonts)
        fonts->SetNameValue(cg::FamilyOfFontNumber(style.fontNumber));
    if (faces)
        faces->SetFace(style.face);
    if (fontDialog->PoseModally() != fontDialog->fDefaultItem)
        return;
    if (sizes)
        style.size = sizes->GetSizeValue();
    if (fonts) {
        // Passed as copies, so that the size just read stays in the style whatever the call does
        // with its arguments. The face is taken from the cluster afterwards.
        int16_t size = style.size;
        uint8_t face = style.face;
        style.fontNumber = GetFontNumber(fonts->GetNameValue(), size, face);
    }
    if (faces)
        style.face = faces->GetFace();
    field->fTextStyle = style;
    field->Invalidate();
    // A field being edited has its text in the field editor, which must be restyled too; 0 to
    // 32767 covers the whole text.
    if (TDialogTEView* editor = field->fFieldEditor; editor && editor->fEditedField == field)
        editor->SetStyleOfRange(0, 32767, true, style,
                                ui::kTextStyleFont | ui::kTextStyleFace | ui::kTextStyleSize | ui::kTextStyleColor);
}

void THeaderFooterPrintHandler::EditMargins() {
    TWindow* window = MakeHFWindow(kHFMarginView);
    HFWindowCloser closer{window};
    auto* dialog = FindHF<THFMarginDialogView>(window, "DLOG");
    FailNil(dialog);
    struct Link {
        THFMarginDialogView* dialog;
        ~Link() { dialog->fHandler = nullptr; }
    } link{dialog};
    dialog->fHandler = this;
    if (auto* unit = FindHF<TPopup>(window, "UNIT"))
        dialog->fUnit = unit->GetCurrentItem();
    // Only the set of the current unit is filled; SetUnit fills another set when the user switches
    // to it.
    dialog->SetMarginFields(GetMargins(), dialog->fUnit, false);
    if (dialog->PoseModally() != dialog->fDefaultItem)
        return;
    VRect margins;
    // Uses the dialog's unit as it is now, because the user may have changed it while the dialog
    // was up.
    dialog->GetMargins(dialog->fUnit, margins);
    SetMargins(margins, false);
    if (fView)
        RecomputePages();
}

// Must run before the first of these windows is built from its resource.
void RegisterHFDialogClasses() {
    RegisterClassName(TFontFaceCluster::ClassRef());
    RegisterClassName(TFontNamePopUp::ClassRef());
    RegisterClassName(TFontSizePopUp::ClassRef());
    RegisterClassName(THFValuesDialogView::ClassRef());
    RegisterClassName(THFMarginDialogView::ClassRef());
    RegisterClassName(THFDropEditText::ClassRef());
    RegisterClassName(THFICSView::ClassRef());
}
