// The entries' calls into the kernel: its purpose-field object as the SEPA
// keyword table and its one-line SEPA text. Kept apart from the entry's
// sources so that only this one includes the kernel's headers.
#include <algorithm>

#include "CGOInterface.h"
#include "UFailure.h"
#include "UHBCIKernel.h"
#include "UHBCISepaAuftrag.h"
#include "USepaStichworte.h"

namespace {

constexpr int32_t kKernelUnerwartet = -32000;

// Raises the kernel's last error of a generic-object call as a failure.
void PruefeGOFehler() {
    const int32_t error = CGOGetLastError();
    if (error != 0)
        Failure(HBCIKernelMapError(error), 0);
}

tGOHandle GONewObject(tGOType classCode, tGOType factory, tGOHandle parent) {
    const tGOHandle handle = CGONew(classCode, factory, parent);
    PruefeGOFehler();
    if (handle == 0)
        Failure(HBCIKernelMapError(kKernelUnerwartet), 0);
    return handle;
}

void GOSetString(tGOHandle object, tGOType field, std::string_view text) {
    unsigned char buffer[256] = {};
    const size_t length = std::min<size_t>(text.size(), 255);
    buffer[0] = static_cast<unsigned char>(length);
    std::copy_n(text.begin(), length, buffer + 1);
    CGOSetString(object, field, buffer);
    PruefeGOFehler();
}

int32_t GOGetLong(tGOHandle object, tGOType field) {
    const int32_t value = CGOGetLong(object, field);
    PruefeGOFehler();
    return value;
}

// The statement parser's purpose-field object answers the keyword number
// of a name; one is made on first use and kept for the run.
class KernelSepaStichwortTabelle : public SepaStichwortTabelle {
public:
    int16_t TagNummer(std::string_view name) override {
        if (fObjekt == 0) {
            HBCIRegisterSWIFTFactories();
            fObjekt = GONewObject(GOType("86__"), GOType("m940"), 0);
        }
        GOSetString(fObjekt, GOType("SENa"), name);
        return static_cast<int16_t>(GOGetLong(fObjekt, GOType("NaIn")));
    }

private:
    tGOHandle fObjekt = 0;
};

} // namespace

SepaStichwortTabelle& GetSepaStichwortTabelle() {
    static KernelSepaStichwortTabelle table;
    return table;
}

std::string SepaEinzeiligerText(std::string_view text) {
    unsigned char buffer[256] = {};
    const size_t length = std::min<size_t>(text.size(), 255);
    buffer[0] = static_cast<unsigned char>(length);
    std::copy_n(text.begin(), length, buffer + 1);
    HBCIConvertToSepaText(buffer);
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}
