/*
 * Starts the kernel's wiring for the life of a KernelWithStatements object, stops it only if that
 * object's own start call returned true, and turns numbered, length-prefixed kernel texts into
 * std::string.
 */
#include "KernelKeywordSupport.h"

#include "CHBCIMT940Field86Banks.h"
#include "HBCIKernelWiring.h"
#include "UHBCIKernel.h"
#include "UHBCIText.h"

namespace entrykerneltest {

KernelWithStatements::KernelWithStatements()
{
    fStarted = StartHBCIKernelWiring();
    SetHBCISWIFTFactoryRegistrar(&InstallSWIFTObjectFactories);
}

KernelWithStatements::~KernelWithStatements()
{
    if (fStarted)
        StopHBCIKernelWiring();
}

std::string KeywordText(int16_t number)
{
    const CStr255_AC text = GetHBCIText(9013, number);
    const unsigned char* bytes = text;
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

} // namespace entrykerneltest
