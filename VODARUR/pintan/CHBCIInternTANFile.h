// PIN/TAN with the TAN lists kept in a file (procedure 33): the key file's
// machinery (encrypted under the user's password, replaced atomically, mode
// 0600, its place kept as key alias) holds the access and two TAN lists.
// A message that needs a TAN takes the next unused TAN of the first
// activated list and writes the file before the TAN leaves, so a TAN is
// never offered twice.
//
// Contents: "ZTL2", country code (4 bytes, big-endian), bank code and user
// id (length-prefixed), the two lists (CHBCITANListe::Append), then the
// contents' check value (AppendContentsCheck). A file whose bits changed is
// refused as damaged (-32536), as a key file is, and never taken with other
// TANs. Contents marked "ZTL1", written before the check value, end with
// the lists; they are read and written as "ZTL2" at the next save.
#pragma once

#include <array>

#include "CHBCIPINTANMedium.h"
#include "CHBCITANListe.h"
#include "CHBCITANListenMedium.h"

class CHBCIInternTANFile : public CHBCIPINTANMedium<CHBCIInternFile>, public CHBCITANListenMedium {
public:
    CHBCIInternTANFile(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                       int16_t procedure);
    ~CHBCIInternTANFile() override;

    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure);

    // TAN list 1 or 2 (opening the file); -32001 for another number.
    CHBCITANListe& GetTANListe(int32_t listNumber);
    // Replaces list 1 or 2 and writes the file.
    void SetTANListe(int32_t listNumber, const CHBCITANListe& list) override;
    // Empties list 1 or 2; emptying list 1 moves list 2 up. Writes the file.
    void ClearTANListe(int32_t listNumber) override;
    // The next unused TAN of the first activated list that has one, marked
    // used and written before it is handed out; -32518 when there is none.
    CSecureStr255_AC TakeNextTAN() override;
    CHBCITANListe ReadTANListe(int32_t listNumber) override { return GetTANListe(listNumber); }
    int32_t CountUnusedTANs() override { return CountOwnTANs(); }

    // CHBCIInternFile
    void WriteContents(CRandomAccessStream_AC& stream) override;
    void ReadContents(CRandomAccessStream_AC& stream) override;
    bool IsFileOfZugang() override;
    // The mark and the country code: the first cipher block of the file.
    std::string KnownContentsStart() override;
    bool AreContentsWhole(const HBCISecByteBlock& contents) override;
    bool GetStoredFileAlias(HBCISecByteBlock& alias) override;
    void SetNewAlias() override;

protected:
    CSecureStr255_AC ObtainTAN(CHBCINachricht& message) override;
    // The TAN of the index the bank names, from the list it names (or the
    // first activated one); -32518 when that TAN is not there or used.
    CSecureStr255_AC ObtainIndexedTAN(CHBCINachricht& message, const HBCITAN2SchrittVerfahren& verfahren,
                                      const HBCITAN2SchrittAntwort& antwort) override;
    // The number of the first activated list.
    CStr255_AC GetOwnTANListennummer() override;
    void ReturnTAN(const CSecureStr255_AC& tan) override;
    int32_t CountOwnTANs() const override;

private:
    static size_t ListSlot(int32_t listNumber);
    void ConsumeReservedTAN();
    // The activated list with that number (any activated list for an empty
    // number); null when there is none.
    CHBCITANListe* FindActivatedList(const CStr255_AC& number);

    std::array<CHBCITANListe, 2> fListen;
    // The access the opened file names.
    int32_t fFileCountryCode = 0;
    CStr255_AC fFileBankCode;
    CStr255_AC fFileUserID;
};

// The contents of a TAN file read from decrypted bytes, for the medium and
// its fuzz target: -32508 for bytes that are not such contents or whose
// check value does not match. Contents are always written with the check.
struct HBCITANFileContents {
    int32_t countryCode = 0;
    CStr255_AC bankCode;
    CStr255_AC userID;
    std::array<CHBCITANListe, 2> listen;
};
HBCITANFileContents ReadTANFileContents(const HBCISecByteBlock& bytes);
void AppendTANFileContents(const HBCITANFileContents& contents, HBCISecByteBlock& out);
