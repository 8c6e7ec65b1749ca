// Key aliases: per bank access and medium family, which physical medium
// belongs to the access (the path of a key file, the reader and identity of
// a chip card). Each entry is an internal segment "ISAS"; the list keeps
// them in one encrypted internal list file of the kernel's data folder.
//
// File: one item per entry, record kind 10000 (a key chosen by the
// payload's length), item version 1, payload the entry in HBCI syntax.
// Items of another version are skipped. An item that does not parse as an
// "ISAS" entry is dropped; the user is told once (9000:6) and the list is
// written back without it at the next save. A file that cannot be read at
// all is moved aside under a new name before anything else is done, so the
// next save never replaces data it could not read.
#pragma once

#include "CHBCIKeyAliasAccess.h"

#include <cstdint>
#include <string>

#include "CFile_AC.h"
#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIInternFileList.h"
#include "CHBCISegment.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "TemplateList_AC.h"

// The entry's record version in the file.
inline constexpr int32_t kHBCISchluesselAliasItemVersion = 1;

// Texts of "HBCIText" the list uses.
namespace HBCIAliasText {
inline constexpr int16_t kAlertGroup = 9000;
inline constexpr int16_t kSaveFailed = 5;     // 9000:5
inline constexpr int16_t kDamagedItems = 6;   // 9000:6
inline constexpr int16_t kFileNameGroup = 9003;
inline constexpr int16_t kFileName = 6;       // 9003:6
} // namespace HBCIAliasText

// Whether reading left a syntax error anywhere in the element's tree: the
// stored records of this layer are taken only when they read cleanly.
bool HBCIElementTreeHasReadError(const CHBCIElement& element);

// "ISAS": bank, user id, alias kind (two digits), identity block.
class CHBCIInternSchluesselAliasSegment : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "ISAS";

    // Empty, for reading.
    explicit CHBCIInternSchluesselAliasSegment(int32_t segmentVersion = 1);
    // Version 1; the identity block is copied (null: none).
    CHBCIInternSchluesselAliasSegment(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                      const CStr255_AC& userID, int32_t aliasKind, const HBCISecByteBlock* identity);
    CHBCIInternSchluesselAliasSegment(const CHBCIInternSchluesselAliasSegment& other);
    ~CHBCIInternSchluesselAliasSegment() override;

    CHBCISegment* Clone() const override;
    // The elements' checks; an alias kind outside the valid kinds is
    // reported as 9210 (text 9002:1, empty parameter).
    bool IsValid(bool checkFlag) override;

    static bool IsValidAliasKind(int32_t aliasKind);

    int32_t GetCountryCode() const { return fBank.fCountryCode.GetValue(); }
    CKreditinstitutsCode GetBankCode() const { return fBank.GetKreditinstitutsCode(); }
    CStr255_AC GetUserID() const { return fUserID.GetValue(); }
    int32_t GetAliasKind() const { return fAliasKind.GetValue(); }
    void SetAliasKind(int32_t aliasKind) { fAliasKind.SetValue(aliasKind); }
    const HBCISecByteBlock* GetIdentity() const { return fIdentity.GetBlock(); }
    // Stores a copy; null clears.
    void SetIdentity(const HBCISecByteBlock* identity) { fIdentity.SetBlockCopy(identity); }

    CHBCIKreditInstitutElement fBank;
    CHBCIIdentifikation fUserID;
    CHBCINumber fAliasKind;
    CHBCIBinaryElement fIdentity;

private:
    void AddMembers();
};

class CHBCIInternSchluesselAliasList : public TemplateSortedRefAutoList_AC<CHBCIInternSchluesselAliasSegment> {
public:
    // The process-wide list, empty at first, freed at exit.
    static CHBCIInternSchluesselAliasList& GetInstance();

    CHBCIInternSchluesselAliasList();
    ~CHBCIInternSchluesselAliasList() override;

    // Alias kind, country code, bank code, user id.
    int16_t Compare(const CHBCIInternSchluesselAliasSegment* a,
                    const CHBCIInternSchluesselAliasSegment* b) const override;

    void SetFilePath(const std::string& path) { fFile.SetPath(path); }
    const CFile_AC& GetFile() const { return fFile; }

    // The entry of the key, owned by the list; null when none.
    CHBCIInternSchluesselAliasSegment* FindAlias(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                 const CStr255_AC& userID, int32_t aliasKind) const;
    CHBCIInternSchluesselAliasSegment* FindAliasForProcedure(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                             const CStr255_AC& userID, int32_t procedure) const;
    // Inserts the entry (the list takes a reference); marks the list changed.
    void AddAlias(CHBCIInternSchluesselAliasSegment* entry);
    // Removes the entry when present; marks the list changed in any case.
    void RemoveAlias(CHBCIInternSchluesselAliasSegment* entry);

    // Reads the file. Damaged items are dropped (one alert, the list marked
    // changed); a file that cannot be read at all is moved aside under a
    // unique name (one alert, changed). Answers 0 or the code of the last
    // failure.
    int32_t Load();
    // Writes the file (a new file renamed over the old one); refused with
    // the code of the failed move while an unreadable file could not be
    // moved aside. On failure the
    // host is alerted (9000:5), the changed flag stays set so that the next
    // flush tries again, and the code is answered.
    int32_t Save();

    bool IsChanged() const { return fChanged; }
    void SetChanged() { fChanged = true; }
    int32_t GetLastReadError() const { return fReadError; }
    // Where the last unreadable file was moved to; empty when none was.
    const std::string& GetSetAsidePath() const { return fSetAsidePath; }

    // What the internal list file asks of its owner.
    void WriteItem(CHBCIInternFileListItem& item, int32_t index);
    void ReadItem(CHBCIInternFileListItem& item);

private:
    void AlertFailure(int16_t textIndex, int32_t code) const;
    // Moves the unreadable file out of the way; answers 0 or an errno code.
    int32_t SetFileAside();

    CFile_AC fFile;
    bool fChanged = false;
    int32_t fReadError = 0;
    // Set when an unreadable file could not be moved aside: saving would
    // overwrite it, so Save answers this code until the next load.
    int32_t fSaveBlocked = 0;
    std::string fSetAsidePath;
};

// Parses one list item's payload as an "ISAS" entry: a new entry owned by
// the caller, or a thrown failure (-32003 for a payload that is not a whole
// valid entry). The parser the list file and its fuzz target share.
CHBCIInternSchluesselAliasSegment* ReadSchluesselAliasEntry(const HBCISecByteBlock& payload);

// The kernel's access to the process-wide list; the application installs
// it with SetHBCIKeyAliasAccess.
CHBCIKeyAliasAccess& GetSchluesselAliasAccess();
