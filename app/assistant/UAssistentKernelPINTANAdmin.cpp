/*
 * Passes PIN/TAN administration and chip card orders on to the kernel, one call per function and
 * without state of its own. An access comes either as a PINTANZugang, converted by KernelZugang,
 * or as bank code, user ID and procedure with the fixed country kLand. The converted texts are
 * temporaries that live until the kernel call has returned. Most functions return the kernel's raw
 * code and bring answers back through reference parameters; the two yes-or-no queries return a
 * bool. Card connections are translated field by field between CardConnection and the kernel's
 * record.
 */
#include "UAssistentKernelPINTANAdmin.h"

#include <algorithm>
#include <cstring>

#include "CardBankVerbindung.h"
#include "CHBCIPINTANBPD.h"
#include "CHBCIInternTANSmartTAN.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIKernel.h"
#include "UHBCIPINTAN.h"
#include "UHBCIPINTANVerwaltung.h"
#include "UHBCISmartCardAppGD.h"
#include "UAssistentKernelTexts.h"

namespace assistkernel {

namespace {

// Takes the length from the first byte, so anything behind the text in the buffer is ignored.
std::string FromShort(const CStr255_AC& text)
{
    const unsigned char* bytes = text.Pascal();
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

} // namespace

// True if either source offers the order. The order's own parameter segment is asked first, and
// the PIN/TAN parameters are searched only if that says no.
bool BPDSupportsJob(int32_t version, std::string_view bankCode, std::string_view jobCode)
{
    if (HBCIBPDSupportsJob(version, kLand, HostText(bankCode).get(), HostText(jobCode).get()) != 0)
        return true;
    // Most administration orders have no parameter segment of their own:
    // the bank offers them by naming them in its PIN/TAN parameters.
    const CHBCIPINTANBPD* parameters =
        FindPINTANBPD(kLand, CKreditinstitutsCode(std::string(bankCode).c_str()), version);
    // A bank without stored PIN/TAN parameters for this version gives a null pointer, which counts
    // as not offered.
    return parameters != nullptr && parameters->ListsOrder(CStr255_AC(std::string(jobCode)));
}

// Gives a plain yes or no; the caller has no kernel code to map here.
bool TANListNumberRequired(int32_t version, std::string_view bankCode, std::string_view jobCode)
{
    return HBCIPINTANGetTANListActivationParams(version, kLand, HostText(bankCode).get(),
                                                HostText(jobCode).get());
}

int32_t GetTANListHead(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber,
                       TANListHead& head)
{
    // Without a buffer the kernel gives the head alone.
    return GetTANList(bankCode, userID, procedure, listNumber, head, nullptr);
}

// The temporary from KernelZugang lasts to the end of the full expression, so the pointer from
// get() holds for the whole call. Storing that pointer first and calling later would leave it
// dangling.
int32_t OrderTANList(const PINTANZugang& zugang) { return HBCIPINTANOrderTANList(KernelZugang(zugang).get()); }

int32_t GetTANInfo(const PINTANZugang& zugang, char* text, int32_t size, int32_t& length)
{
    // Set before the call, so a failure that writes no length leaves 0 and not the caller's old
    // value.
    length = 0;
    return HBCIPINTANGetTANInfo(KernelZugang(zugang).get(), text, size, &length);
}

int32_t ActivateTANList(const PINTANZugang& zugang, bool deleteOldList)
{
    return HBCIPINTANActivateTANList(KernelZugang(zugang).get(), deleteOldList ? 1 : 0);
}

// The list number is text here, while GetTANListHead takes it as a number.
int32_t LockTANList(const PINTANZugang& zugang, std::string_view listNumber)
{
    return HBCIPINTANLockTANList(KernelZugang(zugang).get(), HostText(listNumber).get());
}

int32_t LockPIN(const PINTANZugang& zugang) { return HBCIPINTANLockPIN(KernelZugang(zugang).get()); }
int32_t UnlockPIN(const PINTANZugang& zugang) { return HBCIPINTANUnlockPIN(KernelZugang(zugang).get()); }

// The outcome has two parts: a failed query also sets needsName to false, so check the result
// before reading false as a real no. Any flag other than 0 counts as yes, but only together with a
// result of 0.
int32_t NeedsTANMediumName(const PINTANZugang& zugang, bool& needsName)
{
    uint8_t needs = 0;
    const int32_t result =
        HBCIPINTANNeedsTANMediumName(zugang.version, kLand, HostText(zugang.bankCode).get(),
                                     HostText(zugang.userID).get(), HostText(zugang.kundenID).get(),
                                     static_cast<int16_t>(zugang.procedure), &needs);
    needsName = result == 0 && needs != 0;
    return result;
}

int32_t ReadTANWithATC(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                       unsigned char* tan, int32_t& atc)
{
    // A call that brings no counter leaves -1, which cannot be mistaken for a counter of 0. The
    // tan buffer belongs to the caller and goes to the kernel without a size, so it must be large
    // enough for what the entry writes.
    atc = -1;
    return HBCIPINTANReadTANWithATC(version, kLand, HostText(bankCode).get(), HostText(userID).get(), procedure,
                                    tan, &atc);
}

int32_t SmartTANChangePIN(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCISmartTANChangePIN(kLand, HostText(bankCode).get(), HostText(userID).get(), procedure);
}

int32_t SmartTANReplaceTransportPIN(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCISmartTANReplaceTransportPIN(kLand, HostText(bankCode).get(), HostText(userID).get(), procedure);
}

int32_t ChipCardStoreAlias(std::string_view bankCode, std::string_view userID, int32_t procedure,
                           std::string_view readerName)
{
    return HBCIChipCardStoreAlias(kLand, HostText(bankCode).get(), HostText(userID).get(),
                                  static_cast<int16_t>(procedure), HostText(readerName).get());
}

// Two identities go in: bank code and user ID of the access, then those on the card. Both are
// given the same country, kLand, and swapping the pairs would still compile.
int32_t TANRSACardStoreAlias(std::string_view bankCode, std::string_view userID, std::string_view cardBankCode,
                             std::string_view cardUserID, int32_t procedure, std::string_view readerName)
{
    return HBCITANRSACardStoreAlias(kLand, HostText(bankCode).get(), HostText(userID).get(), kLand,
                                    HostText(cardBankCode).get(), HostText(cardUserID).get(),
                                    static_cast<int16_t>(procedure), HostText(readerName).get());
}

// All fields of connection are filled whatever the outcome, so look at the result and then at
// empty before using them.
int32_t ReadCardConnection(std::string_view readerName, int16_t number, CardConnection& connection, bool& empty)
{
    CardBankVerbindung record;
    unsigned char isEmpty = 0;
    const int32_t result = HBCIChipCardRDHReadBankverbindung(HostText(readerName).get(), number, &record, &isEmpty);
    empty = isEmpty != 0;
    connection.country = record.countryCode;
    connection.bankCode = record.bankCode;
    connection.service = record.commService;
    connection.address = FromShort(record.commAddress);
    connection.userID = FromShort(record.userID);
    connection.customerID = FromShort(record.customerID);
    // The record's securityProfile travels as keyState; AddCardConnection maps it back the same
    // way.
    connection.keyState = record.securityProfile;
    return result;
}

// Reverse of ReadCardConnection; a field added to one mapping belongs in the other as well.
int32_t AddCardConnection(std::string_view readerName, const CardConnection& connection, int16_t& number)
{
    CardBankVerbindung record;
    record.countryCode = connection.country;
    record.bankCode = connection.bankCode;
    record.commService = connection.service;
    record.commAddress = CStr255_AC(connection.address);
    record.userID = CStr255_AC(connection.userID);
    record.customerID = CStr255_AC(connection.customerID);
    record.securityProfile = connection.keyState;
    // Reset first, so a call that assigns no number leaves 0 and not an earlier one.
    number = 0;
    return HBCIChipCardRDHAddBankverbindung(HostText(readerName).get(), record, &number);
}

} // namespace assistkernel
