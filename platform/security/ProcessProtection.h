// Keeps the secrets a running program holds (private keys, passwords, PINs)
// out of core files and away from other processes of the same user: the
// process is made not dumpable, which also refuses ptrace attaches by the
// same user, and its core file limit is set to 0.
//
// Builds with assertions (no NDEBUG) keep cores for debugging; so does any
// build started with ZENTAVO_KEEP_CORES=1 in the environment.
#pragma once

namespace security {

// Not dumpable and no core file from here on: 0 or the errno value of the
// step that failed (both steps are tried).
int ProtectProcessSecrets();

// Whether cores are kept, from the value of ZENTAVO_KEEP_CORES (null when
// unset) and whether this is a release build.
bool KeepsCores(const char* keepSetting, bool releaseBuild);

// The program's first call: ProtectProcessSecrets unless cores are kept.
int ProtectSecretsAtStart();

} // namespace security
