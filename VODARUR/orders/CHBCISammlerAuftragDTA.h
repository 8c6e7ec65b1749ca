// Collector orders whose items travel as one binary payload: the national
// collector with its ordering account, the collector of fixed-record files
// (DTAUS, DTAZV) that writes header, items and trailer into its payload
// when it is prepared, the behaviour every item inherits from the item
// template, and the summary of a dated collective order in stock answers.
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCISegment.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "UHBCISepaAuftrag.h"

// What every item of a collector inherits: it travels in a collector, and a
// return-message parameter names it by its 1-based position there (an
// empty parameter reads as 0).
template <class Base>
class CHBCITemplateSammelTransfer : public Base {
public:
    using Base::Base;

    bool MustCreateSammler() const override { return true; }
    bool IsEinzelPostenInSammlerForRueckmeldungsParameter(const CStr255_AC& parameter) const override
    {
        const CHBCIElement* parent = this->GetParent();
        const CHBCISammlerAuftrag* sammler = parent != nullptr ? parent->GetSammlerAuftrag() : nullptr;
        if (sammler == nullptr)
            return false;
        return CPascalStr_AC::ToLong(parameter) == sammler->GetEinzelPostenIndex(this);
    }
};

// A collector with an ordering account, kept and compared in every version
// and written only where the segment has it (`writesKonto`). The subclass
// adds the account to its elements when it is written.
class CHBCISammlerAuftragNational : public CHBCISammlerAuftrag, public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCISammlerAuftragNational(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                                int32_t segmentVersion, int32_t memberCapacity, bool writesKonto, bool nationalOnly);
    CHBCISammlerAuftragNational(const CHBCISammlerAuftragNational& other);
    ~CHBCISammlerAuftragNational() override;

    bool WritesKonto() const { return fWritesKonto; }
    // Sets the kept (and, where written, the written) ordering account.
    void SetEigenkonto(const TKontoverbindungRec& konto);

protected:
    bool fWritesKonto;
};

// A collector whose payload is a fixed-record file.
class CHBCISammlerAuftragDTA : public CHBCISammlerAuftragNational {
public:
    CHBCISammlerAuftragDTA(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                           int32_t segmentVersion, int32_t memberCapacity, bool writesKonto);
    // nationalOnly false: the own account has IBAN and BIC as well.
    CHBCISammlerAuftragDTA(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                           int32_t segmentVersion, int32_t memberCapacity, bool writesKonto, bool nationalOnly);
    // Keeps the creation date; the reference is asked again.
    CHBCISammlerAuftragDTA(const CHBCISammlerAuftragDTA& other);
    ~CHBCISammlerAuftragDTA() override;

    // Header, each item's record in order and trailer into a byte stream,
    // whose bytes become the payload; no items give an empty payload.
    void BuildSammlerData() override;
    // Header + trailer + 13 for the payload's length prefix.
    int32_t GetHeaderTrailerSize() const override;

    virtual int32_t GetHeaderSize() const = 0;
    virtual int32_t GetTrailerSize() const = 0;
    virtual void WriteHeader(CRandomAccessStream_AC& stream) = 0;
    virtual void WriteTrailer(CRandomAccessStream_AC& stream) = 0;
    virtual CHBCISammlerBinaryElement& GetSammler() = 0;

    const vodarur::DMYLong& GetErstellungsDatum() const { return fErstellungsDatum; }
    void SetErstellungsDatum(const vodarur::DMYLong& date) { fErstellungsDatum = date; }

protected:
    vodarur::DMYLong fErstellungsDatum;
    CStr255_AC fReferenz;
};

// One dated collective order in a stock answer: not an element itself; the
// answer segment adds the four members to its own list (AddTo).
class CHBCIBestandSammelTerminElement {
public:
    // anzahlDigits: 5, or 6 in the SEPA stock answers.
    CHBCIBestandSammelTerminElement(CHBCIElement* parent, int32_t anzahlDigits = 5);
    CHBCIBestandSammelTerminElement(const CHBCIBestandSammelTerminElement& other, CHBCIElement* parent);
    CHBCIBestandSammelTerminElement(const CHBCIBestandSammelTerminElement&) = delete;
    // Copies both dates, the number and the amount.
    CHBCIBestandSammelTerminElement& operator=(const CHBCIBestandSammelTerminElement& other);
    virtual ~CHBCIBestandSammelTerminElement();

    void AddTo(CHBCIMVEElement& segment);
    // Same numbers of items, dates, amount values and currencies; `same`
    // gets the answer too.
    bool IsSame(const CHBCIBestandSammelTerminElement& other, bool& same) const;

    CHBCIDate fDatum1;
    CHBCIDate fDatum2;
    CHBCINumber fAnzahl;
    CHBCIBetragElement fSumme;
};
