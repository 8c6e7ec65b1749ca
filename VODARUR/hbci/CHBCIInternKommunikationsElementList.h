// Where a bank's server is: the TCP server address for HBCI with security
// media and the HTTPS address for PIN/TAN, plus the bank's data-centre code.
//
// The first source is the communication parameters (HIKOM) the bank sent
// in its own parameter data. Until those are stored, the address book that
// ships with the application is asked: internal list files (one per first
// digit of the bank code) whose records of version 200 carry one or more
// ISKOM segments, one per bank:
//   ISKOM:1:1+280:12030000+hbci.example.de+https?://banking.example.de/hbci+5'
// The kernel only reads the address book; nothing here rewrites it.
#pragma once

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

class CHBCIBPDSegment;

// Record version of the address book's items.
inline constexpr int32_t kHBCIKommunikationsItemVersion = 200;

// Communication services as the bank's parameters number them.
namespace HBCIKommunikationsDienst {
inline constexpr int32_t kTCP = 2;
inline constexpr int32_t kHTTPS = 3;
} // namespace HBCIKommunikationsDienst

// The address book's file name is the localized text 9003/10 (UTF-8).
namespace HBCIKommunikationsText {
inline constexpr int16_t kFileNameGroup = 9003;
inline constexpr int16_t kFileName = 10;
} // namespace HBCIKommunikationsText

// ISKOM: one bank's entry in the address book.
class CHBCIInternKommunikation : public CHBCISegment {
public:
    static constexpr const char* kSegmentCode = "ISKOM";
    // Data-centre codes run from 0 to 20.
    static constexpr int32_t kMaxRechenzentrum = 20;

    CHBCIInternKommunikation(CHBCIElement* parent, int32_t segmentVersion);
    // Copies all four elements.
    CHBCIInternKommunikation(const CHBCIInternKommunikation& other);
    CHBCIInternKommunikation& operator=(const CHBCIInternKommunikation&) = delete;
    ~CHBCIInternKommunikation() override;

    // A data-centre code of 21 or more is reported (9212, the code as
    // parameter, text 9002/5); then the segment's own checks. False when
    // either failed.
    bool IsValid(bool checkFlag) override;
    CHBCISegment* Clone() const override;

    // The factory the registry calls.
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    int32_t GetLaenderkennzeichen() const { return fKreditInstitut.fCountryCode.GetValue(); }
    CStr255_AC GetBankleitzahl() const { return fKreditInstitut.fBankCode.GetValue(); }
    CStr255_AC GetTCPAdresse() const { return fTCPAdresse.GetValue(); }
    CStr255_AC GetHTTPSAdresse() const { return fHTTPSAdresse.GetValue(); }
    // 0 when the record names none.
    int32_t GetRechenzentrum() const;

    CHBCIKreditInstitutElement fKreditInstitut;
    CHBCIString fTCPAdresse;
    CHBCIString fHTTPSAdresse;
    CHBCINumber fRechenzentrum;

private:
    void AddMembers();
};

// Registers ISKOM (segment version 1 from FinTS 3.0); called once by the
// kernel's initialisation.
void RegisterHBCIInternKommunikationSegments();

// The address-book entries found for one bank. Made on the stack for one
// lookup; holds one reference on each entry.
class CHBCIInternKommunikationsElementList : public TemplateRefAutoList_AC<CHBCIInternKommunikation> {
public:
    // The file is the class-wide address-book path with `suffix` appended
    // to its last component (none when `suffix` is 0). While no path is set
    // the list has no file and every read finds nothing.
    explicit CHBCIInternKommunikationsElementList(unsigned char suffix);
    CHBCIInternKommunikationsElementList(const CHBCIInternKommunikationsElementList&) = delete;
    CHBCIInternKommunikationsElementList& operator=(const CHBCIInternKommunikationsElementList&) = delete;
    ~CHBCIInternKommunikationsElementList() override;

    // The class-wide address-book path; set when the kernel is opened, read
    // by every list made afterwards. Safe to call from any thread.
    static void SetKommunikationsFilePath(const std::string& path);
    static std::string GetKommunikationsFilePath();

    // The bank whose entry a read looks for.
    void SetBank(int32_t countryCode, const CKreditinstitutsCode& bankCode);
    int32_t GetLaenderkennzeichen() const { return fLaenderkennzeichen; }
    const CKreditinstitutsCode& GetBankleitzahl() const { return fBankleitzahl; }
    const CFile_AC& GetFile() const { return fFile; }

    // Entry `index` (1-based) becomes the item's payload (its ISKOM segment
    // in wire form) with version 200. An index outside the list throws 100.
    void WriteItem(CHBCIInternFileListItem& item, int32_t index);
    // Items of another version are ignored. Reads the ISKOM segments of the
    // payload in order; the first for this list's country and bank code is
    // added to the list and the whole read is stopped by throwing 301.
    // Other segments are skipped. Data that end inside a segment throw 301
    // as well, which ends the read in the same way.
    void ReadItem(CHBCIInternFileListItem& item);

private:
    int32_t fLaenderkennzeichen = 0;
    CKreditinstitutsCode fBankleitzahl;
    CFile_AC fFile;
};

// Fills the list from its file for its bank: the entry in the last record
// that holds the bank. A missing, empty, damaged or undecryptable file, or
// any other kernel failure while reading, leaves the list with what it had
// found (normally nothing); such failures never reach the caller.
void ReadKommunikationFile(CHBCIInternKommunikationsElementList& list);

// The address of the communication service (2 TCP, 3 HTTPS) in the bank's
// stored parameter data, trying the registered HBCI versions in their
// order; the first non-empty address wins. Empty when none has one.
CStr255_AC GetBPDKommunikationsAdresse(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t service);
// The same from the parameter data of one HBCI version only.
CStr255_AC GetBPDKommunikationsAdresseForVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                 int32_t hbciVersion, int32_t service);

// The TCP server address / HTTPS address of a bank: from its parameter data
// when they name one, otherwise from the address book (the list is emptied
// and refilled). Empty when neither knows the bank.
CStr255_AC GetStoredTCPAddress(CHBCIInternKommunikationsElementList& list, int32_t countryCode,
                               const CKreditinstitutsCode& bankCode);
CStr255_AC GetStoredHTTPSAddress(CHBCIInternKommunikationsElementList& list, int32_t countryCode,
                                 const CKreditinstitutsCode& bankCode);
// The bank's data-centre code from the address book alone; 0 when the book
// does not know the bank or names no code. The code is not validated.
int32_t GetStoredDataCentre(CHBCIInternKommunikationsElementList& list, int32_t countryCode,
                            const CKreditinstitutsCode& bankCode);

// Reads the address of a service out of a bank's communication parameters
// segment. The unit that defines that segment installs it at kernel
// initialisation; until then stored parameter data yield no addresses and
// the address book answers. Answers the previous reader; null removes it.
using HBCIKommunikationsAdresseReader = CStr255_AC (*)(const CHBCIBPDSegment& kommunikation, int32_t service);
HBCIKommunikationsAdresseReader SetKommunikationsAdresseReader(HBCIKommunikationsAdresseReader reader);
