// The building blocks of the bank parameter segments of payment orders: the
// purpose-line limit and the accepted text keys (CHBCIBPDTransfer), the
// parameter group of single domestic orders (CHBCIBPDEinzelTransfer), the
// item limit of collective orders (CHBCIBPDSammelTransfer) and the lead
// times of dated orders (CHBCIMinMaxVorlaufzeit). The concrete parameter
// segments of each order family add the members to their parameter group
// in their own wire order.
#pragma once

#include <cstdint>

#include "CHBCIBPDSegmente.h"
#include "CHBCIBaseElements.h"
#include "CHBCIElementList.h"

// Item limit of a collective order when the bank names none.
inline constexpr int32_t kHBCIDefaultMaxCSaetze = 995;

class CHBCIBPDTransfer : public CHBCIBPDGeschaeftsVorfall {
public:
    // maxTextschluessel: how many text keys the segment may list.
    CHBCIBPDTransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                     int32_t segmentVersion, bool withSicherheitsklasse, int32_t maxTextschluessel,
                     int32_t parameterCapacity);
    // Copies both members, the text-key maximum and the line length; the
    // concrete class adds the members to its parameter group again.
    CHBCIBPDTransfer(const CHBCIBPDTransfer& other);
    ~CHBCIBPDTransfer() override;

    // The announced number of purpose lines (its low 16 bits).
    virtual int16_t GetMaxVerwendungszweckzeilen() const;
    // Always 27: the DTA line length.
    virtual int16_t GetMaxCharsPerVerwendungszweckzeile() const;

    int32_t GetTextschluesselCount() const { return fTextschluessel.GetCount(); }
    // The key at the 1-based index; CHBCINumber's not-available mark
    // (INT32_MIN) outside 1..count.
    int32_t GetTextschluessel(int32_t index) const;
    // Whether `textschluessel` is one of the listed keys.
    bool IsTextschluesselListed(int32_t textschluessel) const;
    int32_t GetMaxTextschluessel() const { return fMaxTextschluessel; }

    CHBCINumber fMaxVerwendungszweckzeilen;
    CHBCIElementList<CHBCINumber> fTextschluessel;

protected:
    int32_t fMaxTextschluessel;
    uint8_t fMaxCharsPerLine = 27;
};

// Parameter group of the single domestic orders: maximum number of purpose
// lines, then the text keys.
class CHBCIBPDEinzelTransfer : public CHBCIBPDTransfer {
public:
    CHBCIBPDEinzelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                           int32_t segmentVersion, bool withSicherheitsklasse, int32_t maxTextschluessel);
    CHBCIBPDEinzelTransfer(const CHBCIBPDEinzelTransfer& other);
    ~CHBCIBPDEinzelTransfer() override;

private:
    void AddParameterMembers();
};

// Adds the maximum number of items (C records) of a collective order. The
// concrete class writes item maximum, line maximum and text keys.
class CHBCIBPDSammelTransfer : public CHBCIBPDTransfer {
public:
    CHBCIBPDSammelTransfer(CHBCIElement* parent, int32_t elementType, int32_t status, const char* segmentCode,
                           int32_t segmentVersion, bool withSicherheitsklasse, int32_t maxTextschluessel,
                           int32_t parameterCapacity);
    CHBCIBPDSammelTransfer(const CHBCIBPDSammelTransfer& other);
    ~CHBCIBPDSammelTransfer() override;

    // The announced value as it stands (not-available when absent).
    virtual int32_t GetMaxAnzahlCSaetze() const;
    virtual void SetMaxAnzahlCSaetze(int32_t value);
    // The limit the job applies: the announced value when it is above 0,
    // else 995.
    int32_t GetMaxAnzahlEinzelPosten() const override;

    CHBCINumber fMaxAnzahlCSaetze;
};

// Minimum and maximum lead time in days. Not an element: the class that
// mixes it in adds both numbers to its parameter group where its segment
// has them.
class CHBCIMinMaxVorlaufzeit {
public:
    CHBCIMinMaxVorlaufzeit(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minDigits,
                           int32_t maxDigits);
    // The copies' parent is `parent` (the copy that mixes them in).
    CHBCIMinMaxVorlaufzeit(const CHBCIMinMaxVorlaufzeit& other, CHBCIElement* parent);
    CHBCIMinMaxVorlaufzeit(const CHBCIMinMaxVorlaufzeit&) = delete;
    CHBCIMinMaxVorlaufzeit& operator=(const CHBCIMinMaxVorlaufzeit&) = delete;
    virtual ~CHBCIMinMaxVorlaufzeit();

    int32_t GetMinVorlaufzeit() const { return fMinVorlaufzeit.GetValue(); }
    int32_t GetMaxVorlaufzeit() const { return fMaxVorlaufzeit.GetValue(); }

    CHBCINumber fMinVorlaufzeit;
    CHBCINumber fMaxVorlaufzeit;
};
