#include "UXMLPassword.h"

namespace {
XMLPasswordAsker gXMLPasswordAsker = nullptr;
}

void SetXMLPasswordAsker(XMLPasswordAsker asker) { gXMLPasswordAsker = asker; }

bool AskXMLPassword(XMLPasswordQuestion question, uint8_t (&password)[256]) {
    password[0] = 0;
    return gXMLPasswordAsker != nullptr && gXMLPasswordAsker(question, password);
}
