/*
 * Keeps the SEPA part of an order segment, which is the ordering account, the pain descriptor, the
 * pain message and its XML document, and moves data between the contained orders and that message.
 * CreatePainDocument and ReadPainDocument choose a document creator for the block and leave the
 * conversion to it. Creators draw on the block for the control sum, size estimate and reference,
 * the last being fetched from the host on demand and kept. Validation findings are filed on the
 * pain message element. Free functions at the end filter texts and check identifiers without
 * needing a block.
 */
#include "UHBCISepaAuftrag.h"

#include <memory>
#include <string>

#include "CException_AC.h"
#include "CHBCICallback.h"
#include "CKreditinstitutsCode.h"
#include "CXMLDocument.h"
#include "KernelEntry.h"
#include "SepaPain_008_001_02.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCISepaPainDocumentCreator.h"

using namespace HBCIElementArgs;

namespace {

// Reference type of SEPA orders in the host's reference request.
constexpr int32_t kReferenzArtSepa = 3;

} // namespace

// ---- pending binary data

CHBCISammlerBinaryElement::CHBCISammlerBinaryElement(CHBCIElement* parent, int32_t elementType, int32_t status,
                                                     int32_t minLength, int32_t maxLength)
    : CHBCIBinaryElement(parent, elementType, status, minLength, maxLength)
{
}

CHBCISammlerBinaryElement::CHBCISammlerBinaryElement(const CHBCISammlerBinaryElement& other)
    : CHBCIBinaryElement(other), fPending(other.fPending)
{
}

CHBCISammlerBinaryElement::~CHBCISammlerBinaryElement() = default;

bool CHBCISammlerBinaryElement::IsValid(bool checkFlag)
{
    // While pending, the base check is skipped whatever `checkFlag` says. The flag starts as true,
    // so length and content are checked only after SetPending(false).
    return fPending || CHBCIBinaryElement::IsValid(checkFlag);
}

// ---- base block

CHBCIBaseSepaData::CHBCIBaseSepaData(CHBCIElement* parent, const HBCIKontoForm& kontoForm)
    : CHBCIAuftragsSegmentEigenkontoInternational(parent, kDEG, kMandatory, kontoForm)
    , fPainDescriptor(parent, kDE, kMandatory, 1, 256)
    , fPainMessage(parent, kDE, kMandatory, 0, INT32_MAX)
{
}

CHBCIBaseSepaData::CHBCIBaseSepaData(const CHBCIBaseSepaData& other, CHBCIElement* parent)
    : CHBCIAuftragsSegmentEigenkontoInternational(other, parent)
    , fPainDescriptor(other.fPainDescriptor)
    , fPainMessage(other.fPainMessage)
{
    // The copied elements must belong to the segment that holds the new block, not to the one that
    // holds `other`.
    fPainDescriptor.SetParent(parent);
    fPainMessage.SetParent(parent);
}

CHBCIBaseSepaData::~CHBCIBaseSepaData() = default;

void CHBCIBaseSepaData::SetPainDescriptor(const CHBCIText& descriptor)
{
    fPainDescriptor.SetData(descriptor.GetData(), descriptor.GetLength());
}

void CHBCIBaseSepaData::SetPainDocument(CXMLDocument* document)
{
    // Passing the document already held must change nothing: reset() with the same pointer would
    // delete it and keep a dangling one. Null drops the current document.
    if (document != fPainDocument.get())
        fPainDocument.reset(document);
}

bool CHBCIBaseSepaData::ValidatePainDocument(std::string& errorText)
{
    if (!fPainDocument)
        return true;
    return fPainDocument->Validate(errorText);
}

bool CHBCIBaseSepaData::CheckPainDocument()
{
    // Returns before any report, so a block without a document, such as a fresh copy, gets neither
    // 3900 nor 9210.
    if (!fPainDocument)
        return true;
    std::string errorText;
    const bool valid = ValidatePainDocument(errorText);
    ReportXMLValidationLines(fPainMessage, valid ? kHBCIRueckmeldungPainValid : kHBCIRueckmeldungPainInvalid,
                             errorText);
    return valid;
}

// ---- block with orders

CHBCISepaData::CHBCISepaData(CHBCIElement* parent, const HBCIKontoForm& kontoForm)
    : CHBCIBaseSepaData(parent, kontoForm)
{
}

CHBCISepaData::CHBCISepaData(const CHBCISepaData& other, CHBCIElement* parent)
    : CHBCIBaseSepaData(other, parent), fStructuredReferenceAllowed(other.fStructuredReferenceAllowed)
{
}

CHBCISepaData::~CHBCISepaData() = default;

CHBCIInternSepaTransfer* CHBCISepaData::GetSepaAuftragAt(int32_t index) const
{
    // The cast also gives null for a null entry, so callers can use the result without a check of
    // their own.
    auto* order = dynamic_cast<CHBCIInternSepaTransfer*>(GetAuftragsList().At(index));
    if (order == nullptr)
        ThrowACMemFullError();
    return order;
}

int32_t CHBCISepaData::GetSepaDataSize() const
{
    // Only the first order decides the class-dependent part. For a debit with a 22-character IBAN,
    // an 11-character BIC, an fName of 10 and a creditor id of 18, the result is 103 + 33 + 1004 +
    // 20 + 18 = 1178.
    int32_t size = 103;
    const CHBCIInternationalKontoVerbindungAuftrag& konto = fEigenkonto;
    if (konto.IsInternationalInUse())
        size += konto.GetIBAN().Length() + konto.GetBIC().Length();
    if (GetAuftragsList().GetCount() == 0)
        return size;
    const CHBCIAuftragsSegment* first = GetAuftragsList().At(1);
    if (const auto* debit = dynamic_cast<const CHBCIInternSepaLastschrift*>(first))
        size += 1004 + 2 * debit->fName.GetLength() + debit->fGlaeubigerId.GetLength();
    else if (const auto* transfer = dynamic_cast<const CHBCIInternSepaUeberweisung*>(first))
        size += 830 + 2 * transfer->fName.GetLength();
    return size;
}

CStr255_AC CHBCISepaData::GetMsgId()
{
    return FetchSepaReferenz();
}

CStr255_AC CHBCISepaData::GetPmtInfId()
{
    return FetchSepaReferenz();
}

CStr255_AC CHBCISepaData::FetchSepaReferenz()
{
    // Message id and payment-information id both come through here, so once the host has answered
    // they are the same for this block.
    if (!fSepaReferenz.IsEmpty())
        return fSepaReferenz;
    const CStr255_AC iban = fEigenkonto.GetIBAN();
    const CStr255_AC bic = fEigenkonto.GetBIC();
    CStr255_AC referenz;
    const int32_t result = CHBCICallback::GetInstance().GetReferenzNummerForAuftrag(
        CKreditinstitutsCode(bic.Pascal()), iban, kReferenzArtSepa, referenz);
    // A nonzero result discards whatever the host wrote into `referenz`. The member then stays
    // empty, which is what makes the next call ask again.
    fSepaReferenz = result == 0 ? referenz : CStr255_AC();
    return fSepaReferenz;
}

double CHBCISepaData::GetKontrollsumme() const
{
    // An order without an amount counts as 0: 10.50, unset and 4.50 give 15.00. An order of
    // another class ends the sum with failure 100.
    double sum = 0.0;
    for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i)
        sum += GetSepaAuftragAt(i)->GetBetrag();
    return sum;
}

void CHBCISepaData::CreatePainDocument()
{
    // This changes the orders themselves and is not undone afterwards. Blocks copied with their
    // list share the orders, so they see the cleared flags too.
    if (!fStructuredReferenceAllowed) {
        for (int32_t i = 1; i <= GetAuftragsList().GetCount(); ++i)
            GetSepaAuftragAt(i)->fStructuredReference = 0;
    }
    std::unique_ptr<CHBCISepaPainDocumentCreator> creator(CHBCISepaPainDocumentCreator::NewDocumentCreator(*this));
    if (creator)
        creator->CreateDocument();
}

void CHBCISepaData::ReadPainDocument()
{
    // The list is not emptied here, so orders already in it stay ahead of those read.
    std::unique_ptr<CHBCISepaPainDocumentCreator> creator(CHBCISepaPainDocumentCreator::NewDocumentCreator(*this));
    if (creator)
        creator->ReadDocument();
}

CHBCISepaDataWithList::CHBCISepaDataWithList(CHBCIElement* parent, const HBCIKontoForm& kontoForm)
    : CHBCISepaData(parent, kontoForm)
{
}

CHBCISepaDataWithList::CHBCISepaDataWithList(const CHBCISepaDataWithList& other, CHBCIElement* parent)
    : CHBCISepaData(other, parent), fAuftraege(other.fAuftraege)
{
}

CHBCISepaDataWithList::~CHBCISepaDataWithList() = default;

// ---- text and identifier checks

void HBCIConvertToSepaText(unsigned char* text)
{
    if (text == nullptr || !IsKernelStarted())
        return;
    const CStr255_AC converted = MakeSepaTextSingleLine(text);
    CStr255_AC::Assign(text, converted.Pascal());
}

namespace {

// The schema element's own facet checks on the text, as UTF-8.
template <class Element>
int32_t PassesSchemaType(const unsigned char* text)
{
    // Null and empty both pass, so an optional field left blank is not rejected; a caller that
    // requires a value must test for it separately.
    const CStr255_AC value = text != nullptr ? CStr255_AC(text) : CStr255_AC();
    if (value.IsEmpty())
        return 1;
    Element element("Id");
    element.SetValueStr255(value);
    std::string ignored;
    return element.Validate(ignored) ? 1 : 0;
}

} // namespace

int32_t IsValidSepaIdentification(const unsigned char* text)
{
    return PassesSchemaType<SepaPain_008_001_02::CSepaRestrictedIdentificationSEPA1>(text);
}

int32_t IsValidSepaReference(const unsigned char* text)
{
    if (IsValidSepaIdentification(text) == 0)
        return 0;
    const CStr255_AC value = text != nullptr ? CStr255_AC(text) : CStr255_AC();
    const std::string_view view = value.View();
    if (view.empty())
        return 1;
    // The empty case has to be answered before this, since front() and back() need at least one
    // character. "A/B" passes this test, while "/AB", "AB/" and "A//B" give 0.
    return view.front() != '/' && view.back() != '/' && view.find("//") == std::string_view::npos ? 1 : 0;
}

int32_t IsValidSepaCreditorId(const unsigned char* text)
{
    return PassesSchemaType<SepaPain_008_001_02::CSepaRestrictedPersonIdentifierSEPA>(text);
}
