/*
 * Reads securities statement objects through the kernel's object interface, with field and class
 * names packed as four-character codes. A value is fetched first and CGOGetLastError asked right
 * after, so no other kernel call may come between the two. Failed or missing reads turn into an
 * empty text or 0, which lets callers read optional fields without checks; among the object reads
 * PruefeFeld alone hands an error code back. The two functions at the end pass a job's statement
 * order and its answer through with the kernel's own result codes.
 */
#include "UDepotAbfrageKernel.h"

#include <memory>

#include "CGOInterface.h"
#include "UHBCIDepotAufstellung.h"
#include "UHBCIKernel.h"

namespace depotobjekt {

namespace {

// The array type admits exactly four characters and the closing zero, so a literal of another
// length does not compile. The first character lands in the top byte: "clas" becomes 0x636C6173.
tGOType Code(const char (&code)[5])
{
    // Going through uint8_t keeps a character above 0x7F from being sign-extended over the other
    // bytes.
    return static_cast<tGOType>((uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
                                (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3])));
}

// Undoes Code with shifts of 24, 16, 8 and 0 bits. Code 0 gives an empty text instead of four zero
// characters.
std::string CodeText(tGOType code)
{
    if (code == 0)
        return {};
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

std::string LengthPrefixed(const unsigned char* buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

} // namespace

std::string Klasse(DepotHandle object)
{
    if (object == 0)
        return {};
    const tGOType code = CGOGetGOType(object, Code("clas"));
    return CGOGetLastError() == 0 ? CodeText(code) : std::string();
}

DepotHandle Objekt(DepotHandle object, const char (&field)[5])
{
    if (object == 0 || CGOHasField(object, Code(field)) == 0)
        return 0;
    const tGOHandle found = CGOGetObject(object, Code(field));
    return CGOGetLastError() == 0 ? found : 0;
}

DepotHandle Suche(DepotHandle object, const char (&classCode)[5])
{
    if (object == 0)
        return 0;
    // The search leaves its mark on the object: the wanted class stays in "srcl" until the next
    // search overwrites it.
    CGOSetGOType(object, Code("srcl"), Code(classCode));
    if (CGOGetLastError() != 0)
        return 0;
    const tGOHandle found = CGOGetObject(object, Code("srrs"));
    return CGOGetLastError() == 0 ? found : 0;
}

bool HatFeld(DepotHandle object, const char (&field)[5])
{
    return object != 0 && CGOHasField(object, Code(field)) != 0;
}

std::string Text(DepotHandle object, const char (&field)[5])
{
    if (!HatFeld(object, field))
        return {};
    unsigned char buffer[256] = {};
    CGOGetString(object, Code(field), buffer);
    return CGOGetLastError() == 0 ? LengthPrefixed(buffer) : std::string();
}

std::string Abbildung(DepotHandle object, const char (&field)[5])
{
    if (object == 0)
        return {};
    const tGOHandle view = CGOGetObject(object, Code("mapp"));
    if (CGOGetLastError() != 0 || view == 0)
        return {};
    unsigned char buffer[256] = {};
    CGOGetString(view, Code(field), buffer);
    // Taken before the view is deleted, because the last error may afterwards speak of CGODelete.
    const bool ok = CGOGetLastError() == 0;
    // The view was made for this read only.
    CGODelete(view);
    return ok ? LengthPrefixed(buffer) : std::string();
}

double Zahl(DepotHandle object, const char (&field)[5])
{
    if (!HatFeld(object, field))
        return 0;
    const double value = CGOGetDouble(object, Code(field));
    return CGOGetLastError() == 0 ? value : 0;
}

int32_t AnzahlKinder(DepotHandle object)
{
    if (object == 0)
        return 0;
    const int32_t count = CGOCountChildren(object);
    return CGOGetLastError() == 0 ? count : 0;
}

DepotHandle Kind(DepotHandle object, int32_t index)
{
    if (object == 0)
        return 0;
    const tGOHandle child = CGOGetChild(object, index);
    return CGOGetLastError() == 0 ? child : 0;
}

// Does not ask HatFeld first, so a missing field is left for the kernel to judge.
int32_t PruefeFeld(DepotHandle object, const char (&field)[5])
{
    unsigned char buffer[256] = {};
    CGOGetString(object, Code(field), buffer);
    const int32_t error = CGOGetLastError();
    return error == 0 ? 0 : HBCIKernelMapError(error);
}

void Loesche(DepotHandle object)
{
    if (object != 0)
        CGODelete(object);
}

} // namespace depotobjekt

int32_t DepotKernelAddAufstellung(CHBCIJob* job, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                                  const unsigned char* bankCode, const unsigned char* subAccount)
{
    return HBCIAddDepotAufstellung(job, reinterpret_cast<void*>(static_cast<intptr_t>(refCon)), accountNumber, country,
                                   bankCode, subAccount);
}

int32_t DepotKernelGetAufstellung(CHBCIJob* job, int32_t refCon, DepotHandle& handle)
{
    // The caller's handle is overwritten even when the call fails; it is then 0 unless the kernel
    // stored something.
    tGOHandle found = 0;
    const int32_t result = HBCIGetDepotAufstellung(job, reinterpret_cast<void*>(static_cast<intptr_t>(refCon)), &found);
    handle = found;
    return result;
}
