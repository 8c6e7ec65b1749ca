#include "security/ProcessProtection.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace security {

namespace {

#ifdef NDEBUG
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

} // namespace

int ProtectProcessSecrets()
{
    int failure = 0;
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        failure = errno;
    // Each covers what the other leaves: the flag is reset by an exec or a
    // change of credentials, while the limit is inherited; a core pattern
    // that pipes to a handler ignores the limit, while the flag stops that
    // core too.
    const struct rlimit none {0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0 && failure == 0)
        failure = errno;
    return failure;
}

bool KeepsCores(const char* keepSetting, bool releaseBuild)
{
    return !releaseBuild || (keepSetting != nullptr && std::strcmp(keepSetting, "1") == 0);
}

int ProtectSecretsAtStart()
{
    if (KeepsCores(std::getenv("ZENTAVO_KEEP_CORES"), kReleaseBuild))
        return 0;
    return ProtectProcessSecrets();
}

} // namespace security
