/*
 * Asks the user for the password of encrypted XML sections and hands it back as a length byte
 * followed by the text. AskXMLPassword is the entry: it goes to the installed asker if there is
 * one, otherwise to the dialog that fits the question. For a new password the dialog's CanDismiss
 * does the checking, so AskNewXMLPasswordByDialog can take the first field as it stands. Temporary
 * copies are wiped after use, while the caller's buffer is left for the caller to wipe.
 */
#include "UXMLPassword.h"

#include <algorithm>
#include <memory>
#include <string>

#include "UFailure.h"
#include "UPassword.h"
#include "UStaticText.h"
#include "UViewResources.h"
#include "UWindow.h"
#include "cf/SecureMemory.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

MA_DEFINE_CLASS(TXMLSetPasswordDialogView, TDialogView)

namespace {

XMLPasswordAsker gXMLPasswordAsker = nullptr;

constexpr uint32_t kDialogId = ui::FourCC("DLOG");
constexpr uint32_t kFirstPasswordField = ui::FourCC("e1PW");
constexpr uint32_t kSecondPasswordField = ui::FourCC("e2PW");
constexpr uint32_t kOkItem = ui::FourCC("OK  ");
constexpr uint32_t kCancelItem = ui::FourCC("CNCL");

// A field's text as a length byte and at most 255 bytes; every copy of the
// text is wiped.
struct PasswordCopy {
    // Starts as all zeros, so a field that is not found leaves length 0, the same as an empty one.
    uint8_t bytes[256] = {};
    ~PasswordCopy() { SecureWipe(bytes, sizeof bytes); }

    void Take(TView* container, uint32_t identifier) {
        auto* field = dynamic_cast<TStaticText*>(container->FindSubView(identifier));
        if (!field)
            return;
        std::string text;
        field->GetText(text);
        // The length has to fit one byte: a text of 300 bytes is stored as length 255 and its
        // first 255 bytes.
        const size_t length = std::min<size_t>(text.size(), 255);
        bytes[0] = static_cast<uint8_t>(length);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), bytes + 1);
        SecureWipe(text.data(), text.size());
    }
    // The comparison starts at the length byte, so "abc" and "abcd" already differ there (3
    // against 4), and bytes behind the text do not count.
    bool SameAs(const PasswordCopy& other) const { return std::equal(bytes, bytes + 1 + bytes[0], other.bytes); }
};

} // namespace

void WipeXMLSecret(void* bytes, size_t count) { SecureWipe(bytes, count); }

void SetXMLPasswordAsker(XMLPasswordAsker asker) { gXMLPasswordAsker = asker; }

bool AskXMLPassword(XMLPasswordQuestion question, uint8_t (&password)[256]) {
    // Cleared before asking, so that the buffer starts out as an empty password.
    password[0] = 0;
    if (gXMLPasswordAsker)
        return gXMLPasswordAsker(question, password);
    return question == XMLPasswordQuestion::kNewPassword ? AskNewXMLPasswordByDialog(password)
                                                         : AskDocumentXMLPasswordByDialog(password);
}

bool AskDocumentXMLPasswordByDialog(uint8_t (&password)[256]) {
    password[0] = 0;
    struct FreeHandler {
        // The handler is released through Free rather than delete, also when setting it up or
        // asking raises a failure.
        void operator()(TSinglePasswordHandler* handler) const { handler->Free(); }
    };
    std::unique_ptr<TSinglePasswordHandler, FreeHandler> handler(new TSinglePasswordHandler());
    handler->InitSinglePasswordHandler(kXMLDocumentPasswordView, res::GetString(kXMLDocumentPasswordTitle),
                                       res::GetString(kXMLDocumentPasswordPrompt), "", nullptr, "", "", false, 0,
                                       false, 255, 1, true);
    std::string entered;
    const bool confirmed = handler->Ask(entered);
    if (confirmed && !entered.empty()) {
        const size_t length = std::min<size_t>(entered.size(), 255);
        password[0] = static_cast<uint8_t>(length);
        std::copy_n(entered.begin(), length, password + 1);
    }
    SecureWipe(entered.data(), entered.size());
    // An empty entry counts as a refusal even when the dialog was confirmed.
    return confirmed && password[0] > 0;
}

bool AskNewXMLPasswordByDialog(uint8_t (&password)[256]) {
    password[0] = 0;
    TWindow* window = NewWindowFromViewResource(kXMLSetPasswordView, nullptr);
    FailNil(window);
    bool confirmed = false;
    try {
        auto* dialog = dynamic_cast<TDialogView*>(window->FindSubView(kDialogId));
        FailNil(dialog);
        if (dialog->PoseModally() == kOkItem) {
            // The field is read while the window still exists. Copying all 256 bytes also
            // overwrites whatever the caller's buffer held behind the text, and the local copy is
            // wiped at the end of this block.
            PasswordCopy first;
            first.Take(window, kFirstPasswordField);
            std::copy(first.bytes, first.bytes + 256, password);
            confirmed = true;
        }
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    return confirmed;
}

bool TXMLSetPasswordDialogView::CanDismiss(uint32_t identifier) {
    if (!TDialogView::CanDismiss(identifier))
        return false;
    // Cancel passes before the fields are looked at, so it works with empty or differing ones;
    // every other item goes through the checks below.
    if (identifier == kCancelItem)
        return true;
    PasswordCopy first, second;
    first.Take(this, kFirstPasswordField);
    second.Take(this, kSecondPasswordField);
    auto* window = dynamic_cast<TWindow*>(GetWindow());
    const ui::WindowRef over = window ? window->fWindow : nullptr;
    // This test has to come before the comparison: two empty fields are equal and would otherwise
    // let the dialog close without a password.
    if (first.bytes[0] == 0) {
        StdAlert(kXMLPasswordMissingAlert, over);
        return false;
    }
    if (!first.SameAs(second)) {
        StdAlert(kXMLPasswordsDifferAlert, over);
        return false;
    }
    return true;
}

void InitUXMLPassword() { RegisterClassName(TXMLSetPasswordDialogView::ClassRef()); }
