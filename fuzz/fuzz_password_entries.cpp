// The sealed entries of the password store are read back after their tag
// was checked, but a store restored from elsewhere is outside input all the
// same: any bytes give a list or none, and a list encodes back to the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "security/PasswordStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const auto entries = security::DecodePasswordEntries({data, size});
    if (entries) {
        const auto encoded = security::EncodePasswordEntries(*entries);
        if (encoded.size() != size || std::memcmp(encoded.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
