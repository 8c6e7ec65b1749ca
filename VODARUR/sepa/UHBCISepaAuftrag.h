// The SEPA data block that every SEPA order segment (and every answer that
// carries SEPA data) holds as a second base: the ordering account with IBAN
// and BIC, the pain descriptor naming the schema, the pain message, the XML
// document it was written from and the stored SEPA orders it contains. The
// block builds, validates and reads the pain document through the document
// creators, and gives the creators and the TAN procedures the control sum,
// a size estimate and the message reference.
//
// The block's elements are parented to the segment that holds it; that
// segment adds them as its members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CHBCIBaseElements.h"
#include "CHBCISegment.h"
// The SEPA identifier checks belong with the orders; they sit in the protocol
// layer because the statement reader below this layer checks with them too.
#include "HBCISepaIdentifierChecks.h"
#include "TemplateList_AC.h"
#include "UHBCIInternationalKontoVerbindung.h"

class CXMLDocument;
class CHBCIInternSepaTransfer;

// Validation results filed on the pain message element.
inline constexpr int32_t kHBCIRueckmeldungPainValid = 3900;
inline constexpr int32_t kHBCIRueckmeldungPainInvalid = 9210;

// Binary data of a collective order that are built only when the order is
// prepared: until then the pending flag is set and the element counts as
// valid without a check.
class CHBCISammlerBinaryElement : public CHBCIBinaryElement {
public:
    CHBCISammlerBinaryElement(CHBCIElement* parent, int32_t elementType, int32_t status, int32_t minLength,
                              int32_t maxLength);
    CHBCISammlerBinaryElement(const CHBCISammlerBinaryElement& other);
    ~CHBCISammlerBinaryElement() override;

    bool IsValid(bool checkFlag) override;

    bool IsPending() const { return fPending; }
    void SetPending(bool pending) { fPending = pending; }

private:
    bool fPending = true;
};

class CHBCIBaseSepaData : public CHBCIAuftragsSegmentEigenkontoInternational {
public:
    CHBCIBaseSepaData(CHBCIElement* parent, const HBCIKontoForm& kontoForm);
    // Copies account, descriptor and message; never the document.
    CHBCIBaseSepaData(const CHBCIBaseSepaData& other, CHBCIElement* parent);
    ~CHBCIBaseSepaData() override;

    // The descriptor's bytes from another text element.
    void SetPainDescriptor(const CHBCIText& descriptor);
    // Without a document true (the text untouched); else the document's
    // validation with its error text.
    bool ValidatePainDocument(std::string& errorText);
    // Validates the document and files each line of the findings on the
    // pain message element: 3900 when the document is valid, 9210 when not.
    // True without a document.
    bool CheckPainDocument();

    CXMLDocument* GetPainDocument() const { return fPainDocument.get(); }
    // Takes ownership; the previous document is deleted.
    void SetPainDocument(CXMLDocument* document);

    CHBCIText fPainDescriptor;
    CHBCISammlerBinaryElement fPainMessage;

protected:
    std::unique_ptr<CXMLDocument> fPainDocument;
};

class CHBCISepaData : public CHBCIBaseSepaData {
public:
    using AuftragsList = TemplateRefAutoList_AC<CHBCIAuftragsSegment>;

    CHBCISepaData(CHBCIElement* parent, const HBCIKontoForm& kontoForm);
    // The reference starts empty, the structured-reference flag is taken.
    CHBCISepaData(const CHBCISepaData& other, CHBCIElement* parent);
    ~CHBCISepaData() override;

    // The contained stored orders, in order.
    virtual AuftragsList& GetAuftragsList() = 0;
    virtual const AuftragsList& GetAuftragsList() const = 0;
    // A size estimate of the pain message (without the orders' own sizes).
    virtual int32_t GetSepaDataSize() const;
    // The SEPA reference (FetchSepaReferenz), as message id and as
    // payment-information id.
    virtual CStr255_AC GetMsgId();
    virtual CStr255_AC GetPmtInfId();
    // Builds and writes the pain message through the creator the
    // descriptor names; nothing without one. Unless structured references
    // are allowed, every order's structured-reference flag is cleared first.
    virtual void CreatePainDocument();
    // Reads the pain message back into new orders appended to the list;
    // nothing without a creator.
    virtual void ReadPainDocument();

    // The sum of the set amounts of the contained orders.
    double GetKontrollsumme() const;
    // The reference asked once from the host (callback kind 13, type 3,
    // with the ordering IBAN and BIC); an empty answer is asked again next
    // time. Empty when the host gives none.
    CStr255_AC FetchSepaReferenz();
    // The contained order at `index` (1-based) as a stored SEPA order;
    // failure 100 for an order of another class.
    CHBCIInternSepaTransfer* GetSepaAuftragAt(int32_t index) const;

    CStr255_AC fSepaReferenz;
    bool fStructuredReferenceAllowed = false;
};

class CHBCISepaDataWithList : public CHBCISepaData {
public:
    CHBCISepaDataWithList(CHBCIElement* parent, const HBCIKontoForm& kontoForm);
    // Shares the other's orders (one more reference each).
    CHBCISepaDataWithList(const CHBCISepaDataWithList& other, CHBCIElement* parent);
    ~CHBCISepaDataWithList() override;

    AuftragsList& GetAuftragsList() override { return fAuftraege; }
    const AuftragsList& GetAuftragsList() const override { return fAuftraege; }

private:
    AuftragsList fAuftraege{4};
};

// ---- text and identifier checks for the application

// The text (a short string, in and out) reduced to what a pain message
// carries on one line (MakeSepaTextSingleLine). Without a started kernel
// the text stays as it is: the entry has no result code, and emptying it
// would lose the user's input unnoticed.
void HBCIConvertToSepaText(unsigned char* text);
// 1 when the short string passes the schema type of pain.008.001.02 (an
// empty one always), else 0: a message, payment, mandate or end-to-end
// identification; a reference (an identification without '/' at either end
// or "//"); a creditor identifier. They need no started kernel.
int32_t IsValidSepaIdentification(const unsigned char* text);
int32_t IsValidSepaReference(const unsigned char* text);
int32_t IsValidSepaCreditorId(const unsigned char* text);
