// The kernel's argument forms for the assistant's kernel units (and only
// for them: it includes a kernel header): a length-prefixed text and the
// PIN/TAN access with its texts kept alive while an entry runs.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "UAssistentKernel.h"
#include "UHBCIPINTANVerwaltung.h"

namespace assistkernel {

// A length-prefixed kernel text of at most 255 bytes.
struct HostText {
    explicit HostText(std::string_view text)
    {
        const size_t length = std::min<size_t>(text.size(), 255);
        bytes[0] = static_cast<unsigned char>(length);
        std::memcpy(bytes + 1, text.data(), length);
    }
    const unsigned char* get() const { return bytes; }
    unsigned char bytes[256] = {};
};

// The access's texts, kept alive while the entry runs.
struct KernelZugang {
    explicit KernelZugang(const PINTANZugang& zugang)
        : bank(zugang.bankCode), user(zugang.userID), kunde(zugang.kundenID), address(zugang.address)
    {
        access.hbciVersion = zugang.version;
        access.countryCode = kLand;
        access.bankCode = bank.get();
        access.userID = user.get();
        access.customerID = kunde.get();
        access.procedure = static_cast<int16_t>(zugang.procedure);
        access.bankAddress = address.get();
    }
    const HBCIPINTANZugang* get() const { return &access; }
    HostText bank, user, kunde, address;
    HBCIPINTANZugang access{};
};

} // namespace assistkernel
