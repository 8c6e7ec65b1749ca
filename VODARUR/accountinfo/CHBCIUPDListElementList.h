// The user parameter data of every bank access the kernel has talked to:
// one entry per (country, bank code, user id, HBCI version) with the
// general UPD (HIUPA), the accounts (HIUPD), the two-step TAN data and the
// stored SEPA account connections. The store answers the dialog and the
// kernel through CHBCIUPDStore and is one of the kernel's stores
// (CHBCIKernelStore): read from the UPD file at open, written back when it
// changed.
//
// File: one internal-list-file record per entry, record kind 10000 (the
// template encrypts it with the installation's key material), version
// 65537, payload in HBCI syntax: HBCI version, country, bank code, then the
// HIUPA, IIUP2TAN and IIUPDSPA segments and one HIUPD per account. Records
// of version 12 and 65536 to 131071 are read; the stored UPD version is
// kept only when the lower 16 bits of the version are 1.
//
// Writing never rewrites the file in place, and a record that cannot be
// written fails the whole write: the old file stays and the store stays
// marked changed. A file with records that could not be read is kept
// beside the new one under another name before the first write replaces it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CFile_AC.h"
#include "CHBCIInternFileList.h"
#include "CHBCIUPD2SchrittTANVerfahren.h"
#include "CHBCIUPDAllgemein.h"
#include "CHBCIUPDKonto.h"
#include "CHBCIUPDStore.h"
#include "CKreditinstitutsCode.h"
#include "CStr255_AC.h"
#include "MRefCountable_AC.h"
#include "UHBCIKernel.h"
#include "UHBCITANMedien.h"

// Record versions of the UPD file.
inline constexpr int32_t kHBCIUPDRecordVersion = 65537;
inline constexpr int32_t kHBCIUPDOldRecordVersion = 12;

// Change levels reported to the host.
namespace HBCIUPDLevel {
inline constexpr int32_t kUnchanged = 0;
inline constexpr int32_t kNewAccess = 1;
inline constexpr int32_t kKontoChanged = 2;
inline constexpr int32_t kKontoAdded = 3;
inline constexpr int32_t kKontoRemoved = 4;
} // namespace HBCIUPDLevel

// Texts of "HBCIText" the store uses.
namespace HBCIUPDText {
inline constexpr int16_t kAlertGroup = 9000;
inline constexpr int16_t kReadFailed = 8;  // 9000:8
inline constexpr int16_t kWriteFailed = 9; // 9000:9
} // namespace HBCIUPDText

// The two-step TAN data of an entry as the dialog and the PIN/TAN media use
// them; IIUP2TAN is their form in the file. The media are kept twice in
// step: `medien` is the plain view the dialog reads and appends the media
// named in 3940 to, `gruppen` the full groups the bank listed; a plain
// entry past the groups gets its group (name, class, status) when the
// groups are next needed.
struct CHBCIUPD2SchrittTANDaten final : public CHBCIUPD2SchrittTANMedien {
    std::optional<CHBCIUPDRueckmeldung> rueckmeldung3920;
    std::vector<CHBCIUPDTANMedium> medien;
    int32_t medienVersion = CHBCIUPD2SchrittTANVerfahren::kDefaultMediumVersion;
    CStr255_AC texte[3];

    // Fills the segment (current version) from these data and back.
    void WriteTo(CHBCIUPD2SchrittTANVerfahren& segment) const;
    void ReadFrom(const CHBCIUPD2SchrittTANVerfahren& segment);

    // CHBCIUPD2SchrittTANMedien
    void SetTANMediaVersion(int32_t version) override;
    int32_t GetTANMediaVersion() const override { return medienVersion; }
    void AppendTANMedium(const CHBCITANMediumInfo& medium) override;
    int32_t GetTANMediumCount() const override { return static_cast<int32_t>(medien.size()); }
    const CHBCITANMediumInfo* GetTANMediumAt(int32_t index) const override;

private:
    // Brings `gruppen` in step with `medien`.
    void SyncGruppen() const;

    mutable std::vector<std::shared_ptr<CHBCITANMediumInfo>> gruppen;
};

class CHBCIUPDListElement {
public:
    // Keeps a copy of `hiupa` and takes the user id from it; 100 without.
    CHBCIUPDListElement(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                        const CHBCIUPDAllgemein* hiupa);
    // An entry without HIUPA: the probe of the questions.
    CHBCIUPDListElement(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                        int32_t hbciVersion);
    CHBCIUPDListElement(const CHBCIUPDListElement&) = delete;
    CHBCIUPDListElement& operator=(const CHBCIUPDListElement&) = delete;
    virtual ~CHBCIUPDListElement();

    // Country, bank code, user id (both byte-wise), HBCI version.
    static int Compare(const CHBCIUPDListElement& a, const CHBCIUPDListElement& b);

    // Replaces the HIUPA by a copy of `hiupa` and takes the user id from it;
    // 100 without.
    void SetUPDAllgemein(const CHBCIUPDAllgemein* hiupa);
    // Appends a copy of the account segment.
    void AddUPDKonto(const CHBCIUPDKonto& konto);
    void ClearUPDKonten() { fKonten.clear(); }
    CHBCIUPDKonto* FindUPDKonto(const CKontonummer& kontonummer, const CStr255_AC& unterkonto, int32_t countryCode,
                                const CKreditinstitutsCode& bankCode) const;
    // The HIUPA's description, two CRs, then per account its description
    // and two CRs.
    std::string GetUPDText() const;

    // The change level of the received accounts against the stored ones;
    // `mustRequest` tells whether the SEPA connections must be fetched anew.
    virtual int32_t CompareUPDKonten(std::span<const CHBCIUPDKonto* const> received, bool& mustRequest) const;
    // Some account of the list allows "HKSPA".
    virtual bool AllowsSepaKontoverbindung(std::span<const CHBCIUPDKonto* const> konten) const;

    int32_t GetApproxDataSize() const;
    void WritePayload(CRandomAccessStream_AC& stream) const;

    int32_t GetCountryCode() const { return fCountryCode; }
    const CKreditinstitutsCode& GetBankCode() const { return fBankCode; }
    const CStr255_AC& GetUserID() const { return fUserID; }
    int32_t GetHBCIVersion() const { return fHBCIVersion; }
    void SetHBCIVersion(int32_t version) { fHBCIVersion = version; }
    CHBCIUPDAllgemein* GetUPDAllgemein() const { return fAllgemein.Get(); }
    const std::vector<CRefCountingPtr_AC<CHBCIUPDKonto>>& GetUPDKonten() const { return fKonten; }
    CHBCIUPD2SchrittTANDaten& GetZweiSchrittDaten() { return fZweiSchritt; }
    const CHBCIUPD2SchrittTANDaten& GetZweiSchrittDaten() const { return fZweiSchritt; }
    CHBCIInternUPDSepaKontoverbindungen& GetSepaKontoverbindungen() { return *fSepa.Get(); }
    const CHBCIInternUPDSepaKontoverbindungen& GetSepaKontoverbindungen() const { return *fSepa.Get(); }

private:
    CRefCountingPtr_AC<CHBCIUPDAllgemein> fAllgemein;
    int32_t fCountryCode;
    CKreditinstitutsCode fBankCode;
    CStr255_AC fUserID;
    std::vector<CRefCountingPtr_AC<CHBCIUPDKonto>> fKonten;
    CHBCIUPD2SchrittTANDaten fZweiSchritt;
    CRefCountingPtr_AC<CHBCIInternUPDSepaKontoverbindungen> fSepa;
    int32_t fHBCIVersion;
};

// Parses one record's payload into a new entry: 100 when the HIUPA, the
// IIUP2TAN or the IIUPDSPA is missing or out of place; other failures of
// the data pass on. The UPD version is set to 0 unless the lower 16 bits of
// `recordVersion` are 1. The parser the store and its fuzz target share.
std::unique_ptr<CHBCIUPDListElement> ReadUPDEntry(const HBCISecByteBlock& payload, int32_t recordVersion);

class CHBCIUPDListElementList : public CHBCIUPDStore, public CHBCIKernelStore {
public:
    // The process-wide store, empty at first.
    static CHBCIUPDListElementList& GetInstance();
    // Installs the process-wide store as the kernel's UPD store and file
    // store.
    static void Install();

    CHBCIUPDListElementList();
    ~CHBCIUPDListElementList() override;

    // The questions: the entry of the access, or null / 0 / empty.
    CHBCIUPDListElement* FindElement(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                     const CStr255_AC& userID, int32_t hbciVersion) const;
    CHBCIUPDListElement* FindElement(const CHBCIUPDZugang& zugang) const;
    void RemoveElement(const CHBCIUPDZugang& zugang) override;
    CHBCIUPDKonto* FindUPDKonto(const CKontonummer& kontonummer, const CStr255_AC& unterkonto,
                                int32_t kontoCountry, const CKreditinstitutsCode& kontoBankCode,
                                const CHBCIUPDZugang& zugang) const;
    CHBCIUPDAllgemein* FindUPDAllgemein(const CHBCIUPDZugang& zugang) const;
    CHBCIUPD2SchrittTANDaten* FindUPD2SchrittTANVerfahren(const CHBCIUPDZugang& zugang) const;
    CHBCIInternUPDSepaKontoverbindungen* FindSepaKontoverbindungen(const CHBCIUPDZugang& zugang) const;
    // Inserts the entry in key order (an entry of the same key is replaced).
    CHBCIUPDListElement& Insert(std::unique_ptr<CHBCIUPDListElement> entry);
    int32_t GetCount() const { return static_cast<int32_t>(fEntries.size()); }
    CHBCIUPDListElement& At(int32_t index) const { return *fEntries.at(static_cast<std::size_t>(index - 1)); }
    void RemoveAll() { fEntries.clear(); }

    // CHBCIUPDStore
    int32_t GetUPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          int32_t hbciVersion) const override;
    bool HasElement(const CHBCIUPDZugang& zugang) const override;
    void AddElement(const CHBCIUPDZugang& zugang, const CHBCIUPDAllgemein& hiupa) override;
    void SetUPDAllgemein(const CHBCIUPDZugang& zugang, const CHBCIUPDAllgemein& hiupa) override;
    int32_t CompareKonten(const CHBCIUPDZugang& zugang, std::span<CHBCISegment* const> konten,
                          bool& changed) override;
    void ClearKonten(const CHBCIUPDZugang& zugang) override;
    void AddKonto(const CHBCIUPDZugang& zugang, CHBCISegment& konto) override;
    void MarkChanged(const CHBCIUPDZugang& zugang) override;
    const CHBCIUPDRueckmeldung* GetRueckmeldung3920(const CHBCIUPDZugang& zugang) const override;
    void SetRueckmeldung3920(const CHBCIUPDZugang& zugang, const CHBCIUPDRueckmeldung& rueckmeldung) override;
    std::vector<CHBCIUPDTANMedium>* FindUPD2SchrittTANMedien(const CHBCIUPDZugang& zugang) override;
    void SetChanged() override { fChanged = true; }
    bool GetUPDDaten(const CHBCIUPDZugang& zugang, CHBCIUPDDaten& daten) const override;
    std::string GetUPDText(const CHBCIUPDZugang& zugang) const override;
    void SetUPDVersion(const CHBCIUPDZugang& zugang, int32_t version) override;

    // CHBCIKernelStore
    void SetFilePath(const std::string& path) override { fFile.SetPath(path); }
    // ReadUPDs; answers the code of the last failure (0 when none).
    int32_t Load() override;
    bool IsChanged() const override { return fChanged; }
    // WriteUPDs; answers 0 or the failure's code.
    int32_t Save() override;

    // Reads the file: records that fail are dropped and alerted once
    // (9000:8); the store is then marked changed and the file is kept aside
    // at the next write.
    int32_t ReadUPDs();
    // Writes the file; a failure is alerted (9000:9) and leaves the store
    // marked changed.
    int32_t WriteUPDs();

    const CFile_AC& GetFile() const { return fFile; }
    int32_t GetReadError() const { return fReadError; }
    // Where the unreadable file was kept; empty when none was.
    const std::string& GetSetAsidePath() const { return fSetAsidePath; }

    // What the internal list file asks of its owner.
    void WriteItem(CHBCIInternFileListItem& item, int32_t index);
    void ReadItem(CHBCIInternFileListItem& item);

private:
    std::vector<std::unique_ptr<CHBCIUPDListElement>>::const_iterator LowerBound(
        const CHBCIUPDListElement& probe) const;
    void Alert(int16_t textIndex, int32_t code) const;
    // Keeps the file that could not be read wholly beside it; 0 or a code.
    int32_t SetUnreadableFileAside();

    std::vector<std::unique_ptr<CHBCIUPDListElement>> fEntries;
    CFile_AC fFile;
    bool fChanged = false;
    int32_t fReadError = 0;
    // The file on disk holds records this store could not read.
    bool fKeepFileAside = false;
    std::string fSetAsidePath;
};
