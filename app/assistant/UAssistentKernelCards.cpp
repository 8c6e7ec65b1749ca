/*
 * Routes the card pages' work on bank connections through one replaceable table of functions. The
 * record functions pick the kernel call for a card family and turn the reader name into a
 * length-prefixed text first; the other entries adapt or pass on calls declared in
 * UAssistentKernel.h. KernelCardEntries builds a table of these, Installed holds the one shared
 * copy, GetCardKernel hands it out, and SetCardKernelForTesting overwrites its entries. Kernel
 * results go back unmapped.
 */
#include "UAssistentKernelCards.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "UAssistentKernel.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIKernel.h"
#include "UHBCISmartCardAppDDV.h"
#include "UHBCISmartCardAppGD.h"
#include "UHBCISmartCardAppNotepad.h"

namespace assistkernel {

namespace {

constexpr int32_t kCountry = 280;

// A length-prefixed kernel text of at most 255 bytes.
struct ShortText {
    // The length has to fit in the first byte, so longer text is cut without an error: 300 bytes
    // are stored as length 255 and the first 255 bytes. The array starts zeroed, so the bytes
    // after a shorter text are 0.
    explicit ShortText(std::string_view text)
    {
        const size_t length = std::min<size_t>(text.size(), 255);
        bytes[0] = static_cast<unsigned char>(length);
        std::memcpy(bytes + 1, text.data(), length);
    }
    // The pointer is into this object, so it must not outlive it. A temporary ShortText in a
    // call's argument list lasts until that call has returned.
    const unsigned char* get() const { return bytes; }
    unsigned char bytes[256] = {};
};

int32_t ReadRecord(CardFamily family, std::string_view reader, int16_t number, CardBankVerbindung& record, bool& skip)
{
    const ShortText name(reader);
    unsigned char empty = 0;
    unsigned char invalid = 0;
    int32_t result = 0;
    switch (family) {
    case CardFamily::kDDV:
        result = HBCIChipCardDDVReadBankverbindung(name.get(), number, &record, &empty);
        break;
    case CardFamily::kRDH:
        result = HBCIChipCardRDHReadBankverbindung(name.get(), number, &record, &empty);
        break;
    case CardFamily::kSECCOS:
        result = HBCIChipCardNotepadReadBankverbindung(name.get(), number, &record, &empty, &invalid);
        break;
    }
    // Only the SECCOS call can set `invalid`; for the other families it stays 0 and `empty` alone
    // decides. The flag is set whatever the result is, so callers need to look at both.
    skip = empty != 0 || invalid != 0;
    return result;
}

int32_t ChangeRecord(CardFamily family, std::string_view reader, int16_t number, const CardBankVerbindung& record)
{
    const ShortText name(reader);
    switch (family) {
    case CardFamily::kDDV:
        return HBCIChipCardDDVUpdateBankverbindung(name.get(), number, record);
    case CardFamily::kRDH:
        return HBCIChipCardRDHUpdateBankverbindung(name.get(), number, record);
    case CardFamily::kSECCOS:
        return HBCIChipCardNotepadUpdateBankverbindung(name.get(), number, record);
    }
    // Reached only when `family` holds none of the three enumerators.
    return -50;
}

int32_t AddRecord(CardFamily family, std::string_view reader, const CardBankVerbindung& record, int16_t& number)
{
    const ShortText name(reader);
    // Cleared first so that the caller never sees its old value when no kernel call is made.
    number = 0;
    switch (family) {
    case CardFamily::kDDV:
        return HBCIChipCardDDVAddBankverbindung(name.get(), record, &number);
    case CardFamily::kRDH:
        return HBCIChipCardRDHAddBankverbindung(name.get(), record, &number);
    case CardFamily::kSECCOS:
        return HBCIChipCardNotepadAddBankverbindung(name.get(), record, &number);
    }
    return -50;
}

int32_t ClearRecord(CardFamily family, std::string_view reader, int16_t number)
{
    const ShortText name(reader);
    switch (family) {
    case CardFamily::kDDV:
        return HBCIChipCardDDVDeleteBankverbindung(name.get(), number);
    case CardFamily::kRDH:
        // The card numbers its records in one byte.
        if (number < 0 || number > 255)
            return -50;
        // Without the range check above, the cast would wrap: 256 would become 0 and address a
        // different record.
        return HBCIChipCardRDHDeleteBankverbindung(name.get(), static_cast<uint8_t>(number));
    case CardFamily::kSECCOS:
        return HBCIChipCardNotepadDeleteBankverbindung(name.get(), number);
    }
    return -50;
}

CardKernel& Installed()
{
    // Built on the first call and kept until the program ends. Later assignments to it take no
    // lock, so entries must not be replaced while another thread is calling them.
    static CardKernel kernel = KernelCardEntries();
    return kernel;
}

} // namespace

// Makes a fresh table on each call, independent of the installed one, which is why it can serve as
// the source of defaults after a replacement.
CardKernel KernelCardEntries()
{
    CardKernel kernel;
    kernel.read = ReadRecord;
    kernel.change = ChangeRecord;
    kernel.add = AddRecord;
    kernel.clear = ClearRecord;
    kernel.storeAlias = [](std::string_view bankCode, std::string_view userID, int32_t procedure,
                           std::string_view reader) {
        return HBCIChipCardStoreAlias(kCountry, ShortText(bankCode).get(), ShortText(userID).get(),
                                      static_cast<int16_t>(procedure), ShortText(reader).get());
    };
    kernel.cardType = [](std::string_view reader, int16_t& type) {
        type = 0;
        return HBCIChipCardGetType(ShortText(reader).get(), 0, &type);
    };
    kernel.dataCentre = [](std::string_view bankCode, int32_t& dataCentre) {
        dataCentre = 0;
        return HBCIGetBankDataCentre(kCountry, ShortText(bankCode).get(), &dataCentre);
    };
    kernel.fetchBPDAnonymous = FetchBPDAnonymous;
    kernel.selectNextProfile = SelectNextProfile;
    kernel.updateBPDAndUPD = UpdateBPDAndUPD;
    kernel.generateUserKeys = GenerateUserKeys;
    // Spreads the access's fields over the separate parameters of SendUserKeys.
    kernel.sendUserKeys = [](const PINTANZugang& zugang, bool keysPresent, bool& iniLetterNeeded) {
        return SendUserKeys(zugang.version, zugang.bankCode, zugang.userID, zugang.kundenID, zugang.procedure,
                            zugang.address, keysPresent, iniLetterNeeded);
    };
    return kernel;
}

void SetCardKernelForTesting(CardKernel kernel)
{
    // Gaps are filled from this fresh table, not from the installed one, so replacements don't add
    // up: after one call that sets only `read` and a second that sets only `add`, `read` is the
    // kernel's again.
    const CardKernel own = KernelCardEntries();
    CardKernel& installed = Installed();
    installed.read = kernel.read ? kernel.read : own.read;
    installed.change = kernel.change ? kernel.change : own.change;
    installed.add = kernel.add ? kernel.add : own.add;
    installed.clear = kernel.clear ? kernel.clear : own.clear;
    installed.storeAlias = kernel.storeAlias ? kernel.storeAlias : own.storeAlias;
    installed.cardType = kernel.cardType ? kernel.cardType : own.cardType;
    installed.dataCentre = kernel.dataCentre ? kernel.dataCentre : own.dataCentre;
    installed.fetchBPDAnonymous = kernel.fetchBPDAnonymous ? kernel.fetchBPDAnonymous : own.fetchBPDAnonymous;
    installed.selectNextProfile = kernel.selectNextProfile ? kernel.selectNextProfile : own.selectNextProfile;
    installed.updateBPDAndUPD = kernel.updateBPDAndUPD ? kernel.updateBPDAndUPD : own.updateBPDAndUPD;
    installed.generateUserKeys = kernel.generateUserKeys ? kernel.generateUserKeys : own.generateUserKeys;
    installed.sendUserKeys = kernel.sendUserKeys ? kernel.sendUserKeys : own.sendUserKeys;
}

// The reference is to the shared table itself, so a holder also sees entries replaced later.
const CardKernel& GetCardKernel() { return Installed(); }

} // namespace assistkernel
