// The panel on which the user decides whether to trust a server's
// certificates: the caller's message and explanation, one block per
// certificate of the chain (its texts as the caller gives them) and two
// buttons. Modal to the application; Return takes the default button,
// Escape the alternate one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct TrustPanelCertificate {
    std::u16string subject;
    std::u16string issuer;
    std::u16string validity;
    std::u16string fingerprint;
};

struct TrustPanelTexts {
    std::u16string message;
    std::u16string informative; // left out when empty
    std::u16string defaultButton;
    std::u16string alternateButton;
};

// 1 when the user chose the default button, 0 otherwise.
int32_t RunTrustPanel(const std::vector<TrustPanelCertificate>& chain, const TrustPanelTexts& texts);

} // namespace ui
