/*
 * Puts a free-text customer message into a job and checks its length against what the bank allows.
 * The add entry fills an order segment; on validation the segment looks up the bank's parameters
 * for its job and compares the text with the limit found there. A separate entry hands the bank's
 * limit to the application, which can ask before a message is written. Both paths depend on the
 * registration function, which makes the segment classes known per version and ties the order code
 * to its parameters.
 */
#include "UHBCIFreitextMeldung.h"

#include "CHBCIBPDListElementList.h"
#include "CHBCIJob.h"
#include "CHBCITransfer.h"
#include "KernelEntry.h"
#include "UHBCIText.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUebLast.h"

using namespace HBCIElementArgs;

namespace {

constexpr const char* kUnitFreitextMeldung = "VODARUR/UHBCIFreitextMeldung";

} // namespace

// The account is mandatory in version 2 only and carries the sub-account
// feature from version 4.
CHBCIFreitextMeldung::CHBCIFreitextMeldung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 5),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, segmentVersion == 2 ? kMandatory : kOptional,
                                             segmentVersion >= 4),
      fWaehrung(this, kDE, kOptional),
      fText(this, kDE, kMandatory, 0, kHBCIFreitextMaxLaenge),
      fKurztext1(this, kDE, kOptional, 0, 35),
      fKurztext2(this, kDE, kOptional, 0, 35)
{
    AddMembers();
}

CHBCIFreitextMeldung::CHBCIFreitextMeldung(const CHBCIFreitextMeldung& other)
    : CHBCIAuftragsSegment(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      fWaehrung(other.fWaehrung),
      fText(other.fText),
      fKurztext1(other.fKurztext1),
      fKurztext2(other.fKurztext2)
{
    // AddElement takes addresses, so the copy has to enter its own members instead of relying on
    // those of the source.
    AddMembers();
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIFreitextMeldung)

void CHBCIFreitextMeldung::AddMembers()
{
    // The calls run in the segment's element order, as the syntax identifies elements by position.
    // Version 2 has account, currency, text and one short text; version 3 adds the second short
    // text; versions 4 and 5 drop the currency.
    const int32_t version = GetSegmentVersion();
    AddElement(&fEigenkonto);
    if (version <= 3)
        AddElement(&fWaehrung);
    AddElement(&fText);
    AddElement(&fKurztext1);
    if (version >= 3)
        AddElement(&fKurztext2);
}

void CHBCIFreitextMeldung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitFreitextMeldung(*this);
}

int32_t CHBCIFreitextMeldung::GetMaxLaenge() const
{
    try {
        // The lookup takes the order's code, which the registration maps to the parameter segment.
        // A parameter of another class casts to null and falls through to the default.
        const auto* parameter = dynamic_cast<const CHBCIBPDFreitextMeldung*>(
            FindBPDParameterForJob(GetJob(), CStr255_AC(kSegmentCode)));
        // A maximum of 0 counts as no limit given, so it does not forbid every text.
        if (parameter != nullptr && parameter->fMaxLaenge.IsAvailable() && parameter->fMaxLaenge.GetValue() > 0)
            return parameter->fMaxLaenge.GetValue();
    } catch (const CException_AC&) {
        // A failed lookup leaves the element's own limit.
    }
    return kHBCIFreitextMaxLaenge;
}

bool CHBCIFreitextMeldung::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        // A text of exactly the limit passes: with a maximum of 500, length 500 is accepted and
        // 501 reported.
        const int32_t length = fText.GetLength();
        if (length > GetMaxLaenge()) {
            fText.ReportErrorNumber(HBCIElementErr::kValueNotAllowed, static_cast<uint32_t>(length),
                                    GetHBCIText(HBCIElementErr::kTextGroup, HBCIElementErr::kTextTooLong));
            valid = false;
        }
    }
    // Runs even after a length error, and its result is kept apart so that && cannot skip it; one
    // pass reports both kinds of error.
    const bool groups = CHBCIAuftragsSegment::IsValid(checkFlag);
    return valid && groups;
}

// Security class in version 5 (FinTS 3.0).
CHBCIBPDFreitextMeldung::CHBCIBPDFreitextMeldung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                                segmentVersion >= 5, 1),
      fMaxLaenge(&fParameter, kGE, kMandatory, 0, 4)
{
    fParameter.AddElement(&fMaxLaenge);
}

CHBCIBPDFreitextMeldung::CHBCIBPDFreitextMeldung(const CHBCIBPDFreitextMeldung& other)
    : CHBCIBPDGeschaeftsVorfall(other), fMaxLaenge(other.fMaxLaenge)
{
    fParameter.AddElement(&fMaxLaenge);
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDFreitextMeldung)

void RegisterFreitextMeldungSegments()
{
    const struct {
        int32_t segmentVersion;
        int32_t hbciVersion;
    } versions[] = {{2, kHBCI201}, {3, kHBCI210}, {4, kHBCI220}, {5, kHBCI300}};
    for (const auto& v : versions) {
        RegisterSegment(CHBCIFreitextMeldung::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIFreitextMeldung::Create);
        RegisterSegment(CHBCIBPDFreitextMeldung::kSegmentCode, v.segmentVersion, v.hbciVersion,
                        &CHBCIBPDFreitextMeldung::Create);
    }
    // GetMaxLaenge searches by the order's code and needs this mapping to reach the bank's
    // parameters.
    CHBCIBPDListElementList::GetInstance().RegisterGeschaeftsVorfallCode(CStr255_AC(CHBCIFreitextMeldung::kSegmentCode),
                                                                         CHBCIBPDFreitextMeldung::kSegmentCode);
}

int32_t HBCIGetFreitextMeldungMaxLaenge(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                        int32_t* maxLength)
{
    // Cleared before the other checks, so the caller reads 0 even when the kernel is not started
    // or the search throws.
    if (maxLength != nullptr)
        *maxLength = 0;
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry((std::string(kUnitFreitextMeldung) + " HBCIGetFreitextMeldungMaxLaenge").c_str(), [&] {
        if (maxLength == nullptr)
            ThrowACMemFullError();
        const auto* parameter = dynamic_cast<const CHBCIBPDFreitextMeldung*>(
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfall(
                countryCode, CKreditinstitutsCode(bankCode != nullptr ? CStr255_AC(bankCode) : CStr255_AC()),
                hbciVersion, CStr255_AC(CHBCIBPDFreitextMeldung::kSegmentCode)));
        // Without parameters the result stays 0, unlike GetMaxLaenge, which answers 2048.
        if (parameter != nullptr && parameter->fMaxLaenge.IsAvailable())
            *maxLength = parameter->fMaxLaenge.GetValue();
    });
}

int32_t HBCIAddFreitextMeldung(CHBCIJob* job, void* refCon, const unsigned char* accountNumber, int32_t country,
                               const unsigned char* bankCode, const unsigned char* subAccount,
                               const unsigned char* currency, const char* text, int32_t textLength,
                               const unsigned char* shortText1, const unsigned char* shortText2)
{
    return RunOrderEntry((std::string(kUnitFreitextMeldung) + " HBCIAddFreitextMeldung").c_str(), [&] {
        // A null text is allowed with length 0. The check comes before the order is made, so a bad
        // call adds nothing to the job.
        if (textLength < 0 || (text == nullptr && textLength > 0))
            ThrowACMemFullError();
        AddFilledOrder<CHBCIFreitextMeldung>(job, refCon, [&](CHBCIFreitextMeldung& order) {
            SetKontoVerbindung(order.GetEigenkonto(), accountNumber, country, bankCode, subAccount);
            // Set in every version; from version 4 AddMembers leaves the currency out, so it is
            // not written.
            order.fWaehrung.SetValue(currency != nullptr ? CStr255_AC(currency) : CStr255_AC());
            order.fText.SetData(text, textLength);
            order.fKurztext1.SetValue(shortText1 != nullptr ? CStr255_AC(shortText1) : CStr255_AC());
            order.fKurztext2.SetValue(shortText2 != nullptr ? CStr255_AC(shortText2) : CStr255_AC());
        });
    });
}
