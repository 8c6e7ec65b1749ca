// Collective domestic orders: transfers (HKSUB), debits (HKSLA) and urgent
// transfers (HKDTE). The application adds single payments as internal
// items (IKSUB, IKSLS, IKDTE); the job gathers the items of one ordering
// account, name and date into one collector, which writes them as a DTAUS
// file into its binary data element.
#pragma once

#include <cstdint>
#include <vector>

#include "CHBCIBPDTransfer.h"
#include "CHBCIDTAWriter.h"
#include "CHBCISammlerAuftragDTA.h"
#include "CHBCITransfer.h"

class CHBCIJob;

// One payment of a collective order: the transfer data (all three flags)
// and the ordering name, which exists only for the DTAUS record. It is
// written as its C record and answers as its collector's business
// transaction.
class CHBCISammelTransfer : public CHBCITemplateSammelTransfer<CHBCITransfer>, public CHBCIDTAWriter {
public:
    CHBCISammelTransfer(CHBCIElement* parent, const char* segmentCode, int32_t segmentVersion,
                        const char* sammlerCode);
    CHBCISammelTransfer(const CHBCISammelTransfer& other);
    ~CHBCISammelTransfer() override;

    // The C record (not HBCI syntax).
    void Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const override;
    // The C record's size (see DTAUSPostenSize).
    int32_t GetApproxDataSize() const override;
    CStr255_AC GetGeschaeftsvorfallKennung() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    void SetAuftraggeberName(const unsigned char* name);
    // The execution date; 0 for none.
    vodarur::DMYLong GetAusfuehrungsDatum() const;
    // The record's fields, the purpose limited to the lines the record takes.
    DTAUSPosten GetDTAUSPosten() const;
    // The ordering account number (normalised), country and bank code.
    const CHBCIKontoVerbindungElement& GetAuftraggeberKonto() const { return fTransfer.GetEigenkonto(); }

    CHBCIDTAString fAuftraggeberName1;
    CHBCIDTAString fAuftraggeberName2;

private:
    const char* fSammlerCode;
};

#define HBCI_DECLARE_SAMMEL_POSTEN(Class, Code)                                                                  \
    class Class : public CHBCISammelTransfer {                                                                  \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_SAMMEL_POSTEN(CHBCISammelUeberweisung, "IKSUB");
HBCI_DECLARE_SAMMEL_POSTEN(CHBCISammelLastschrift, "IKSLS");
HBCI_DECLARE_SAMMEL_POSTEN(CHBCISammelEilUeberweisung, "IKDTE");

// The DTAUS collector: kind ('G' or 'L'), execution date and ordering name
// of its first item, the ordering account (written only where the segment
// has it) and the DTAUS data.
class CHBCIDTAUSSammlerAuftrag : public CHBCISammlerAuftragDTA, public CHBCIDTAWriter {
public:
    CHBCIDTAUSSammlerAuftrag(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                             int32_t segmentVersion, bool writesKonto, char art, const vodarur::DMYLong& ausfuehrungsDatum);
    CHBCIDTAUSSammlerAuftrag(const CHBCIDTAUSSammlerAuftrag& other);
    ~CHBCIDTAUSSammlerAuftrag() override;

    // The submitter reference of the A record: asked from the host (kind 13,
    // request kind 2) for the first item's ordering account while it is
    // empty; a refusal leaves it empty ("0000000000" in the record).
    CStr255_AC GetReferenzNummer() override;
    bool CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const override;
    // Fails with 100 for an item of another class.
    void InitFromEinzelPosten(CHBCIJob* job, CHBCIAuftragsSegment* firstItem) override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    int32_t GetHeaderSize() const override;
    int32_t GetTrailerSize() const override;
    // The A record; 100 without items or with a first item of another class.
    void WriteHeader(CRandomAccessStream_AC& stream) override;
    // The E record; 100 when an item is of another class.
    void WriteTrailer(CRandomAccessStream_AC& stream) override;
    CHBCISammlerBinaryElement& GetSammler() override { return fDaten; }

    // Totals for the TAN challenge: payee account numbers as numbers; the
    // DEM amounts when they sum to more than 0, else the others'; the first
    // item's currency ("EUR" without items). 100 for a foreign item.
    int64_t GetKontonummernSumme() const;
    double GetBetragsSumme() const;
    CStr255_AC GetWaehrung() const;

    char GetArt() const { return fArt; }
    const vodarur::DMYLong& GetAusfuehrungsDatum() const { return fAusfuehrungsDatum; }
    const CStr255_AC& GetAuftraggeberName() const { return fAuftraggeberName1; }

    CHBCISammlerBinaryElement fDaten;

protected:
    const CHBCISammelTransfer& PostenAt(int32_t index) const;
    std::vector<DTAUSPosten> AllPosten() const;

    char fArt;
    vodarur::DMYLong fAusfuehrungsDatum;
    CStr255_AC fAuftraggeberName1;

private:
    void AddMembers();
};

#define HBCI_DECLARE_DTAUS_SAMMLER(Class, Code)                                                                  \
    class Class : public CHBCIDTAUSSammlerAuftrag {                                                             \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_DTAUS_SAMMLER(CHBCISammlerUeberweisung, "HKSUB");
HBCI_DECLARE_DTAUS_SAMMLER(CHBCISammlerLastschrift, "HKSLA");
HBCI_DECLARE_DTAUS_SAMMLER(CHBCISammlerEilUeberweisung, "HKDTE");

// Parameter segments: maximum number of items, maximum purpose lines, text
// keys.
#define HBCI_DECLARE_SAMMEL_PARAMETER(Class, Code)                                                               \
    class Class : public CHBCIBPDSammelTransfer {                                                               \
    public:                                                                                                      \
        static constexpr const char* kSegmentCode = Code;                                                        \
        HBCI_DECLARE_SEGMENT_CLASS(Class);                                                                       \
    }

HBCI_DECLARE_SAMMEL_PARAMETER(CHBCIBPDSammelUeberweisung, "HISUBS");
HBCI_DECLARE_SAMMEL_PARAMETER(CHBCIBPDSammelLastschrift, "HISLAS");
HBCI_DECLARE_SAMMEL_PARAMETER(CHBCIBPDSammelEilUeberweisung, "HIDTES");

// Registers items, collectors and parameter segments and maps the item and
// collector codes to the parameter codes.
void RegisterSammelUebLastSegments();

// Kernel entries, answering as those of the single orders.
extern "C" {
int32_t HBCIAddSammelUeberweisungPosten(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                        int32_t ownCountry, const unsigned char* ownBankCode,
                                        const unsigned char* ownName, const unsigned char* ownSubAccount,
                                        const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                                        const unsigned char* payeeBankCode, const unsigned char* payeeName,
                                        double amount, const unsigned char* currency, const unsigned char* textKey,
                                        const unsigned char* textKeySupplement, const unsigned char* purposeText);
int32_t HBCIAddSammelLastschriftPosten(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                       int32_t ownCountry, const unsigned char* ownBankCode,
                                       const unsigned char* ownName, const unsigned char* ownSubAccount,
                                       const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                                       const unsigned char* payeeBankCode, const unsigned char* payeeName,
                                       double amount, const unsigned char* currency, const unsigned char* textKey,
                                       const unsigned char* textKeySupplement, const unsigned char* purposeText);
int32_t HBCIAddSammelEilUeberweisungPosten(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                           int32_t ownCountry, const unsigned char* ownBankCode,
                                           const unsigned char* ownName, const unsigned char* ownSubAccount,
                                           const unsigned char* payeeAccountNumber, int32_t payeeCountry,
                                           const unsigned char* payeeBankCode, const unsigned char* payeeName,
                                           double amount, const unsigned char* currency,
                                           const unsigned char* textKey, const unsigned char* textKeySupplement,
                                           const unsigned char* purposeText);
}
