// The payload of a SEPA payment QR code (the European Payments Council's
// credit-transfer code): lines of a service tag "BCD", a version (001 or
// 002), a character set (1 to 8), the identification "SCT", BIC, name, IBAN,
// amount, purpose code, structured reference, remittance text and a note to
// the payer, at most 331 bytes in all. The helper reads it on its own,
// because the payee's program needs reference and remittance text apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pixavor {

// Why a payload was refused; every one means the code is not read.
enum class EPCError : int32_t {
    None = 0,
    TooLong = 1,              // more than 331 bytes
    NoServiceTag = 2,         // the first line is not "BCD"
    UnknownVersion = 3,       // not "001" or "002"
    UnknownCharacterSet = 4,  // not a digit 1 to 8
    UnknownIdentification = 5,// not "SCT"
    BadLines = 6,             // fewer lines than up to the IBAN, or more than twelve
    BadEncoding = 7,          // a text not valid in the payload's character set
    BadBIC = 8,               // missing in version 001, or not 8 or 11 letters and digits
    BadName = 9,              // empty or longer than 70 characters
    BadIBAN = 10,             // not two letters, two digits and up to 30 letters and digits
    BadAmount = 11,           // not "EUR" with 0.01 to 999999999.99, at most two decimals
    BadPurpose = 12,          // not up to four letters and digits
    BadReference = 13,        // longer than 35 characters
    BadRemittance = 14,       // longer than 140 characters
    BadInformation = 15,      // the note to the payer longer than 70 characters
};

inline constexpr size_t kMaxEPCPayload = 331;

// The fields read, every text as UTF-8; absent fields are empty, an absent
// amount is 0 cents with currency "EUR".
struct EPCPayload {
    int32_t version = 0;
    int32_t characterSet = 0;
    std::string bic;
    std::string name;
    std::string iban;
    std::string currency;
    int64_t cents = 0; // exact: the amount never passes through a binary fraction
    std::string purposeCode;
    std::string referenceText;
    std::string remittanceInformation;
    std::string information;
};

// Reads the payload bytes (lines ended by LF or CR LF; the last line may end
// without one). On a refusal `payload` holds nothing of use.
EPCError ReadEPCPayload(std::span<const uint8_t> bytes, EPCPayload& payload);

} // namespace pixavor
