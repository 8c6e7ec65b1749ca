// The securities statement objects as the list rows read them: the kernel's
// object interface over plain types. A field that an object lacks reads as
// empty (an absent price or narrative is a normal statement), so these
// reads never fail; only the checked reads say whether the kernel refused.
#pragma once

#include <cstdint>
#include <string>

using DepotHandle = uintptr_t;

namespace depotobjekt {

// The object's class ("clas") as four characters; empty for none.
std::string Klasse(DepotHandle object);
// The object a pointer field names; 0 when there is none.
DepotHandle Objekt(DepotHandle object, const char (&field)[5]);
// The first sub-object of the class (written into "srcl", read from
// "srrs"); 0 when there is none.
DepotHandle Suche(DepotHandle object, const char (&classCode)[5]);
bool HatFeld(DepotHandle object, const char (&field)[5]);
// A field's value as text ("" when missing); dates come as the object
// formats them.
std::string Text(DepotHandle object, const char (&field)[5]);
// A mapped field (code ending in M): the readable text of a coded field,
// from the object's view, which asks the program when it has none itself.
std::string Abbildung(DepotHandle object, const char (&field)[5]);
double Zahl(DepotHandle object, const char (&field)[5]);
int32_t AnzahlKinder(DepotHandle object);
// Child `index` from 1; 0 when there is none.
DepotHandle Kind(DepotHandle object, int32_t index);
// A field read that must succeed: 0 and the text, or the kernel's mapped
// failure code.
int32_t PruefeFeld(DepotHandle object, const char (&field)[5]);
// Deletes the statement object and its tree in the kernel.
void Loesche(DepotHandle object);

} // namespace depotobjekt

class CHBCIJob;
// The depot statement order of an account, and its parsed answer (the
// kernel's codes, unmapped).
int32_t DepotKernelAddAufstellung(CHBCIJob* job, int32_t refCon, const unsigned char* accountNumber, int32_t country,
                                  const unsigned char* bankCode, const unsigned char* subAccount);
int32_t DepotKernelGetAufstellung(CHBCIJob* job, int32_t refCon, DepotHandle& handle);
