/*
 * Hands over the kernel's SWIFT factory installer as a pointer, without calling it here.
 */
#include "KernelStatementFactories.h"

#include "CHBCIMT940Field86Banks.h"
#include "UHBCIKernel.h"

namespace kernelstatements {

void UseKernelStatementFactories() { SetHBCISWIFTFactoryRegistrar(&InstallSWIFTObjectFactories); }

} // namespace kernelstatements
