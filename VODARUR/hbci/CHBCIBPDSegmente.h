// The segments of the bank parameter data that a bank sends with the answer
// to a dialog initialisation: the common base of all of them, the general
// parameters (HIBPA), the supported security procedures (HISHV), the
// supported compression procedures (HIKPV), and the base of every
// business-transaction parameter segment (HIDSES, HIKAZS, ...), which the job
// units derive from.
//
// A segment held by the bank parameter data store knows the bank entry that
// holds it (its owner), so that a parameter segment can reach the other
// parameter segments of its bank (a SEPA segment its bank's HISPAS).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CHBCIMVEElement.h"
#include "CHBCISegment.h"
#include "CHBCIVerwendungszweck.h"
#include "CStr255_AC.h"
#include "TemplateList_AC.h"

class CHBCIBPDListElement;

// Answer segments of the bank parameter data.
class CHBCIBPDSegment : public CHBCIAntwortSegment {
public:
    CHBCIBPDSegment(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                    int32_t segmentVersion, int32_t memberCapacity);
    // Copies the owner too: a clone of a stored segment still reaches its
    // bank's other parameter segments.
    CHBCIBPDSegment(const CHBCIBPDSegment& other);
    CHBCIBPDSegment& operator=(const CHBCIBPDSegment&) = delete;
    ~CHBCIBPDSegment() override;

    // The bank entry holding this segment; null when the store holds it not.
    CHBCIBPDListElement* GetOwner() const { return fOwner; }
    // Only the bank entry sets and clears it.
    void SetOwner(CHBCIBPDListElement* owner) { fOwner = owner; }

protected:
    CHBCIBPDListElement* fOwner = nullptr;
};

// A data element that is a ':'-separated list of numbers (supported
// languages, supported HBCI versions).
using CHBCINumberMVEList = CHBCIMVEBaseElementList<CHBCINumber>;

// HIBPA: version of the parameter data, bank, name, limits, supported
// languages and HBCI versions; from segment version 3 on the time-outs.
class CHBCIBPDAllgemein : public CHBCIBPDSegment {
public:
    static constexpr const char* kSegmentCode = "HIBPA";

    CHBCIBPDAllgemein(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDAllgemein(const CHBCIBPDAllgemein& other);
    ~CHBCIBPDAllgemein() override;

    CHBCISegment* Clone() const override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    int32_t GetBPDVersion() const { return fBPDVersion.GetValue(); }
    void SetBPDVersion(int32_t version) { fBPDVersion.SetValue(version); }
    // Whether the list of supported HBCI versions holds `hbciVersion`.
    bool IsHBCIVersionListed(int32_t hbciVersion) const;

    CHBCINumber fBPDVersion;
    CHBCIKreditInstitutElement fKreditInstitut;
    CHBCIString fBankName;
    CHBCINumber fMaxGeschaeftsvorfallArten;
    CHBCINumberMVEList fSprachen;
    CHBCINumberMVEList fHBCIVersionen;
    CHBCINumber fMaxNachrichtenGroesse;
    // Members only from segment version 3 on.
    CHBCINumber fMinTimeout;
    CHBCINumber fMaxTimeout;

private:
    void AddMembers();
};

// One supported security procedure: its code (3 characters) and the
// versions of it the bank supports.
class CHBCIUnterstuetzteSicherheitsverfahren : public CHBCIMVEElement {
public:
    CHBCIUnterstuetzteSicherheitsverfahren(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIUnterstuetzteSicherheitsverfahren(const CHBCIUnterstuetzteSicherheitsverfahren& other);
    ~CHBCIUnterstuetzteSicherheitsverfahren() override;

    // Under HBCI versions above 2.01 every listed version must be 1 to 10;
    // each other value is reported as 9210. Then the group checks.
    bool IsValid(bool checkFlag) override;

    CStr255_AC GetCode() const { return fCode.GetValue(); }
    int32_t GetVersionCount() const { return fVersionen.GetCount(); }
    // The version at the 1-based index; CHBCINumber::kNotAvailable outside
    // the list.
    int32_t GetVersion(int32_t index) const;
    // Whether the procedure has `code` (byte-wise) and lists `version`.
    bool Matches(const CStr255_AC& code, int32_t version) const;

    CHBCIString fCode;
    CHBCIElementList<CHBCINumber> fVersionen;
};

using CHBCIUnterstuetzteSicherheitsverfahrenList = CHBCIElementList<CHBCIUnterstuetzteSicherheitsverfahren>;

// HISHV: whether procedures may be mixed, and the supported procedures.
class CHBCIBPDSicherheitsverfahren : public CHBCIBPDSegment {
public:
    static constexpr const char* kSegmentCode = "HISHV";

    CHBCIBPDSicherheitsverfahren(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDSicherheitsverfahren(const CHBCIBPDSicherheitsverfahren& other);
    ~CHBCIBPDSicherheitsverfahren() override;

    CHBCISegment* Clone() const override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    // Whether a listed procedure has this code.
    bool IsVerfahrenSupported(const CStr255_AC& code) const;
    // Whether a listed procedure with this code lists this version.
    bool IsVerfahrenVersionSupported(const CStr255_AC& code, int32_t version) const;

    CHBCIYesNoChar fMischungErlaubt;
    CHBCIUnterstuetzteSicherheitsverfahrenList fVerfahren;
};

// One supported compression procedure: its function code and a list of
// numbers the kernel does not interpret.
class CHBCIKomprimierungsverfahren : public CHBCIMVEElement {
public:
    CHBCIKomprimierungsverfahren(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIKomprimierungsverfahren(const CHBCIKomprimierungsverfahren& other);
    ~CHBCIKomprimierungsverfahren() override;

    // The function must be 0 to 7 or 999 (9210 otherwise); then the group
    // checks.
    bool IsValid(bool checkFlag) override;

    CHBCINumber fFunktion;
    CHBCIElementList<CHBCINumber> fWerte;
};

// HIKPV: the supported compression procedures; stored and shown only.
class CHBCIBPDKomprimierungsverfahren : public CHBCIBPDSegment {
public:
    static constexpr const char* kSegmentCode = "HIKPV";

    CHBCIBPDKomprimierungsverfahren(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDKomprimierungsverfahren(const CHBCIBPDKomprimierungsverfahren& other);
    ~CHBCIBPDKomprimierungsverfahren() override;

    CHBCISegment* Clone() const override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);

    CHBCIElementList<CHBCIKomprimierungsverfahren> fVerfahren;
};

// Base of every business-transaction parameter segment: maximum number of
// orders per message, minimum number of signatures, (in most versions) the
// security class, and the group of the transaction's own parameters, which
// the concrete class fills with its elements in wire order.
class CHBCIBPDGeschaeftsVorfall : public CHBCIBPDSegment {
public:
    CHBCIBPDGeschaeftsVorfall(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                              int32_t segmentVersion, bool withSicherheitsklasse, int32_t parameterCapacity);
    // Copies the common elements; the concrete class copies its parameter
    // elements and adds them to the parameter group again.
    CHBCIBPDGeschaeftsVorfall(const CHBCIBPDGeschaeftsVorfall& other);
    ~CHBCIBPDGeschaeftsVorfall() override;

    // Minimum signatures must be below 4 and a present security class below
    // 5 (both taken as unsigned, so negative values fail); each failure is
    // reported as 9210 on its element. Then the group checks.
    bool IsValid(bool checkFlag) override;

    // The best pain format of this transaction, owned by the parameter
    // data; null for transactions without SEPA formats.
    virtual const CHBCIText* GetPainFormat() const;
    // Whether the bank allows a structured purpose.
    virtual bool IsStrukturierterVerwendungszweckErlaubt() const;
    // The schema file a new pain document of this transaction uses; null
    // for transactions without SEPA formats.
    virtual std::unique_ptr<CHBCIText> GetDefaultSchemaFile() const;
    // Appends the supported pain formats of this transaction.
    virtual void CopyPainFormate(std::vector<CStr255_AC>& formats) const;
    // How many single items one collective order of this transaction may
    // carry; 0 for transactions without items (the job then keeps its
    // default).
    virtual int32_t GetMaxAnzahlEinzelPosten() const;

    bool HasSicherheitsklasse() const { return fWithSicherheitsklasse; }
    int32_t GetMaxAuftraege() const { return fMaxAuftraege.GetValue(); }
    int32_t GetMinSignaturen() const { return fMinSignaturen.GetValue(); }
    int32_t GetSicherheitsklasse() const { return fSicherheitsklasse.GetValue(); }
    CHBCIMVEElement& GetParameter() { return fParameter; }
    const CHBCIMVEElement& GetParameter() const { return fParameter; }

    CHBCINumber fMaxAuftraege;
    CHBCINumber fMinSignaturen;
    CHBCINumber fSicherheitsklasse;
    CHBCIMVEElement fParameter;

private:
    void AddMembers();

    bool fWithSicherheitsklasse;
};

// The parameter segments of one bank, sorted by segment code (byte-wise),
// then segment version; holds one reference on each.
class CHBCIBPDGeschaeftsVorfallSortedAutoList : public TemplateSortedRefAutoList_AC<CHBCIBPDGeschaeftsVorfall> {
public:
    using TemplateSortedRefAutoList_AC<CHBCIBPDGeschaeftsVorfall>::TemplateSortedRefAutoList_AC;
    int16_t Compare(const CHBCIBPDGeschaeftsVorfall* a, const CHBCIBPDGeschaeftsVorfall* b) const override;
};

// Registers HIBPA (version 2 from HBCI 2.01, 3 from FinTS 3.0), HISHV (2 and
// 3 likewise) and HIKPV (1 from HBCI 2.01); called once by the kernel's
// initialisation.
void RegisterHBCIBPDSegmente();
