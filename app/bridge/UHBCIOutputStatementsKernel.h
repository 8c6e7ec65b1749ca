// The part of an electronic statement that runs in the kernel's object
// world: the SWIFT turnovers of a statement file parsed and drawn as A4 PDF
// pages. Kept apart from the application's headers (the kernel's date class
// and the toolkit's date alias share a name).
#pragma once

#include <cstdint>
#include <string>

#include "HBCIUmsatzRecords.h"

// Parses the MT940 file (line feeds end its lines) and draws it with the
// holder and bank name in the head and foot, IBAN and BIC in the foot; the
// texts are Mac OS Roman, cut to 54, 43, 11 and 51 characters. 0 and the
// document's bytes, or a kernel code.
int32_t RenderMT940FileAsPDF(const std::string& mt940Path, const std::string& holder, const std::string& iban,
                             const std::string& bic, const std::string& bankName, std::string& pdf);

// The statement of the answer to the order `refCon` of the job; 0 or the
// application code of the kernel's code.
int32_t FetchKontoauszugRecord(void* job, void* refCon, uint8_t external, int32_t index,
                               HBCIKontoauszugRecord& record);
