// The bank's communication parameters (HIKOM) with its accesses, the order
// that asks for them (HKKOM) and its job parameters (HIKOMS). No entry sends
// HKKOM; it is registered so that the registry can make and read it.
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CHBCIKontoinformationVisitor.h"
#include "CHBCISegment.h"

// One access: service (1, 2 or 3), address, address suffix, filter ("MIM"
// or "UUE") and filter version.
class CHBCIKommunikationsparameter : public CHBCIMVEElement {
public:
    CHBCIKommunikationsparameter(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIKommunikationsparameter(const CHBCIKommunikationsparameter& other);
    ~CHBCIKommunikationsparameter() override;

    // When present: a filter other than "MIM" or "UUE" and a service other
    // than 1, 2 or 3 are reported (9210); then the group's checks. All
    // checks run.
    bool IsValid(bool checkFlag) override;

    CHBCINumber fDienst;
    CHBCIText fAdresse;
    CHBCIText fAdressZusatz;
    CHBCIString fFilter;
    CHBCINumber fFilterVersion;

private:
    void AddMembers();
};

// HIKOM: bank, default language and 1 to 9 accesses.
class CHBCIBPDKommunikation : public CHBCIBPDSegment {
public:
    static constexpr const char* kSegmentCode = "HIKOM";
    CHBCIBPDKommunikation(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIBPDKommunikation(const CHBCIBPDKommunikation& other);
    ~CHBCIBPDKommunikation() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    // A default language other than 1, 2 or 3 is reported (9210); then the
    // segment's checks.
    bool IsValid(bool checkFlag) override;
    // The address of the first access with that service (at most 255
    // characters); empty when none has it.
    virtual CStr255_AC GetKommunikationsAdresse(int32_t service) const;

    CHBCIKreditInstitutElement fKreditInstitut;
    CHBCINumber fStandardSprache;
    CHBCIElementList<CHBCIKommunikationsparameter> fZugaenge;

private:
    void AddMembers();
};

// The address reader the kernel's address lookup is given at its start.
CStr255_AC ReadKommunikationsAdresse(const CHBCIBPDSegment& kommunikation, int32_t service);

// HKKOM: the range of banks whose parameters are asked for.
class CHBCIKommunikationsparameterAnforderungBase : public CHBCIAufsetzSegment {
public:
    CHBCIKommunikationsparameterAnforderungBase(CHBCIElement* parent, int32_t segmentVersion);
    CHBCIKommunikationsparameterAnforderungBase(const CHBCIKommunikationsparameterAnforderungBase& other);
    ~CHBCIKommunikationsparameterAnforderungBase() override;

    // The country accessors of the base answer the not-available number
    // and ignore what they are given.
    virtual int32_t GetVonCountryCode() const;
    virtual void SetVonCountryCode(int32_t country);
    virtual CKreditinstitutsCode GetVonKreditinstitutsCode() const = 0;
    virtual void SetVonKreditinstitutsCode(const unsigned char* bankCode) = 0;
    virtual int32_t GetBisCountryCode() const;
    virtual void SetBisCountryCode(int32_t country);
    virtual CKreditinstitutsCode GetBisKreditinstitutsCode() const = 0;
    virtual void SetBisKreditinstitutsCode(const unsigned char* bankCode) = 0;
};

// Version 2 (HBCI 2.01): bank codes of exactly 8 digits.
class CHBCIKommunikationsparameterAnforderung201 : public CHBCIKommunikationsparameterAnforderungBase {
public:
    static constexpr const char* kSegmentCode = "HKKOM";
    CHBCIKommunikationsparameterAnforderung201(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKommunikationsparameterAnforderung201(const CHBCIKommunikationsparameterAnforderung201& other);
    ~CHBCIKommunikationsparameterAnforderung201() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    CKreditinstitutsCode GetVonKreditinstitutsCode() const override;
    void SetVonKreditinstitutsCode(const unsigned char* bankCode) override;
    CKreditinstitutsCode GetBisKreditinstitutsCode() const override;
    void SetBisKreditinstitutsCode(const unsigned char* bankCode) override;

    CHBCINumberString fVon;
    CHBCINumberString fBis;

private:
    void AddMembers();
};

// Versions 3 and 4: banks with country code.
class CHBCIKommunikationsparameterAnforderung210 : public CHBCIKommunikationsparameterAnforderungBase {
public:
    static constexpr const char* kSegmentCode = "HKKOM";
    CHBCIKommunikationsparameterAnforderung210(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKommunikationsparameterAnforderung210(const CHBCIKommunikationsparameterAnforderung210& other);
    ~CHBCIKommunikationsparameterAnforderung210() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
    void Accept(CHBCIAuftragsSegmentVisitor& visitor) override;

    int32_t GetVonCountryCode() const override;
    void SetVonCountryCode(int32_t country) override;
    CKreditinstitutsCode GetVonKreditinstitutsCode() const override;
    void SetVonKreditinstitutsCode(const unsigned char* bankCode) override;
    int32_t GetBisCountryCode() const override;
    void SetBisCountryCode(int32_t country) override;
    CKreditinstitutsCode GetBisKreditinstitutsCode() const override;
    void SetBisKreditinstitutsCode(const unsigned char* bankCode) override;

    CHBCIKreditInstitutElement fVon;
    CHBCIKreditInstitutElement fBis;

private:
    void AddMembers();
};

// HIKOMS: the common head; the security class from version 4 on.
class CHBCIKommunikationBPD : public CHBCIBPDGeschaeftsVorfall {
public:
    static constexpr const char* kSegmentCode = "HIKOMS";
    CHBCIKommunikationBPD(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIKommunikationBPD(const CHBCIKommunikationBPD& other);
    ~CHBCIKommunikationBPD() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;
};

// Registers HIKOM, HKKOM and HIKOMS and maps HKKOM to HIKOMS. Called once by
// the kernel's registration.
void RegisterKommunikationSegments();
