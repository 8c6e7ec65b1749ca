// The account part of the user parameter data: one HIUPD per account the
// user may reach, listing the business transactions allowed on it with
// their signature counts and limits. CHBCIUPDSegment is the common base of
// the account segment and the kernel's own UPD segments (IIUP2TAN,
// IIUPDSPA); the general segment HIUPA lives with the dialog (CHBCIUPDAllgemein).
#pragma once

#include <cstdint>
#include <string>

#include "CHBCIBaseElements.h"
#include "CHBCIDEGs.h"
#include "CHBCIElementList.h"
#include "CHBCISegment.h"
#include "CStr255_AC.h"

class CHBCIUPDSegment : public CHBCISegment {
public:
    CHBCIUPDSegment(CHBCIElement* parent, int32_t status, const char* segmentCode, int32_t segmentVersion,
                    int32_t memberCapacity);
    CHBCIUPDSegment(const CHBCIUPDSegment& other);
    ~CHBCIUPDSegment() override;
};

// Limit kind: E (single order), T (day), W (week), M (month), Z (period of
// days); 'E' when reset.
class CHBCILimitArt : public CHBCIChar {
public:
    using CHBCIChar::CHBCIChar;
    CHBCILimitArt(const CHBCILimitArt& other) = default;
    CHBCILimitArt& operator=(const CHBCILimitArt& other) = default;
    ~CHBCILimitArt() override;

    // Any other character 9210 ("E, T, W, M, Z"), then the character checks.
    bool IsValid(bool checkFlag) override;
    void SetDefaultValue() override;
};

// Limit: kind, amount with currency, days (only with kind 'Z').
class CHBCIKontoLimit : public CHBCIMVEElement {
public:
    CHBCIKontoLimit(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIKontoLimit(const CHBCIKontoLimit& other);
    ~CHBCIKontoLimit() override;

    // Under the full check and with days present: days must be above 0
    // (9210 ">0") and the kind must be 'Z' (9210 "Z"); then the group checks.
    bool IsValid(bool checkFlag) override;
    // The kinds, amounts with currencies or days differ.
    bool IsDifferent(const CHBCIKontoLimit& other) const;

    CHBCILimitArt fLimitArt;
    CHBCIBetragElement fBetrag;
    CHBCINumber fLimitTage;

private:
    void AddMembers();
};

// One allowed business transaction: order code, signatures needed, limit.
class CHBCIErlaubterVorfall : public CHBCIMVEElement {
public:
    CHBCIErlaubterVorfall(CHBCIElement* parent, int32_t elementType, int32_t status);
    CHBCIErlaubterVorfall(const CHBCIErlaubterVorfall& other);
    ~CHBCIErlaubterVorfall() override;

    // prefix, field name, ": ", the localized name of the order, CR, then
    // the signatures and the limit; the hidden mark when hidden.
    std::string GetDescription(const std::string& prefix) const override;
    // More than 3 signatures 9210 ("0 - 3"); then the group checks.
    bool IsValid(bool checkFlag) override;

    // Codes, signature numbers or limits differ.
    static bool IsDifferent(const CHBCIErlaubterVorfall& a, const CHBCIErlaubterVorfall& b);

    CStr255_AC GetCode() const { return fGeschaeftsvorfall.GetValue(); }

    CHBCIString fGeschaeftsvorfall;
    CHBCINumber fAnzahlSignaturen;
    CHBCIKontoLimit fLimit;

private:
    void AddMembers();
};

// HIUPD, segment versions 3 (HBCI 2.01), 4 (2.2), 5 and 6 (3.0).
class CHBCIUPDKonto : public CHBCIUPDSegment {
public:
    static constexpr const char* kSegmentCode = "HIUPD";

    CHBCIUPDKonto(int32_t segmentVersion, CHBCIElement* parent);
    CHBCIUPDKonto(const CHBCIUPDKonto& other);
    ~CHBCIUPDKonto() override;
    static CHBCISegment* Create(int32_t segmentVersion, CHBCIElement* parent);
    CHBCISegment* Clone() const override;

    // The first allowed transaction with that code; null when none.
    const CHBCIErlaubterVorfall* FindErlaubterVorfall(const CStr255_AC& code) const;
    int32_t GetAnzahlErlaubteVorfaelle() const { return fErlaubteVorfaelle.GetCount(); }
    // 1-based; null outside the list.
    const CHBCIErlaubterVorfall* GetErlaubterVorfall(int32_t index) const;

    // Whether `stored` and `received` describe the same account (account
    // connection, customer id and currency); `identical` tells whether
    // everything else compared is equal as well (the extensions are not).
    static bool CompareKonto(const CHBCIUPDKonto& stored, const CHBCIUPDKonto& received, bool& identical);

    CHBCIKontoVerbindungElement fKontoVerbindung;
    CHBCIString fIBAN;
    CHBCIIdentifikation fKundenID;
    CHBCINumber fKontoart;
    CHBCIWaehrungsCode fWaehrung;
    CHBCIString fName1;
    CHBCIString fName2;
    CHBCIString fProduktbezeichnung;
    CHBCIKontoLimit fLimit;
    CHBCIElementList<CHBCIErlaubterVorfall> fErlaubteVorfaelle;
    CHBCIText fErweiterung;

private:
    void AddMembers();
};
