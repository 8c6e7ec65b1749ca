// The code tables of account entries: which order types a kind takes in
// which processing channel, the business transaction each combination
// becomes online, the conversion between national and SEPA order types,
// the SEPA order type an own account's defaults lead to, the five-digit
// payment text keys and the ISO purpose codes, and the reading of channel
// and order type from import texts. Everything here is a pure function of
// its arguments, except the SEPA choice (the own account and the
// permission test) and the readers (the resources and the tag list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UNumbers.h"

class TEigenkonto;
class TKontoeintrag;
class TTagtextList;

// Entry kinds.
inline constexpr int16_t kArtUeberweisung = 2;
inline constexpr int16_t kArtLastschrift = 3;
inline constexpr int16_t kArtScheckAus = 4;
inline constexpr int16_t kArtScheckEin = 5;
inline constexpr int16_t kArtUmsatz = 6;
inline constexpr int16_t kArtGutschrift = 7;
inline constexpr int16_t kArtBelastung = 8;
inline constexpr int16_t kArtSepaUeberweisung = 9;
inline constexpr int16_t kArtAuslandUeberweisung = 10;
inline constexpr int16_t kArtSepaLastschrift = 11;
inline constexpr int16_t kArtSammelauftrag = 16;
inline constexpr int16_t kArtSammler = 17;
inline constexpr int16_t kArtSaldo = 20;
inline constexpr int16_t kArtKontoauszug = 22;

// The 'TMAP' resources of the readers: order type and channel.
inline constexpr int16_t kAuftragsartTMAP = 2308;
inline constexpr int16_t kStatusTMAP = 2309;

// The business-transaction segment of a kind and order type in the online
// channel; empty for "none".
std::string GetGeschaeftsvorfallSegment(int16_t kind, int16_t orderType);

bool IsTerminAuftragsart(int16_t orderType);
bool IsDauerAuftragsart(int16_t orderType);
bool IsSepaUeberweisungArt(int16_t orderType);
bool IsSepaLastschriftArt(int16_t orderType);
bool IsAuslandAuftragsart(int16_t orderType);
bool IsSepaLastschriftKind(int16_t kind);
bool IsSepaUeberweisung(int16_t kind, int16_t orderType);
bool IsSepaUeberweisungOrLastschrift(int16_t kind, int16_t orderType);
// The IBAN's country (its first two characters, upper-cased) has a no-BIC
// date in the country table that is not after today.
bool IsBICfreiesIBANLand(std::string_view iban);
bool IsBICOptional(int16_t kind, int16_t orderType, std::string_view iban);
bool IsZahlungsartOhneEmpfaengerkonto(int32_t paymentKind);
bool IsEintragSepaTag(int16_t tag);

int16_t DauerAuftragsartToBase(int16_t orderType);
int16_t TerminAuftragsartToBase(int16_t orderType);
int16_t VorzeichenFuerArt(int16_t kind);

// National to SEPA order type and back; for a national debit (kind 3) the
// debit variant (0..11: scheme = variant mod 3, form = variant div 3)
// refines the SEPA type, the class-14 variant only for purpose code 14.
int16_t WandleAuftragsartNationalSepa(int16_t kind, int16_t channel, int16_t orderType, int16_t variantClass14,
                                      int16_t variantOther, int32_t purposeCode);

// A permission test of an order type for an entry on an account in place
// of the entry's own (the tests install one). Without one the entry
// answers it.
class AuftragsartErlaubnis {
public:
    virtual ~AuftragsartErlaubnis() = default;
    virtual bool IsStatusErlaubtFuerEintrag(TKontoeintrag* entry, TEigenkonto* account, int16_t kind,
                                            int16_t orderType, int16_t channel) = 0;
};
void SetAuftragsartErlaubnis(AuftragsartErlaubnis* test);
// The installed test's answer, else the entry's (true without an entry).
bool IsAuftragsartErlaubt(TKontoeintrag* entry, TEigenkonto* account, int16_t kind, int16_t orderType,
                          int16_t channel);

// The SEPA channel and order type from the account's defaults; false when
// entry or account is missing or no listed order type is allowed (the order
// type is then -1).
bool MapToSepaAuftragsart(TKontoeintrag* entry, TEigenkonto* account, int16_t& channel, int16_t& orderType);

int16_t TextschluesselToKlasse(std::string_view text);
// The five-digit text key of a class; `date` decides the year digit of
// classes 3 and 4.
void TextschluesselKlasseToText(int16_t klasse, int16_t kind, int16_t orderType, std::string& text, DMYLong date);
bool IsTextschluesselKlasse(int32_t value);
bool IsISOPurposeCode(int32_t value);
void PurposeCodeToText(int32_t code, std::string& text);
int32_t TextToPurposeCode(std::string_view text);
int32_t TextschluesselKlasseToISOCode(int16_t klasse, std::string_view purpose);
int16_t ISOCodeToTextschluesselKlasse(int32_t code);

// Channel and order type from an import text: a tag of the name list mapped
// back through the 'TMAP', else the number itself when it is a valid code.
bool TextToStatus(std::string_view text, int16_t& channel, TTagtextList* names);
bool TextToAuftragsart(std::string_view text, int16_t& orderType, TTagtextList* names);

bool IsGueltigeKombination(int16_t kind, int16_t channel, int16_t orderType);

