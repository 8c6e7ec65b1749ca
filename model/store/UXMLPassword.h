// How the XML writer and reader ask the user for the password of encrypted
// sections: one call, answered by the unit's own dialogs (view 1350: the new
// password typed twice; view 1351: the password of a document being read)
// unless an asker is installed in their place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UDialog.h"
#include "UFailure.h"
#include "UXMLUtils.h"

enum class XMLPasswordQuestion {
    // A new password for a document being written, typed twice (view 1350).
    kNewPassword,
    // The password of a document being read (the single-password dialog,
    // view 1351).
    kDocumentPassword,
};

// Fills `password` as a length byte and up to 255 bytes and answers true, or
// answers false when the user cancels. The caller wipes the buffer.
using XMLPasswordAsker = bool (*)(XMLPasswordQuestion question, uint8_t (&password)[256]);

// Installs the asker; nil removes it.
void SetXMLPasswordAsker(XMLPasswordAsker asker);
bool AskXMLPassword(XMLPasswordQuestion question, uint8_t (&password)[256]);

// Overwrites a password or key buffer in a way the compiler keeps.
void WipeXMLSecret(void* bytes, size_t count);

// Asks the owner (a writer or reader) for the password, derives the key from
// it and sets it: owner.AskPassword(password), owner.DeriveKey(bytes,
// length, key), owner.SetKey(key). A cancelled question raises the cancel
// failure, a derivation error a failure with its code; the password and the
// key are wiped on every path.
template <class Owner>
void ObtainXMLKey(Owner& owner) {
    struct Secrets {
        uint8_t password[256] = {};
        uint8_t key[16] = {};
        ~Secrets() {
            WipeXMLSecret(password, sizeof password);
            WipeXMLSecret(key, sizeof key);
        }
    } secrets;
    if (!owner.AskPassword(secrets.password))
        FailXMLCancel();
    if (const int32_t error = owner.DeriveKey(secrets.password + 1, secrets.password[0], secrets.key); error != 0)
        Failure(error, 0);
    WipeXMLSecret(secrets.password, sizeof secrets.password);
    owner.SetKey(secrets.key);
}

inline constexpr int16_t kXMLSetPasswordView = 1350;
inline constexpr int16_t kXMLPasswordsDifferAlert = 1350;
inline constexpr int16_t kXMLPasswordMissingAlert = 1351;

// Runs view 1350 modally; true and the text of 'e1PW' when it is dismissed
// with 'OK  '. The window is closed either way.
bool AskNewXMLPasswordByDialog(uint8_t (&password)[256]);

inline constexpr int16_t kXMLDocumentPasswordView = 1351;
inline constexpr int16_t kXMLDocumentPasswordPrompt = 1350;
inline constexpr int16_t kXMLDocumentPasswordTitle = 1353;

// Runs the single-password dialog of view 1351 (title 'STR ' 1353, prompt
// 'STR ' 1350, 1 to 255 characters); true and the password when it is
// confirmed.
bool AskDocumentXMLPasswordByDialog(uint8_t (&password)[256]);

// The dialog of view 1350: it lets 'OK  ' dismiss only when the first
// password field is not empty and both fields hold the same bytes; 'CNCL'
// always.
class TXMLSetPasswordDialogView : public TDialogView {
    MA_DECLARE_CLASS(TXMLSetPasswordDialogView)
public:
    bool CanDismiss(uint32_t identifier) override;
};

// Registers TXMLSetPasswordDialogView by name for view resources.
void InitUXMLPassword();
