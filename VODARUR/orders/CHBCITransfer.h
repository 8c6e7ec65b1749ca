// The payment data every domestic order carries: ordering and payee
// account, payee name in two parts, amount, text key with supplement,
// purpose lines and, in some versions, a date and a long text. The block is
// one group (CHBCITransferElement) inside the abstract order segment
// CHBCITransfer and the abstract answer segment CHBCIAntwortTransfer.
// Orders are checked before sending against the bank's parameters (text
// keys) and the user's parameters (permitted transactions, signatures,
// limits); stock answers are recognised by IsSameTransfer.
#pragma once

#include <cstdint>
#include <string>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCISegment.h"
#include "CHBCIVerwendungszweck.h"

class CHBCIJob;
class CHBCIBPDTransfer;
class CHBCIBPDGeschaeftsVorfall;

// Codes and texts (group 9002) of the order checks.
namespace HBCITransferErr {
inline constexpr int32_t kNotAllowed = 3900;
inline constexpr int16_t kTextTextschluessel = 18;      // text key not in the bank's list
inline constexpr int16_t kTextZweiSignaturen = 19;      // the account needs more than one signature
inline constexpr int16_t kTextNichtErlaubt = 20;        // transaction not listed for the account
inline constexpr int16_t kTextNichtErlaubtGesperrt = 21; // not listed, and unlisted ones are barred
inline constexpr int16_t kTextLimit = 22;               // amount above the limit
} // namespace HBCITransferErr

// Purpose lines when the bank's parameters say nothing.
inline constexpr int16_t kHBCIDefaultVerwendungszweckzeilen = 2;

using CHBCIDTAVerwendungszweck = CHBCIVerwendungszweck<CHBCIDTAString>;

// Which elements the transfer data of a segment version carry.
struct HBCITransferForm {
    bool withUnterkonto = false; // both accounts carry a sub-account feature
    bool withDatum = false;      // the optional date is a member
    bool withLangtext = false;   // the optional long text is a member
};

class CHBCITransferElement : public CHBCIMVEElement, public CHBCIAuftragsSegmentEigenkontoNational {
public:
    CHBCITransferElement(CHBCIElement* parent, const HBCITransferForm& form);
    // Copies every member and rebuilds the member list from the flags.
    CHBCITransferElement(const CHBCITransferElement& other);
    CHBCITransferElement& operator=(const CHBCITransferElement&) = delete;
    ~CHBCITransferElement() override;

    // Whether the two blocks name the same payment (names and purpose
    // compared tolerantly); `exact` whether they are literally equal too.
    bool IsSameTransfer(const CHBCITransferElement& other, bool& exact) const;

    bool HasDatum() const { return fWithDatum != 0; }
    bool HasLangtext() const { return fWithLangtext != 0; }

    CHBCIKontoVerbindungElement fEmpfaengerKonto;
    CHBCIDTAString fName1;
    CHBCIDTAString fName2;
    CHBCIBetragElement fBetrag;
    CHBCINumberString fTextschluessel;
    CHBCINumberString fTextschluesselErgaenzung;
    CHBCIDTAVerwendungszweck fVerwendungszweck;
    CHBCIDate fDatum;
    CHBCIString fLangtext;

private:
    void AddMembers();

    uint8_t fWithDatum;
    uint8_t fWithLangtext;
};

// Splits a name of up to 255 characters into two name elements of 27: the
// first 27 into name 1; the next ones into name 2 only when they are not
// all blanks (name 2 keeps its value otherwise).
void SplitDTAName(const unsigned char* name, CHBCIDTAString& name1, CHBCIDTAString& name2);

// Ordering account, payee account, payee name and amount fields as the
// kernel entries set them: the account number without separators, the bank
// code normalised, the sub-account feature only where the account has one.
void SetKontoVerbindung(CHBCIKontoVerbindungElement& konto, const unsigned char* kontonummer, int32_t countryCode,
                        const unsigned char* bankCode, const unsigned char* unterkonto);

class CHBCITransfer : public CHBCIAuftragsSegment, public CHBCIAuftragsSegmentEigenkontoNationalBase {
public:
    CHBCITransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                  int32_t segmentVersion, const HBCITransferForm& form);
    CHBCITransfer(const CHBCITransfer& other);
    ~CHBCITransfer() override;

    // The element checks; with `full` on an available segment also the
    // bank's text keys and the user's permissions and limits, each failure
    // filed as 3900. Invalid when any of them failed.
    bool IsValid(bool full) override;

    CHBCIKontoVerbindungElement& GetEigenkonto() override { return fTransfer.GetEigenkonto(); }
    const CHBCIKontoVerbindungElement& GetEigenkonto() const override { return fTransfer.GetEigenkonto(); }

    void SetEmpfaengerName(const unsigned char* name);
    // Replaces the purpose lines by `text` (CR separates lines), at most
    // GetMaxVerwendungszweckzeilen lines; more are reported as 3030.
    void SetVerwendungszweck(const char* text);
    // The bank's maximum for this order's business transaction and
    // version; 2 without job or parameters.
    int16_t GetMaxVerwendungszweckzeilen() const;
    // Whether the bank lists the order's text key; otherwise 3900 (9002:18)
    // is filed on the segment.
    bool IsTextschluesselAllowed();
    // Whether the full check asks IsTextschluesselAllowed; true. Deletions
    // answer false: their parameters list no text keys, and the held order
    // was checked when it was given.
    virtual bool ChecksTextschluessel() const;

    CHBCITransferElement fTransfer;

private:
    // The user-parameter checks (permission, signatures, limit).
    bool CheckUPD();
};

// Whether two account groups hold literally the same four values.
bool IsLiterallySameKonto(const CHBCIKontoVerbindungElement& a, const CHBCIKontoVerbindungElement& b);
// Payee name 1 directly followed by name 2, cut at 255 characters.
CStr255_AC JoinedDTAName(const CHBCIDTAString& name1, const CHBCIDTAString& name2);

// The job bank's parameter segment for an order code (through the store's
// order-code map) in its highest version; null without job, bank access or
// parameters.
CHBCIBPDGeschaeftsVorfall* FindBPDParameterForJob(const CHBCIJob* job, const CStr255_AC& orderCode);
// The job bank's parameter segment for an order code in the given segment
// version; null without job, bank access or such a segment.
CHBCIBPDGeschaeftsVorfall* FindBPDParameterForJobVersion(const CHBCIJob* job, const CStr255_AC& orderCode,
                                                         int32_t version);
// The same through the store's choice between the CORE and COR1 forms of
// dated SEPA direct debits: the parameter segment or null, and in `sendCode`
// the order code to send (`orderCode` without job or bank access).
CHBCIBPDGeschaeftsVorfall* FindMappedBPDParameterForJob(const CHBCIJob* job, const CStr255_AC& orderCode,
                                                        CStr255_AC& sendCode);
// The bank's purpose-line maximum for a business transaction and version of
// a job; 2 without job or a transfer parameter segment.
int16_t GetMaxVerwendungszweckzeilenForJob(const CHBCIJob* job, const CStr255_AC& code, int32_t version);
// The job bank's parameter segment for the code and version as transfer
// parameters; null when any step is missing.
const CHBCIBPDTransfer* FindTransferParameter(const CHBCIJob* job, const CStr255_AC& code, int32_t version);

class CHBCIAntwortTransfer : public CHBCIAntwortSegment {
public:
    CHBCIAntwortTransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                         int32_t segmentVersion, const HBCITransferForm& form);
    CHBCIAntwortTransfer(const CHBCIAntwortTransfer& other);
    ~CHBCIAntwortTransfer() override;

    void SetVerwendungszweck(const char* text, int16_t maxLines);
    bool IsSameTransfer(const CHBCIAntwortTransfer& other, bool& exact) const;

    CHBCITransferElement fTransfer;
};

// The members every concrete order or parameter class of a family shares:
// construction for a segment version, the factory the registry calls and
// the copy the job makes.
#define HBCI_DECLARE_SEGMENT_CLASS(Class)                                                                        \
    Class(int32_t segmentVersion, CHBCIElement* parent);                                                         \
    Class(const Class& other);                                                                                   \
    ~Class() override;                                                                                           \
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);                                   \
    CHBCISegment* Clone() const override

#define HBCI_DEFINE_SEGMENT_FACTORY(Class)                                                                       \
    Class::~Class() = default;                                                                                   \
    CHBCISegment* Class::Create(int32_t segmentVersion, CHBCIElement* parent)                                    \
    {                                                                                                            \
        return new Class(segmentVersion, parent);                                                                \
    }                                                                                                            \
    CHBCISegment* Class::Clone() const                                                                           \
    {                                                                                                            \
        return new Class(*this);                                                                                 \
    }

// A member class that only names its code for the base's constructor
// (parent, code, segment version).
#define HBCI_DEFINE_CODE_SUBCLASS(Class, Base)                                                                   \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent) : Base(parent, kSegmentCode, segmentVersion) {}   \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// Construction, factory and copy of an answer that carries only the bank's
// order identification.
#define HBCI_DEFINE_AUFTRAGS_ID_ANSWER(Class)                                                                    \
    Class::Class(int32_t segmentVersion, CHBCIElement* parent)                                                   \
        : CHBCIAntwortAuftragIdentifikation(parent, HBCISyntax::kSegmentEnd, HBCIElementArgs::kMandatory,        \
                                            kSegmentCode, segmentVersion)                                        \
    {                                                                                                            \
    }                                                                                                            \
    Class::Class(const Class& other) = default;                                                                  \
    HBCI_DEFINE_SEGMENT_FACTORY(Class)

// Removes leading and trailing blanks in place.
void TrimBlanks(std::string& text);
// Removes every trailing `c` in place.
void TrimTrailing(std::string& text, char c);
