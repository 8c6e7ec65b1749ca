/*
 * Keeps an own account as one entity fed from two stored records: the account record in file 35
 * and, in file 42, the bank access that belongs to the account and the logged-in program user.
 * Read takes the access first and then the account; Insert and Update write both inside one store
 * scope. Fixed byte offsets tie WriteRecord, ReadRecord and the search functions together, so they
 * have to change as one. The balance is cached until InvalidateKontostand and comes from a
 * neighbours object that has to be set beforehand; without it the balance and the entry count are
 * 0.
 */
#include "UEigenkonto.h"

#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UContextMenu.h"
#include "UFailure.h"
#include "UFieldEncodings.h"
#include "UItemList.h"
#include "UKeyedStore.h"
#include "URecordTextFields.h"
#include "USystemGlue.h"
#include "UWaehrung.h"
#include "UZentavoDialogItems.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TEigenkonto, TKonto)

TWindow* gEigenkontoListWindow = nullptr;

namespace {

EigenkontoNeighbours* gEigenkontoNeighbours = nullptr;

// Key 1 of file 35: the id.
const TKeySpec kEigenkontoByID{1, 4, kEigenkontoRecordLength, true};
// Key 2: the identifying name, 32 bytes from offset 6.
const TKeySpec kEigenkontoByName{2, 32, kEigenkontoRecordLength, true};
// Key 3: bank code, stripped account number and the value 1, 52 bytes
// from offset 44.
const TKeySpec kEigenkontoByNumber{3, 52, kEigenkontoRecordLength, true};
// Key 1 of file 42: account id and program-user id.
const TKeySpec kZugangOfUser{1, 8, kZugangRecordLength, true};

// Offsets of the account record.
namespace ekon {
// Byte positions inside the image of kEigenkontoRecordLength bytes. A text of n characters
// occupies n + 1 bytes: the 31-character name at 6 ends before 38. Some numbers lie off their
// natural alignment, such as the 32-bit value at 662, so they are read and written through the
// record helpers and not through a struct laid over the bytes.
constexpr int32_t kID = 2;
constexpr int32_t kBezeichnung = 6;
constexpr int32_t kDatumsRegel = 38;
constexpr int32_t kEintragsarten = 40;
// This field, the stripped number and kOne form key 3 without a gap: 4 + 44 + 4 = 52 bytes, from
// 44 up to 95. Moving one of them changes the key.
constexpr int32_t kBLZ = 44;
constexpr int32_t kStrippedNummer = 48;
constexpr int32_t kOne = 92;
constexpr int32_t kKontonummer = 96;
constexpr int32_t kInhaber = 140;
constexpr int32_t kZusatz = 196;
constexpr int32_t kStrasse = 232;
constexpr int32_t kOrt = 268;
constexpr int32_t kTageB = 304;
constexpr int32_t kTageW = 314;
constexpr int32_t kDateiAnschrift = 324;
constexpr int32_t kDateiAnsprechpartner = 456;
constexpr int32_t kDateiTelefon = 478;
constexpr int32_t kDateiReferenz = 500;
constexpr int32_t kDateiZahlungsarten = 508;
constexpr int32_t kDruckNummer = 512;
constexpr int32_t kDruckZahlungsarten = 520;
constexpr int32_t kHoechstbetrag = 556;
constexpr int32_t kKanal3Zahlungsarten = 564;
constexpr int32_t kStandDatum = 568;
constexpr int32_t kFlags1 = 572;
constexpr int32_t kFlags2 = 573;
constexpr int32_t kVorgabeArt = 574;
constexpr int32_t kVorgabeAuftragsart = 576;
constexpr int32_t kAnzahlschwelle = 578;
constexpr int32_t kLetzterAbruf = 580;
constexpr int32_t kAbrufIntervall = 584;
constexpr int32_t kStandNummer = 586;
constexpr int32_t kSpalte42Wert = 588;
constexpr int32_t kWaehrung = 590;
constexpr int32_t kEuroDatum = 594;
constexpr int32_t kHoechstbetragWaehrung = 598;
constexpr int32_t kStandDatumAbruf = 602;
constexpr int32_t kGlaeubigerID = 614;
constexpr int32_t kBIC = 650;
constexpr int32_t kAbrufart = 662;
constexpr int32_t kOptionKAQL = 666;
constexpr int32_t kKreditlimit = 668;
constexpr int32_t kKreditlimitWaehrung = 676;
constexpr int32_t kUnterkontomerkmal = 680;
constexpr int32_t kTagesnummerDatum = 712;
constexpr int32_t kTagesnummer = 716;
constexpr int32_t kFilialnummer = 718;
constexpr int32_t kOptionKBLS = 722;
constexpr int32_t kIBAN = 724;
constexpr int32_t kOptionPAUT = 768;
constexpr int32_t kWert696 = 770;
constexpr int32_t kZusatztageSepaGutschrift = 772;
constexpr int32_t kZusatztageSepaLastschrift = 774;
// The account book's order and range and its reference date live in the
// record's unused tail, so that older records read them as zero: the
// ascending book of range code 0 and today as reference.
constexpr int32_t kKontobuchSetting = 776;
constexpr int32_t kKontobuchDatum = 778;
// The no-series flag as a byte of the unused tail, zero (proposals on) in
// older records.
constexpr int32_t kKeineSerienvorschlaege = 782;
} // namespace ekon

using recordtext::GetPlain;
using recordtext::GetScrambled;
using recordtext::PutPlain;
using recordtext::PutScrambled;

// Bits count from 0 at the low end: Bit(true, 3) is 8, and HasBit(8, 3) is true. WriteRecord and
// ReadRecord must use the same number for the same field.
uint8_t Bit(bool value, int bit) { return value ? static_cast<uint8_t>(1u << bit) : uint8_t{0}; }
bool HasBit(uint8_t flags, int bit) { return (flags >> bit) & 1u; }

// Errors that mean no record is there, as opposed to a store that failed. ReadZugang and Update
// use it and then go on with defaults or a new record; a caught failure carrying kStoreOK counts
// as missing too.
bool IsMissingRecord(int32_t error) {
    return error == kStoreOK || error == kStoreNoCurrentRecord || error == kStoreKeyNotFound;
}

// The tail of a delete-free lookup: the first record visited.
bool AcceptFirstRecord(const void*, void*) { return true; }

} // namespace

void SetEigenkontoNeighbours(EigenkontoNeighbours* neighbours) { gEigenkontoNeighbours = neighbours; }
EigenkontoNeighbours* GetEigenkontoNeighbours() { return gEigenkontoNeighbours; }

void SetEigenkontoListWindow(TWindow* window) { gEigenkontoListWindow = window; }

// ---- initialiser and kind

void TEigenkonto::IEigenkonto(int32_t id, TEntityList* ownerList) {
    // Defaults of an account that has no record yet. A field added to the class needs a value here
    // and a line in CopyFrom; one that is stored also needs its place in WriteRecord and
    // ReadRecord.
    fDatumsRegel = 1;
    fEintragsarten = 255;
    fTageB.fill(0);
    fTageW.fill(0);
    fZusatztageSepaGutschrift = 1;
    fZusatztageSepaLastschrift = 1;
    fKontobuchSetting = 0;
    fKontobuchDatum = 0;
    fKeineSerienvorschlaege = false;
    fDateiAnschrift.clear();
    fDateiAnsprechpartner.clear();
    fDateiTelefon.clear();
    // The running numbers start at 1 because NextDateiReferenz and NextDruckNummer hand out the
    // current value and count up afterwards.
    fDateiReferenz = 1;
    fDateiZahlungsarten = 126;
    fDruckNummer = 1;
    fDruckZahlungsarten = 38;
    fHoechstbetrag = 0;
    fSchalter13 = fSchalter14 = false;
    fAbrufart = 0;
    fKanal3Zahlungsarten = 0;
    fStandDatum = fStandDatumAbruf = 0;
    fVorgabeArt = 1;
    fVorgabeAuftragsart = 0;
    fAnzahlschwelle = 1;
    fLetzterAbruf = 0;
    fAbrufIntervall = 0;
    fStandNummer = 0;
    fSpalte42Wert = -1;
    fWaehrung = kWaehrungEUR;
    fEuroDatum = 0;
    fHoechstbetragWaehrung = kWaehrungEUR;
    fUnterkontomerkmal.clear();
    fOptionKAQL = 7;
    fKreditlimit = 0;
    fKreditlimitWaehrung = kWaehrungEUR;
    fTagesnummer = 0;
    fTagesnummerDatum = 0;
    fFilialnummer = 0;
    fOptionKBLS = 0;
    fIBAN.clear();
    fBIC.clear();
    fOptionCGBT = false;
    fOptionPAUT = 2;
    fOptionKWVOAus = true;
    fWert696 = 0;
    fOptionKSUMAus = fOptionKILSAus = fOptionKRED = fReserviert701 = false;
    fOptionKFVZ = true;
    fOptionKSVZ = fOptionKFKT = fNegativFarbigAus = fOptionKMEM = false;
    ClearZugangsdaten();
    fGeschaeftsvorfaelle = 0;
    fZugangHoechstbetrag = 0;
    fZugangHoechstbetragWaehrung = kWaehrungEUR;
    fSammelAbAnzahl = -1;
    fGlaeubigerID.clear();
    fKontostandCache = 0;
    fKontostandCacheWaehrung = kWaehrungEUR;
    fKontostandCacheGueltig = false;
    IKonto(kEigenkontoType, id, ownerList);
}

void* TEigenkonto::NewRecordBuffer() { return NewRecordImage(kEigenkontoRecordLength); }
int16_t TEigenkonto::GetFileNo() { return kEigenkontoFile; }
void TEigenkonto::GetIDKeySpec(TKeySpec& key) { key = kEigenkontoByID; }
int16_t TEigenkonto::GetStrListID() { return kEigenkontoStrList; }
int16_t TEigenkonto::GetEditViewID() { return kEigenkontoEditView; }
int16_t TEigenkonto::GetXMLNameListID() { return kEigenkontoEditView; }
int16_t TEigenkonto::GetIDCounterNo() { return kEigenkontoIDCounter; }

void TEigenkonto::GetColumnTitle(int16_t field, std::string& text) {
    text = res::GetIndString(kEigenkontoStrList, MapFieldNo(field));
}

void TEigenkonto::GetDisplayName(std::string& text) {
    text = IsNew() ? NumberedResourceString(kNewEigenkontoName, GetID()) : GetBezeichnung();
}

std::string TEigenkonto::GetBankKennung(int16_t target) {
    // For these three targets the bank is named by a BIC. The account's own BIC wins; only when it
    // is empty is the bank looked up and its directory entry asked. No bank found gives an empty
    // text. Other targets take the base class's answer.
    if (target == kKontoFormatIBAN || target == kKontoFormatOther || target == kKontoTargetCompactIBAN) {
        if (!fBIC.empty())
            return fBIC;
        TEntity* bank = GetBank();
        if (!bank)
            return {};
        std::string bic = GetKontoBankDirectory()->GetBankBIC(bank);
        ReleaseEntity(bank);
        return bic.substr(0, kBankIdentifierLength);
    }
    return TKonto::GetBankKennung(target);
}

std::string TEigenkonto::GetKontonummer(int16_t target) {
    // Only the two IBAN targets use fIBAN. kKontoFormatOther, which gets a BIC in GetBankKennung,
    // takes the base class's account number here.
    if (target == kKontoFormatIBAN || target == kKontoTargetCompactIBAN)
        return ConvertKontonummer(fIBAN, kKontoFormatIBAN, target);
    return TKonto::GetKontonummer(target);
}

// Both texts are ignored: an own account counts as national whatever they hold, even when an IBAN
// is stored beside the number.
int16_t TEigenkonto::CalcKontoformat(std::string_view, std::string_view) { return kKontoFormatNational; }

// ---- the account record

void TEigenkonto::WriteRecord(void* image) {
    auto* record = static_cast<uint8_t*>(image);
    // Clearing first gives the gaps between fields and the unused flag bits a fixed value of zero,
    // whatever the buffer held before.
    std::memset(record, 0, kEigenkontoRecordLength);
    // Last part of key 3. FindEigenkontoID puts the same 1 into its search key, so a record
    // without it would not match.
    PutRecordInt32(record, ekon::kOne, 1);
    PutPlain(record, ekon::kBezeichnung, 31, fBezeichnung);
    PutRecordInt16(record, ekon::kDatumsRegel, fDatumsRegel);
    PutRecordInt32(record, ekon::kEintragsarten, fEintragsarten);
    PutRecordInt32(record, ekon::kBLZ, GetBLZ());
    // The number is stored twice: stripped and unscrambled as part of key 3, and scrambled but
    // unstripped for reading back. FindEigenkontoID strips its argument with the same function, so
    // differences that StripKontonummer removes do not hinder a match.
    PutPlain(record, ekon::kStrippedNummer, 43, StripKontonummer(std::string_view(fKontonummer).substr(0, 43)));
    PutScrambled(record, ekon::kKontonummer, 43, fKontonummer);
    PutScrambled(record, ekon::kInhaber, 55, fInhaber);
    PutScrambled(record, ekon::kZusatz, 35, fZusatz);
    PutScrambled(record, ekon::kStrasse, 35, fStrasse);
    PutScrambled(record, ekon::kOrt, 35, fOrt);
    for (int i = 0; i < 5; ++i) {
        // Five 16-bit values per array: fTageB takes offsets 304 to 312 and fTageW starts right
        // behind at 314. Element 0 belongs to kind 2, as GetTageB counts.
        PutRecordInt16(record, ekon::kTageB + 2 * i, fTageB[static_cast<std::size_t>(i)]);
        PutRecordInt16(record, ekon::kTageW + 2 * i, fTageW[static_cast<std::size_t>(i)]);
    }
    PutScrambled(record, ekon::kDateiAnschrift, 131, fDateiAnschrift);
    PutScrambled(record, ekon::kDateiAnsprechpartner, 21, fDateiAnsprechpartner);
    PutScrambled(record, ekon::kDateiTelefon, 21, fDateiTelefon);
    PutRecordDouble(record, ekon::kDateiReferenz, fDateiReferenz);
    PutRecordInt32(record, ekon::kDateiZahlungsarten, fDateiZahlungsarten);
    PutRecordDouble(record, ekon::kDruckNummer, fDruckNummer);
    PutRecordInt32(record, ekon::kDruckZahlungsarten, fDruckZahlungsarten);
    PutRecordDouble(record, ekon::kHoechstbetrag, fHoechstbetrag);
    PutRecordInt32(record, ekon::kKanal3Zahlungsarten, fKanal3Zahlungsarten);
    PutRecordInt32(record, ekon::kStandDatum, fStandDatum);
    record[ekon::kFlags1] = Bit(fReserviert701, 2) | Bit(fOptionKRED, 3) | Bit(fNegativFarbigAus, 4) |
                            Bit(fOptionKSUMAus, 5) | Bit(fOptionKILSAus, 6) | Bit(fOptionKWVOAus, 7);
    record[ekon::kFlags2] = Bit(fOptionCGBT, 1) | Bit(fOptionKSVZ, 2) | Bit(fOptionKFVZ, 3) | Bit(fOptionKFKT, 4) |
                            Bit(fOptionKMEM, 5) | Bit(fSchalter14, 6) | Bit(fSchalter13, 7);
    PutRecordInt16(record, ekon::kVorgabeArt, fVorgabeArt);
    PutRecordInt16(record, ekon::kVorgabeAuftragsart, fVorgabeAuftragsart);
    PutRecordInt16(record, ekon::kAnzahlschwelle, fAnzahlschwelle);
    PutRecordInt32(record, ekon::kLetzterAbruf, fLetzterAbruf);
    PutRecordInt16(record, ekon::kAbrufIntervall, fAbrufIntervall);
    PutRecordInt16(record, ekon::kStandNummer, fStandNummer);
    PutRecordInt16(record, ekon::kSpalte42Wert, fSpalte42Wert);
    PutRecordInt32(record, ekon::kWaehrung, static_cast<int32_t>(fWaehrung));
    PutRecordInt32(record, ekon::kEuroDatum, fEuroDatum);
    PutRecordInt32(record, ekon::kHoechstbetragWaehrung, static_cast<int32_t>(fHoechstbetragWaehrung));
    PutRecordInt32(record, ekon::kStandDatumAbruf, fStandDatumAbruf);
    PutScrambled(record, ekon::kGlaeubigerID, 35, fGlaeubigerID);
    PutScrambled(record, ekon::kBIC, 11, fBIC);
    PutRecordInt32(record, ekon::kAbrufart, fAbrufart);
    PutRecordInt16(record, ekon::kOptionKAQL, fOptionKAQL);
    PutRecordDouble(record, ekon::kKreditlimit, fKreditlimit);
    PutRecordInt32(record, ekon::kKreditlimitWaehrung, static_cast<int32_t>(fKreditlimitWaehrung));
    PutScrambled(record, ekon::kUnterkontomerkmal, 31, fUnterkontomerkmal);
    PutRecordInt32(record, ekon::kTagesnummerDatum, fTagesnummerDatum);
    PutRecordInt16(record, ekon::kTagesnummer, fTagesnummer);
    PutRecordInt32(record, ekon::kFilialnummer, fFilialnummer);
    PutRecordInt16(record, ekon::kOptionKBLS, fOptionKBLS);
    PutScrambled(record, ekon::kIBAN, 43, fIBAN);
    PutRecordInt16(record, ekon::kOptionPAUT, fOptionPAUT);
    PutRecordInt16(record, ekon::kWert696, fWert696);
    PutRecordInt16(record, ekon::kZusatztageSepaGutschrift, fZusatztageSepaGutschrift);
    PutRecordInt16(record, ekon::kZusatztageSepaLastschrift, fZusatztageSepaLastschrift);
    PutRecordInt16(record, ekon::kKontobuchSetting, static_cast<int16_t>(fKontobuchSetting));
    PutRecordInt32(record, ekon::kKontobuchDatum, fKontobuchDatum);
    record[ekon::kKeineSerienvorschlaege] = fKeineSerienvorschlaege ? 1 : 0;
    PutRecordInt32(record, ekon::kID, GetID());
}

void TEigenkonto::ReadRecord(const void* image) {
    const auto* record = static_cast<const uint8_t*>(image);
    fBezeichnung = GetPlain(record, ekon::kBezeichnung, 31);
    fDatumsRegel = GetRecordInt16(record, ekon::kDatumsRegel);
    fEintragsarten = GetRecordInt32(record, ekon::kEintragsarten);
    // This is the unstripped number; the stripped one is not read back, since WriteRecord derives
    // it anew from fKontonummer each time.
    fKontonummer = GetScrambled(record, ekon::kKontonummer, 43);
    SetBLZ(GetRecordInt32(record, ekon::kBLZ));
    fInhaber = GetScrambled(record, ekon::kInhaber, 55).substr(0, kInhaberLength);
    fZusatz = GetScrambled(record, ekon::kZusatz, 35);
    fStrasse = GetScrambled(record, ekon::kStrasse, 35);
    fOrt = GetScrambled(record, ekon::kOrt, 35);
    for (int i = 0; i < 5; ++i) {
        fTageB[static_cast<std::size_t>(i)] = GetRecordInt16(record, ekon::kTageB + 2 * i);
        fTageW[static_cast<std::size_t>(i)] = GetRecordInt16(record, ekon::kTageW + 2 * i);
    }
    fDateiAnschrift = GetScrambled(record, ekon::kDateiAnschrift, 131);
    fDateiAnsprechpartner = GetScrambled(record, ekon::kDateiAnsprechpartner, 21);
    fDateiTelefon = GetScrambled(record, ekon::kDateiTelefon, 21);
    fDateiReferenz = GetRecordDouble(record, ekon::kDateiReferenz);
    fDateiZahlungsarten = GetRecordInt32(record, ekon::kDateiZahlungsarten);
    fDruckNummer = GetRecordDouble(record, ekon::kDruckNummer);
    fDruckZahlungsarten = GetRecordInt32(record, ekon::kDruckZahlungsarten);
    fHoechstbetrag = GetRecordDouble(record, ekon::kHoechstbetrag);
    fStandDatum = GetRecordInt32(record, ekon::kStandDatum);
    const uint8_t flags1 = record[ekon::kFlags1];
    fReserviert701 = HasBit(flags1, 2);
    fOptionKRED = HasBit(flags1, 3);
    fNegativFarbigAus = HasBit(flags1, 4);
    fOptionKSUMAus = HasBit(flags1, 5);
    fOptionKILSAus = HasBit(flags1, 6);
    fOptionKWVOAus = HasBit(flags1, 7);
    const uint8_t flags2 = record[ekon::kFlags2];
    fOptionCGBT = HasBit(flags2, 1);
    fOptionKSVZ = HasBit(flags2, 2);
    fOptionKFVZ = HasBit(flags2, 3);
    fOptionKFKT = HasBit(flags2, 4);
    fOptionKMEM = HasBit(flags2, 5);
    fSchalter14 = HasBit(flags2, 6);
    fSchalter13 = HasBit(flags2, 7);
    fVorgabeArt = GetRecordInt16(record, ekon::kVorgabeArt);
    fVorgabeAuftragsart = GetRecordInt16(record, ekon::kVorgabeAuftragsart);
    fAnzahlschwelle = GetRecordInt16(record, ekon::kAnzahlschwelle);
    fLetzterAbruf = GetRecordInt32(record, ekon::kLetzterAbruf);
    fAbrufIntervall = GetRecordInt16(record, ekon::kAbrufIntervall);
    fStandNummer = GetRecordInt16(record, ekon::kStandNummer);
    fSpalte42Wert = GetRecordInt16(record, ekon::kSpalte42Wert);
    fWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, ekon::kWaehrung));
    fEuroDatum = GetRecordInt32(record, ekon::kEuroDatum);
    fHoechstbetragWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, ekon::kHoechstbetragWaehrung));
    fStandDatumAbruf = GetRecordInt32(record, ekon::kStandDatumAbruf);
    fGlaeubigerID = GetScrambled(record, ekon::kGlaeubigerID, 35);
    fBIC = GetScrambled(record, ekon::kBIC, 11);
    // Written sign-extended; the low 16 bits are the method.
    fAbrufart = static_cast<int16_t>(static_cast<uint16_t>(GetRecordInt32(record, ekon::kAbrufart) & 0xFFFF));
    fOptionKAQL = GetRecordInt16(record, ekon::kOptionKAQL);
    fKreditlimit = GetRecordDouble(record, ekon::kKreditlimit);
    fKreditlimitWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, ekon::kKreditlimitWaehrung));
    fUnterkontomerkmal = GetScrambled(record, ekon::kUnterkontomerkmal, 31);
    fTagesnummerDatum = GetRecordInt32(record, ekon::kTagesnummerDatum);
    fTagesnummer = GetRecordInt16(record, ekon::kTagesnummer);
    fFilialnummer = GetRecordInt32(record, ekon::kFilialnummer);
    fOptionKBLS = GetRecordInt16(record, ekon::kOptionKBLS);
    fIBAN = GetScrambled(record, ekon::kIBAN, 43);
    fOptionPAUT = GetRecordInt16(record, ekon::kOptionPAUT);
    fWert696 = GetRecordInt16(record, ekon::kWert696);
    fZusatztageSepaGutschrift = GetRecordInt16(record, ekon::kZusatztageSepaGutschrift);
    fZusatztageSepaLastschrift = GetRecordInt16(record, ekon::kZusatztageSepaLastschrift);
    // Going through uint16_t keeps the top bit from spreading: stored bits 0x8001 come back as
    // 32769 and not as -32767.
    fKontobuchSetting = static_cast<uint16_t>(GetRecordInt16(record, ekon::kKontobuchSetting));
    fKontobuchDatum = GetRecordInt32(record, ekon::kKontobuchDatum);
    fKeineSerienvorschlaege = record[ekon::kKeineSerienvorschlaege] != 0;
    SetID(GetRecordInt32(record, ekon::kID));
    // Comes after the id and the fields are set, because it asks the neighbours whether this
    // account is listed and may make them refresh the main balance at once.
    InvalidateKontostand();
}

// ---- the bank-access record of the logged-in user

void TEigenkonto::MakeZugangKeyRecord(uint8_t* record) {
    // Builds the key of file 42: account id plus program-user id, with the other bytes zero. Two
    // users of one account therefore have separate access records, and the account needs its id
    // before this is called.
    std::memset(record, 0, kZugangRecordLength);
    PutRecordInt32(record, zugang::kKontoID, GetID());
    PutRecordInt32(record, zugang::kUserID, CurrentMenuUserID());
}

void TEigenkonto::FillZugangRecord(uint8_t* record) {
    // Starts from the key record, so the result is complete in itself. Insert and Update use it
    // for the image to store as well as for the one that tells which record is meant.
    MakeZugangKeyRecord(record);
    PutScrambled(record, zugang::kAdresse, zugang::kLongTextWidth, fZugangAdresse);
    PutPlain(record, zugang::kBenutzerkennung, zugang::kLongTextWidth, fBenutzerkennung);
    PutScrambled(record, zugang::kKundenID, zugang::kLongTextWidth, fKundenID);
    PutRecordInt32(record, zugang::kVerfahren, fVerfahren);
    PutRecordInt32(record, zugang::kZugangsart, fZugangsart);
    PutRecordDouble(record, zugang::kHoechstbetrag, fZugangHoechstbetrag);
    PutRecordInt32(record, zugang::kHoechstbetragWaehrung, static_cast<int32_t>(fZugangHoechstbetragWaehrung));
    WriteGeschaeftsvorfaelle(record, fGeschaeftsvorfaelle);
    PutRecordInt16(record, zugang::kSammelAbAnzahl, fSammelAbAnzahl);
    PutScrambled(record, zugang::kDepotUnterkontomerkmal, zugang::kShortTextWidth, fDepotUnterkontomerkmal);
    PutRecordInt32(record, zugang::kBLZ, fZugangBLZ);
    PutRecordInt32(record, zugang::kHBCIVersion, fHBCIVersion);
}

void TEigenkonto::TakeZugangRecord(const uint8_t* record) {
    fZugangAdresse = GetScrambled(record, zugang::kAdresse, zugang::kLongTextWidth);
    fBenutzerkennung = GetPlain(record, zugang::kBenutzerkennung, zugang::kLongTextWidth);
    fKundenID = GetScrambled(record, zugang::kKundenID, zugang::kLongTextWidth);
    // Stored as 32 bits, of which the low 16 are the value: 0xFFFFFFFF on file becomes -1 here.
    fVerfahren = static_cast<int16_t>(GetRecordInt32(record, zugang::kVerfahren) & 0xFFFF);
    fZugangsart = GetRecordInt32(record, zugang::kZugangsart);
    fZugangHoechstbetrag = GetRecordDouble(record, zugang::kHoechstbetrag);
    fZugangHoechstbetragWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, zugang::kHoechstbetragWaehrung));
    fGeschaeftsvorfaelle = ReadGeschaeftsvorfaelle(record);
    fSammelAbAnzahl = GetRecordInt16(record, zugang::kSammelAbAnzahl);
    fDepotUnterkontomerkmal = GetScrambled(record, zugang::kDepotUnterkontomerkmal, zugang::kShortTextWidth);
    fZugangBLZ = GetRecordInt32(record, zugang::kBLZ);
    fHBCIVersion = GetRecordInt32(record, zugang::kHBCIVersion);
}

// Loads the access of the current user, or the defaults when there is none. Both ways end in
// TakeZugangRecord, so a successful call replaces the fields it sets and no values of an earlier
// user remain in them.
void TEigenkonto::ReadZugang(int16_t lockMode) {
    std::array<uint8_t, kZugangRecordLength> record{};
    MakeZugangKeyRecord(record.data());
    if (!gCurrentDatabase)
        Failure(-1, 0);
    try {
        int32_t position = 0;
        gCurrentDatabase->ReadRecord(kZugangFile, kZugangOfUser, lockMode, position, record.data());
    } catch (...) {
        // The exception is held so that it can be thrown on unchanged if it is anything but a
        // missing record; a store error must not be mistaken for an account without access.
        const std::exception_ptr caught = std::current_exception();
        if (!IsMissingRecord(CaughtFailure(caught).error))
            std::rethrow_exception(caught);
        // No access of this user stored yet: the defaults.
        InitZugangRecord(record.data());
    }
    TakeZugangRecord(record.data());
}

// ---- reading and storing

void TEigenkonto::Read(int16_t lockMode) {
    // The cached balance is dropped before reading starts, so it is also gone if one of the reads
    // fails. The access is read first, keyed by GetID(): the id must be in the object before Read
    // is called.
    InvalidateKontostand();
    ReadZugang(lockMode);
    TKonto::Read(lockMode);
}

// The bank-access record and the account record are stored in one store
// scope: when the account record fails, the access record goes back with
// it, so no access remains that the account never took.
void TEigenkonto::Insert(int16_t lockMode) {
    if (IsReadOnly())
        return;
    if (!gCurrentDatabase)
        Failure(-1, 0);
    TEntityStoreScope scope;
    std::array<uint8_t, kZugangRecordLength> record{};
    FillZugangRecord(record.data());
    // Key 1 takes several records of own-account id 0 (the bank accesses
    // of the assistants), so a record of this account is looked for
    // rather than told by a duplicate key.
    std::array<uint8_t, kZugangRecordLength> stored{};
    FillZugangRecord(stored.data());
    if (::ReadZugangRecord(stored.data(), false, true) == 0) {
        // The content found is overwritten with the account's own values. Account id and user id
        // are the same in both images, so the rewrite leaves key 1 unchanged.
        FillZugangRecord(stored.data());
        gCurrentDatabase->RewriteRecord(kZugangFile, kZugangOfUser, stored.data(), record.data());
    } else {
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
    }
    TKonto::Insert(lockMode);
    // Only reached when both records are stored; an exception before it leaves the scope
    // uncommitted.
    scope.Commit();
}

void TEigenkonto::Update(void* oldImage, int32_t previousIndex) {
    if (IsReadOnly())
        return;
    if (!gCurrentDatabase)
        Failure(-1, 0);
    TEntityStoreScope scope;
    std::array<uint8_t, kZugangRecordLength> stored{};
    std::array<uint8_t, kZugangRecordLength> record{};
    FillZugangRecord(stored.data());
    FillZugangRecord(record.data());
    try {
        // Update expects an access record and rewrites it at once, without the search Insert
        // makes. Example: one user created the account and a second user saves it for the first
        // time. No record with the second user's id exists, the rewrite fails as missing, and the
        // handler adds one.
        gCurrentDatabase->RewriteRecord(kZugangFile, kZugangOfUser, stored.data(), record.data());
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        if (!IsMissingRecord(CaughtFailure(caught).error))
            std::rethrow_exception(caught);
        FillZugangRecord(record.data());
        int32_t position = 0;
        gCurrentDatabase->AddRecord(kZugangFile, position, record.data());
    }
    TKonto::Update(oldImage, previousIndex);
    scope.Commit();
}

// Takes over the values of another entity. If that is not a TEigenkonto, only the part handled by
// TKonto is copied and the fields of this class stay as they are.
void TEigenkonto::CopyFrom(TEntity* other) {
    TKonto::CopyFrom(other);
    auto* source = dynamic_cast<TEigenkonto*>(other);
    if (!source)
        return;
    // Every own field, the per-user ones and the balance cache included;
    // the TKonto part and the entity's own were copied above.
    fDatumsRegel = source->fDatumsRegel;
    fEintragsarten = source->fEintragsarten;
    fTageB = source->fTageB;
    fTageW = source->fTageW;
    fZusatztageSepaGutschrift = source->fZusatztageSepaGutschrift;
    fZusatztageSepaLastschrift = source->fZusatztageSepaLastschrift;
    fKontobuchSetting = source->fKontobuchSetting;
    fKontobuchDatum = source->fKontobuchDatum;
    fKeineSerienvorschlaege = source->fKeineSerienvorschlaege;
    fDateiAnschrift = source->fDateiAnschrift;
    fDateiAnsprechpartner = source->fDateiAnsprechpartner;
    fDateiTelefon = source->fDateiTelefon;
    fDateiReferenz = source->fDateiReferenz;
    fDateiZahlungsarten = source->fDateiZahlungsarten;
    fDruckNummer = source->fDruckNummer;
    fDruckZahlungsarten = source->fDruckZahlungsarten;
    fHoechstbetrag = source->fHoechstbetrag;
    fSchalter13 = source->fSchalter13;
    fSchalter14 = source->fSchalter14;
    fAbrufart = source->fAbrufart;
    fKanal3Zahlungsarten = source->fKanal3Zahlungsarten;
    fStandDatum = source->fStandDatum;
    fStandDatumAbruf = source->fStandDatumAbruf;
    fVorgabeArt = source->fVorgabeArt;
    fVorgabeAuftragsart = source->fVorgabeAuftragsart;
    fAnzahlschwelle = source->fAnzahlschwelle;
    fLetzterAbruf = source->fLetzterAbruf;
    fAbrufIntervall = source->fAbrufIntervall;
    fStandNummer = source->fStandNummer;
    fSpalte42Wert = source->fSpalte42Wert;
    fWaehrung = source->fWaehrung;
    fEuroDatum = source->fEuroDatum;
    fHoechstbetragWaehrung = source->fHoechstbetragWaehrung;
    fUnterkontomerkmal = source->fUnterkontomerkmal;
    fOptionKAQL = source->fOptionKAQL;
    fKreditlimit = source->fKreditlimit;
    fKreditlimitWaehrung = source->fKreditlimitWaehrung;
    fTagesnummer = source->fTagesnummer;
    fTagesnummerDatum = source->fTagesnummerDatum;
    fFilialnummer = source->fFilialnummer;
    fOptionKBLS = source->fOptionKBLS;
    fIBAN = source->fIBAN;
    fBIC = source->fBIC;
    fOptionCGBT = source->fOptionCGBT;
    fOptionPAUT = source->fOptionPAUT;
    fOptionKWVOAus = source->fOptionKWVOAus;
    fWert696 = source->fWert696;
    fOptionKSUMAus = source->fOptionKSUMAus;
    fOptionKILSAus = source->fOptionKILSAus;
    fOptionKRED = source->fOptionKRED;
    fReserviert701 = source->fReserviert701;
    fOptionKFVZ = source->fOptionKFVZ;
    fOptionKSVZ = source->fOptionKSVZ;
    fOptionKFKT = source->fOptionKFKT;
    fNegativFarbigAus = source->fNegativFarbigAus;
    fOptionKMEM = source->fOptionKMEM;
    fZugangAdresse = source->fZugangAdresse;
    fBenutzerkennung = source->fBenutzerkennung;
    fKundenID = source->fKundenID;
    fVerfahren = source->fVerfahren;
    fZugangsart = source->fZugangsart;
    fGeschaeftsvorfaelle = source->fGeschaeftsvorfaelle;
    fZugangHoechstbetrag = source->fZugangHoechstbetrag;
    fZugangHoechstbetragWaehrung = source->fZugangHoechstbetragWaehrung;
    fSammelAbAnzahl = source->fSammelAbAnzahl;
    fHBCIVersion = source->fHBCIVersion;
    fZugangBLZ = source->fZugangBLZ;
    fDepotUnterkontomerkmal = source->fDepotUnterkontomerkmal;
    fGlaeubigerID = source->fGlaeubigerID;
    // Value, currency and validity flag of the balance belong together: the flag copied without
    // the other two would make GetKontostandIn return this object's old amount as current.
    fKontostandCache = source->fKontostandCache;
    fKontostandCacheWaehrung = source->fKontostandCacheWaehrung;
    fKontostandCacheGueltig = source->fKontostandCacheGueltig;
}

// ---- plain questions

int16_t TEigenkonto::GetTageB(int16_t kind) {
    // Kinds 7 and 8 share the value of kind 6. Kinds 2 to 6 map to elements 0 to 4, so kind 3
    // reads element 1 and kind 8 element 4; a kind outside 2 to 8 gives 0 instead of an access
    // past the array.
    if (kind == 7 || kind == 8)
        kind = 6;
    return kind >= 2 && kind <= 6 ? fTageB[static_cast<std::size_t>(kind - 2)] : int16_t{0};
}

int16_t TEigenkonto::GetTageW(int16_t kind) {
    if (kind == 7 || kind == 8)
        kind = 6;
    return kind >= 2 && kind <= 6 ? fTageW[static_cast<std::size_t>(kind - 2)] : int16_t{0};
}

// Below version 220 the text is hidden, not deleted: the field keeps it, and it is answered again
// once the version is high enough.
std::string TEigenkonto::GetUnterkontomerkmal() { return GetHBCIVersion() < 220 ? std::string() : fUnterkontomerkmal; }

// 0 in the access means no bank code of its own, so the account's code stands in. If both are 0,
// GetZugangBLZText gives the empty text.
BLZ TEigenkonto::GetZugangBLZ() { return fZugangBLZ != 0 ? fZugangBLZ : GetBLZ(); }

std::string TEigenkonto::GetZugangBLZText() { return BLZToStr(GetZugangBLZ()); }

int32_t TEigenkonto::GetAnzahlEintraege() {
    return gEigenkontoNeighbours ? gEigenkontoNeighbours->CountEntriesAllDates(this) : 0;
}

void TEigenkonto::SetZugangsart(int32_t zugangsart) {
    if (zugangsart == fZugangsart)
        return;
    fZugangsart = zugangsart;
    Save(nullptr, 0);
}

// Values above 6 are all stored as 32767, and GetOptionKAQL caps what it reads at 7. So 3 stays 3,
// while 7 and 20 are both kept as 32767 and read as 7, the same answer the initial value 7 gives.
void TEigenkonto::SetOptionKAQL(int16_t value) { fOptionKAQL = value > 6 ? int16_t{32767} : value; }

int16_t TEigenkonto::GetOptionKAQL() { return std::min<int16_t>(fOptionKAQL, 7); }

// ---- running numbers

void TEigenkonto::NextDateiReferenz(bool countUp, std::string& text) {
    // The text gets the number before it is counted up: with 5 stored the caller receives 5, and 6
    // is saved for the next call. Without countUp the call is a mere preview and repeats the same
    // number. The value is stored as a double, which is exact for whole numbers far beyond ten
    // digits.
    text = NumberToStr10Digits(fDateiReferenz);
    if (countUp) {
        fDateiReferenz += 1;
        Save(nullptr, 0);
    }
}

void TEigenkonto::NextDruckNummer(bool countUp, std::string& text) {
    text = NumberToStr13Digits(fDruckNummer);
    if (countUp) {
        fDruckNummer += 1;
        Save(nullptr, 0);
    }
}

void TEigenkonto::NextTagesnummer(std::string& text) {
    const DMYLong today = Today();
    if (fTagesnummerDatum == today) {
        // Counts 1 to 99 within a day and then starts over: 98 % 99 + 1 is 99, and 99 % 99 + 1 is
        // 1. That keeps the text at two digits, with the padding below for 1 to 9.
        fTagesnummer = static_cast<int16_t>(fTagesnummer % 99 + 1);
    } else {
        fTagesnummerDatum = today;
        fTagesnummer = 1;
    }
    // Saved before the text is set, so a Save that throws does not leave the caller with a number
    // that was not recorded.
    Save(nullptr, 0);
    text = std::to_string(fTagesnummer);
    if (text.size() == 1)
        text.insert(text.begin(), '0');
}

void TEigenkonto::MakeEindeutigeReferenz(std::string& text) {
    // Has to run first: it puts the two-digit number into text and sets fTagesnummerDatum, which
    // the date part uses. The result has 2 + 8 + 6 = 16 characters. When the number comes round
    // again after 99 calls on one day, only the time part tells the two references apart.
    NextTagesnummer(text);
    text += FormatDateWithPattern("yyyyMMdd", fTagesnummerDatum);
    text += FormatTimeWithPattern("HHmmss", CurrentTime());
}

// ---- balance

void TEigenkonto::InvalidateKontostand() {
    // The flag falls before the neighbours are told; a refresh that asks for this account's
    // balance would otherwise get the old cached amount. An account that is not listed causes no
    // refresh.
    fKontostandCacheGueltig = false;
    if (gEigenkontoNeighbours && gEigenkontoNeighbours->IsListedAccount(this))
        gEigenkontoNeighbours->RefreshMainBalance();
}

double TEigenkonto::GetKontostandIn(WaehrungCode currency) {
    // The cache holds the balance in the currency it was calculated in. Conversion to the wanted
    // one is done on each call and not cached, so asking in several currencies costs a single
    // calculation.
    if (!fKontostandCacheGueltig) {
        double balance = 0;
        WaehrungCode balanceCurrency = kWaehrungEUR;
        // Without neighbours the 0 EUR set above is cached as valid and stays until the next
        // InvalidateKontostand, so they should be set before a balance is first asked for.
        if (gEigenkontoNeighbours)
            gEigenkontoNeighbours->CalcKontostand(this, Today(), balance, balanceCurrency);
        fKontostandCache = balance;
        fKontostandCacheWaehrung = balanceCurrency;
        fKontostandCacheGueltig = true;
    }
    if (fKontostandCacheWaehrung == currency)
        return fKontostandCache;
    // Without the currency table a balance in another currency cannot be converted and is given as
    // 0.
    return gWaehrungKartei ? gWaehrungKartei->ConvertByCode(fKontostandCacheWaehrung, currency, true, fKontostandCache)
                           : 0;
}

// ---- lookups

TEigenkonto* GetEigenkontoByID(int32_t id) {
    if (id == 0)
        return nullptr;
    // An account already in use is handed out as the same object, so changes made to it and not
    // yet saved are seen by the caller. The cast rests on the lookup by kEigenkontoType, the type
    // IEigenkonto passes to IKonto.
    if (gUsedEntities)
        if (TEntity* used = gUsedEntities->Lookup(kEigenkontoType, id, kStoredEntityTag))
            return static_cast<TEigenkonto*>(used);
    auto* konto = new TEigenkonto();
    konto->IEigenkonto(id, nullptr);
    try {
        konto->Read(gRecordLockMode);
    } catch (...) {
        const std::exception_ptr caught = std::current_exception();
        // The account that could not be read is given up in either case. kStoreOK and a key not
        // found then become a null result; other errors are thrown on, among them
        // kStoreNoCurrentRecord, which IsMissingRecord would accept.
        ReleaseEntity(konto);
        const int32_t error = CaughtFailure(caught).error;
        if (error == kStoreOK || error == kStoreKeyNotFound)
            return nullptr;
        std::rethrow_exception(caught);
    }
    // Every entry saved names its own account: a run of saves in one scope
    // reads each account once.
    KeepForStoreScope(konto);
    return konto;
}

TEigenkonto* FindEigenkontoByName(std::string_view name) {
    name = name.substr(0, kBezeichnungLength);
    if (name.empty() || !gCurrentDatabase)
        return nullptr;
    // One buffer serves both ways: it goes in with the name at its record offset, where key 2
    // expects it, and comes back with the record found, from which the id is taken.
    // AcceptFirstRecord ends the search at the first record visited.
    std::array<uint8_t, kEigenkontoRecordLength> record{};
    PutPlain(record.data(), ekon::kBezeichnung, 31, name);
    int32_t position = 0;
    if (!gCurrentDatabase->SearchByKey(record.data(), kEigenkontoFile, kEigenkontoByName, 0, position,
                                       AcceptFirstRecord, nullptr))
        return nullptr;
    // Loading goes through GetEigenkontoByID so that an account already in use is not built a
    // second time, and so that a new one gets its access record as well.
    return GetEigenkontoByID(GetRecordInt32(record.data(), ekon::kID));
}

int32_t FindEigenkontoID(BLZ code, std::string_view account) {
    account = account.substr(0, kKontoTextLength);
    // Code 0 stands for no bank code, so it is not searched for, nor is an empty account number.
    // The answer 0 covers these cases and a number not found alike.
    if (code == 0 || account.empty() || !gCurrentDatabase)
        return 0;
    std::array<uint8_t, kEigenkontoRecordLength> record{};
    // The three parts of key 3 are set the way WriteRecord stores them, in the same places and
    // with the same stripping.
    PutRecordInt32(record.data(), ekon::kBLZ, code);
    PutPlain(record.data(), ekon::kStrippedNummer, 43, StripKontonummer(account));
    PutRecordInt32(record.data(), ekon::kOne, 1);
    int32_t position = 0;
    if (!gCurrentDatabase->SearchByKey(record.data(), kEigenkontoFile, kEigenkontoByNumber, 0, position,
                                       AcceptFirstRecord, nullptr))
        return 0;
    return GetRecordInt32(record.data(), ekon::kID);
}

TEigenkonto* FindEigenkontoByBLZKonto(BLZ code, std::string_view account) {
    // An account not found arrives as id 0, which GetEigenkontoByID turns into null without
    // touching the store.
    return GetEigenkontoByID(FindEigenkontoID(code, account));
}

// The list window's view and the editor's, in their own units.
void InitUEigenkontoKarteiView();
void InitUEigenkontoEditorView();

void InitUEigenkonto() {
    gEigenkontoListWindow = nullptr;
    InitUEigenkontoKarteiView();
    InitUEigenkontoEditorView();
    // The list's commands act like the generic list commands in context
    // menus.
    RegisterSameContextMenuCommand(2260, 1013);
    // In each pair the list's own command comes first: 2262, for example, is treated like the
    // generic 1010.
    RegisterSameContextMenuCommand(2262, 1010);
    RegisterSameContextMenuCommand(2271, 1011);
    RegisterSameContextMenuCommand(2261, 1014);
    RegisterSameContextMenuCommand(2270, 1012);
    RegisterSameContextMenuCommand(2263, 1015);
    // The choice among the securities accounts of the bank's data lists
    // them in the dialog's item list.
    RegisterClassName(TItemListView::ClassRef());
}
