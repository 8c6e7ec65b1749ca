/*
 * Loads, stores and copies the foreign-payment data of an account entry as one fixed-length record
 * keyed by the entry's id. The two directions use different sources: loading decodes the record
 * into this object's own fields, while storing collects the values through the owner entry's
 * getters. Store operations start from a zeroed image; a lookup needs just the id in it, an insert
 * or update a complete one. InitAuslandExtension has to run first, since it supplies the owner
 * that WriteRecord dereferences and the id that serves as key.
 */
#include "UAuslandExtension.h"

#include <array>
#include <cstring>
#include <exception>

#include "UCTreeDatabase.h"
#include "UFailure.h"
#include "UKeyedStore.h"
#include "UKontoeintrag.h"
#include "URecordTextFields.h"
#include "UZugangRecord.h"
#include "resources/ResourceManager.h"

MA_DEFINE_CLASS(TAuslandExtension, TMAObject)

namespace {

const TKeySpec kExtensionByEntry{1, 4, kAuslandExtensionRecordLength, true};

namespace ausl {
// Byte offsets into the record. Numbers take 4 bytes, texts one byte more than the capacity given
// to GetScrambled and PutScrambled: kEigenZusatz holds 35, so 10 + 36 = 46 is where kEigenStrasse
// starts, and kOrdervermerk2 ends at 516 + 36 = 552, the record length. The two bytes before this
// first offset belong to no field and are written as zero.
constexpr int32_t kEintragID = 2;
constexpr int32_t kZahlungsart = 6;
constexpr int32_t kEigenZusatz = 10;
constexpr int32_t kEigenStrasse = 46;
constexpr int32_t kEigenOrt = 82;
constexpr int32_t kKontoWaehrung = 118;
constexpr int32_t kBankName = 126;
constexpr int32_t kBankZusatz = 182;
constexpr int32_t kBankStrasse = 218;
constexpr int32_t kBankOrt = 254;
constexpr int32_t kBankLand = 290;
constexpr int32_t kEntgeltKonto = 294;
constexpr int32_t kEntgeltBankID = 338;
constexpr int32_t kEntgeltWaehrung = 342;
constexpr int32_t kBankBIC = 346;
constexpr int32_t kFirmennummer = 358;
// Four numbers of 4 bytes each lie here, at 362, 366, 370 and 374, which is why the next field
// starts at 378.
constexpr int32_t kWeisungsschluessel = 362;
constexpr int32_t kWeisungszusatz = 378;
constexpr int32_t kEntgeltregelung = 404;
constexpr int32_t kReferenz = 408;
constexpr int32_t kAnsprechpartner = 436;
constexpr int32_t kZusatzcode = 472;
constexpr int32_t kBundesland = 476;
constexpr int32_t kOrdervermerk1 = 480;
constexpr int32_t kOrdervermerk2 = 516;
} // namespace ausl

using Image = std::array<uint8_t, kAuslandExtensionRecordLength>;

int32_t StoreErrorOf(std::exception_ptr caught) { return CaughtFailure(caught).error; }

// The current database; none raises -108.
TCTreeDatabase& ExtensionDatabase() {
    FailNil(gCurrentDatabase);
    return *gCurrentDatabase;
}

// Counts bytes, not characters; a text no longer than the limit comes back unchanged, an empty one
// included.
std::string CutText(const std::string& text, size_t length) { return text.substr(0, length); }

} // namespace

void TAuslandExtension::InitAuslandExtension(int32_t entryID, TKontoeintrag* owner) {
    // Checked before any field is set, so a missing owner leaves the object as it was.
    FailNil(owner);
    fOwner = owner;
    fEintragID = entryID;
    fKontoWaehrung = kWaehrungEUR;
    Initialize();
}

void TAuslandExtension::Read() {
    Image image{};
    // One buffer serves as search key and as target: the id goes in, the found record comes back
    // in its place.
    PutRecordInt32(image.data(), ausl::kEintragID, fEintragID);
    int32_t position = 0;
    ExtensionDatabase().ReadRecord(kAuslandExtensionFile, kExtensionByEntry, 0, position, image.data());
    // Decoding starts after the store call has succeeded, so a failure raised there leaves the
    // fields unchanged.
    ReadRecord(image.data());
}

void TAuslandExtension::Insert() {
    Image image{};
    // Built before the try block because the handler needs the same image again for the rewrite.
    WriteRecord(image.data());
    int32_t position = 0;
    try {
        ExtensionDatabase().AddRecord(kAuslandExtensionFile, position, image.data());
    } catch (...) {
        // The bare throw passes other failures on as they were raised; just the duplicate key is
        // handled here.
        if (StoreErrorOf(std::current_exception()) != kStoreDuplicateKey)
            throw;
        // A record left behind for the id (an earlier deletion that failed)
        // takes the current data.
        Image old{};
        // The old image carries the key alone. The new image holds the same id, so the rewrite
        // replaces the data without changing the key.
        PutRecordInt32(old.data(), ausl::kEintragID, fEintragID);
        ExtensionDatabase().RewriteRecord(kAuslandExtensionFile, kExtensionByEntry, old.data(), image.data());
    }
}

void TAuslandExtension::Update() {
    Image image{};
    WriteRecord(image.data());
    Image old{};
    PutRecordInt32(old.data(), ausl::kEintragID, fEintragID);
    try {
        ExtensionDatabase().RewriteRecord(kAuslandExtensionFile, kExtensionByEntry, old.data(), image.data());
    } catch (...) {
        const int32_t error = StoreErrorOf(std::current_exception());
        // Either code says that there was no record to replace, so the image already built is
        // added. A failure of that AddRecord leaves the handler and reaches the caller.
        if (error != kStoreNoCurrentRecord && error != kStoreKeyNotFound)
            throw;
        int32_t position = 0;
        ExtensionDatabase().AddRecord(kAuslandExtensionFile, position, image.data());
    }
}

void TAuslandExtension::Delete() {
    Image image{};
    // Deleting needs the key alone, so the owner's data are not collected.
    PutRecordInt32(image.data(), ausl::kEintragID, fEintragID);
    ExtensionDatabase().DeleteRecord(kAuslandExtensionFile, kExtensionByEntry, image.data());
}

void TAuslandExtension::ReadRecord(const uint8_t* record) {
    using recordtext::GetScrambled;
    // The id is taken from the record too, so it replaces the one set by InitAuslandExtension. The
    // capacities below have to match those in WriteRecord, field by field.
    fEintragID = GetRecordInt32(record, ausl::kEintragID);
    fZahlungsart = GetRecordInt32(record, ausl::kZahlungsart);
    fEigenZusatz = GetScrambled(record, ausl::kEigenZusatz, 35);
    fEigenStrasse = GetScrambled(record, ausl::kEigenStrasse, 35);
    fEigenOrt = GetScrambled(record, ausl::kEigenOrt, 35);
    fKontoWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, ausl::kKontoWaehrung));
    fBankName = GetScrambled(record, ausl::kBankName, 55);
    fBankZusatz = GetScrambled(record, ausl::kBankZusatz, 35);
    fBankStrasse = GetScrambled(record, ausl::kBankStrasse, 35);
    fBankOrt = GetScrambled(record, ausl::kBankOrt, 35);
    fBankLand = GetScrambled(record, ausl::kBankLand, 3);
    fEntgeltKonto = GetScrambled(record, ausl::kEntgeltKonto, 43);
    fEntgeltBankID = GetRecordInt32(record, ausl::kEntgeltBankID);
    fEntgeltWaehrung = static_cast<WaehrungCode>(GetRecordInt32(record, ausl::kEntgeltWaehrung));
    fBankBIC = GetScrambled(record, ausl::kBankBIC, 11);
    fFirmennummer = GetRecordInt32(record, ausl::kFirmennummer);
    for (size_t i = 0; i < fWeisungsschluessel.size(); ++i)
        fWeisungsschluessel[i] = GetRecordInt32(record, ausl::kWeisungsschluessel + 4 * static_cast<int32_t>(i));
    fWeisungszusatz = GetScrambled(record, ausl::kWeisungszusatz, 25);
    fEntgeltregelung = GetRecordInt32(record, ausl::kEntgeltregelung);
    fReferenz = GetScrambled(record, ausl::kReferenz, 27);
    fAnsprechpartner = GetScrambled(record, ausl::kAnsprechpartner, 35);
    fZusatzcode = GetRecordInt32(record, ausl::kZusatzcode);
    fBundesland = GetRecordInt32(record, ausl::kBundesland);
    fOrdervermerk1 = GetScrambled(record, ausl::kOrdervermerk1, 35);
    fOrdervermerk2 = GetScrambled(record, ausl::kOrdervermerk2, 35);
}

void TAuslandExtension::WriteRecord(uint8_t* record) {
    using recordtext::PutScrambled;
    // Gives the bytes that no Put call below addresses, such as the first two, a fixed value
    // whatever the caller's buffer held.
    std::memset(record, 0, kAuslandExtensionRecordLength);
    TKontoeintrag* entry = fOwner;
    PutRecordInt32(record, ausl::kEintragID, fEintragID);
    // From here on the values come from the owner, not from the fields that ReadRecord fills. A
    // change made to those fields alone reaches the record only if the owner's getters return it.
    PutRecordInt32(record, ausl::kZahlungsart, entry->GetAuslandZahlungsart());
    PutScrambled(record, ausl::kEigenZusatz, 35, entry->GetAuslandEigenZusatz());
    PutScrambled(record, ausl::kEigenStrasse, 35, entry->GetAuslandEigenStrasse());
    PutScrambled(record, ausl::kEigenOrt, 35, entry->GetAuslandEigenOrt());
    PutRecordInt32(record, ausl::kKontoWaehrung, static_cast<int32_t>(entry->GetAuslandKontoWaehrung()));
    PutScrambled(record, ausl::kBankName, 55, entry->GetAuslandBankName());
    PutScrambled(record, ausl::kBankZusatz, 35, entry->GetAuslandBankZusatz());
    PutScrambled(record, ausl::kBankStrasse, 35, entry->GetAuslandBankStrasse());
    PutScrambled(record, ausl::kBankOrt, 35, entry->GetAuslandBankOrt());
    PutScrambled(record, ausl::kBankLand, 3, entry->GetAuslandBankLand());
    PutScrambled(record, ausl::kEntgeltKonto, 43, entry->GetAuslandEntgeltKonto());
    PutRecordInt32(record, ausl::kEntgeltBankID, entry->GetAuslandEntgeltBankID());
    PutRecordInt32(record, ausl::kEntgeltWaehrung, static_cast<int32_t>(entry->GetAuslandEntgeltWaehrung()));
    PutScrambled(record, ausl::kBankBIC, 11, entry->GetAuslandBankBIC());
    PutRecordInt32(record, ausl::kFirmennummer, entry->GetAuslandFirmennummer());
    // The entry numbers its keys from 1, the record from 0: key 4 goes to 362 + 4 * 3 = 374, the
    // slot ReadRecord loads into index 3.
    for (int16_t key = 1; key <= 4; ++key)
        PutRecordInt32(record, ausl::kWeisungsschluessel + 4 * (key - 1), entry->GetAuslandWeisungsschluessel(key));
    PutScrambled(record, ausl::kWeisungszusatz, 25, entry->GetAuslandWeisungszusatz());
    PutRecordInt32(record, ausl::kEntgeltregelung, entry->GetAuslandEntgeltregelung());
    PutScrambled(record, ausl::kReferenz, 27, entry->GetAuslandReferenz());
    PutScrambled(record, ausl::kAnsprechpartner, 35, entry->GetAuslandAnsprechpartner());
    PutRecordInt32(record, ausl::kZusatzcode, entry->GetAuslandZusatzcode());
    PutRecordInt32(record, ausl::kBundesland, entry->GetAuslandBundesland());
    PutScrambled(record, ausl::kOrdervermerk1, 35, entry->GetAuslandOrdervermerk(1));
    PutScrambled(record, ausl::kOrdervermerk2, 35, entry->GetAuslandOrdervermerk(2));
}

void TAuslandExtension::GetFieldTitle(int16_t field, std::string& text) {
    text.clear();
    // The upper bound is exclusive: 8001 + 28 = 8029 is the first number refused, and 8001 asks
    // for item 1. The text was cleared above, so a refused number cannot leave an earlier title
    // behind.
    if (field < kAuslandFirstField || field >= kAuslandFirstField + kAuslandFieldCount)
        return;
    text = res::GetIndString(kAuslandFieldTitles, static_cast<int16_t>(field - 8000));
}

void TAuslandExtension::CopyFrom(TAuslandExtension* other) {
    if (!other || other == this)
        return;
    // fOwner and fEintragID are left out on purpose of the copy: this object stays tied to its own
    // entry and its own record key.
    fKontoWaehrung = other->fKontoWaehrung;
    fOrdervermerk1 = other->fOrdervermerk1;
    fOrdervermerk2 = other->fOrdervermerk2;
    fZahlungsart = other->fZahlungsart;
    fEigenZusatz = other->fEigenZusatz;
    fEigenStrasse = other->fEigenStrasse;
    fEigenOrt = other->fEigenOrt;
    fBankName = CutText(other->fBankName, 54);
    fBankZusatz = other->fBankZusatz;
    fBankStrasse = other->fBankStrasse;
    fBankOrt = other->fBankOrt;
    fBankLand = CutText(other->fBankLand, 2);
    fEntgeltKonto = other->fEntgeltKonto;
    fEntgeltBankID = other->fEntgeltBankID;
    fEntgeltWaehrung = other->fEntgeltWaehrung;
    fBankBIC = CutText(other->fBankBIC, 10);
    fFirmennummer = other->fFirmennummer;
    fWeisungsschluessel = other->fWeisungsschluessel;
    fWeisungszusatz = other->fWeisungszusatz;
    fEntgeltregelung = other->fEntgeltregelung;
    fReferenz = other->fReferenz;
    fAnsprechpartner = other->fAnsprechpartner;
    fZusatzcode = other->fZusatzcode;
    fBundesland = other->fBundesland;
}
