/*
 * Runs the dialog that gets payment data from a QR code by way of a helper process and turns it
 * into a transfer entry. StartCameraMode or StartPictureMode opens the window, registers the
 * dialog as the current reader and launches the helper. Its messages reach
 * QRSepaCodeNotificationCallback, which opens the camera or enables the OK button once the helper
 * has started, and hands decoded data to HandleEPCData. That builds the entry, dismisses the
 * dialog and opens the entry for editing. ReleaseReader gives back what the dialog holds, both on
 * dismissal and when it is freed.
 */
#include "USepaCodeReader.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "UButtons.h"
#include "UControl.h"
#include "UFailure.h"
#include "UObject.h"
#include "UQuickTimeImageView.h"
#include "UWindow.h"
#include "cf/TextEncoding.h"
#include "ui/Clipboard.h"
#include "ui/Events.h"
#include "ui/HelperProcess.h"

MA_DEFINE_CLASS(TQRSepaCodeDialogView, TButtonTypingDialog)

namespace {

struct ReaderUnitState {
    // The one dialog whose helper is heard, and how many readers are open.
    TQRSepaCodeDialogView* current = nullptr;
    int32_t openReaders = 0;
    TQRSepaEntryServices* services = nullptr;
    std::string testProgram;
    std::vector<std::string> testArguments;
};

ReaderUnitState& ReaderState() {
    static ReaderUnitState state;
    return state;
}

constexpr uint32_t kOKItem = ui::FourCC("OK  ");
constexpr uint32_t kCancelItem = ui::FourCC("CNCL");
constexpr uint32_t kPictureItem = ui::FourCC("PNG ");
constexpr uint32_t kPNGFileType = ui::FourCC("PNGf");
constexpr size_t kMaxShortText = 255;

// The entry's import fields.
constexpr int16_t kFieldBIC = 9;
constexpr int16_t kFieldIBAN = 10;
constexpr int16_t kFieldName = 11;
constexpr int16_t kFieldPurpose = 12;

// UTF-8 from the helper as Mac Roman; characters Mac Roman lacks become '?'
// so that a name keeps its length and shape.
std::string ToMacRomanText(const std::string& utf8) {
    const std::optional<std::u16string> text = cf::DecodeText(utf8, cf::Encoding::UTF8);
    if (!text)
        return {};
    std::string out;
    for (size_t i = 0; i < text->size() && out.size() < kMaxShortText; ++i) {
        char32_t c = (*text)[i];
        // A surrogate pair is joined into one character and so costs one '?' instead of two:
        // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text->size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((*text)[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<char>(cf::UnicodeToMacRoman(c).value_or(uint8_t{'?'})));
    }
    return out;
}

std::string TextValue(const cf::HelperMessage& data, const char* key) {
    const auto found = data.info.find(key);
    if (found == data.info.end() || found->second.type != cf::HelperValue::Type::Text)
        return {};
    return ToMacRomanText(found->second.bytes);
}

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

TWindow* WindowOf(TView* view) { return dynamic_cast<TWindow*>(view->GetWindow()); }

} // namespace

void SetQRSepaEntryServices(TQRSepaEntryServices* services) { ReaderState().services = services; }

void SetQRHelperForTesting(std::string program, std::vector<std::string> arguments) {
    ReaderState().testProgram = std::move(program);
    ReaderState().testArguments = std::move(arguments);
}

int32_t OpenQRSepaCodeReaders() { return ReaderState().openReaders; }

void InitUSepaCodeReader() { RegisterClassName(TQRSepaCodeDialogView::ClassRef()); }

// ------------------------------------------------------------ unit routines

ui::HelperProcess* LaunchQRHelper() {
    const ReaderUnitState& state = ReaderState();
    const std::string program =
        state.testProgram.empty() ? ProgramFolder() + "/Pixavor" : state.testProgram;
    // The helper's messages name their sender: the channel they came on.
    auto sender = std::make_shared<ui::HelperProcess*>(nullptr);
    // The callback shares a pointer that is still nil while the helper is being started and is
    // filled in afterwards. A message handled before that has no sender, and
    // QRSepaCodeNotificationCallback ignores it.
    ui::HelperProcess* helper = ui::StartHelperProcess(
        program, state.testArguments, [sender](const cf::HelperMessage& message, bool closed) {
            if (!closed)
                QRSepaCodeNotificationCallback(message, *sender);
        });
    *sender = helper;
    return helper;
}

void TerminateQRHelper(ui::HelperProcess* helper) { ui::TerminateHelperProcess(helper); }

EPCDataFields ReadEPCDataDictionary(const cf::HelperMessage& data) {
    EPCDataFields fields;
    fields.bic = TextValue(data, "bic");
    fields.name = TextValue(data, "name");
    fields.iban = TextValue(data, "iban");
    fields.currency = TextValue(data, "currency");
    // An amount that is missing, not a number or not finite leaves the field's initial value;
    // infinity or NaN could not be rounded to cents later.
    if (const auto amount = data.info.find("amount");
        amount != data.info.end() && amount->second.type == cf::HelperValue::Type::Number &&
        std::isfinite(amount->second.number))
        fields.amount = amount->second.number;
    fields.purposeCode = TextValue(data, "purposeCode");
    fields.referenceText = TextValue(data, "referenceText");
    fields.remittanceInformation = TextValue(data, "remittanceInformation");
    return fields;
}

void QRSepaCodeNotificationCallback(const cf::HelperMessage& message, ui::HelperProcess* sender) {
    TQRSepaCodeDialogView* reader = ReaderState().current;
    // Only the current reader's own helper is heard.
    if (!reader || !sender || reader->fHelper != sender || message.name != kQRSepaCodeNotification)
        return;
    // HandleEPCData may free the reader, so this branch must not use it afterwards.
    if (message.kind == kQREPCData) {
        reader->HandleEPCData(message);
    } else if (message.kind == kQRHelperAppStarted) {
        if (reader->fCameraMode) {
            cf::HelperMessage open;
            open.name = kQRSepaCodeNotification;
            open.kind = kQROpenCamera;
            ui::PostToHelper(reader->fHelper, open);
        } else if (TView* ok = reader->FindSubView(kOKItem)) {
            // The user confirms the picture once the helper can read it.
            ok->SetViewEnabled(true, true);
            if (auto* button = dynamic_cast<TControl*>(ok))
                button->SetDimmed(false, true);
        }
    }
}

// Shrinks to at most 600 high and 400 wide, keeping the proportions and never enlarging. The
// second step can only lower the height, so the first limit still holds: 1200 by 900 becomes 800
// by 600, then 400 by 300.
void FitQRPictureSize(int32_t& width, int32_t& height) {
    if (height > 600) {
        width = static_cast<int32_t>(std::lround(static_cast<double>(width) * 600.0 / height));
        height = 600;
    }
    if (width > 400) {
        height = static_cast<int32_t>(std::lround(static_cast<double>(height) * 400.0 / width));
        width = 400;
    }
}

// ------------------------------------------------------------ TQRSepaCodeDialogView

void TQRSepaCodeDialogView::InitFromResource(TEvtHandler* document, TView* superview, const uint8_t* record,
                                             int32_t length, int32_t& position) {
    TButtonTypingDialog::InitFromResource(document, superview, record, length, position);
    fHelper = nullptr;
    fDefaultAccount = nullptr;
    fCameraMode = false;
    fPicture = nullptr;
    fCounted = false;
    fClosing = false;
}

void TQRSepaCodeDialogView::DoEvent(TMAObject* source, int16_t eventNumber) {
    TButtonTypingDialog::DoEvent(source, eventNumber);
    if (auto* item = dynamic_cast<TView*>(source);
        item && eventNumber == kButtonEvent && item->fIdentifier == kOKItem)
        SendPictureToHelper();
}

// Does its work once. The inherited method may leave fDismissed unset, and then the dialog stays
// open with its helper; otherwise the helper, picture and account are released before the window
// closes.
void TQRSepaCodeDialogView::Dismiss(uint32_t identifier) {
    if (fDismissed)
        return;
    TButtonTypingDialog::Dismiss(identifier);
    if (!fDismissed)
        return;
    ReleaseReader();
    // The window goes last: it may take this dialog with it. A window that
    // is closing already dismissed the dialog on its way.
    if (TWindow* window = WindowOf(this); window && !fClosing)
        window->Close();
}

void TQRSepaCodeDialogView::Closing() {
    // Set before the inherited method, because that can dismiss the dialog, and Dismiss must not
    // close a window that is already closing.
    fClosing = true;
    TButtonTypingDialog::Closing();
}

void TQRSepaCodeDialogView::Free() {
    // A window closed without a dismissal must not leave the helper running.
    ReleaseReader();
    TButtonTypingDialog::Free();
}

// Both Dismiss and Free come through here, so each field is emptied as it is taken and a second
// call finds nothing to release.
void TQRSepaCodeDialogView::ReleaseReader() {
    ReaderUnitState& state = ReaderState();
    if (ui::HelperProcess* helper = std::exchange(fHelper, nullptr))
        TerminateQRHelper(helper);
    // A reader opened later may have taken this place, and it must stay registered.
    if (state.current == this)
        state.current = nullptr;
    if (TMAObject* account = std::exchange(fDefaultAccount, nullptr); account && state.services)
        state.services->ReleaseOwnAccount(account);
    if (mm::Handle picture = std::exchange(fPicture, nullptr))
        mm::DisposeHandle(picture);
    // Lowers the count only for a dialog that OpenAndStartHelper counted; one freed before it was
    // started leaves the number alone.
    if (std::exchange(fCounted, false))
        --state.openReaders;
}

void TQRSepaCodeDialogView::OpenAndStartHelper() {
    if (TWindow* window = WindowOf(this))
        window->Open();
    ++ReaderState().openReaders;
    fCounted = true;
    // Registration comes before the launch so that the helper's messages find this dialog as the
    // current one.
    RegisterObserver();
    fHelper = LaunchQRHelper();
    // Without a helper nothing can be read, so the dialog is cancelled. That may free it, so this
    // stays the last step.
    if (!fHelper)
        Dismiss(kCancelItem);
}

void TQRSepaCodeDialogView::StartCameraMode() {
    fCameraMode = true;
    OpenAndStartHelper();
}

void TQRSepaCodeDialogView::StartPictureMode() {
    fCameraMode = false;
    // An empty clipboard is no failure: the dialog opens without a picture, and
    // SendPictureToHelper then does nothing.
    if (const std::optional<std::vector<uint8_t>> png = ui::GetClipboardBytes("image/png"); png && !png->empty()) {
        fPicture = mm::NewHandleFromBytes(png->data(), static_cast<int32_t>(png->size()));
        FailNilHandle(fPicture);
        if (auto* view = dynamic_cast<TQuickTimeImageView*>(FindSubView(kPictureItem))) {
            // The view must not grow by itself here; FitPicture sizes it within the limits of
            // FitQRPictureSize.
            view->SetImageHandleOfType(fPicture, kPNGFileType, false);
            FitPicture();
        }
    }
    OpenAndStartHelper();
}

void TQRSepaCodeDialogView::FitPicture() {
    auto* view = dynamic_cast<TQuickTimeImageView*>(FindSubView(kPictureItem));
    TWindow* window = WindowOf(this);
    VPoint natural;
    if (!view || !window || !view->GetNaturalSize(natural))
        return;
    int32_t width = natural.h;
    int32_t height = natural.v;
    FitQRPictureSize(width, height);
    // The window takes the difference in height, then the view its exact height: a picture of 350
    // in a view of 200 adds 150 to the window.
    if (view->fSize.v != height) {
        window->Resize(window->fSize.h, window->fSize.v + (height - view->fSize.v), true);
        view->Resize(view->fSize.h, height, true);
    }
    if (view->fSize.h != width) {
        // The window grows to leave 40 beside the picture but never narrows, and the view is
        // centred in it: a picture of 300 in a window of 500 starts at 100.
        window->Resize(std::max(window->fSize.h, width + 40), window->fSize.v, true);
        view->MoveTo((window->fSize.h - width) / 2, view->fLocation.v, true);
        view->Resize(width, view->fSize.v, true);
    }
}

// The latest dialog wins; messages from an earlier one's helper are ignored from then on.
void TQRSepaCodeDialogView::RegisterObserver() { ReaderState().current = this; }

void TQRSepaCodeDialogView::SendPictureToHelper() {
    if (!fPicture || !fHelper)
        return;
    cf::HelperMessage message;
    message.name = kQRSepaCodeNotification;
    message.kind = kQRReadPNG;
    message.info.emplace(std::string(kQRPNGData),
                         cf::HelperValue::Data(std::string(*fPicture, static_cast<size_t>(mm::GetHandleSize(fPicture)))));
    ui::PostToHelper(fHelper, message);
}

void TQRSepaCodeDialogView::HandleEPCData(const cf::HelperMessage& data) {
    TQRSepaEntryServices* services = ReaderState().services;
    // The entry is built before the dismissal, which gives back fDefaultAccount and may free the
    // dialog. The dialog goes even if no entry came about.
    TMAObject* entry = CreateEntryFromEPCData(data);
    // The dismissal may free this dialog: nothing of it is used afterwards.
    Dismiss(kCancelItem);
    if (entry && services)
        services->OpenEditWindow(entry);
}

TMAObject* TQRSepaCodeDialogView::CreateEntryFromEPCData(const cf::HelperMessage& data) {
    TQRSepaEntryServices* services = ReaderState().services;
    if (!services)
        return nullptr;
    const EPCDataFields fields = ReadEPCDataDictionary(data);
    TMAObject* entry = services->NewTransferEntry();
    if (!entry)
        return nullptr;
    if (!fDefaultAccount)
        fDefaultAccount = services->GetOwnAccount(1);
    if (fDefaultAccount)
        services->SetEigenkonto(entry, fDefaultAccount);

    // With both texts present the reference leads and the separator joins them; with one, it
    // stands alone. Each can have 255 characters, so the joined text is cut again, at the expense
    // of the remittance information.
    std::string purpose = fields.remittanceInformation;
    if (purpose.empty())
        purpose = fields.referenceText;
    else if (!fields.referenceText.empty())
        purpose = fields.referenceText + std::string(kQRPurposeSeparator) + fields.remittanceInformation;
    if (purpose.size() > kMaxShortText)
        purpose.resize(kMaxShortText);

    services->ImportFieldText(entry, kFieldBIC, fields.bic);
    services->ImportFieldText(entry, kFieldName, fields.name);
    services->ImportFieldText(entry, kFieldIBAN, fields.iban);
    services->ImportFieldText(entry, kFieldPurpose, purpose);
    // Set once more: the IBAN's import may have replaced the BIC.
    services->ImportFieldText(entry, kFieldBIC, fields.bic);

    // To the nearest cent: 0.29 is 28.999... as a double, and cutting would
    // lose a cent.
    const int64_t cents = std::llround(fields.amount * 100.0);
    services->SetBetragInWaehrung(entry, services->TextToWaehrungCode(fields.currency), cents);
    // A code of another length is passed over and the entry keeps what it had.
    if (fields.purposeCode.size() == 4)
        services->SetPurposeCode(entry, fields.purposeCode);
    // Comes last, when account, bank fields and amount have been handed to the entry.
    if (fDefaultAccount)
        services->MapToSepaAuftragsart(entry, fDefaultAccount);
    return entry;
}
