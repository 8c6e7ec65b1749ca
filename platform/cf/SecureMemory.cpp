#include "cf/SecureMemory.h"

#include <cstring>

void SecureWipe(void* bytes, std::size_t count) noexcept
{
    if (bytes != nullptr && count != 0)
        explicit_bzero(bytes, count);
}
