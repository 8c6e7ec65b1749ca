#include "UAssistentKernelPINTANAdmin.h"

#include <algorithm>
#include <cstring>

#include "CardBankVerbindung.h"
#include "CHBCIInternTANSmartTAN.h"
#include "UHBCIChipCardEntries.h"
#include "UHBCIKernel.h"
#include "UHBCIPINTAN.h"
#include "UHBCIPINTANVerwaltung.h"
#include "UHBCISmartCardAppGD.h"

namespace assistkernel {

namespace {

// A length-prefixed kernel text of at most 255 bytes.
struct ShortText {
    explicit ShortText(std::string_view text)
    {
        const size_t length = std::min<size_t>(text.size(), 255);
        bytes[0] = static_cast<unsigned char>(length);
        std::memcpy(bytes + 1, text.data(), length);
    }
    const unsigned char* get() const { return bytes; }
    unsigned char bytes[256] = {};
};

std::string FromShort(const CStr255_AC& text)
{
    const unsigned char* bytes = text.Pascal();
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

// The access's texts, kept alive while the entry runs.
struct Access {
    explicit Access(const PINTANZugang& zugang)
        : bank(zugang.bankCode), user(zugang.userID), kunde(zugang.kundenID), address(zugang.address)
    {
        access.hbciVersion = zugang.version;
        access.countryCode = kLand;
        access.bankCode = bank.get();
        access.userID = user.get();
        access.customerID = kunde.get();
        access.procedure = static_cast<int16_t>(zugang.procedure);
        access.bankAddress = address.get();
    }
    const HBCIPINTANZugang* get() const { return &access; }
    ShortText bank, user, kunde, address;
    HBCIPINTANZugang access{};
};

} // namespace

bool BPDSupportsJob(int32_t version, std::string_view bankCode, std::string_view jobCode)
{
    return HBCIBPDSupportsJob(version, kLand, ShortText(bankCode).get(), ShortText(jobCode).get()) != 0;
}

bool TANListNumberRequired(int32_t version, std::string_view bankCode, std::string_view jobCode)
{
    return HBCIPINTANGetTANListActivationParams(version, kLand, ShortText(bankCode).get(),
                                                ShortText(jobCode).get());
}

int32_t GetTANListHead(std::string_view bankCode, std::string_view userID, int32_t procedure, int32_t listNumber,
                       TANListHead& head)
{
    uint8_t activated = 0;
    vodarur::DMYLong date;
    unsigned char number[21] = {};
    int32_t firstIndex = 1;
    int32_t count = 0;
    const int32_t result = HBCIPINTANGetSettings(kLand, ShortText(bankCode).get(), ShortText(userID).get(), procedure,
                                                 listNumber, &activated, &date, number, &firstIndex, &count, 0,
                                                 nullptr);
    head.activated = activated != 0;
    head.day = date.day;
    head.month = date.month;
    head.year = date.year;
    head.number.assign(reinterpret_cast<const char*>(number + 1), std::min<size_t>(number[0], 20));
    head.firstIndex = firstIndex;
    head.count = count;
    return result;
}

int32_t OrderTANList(const PINTANZugang& zugang) { return HBCIPINTANOrderTANList(Access(zugang).get()); }

int32_t GetTANInfo(const PINTANZugang& zugang, char* text, int32_t size, int32_t& length)
{
    length = 0;
    return HBCIPINTANGetTANInfo(Access(zugang).get(), text, size, &length);
}

int32_t ActivateTANList(const PINTANZugang& zugang, bool deleteOldList)
{
    return HBCIPINTANActivateTANList(Access(zugang).get(), deleteOldList ? 1 : 0);
}

int32_t LockTANList(const PINTANZugang& zugang, std::string_view listNumber)
{
    return HBCIPINTANLockTANList(Access(zugang).get(), ShortText(listNumber).get());
}

int32_t LockPIN(const PINTANZugang& zugang) { return HBCIPINTANLockPIN(Access(zugang).get()); }
int32_t UnlockPIN(const PINTANZugang& zugang) { return HBCIPINTANUnlockPIN(Access(zugang).get()); }

int32_t NeedsTANMediumName(const PINTANZugang& zugang, bool& needsName)
{
    uint8_t needs = 0;
    const int32_t result =
        HBCIPINTANNeedsTANMediumName(zugang.version, kLand, ShortText(zugang.bankCode).get(),
                                     ShortText(zugang.userID).get(), ShortText(zugang.kundenID).get(),
                                     static_cast<int16_t>(zugang.procedure), &needs);
    needsName = result == 0 && needs != 0;
    return result;
}

int32_t ReadTANWithATC(int32_t version, std::string_view bankCode, std::string_view userID, int32_t procedure,
                       unsigned char* tan, int32_t& atc)
{
    atc = -1;
    return HBCIPINTANReadTANWithATC(version, kLand, ShortText(bankCode).get(), ShortText(userID).get(), procedure,
                                    tan, &atc);
}

int32_t SmartTANChangePIN(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCISmartTANChangePIN(kLand, ShortText(bankCode).get(), ShortText(userID).get(), procedure);
}

int32_t SmartTANReplaceTransportPIN(std::string_view bankCode, std::string_view userID, int32_t procedure)
{
    return HBCISmartTANReplaceTransportPIN(kLand, ShortText(bankCode).get(), ShortText(userID).get(), procedure);
}

int32_t ChipCardStoreAlias(std::string_view bankCode, std::string_view userID, int32_t procedure,
                           std::string_view readerName)
{
    return HBCIChipCardStoreAlias(kLand, ShortText(bankCode).get(), ShortText(userID).get(),
                                  static_cast<int16_t>(procedure), ShortText(readerName).get());
}

int32_t TANRSACardStoreAlias(std::string_view bankCode, std::string_view userID, std::string_view cardBankCode,
                             std::string_view cardUserID, int32_t procedure, std::string_view readerName)
{
    return HBCITANRSACardStoreAlias(kLand, ShortText(bankCode).get(), ShortText(userID).get(), kLand,
                                    ShortText(cardBankCode).get(), ShortText(cardUserID).get(),
                                    static_cast<int16_t>(procedure), ShortText(readerName).get());
}

int32_t ReadCardConnection(std::string_view readerName, int16_t number, CardConnection& connection, bool& empty)
{
    CardBankVerbindung record;
    unsigned char isEmpty = 0;
    const int32_t result = HBCIChipCardRDHReadBankverbindung(ShortText(readerName).get(), number, &record, &isEmpty);
    empty = isEmpty != 0;
    connection.country = record.countryCode;
    connection.bankCode = record.bankCode;
    connection.service = record.commService;
    connection.address = FromShort(record.commAddress);
    connection.userID = FromShort(record.userID);
    connection.customerID = FromShort(record.customerID);
    connection.keyState = record.securityProfile;
    return result;
}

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
    number = 0;
    return HBCIChipCardRDHAddBankverbindung(ShortText(readerName).get(), record, &number);
}

} // namespace assistkernel
