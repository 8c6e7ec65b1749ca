// Turnovers as ISO 20022 camt.052 account reports: the queries for a period
// (HKCAZ) and for turnovers not yet fetched (HKCAN), their answers (HICAZ,
// HICAN), which carry the documents, and the bank's parameters (HICAZS,
// HICANS), which list the camt formats it offers. Only camt.052.001.02 is
// asked for and read.
//
// The documents are read by the camt layer above this one: it installs a
// reader factory here (SetHBCICamtDocumentReaderFactory), and the answers
// hand each document to the reader it makes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIVerwendungszweck.h"
#include "HBCIKernelWiring.h"
#include "UHBCIBookingItemKontoabfrage.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UHBCIUmsatzAbfrage.h"

class CHBCIBookingDaysCreator;
class CHBCIBookingItemsList;

// The one camt version the kernel asks for and reads.
inline constexpr std::string_view kHBCICamtFormatVersion = "052.001.02";

// Reads camt.052 documents into booking items.
class CHBCICamtDocumentReader {
public:
    virtual ~CHBCICamtDocumentReader() = default;
    // Adds the entries of one document to `items`, grouped by account; the
    // answer segment is the context. Failures of the document pass out as
    // kernel failures.
    virtual void ReadDocument(CHBCISegment& context, std::span<const uint8_t> document,
                              CHBCIBookingItemsList& items) = 0;
};

// Makes the reader for a format name (the answer's descriptor) with the
// bank's booking-days creator; null when it reads no such format.
using HBCICamtDocumentReaderFactory = std::unique_ptr<CHBCICamtDocumentReader> (*)(std::string_view formatName,
                                                                                   CHBCIBookingDaysCreator& creator);
// Installs the factory (null removes it) and answers the previous one.
HBCICamtDocumentReaderFactory SetHBCICamtDocumentReaderFactory(HBCICamtDocumentReaderFactory factory);
// The reader for `formatName`: none for a name without "052.001.02" or
// while no factory is installed.
std::unique_ptr<CHBCICamtDocumentReader> NewCamtDocumentReader(std::string_view formatName,
                                                               CHBCIBookingDaysCreator& creator);

// ---- queries

class CHBCIBaseSepaKontoabfrage : public CHBCIAufsetzSegment, public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCIBaseSepaKontoabfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                              int32_t memberCapacity);
    CHBCIBaseSepaKontoabfrage(const CHBCIBaseSepaKontoabfrage& other);
    ~CHBCIBaseSepaKontoabfrage() override;

    // Appends every camt.052.001.02 format the bank offers for this query
    // in exactly its version (none when the bank's parameters lack it).
    void FillFormate(CHBCIJob& job);
    int32_t GetFormatCount() const { return fFormate.GetList().GetCount(); }

    CHBCIMVEBaseElementList<CHBCIText> fFormate;
    CHBCIYesNoChar fAlleKonten;
};

class CHBCISepaKontoabfrageZeitraum : public CHBCIBaseSepaKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HKCAZ";
    CHBCISepaKontoabfrageZeitraum(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISepaKontoabfrageZeitraum(const CHBCISepaKontoabfrageZeitraum& other);
    ~CHBCISepaKontoabfrageZeitraum() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CHBCIDate fVonDatum;
    CHBCIDate fBisDatum;
};

class CHBCISepaKontoabfrageNeue : public CHBCIBaseSepaKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HKCAN";
    CHBCISepaKontoabfrageNeue(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISepaKontoabfrageNeue(const CHBCISepaKontoabfrageNeue& other);
    ~CHBCISepaKontoabfrageNeue() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;
};

// ---- answers

class CHBCIBaseAntwortSepaKontoabfrage : public CHBCIAntwortBookingItemKontoabfrage,
                                         public CHBCISegmentEigenkontoInternational {
public:
    CHBCIBaseAntwortSepaKontoabfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCIBaseAntwortSepaKontoabfrage(const CHBCIBaseAntwortSepaKontoabfrage& other);
    ~CHBCIBaseAntwortSepaKontoabfrage() override;

    // Every booked document, in order, through the reader of the answer's
    // descriptor; 100 when there is none for it.
    void AddBookedItems(CHBCIBookingItemsList& accounts, CHBCIBookingDaysCreator& creator) override;
    // The unbooked document, when there is one.
    void AddPendingItems(CHBCIBookingItemsList& accounts, CHBCIBookingDaysCreator& creator) override;
    bool UsesGenericItems() override { return false; }
    // The data-centre code of the job's bank, asked once (0 without job).
    int16_t GetDataCentreCode() override;

    CHBCIText fFormat;
    CHBCIMVEBaseElementList<CHBCIBinaryElement> fGebucht;
    CHBCIBinaryElement fNichtGebucht;

private:
    void ReadDocuments(std::span<const CHBCIBinaryElement* const> documents, CHBCIBookingItemsList& accounts,
                       CHBCIBookingDaysCreator& creator);

    int32_t fDataCentre = -1;
};

class CHBCIAntwortSepaKontoabfrageZeitraum : public CHBCIBaseAntwortSepaKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HICAZ";
    CHBCIAntwortSepaKontoabfrageZeitraum(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIAntwortSepaKontoabfrageZeitraum(const CHBCIAntwortSepaKontoabfrageZeitraum& other);
    ~CHBCIAntwortSepaKontoabfrageZeitraum() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

class CHBCIAntwortSepaKontoabfrageNeue : public CHBCIBaseAntwortSepaKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HICAN";
    CHBCIAntwortSepaKontoabfrageNeue(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIAntwortSepaKontoabfrageNeue(const CHBCIAntwortSepaKontoabfrageNeue& other);
    ~CHBCIAntwortSepaKontoabfrageNeue() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

// ---- bank parameters

class CHBCIBPDBaseSepaKontoabfrage : public CHBCIBPDBaseKontoabfrage {
public:
    CHBCIBPDBaseSepaKontoabfrage(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion);
    CHBCIBPDBaseSepaKontoabfrage(const CHBCIBPDBaseSepaKontoabfrage& other);
    ~CHBCIBPDBaseSepaKontoabfrage() override;

    // Appends every supported format containing "052.001.02", in the
    // bank's order.
    void CopySupportedFormats(std::vector<CStr255_AC>& target) const;
    // The first supported format containing "052.001.02"; null when none.
    const CHBCIText* GetSupportedFormat() const;
    // A new text "camt.052.001.02", owned by the caller.
    static std::unique_ptr<CHBCIText> NewDefaultFormat();

    CHBCISepaDatenformatList fFormate;
};

class CHBCIBPDSepaKontoabfrageZeitraum : public CHBCIBPDBaseSepaKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HICAZS";
    CHBCIBPDSepaKontoabfrageZeitraum(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDSepaKontoabfrageZeitraum(const CHBCIBPDSepaKontoabfrageZeitraum& other);
    ~CHBCIBPDSepaKontoabfrageZeitraum() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

class CHBCIBPDSepaKontoabfrageNeue : public CHBCIBPDBaseSepaKontoabfrage {
public:
    static constexpr const char* kSegmentCode = "HICANS";
    CHBCIBPDSepaKontoabfrageNeue(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDSepaKontoabfrageNeue(const CHBCIBPDSepaKontoabfrageNeue& other);
    ~CHBCIBPDSepaKontoabfrageNeue() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

// Registers the six segments in version 1 for HBCI 300 and maps HKCAZ and
// HKCAN to their parameters.
void RegisterSepaKontoabfrageSegments();

extern "C" {
// Adds an HKCAZ (dates of 0 are left out) or an HKCAN for the account to
// the job. 0; 100 for a null job; the code of another kernel failure.
int32_t HBCIAddSepaUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* kontonummer, int32_t countryCode,
                                 const unsigned char* bankCode, const unsigned char* unterkonto, int32_t vonDatum,
                                 int32_t bisDatum, uint8_t alleKonten);
int32_t HBCIAddSepaNeueUmsatzAbfrage(CHBCIJob* job, void* refCon, const unsigned char* kontonummer,
                                     int32_t countryCode, const unsigned char* bankCode,
                                     const unsigned char* unterkonto, uint8_t alleKonten);
}
