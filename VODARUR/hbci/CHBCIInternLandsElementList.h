// The kernel's country table: ISO 3166 codes, German names, the SEPA, EEA
// and foreign-transfer flags, the date from which a SEPA payment into a
// country needs no BIC, and the length of a country's SEPA creditor
// identifier. Read once at kernel open from the country file that ships
// with the application (the shared-data folder, file name text 9003:7);
// the kernel never writes it.
//
// The country file is an internal list file (CHBCIInternFileList.h): only
// records of version 100 numbered 10000 to 10099 carry entries, their
// payload one or more ILAND segments, two-key triple-DES encrypted with a
// key derived from the file's own key material (index = number mod 100).
// That material is public data shipped with the file, in the file beside
// it whose name adds kHBCILandKeyMaterialSuffix; it is neither a constant
// of the program nor the installation's secret material, so a country file
// can be rebuilt without touching any installation. Records of another
// version are skipped; records numbered outside the range give nothing.
//
//   ILAND:1:1+DE+DEU+276+Deutschland+DE+EUR+280+J+N+J+J+J+N+20140201'
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "CFile_AC.h"
#include "CHBCIBaseElements.h"
#include "CHBCIInternFileList.h"
#include "CHBCISegment.h"
#include "CStr255_AC.h"
#include "DMYLong.h"
#include "HBCISecByteBlock.h"
#include "TemplateList_AC.h"

// The record version that carries country entries.
inline constexpr int32_t kHBCILandItemVersion = 100;
// Appended to the country file's path: the file with its key material.
inline constexpr const char* kHBCILandKeyMaterialSuffix = ".schluessel";
inline constexpr uint32_t kHBCILandKeyMaterialLength = 172;

// ILAND: one country.
class CHBCIInternLand : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "ILAND";

    CHBCIInternLand(CHBCIElement* parent, int32_t segmentVersion);
    // Copies all fourteen elements.
    CHBCIInternLand(const CHBCIInternLand& other);
    CHBCIInternLand& operator=(const CHBCIInternLand&) = delete;
    ~CHBCIInternLand() override;

    CHBCISegment* Clone() const override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // Characters of the SEPA creditor identifier for the entry's numeric
    // code; 0 for a country without a known length.
    virtual int32_t GetGlaeubigerIdLaenge() const;

    CStr255_AC GetKuerzel() const { return fKuerzel.GetValue(); }
    CStr255_AC GetKuerzel3() const { return fKuerzel3.GetValue(); }
    int32_t GetNummer() const { return fNummer.GetValue(); }
    CStr255_AC GetName() const { return fName.GetValue(); }
    CStr255_AC GetKurztext() const { return fKurztext.GetValue(); }
    CStr255_AC GetWaehrung() const { return fWaehrung.GetValue(); }
    bool IsAktiv() const { return fFlag1.GetValue() == 'J'; }
    bool IsFlag2Set() const { return fFlag2.GetValue() == 'J'; }
    bool IsFlag3Set() const { return fFlag3.GetValue() == 'J'; }
    bool IsFlag5Set() const { return fFlag5.GetValue() == 'J'; }
    // The null date when the entry has none.
    vodarur::DMYLong GetDatum() const;

    CHBCIString fKuerzel;
    CHBCIString fKuerzel3;
    CHBCINumber fNummer;
    CHBCIString fName;
    CHBCIString fKurztext;
    CHBCIWaehrungsCode fWaehrung;
    CHBCINumber fZweiteNummer;
    CHBCIYesNoChar fFlag1;
    CHBCIYesNoChar fFlag2;
    CHBCIYesNoChar fFlag3;
    CHBCIYesNoChar fFlag4;
    CHBCIYesNoChar fFlag5;
    CHBCIYesNoChar fFlag6;
    CHBCIDate fDatum;

private:
    void AddMembers();
};

// The creditor-identifier length of an ISO 3166 numeric code (0: unknown).
int32_t HBCIGlaeubigerIdLaenge(int32_t numericCode);

// Registers ILAND, segment version 1, for every HBCI version.
void RegisterLandSegments();

// The one table, sorted by name (byte order, equal names all kept); holds
// one reference on each entry.
class CHBCIInternLandsElementList : public TemplateSortedRefAutoList_AC<CHBCIInternLand> {
public:
    static CHBCIInternLandsElementList& GetInstance();

    CHBCIInternLandsElementList() = default;
    CHBCIInternLandsElementList(const CHBCIInternLandsElementList&) = delete;
    CHBCIInternLandsElementList& operator=(const CHBCIInternLandsElementList&) = delete;
    ~CHBCIInternLandsElementList() override;

    void SetFilePath(const std::string& path) { fFile.SetPath(path); }
    const CFile_AC& GetFile() const { return fFile; }

    int16_t Compare(const CHBCIInternLand* a, const CHBCIInternLand* b) const override;

    // The first entry in name order with this alpha-2 code (exact bytes);
    // with `activeOnly` inactive entries are passed over. Null when none.
    CHBCIInternLand* FindLand(const CStr255_AC& code, bool activeOnly = false) const;
    // The entry with exactly this name (binary search); null when none.
    CHBCIInternLand* FindLandByName(const CStr255_AC& name) const;
    // The first entry in name order with this numeric code.
    CHBCIInternLand* FindLandByNummer(int32_t number, bool activeOnly = false) const;

    // The list-file owner's side: the table is never written through its
    // file list, so WriteItem throws 100. ReadItem is ReadFileItem.
    void WriteItem(CHBCIInternFileListItem& item, int32_t index);
    void ReadItem(CHBCIInternFileListItem& item) { ReadFileItem(item); }
    // A decrypted record: other versions are ignored; otherwise every
    // segment of the payload must be an ILAND (anything else throws 100)
    // and is inserted at its sorted place. Unknown segments are skipped.
    void ReadFileItem(CHBCIInternFileListItem& item);

private:
    CFile_AC fFile;
};

// Reads the table's file into the table: records in file order, each
// decrypted with the file's key material, then ReadFileItem. Never fails:
// a missing file or key material changes nothing, a failure ends the load
// and keeps what was inserted before it.
void LoadLandTable(CHBCIInternLandsElementList& table);

// The name of the active entry with this numeric code, for the description
// of a country-code data element; "" when there is none.
CStr255_AC HBCILandNameForNummer(int32_t numericCode);

// One record of a country file as the build tool and tests write it.
struct HBCILandFileRecord {
    int32_t number = 10000;
    int32_t version = kHBCILandItemVersion;
    std::string plainPayload; // ILAND segments in wire form
};
// The country file's bytes: each record's payload encrypted with the key
// of its number when that lies in 10000..10099, written as is otherwise.
HBCISecByteBlock BuildLandFile(std::span<const HBCILandFileRecord> records, const HBCISecByteBlock& keyMaterial);
// One entry in the wire form of its segment.
std::string WriteLandSegment(const CHBCIInternLand& land);

// The lookups of the application and the kernel. Short strings cross as
// length-prefixed bytes (out buffers of 256 bytes), dates as DMYLong's
// packed long. All but GetLandKuerzel answer their neutral value (0, false,
// no date, "") while the kernel is not started; none of them throws.
extern "C" {
int32_t GetLandNummer(const unsigned char* code);
void GetLandName(const unsigned char* code, unsigned char* name);
bool IsLandFlag2Set(const unsigned char* code);
bool IsLandFlag3Set(const unsigned char* code);
bool IsLandFlag5Set(const unsigned char* code);
int32_t GetLandDatum(const unsigned char* code);
int16_t GetLandAnzahl();
void GetLandNameByIndex(int16_t index, bool withCode, unsigned char* text);
void GetLandKurztext(const unsigned char* name, unsigned char* text);
void GetLandKuerzel(int32_t number, unsigned char* code);
}
