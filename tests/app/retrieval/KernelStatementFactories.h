// The kernel's statement object factories for tests of units that make
// statement objects through the generic-object interface.
#pragma once

namespace kernelstatements {

// Lets the kernel's registration install its statement factories (once).
void UseKernelStatementFactories();

} // namespace kernelstatements
