// The foreign-payment data of an entry of kind 10: the ordering party's
// address and reporting numbers, the beneficiary's bank, the charges
// account, instruction keys, charges rule, reference, contact and order
// notes. Owned by its entry and stored as a 552-byte record of its own in
// data file 125, keyed by the entry's id (the layout below is a stored
// format; its offsets never move).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "UObject.h"
#include "UWaehrungCode.h"

class TKontoeintrag;

inline constexpr int16_t kAuslandExtensionFile = 125;
inline constexpr int32_t kAuslandExtensionRecordLength = 552;
inline constexpr int16_t kAuslandFieldTitles = 2318;
inline constexpr int16_t kAuslandFirstField = 8001;
inline constexpr int16_t kAuslandFieldCount = 28;

class TAuslandExtension : public TMAObject {
    MA_DECLARE_CLASS(TAuslandExtension)
public:
    // Fails with the framework's failure when the owner is missing.
    virtual void InitAuslandExtension(int32_t entryID, TKontoeintrag* owner);
    // Reads the record of the entry id; store failures are raised.
    virtual void Read();
    // Adds the record; a duplicate id (store code 2) rewrites it instead.
    virtual void Insert();
    // Rewrites the record; a missing one (100 or 101) is added instead.
    virtual void Update();
    virtual void Delete();
    // Every field of the 552 bytes, texts with their full capacity.
    virtual void ReadRecord(const uint8_t* image);
    // Clears the 552 bytes and writes the owner's foreign-payment data.
    virtual void WriteRecord(uint8_t* image);
    virtual int16_t GetFieldCount() { return kAuslandFieldCount; }
    // Item (field - 8000) of list 2318; empty outside 8001..8028.
    virtual void GetFieldTitle(int16_t field, std::string& text);
    // Every field but the entry id, the bank name, country and BIC cut to
    // what the entry carries (54, 2, 10).
    virtual void CopyFrom(TAuslandExtension* other);

    TKontoeintrag* fOwner = nullptr;
    int32_t fEintragID = 0;
    int32_t fZahlungsart = 0;
    std::string fEigenZusatz;
    std::string fEigenStrasse;
    std::string fEigenOrt;
    WaehrungCode fKontoWaehrung = kWaehrungEUR;
    std::string fBankName;
    std::string fBankZusatz;
    std::string fBankStrasse;
    std::string fBankOrt;
    std::string fBankLand;
    std::string fEntgeltKonto;
    int32_t fEntgeltBankID = 0;
    WaehrungCode fEntgeltWaehrung = 0;
    std::string fBankBIC;
    int32_t fFirmennummer = 0;
    std::array<int32_t, 4> fWeisungsschluessel{};
    std::string fWeisungszusatz;
    int32_t fEntgeltregelung = 0;
    std::string fReferenz;
    std::string fAnsprechpartner;
    int32_t fZusatzcode = 0;
    int32_t fBundesland = 0;
    std::string fOrdervermerk1;
    std::string fOrdervermerk2;
};
