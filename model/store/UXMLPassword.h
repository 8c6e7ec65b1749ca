// How the XML writer and reader ask the user for the password of encrypted
// sections. The dialogs belong to the user interface; this unit only holds
// the one call through which the XML code reaches them, installed by the
// application at start.
#pragma once

#include <cstdint>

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
// Asks through the installed asker; without one the question counts as
// cancelled.
bool AskXMLPassword(XMLPasswordQuestion question, uint8_t (&password)[256]);
