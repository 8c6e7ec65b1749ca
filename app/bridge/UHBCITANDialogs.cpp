/*
 * Answers the handler's requests for a TAN, a TAN with card data, a TAN index, an optical or a
 * picture challenge by building a window from a view resource, filling it and reading the reply
 * back into the request record. A TANWindow holds the window and frees it when the function ends
 * or fails; RunTANDialog alone hands it on, as GetTAN may leave the dialog open between two
 * requests. Shared helpers look views up by four-character ids, stretch the layout for long
 * challenges and order information, and wipe an entered TAN. Cancelling a TAN or index entry gives
 * -128.
 */
#include "UHBCITANDialogs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "UApplication.h"
#include "UButtons.h"
#include "UCGImageView.h"
#include "UDialogTEView.h"
#include "UEditText.h"
#include "UFailure.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIOutputHandler.h"
#include "UHBCI.h"
#include "UHBCITANKernel.h"
#include "UHHDOpt.h"
#include "UMacApp.h"
#include "UPassword.h"
#include "UQuickTimeImageView.h"
#include "UStaticText.h"
#include "UTEView.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoPreferences.h"
#include "resources/MemoryManager.h"
#include "ui/Views.h"

MA_DEFINE_CLASS(TGet2SchrittTANDialogView, TDialogView)

namespace {

constexpr int32_t kTANCancelled = -128;
constexpr uint32_t kTANDialogView = ui::FourCC("DLOG");
constexpr uint32_t kTANOKButton = ui::FourCC("OK  ");
constexpr uint32_t kTANField = ui::FourCC("TAN ");

// Packs exactly four characters, the first one highest: "CHLF" (43 48 4C 46 hex) becomes
// 0x43484C46, so shorter ids need trailing blanks, as in "ATC ". The casts through uint8_t keep
// characters above 127 from filling the upper bits with their sign.
uint32_t TANItemCode(const char* id)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(id[3]));
}

// Gives null for a missing root or view; the setters below then do nothing, so one filling routine
// serves view layouts that lack some items.
TView* Item(TView* root, const char* id) { return root ? root->FindSubView(TANItemCode(id)) : nullptr; }

void SetItemText(TView* root, const char* id, const std::string& text)
{
    if (auto* field = dynamic_cast<TStaticText*>(Item(root, id)))
        field->SetText(text, false);
}

// A missing field reads as empty text, the same as a field left blank.
std::string ItemText(TView* root, uint32_t id)
{
    std::string text;
    if (auto* field = dynamic_cast<TStaticText*>(root ? root->FindSubView(id) : nullptr))
        field->GetText(text);
    return text;
}

void ShowItem(TView* root, const char* id, bool shown)
{
    if (TView* view = Item(root, id))
        view->Show(shown, false);
}

void MoveBy(TView* view, int32_t dv)
{
    if (view && dv != 0)
        view->MoveTo(view->fLocation.h, view->fLocation.v + dv, false);
}

void GrowBy(TView* view, int32_t dh, int32_t dv)
{
    if (view && (dh != 0 || dv != 0))
        view->Resize(view->fSize.h + dh, view->fSize.v + dv, false);
}

bool PreferenceShowOrderInfo()
{
    return gZentavoPreferences != nullptr && gZentavoPreferences->GetBoolean(kPrefShowOrderInfoOnOpen, false);
}

void StoreShowOrderInfo(bool show)
{
    if (gZentavoPreferences == nullptr)
        return;
    gZentavoPreferences->SetBoolean(show, kPrefShowOrderInfoOnOpen);
    (void)gZentavoPreferences->WritePreferences();
}

// The window of a view resource with its dialog view; the window is freed
// with the object unless it was handed on.
struct TANWindow {
    explicit TANWindow(int16_t viewID) : window(NewWindowFromViewResource(viewID, nullptr))
    {
        FailNil(window);
        dialog = dynamic_cast<TDialogView*>(window->FindSubView(kTANDialogView));
        // The destructor doesn't run for an object whose constructor raises, so the window has to
        // be freed here before FailNil does.
        if (dialog == nullptr) {
            window->Free();
            window = nullptr;
            FailNil(dialog);
        }
    }
    ~TANWindow()
    {
        if (window)
            window->Free();
    }
    TANWindow(const TANWindow&) = delete;
    TANWindow& operator=(const TANWindow&) = delete;
    // After this the receiver must free the window; dialog stays usable, as it is a view inside
    // it.
    TWindow* Release()
    {
        TWindow* handed = window;
        window = nullptr;
        return handed;
    }
    TWindow* window = nullptr;
    TDialogView* dialog = nullptr;
};

void RequestAttention()
{
    InteractWithUser(false);
}

// The TAN leaves no trace in the dialog: the field's text and its editor's
// text are overwritten in place, then emptied with the editor's undo
// history, so neither the field, the editor nor an undo step keeps it.
void ClearTANField(TView* root, uint32_t id)
{
    auto* field = dynamic_cast<TEditText*>(root ? root->FindSubView(id) : nullptr);
    if (!field)
        return;
    if (field->fText)
        WipeString(*field->fText);
    if (TDialogTEView* editor = field->GetFieldEditor()) {
        // The blanks have the length of the old text, so they replace it completely before the
        // editor is emptied; max keeps a negative length from turning into a huge size_t.
        const int32_t length = editor->GetTextLength();
        editor->SetTextString(std::string(static_cast<size_t>(std::max(length, int32_t{0})), ' '));
        editor->SetTextString("");
        editor->ClearUndo();
    }
    field->TStaticText::SetText("", true);
}

void MakeTarget(TView* root, uint32_t id)
{
    if (TView* view = root ? root->FindSubView(id) : nullptr)
        view->BecomeTarget();
}

// Shows the challenge in "CHLF"/"CHL2" or "CHLL" (the two text forms); the
// height it adds.
int32_t ShowTextChallenge(THBCIOutputHandler& handler, TView* root, const uint8_t* challenge, int32_t length,
                          bool structured, bool longForm)
{
    TView* chll = Item(root, "CHLL");
    if (!chll)
        Failure(-108, 0);
    TView* frame = Item(root, "CHLF");
    auto* text = dynamic_cast<TTEView*>(Item(root, "CHL2"));
    // Long or structured challenges go into the framed text view, given that the view resource has
    // both its parts; the rest, including a long one without a frame, goes into the plain label.
    if ((length > kShortChallengeLimit || structured) && frame && text) {
        int32_t moved = 0;
        if (longForm) {
            if (TView* label = Item(root, "LABL")) {
                // The label is stretched to the frame's right edge and halved in height, then the
                // frame goes 4 below it. With the label at 100 and 32 high, it becomes 16 high and
                // the frame moves to 120; if the frame stood at 110, moved is 10. The label must
                // be resized first, because its new size is read for the rest.
                const int32_t right = frame->fLocation.h + frame->fSize.h;
                label->Resize(right - label->fLocation.h, label->fSize.v / 2, false);
                const int32_t top = label->fLocation.v + label->fSize.v + 4;
                moved = top - frame->fLocation.v;
                frame->MoveTo(label->fLocation.h, top, false);
                frame->Resize(label->fSize.h, frame->fSize.v, false);
            }
        }
        chll->Show(false, false);
        frame->Show(true, false);
        text->Show(true, false);
        handler.ShowBankMessage(challenge, static_cast<int16_t>(std::min(length, kChallengeClip)), text, structured);
        text->RecalcTextLayout();
        text->AdjustSizeToText(false);
        // Growth is measured against a height of 16: a text 80 high gives 64, by which the frame
        // grows too.
        const int32_t growth = text->fSize.v - 16;
        GrowBy(frame, 0, growth);
        // The scroller counts as scroll content of its own, whose frame the
        // framework leaves to the scrolling: the system view takes the new
        // frame here.
        if (frame->fHIView)
            ui::HIViewSetFrame(frame->fHIView, frame->GetFrameRect());
        return growth + moved;
    }
    auto* field = dynamic_cast<TStaticText*>(chll);
    const std::string plain(reinterpret_cast<const char*>(challenge), static_cast<size_t>(std::max(length, 0)));
    if (field)
        field->SetText(plain, false);
    VPoint needed = chll->fSize;
    chll->GetOptimalSize(needed);
    // When the label's width suffices, the growth is the exact difference in height. Otherwise it
    // is estimated at 16 per full 30 characters: 95 characters give 3 * 16 = 48.
    const int32_t growth =
        chll->fSize.h >= needed.h ? needed.v - chll->fSize.v : (length / 30) * 16;
    GrowBy(chll, 0, growth);
    return growth;
}

// total arrives with the height already taken away by empty rows, as a negative number: -20 and a
// growth of 48 make the window 28 higher. viw1 grows and viw2 moves down by the growth alone, and
// just when it is positive.
void ApplyGrowth(TView* root, TView* window, int32_t growth, int32_t& total, int32_t extraWidth)
{
    total += growth;
    if (growth > 0) {
        GrowBy(Item(root, "viw1"), 0, growth);
        MoveBy(Item(root, "viw2"), growth);
    }
    if (window)
        window->Resize(window->fSize.h + extraWidth, window->fSize.v + total, false);
}

// Shows or hides the order information of a TAN dialog: the height it takes.
void ToggleOrderInfo(TView* root, void* order, bool show)
{
    TView* container = Item(root, "cINF");
    TView* hide = Item(root, "INFA");
    TView* window = root ? root->GetWindow() : nullptr;
    if (!container || !hide || !window)
        return;
    // The height of the information is the distance between the lower edges of the container and
    // the INFA button, both converted to window coordinates so that they can be compared across
    // superviews. VPoint takes the vertical value first.
    const int32_t height = (container->VPointToWindow(VPoint{container->fSize.v, 0}).v) -
                           (hide->VPointToWindow(VPoint{hide->fSize.v, 0}).v);
    if (auto* dialog = dynamic_cast<TGet2SchrittTANDialogView*>(root))
        dialog->fInfoHeight = height;
    // Whether INFA is visible is the record of the open state, so asking for the state already
    // there returns without resizing twice.
    const bool shown = hide->GetShownFlag();
    if (!show) {
        if (!shown)
            return;
        hide->Show(false, true);
        ShowItem(root, "INFE", true);
        GrowBy(Item(root, "viw1"), 0, -height);
        MoveBy(Item(root, "viw2"), -height);
        window->Resize(window->fSize.h, window->fSize.v - height, true);
        return;
    }
    if (shown)
        return;
    std::string text;
    // The text is fetched before the layout changes, so a reported failure leaves the area closed.
    // With a null order, as GetTANIndex passes, an error is not reported and the area opens with
    // the text as it came.
    const int32_t result = KernelTANOrderText(order, text);
    if (result != 0 && order != nullptr) {
        if (auto* application = dynamic_cast<TApplication*>(gApplication))
            application->ShowError(result, 0);
        return;
    }
    if (auto* info = dynamic_cast<TTEView*>(Item(root, "tINF"))) {
        info->SetTextString(text);
        info->RecalcTextLayout();
        info->AdjustSizeToText(false);
    }
    hide->Show(true, true);
    ShowItem(root, "INFE", false);
    GrowBy(Item(root, "viw1"), 0, height);
    MoveBy(Item(root, "viw2"), height);
    window->Resize(window->fSize.h, window->fSize.v + height, true);
}

} // namespace

// ---- TGet2SchrittTANDialogView

void TGet2SchrittTANDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                                 int32_t length, int32_t& position)
{
    fHBCIVersion = 300;
    fBankCode.clear();
    fUserID.clear();
    fInfoHeight = 0;
    fExtraWidth = 0;
    fOrder = nullptr;
    TDialogView::InitFromResource(document, superview, record, length, position);
    SetIdleFrequency(60, 2);
}

void TGet2SchrittTANDialogView::ShowOrderInfo(bool show) { ToggleOrderInfo(this, fOrder, show); }

void TGet2SchrittTANDialogView::DoEvent(TMAObject* source, int16_t eventNumber)
{
    auto* view = dynamic_cast<TView*>(source);
    const uint32_t id = view ? view->fIdentifier : 0;
    // INFE opens the order information and INFA closes it, with the target put back to the TAN
    // field. The event isn't passed to the base class; GetTANIndex, by contrast, gets these ids as
    // answers of PoseModally and handles them in its loop.
    if (eventNumber == kButtonEvent && (id == ui::FourCC("INFA") || id == ui::FourCC("INFE"))) {
        const bool show = id == ui::FourCC("INFE");
        ShowOrderInfo(show);
        MakeTarget(this, kTANField);
        StoreShowOrderInfo(show);
        return;
    }
    // CLOS asks the kernel to stop polling for the access stored by RunTANDialog; the window is
    // not closed at this point.
    if (eventNumber == kButtonEvent && id == ui::FourCC("CLOS")) {
        FailHBCIError(KernelCancelTANPolling(fHBCIVersion, fBankCode, fUserID, this));
        return;
    }
    TDialogView::DoEvent(source, eventNumber);
}

// ---- the handler's TAN requests

TDialogView* THBCIOutputHandler::RunTANDialog(const TANDialogFields& fields)
{
    const int32_t challengeLength = std::clamp(fields.challengeLength, int32_t{0}, kChallengeClip);
    RequestAttention();
    // The view depends on whether a TAN is to be typed or the challenge just shown. Until Release
    // at the end, a failure on the way frees the window.
    TANWindow made(fields.tanWanted ? kTANEntryView : kTANDisplayView);
    TWindow* window = made.window;
    TWindow* parent = ProtokollParentWindow();
    window->SetParentWindow(parent, parent ? 2 : 1);
    TDialogView* dialog = made.dialog;
    if (auto* tanDialog = dynamic_cast<TGet2SchrittTANDialogView*>(dialog)) {
        tanDialog->fHBCIVersion = 300;
        tanDialog->fBankCode = fields.bankCode;
        tanDialog->fUserID = fields.userID;
    }
    dialog->SetParameter("^0", fields.bankCode);
    dialog->SetParameter("^1", fields.userID);
    dialog->SetParameter("^2", fields.label);
    SetItemText(dialog, "TANV", fields.verfahren);
    SetItemText(dialog, "TANL", fields.tanListNumber);
    SetItemText(dialog, "TANZ", fields.furtherText);
    SetItemText(dialog, "MBEZ", fields.medium);

    // Empty rows give their room to the rows below.
    int32_t total = 0;
    struct Row {
        const char* label;
        const char* field;
        const std::string* text;
    };
    const Row rows[] = {{"sMBZ", "MBEZ", &fields.medium},
                        {"sTNL", "TANL", &fields.tanListNumber},
                        {"sTNZ", "TANZ", &fields.furtherText}};
    // reference is the last row that stays. An empty row is hidden and the rows below move up by
    // its distance d to reference: with TANV at 60, MBEZ at 80 and empty, TANL at 100, d is 20,
    // TANL moves to 80 and total becomes -20. If TANL is empty too, its new place gives 80 - 60 =
    // 20 again, so the moves must happen before the next row is measured.
    TView* reference = Item(dialog, "TANV");
    for (size_t r = 0; r < std::size(rows); ++r) {
        TView* field = Item(dialog, rows[r].field);
        if (!field)
            continue;
        if (!rows[r].text->empty()) {
            reference = field;
            continue;
        }
        ShowItem(dialog, rows[r].label, false);
        field->Show(false, false);
        const int32_t d = reference ? field->fLocation.v - reference->fLocation.v : 0;
        total -= d;
        MoveBy(Item(dialog, "viw1"), -d);
        for (size_t below = r + 1; below < std::size(rows); ++below) {
            MoveBy(Item(dialog, rows[below].label), -d);
            MoveBy(Item(dialog, rows[below].field), -d);
        }
    }
    if (fields.tanWanted)
        if (auto* tan = dynamic_cast<TEditText*>(dialog->FindSubView(kTANField)))
            tan->fMaximumLength = static_cast<int16_t>(std::clamp(fields.maxTANLength, int32_t{0}, int32_t{255}));

    TView* chll = Item(dialog, "CHLL");
    if (!chll)
        Failure(-108, 0);
    int32_t growth = 0;
    int32_t extraWidth = 0;
    auto* picture = dynamic_cast<TQuickTimeImageView*>(Item(dialog, "pCHL"));
    if (fields.picturePresent && picture) {
        mm::Handle bytes = mm::NewHandleFromBytes(fields.picture, std::max(fields.pictureLength, int32_t{0}));
        if (!bytes)
            Failure(-108, 0);
        picture->SetImageHandle(bytes, true);
        mm::DisposeHandle(bytes);
        picture->Show(true, false);
        chll->Show(false, false);
        // The picture takes the label's place, so the growth is the difference of the heights. A
        // picture reaching 520 into a window 480 wide gives an extra width of 520 - 480 + 20 = 60,
        // which leaves a margin of 20.
        growth = picture->fSize.v - chll->fSize.v;
        const int32_t right = picture->VPointToWindow(VPoint{0, picture->fSize.h}).h;
        if (right > window->fSize.h)
            extraWidth = right - window->fSize.h + 20;
    } else {
        growth = ShowTextChallenge(*this, dialog, fields.challenge, challengeLength, fields.structured,
                                   challengeLength > kLongChallengeLimit);
    }
    ApplyGrowth(dialog, window, growth, total, extraWidth);
    if (auto* tanDialog = dynamic_cast<TGet2SchrittTANDialogView*>(dialog)) {
        tanDialog->fExtraWidth = extraWidth;
        // The order has to be set before ShowOrderInfo, which passes it on, and the window must
        // have its size by then, because the information is added to that.
        tanDialog->fOrder = fields.order;
        if (PreferenceShowOrderInfo())
            tanDialog->ShowOrderInfo(true);
    }
    // From here GetTAN owns the window and frees it through the dialog's window.
    made.Release();
    return dialog;
}

int32_t THBCIOutputHandler::PoseTANDialog(int32_t maxTANLength, bool numeric, TDialogView* dialog, uint8_t* tan)
{
    SetInlineText(tan, "");
    int32_t result = kTANCancelled;
    for (;;) {
        const uint32_t answer = dialog->PoseModally();
        if (answer != kTANOKButton)
            break;
        // With a maximum length of 0 there is no TAN to read and OK alone is success. Otherwise an
        // empty entry, or a non-digit where digits are required, brings an alert and poses the
        // same dialog again.
        if (maxTANLength > 0) {
            std::string entered = ItemText(dialog, kTANField);
            if (entered.empty()) {
                StdAlert(kAlertTANEmpty, nullptr);
                MakeTarget(dialog, kTANField);
                continue;
            }
            if (numeric && entered.find_first_not_of("0123456789") != std::string::npos) {
                WipeString(entered);
                StdAlert(kAlertTANNotNumeric, nullptr);
                MakeTarget(dialog, kTANField);
                continue;
            }
            SetInlineText(tan, entered);
            WipeString(entered);
        }
        result = 0;
        break;
    }
    // Runs after OK and after cancel, since the field can hold a TAN in both cases.
    if (maxTANLength > 0)
        ClearTANField(dialog, kTANField);
    return result;
}

int32_t THBCIOutputHandler::GetTAN(HBCICallbackRecord& request)
{
    HBCICallbackTANArgs& args = request.tan;
    TANDialogFields fields;
    fields.bankCode = CallbackText(request.bankCode);
    fields.userID = CallbackText(request.userID);
    fields.order = args.orderElement;
    fields.verfahren = CallbackText(args.text1);
    fields.medium = CallbackText(args.text2);
    fields.maxTANLength = args.int1;
    fields.tanWanted = args.byte1 != 0;
    fields.numeric = args.byte2 != 0;
    fields.label = CallbackText(args.text3);
    fields.challenge = args.data1;
    fields.challengeLength = args.data1 ? std::clamp(args.data1Length, int32_t{0}, kChallengeClip) : 0;
    args.int2 = std::max(args.int2, fields.challengeLength);
    fields.maxChallengeLength = args.int2;
    fields.structured = args.byte3 != 0;
    fields.tanListNumber = CallbackText(args.text4);
    fields.furtherText = CallbackText(args.text5);
    fields.picturePresent = args.byte4 != 0 && args.data2 != nullptr && args.data2Length > 0;
    fields.pictureFormat = CallbackText(args.text6);
    fields.picture = args.data2;
    fields.pictureLength = args.data2Length;
    SetInlineText(args.tan, "");
    // Mode 0 opens the dialog, waits for the answer and frees the window. Mode 1 opens it and
    // leaves it up, with its address kept in args.pointer; mode 2 finds it there, frees its window
    // and clears the pointer. Another mode returns 0 without a window.
    const int16_t mode = args.mode;
    if (mode == 1 && fProtokollHandler == nullptr)
        Failure(-108, 0);
    TDialogView* dialog = nullptr;
    if (mode == 0 || mode == 1) {
        dialog = RunTANDialog(fields);
        args.pointer = dialog;
    } else if (mode == 2) {
        dialog = static_cast<TDialogView*>(args.pointer);
    } else {
        return 0;
    }
    if (dialog == nullptr)
        return 0;
    auto* window = dynamic_cast<TWindow*>(dialog->GetWindow());
    if (window == nullptr)
        Failure(-108, 0);
    int32_t result = 0;
    if (mode == 0 || mode == 1)
        window->Open();
    if (mode == 0) {
        // The TANWindow has given the window up by now, so a failure while posing must free it
        // here.
        try {
            result = PoseTANDialog(fields.maxTANLength, fields.numeric, dialog, args.tan);
        } catch (...) {
            window->Free();
            throw;
        }
    }
    if (mode == 0 || mode == 2) {
        window->Free();
        if (mode == 2)
            args.pointer = nullptr;
    }
    return mode == 0 ? result : 0;
}

int32_t THBCIOutputHandler::GetTANWithATC(HBCICallbackRecord& request)
{
    HBCICallbackTANArgs& args = request.tan;
    RequestAttention();
    TANWindow made(kTANWithATCView);
    made.window->SetParentWindow(ProtokollParentWindow(), 2);
    TDialogView* dialog = made.dialog;
    dialog->SetParameter("^0", CallbackText(request.bankCode));
    dialog->SetParameter("^1", CallbackText(request.userID));
    SetItemText(dialog, "TANV", CallbackText(args.text1));
    auto* tan = dynamic_cast<TEditText*>(dialog->FindSubView(kTANField));
    auto* atc = dynamic_cast<TNumberText*>(Item(dialog, "ATC "));
    // With a counter already in the request, TAN and counter are shown but locked. The fixed text
    // passes the empty and digit checks below, so OK is accepted although nothing can be typed.
    if (args.atc != 0) {
        ShowItem(dialog, "USB_", true);
        if (tan) {
            tan->SetText("123456", false);
            tan->SetViewEnabled(false, false);
        }
        if (atc) {
            atc->SetValue(args.atc, false);
            atc->SetViewEnabled(false, false);
        }
    } else {
        ShowItem(dialog, "MANU", true);
    }
    SetItemText(dialog, "KART", InlineText(args.atcText2));
    if (tan)
        tan->fMaximumLength = static_cast<int16_t>(std::clamp(args.int1, int32_t{0}, int32_t{255}));
    // A nonzero byte marks the card number or the sequence number as wanted; an unwanted one is
    // disabled, not checked and not written back.
    const bool cardWanted = args.returnText2 != 0;
    const bool sequenceWanted = args.returnText3 != 0;
    for (const char* id : {"KARs", "KART"})
        if (TView* view = Item(dialog, id))
            view->SetViewEnabled(cardWanted, false);
    for (const char* id : {"KAFs", "KAFO"})
        if (TView* view = Item(dialog, id))
            view->SetViewEnabled(sequenceWanted, false);
    SetItemText(dialog, "KAFO", InlineText(args.atcText3));
    made.window->Open();
    int32_t result = kTANCancelled;
    for (;;) {
        if (dialog->PoseModally() != kTANOKButton)
            break;
        std::string entered = ItemText(dialog, kTANField);
        if (entered.empty() || (args.byte2 != 0 && entered.find_first_not_of("0123456789") != std::string::npos)) {
            // entered is wiped after the alert is chosen, since the choice still looks at whether
            // it was empty.
            StdAlert(entered.empty() ? kAlertTANEmpty : kAlertTANNotNumeric, nullptr);
            WipeString(entered);
            MakeTarget(dialog, kTANField);
            continue;
        }
        // A missing card or sequence number poses the dialog again with the typed TAN still in its
        // field; just the local copy is wiped.
        const std::string card = ItemText(dialog, ui::FourCC("KART"));
        if (cardWanted && card.empty()) {
            WipeString(entered);
            StdAlert(kAlertCardNumberEmpty, nullptr);
            MakeTarget(dialog, ui::FourCC("KART"));
            continue;
        }
        const std::string sequence = ItemText(dialog, ui::FourCC("KAFO"));
        if (sequenceWanted && sequence.empty()) {
            WipeString(entered);
            StdAlert(kAlertCardSequenceEmpty, nullptr);
            MakeTarget(dialog, ui::FourCC("KAFO"));
            continue;
        }
        SetInlineText(args.tan, entered);
        WipeString(entered);
        if (cardWanted)
            SetInlineText(args.atcText2, card);
        if (sequenceWanted)
            SetInlineText(args.atcText3, sequence);
        result = 0;
        break;
    }
    // The counter is read back after a cancel too, and before the window goes with made at the end
    // of the function.
    if (atc)
        args.atc = atc->GetValue();
    ClearTANField(dialog, kTANField);
    return result;
}

int32_t THBCIOutputHandler::GetTANIndex(HBCICallbackRecord& request)
{
    HBCICallbackTANArgs& args = request.tan;
    const int32_t challengeLength = args.data1 ? std::clamp(args.data1Length, int32_t{0}, kChallengeClip) : 0;
    RequestAttention();
    TANWindow made(kTANIndexView);
    made.window->SetParentWindow(ProtokollParentWindow(), 2);
    TDialogView* dialog = made.dialog;
    const std::string verfahren = CallbackText(args.text1);
    const std::string medium = CallbackText(args.text2);
    dialog->SetParameter("^0", CallbackText(request.bankCode));
    dialog->SetParameter("^1", CallbackText(request.userID));
    dialog->SetParameter("^2", CallbackText(args.text3));
    dialog->SetParameter("^3", medium.empty() ? verfahren : verfahren + " (" + medium + ")");
    // args.tan brings the proposed index in and takes the chosen one out; after a cancel it keeps
    // the proposal.
    const std::string index = InlineText(args.tan);
    SetItemText(dialog, "TANi", index);
    SetItemText(dialog, "TANI", index);
    const int32_t growth = ShowTextChallenge(*this, dialog, args.data1, challengeLength, args.byte3 != 0, false);
    int32_t total = 0;
    ApplyGrowth(dialog, made.window, growth, total, 0);
    if (PreferenceShowOrderInfo())
        ToggleOrderInfo(dialog, nullptr, true);
    made.window->Open();
    for (;;) {
        const uint32_t answer = dialog->PoseModally();
        if (answer == kTANOKButton) {
            SetInlineText(args.tan, ItemText(dialog, ui::FourCC("TANI")));
            auto* automatic = dynamic_cast<TCheckBox*>(Item(dialog, "IAUT"));
            args.zeroByte = automatic && automatic->IsChecked() ? 1 : 0;
            return 0;
        }
        if (answer == ui::FourCC("INFA") || answer == ui::FourCC("INFE")) {
            const bool show = answer == ui::FourCC("INFE");
            ToggleOrderInfo(dialog, nullptr, show);
            MakeTarget(dialog, ui::FourCC("TANI"));
            StoreShowOrderInfo(show);
            continue;
        }
        return kTANCancelled;
    }
}

int32_t THBCIOutputHandler::ShowHHDChallenge(HBCICallbackRecord& request)
{
    const HBCICallbackTANArgs& args = request.tan;
    const std::string kind = CallbackText(args.text6);
    const std::string bankCode = CallbackText(request.bankCode);
    const std::string userID = CallbackText(request.userID);
    // One exact type text selects the optical code; another type is taken as the format name of a
    // picture and passed on with its bytes.
    if (kind == "HBCI/HHDOpt")
        return HHDOptDialog(bankCode, userID, args.data2, args.data2Length);
    return HHDMCDialog(bankCode, userID, kind, args.data2, args.data2Length);
}

int32_t THBCIOutputHandler::HHDOptDialog(std::string_view bankCode, std::string_view userID, const uint8_t* code,
                                         int32_t length)
{
    RequestAttention();
    TANWindow made(kHHDOptView);
    made.dialog->SetParameter("^0", bankCode);
    made.dialog->SetParameter("^1", userID);
    const bool vertical = gZentavoPreferences ? gZentavoPreferences->fHHDOptVertical : false;
    const int32_t scaling = gZentavoPreferences ? gZentavoPreferences->fHHDOptScaling : 44;
    const int16_t speed = gZentavoPreferences ? gZentavoPreferences->fHHDOptSpeed : 100;
    auto* opt = dynamic_cast<THHDOptDialogView*>(made.dialog);
    FailNil(opt);
    // The view keeps the caller's pointer, so the bytes must stay valid while the dialog is up; a
    // null pointer gets length 0.
    opt->fData = code;
    opt->fLength = code ? std::max(length, int32_t{0}) : 0;
    opt->fVertical = vertical;
    opt->fScaling = std::clamp(scaling, kHHDOptMinScaling, kHHDOptMaxScaling);
    opt->fSpeed = speed;
    if (auto* radio = dynamic_cast<TRadio*>(Item(opt, "vert")))
        radio->SetState(vertical, false);
    if (auto* radio = dynamic_cast<TRadio*>(Item(opt, "horz")))
        radio->SetState(!vertical, false);
    if (auto* field = dynamic_cast<TNumberText*>(Item(opt, "spee")))
        field->SetValue(speed, false);
    // The animation is built from the fields above, so this comes after they are set and before
    // the window opens.
    opt->RebuildAnimation();
    made.window->Open();
    opt->PoseModally();
    // Settings are written when they differ from the values read at the start. The scaling is
    // compared with the unclamped one, so a stored value out of range is replaced by its clamped
    // form even if the user changed nothing.
    if (gZentavoPreferences) {
        if (opt->fVertical != vertical)
            gZentavoPreferences->SetHHDOptVertical(opt->fVertical);
        if (opt->fScaling != scaling)
            gZentavoPreferences->SetHHDOptScaling(opt->fScaling);
        if (opt->fSpeed != speed)
            gZentavoPreferences->SetHHDOptSpeed(opt->fSpeed);
    }
    return 0;
}

int32_t THBCIOutputHandler::HHDMCDialog(std::string_view bankCode, std::string_view userID,
                                        std::string_view pictureType, const uint8_t* picture, int32_t length)
{
    RequestAttention();
    TANWindow made(kHHDMCView);
    made.dialog->SetParameter("^0", bankCode);
    made.dialog->SetParameter("^1", userID);
    auto* view = dynamic_cast<TCGImageView*>(Item(made.dialog, "ptan"));
    if (!view)
        Failure(-108, 0);
    const int32_t oldWidth = view->fSize.h;
    const int32_t oldHeight = view->fSize.v;
    int32_t height = oldHeight;
    int32_t width = oldWidth;
    std::vector<uint8_t> data;
    if (picture && length > 0)
        data.assign(picture, picture + length);
    // height and width go in as the view's size and are compared with it afterwards, so the layout
    // changes just when the call altered them. Without picture bytes an empty vector is passed.
    view->SetImageFromData(pictureType, std::move(data), height, width, false);
    TWindow* window = made.window;
    if (height != oldHeight) {
        window->Resize(window->fSize.h, window->fSize.v + height - oldHeight, false);
        view->Resize(view->fSize.h, height, false);
    }
    if (width != oldWidth) {
        // Width + 40 leaves 20 on both sides: a picture 300 wide in a window 320 wide widens it to
        // 340 and goes to (340 - 300) / 2 = 20. The window is resized first because its new width
        // is used for centring.
        window->Resize(std::max(window->fSize.h, width + 40), window->fSize.v, false);
        view->MoveTo((window->fSize.h - width) / 2, view->fLocation.v, false);
        view->Resize(width, view->fSize.v, false);
    }
    window->Open();
    made.dialog->PoseModally();
    return 0;
}

void InitUHBCITANDialogs()
{
    RegisterClassName(TGet2SchrittTANDialogView::ClassRef());
    // The picture of a picture challenge; registering twice keeps the first.
    InitUQuickTimeImageView();
}
