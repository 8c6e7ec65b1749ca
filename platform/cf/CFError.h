// A platform error object: the domain the code comes from, the code and a
// readable description. Held by std::shared_ptr so that holders can share
// one object as the kernel shares its error references.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cf {

enum class ErrorDomain : uint8_t {
    POSIX,     // code is an errno value of this system
    OSStatus,  // code is a host status code
    CFNetwork, // code is a network-layer error number
    Mach,      // code is a kernel (Mach-style) return value
    Cocoa,     // code is an application-framework error number
    Other,     // any other source
};

struct Error {
    ErrorDomain domain = ErrorDomain::Other;
    int64_t code = 0;
    std::string description; // UTF-8
};

using ErrorRef = std::shared_ptr<const Error>;

inline ErrorRef MakeError(ErrorDomain domain, int64_t code, std::string description = {})
{
    return std::make_shared<const Error>(Error{domain, code, std::move(description)});
}

} // namespace cf
