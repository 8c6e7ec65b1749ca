// The kernel's own UPD segments, kept only in memory and in the UPD file:
// IIUP2TAN (the return message 3920 that lists the user's security
// functions, three free texts and the user's TAN media) and IIUPDSPA (the
// SEPA account connections the bank reported, with the flag that asks for
// them to be requested again).
#pragma once

#include <cstdint>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CHBCIUPDKonto.h"
#include "CStr255_AC.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCITANMedien.h"

template <class T>
class CHBCIElementListAndVersion;

// A number that tells its owner when it was read or set: the owner then
// makes every later entry of its list in that version.
template <class T>
class CHBCIVersionNumber : public CHBCINumber {
public:
    CHBCIVersionNumber(CHBCIElement* parent, CHBCIElementListAndVersion<T>* owner)
        : CHBCINumber(parent, HBCIElementArgs::kDE, HBCIElementArgs::kMandatory, 0, 2), fOwner(owner)
    {
    }
    CHBCIVersionNumber(const CHBCIVersionNumber& other) = delete;
    ~CHBCIVersionNumber() override = default;

    void Read(CRandomAccessStream_AC& stream) override
    {
        CHBCINumber::Read(stream);
        if (IsAvailable())
            fOwner->Trigger(GetValue());
    }
    void SetVersion(int32_t version)
    {
        SetValue(version);
        fOwner->Trigger(version);
    }
    void SetOwner(CHBCIElementListAndVersion<T>* owner) { fOwner = owner; }

private:
    CHBCIElementListAndVersion<T>* fOwner;
};

// Owns an element list of T whose entries follow a version number.
template <class T>
class CHBCIElementListAndVersion {
public:
    CHBCIElementListAndVersion(CHBCIElement* parent, int32_t maxCount, T* prototype)
        : fList(parent, 0, maxCount, prototype, 0), fVersionNumber(parent, this)
    {
    }
    CHBCIElementListAndVersion(const CHBCIElementListAndVersion&) = delete;
    CHBCIElementListAndVersion& operator=(const CHBCIElementListAndVersion&) = delete;
    virtual ~CHBCIElementListAndVersion() = default;

    // Empties the list and makes its prototype an entry of `version`.
    virtual void Trigger(int32_t version)
    {
        fList.Reset();
        fList.SetPrototype(NewElement(version));
    }
    virtual T* NewElement(int32_t version) = 0;

    CHBCIElementList<T>& GetList() { return fList; }
    const CHBCIElementList<T>& GetList() const { return fList; }
    CHBCIVersionNumber<T>& GetVersionNumber() { return fVersionNumber; }
    const CHBCIVersionNumber<T>& GetVersionNumber() const { return fVersionNumber; }

protected:
    CHBCIElementList<T> fList;
    CHBCIVersionNumber<T> fVersionNumber;
};

// IIUP2TAN, segment versions 1 (HBCI 2.01 and later), 2 and 3 (HBCI 3.0).
class CHBCIUPD2SchrittTANVerfahren : public CHBCIUPDSegment,
                                     public CHBCIElementListAndVersion<CHBCITANMediumInfo> {
public:
    static constexpr const char* kSegmentCode = "IIUP2TAN";
    static constexpr int32_t kCurrentVersion = 3;
    static constexpr int32_t kDefaultMediumVersion = 5;
    static constexpr int32_t kMaxTANMedien = 20;

    CHBCIUPD2SchrittTANVerfahren(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIUPD2SchrittTANVerfahren(const CHBCIUPD2SchrittTANVerfahren& other);
    ~CHBCIUPD2SchrittTANVerfahren() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    // One of the stored 3920's parameters, read as a number, is the code.
    bool IsTANVerfahrenErlaubt(int32_t sicherheitsfunktion) const;
    // The first TAN medium with that name; null when none.
    CHBCITANMediumInfo* FindTANMedium(const CStr255_AC& name) const;
    CHBCITANMediumInfo* NewElement(int32_t version) override;
    CHBCITANMediumInfo* NewTANMediumInfo(int32_t version) { return NewElement(version); }
    // The version of the TAN-media entries.
    int32_t GetTANMedienVersion() const;

    CHBCIRueckmeldung fRueckmeldung;
    CHBCIString fText1;
    CHBCIString fText2;
    CHBCIString fText3;

private:
    void AddMembers();
};

// IIUPDSPA, segment versions 1 and 2 (HBCI 3.0).
class CHBCIInternUPDSepaKontoverbindungen : public CHBCIUPDSegment {
public:
    static constexpr const char* kSegmentCode = "IIUPDSPA";
    static constexpr int32_t kCurrentVersion = 2;

    CHBCIInternUPDSepaKontoverbindungen(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIInternUPDSepaKontoverbindungen(const CHBCIInternUPDSepaKontoverbindungen& other);
    ~CHBCIInternUPDSepaKontoverbindungen() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    bool MustRequest() const { return fMustRequest.GetValue() == 'J'; }
    void SetMustRequest(bool mustRequest) { fMustRequest.SetValue(mustRequest ? 'J' : 'N'); }
    // Copies the flag (when `other` has one) and every connection of `other`.
    void CopyDataFrom(const CHBCIInternUPDSepaKontoverbindungen& other);

    CHBCIYesNoChar fMustRequest;
    CHBCIElementList<CHBCISepaKontoVerbindung> fKontoverbindungen;

private:
    void AddMembers();
};

// Registers both segments in all their versions.
void RegisterUPDInternSegments();
