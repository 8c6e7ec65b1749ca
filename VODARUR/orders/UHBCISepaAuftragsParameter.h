// The bank parameters of SEPA orders: the classes every SEPA order's
// parameter segment derives from, with the answers the orders ask of them
// (pain format, structured purpose, default schema file, supported formats,
// purpose length, purpose codes, single booking), and the direct-debit lead
// times in their old and new forms with the calculators that pick the
// entry for a debit. Most answers come from the bank's HISPAS, which a
// parameter segment reaches through the bank entry it is attached to.
//
// Also the kernel entries that ask these questions for the application.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CHBCIBPDTransfer.h"
#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"
#include "CHBCISepaLastschriftWahl.h"
#include "UHBCISepaKontoverbindungAnfordern.h"

// The purpose of a SEPA order: one line of 140 characters, less what the
// bank reserves.
inline constexpr int16_t kHBCISepaVerwendungszweckLaenge = 140;

// ---- pain formats and purpose codes (mix-ins)

// A parameter segment's own list of supported pain formats (0 to 9). The
// segment adds the list to its parameter group where its layout has it.
class CHBCISepaPainFormate {
public:
    explicit CHBCISepaPainFormate(CHBCIElement* parent);
    // The copy's list is parented to `parent` (the copy's parameter group).
    CHBCISepaPainFormate(const CHBCISepaPainFormate& other, CHBCIElement* parent);
    CHBCISepaPainFormate(const CHBCISepaPainFormate&) = delete;
    CHBCISepaPainFormate& operator=(const CHBCISepaPainFormate&) = delete;
    virtual ~CHBCISepaPainFormate();

    CHBCISepaDatenformatList fPainFormate;
};

// Adds the allowed purpose codes (0 to 999 codes of up to 99 characters,
// separated by ';').
class CHBCISepaPurposeCodesAndPainFormat : public CHBCISepaPainFormate {
public:
    explicit CHBCISepaPurposeCodesAndPainFormat(CHBCIElement* parent);
    CHBCISepaPurposeCodesAndPainFormat(const CHBCISepaPurposeCodesAndPainFormat& other, CHBCIElement* parent);
    ~CHBCISepaPurposeCodesAndPainFormat() override;

    // True when the list is empty, else only for a code listed exactly
    // (letter case counts).
    virtual bool IsPurposeCodeAllowed(const CStr255_AC& code) const;

    CHBCISemikolonElementList<CHBCIString> fPurposeCodes;
};

// ---- the parameter classes

// What the SEPA parameter classes share, for the kind of their orders
// (credit transfers or direct debits). Not a base class: the classes derive
// from different parameter bases and each answers through these.
namespace HBCISepaParameterRules {
// The bank's HISPAS, reached through the entry the segment is attached to.
const CHBCIBPDSepaKontoverbindungAnfordern* FindHISPAS(const CHBCIBPDSegment& segment);
// The segment's own format list when it has one that is not empty.
const CHBCISepaDatenformatList* OwnFormate(const CHBCIBPDSegment& segment);
const CHBCIText* GetPainFormat(const CHBCIBPDSegment& segment, bool ueberweisung);
bool IsStrukturierterVerwendungszweckErlaubt(const CHBCIBPDSegment& segment);
std::unique_ptr<CHBCIText> GetDefaultSchemaFile(bool ueberweisung);
void CopyPainFormate(const CHBCIBPDSegment& segment, bool ueberweisung, std::vector<CStr255_AC>& formats);
// 140, less HISPAS's reserved characters when it names them.
int16_t GetMaxCharsPerVerwendungszweckzeile(const CHBCIBPDSegment& segment);
// Direct debits only: HISPAS lists pain.008.001.02.
bool IsPain00800102Supported(const CHBCIBPDSegment& segment, bool ueberweisung);
} // namespace HBCISepaParameterRules

#define HBCI_DECLARE_SEPA_PARAMETER_RULES                                                                        \
    const CHBCIText* GetPainFormat() const override;                                                             \
    bool IsStrukturierterVerwendungszweckErlaubt() const override;                                               \
    std::unique_ptr<CHBCIText> GetDefaultSchemaFile() const override;                                            \
    void CopyPainFormate(std::vector<CStr255_AC>& formats) const override;                                       \
    bool IsUeberweisung() const                                                                                  \
    {                                                                                                            \
        return fUeberweisung;                                                                                    \
    }

class CHBCIBPDSepaGeschaeftsVorfall : public CHBCIBPDGeschaeftsVorfall {
public:
    CHBCIBPDSepaGeschaeftsVorfall(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                                  int32_t segmentVersion, bool withSicherheitsklasse, int32_t parameterCapacity,
                                  bool ueberweisung);
    CHBCIBPDSepaGeschaeftsVorfall(const CHBCIBPDSepaGeschaeftsVorfall& other);
    ~CHBCIBPDSepaGeschaeftsVorfall() override;

    HBCI_DECLARE_SEPA_PARAMETER_RULES

protected:
    bool fUeberweisung;
};

// Base of the single-order parameter segments: one purpose line of 140
// characters.
class CHBCIBPDSepaEinzelTransfer : public CHBCIBPDTransfer {
public:
    CHBCIBPDSepaEinzelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                               int32_t segmentVersion, bool withSicherheitsklasse, int32_t parameterCapacity,
                               bool ueberweisung);
    CHBCIBPDSepaEinzelTransfer(const CHBCIBPDSepaEinzelTransfer& other);
    ~CHBCIBPDSepaEinzelTransfer() override;

    HBCI_DECLARE_SEPA_PARAMETER_RULES
    int16_t GetMaxCharsPerVerwendungszweckzeile() const override;
    virtual bool IsPain00800102Supported() const;

protected:
    bool fUeberweisung;
};

// Adds the allowed purpose codes and the own pain formats; the concrete
// classes put them, in this order, into their parameter group.
class CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat : public CHBCIBPDSepaEinzelTransfer,
                                                                public CHBCISepaPurposeCodesAndPainFormat {
public:
    CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(CHBCIElement* parent, int32_t elementType,
                                                            int32_t status, const char* segmentCode,
                                                            int32_t segmentVersion, bool withSicherheitsklasse,
                                                            bool ueberweisung);
    CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat(
        const CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat& other);
    ~CHBCIBPDSepaEinzelTransferWithPurposeCodesAndPainFormat() override;

protected:
    // Purpose codes, then pain formats, into the parameter group.
    void AddPurposeCodesAndPainFormate();
};

// Base of the collective-order parameter segments: besides the item limit,
// whether the control sum is required and whether single booking may be
// asked for; one purpose line of 140 characters.
class CHBCIBPDSepaSammelTransfer : public CHBCIBPDSammelTransfer {
public:
    CHBCIBPDSepaSammelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                               int32_t segmentVersion, bool withSicherheitsklasse, int32_t parameterCapacity,
                               bool ueberweisung);
    CHBCIBPDSepaSammelTransfer(const CHBCIBPDSepaSammelTransfer& other);
    ~CHBCIBPDSepaSammelTransfer() override;

    HBCI_DECLARE_SEPA_PARAMETER_RULES
    int16_t GetMaxCharsPerVerwendungszweckzeile() const override;
    virtual bool IsPain00800102Supported() const;
    bool IsEinzelbuchungErlaubt() const;

    CHBCIYesNoChar fSummenfeldBenoetigt;
    CHBCIYesNoChar fEinzelbuchungErlaubt;

protected:
    // Item maximum, sum field required, single booking allowed.
    void AddSammelParameterMembers();

    bool fUeberweisung;
};

// ---- direct-debit lead times

// Sequence types of an order and debit types (codes of the application).
namespace HBCISepaSequenceType {
inline constexpr int16_t kFRST = 1;
inline constexpr int16_t kRCUR = 2;
inline constexpr int16_t kFNAL = 3;
inline constexpr int16_t kOOFF = 4;
} // namespace HBCISepaSequenceType

// A score that rules an entry out.
inline constexpr int32_t kHBCIVorlaufzeitNoMatch = -10000;

// The old form (segment version 1): minimum and maximum days for RCUR and
// FNAL, then for FRST and OOFF.
class CHBCIMinMaxSepaLastschriftVorlaufzeit : public CHBCIMinMaxVorlaufzeit {
public:
    explicit CHBCIMinMaxSepaLastschriftVorlaufzeit(CHBCIElement* parent);
    CHBCIMinMaxSepaLastschriftVorlaufzeit(const CHBCIMinMaxSepaLastschriftVorlaufzeit& other, CHBCIElement* parent);
    ~CHBCIMinMaxSepaLastschriftVorlaufzeit() override;

    // Sequence types 2 and 3 take numbers 1 and 2, every other one 3 and 4.
    void GetVorlaufzeiten(int16_t sequenceType, int32_t& minDays, int32_t& maxDays) const;
    // The four numbers in wire order, into `group`.
    void AddTo(CHBCIMVEElement& group);

    CHBCINumber fMinVorlaufzeitFRST;
    CHBCINumber fMaxVorlaufzeitFRST;
};

// One entry of the new form: sequence code (0 any, 1 RCUR/FNAL, 2 FRST/OOFF)
// and days. The concrete entries add the members in their wire order.
class CHBCISepaLastschriftSequenceVorlaufzeit : public CHBCIMVEElement {
public:
    CHBCISepaLastschriftSequenceVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISepaLastschriftSequenceVorlaufzeit(const CHBCISepaLastschriftSequenceVorlaufzeit& other);
    ~CHBCISepaLastschriftSequenceVorlaufzeit() override;

    // 10 for the entry's own sequence code, 1 for "any", else no match; the
    // debit type is not looked at.
    virtual int32_t Match(int32_t lastschriftType, int16_t sequenceType) const;
    int32_t GetTage() const { return fTage.GetValue(); }

    CHBCINumber fSequenceCode;
    CHBCINumber fTage;

protected:
    int32_t SequenceScore(int16_t sequenceType) const;
};

// Adds the debit-type code (0 CORE, 1 COR1, 2 both) in front.
class CHBCISepaLastschriftTypeSequenceVorlaufzeit : public CHBCISepaLastschriftSequenceVorlaufzeit {
public:
    CHBCISepaLastschriftTypeSequenceVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISepaLastschriftTypeSequenceVorlaufzeit(const CHBCISepaLastschriftTypeSequenceVorlaufzeit& other);
    ~CHBCISepaLastschriftTypeSequenceVorlaufzeit() override;

    // The sequence score plus 1000 for the exact scheme, 100 for "both";
    // only CORE and COR1 debits match.
    int32_t Match(int32_t lastschriftType, int16_t sequenceType) const override;
    // Whether the entry admits the debit type (COR1: code 1 or 2; CORE:
    // code 0 or 2).
    bool Offers(int32_t lastschriftType) const;

    CHBCINumber fLastschriftTypeCode;
};

// The cut-off time of a minimum lead time; kept, never computed with.
class CHBCISepaLastschriftVorlaufzeitCutOffTime {
public:
    explicit CHBCISepaLastschriftVorlaufzeitCutOffTime(CHBCIElement* parent);
    CHBCISepaLastschriftVorlaufzeitCutOffTime(const CHBCISepaLastschriftVorlaufzeitCutOffTime& other,
                                              CHBCIElement* parent);
    CHBCISepaLastschriftVorlaufzeitCutOffTime(const CHBCISepaLastschriftVorlaufzeitCutOffTime&) = delete;
    CHBCISepaLastschriftVorlaufzeitCutOffTime& operator=(const CHBCISepaLastschriftVorlaufzeitCutOffTime&) = delete;
    virtual ~CHBCISepaLastschriftVorlaufzeitCutOffTime();

    CHBCITime fCutOffTime;
};

class CHBCISepaLastschriftMinimaleVorlaufzeit : public CHBCISepaLastschriftTypeSequenceVorlaufzeit,
                                                public CHBCISepaLastschriftVorlaufzeitCutOffTime {
public:
    CHBCISepaLastschriftMinimaleVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISepaLastschriftMinimaleVorlaufzeit(const CHBCISepaLastschriftMinimaleVorlaufzeit& other);
    ~CHBCISepaLastschriftMinimaleVorlaufzeit() override;

private:
    void AddMembers();
};

class CHBCISepaLastschriftMaximaleVorlaufzeit : public CHBCISepaLastschriftTypeSequenceVorlaufzeit {
public:
    CHBCISepaLastschriftMaximaleVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISepaLastschriftMaximaleVorlaufzeit(const CHBCISepaLastschriftMaximaleVorlaufzeit& other);
    ~CHBCISepaLastschriftMaximaleVorlaufzeit() override;

private:
    void AddMembers();
};

class CHBCISepaFirmenLastschriftMinimaleVorlaufzeit : public CHBCISepaLastschriftSequenceVorlaufzeit,
                                                      public CHBCISepaLastschriftVorlaufzeitCutOffTime {
public:
    CHBCISepaFirmenLastschriftMinimaleVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISepaFirmenLastschriftMinimaleVorlaufzeit(const CHBCISepaFirmenLastschriftMinimaleVorlaufzeit& other);
    ~CHBCISepaFirmenLastschriftMinimaleVorlaufzeit() override;

private:
    void AddMembers();
};

class CHBCISepaFirmenLastschriftMaximaleVorlaufzeit : public CHBCISepaLastschriftSequenceVorlaufzeit {
public:
    CHBCISepaFirmenLastschriftMaximaleVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCISepaFirmenLastschriftMaximaleVorlaufzeit(const CHBCISepaFirmenLastschriftMaximaleVorlaufzeit& other);
    ~CHBCISepaFirmenLastschriftMaximaleVorlaufzeit() override;

private:
    void AddMembers();
};

// A list of lead-time entries (0 to 99) in the ';' form of one element.
template <class Entry>
class CHBCISepaLastschriftVorlaufzeiten : public CHBCISemikolonElementList<Entry> {
public:
    explicit CHBCISepaLastschriftVorlaufzeiten(CHBCIElement* parent)
        : CHBCISemikolonElementList<Entry>(parent, 0, 99,
                                           new Entry(nullptr, HBCIElementArgs::kNested, HBCIElementArgs::kMandatory),
                                           0)
    {
    }
    CHBCISepaLastschriftVorlaufzeiten(const CHBCISepaLastschriftVorlaufzeiten& other) = default;
    ~CHBCISepaLastschriftVorlaufzeiten() override = default;

    // The days of the best scoring entry above 0 (the first among equal
    // scores); CHBCINumber's not-available mark when none scores.
    int32_t GetBestTage(int32_t lastschriftType, int16_t sequenceType) const
    {
        int32_t bestScore = 0;
        int32_t days = CHBCINumber::kNotAvailable;
        for (int32_t index = 1; index <= this->GetCount(); ++index) {
            const Entry* entry = this->At(index);
            const int32_t score = entry != nullptr ? entry->Match(lastschriftType, sequenceType) : 0;
            if (score > bestScore) {
                bestScore = score;
                days = entry->GetTage();
            }
        }
        return days;
    }
};

// The lead-time calculator of a dated direct-debit parameter segment. Not
// an element: its elements are parented to that segment, which adds either
// the old form's four numbers or the two lists to its parameter group.
class CHBCIBaseCalculateSepaLastschriftVorlaufzeiten {
public:
    // The old form is the one of segment version 1.
    CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(CHBCIElement* parent, int32_t segmentVersion);
    CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(const CHBCIBaseCalculateSepaLastschriftVorlaufzeiten& other,
                                                   CHBCIElement* parent);
    CHBCIBaseCalculateSepaLastschriftVorlaufzeiten(const CHBCIBaseCalculateSepaLastschriftVorlaufzeiten&) = delete;
    CHBCIBaseCalculateSepaLastschriftVorlaufzeiten& operator=(
        const CHBCIBaseCalculateSepaLastschriftVorlaufzeiten&) = delete;
    virtual ~CHBCIBaseCalculateSepaLastschriftVorlaufzeiten();

    // Minimum and maximum days for the debit; either is CHBCINumber's
    // not-available mark when the parameters name none. Returns the maximum.
    virtual int32_t GetVorlaufzeiten(int32_t lastschriftType, int16_t sequenceType, int32_t& minDays,
                                     int32_t& maxDays) const;
    // The debit type an order of `orderCode` is.
    virtual int32_t GetLastschriftType(const CStr255_AC& orderCode) const = 0;

    bool IsAlteForm() const { return fAlteForm; }
    // The old form's four numbers or the new form's two lists, into the
    // parameter segment's group.
    void AddVorlaufzeitenTo(CHBCIMVEElement& group);

    CHBCIMinMaxSepaLastschriftVorlaufzeit fAlteVorlaufzeiten;

protected:
    virtual void AddNeueVorlaufzeitenTo(CHBCIMVEElement& group) = 0;
    // The new form's best entries.
    virtual int32_t GetMinTage(int32_t lastschriftType, int16_t sequenceType) const = 0;
    virtual int32_t GetMaxTage(int32_t lastschriftType, int16_t sequenceType) const = 0;

    bool fAlteForm;
};

// CORE and COR1 debits.
class CHBCICalculateSepaLastschriftVorlaufzeiten : public CHBCIBaseCalculateSepaLastschriftVorlaufzeiten {
public:
    CHBCICalculateSepaLastschriftVorlaufzeiten(CHBCIElement* parent, int32_t segmentVersion);
    CHBCICalculateSepaLastschriftVorlaufzeiten(const CHBCICalculateSepaLastschriftVorlaufzeiten& other,
                                               CHBCIElement* parent);
    ~CHBCICalculateSepaLastschriftVorlaufzeiten() override;

    // Old form: CORE only. New form: some minimum entry admits the type.
    bool IsLastschriftTypeOffered(int32_t lastschriftType) const;

    CHBCISepaLastschriftVorlaufzeiten<CHBCISepaLastschriftMinimaleVorlaufzeit> fMinVorlaufzeiten;
    CHBCISepaLastschriftVorlaufzeiten<CHBCISepaLastschriftMaximaleVorlaufzeit> fMaxVorlaufzeiten;

protected:
    int32_t GetMinTage(int32_t lastschriftType, int16_t sequenceType) const override;
    int32_t GetMaxTage(int32_t lastschriftType, int16_t sequenceType) const override;
    void AddNeueVorlaufzeitenTo(CHBCIMVEElement& group) override;
};

// Business-to-business debits: sequence-only entries, debit type 2.
class CHBCICalculateSepaFirmenLastschriftVorlaufzeiten : public CHBCIBaseCalculateSepaLastschriftVorlaufzeiten {
public:
    CHBCICalculateSepaFirmenLastschriftVorlaufzeiten(CHBCIElement* parent, int32_t segmentVersion);
    CHBCICalculateSepaFirmenLastschriftVorlaufzeiten(const CHBCICalculateSepaFirmenLastschriftVorlaufzeiten& other,
                                                     CHBCIElement* parent);
    ~CHBCICalculateSepaFirmenLastschriftVorlaufzeiten() override;

    int32_t GetLastschriftType(const CStr255_AC& orderCode) const override;

    CHBCISepaLastschriftVorlaufzeiten<CHBCISepaFirmenLastschriftMinimaleVorlaufzeit> fMinVorlaufzeiten;
    CHBCISepaLastschriftVorlaufzeiten<CHBCISepaFirmenLastschriftMaximaleVorlaufzeit> fMaxVorlaufzeiten;

protected:
    int32_t GetMinTage(int32_t lastschriftType, int16_t sequenceType) const override;
    int32_t GetMaxTage(int32_t lastschriftType, int16_t sequenceType) const override;
    void AddNeueVorlaufzeitenTo(CHBCIMVEElement& group) override;
};

// ---- kernel entries

// 1 when the bank's parameters for the order allow the purpose code (an
// empty code always; a class without purpose codes allows all), else 0.
int32_t HBCIIsSepaPurposeCodeAllowed(int32_t hbciVersion, int32_t country, const char* bankCode,
                                     const unsigned char* orderCode, const unsigned char* purposeCode);
// 1 when the collective order's parameters allow single booking, else 0.
int32_t HBCIIsSepaEinzelbuchungErlaubt(int32_t hbciVersion, int32_t country, const char* bankCode,
                                       const unsigned char* orderCode);
// Minimum and maximum lead days of a direct debit: 0 and 2147483647 where
// the bank names none. Both outputs must be given (100 otherwise).
int32_t HBCIGetSepaLastschriftVorlaufzeiten(int32_t hbciVersion, int32_t country, const char* bankCode,
                                            const unsigned char* orderCode, int16_t sequenceType, int32_t* minDays,
                                            int32_t* maxDays);
