// The output handler's requests that talk to the user while the kernel
// runs a dialog with a bank: return, progress and bank messages for the
// protocol, texts, PINs and passwords, the saved secrets of the password
// store, alerts, reference numbers, the INI hash, the system information
// and the window of a card reader with its own keypad.
//
// Secrets (PINs, passwords) pass only between the kernel's secure buffers,
// the password dialog and the password store; every copy made here is
// wiped before it goes, and none reaches the protocol.
#include "UHBCIOutputHandler.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <span>
#include <vector>

#include "UApplication.h"
#include "UButtons.h"
#include "UDialog.h"
#include "UEigenkonto.h"
#include "UEigenkontoKartei.h"
#include "UFailure.h"
#include "UHBCICallbackTexts.h"
#include "UHBCIReaderViews.h"
#include "UMacApp.h"
#include "UPassword.h"
#include "UPopup.h"
#include "UProtokollHandler.h"
#include "UStaticText.h"
#include "UUser.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "UZentavoApplication.h"
#include "cf/SystemInfo.h"
#include "cf/SystemVersion.h"
#include "resources/ResourceManager.h"
#include "ui/Menus.h"

namespace {

// The answer when the user leaves a dialog by something other than OK, or picks the cancel button
// of an alert. It matches the header's code for a cancelled file or TAN dialog, so a caller can
// test for one value.
constexpr int32_t kRequestCancelled = -128;
// GetSavedSecureText answers this when the user keeps no secrets in the store or the request lacks
// half of its key. The insert, update and delete requests answer 0 in the same situation: having
// nothing to maintain is no error there, while a read has to report that it found no secret.
constexpr int32_t kNoSavedSecretInUse = -43;
// GetChipCard's answer when the dialog was confirmed but the popup names no reader. It differs
// from -128 so that a missing reader is not taken for a cancel.
constexpr int32_t kNoReaderChosen = -32550;
constexpr uint32_t kDialogItem = ui::FourCC("DLOG");
constexpr uint32_t kOKItem = ui::FourCC("OK  ");
constexpr uint32_t kTextItem = ui::FourCC("TEXT");
constexpr uint32_t kValueItem = ui::FourCC("VALU");

// The service whose secrets are the trust settings of server certificates:
// saving one never shows the notice about the password store.
constexpr std::string_view kTrustService = "HBCI Vertrauenseinstellung";

// The window of a view resource with its dialog view, freed however the
// request ends.
class RequestDialog {
public:
    // The destructor does not run for an object whose constructor throws, so a window without a
    // dialog view must be freed here before FailNil raises the failure. After construction both
    // pointers are set, which is why Window and Dialog dereference them unchecked.
    explicit RequestDialog(int16_t viewID) : fWindow(NewWindowFromViewResource(viewID, nullptr))
    {
        FailNil(fWindow);
        fDialog = dynamic_cast<TDialogView*>(fWindow->FindSubView(kDialogItem));
        if (fDialog == nullptr) {
            fWindow->Free();
            FailNil(fDialog);
        }
    }
    ~RequestDialog() { Close(); }
    RequestDialog(const RequestDialog&) = delete;
    RequestDialog& operator=(const RequestDialog&) = delete;

    TWindow& Window() { return *fWindow; }
    TDialogView& Dialog() { return *fDialog; }
    TView* Item(uint32_t id) { return fWindow->FindSubView(id); }
    // An item that is missing or is no static text is passed over silently. A view resource may
    // therefore leave out a text, but a mistyped id shows up only as an unchanged field.
    void SetText(uint32_t id, const std::string& text)
    {
        if (auto* field = dynamic_cast<TStaticText*>(Item(id)))
            field->SetText(text, false);
    }
    // A missing item reads as an empty string, the same as an empty field. GetText with a required
    // value would then keep asking, so the view must contain the item.
    std::string Text(uint32_t id)
    {
        std::string text;
        if (auto* field = dynamic_cast<TStaticText*>(Item(id)))
            field->GetText(text);
        return text;
    }
    void ShowItem(uint32_t id, bool shown)
    {
        if (TView* view = Item(id))
            view->Show(shown, false);
    }
    // "^0" the bank code, "^1" the user id; without a user id the text
    // "sNOB" stands in place of "sYEB".
    void ShowAccess(const HBCICallbackRecord& request)
    {
        // With a user id neither text is touched, so what is visible in that case comes from the
        // view resource itself.
        const std::string userID = CallbackText(request.userID);
        fDialog->SetParameter("^0", CallbackText(request.bankCode));
        fDialog->SetParameter("^1", userID);
        if (userID.empty()) {
            ShowItem(ui::FourCC("sYEB"), false);
            ShowItem(ui::FourCC("sNOB"), true);
        }
    }
    void Open()
    {
        // Opening happens once per object. GetChipCard opens the window itself before it fills the
        // reader list and poses later, and GetText poses again after an empty entry; both rely on
        // Pose not opening the window a second time.
        if (!fOpened) {
            fWindow->Open();
            fOpened = true;
        }
    }
    // Shows the window and runs the dialog: the dismissing item.
    uint32_t Pose()
    {
        Open();
        return fDialog->PoseModally();
    }
    void Close()
    {
        // Clearing the pointer makes a repeated Close harmless, so an explicit Close followed by
        // the destructor frees the window once. Window, Dialog and Item must not be used after it.
        if (fWindow != nullptr) {
            fWindow->Free();
            fWindow = nullptr;
        }
    }

private:
    TWindow* fWindow = nullptr;
    TDialogView* fDialog = nullptr;
    bool fOpened = false;
};

// The pairs are applied in order to the same text, so a value containing a later placeholder would
// itself be replaced. The calls in this file pass one pair each.
std::string IndString(int16_t list, int16_t item, std::initializer_list<std::pair<const char*, std::string>> params)
{
    std::string text = res::GetIndString(list, item);
    for (const auto& [placeholder, value] : params)
        ReplaceSubstring(text, placeholder, value);
    return text;
}

// The logged-in user keeps secrets in the password store.
bool CurrentUserUsesPasswordStore()
{
    // Without account neighbours, a current user or a TUser behind it the answer is false, so
    // secrets stay out of the store as long as no logged-in user has opted in.
    EigenkontoNeighbours* neighbours = GetEigenkontoNeighbours();
    auto* user = neighbours != nullptr ? dynamic_cast<TUser*>(neighbours->GetCurrentUser()) : nullptr;
    return user != nullptr && user->fKeychain;
}

// Service and account together are the key of a stored secret. With one of them empty the store is
// left alone, even if the user has switched it on; the secret requests below share this test.
bool SavedSecretsEnabled(const std::string& service, const std::string& account)
{
    return CurrentUserUsesPasswordStore() && !service.empty() && !account.empty();
}

int16_t CountPopupItems(TPopup* popup)
{
    // A popup without a menu counts as empty, which keeps the item arithmetic of the TAN medium
    // list free of a null menu.
    return popup->fMenu != nullptr ? ui::CountMenuItems(popup->fMenu) : int16_t(0);
}

// Enabled and undimmed together, or neither.
void EnableRequestControl(TView* view, bool enabled)
{
    // Null is accepted so that the result of a FindSubView or a failed cast can be passed straight
    // in.
    if (view == nullptr)
        return;
    view->SetViewEnabled(enabled, false);
    if (auto* control = dynamic_cast<TControl*>(view))
        control->SetDimmed(!enabled, false);
}

// Copies the secret into the record's buffer, then wipes the copy.
void HandOverSecret(uint8_t* target, std::string& secret)
{
    // The caller's string is used up by this call: read nothing from it afterwards. Its length
    // must be checked against the request's limits beforehand, as GetSecureText does for a stored
    // secret.
    SetInlineText(target, secret);
    WipeString(secret);
}

// A secret out of the record's buffer (the kernel wipes the buffer itself).
std::string SecretOf(const uint8_t* source)
{
    // The result is a plain copy that the caller has to wipe, as InsertSavedSecureText and
    // UpdateSavedSecureText do right after the store call.
    return InlineText(source);
}

} // namespace

int16_t KindOfRueckmeldungLine(int32_t code)
{
    return ProtokollKindOfRueckmeldung(code);
}

// For example, a bank message with code 20, text "Auftrag entgegengenommen.", reference "3" and no
// element gives "0020 Auftrag entgegengenommen (3 ); ". Without the reference, but with element
// "Betrag" and value "5", it gives "0020 Auftrag entgegengenommen; Betrag = 5". The follow-up is
// pure output: it is reset first, so the caller need not initialise it.
std::string FormatRueckmeldungLine(const RueckmeldungParts& parts, RueckmeldungFollowUp& followUp)
{
    followUp = RueckmeldungFollowUp::kNone;
    char code[16];
    std::snprintf(code, sizeof code, "%04d", static_cast<int>(parts.code));
    std::string line;
    if (!parts.fromBank)
        line += '-';
    line += code;
    line += ' ';
    std::string_view text = parts.text;
    // One full stop goes, because a reference or semicolon follows; "..." would become "..". The
    // shortened text is also what the comparison with kVonDatumText sees, so that constant has to
    // stand without its final stop.
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    line += text;
    if (!parts.reference.empty()) {
        line += " (";
        line += parts.reference;
        line += " ); ";
    } else {
        line += "; ";
    }
    line += parts.elementName;
    if (!parts.elementValue.empty()) {
        line += " = ";
        line += parts.elementValue;
    }
    // Mac Roman: "ungültig", "Kontoumsätze".
    static constexpr std::string_view kVonDatumText = "*VON-Datum ung\x9F" "ltig";
    static constexpr std::string_view kZeitraumElement = "Kontoums\x8A" "tze anfordern (Zeitraum)";
    // The hint needs the code, the bank as sender, the exact text and the exact element name
    // together, since the code alone does not say that a start date was refused. Codes 3990 and
    // 3991 count whoever sent them. The comparisons are bytewise, so the texts must arrive in Mac
    // Roman.
    if (parts.code == 9130 && parts.fromBank && text == kVonDatumText && parts.elementName == kZeitraumElement) {
        line += '\r';
        line += res::GetIndString(kHBCIReturnHints, kHBCIVonDatumHint);
        followUp = RueckmeldungFollowUp::kVonDatumHint;
    } else if (parts.code == 3990 || parts.code == 3991) {
        followUp = RueckmeldungFollowUp::kZugangChanged;
    }
    return line;
}

std::string BankMessageText(std::string_view heading, const uint8_t* bytes, int32_t length)
{
    // A negative length becomes 0. Together with the null check on the next lines this yields just
    // the heading, ": " and CR for a message without usable data.
    length = std::clamp<int32_t>(length, 0, 32767);
    std::string text(heading);
    text += ": \r";
    const std::string_view body(reinterpret_cast<const char*>(bytes), bytes != nullptr ? size_t(length) : 0);
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // "A", CR, LF, "B", LF, "C" becomes "A", blank, CR, "B", CR, "C". The index check keeps a
        // CR in last place from reading past the end; it is then copied unchanged like a CR
        // without a following LF.
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            text += " \r";
            ++i;
        } else if (c == '\n') {
            text += '\r';
        } else {
            text += c;
        }
    }
    return text;
}

void THBCIOutputHandler::ZugangChangeHook() {}

TWindow* THBCIOutputHandler::ProtokollParentWindow()
{
    // The view is checked as well as the handler, because the window is asked for only when a
    // protocol is on show. Null means that the caller's dialog has no parent.
    if (fProtokollHandler == nullptr || fProtokollHandler->GetProtokollView() == nullptr)
        return nullptr;
    return fProtokollHandler->GetWindow();
}

namespace {

// A protocol line handed to the handler, which takes it over; the item is
// freed when it cannot be handed over.
void AddRequestLine(THBCIOutputHandler& handler, int16_t kind, bool detail, std::string_view text, bool bankMessage)
{
    auto* item = static_cast<THBCIProtokollItem*>(NewObjectOfClass(&THBCIProtokollItem::ClassRef()));
    FailNil(item);
    try {
        item->InitProtokollItem(kind, detail, text, bankMessage);
    } catch (...) {
        item->Free();
        throw;
    }
    // This stands outside the try block on purpose: ProtokollAddLine takes the item over, so
    // freeing it here after a failure in that call could free it twice.
    handler.ProtokollAddLine(item);
}

} // namespace

int32_t THBCIOutputHandler::Rueckmeldung(HBCICallbackRecord& request)
{
    try {
        const HBCICallbackRueckmeldungArgs& args = request.rueckmeldung;
        // RueckmeldungParts holds views, not copies. These four strings must stay alive as named
        // locals until the line has been formatted.
        const std::string text = CallbackText(args.text);
        const std::string name = CallbackText(args.fieldName);
        const std::string value = CallbackText(args.fieldValue);
        const std::string reference = CallbackText(args.parameter);
        RueckmeldungFollowUp followUp;
        const std::string line =
            FormatRueckmeldungLine({args.fromBank != 0, args.code, text, name, value, reference}, followUp);
        // The hook runs before the line is added. If a subclass's hook throws, the line is not
        // written and the kernel gets the failure's code from the catch below.
        if (followUp == RueckmeldungFollowUp::kZugangChanged)
            ZugangChangeHook();
        AddRequestLine(*this, KindOfRueckmeldungLine(args.code), args.notice != 0, line, false);
        return 0;
    } catch (...) {
        // Exceptions end here as an error code, so a line that could not be written is reported to
        // the kernel as a result instead of unwinding through it.
        return CaughtFailure(std::current_exception()).error;
    }
}

int32_t THBCIOutputHandler::Message(HBCICallbackRecord& request)
{
    try {
        AddRequestLine(*this, kProtokollHinweis, request.message.detail != 0, CallbackText(request.message.text),
                       false);
        return 0;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

int32_t THBCIOutputHandler::BankMessage(HBCICallbackRecord& request)
{
    try {
        const HBCICallbackBankMessageArgs& args = request.bankMessage;
        // The last argument marks the line as a bank message, in contrast to the return and
        // progress messages above, which pass false.
        AddRequestLine(*this, kProtokollHinweis, false,
                       BankMessageText(CallbackText(args.subject), args.data, args.length), true);
        return 0;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

int32_t THBCIOutputHandler::GetText(HBCICallbackRecord& request)
{
    HBCICallbackGetTextArgs& args = request.getText;
    // Attention is asked for before the window is built. A nonzero result goes back to the kernel
    // as it is, with no dialog shown and the value in the record untouched.
    if (const int32_t attention = InteractWithUser(false); attention != 0)
        return attention;
    RequestDialog dialog(args.variant != 0 ? kGetTextSecondView : kGetTextView);
    dialog.SetText(kTextItem, CallbackText(args.prompt));
    // The record's value is both the proposal and the place of the answer. It is overwritten only
    // after an accepted OK, so a cancel leaves the proposal in it.
    dialog.SetText(kValueItem, InlineText(args.value));
    for (;;) {
        if (dialog.Pose() != kOKItem)
            return kRequestCancelled;
        const std::string value = dialog.Text(kValueItem);
        // An empty required entry brings the alert, puts the cursor back into the field and poses
        // the same window again. Without that requirement an empty text is a valid answer.
        if (args.mustEnter != 0 && value.empty()) {
            StdAlert(kAlertTextRequired, nullptr);
            if (TView* field = dialog.Item(kValueItem))
                field->BecomeTarget();
            continue;
        }
        SetInlineText(args.value, value);
        return 0;
    }
}

std::string SecureTextPrompt(bool hasUserID, bool required, bool hasDescription, std::string_view bankCode,
                             std::string_view userID, std::string_view description)
{
    // With a user id 4, 12, 5, 13; without 6, 14, 7, 15.
    int16_t item = hasUserID ? 4 : 6;
    if (!required)
        item += 1;
    // The three choices add up: an optional secret without a user id but with a description is 6 +
    // 1 + 8 = 15. The order of the items in the string list must keep these distances.
    if (hasDescription)
        item += 8;
    std::string prompt = res::GetIndString(kHBCIFilePrompts, item);
    if (hasUserID) {
        ReplaceSubstring(prompt, "^0", bankCode);
        ReplaceSubstring(prompt, "^1", userID);
    }
    // This replacement runs in both cases; without a description it just removes the placeholder,
    // if the wording has one. The placeholders for bank code and user id are replaced only in the
    // wordings chosen for a user id.
    ReplaceSubstring(prompt, "^2", description);
    return prompt;
}

int32_t THBCIOutputHandler::GetSecureText(HBCICallbackRecord& request)
{
    HBCICallbackSecureTextArgs& args = request.secureText;
    // The buffer is cleared before anything can fail, so that after a cancel or an error the
    // kernel finds no secret left from an earlier request.
    std::memset(args.secret, 0, sizeof args.secret);
    const std::string service = CallbackText(args.savedKey1);
    const std::string account = CallbackText(args.savedKey2);
    const bool storeInUse = SavedSecretsEnabled(service, account);
    if (storeInUse) {
        std::string saved;
        // A stored secret is used without asking only if its length fits the request. With limits
        // of 5 and 6, a stored one of 4 bytes is passed over and the user is asked. This test must
        // stay ahead of the hand-over, which has no limits to check against.
        if (KeychainGetPassword(service, account, saved) == 0 && !saved.empty() &&
            int32_t(saved.size()) >= args.minLength && int32_t(saved.size()) <= args.maxLength) {
            HandOverSecret(args.secret, saved);
            return 0;
        }
        WipeString(saved);
    }
    const std::string bankCode = CallbackText(request.bankCode);
    const std::string userID = CallbackText(request.userID);
    const std::string description = CallbackText(args.description);
    const std::string prompt =
        SecureTextPrompt(!userID.empty(), args.mustEnter != 0, !description.empty(), bankCode, userID, description);
    std::string label = CallbackText(args.prompt);
    // Built before the colon is added: the label "PIN" goes into this line as "PIN" and beside the
    // field as "PIN:". A label that already ends in a colon keeps just that one.
    const std::string labelLine = IndString(kHBCIFilePrompts, 10, {{"^0", label}});
    if (!label.empty() && label.back() != ':')
        label += ':';
    auto* handler = static_cast<TSinglePasswordHandler*>(NewObjectOfClass(&TSinglePasswordHandler::ClassRef()));
    FailNil(handler);
    std::string secret;
    bool ok = false;
    try {
        // The record's save option says whether the kernel lets the secret
        // be saved (the PIN/TAN medium passes 1 on its first ask); it is no
        // count of refused entries, so the dialog shows no "wrong password"
        // line for it: a first ask must not tell the user a PIN was wrong.
        handler->InitSinglePasswordHandler(kSecureTextView, labelLine, prompt, label, ProtokollParentWindow(), service,
                                           account, storeInUse, 0, args.digitsOnly != 0,
                                           args.maxLength, args.minLength, args.mustEnter != 0);
        // The handler object is freed on the normal path and on the failing one, and the secret is
        // wiped before the exception goes on. A new exit between creation and Free has to do both.
        ok = handler->Ask(secret);
    } catch (...) {
        WipeString(secret);
        handler->Free();
        throw;
    }
    handler->Free();
    if (!ok) {
        WipeString(secret);
        return kRequestCancelled;
    }
    HandOverSecret(args.secret, secret);
    return 0;
}

int32_t THBCIOutputHandler::GetInternetPassword(HBCICallbackRecord& request)
{
    HBCICallbackInternetPasswordArgs& args = request.internetPassword;
    const std::string server = CallbackText(args.proxyHost);
    // Without a server there is nothing to look for: the store's answer for
    // a missing entry.
    if (server.empty())
        return security::kPasswordItemNotFound;
    std::string account, password;
    const int32_t result = KeychainFindInternetPassword(server, static_cast<uint16_t>(args.port),
                                                        static_cast<uint32_t>(args.protocol), password, account,
                                                        static_cast<uint32_t>(args.authenticationType));
    // User and password are written to the record only on success; after an error its fields keep
    // their earlier content, so the result code decides whether they may be read.
    if (result == 0) {
        SetInlineText(args.user, account);
        HandOverSecret(args.password, password);
    }
    // Both wipes run whatever the result was, because the lookup may have filled the strings
    // before it failed. For a password already handed over, the second wipe changes nothing.
    WipeString(account);
    WipeString(password);
    return result;
}

int32_t THBCIOutputHandler::GetSavedSecureText(HBCICallbackRecord& request)
{
    HBCICallbackSecureTextArgs& args = request.secureText;
    const std::string service = CallbackText(args.savedKey1);
    const std::string account = CallbackText(args.savedKey2);
    if (!SavedSecretsEnabled(service, account))
        return kNoSavedSecretInUse;
    std::string secret;
    const int32_t result = KeychainGetPassword(service, account, secret);
    // The buffer is overwritten even when the lookup fails, unlike in GetInternetPassword. The
    // caller has to go by the result and not by the buffer's content.
    HandOverSecret(args.secret, secret);
    return result;
}

int32_t THBCIOutputHandler::InsertSavedSecureText(HBCICallbackRecord& request)
{
    HBCICallbackSecureTextArgs& args = request.secureText;
    const std::string service = CallbackText(args.savedKey1);
    const std::string account = CallbackText(args.savedKey2);
    if (!SavedSecretsEnabled(service, account))
        return 0;
    // The notice can stop the saving: a nonzero answer is returned before the store is touched.
    // The secret is copied out of the record only afterwards, so no copy exists while the notice
    // is on screen.
    if (service != kTrustService)
        if (const int32_t notice = ShowKeychainNoticeOnce(nullptr); notice != 0)
            return notice;
    std::string secret = SecretOf(args.secret);
    const int32_t result = KeychainAddPassword(service, account, secret);
    WipeString(secret);
    return result;
}

int32_t THBCIOutputHandler::DeleteSavedSecureText(HBCICallbackRecord& request)
{
    const HBCICallbackSecureTextArgs& args = request.secureText;
    const std::string service = CallbackText(args.savedKey1);
    const std::string account = CallbackText(args.savedKey2);
    if (!SavedSecretsEnabled(service, account))
        return 0;
    return KeychainDeletePassword(service, account);
}

int32_t THBCIOutputHandler::UpdateSavedSecureText(HBCICallbackRecord& request)
{
    HBCICallbackSecureTextArgs& args = request.secureText;
    const std::string service = CallbackText(args.savedKey1);
    const std::string account = CallbackText(args.savedKey2);
    if (!SavedSecretsEnabled(service, account))
        return 0;
    // Changing an entry shows no notice about the store, unlike inserting one. A failed change is
    // reported as the store's own code, after the copy has been wiped.
    std::string secret = SecretOf(args.secret);
    const int32_t result = KeychainChangePassword(service, account, secret);
    WipeString(secret);
    return result;
}

// The three titles treat an empty text differently. An empty first title keeps the template's. An
// empty second one keeps the template's only if there is a cancel button; with cancelButton 0 it
// clears the title. The third is taken over as it is, so an empty one removes the template's. The
// alert must therefore have been read from its resource first.
void SetRequestAlertButtons(SAlrTemplate& alert, int16_t alertKind, int16_t defaultButton, int16_t cancelButton,
                            const std::string& title1, const std::string& title2, const std::string& title3)
{
    alert.kind = alertKind;
    alert.defaultButton = defaultButton;
    alert.cancelButton = cancelButton;
    if (!title1.empty())
        alert.defaultTitle = title1;
    if (!title2.empty() || cancelButton == 0)
        alert.cancelTitle = title2;
    alert.otherTitle = title3;
}

int32_t RequestAlertResult(int16_t chosen, int16_t cancelButton)
{
    // Chosen 2 with cancel button 2 gives -128, chosen 1 gives 0. With cancelButton 0 there is no
    // cancel, so a chosen value of 0 must not count as one; hence the first test.
    return cancelButton != 0 && chosen == cancelButton ? kRequestCancelled : 0;
}

int32_t THBCIOutputHandler::Alert(HBCICallbackRecord& request)
{
    HBCICallbackAlertArgs& args = request.alert;
    // Zero stands for "no button yet" and remains if the user's attention could not be had. After
    // an alert the kernel needs this field as well as the result, since the result does not tell
    // the buttons other than cancel apart.
    args.chosenButton = 0;
    if (const int32_t attention = InteractWithUser(false); attention != 0)
        return attention;
    SAlrTemplate alert;
    ReadAlertTemplate(kRequestAlert, alert);
    SetRequestAlertButtons(alert, args.alertKind, args.defaultButton, args.cancelButton, CallbackText(args.button1),
                           CallbackText(args.button2), CallbackText(args.button3));
    args.chosenButton = RunStandardAlert(alert, GetProtokollWindow(), nullptr, CallbackText(args.text),
                                         CallbackText(args.secondText), {}, {});
    return RequestAlertResult(args.chosenButton, args.cancelButton);
}

int32_t THBCIOutputHandler::GetReferenzNummer(HBCICallbackRecord& request)
{
    HBCICallbackReferenzNummerArgs& args = request.referenzNummer;
    std::string number;
    const std::string bank = CallbackText(request.bankCode);
    const std::string account = CallbackText(args.konto).substr(0, 43);
    TEigenkonto* konto = nullptr;
    // Kinds 1 and 2 search with bank and account in the first pair of arguments, kind 3 with the
    // same two values in the second pair. Other kinds, and an account that is not found, leave the
    // number empty, and the request still answers 0.
    if (args.auftragsArt == 1 || args.auftragsArt == 2)
        konto = FindEigenkonto(bank, account, "", "");
    else if (args.auftragsArt == 3)
        konto = FindEigenkonto("", "", bank, account);
    // The account found has to be released by this method, on success and when making the number
    // fails. The exception itself goes on to the caller, as this request has no conversion into a
    // code of its own.
    if (konto != nullptr) {
        try {
            switch (args.auftragsArt) {
            case 1: konto->NextTagesnummer(number); break;
            case 2: konto->NextDateiReferenz(true, number); break;
            case 3: konto->MakeEindeutigeReferenz(number); break;
            default: break;
            }
        } catch (...) {
            konto->Release();
            throw;
        }
        konto->Release();
    }
    SetInlineText(args.referenzNummer, number);
    return 0;
}

int32_t THBCIOutputHandler::VerifyIniHash(HBCICallbackRecord& request)
{
    const HBCICallbackIniHashArgs& args = request.iniHash;
    if (const int32_t attention = InteractWithUser(false); attention != 0)
        return attention;
    RequestDialog dialog(kVerifyIniHashView);
    dialog.Dialog().SetParameter("^0", CallbackText(request.bankCode));
    // Profile "RDH" with version 2 is shown as "RDH-2".
    dialog.Dialog().SetParameter("^1", CallbackText(args.profile) + "-" + std::to_string(args.profileVersion));
    // Without a hash the field is shown empty. The line feeds that FormatIniHashText sets are then
    // turned into CR, the line end used in the other multi-line texts here.
    std::string hash = args.hash != nullptr ? FormatIniHashText(args.hash, args.hashLength) : std::string();
    std::replace(hash.begin(), hash.end(), '\n', '\r');
    dialog.SetText(ui::FourCC("HASH"), hash);
    // Only OK confirms the hash. Closing the dialog by another item counts as not confirmed and
    // must not come back as 0.
    return dialog.Pose() == kOKItem ? 0 : kRequestCancelled;
}

std::string SystemVersionText(uint16_t version)
{
    char text[8];
    // 0x0A5F gives "$0A5F": leading zeros are kept, so the text is five characters long for every
    // 16-bit value and fits the buffer with its end mark.
    std::snprintf(text, sizeof text, "$%04X", unsigned(version));
    return text;
}

namespace {

// The machine as the protocol's head names it: the board's product name and
// the processor's clock rate.
std::string MachineDescription()
{
    std::string text = cf::HardwareModel();
    const std::string frequency = cf::CPUFrequencyText();
    // The comma appears only between two known parts: model "X" and frequency "100" give "X, 100
    // Hz", an unknown model just "100 Hz", and an unknown frequency just "X".
    if (!frequency.empty())
        text += (text.empty() ? "" : ", ") + frequency + " Hz";
    return text;
}

long long FreeMemory()
{
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot supply. The failure raised here is caught in
    // GetSystemInfo, whose text then ends before the memory line. Otherwise the page count is
    // widened before the multiplication, so the product is not formed in a narrower long.
    if (pages < 0 || pageSize < 0)
        Failure(-1, 0);
    return static_cast<long long>(pages) * pageSize;
}

std::function<std::string()>& RetrievalVersionSource()
{
    // A static inside the function is created on first use, so the source can be set during
    // program start without depending on the order in which files initialise their globals.
    static std::function<std::string()> source;
    return source;
}

} // namespace

void SetHBCIRetrievalVersionSource(std::function<std::string()> source)
{
    RetrievalVersionSource() = std::move(source);
}

int32_t THBCIOutputHandler::GetSystemInfo(HBCICallbackRecord& request)
{
    std::string text;
    try {
        // Each line is put together completely before it is appended, so a failure drops that line
        // and those after it but leaves no half line. The order of the lines thus decides what
        // survives. The request answers 0 even then.
        text += "ZVVersion " + GetFullVersionString() + "\r";
        // The source is tested first because calling an empty std::function throws, which would
        // end the text here. Without a source the line keeps its label and an empty value.
        text += "SUVersion " + (RetrievalVersionSource() ? RetrievalVersionSource()() : std::string()) + "\r";
        text += "machineType " + MachineDescription() + "\r";
        text += "systemVersion " + SystemVersionText(cf::SystemVersionBCD()) + "\r";
        text += "FreeMem " + std::to_string(FreeMemory()) + "\r";
    } catch (...) {
        // What was built so far is the answer.
    }
    SetInlineText(request.systemInfo.info, text);
    return 0;
}

Class2Texts ComposeClass2Texts(const Class2Prompts& prompts)
{
    Class2Texts texts;
    std::string hint;
    if (!prompts.userID.empty()) {
        // Items 4 to 7 are the same prompts that SecureTextPrompt uses without a description: 4
        // and 5 with a user id, 6 and 7 without. A change to these strings shows in both the
        // password dialog and the reader window.
        hint = res::GetIndString(kHBCIFilePrompts, prompts.hintWording ? 4 : 5);
        ReplaceSubstring(hint, "^0", prompts.bankCode);
        ReplaceSubstring(hint, "^1", prompts.userID);
    } else {
        hint = res::GetIndString(kHBCIFilePrompts, prompts.hintWording ? 6 : 7);
    }
    std::string digitHint;
    if (prompts.digitCount > 0)
        digitHint = IndString(kPasswordMessages, kPasswordMessageAttempt, {{"^0", std::to_string(prompts.digitCount)}});
    // If the old prompt is empty but a digit count is given, this holds just the bracketed hint.
    // Both places that use it first check that the old prompt is not empty, and a further use must
    // do the same.
    const std::string oldWithHint =
        digitHint.empty() ? prompts.oldPrompt : prompts.oldPrompt + " (" + digitHint + ")";
    // The text for the reader's display carries one prompt: the old one with its hint if present,
    // else the new one. The confirm prompt appears only in the window text.
    texts.displayText = !prompts.oldPrompt.empty() ? oldWithHint : prompts.newPrompt;
    const int16_t titleItem = prompts.newPrompt.empty() ? 24 : prompts.titleWording ? 26 : 25;
    texts.title = IndString(kHBCIFilePrompts, titleItem, {{"^0", prompts.titleName}});
    const std::string* shown[3] = {&prompts.oldPrompt, &prompts.newPrompt, &prompts.confirmPrompt};
    const int count = int(!prompts.oldPrompt.empty()) + int(!prompts.newPrompt.empty()) +
                      int(!prompts.confirmPrompt.empty());
    texts.windowText = hint;
    for (int i = 0; i < 3; ++i) {
        if (shown[i]->empty())
            continue;
        texts.windowText += '\r';
        // The number is the prompt's fixed place, not a running count: old is 1, new is 2, confirm
        // is 3. A prompt that stands alone gets no number.
        if (count > 1)
            texts.windowText += std::to_string(i + 1) + ". ";
        texts.windowText += i == 0 ? oldWithHint : *shown[i];
    }
    return texts;
}

int32_t THBCIOutputHandler::VerifyClass2(HBCICallbackRecord& request)
{
    HBCICallbackVerifyClass2Args& args = request.verifyClass2;
    const int16_t step = args.notificationMode;
    // Step 1 composes the texts and opens the window, step 3 only renews the display text in the
    // record, and step 2 closes the window. Other values do nothing and still answer 0.
    if (step == 1 || step == 3) {
        Class2Prompts prompts;
        prompts.bankCode = CallbackText(request.bankCode);
        prompts.userID = CallbackText(request.userID);
        prompts.titleName = CallbackText(args.description);
        prompts.oldPrompt = CallbackText(args.oldPrompt);
        prompts.newPrompt = CallbackText(args.newPrompt);
        prompts.confirmPrompt = CallbackText(args.confirmPrompt);
        prompts.titleWording = args.option1 != 0;
        prompts.hintWording = args.option2 != 0;
        prompts.digitCount = args.option;
        const Class2Texts texts = ComposeClass2Texts(prompts);
        SetInlineText(args.displayText, texts.displayText);
        if (step == 1) {
            InteractWithUser(true);
            // A second step 1 may come without a step 2 between them. Closing first keeps the
            // earlier window from staying open with no pointer left to free it.
            CloseReaderWindow();
            TWindow* window = NewWindowFromViewResource(kClass2ReaderView, nullptr);
            FailNil(window);
            if (auto* prompt = dynamic_cast<TStaticText*>(window->FindSubView(ui::FourCC("PRMT"))))
                prompt->SetText(texts.windowText, false);
            window->SetTitle(texts.title);
            window->Open();
            // The member is set after the window has its texts and is open, so Class2Feedback and
            // GetReaderWindow find a finished window or none. From here on CloseReaderWindow is
            // responsible for freeing it.
            fReaderWindow = window;
        }
    } else if (step == 2) {
        CloseReaderWindow();
    }
    return 0;
}

void THBCIOutputHandler::CloseReaderWindow()
{
    if (fReaderWindow != nullptr) {
        TWindow* window = fReaderWindow;
        // The member is cleared before the window is freed, so code reached from Free sees no
        // reader window and cannot use or free it again.
        fReaderWindow = nullptr;
        window->Free();
    }
}

TWindow* THBCIOutputHandler::GetReaderWindow()
{
    return fReaderWindow;
}

int32_t THBCIOutputHandler::Class2Feedback(HBCICallbackRecord& request)
{
    if (fReaderWindow != nullptr)
        if (auto* text = dynamic_cast<TStaticText*>(fReaderWindow->FindSubView(kTextItem))) {
            // Only the number of keys pressed is known here, not the digits: 4 keys give 4
            // bullets. The clamp keeps a negative count from turning into a huge string size.
            const int count = std::clamp<int>(request.class2Feedback.keysEntered, 0, 255);
            std::string bullets;
            // "•" in Mac Roman.
            bullets.assign(size_t(count), '\xA5');
            text->SetText(bullets, true);
        }
    // Events are processed here only when the installed handler has no protocol handler. The test
    // looks at the global handler, which may be a different object from the one serving this
    // request.
    if (gHBCIOutputHandler == nullptr || gHBCIOutputHandler->GetProtokollHandler() == nullptr)
        if (gApplication != nullptr)
            static_cast<TApplication*>(gApplication)->ProcessEventsDuringOperation();
    return 0;
}

int32_t THBCIOutputHandler::Class2Begin(HBCICallbackRecord&)
{
    // This request just gets the user's attention; the window itself is opened later by
    // VerifyClass2 in step 1.
    return InteractWithUser(false);
}

// ------------------------------------------------------------ chip card, procedure and medium

int32_t THBCIOutputHandler::GetChipCard(HBCICallbackRecord& request)
{
    try {
        HBCICallbackGetChipCardArgs& args = request.chipCard;
        std::memset(args.chosenReader, 0, sizeof args.chosenReader);
        // A refused attention is raised as a failure and comes back as the same kind of code
        // through the catch at the end, together with failures of the view or the popup.
        FailOSErr(InteractWithUser(false));
        RequestDialog dialog(kChipCardView);
        dialog.Dialog().SetIdleFrequency(60, dialog.Dialog().fIdleMode);
        const std::string bankCode = CallbackText(request.bankCode);
        const std::string userID = CallbackText(request.userID);
        const std::string extra = CallbackText(args.cardNumber);
        dialog.Dialog().SetParameter("^0", bankCode);
        dialog.Dialog().SetParameter("^1", userID);
        dialog.Dialog().SetParameter("^2", extra);
        dialog.Dialog().SetParameter("^3", res::GetIndString(kHBCIMediumKinds, args.mediumChangeState));
        dialog.Dialog().SetParameter("^4", args.procedure == 35 ? res::GetString(kChipCardMediumCode35Text)
                                                                : std::string());
        // One of four texts stays visible, chosen by whether user id and card number are present:
        // both give "sYEC", a user id alone "sYEB", a card number alone "sNOC", neither "sNOB".
        // The loop hides the other three whatever the view resource had shown.
        const uint32_t shown = !userID.empty() ? (!extra.empty() ? ui::FourCC("sYEC") : ui::FourCC("sYEB"))
                                               : (!extra.empty() ? ui::FourCC("sNOC") : ui::FourCC("sNOB"));
        for (const uint32_t id : {ui::FourCC("sYEC"), ui::FourCC("sYEB"), ui::FourCC("sNOC"), ui::FourCC("sNOB")})
            dialog.ShowItem(id, id == shown);
        auto* readers = dynamic_cast<TSCReaderPopup*>(dialog.Item(ui::FourCC("CARD")));
        FailNil(readers);
        const std::string preferred = CallbackText(args.currentReader);
        // Reader name, hint and medium code have to be set before UpdateReaderList, because that
        // call builds the list from them and may already settle the choice.
        if (!preferred.empty())
            readers->SetReaderName(preferred);
        readers->SetReaderHint(extra);
        readers->SetMediumCode(args.procedure);
        dialog.Open();
        readers->UpdateReaderList();
        // A hint naming exactly one reader has confirmed the dialog already.
        const uint32_t answer =
            dialog.Dialog().fDismissed ? dialog.Dialog().fDismisser : dialog.Pose();
        if (answer != kOKItem)
            return kRequestCancelled;
        std::string reader;
        readers->GetSelectedReader(reader);
        if (reader.empty())
            return kNoReaderChosen;
        SetInlineText(args.chosenReader, reader);
        return 0;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

int32_t THBCIOutputHandler::Get2SchrittTANVerfahren(HBCICallbackRecord& request)
{
    HBCICallbackChoiceArgs& args = request.choice;
    // A missing name array or a negative count is treated as an empty list, so nameAt is not
    // reached with a null pointer.
    const int16_t count = args.names != nullptr ? std::max<int16_t>(args.count, 0) : 0;
    // The names lie one after another in slots of equal size: entry 2 starts at twice
    // kHBCICallbackInlineTextSize. The index must be below count, as nothing is checked here.
    auto nameAt = [&](int16_t i) { return InlineText(args.names + size_t(i) * kHBCICallbackInlineTextSize); };
    if (count == 1 && !fAlwaysAskVerfahren) {
        SetInlineText(args.chosen, nameAt(0));
        return 0;
    }
    if (const int32_t attention = InteractWithUser(false); attention != 0)
        return attention;
    std::string chosen = CallbackText(args.current);
    RequestDialog dialog(kVerfahrenView);
    dialog.ShowAccess(request);
    auto* popup = dynamic_cast<TPopup*>(dialog.Item(ui::FourCC("2TAN")));
    FailNil(popup);
    if (count > 0) {
        popup->DeleteAllItems();
        // Popup items count from 1, the names from 0. The procedure in use so far is preselected,
        // or the first one if it is not in the list; if a name occurs twice, the later item is
        // selected.
        int16_t selected = 1;
        for (int16_t i = 0; i < count; ++i) {
            const std::string name = nameAt(i);
            popup->AppendItem(name);
            if (name == chosen)
                selected = int16_t(i + 1);
        }
        popup->SetCurrentItem(selected, false);
    } else {
        // With no procedures to offer, popup and OK button are both disabled, so the dialog can
        // inform the user but offers no choice to confirm.
        EnableRequestControl(popup, false);
        EnableRequestControl(dialog.Item(kOKItem), false);
    }
    if (dialog.Pose() != kOKItem)
        return kRequestCancelled;
    if (count > 0) {
        const int16_t current = popup->GetCurrentItem();
        // The answer is read from the record's names and not from the popup's text: item 3 gives
        // nameAt(2). An item number outside the list gives an empty answer.
        chosen = current >= 1 && current <= count ? nameAt(int16_t(current - 1)) : std::string();
    }
    SetInlineText(args.chosen, chosen);
    return 0;
}

bool IsUsableTANMedium(const TANMediumEntry& medium)
{
    return medium.status == 1 || medium.status == 3 || medium.status == 4;
}

std::string TANMediumItemText(const TANMediumEntry& medium)
{
    const std::string name = InlineText(medium.bezeichnung);
    const std::string phone = InlineText(medium.mobiltelefon);
    // Class letters without a case of their own keep item 23 and an empty second value. The raw
    // letter still goes in for "^3", so a wording can show it.
    int16_t item = 23;
    std::string second;
    switch (medium.klasse) {
    case 'L': item = 18; second = InlineText(medium.tanListennummer); break;
    case 'G':
        item = 19;
        second = InlineText(medium.kartennummer);
        // A generator without a card number is told apart by its sequence number instead.
        if (second.empty())
            second = InlineText(medium.kartenfolgenummer);
        break;
    case 'M': item = 20; break;
    case 'S': item = 21; break;
    case 'A': item = 22; break;
    default: break;
    }
    std::string text = res::GetIndString(kHBCIFilePrompts, item);
    // Only class 'M' adds the phone number: name "Mobil" with phone "123" becomes "Mobil 123".
    // Without a phone number the name stands alone, with no trailing blank.
    ReplaceSubstring(text, "^0", medium.klasse == 'M' && !phone.empty() ? name + " " + phone : name);
    ReplaceSubstring(text, "^1", second);
    ReplaceSubstring(text, "^2", IsUsableTANMedium(medium) ? std::string() : res::GetIndString(kHBCIFilePrompts, 17));
    ReplaceSubstring(text, "^3", std::string(1, static_cast<char>(medium.klasse)));
    return text;
}

int32_t THBCIOutputHandler::Get2SchrittBezeichnungenTANMedium(HBCICallbackRecord& request)
{
    HBCICallbackTANMediumArgs& args = request.tanMedium;
    std::memset(args.chosen, 0, sizeof args.chosen);
    // The count is limited to the record's entry limit and to 0 for a missing array. The span and
    // the loops below rely on this one check.
    const int16_t count =
        args.media != nullptr ? std::clamp<int16_t>(args.count, 0, kTANMediumEntryLimit) : int16_t(0);
    const std::span<const TANMediumEntry> media(args.media, size_t(count));
    int usable = 0;
    const TANMediumEntry* firstUsable = nullptr;
    for (const TANMediumEntry& medium : media)
        if (IsUsableTANMedium(medium)) {
            ++usable;
            if (firstUsable == nullptr)
                firstUsable = &medium;
        }
    // Unusable media do not count: of three media with one usable, that one is answered without a
    // dialog. The pointer leads into the record's array and is set whenever usable is above 0.
    if (usable == 1 && !fAlwaysAskMedium) {
        SetInlineText(args.chosen, InlineText(firstUsable->bezeichnung));
        return 0;
    }
    if (const int32_t attention = InteractWithUser(false); attention != 0)
        return attention;
    std::string chosen = CallbackText(args.current);
    RequestDialog dialog(kTANMediumView);
    dialog.ShowAccess(request);
    auto* list = dynamic_cast<TPopup*>(dialog.Item(ui::FourCC("BTNM")));
    FailNil(list);
    // Item numbers of the media: 1.. when the list starts empty, 2.. after
    // the popup's own first item.
    int16_t firstItem = 1;
    if (count > 0) {
        if (usable > 0) {
            list->DeleteAllItems();
        } else {
            // The popup keeps its own first item; the media follow it.
            while (CountPopupItems(list) > 1)
                list->DeleteItem(CountPopupItems(list));
            // After the loop above one item is normally left, so the media start at item 2. The
            // selection and the reading back below must both use this offset.
            firstItem = int16_t(CountPopupItems(list) + 1);
        }
        // The medium in use so far is looked for first; if the kernel names none, the first usable
        // one is.
        const std::string match = !chosen.empty() ? chosen
                                  : firstUsable != nullptr ? InlineText(firstUsable->bezeichnung)
                                                           : std::string();
        int16_t selected = 0;
        for (int16_t i = 0; i < count; ++i) {
            const TANMediumEntry& medium = media[size_t(i)];
            list->AppendItem(TANMediumItemText(medium));
            const int16_t item = int16_t(firstItem + i);
            const bool ok = IsUsableTANMedium(medium);
            list->EnableItem(item, ok);
            // The first usable medium of that name wins, and a disabled item is not preselected
            // even if its name matches.
            if (selected == 0 && ok && InlineText(medium.bezeichnung) == match)
                selected = item;
        }
        list->SetCurrentItem(selected != 0 ? selected : 1, false);
    } else {
        EnableRequestControl(list, false);
    }
    auto* fromList = dynamic_cast<TRadio*>(dialog.Item(ui::FourCC("tmol")));
    auto* typed = dynamic_cast<TRadio*>(dialog.Item(ui::FourCC("tmed")));
    // With no usable medium the dialog is switched to typed entry: the list's radio button is
    // turned off and disabled, and the cursor goes to the text field. The radio buttons and the
    // field are each optional in the view.
    if (usable == 0) {
        if (typed != nullptr)
            typed->SetState(true, false);
        if (fromList != nullptr) {
            fromList->SetState(false, false);
            EnableRequestControl(fromList, false);
        }
        if (TView* value = dialog.Item(kValueItem)) {
            EnableRequestControl(value, true);
            value->BecomeTarget();
        }
    }
    if (dialog.Pose() != kOKItem)
        return kRequestCancelled;
    chosen.clear();
    if (fromList != nullptr && fromList->IsOn()) {
        // The current name is the fallback for an item that stands for no medium. With firstItem
        // 2, item 1 gives index -1 and the current name stays the answer, while item 3 gives index
        // 1, the second medium.
        chosen = CallbackText(args.current);
        const int16_t index = int16_t(list->GetCurrentItem() - firstItem);
        if (index >= 0 && index < count)
            chosen = InlineText(media[size_t(index)].bezeichnung);
    } else if (typed != nullptr && typed->IsOn()) {
        chosen = dialog.Text(kValueItem);
    }
    // If neither radio button is on, or the typed field was left empty, the answer is an empty
    // name with result 0, so the kernel has to cope with an empty choice.
    SetInlineText(args.chosen, chosen);
    return 0;
}
