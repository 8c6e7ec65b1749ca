// What the application does with chip cards outside a banking dialog: the
// card type of the card in a reader, the electronic purse (GeldKarte) of a
// card, storing a card as the key alias of a bank access (also the TAN-RSA
// card that serves two accesses) and the reader of an access's medium.
// Also the card alias record the card media keep in the key-alias list,
// and the two functions through which card media are asked for their card.
#pragma once

#include <cstdint>
#include <functional>

#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "HBCIGeldKarteRecord.h"
#include "HBCISecByteBlock.h"

class CHBCIInternSchluesselAliasSegment;
class CHBCIInternSicherheitsMedium;
class CHBCISmartCard;

// ---------------------------------------------------------------------------
// Card alias records: format byte 2, the reader name (without the reader
// class suffix, at most 32 characters) ended by a zero byte, one length byte
// and the card identity. Format 1 holds the reader name only.

inline constexpr uint8_t kCardAliasFormat = 2;
inline constexpr size_t kCardAliasReaderNameMax = 32;

// An identity longer than 255 bytes: 101.
HBCISecByteBlock MakeCardAliasBlock(const CStr255_AC& readerName, const HBCISecByteBlock* identity);

struct CardAliasData {
    bool known = false;          // format 0 to 2; a later format is passed over
    uint8_t format = 0;
    CStr255_AC readerName;
    bool hasIdentity = false;    // a non-empty identity follows the name
    HBCISecByteBlock identity;
};
// A record shorter than 2 bytes, a name without its zero byte or an
// identity that runs past the end: 301.
CardAliasData ParseCardAliasBlock(const HBCISecByteBlock& block);

// Stores the card as the alias of the access under the procedure's alias
// kind, replacing the identity of an entry the access has. Codes of the
// key-file family: -32502.
void StoreSmartCardAlias(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                         int16_t procedure, const CStr255_AC& readerName, const HBCISecByteBlock* identity);
// Procedure 34 only (else -32502): the first access's entry (kind 34) gets
// as identity the second access's entry in HBCI syntax, whose identity is
// the card alias record. Answers the first access's entry (owned by the list).
CHBCIInternSchluesselAliasSegment* StoreTANRSACardAlias(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                        const CStr255_AC& userID, int32_t secondCountryCode,
                                                        const CKreditinstitutsCode& secondBankCode,
                                                        const CStr255_AC& secondUserID, int16_t procedure,
                                                        const CStr255_AC& readerName,
                                                        const HBCISecByteBlock* identity);

// The mix-in of chip-card media.
class CHBCIInternWithSmartCard {
public:
    virtual ~CHBCIInternWithSmartCard() = default;
    // A card is held and present.
    virtual bool HasSmartCard() = 0;
    // 100 without a card, -32609 when it is gone.
    virtual CHBCISmartCard& GetSmartCard() = 0;
};

bool MediumHasSmartCard(CHBCIInternSicherheitsMedium* medium);
// 100 for no medium or one that is not a card medium.
CHBCISmartCard& MediumGetSmartCard(CHBCIInternSicherheitsMedium* medium);

// ---------------------------------------------------------------------------
// The electronic purse.

// The unit of the purse's amounts from EF_ID byte 20 read as two BCD digits.
double GeldKarteUnitFactor(uint8_t unitByte);
// Card number, currency, dates and unit factor from EF_ID; amounts from
// EF_BETRAG; status and clearing account from EF_BOERSE. Records too short
// for their fields: 301. Answers the unit factor.
double ReadGeldKarteHead(const HBCISecByteBlock& efID, const HBCISecByteBlock& efBetrag,
                         const HBCISecByteBlock& efBoerse, GeldKarteRecord& record);
// One record of EF_LLOG or EF_BLOG in the layout of the first or the second
// purse application; 301 for a record too short.
void ReadGeldKarteLadeEintrag(const HBCISecByteBlock& data, double factor, bool secondPurse,
                              GeldKarteLadeEintrag& entry);
void ReadGeldKarteAbbuchungsEintrag(const HBCISecByteBlock& data, double factor, bool secondPurse,
                                    GeldKarteAbbuchungsEintrag& entry);

// Where the purse is read: the host names a reader (its failure ends the
// read), the card of that reader is taken. Taking it or selecting its purse
// failing, the host is asked again.
struct GeldKarteCardSource {
    std::function<CStr255_AC()> askReader;
    std::function<CHBCISmartCard&(const CStr255_AC&)> takeCard;
};
// Fills the record. Failures thrown: -32612 without purse application,
// -32561 for a missing record outside the logs, card and record errors.
void ReadGeldKarte(const GeldKarteCardSource& source, GeldKarteRecord& record);

// ---------------------------------------------------------------------------
// Kernel entries. Strings are length-prefixed short strings; results 0,
// -32516 before the kernel's start, a kernel code or -32000.

int32_t HBCIChipCardGetType(const unsigned char* readerName, int16_t argument, int16_t* type);
int32_t HBCIGeldKarteRead(GeldKarteRecord* record);
int32_t HBCIChipCardStoreAlias(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                               int16_t procedure, const unsigned char* readerName);
int32_t HBCITANRSACardStoreAlias(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                 int32_t secondCountryCode, const unsigned char* secondBankCode,
                                 const unsigned char* secondUserID, int16_t procedure,
                                 const unsigned char* readerName);
int32_t HBCIMediumGetCardReaderName(int32_t countryCode, const unsigned char* bankCode, const unsigned char* userID,
                                    int16_t procedure, unsigned char* name);
