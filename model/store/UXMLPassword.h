// How the XML writer and reader ask the user for the password of encrypted
// sections: one call, answered by an asker the application installs. Without
// one, the writer's question runs the unit's own dialog (view 1350: the new
// password typed twice) and the reader's counts as cancelled.
#pragma once

#include <cstdint>

#include "UDialog.h"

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

inline constexpr int16_t kXMLSetPasswordView = 1350;
inline constexpr int16_t kXMLPasswordsDifferAlert = 1350;
inline constexpr int16_t kXMLPasswordMissingAlert = 1351;

// Runs view 1350 modally; true and the text of 'e1PW' when it is dismissed
// with 'OK  '. The window is closed either way.
bool AskNewXMLPasswordByDialog(uint8_t (&password)[256]);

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
