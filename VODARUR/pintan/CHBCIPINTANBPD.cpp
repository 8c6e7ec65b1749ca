/*
 * Builds the PIN/TAN parameter segment in its long and short form and answers from it which orders
 * must carry a TAN. The constructors and the copy hang the member elements into the inherited
 * fParameter group through AddParameterMembers, which fixes their order. NeedsTAN and ListsOrder
 * both read the flat list of codes and flags through FlagOf. FindPINTANBPD fetches the segment
 * from the shared parameter store and may return null, so its callers test the result first.
 */
#include "CHBCIPINTANBPD.h"

#include "CHBCIBPDListElementList.h"

using namespace HBCIElementArgs;

namespace {

// Far more pairs than any bank lists (recorded banks list about 150).
constexpr int32_t kMaxGeschaeftsvorfallElemente = 1998;

} // namespace

CHBCIPINTANBPD::CHBCIPINTANBPD(const char* segmentCode, int32_t segmentVersion, CHBCIElement* parent,
                               bool withLengths)
    : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, kOptional, segmentCode, segmentVersion, withLengths,
                                withLengths ? 6 : 1),
      fMinPINLaenge(&fParameter, kGE, kOptional, 0, 2),
      fMaxPINLaenge(&fParameter, kGE, kOptional, 0, 2),
      fMaxTANLaenge(&fParameter, kGE, kOptional, 0, 2),
      fBenutzerkennungText(&fParameter, kGE, kOptional, 0, 30),
      fKundenIDText(&fParameter, kGE, kOptional, 0, 30),
      fGeschaeftsvorfaelle(&fParameter, 0, kMaxGeschaeftsvorfallElemente,
                           new CHBCIString(nullptr, kGE, kOptional, 0, 6), 0),
      fWithLengths(withLengths)
{
    // The base part with fParameter and all members exist by now, so their addresses can go into
    // the group.
    AddParameterMembers();
}

CHBCIPINTANBPD::CHBCIPINTANBPD(const CHBCIPINTANBPD& other)
    : CHBCIBPDGeschaeftsVorfall(other),
      fMinPINLaenge(other.fMinPINLaenge),
      fMaxPINLaenge(other.fMaxPINLaenge),
      fMaxTANLaenge(other.fMaxTANLaenge),
      fBenutzerkennungText(other.fBenutzerkennungText),
      fKundenIDText(other.fKundenIDText),
      fGeschaeftsvorfaelle(other.fGeschaeftsvorfaelle),
      fWithLengths(other.fWithLengths)
{
    // Each copied member is pointed at this object's own fParameter, so that none depends on a
    // parent link to the segment it was copied from.
    for (CHBCIElement* member : {static_cast<CHBCIElement*>(&fMinPINLaenge), static_cast<CHBCIElement*>(&fMaxPINLaenge),
                                 static_cast<CHBCIElement*>(&fMaxTANLaenge),
                                 static_cast<CHBCIElement*>(&fBenutzerkennungText),
                                 static_cast<CHBCIElement*>(&fKundenIDText),
                                 static_cast<CHBCIElement*>(&fGeschaeftsvorfaelle)})
        member->SetParent(&fParameter);
    AddParameterMembers();
}

CHBCIPINTANBPD::~CHBCIPINTANBPD() = default;

void CHBCIPINTANBPD::AddParameterMembers()
{
    // In the short form the five fields exist but stay outside the group.
    if (fWithLengths) {
        fParameter.AddElement(&fMinPINLaenge);
        fParameter.AddElement(&fMaxPINLaenge);
        fParameter.AddElement(&fMaxTANLaenge);
        fParameter.AddElement(&fBenutzerkennungText);
        fParameter.AddElement(&fKundenIDText);
    }
    // The list has an open length and so comes last: an element behind it could not be told from a
    // further code or flag.
    fParameter.AddElement(&fGeschaeftsvorfaelle);
}

CHBCISegment* CHBCIPINTANBPD::Clone() const
{
    return new CHBCIPINTANBPD(*this);
}

CHBCISegment* CHBCIPINTANBPD::CreateHIPINS(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIPINTANBPD(kSegmentCode, segmentVersion, parent, true);
}

CHBCISegment* CHBCIPINTANBPD::CreateDIPINS(int32_t segmentVersion, CHBCIElement* parent)
{
    return new CHBCIPINTANBPD(kSegmentCodeAlt, segmentVersion, parent, false);
}

// A value of 0 sent by the bank and a missing one look the same to callers.
int32_t CHBCIPINTANBPD::ValueOrZero(const CHBCINumber& number)
{
    return number.IsAvailable() ? number.GetValue() : 0;
}

char CHBCIPINTANBPD::FlagOf(const CStr255_AC& orderCode) const
{
    const int32_t count = fGeschaeftsvorfaelle.GetCount();
    // Codes stand at odd positions, counted from 1, and flags behind them. With HKCCS, J, HKSAL,
    // N, HKUEB the count is 5: HKSAL matches at 3 and takes its flag from 4, while HKUEB at 5 has
    // no position 6 and gives N. The first match decides, so a later duplicate is not read.
    for (int32_t index = 1; index <= count; index += 2) {
        const CHBCIString* code = fGeschaeftsvorfaelle.At(index);
        if (code == nullptr || code->GetValue() != orderCode)
            continue;
        const CHBCIString* flag = index + 1 <= count ? fGeschaeftsvorfaelle.At(index + 1) : nullptr;
        const CStr255_AC value = flag != nullptr ? flag->GetValue() : CStr255_AC();
        return value.View() == "J" ? 'J' : 'N';
    }
    return 0;
}

// False also covers an order that is not listed; ListsOrder tells the two cases apart.
bool CHBCIPINTANBPD::NeedsTAN(const CStr255_AC& orderCode) const
{
    return FlagOf(orderCode) == 'J';
}

bool CHBCIPINTANBPD::ListsOrder(const CStr255_AC& orderCode) const
{
    return FlagOf(orderCode) != 0;
}

const CHBCIPINTANBPD* FindPINTANBPD(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion)
{
    const CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    for (const char* code : {CHBCIPINTANBPD::kSegmentCode, CHBCIPINTANBPD::kSegmentCodeAlt}) {
        // An entry of another class fails the cast and the search goes on with the next code.
        if (const auto* found = dynamic_cast<const CHBCIPINTANBPD*>(
                store.FindGeschaeftsVorfall(countryCode, bankCode, hbciVersion, CStr255_AC(code))))
            return found;
    }
    return nullptr;
}
