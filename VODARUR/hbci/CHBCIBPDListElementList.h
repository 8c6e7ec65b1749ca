// The bank parameter data store: per bank and HBCI version the parameter
// data the bank sent in its last dialog initialisation answer, kept in one
// encrypted internal list file in the kernel's data folder. Every part of
// the kernel that must know what a bank allows asks this store: jobs for the
// parameter segment of their business transaction, the dialog
// initialisation for the stored BPD version, the security media for the
// bank's procedures and certificate parameters.
//
// The store is used from one thread at a time (the kernel entries on the
// main thread, jobs on their dialog thread while the main thread waits), so
// it has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "CFile_AC.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIInternFileList.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "CStream_AC.h"
#include "TemplateList_AC.h"

// No entry with an HIBPA exists for the bank in any registered version.
inline constexpr int32_t kHBCIErrBPDNotAvailable = -32503;
// None of the registered HBCI versions is confirmed by the bank's BPD.
inline constexpr int32_t kHBCIErrNoSupportedHBCIVersion = -32514;

// Version numbers of stored entries: format family 1 in the high 16 bits,
// the format version in the low ones. Version 12 is the family's format 0.
inline constexpr int32_t kHBCIBPDItemVersion = 0x10002;
inline constexpr int32_t kHBCIBPDItemVersionOld = 12;
inline constexpr int32_t kHBCIBPDItemFamilyFirst = 0x10000;
inline constexpr int32_t kHBCIBPDItemFamilyLast = 0x1FFFF;

// Texts of "HBCIText" the store shows.
namespace HBCIBPDText {
inline constexpr int16_t kAlertGroup = 9000;
inline constexpr int16_t kLoadFailed = 3;  // 9000/3, "^0" = error text
inline constexpr int16_t kSaveFailed = 4;  // 9000/4, "^0" = error text
inline constexpr int16_t kMessageGroup = 9001;
inline constexpr int16_t kPartlyRejected = 1; // 9001/1
inline constexpr int16_t kFileNameGroup = 9003;
inline constexpr int16_t kFileName = 4;     // 9003/4, the store file's name
} // namespace HBCIBPDText

// One bank's BPD for one HBCI version. Holds one reference on every segment
// it points to or lists and is the owner of each.
class CHBCIBPDListElement {
public:
    CHBCIBPDListElement();
    CHBCIBPDListElement(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                        int32_t hbciVersionInUse);
    CHBCIBPDListElement(const CHBCIBPDListElement&) = delete;
    CHBCIBPDListElement& operator=(const CHBCIBPDListElement&) = delete;
    virtual ~CHBCIBPDListElement();

    // Drops every segment (parameter segments first), clearing their owner.
    void Clear();

    // Each setter does nothing for the segment already set; otherwise the
    // old segment loses its owner and its reference, the new one (null
    // allowed) is retained and owned.
    void SetAllgemein(CHBCIBPDAllgemein* segment);
    void SetKommunikation(CHBCIBPDSegment* segment);
    void SetSicherheitsverfahren(CHBCIBPDSicherheitsverfahren* segment);
    void SetKomprimierungsverfahren(CHBCIBPDKomprimierungsverfahren* segment);
    CHBCIBPDAllgemein* GetAllgemein() const { return fAllgemein; }
    // The communication parameters (HIKOM); their class belongs to the
    // account information services, which cast the segment.
    CHBCIBPDSegment* GetKommunikation() const { return fKommunikation; }
    CHBCIBPDSicherheitsverfahren* GetSicherheitsverfahren() const { return fSicherheitsverfahren; }
    CHBCIBPDKomprimierungsverfahren* GetKomprimierungsverfahren() const { return fKomprimierungsverfahren; }

    // Sorted insert; retains the segment and becomes its owner. Null does
    // nothing.
    void AddGeschaeftsVorfall(CHBCIBPDGeschaeftsVorfall* segment);
    // The highest segment version of that parameter code; null when none.
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfall(const CStr255_AC& parameterCode) const;
    // The highest version not above `segmentVersion`; null when none.
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfallUpToVersion(const CStr255_AC& parameterCode,
                                                               int32_t segmentVersion) const;
    // Exactly that version; null when none.
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfallVersion(const CStr255_AC& parameterCode,
                                                           int32_t segmentVersion) const;
    const CHBCIBPDGeschaeftsVorfallSortedAutoList& GetGeschaeftsVorfaelle() const { return fGeschaeftsVorfaelle; }

    // The descriptions of HIBPA, HIKOM, HISHV, HIKPV and every parameter
    // segment, each followed by two carriage returns.
    std::string GetText() const;
    // 52 plus the approximate size of every held segment.
    int32_t GetApproxDataSize() const;

    // Writes country code, bank code, HBCI version and version in use as
    // '+' data elements, then every held segment whole (HIBPA, HIKOM, HISHV,
    // HIKPV, the parameter segments in order). Failures of the stream or of
    // a segment pass.
    void WriteTo(CRandomAccessStream_AC& stream) const;
    // Reads what WriteTo wrote, from the stream's position to its end, into
    // this (empty) entry. Segments whose code and version are not registered
    // are skipped. The first segment may be the HIBPA; HIKOM, HISHV and
    // HIKPV are taken in that order when they come; every later parameter
    // segment goes to the parameter list; other segments are dropped.
    // A missing or malformed number or bank code throws -32003; the data
    // ending inside a segment throws 301.
    void ReadFrom(CRandomAccessStream_AC& stream);

    int32_t GetCountryCode() const { return fCountryCode; }
    const CKreditinstitutsCode& GetBankCode() const { return fBankCode; }
    int32_t GetHBCIVersion() const { return fHBCIVersion; }
    int32_t GetHBCIVersionInUse() const { return fHBCIVersionInUse; }
    void SetHBCIVersionInUse(int32_t version) { fHBCIVersionInUse = version; }

private:
    template <class S>
    void Attach(S*& slot, S* segment);

    int32_t fCountryCode = 0;
    CKreditinstitutsCode fBankCode;
    int32_t fHBCIVersion = 0;
    int32_t fHBCIVersionInUse = 0;
    CHBCIBPDAllgemein* fAllgemein = nullptr;
    CHBCIBPDSegment* fKommunikation = nullptr;
    CHBCIBPDSicherheitsverfahren* fSicherheitsverfahren = nullptr;
    CHBCIBPDKomprimierungsverfahren* fKomprimierungsverfahren = nullptr;
    CHBCIBPDGeschaeftsVorfallSortedAutoList fGeschaeftsVorfaelle;
};

// The store: entries sorted by country code, bank code (byte-wise) and HBCI
// version; it owns and deletes them.
class CHBCIBPDListElementList : public TemplateAutoSortedList_AC<CHBCIBPDListElement> {
public:
    // The process-wide store, created on first use and destroyed at exit
    // without being written.
    static CHBCIBPDListElementList& GetInstance();

    // An empty store without file path (tools and tests make their own).
    CHBCIBPDListElementList();
    ~CHBCIBPDListElementList() override;

    int16_t Compare(const CHBCIBPDListElement* a, const CHBCIBPDListElement* b) const override;

    // The store file. Setting a path names another file: a failed load of
    // the previous file no longer blocks saving.
    const CFile_AC& GetFile() const { return fFile; }
    void SetFilePath(const std::string& path);

    // Maps an order code to its parameter segment code (a string that lives
    // for the whole run); a later registration of the same code wins.
    void RegisterGeschaeftsVorfallCode(const CStr255_AC& orderCode, const char* parameterCode);
    // The parameter code of an order code; null when it is not registered.
    const char* GetParameterCode(const CStr255_AC& orderCode) const;
    // Forgets every order code (the kernel's stop).
    void RemoveAllGeschaeftsVorfallCodes() { fJobCodes.clear(); }

    CHBCIBPDListElement* FindBank(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                  int32_t hbciVersion) const;
    // Removes and deletes the entry, if any; does not mark the store changed.
    void RemoveBank(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion);
    // The HIBPA's BPD version; 0 without entry or HIBPA.
    int32_t GetBPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion) const;
    // 220 without entry.
    int32_t GetHBCIVersionInUse(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                int32_t hbciVersion) const;
    // Sets it on the entry or inserts an entry without segments; marks the
    // store changed.
    void SetHBCIVersionInUse(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                             int32_t versionInUse);
    // Whether the bank's HIBPA lists `hbciVersion`: the entry of that version
    // decides when it has an HIBPA, otherwise the first entry with an HIBPA
    // among the registered versions. Throws -32503 when there is none.
    bool IsHBCIVersionSupported(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                int32_t hbciVersion) const;
    // The first registered version that IsHBCIVersionSupported confirms;
    // throws -32514 when none is.
    int32_t FindSupportedHBCIVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode) const;

    CHBCIBPDAllgemein* GetBPDAllgemein(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                       int32_t hbciVersion) const;
    CHBCIBPDSegment* GetBPDKommunikation(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                         int32_t hbciVersion) const;
    CHBCIBPDSicherheitsverfahren* GetBPDSicherheitsverfahren(int32_t countryCode,
                                                             const CKreditinstitutsCode& bankCode,
                                                             int32_t hbciVersion) const;
    bool HasBPDSicherheitsverfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                    int32_t hbciVersion) const;
    // The entry's text; empty without entry.
    std::string GetBPDText(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion) const;

    // Parameter segment lookups. The order-code forms map the code first;
    // an unregistered order code gives null. Results carry no added
    // reference: a caller that keeps one retains it.
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfallForJob(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                           int32_t hbciVersion, const CStr255_AC& orderCode) const;
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfall(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                     int32_t hbciVersion, const CStr255_AC& parameterCode) const;
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfallForJobUpToVersion(int32_t countryCode,
                                                                      const CKreditinstitutsCode& bankCode,
                                                                      int32_t hbciVersion,
                                                                      const CStr255_AC& orderCode,
                                                                      int32_t segmentVersion) const;
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfallForJobVersion(int32_t countryCode,
                                                                  const CKreditinstitutsCode& bankCode,
                                                                  int32_t hbciVersion, const CStr255_AC& orderCode,
                                                                  int32_t segmentVersion) const;
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfallVersion(int32_t countryCode,
                                                            const CKreditinstitutsCode& bankCode,
                                                            int32_t hbciVersion, const CStr255_AC& parameterCode,
                                                            int32_t segmentVersion) const;
    // The choice between the CORE and COR1 forms of SEPA direct debits (see
    // CHBCIBPDMapping): the parameter segment or null, and in `sendCode` the
    // order code to send.
    CHBCIBPDGeschaeftsVorfall* FindGeschaeftsVorfallMapped(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                           int32_t hbciVersion, const CStr255_AC& orderCode,
                                                           CStr255_AC& sendCode) const;

    // Replaces a bank's BPD with those of a dialog initialisation answer.
    // `hibpa` must have been accepted (execution status 1), else nothing is
    // stored. The entry of (country, bank code, version) is cleared or made
    // (version in use: the version capped at 300), the HIBPA attached and the
    // store marked changed; of `segments` (the answer's other segments)
    // HIKOM, HISHV, HIKPV and every parameter segment are taken when their
    // execution status is 1, others are ignored. When the HIBPA or any of
    // these was refused, the user is told (9001/1, for `userID`). Answers
    // whether everything was taken.
    bool ReplaceBPD(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                    const CStr255_AC& userID, CHBCIBPDAllgemein* hibpa, std::span<CHBCISegment* const> segments);

    // Reads the store file (the entries it holds replace those in memory). A
    // missing file is an empty store. When the file or one of its entries
    // cannot be read the host is alerted (9000/3), the entries read stay,
    // and the failure is remembered: Save refuses to write over that file
    // until a later load succeeds, the path changes or ReplaceStoreFile is
    // called. Answers 0 or the failure's code.
    int32_t Load();
    // Writes the whole store over its file (a new file renamed over the old
    // one, so the old file stays whole on failure). Answers 0 and clears the
    // changed flag; on failure alerts the host (9000/4), keeps the flag so
    // that the next save retries, and answers the code. After a failed load
    // nothing is written and the load's code is answered.
    int32_t Save();
    // The host's decision to give up the unreadable contents of a file whose
    // load failed: forgets the failure and saves.
    int32_t ReplaceStoreFile();

    bool IsChanged() const { return fChanged; }
    void SetChanged() { fChanged = true; }
    // The code of the last failed load; 0 when saving is allowed.
    int32_t GetLoadFailure() const { return fLoadFailure; }

    // What the internal list file asks of its owner.
    void WriteItem(CHBCIInternFileListItem& item, int32_t index);
    void ReadItem(CHBCIInternFileListItem& item);

private:
    void AlertStoreFailure(int16_t textIndex, int32_t code) const;

    CFile_AC fFile;
    std::map<std::string, const char*> fJobCodes;
    bool fChanged = false;
    int32_t fReadError = 0;
    int32_t fLoadFailure = 0;
};

// Appends a version to the process-wide list of registered HBCI versions
// (the kernel registers 300, 220, 210, 201 in that order of preference); a
// version already registered is not added twice.
void RegisterHBCIVersion(int32_t hbciVersion);
// The registered versions in registration order.
const CLongintList_AC& GetRegisteredHBCIVersions();
// Forgets every registered version (the kernel's stop).
void ResetRegisteredHBCIVersions();
