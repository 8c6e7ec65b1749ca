#include "CHBCIInternSicherheitsMedium.h"

#include <atomic>

namespace {

std::atomic<CHBCIInternSicherheitsMedienList*> gMedienList{nullptr};

} // namespace

bool IsDDVProcedure(int32_t procedure)
{
    return procedure == 1 || procedure == 100 || procedure == 102;
}

bool IsRDHProcedure(int32_t procedure)
{
    switch (procedure) {
    case 10: case 11: case 20: case 150: case 152: case 160: case 170:
    case 203: case 205: case 206: case 207: case 208: case 209: case 227: case 229:
        return true;
    default:
        return false;
    }
}

void CHBCIInternSicherheitsMedium::SignSignature(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t) {}

void CHBCIInternSicherheitsMedium::DiscardSignature(CHBCISignature&) {}

bool CHBCIInternSicherheitsMedium::CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t)
{
    return false;
}

bool CHBCIInternSicherheitsMedium::CheckSignaturWithKey(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t,
                                                        const CHBCIPublicKey&)
{
    return false;
}

CHBCIInternSicherheitsMedienList* CHBCIInternSicherheitsMedienList::GetInstance()
{
    return gMedienList.load();
}

void CHBCIInternSicherheitsMedienList::SetInstance(CHBCIInternSicherheitsMedienList* registry)
{
    gMedienList.store(registry);
}

CHBCIInternSicherheitsMedium* GetSicherheitsMediumForUser(CHBCIInternSicherheitsMedienList* registry,
                                                          const CHBCIUser& user, int32_t hbciVersion)
{
    return registry != nullptr ? registry->FindSicherheitsMediumForUser(user, hbciVersion) : nullptr;
}
