/*
 * Builds foreign payment orders, packs those for DTAZV into a file and reads what the bank allows
 * for them. RegisterAuslandszahlungenSegments has to run first: it announces the segment classes,
 * ties order codes to parameter codes and fills the list of preferred DTAZV versions. The HBCIAdd
 * entries then put orders and their report records into a job. A collector takes account and date
 * from its first order, accepts further orders that agree with them, and writes a Q header, a T
 * record with its report records per order, and a Z trailer. Parameter segments supply limits and
 * offered versions.
 */
#include "UHBCIAuslandszahlungen.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIUser.h"
#include "CHBCIInternLandsElementList.h"
#include "CKreditinstitutsCode.h"
#include "KernelEntry.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIUebLast.h"

using vodarur::DMYLong;

using namespace HBCIElementArgs;

namespace {

// Size counted for the Q header, the Z trailer and each report record. The fields written by
// WriteHeader and by WriteTrailer add up to 256 bytes each, so a changed field width has to be
// balanced within the same record.
constexpr int32_t kShortRecord = kDTAZVShortRecordSize;
// Request kind of callback 13 for a DTAZV file's sequence number.
constexpr int32_t kReferenzArtDTAZV = 1;
constexpr int32_t kNoSuchOrder = -32511;
// An HKAOM amount above the target country's limit.
constexpr int32_t kAmountAboveLimit = 9212;
// Payment kinds settled by cheque. IsScheck looks them up, and both the checks and the T record
// layout depend on the answer.
constexpr std::array<int32_t, 8> kScheckArten = {20, 21, 22, 23, 30, 31, 32, 33};

// Filled once by the registration.
std::vector<int32_t>& DTAZVPreferences()
{
    // Empty until RegisterAuslandszahlungenSegments has run; up to then PreferredDTAZVVersion
    // finds no match and answers the default version.
    static std::vector<int32_t> preferences;
    return preferences;
}

// Trims a copy, because TrimRight changes its argument in place and the element's own value must
// stay as it was given.
CStr255_AC TrimmedRightAuslandszahlungen(const CStr255_AC& text)
{
    CStr255_AC copy = text;
    CPascalStr_AC::TrimRight(copy);
    return copy;
}

bool IsPresent(const CHBCINumber& number)
{
    return number.IsAvailable();
}

// Empty texts count as absent.
bool IsEmptyText(const CHBCIText& text)
{
    // The value is trimmed before the test, so a field holding nothing but blanks is treated like
    // one that was not given.
    return !text.IsAvailable() || TrimmedRightAuslandszahlungen(text.GetValue()).IsEmpty();
}

const CStr255_AC kEmpty;

// The parameter goes into the report as the value that would have been accepted, such as EUR, 0 or
// a list of keys. It does not hold the refused value.
void ReportNotAllowed(CHBCIElement& element, const char* parameter)
{
    element.ReportElementError(HBCIElementErr::kValueNotAllowed, CStr255_AC(parameter),
                               HBCIElementErr::kTextValueNotAllowed);
}

void ReportMissing(CHBCIElement& element)
{
    element.ReportElementError(HBCIElementErr::kMissing, kEmpty, HBCIElementErr::kTextMissing);
}

// Single orders carry an internal code with a leading I, while the collector goes by the code
// without it: IHKSTP gives HKSTP, and every other code gives HKAUB.
const char* SammlerCodeOf(const char* itemCode)
{
    return IsSegmentCode(itemCode, "IHKSTP") ? "HKSTP" : "HKAUB";
}

// The national part of an order's own account, normalised.
struct NationalKonto {
    CStr255_AC kontonummer;
    CStr255_AC bankleitzahl;
};

// Account number and bank code pass through their own classes, so the T record and the Q header
// write the same normalised form of one account.
NationalKonto NationalOf(const CHBCIInternationalKontoVerbindungAuftrag& konto)
{
    const TKontoverbindungRec record = konto.GetKontoData();
    return {CKontonummer(record.kontonummer).AsStr255(), CKreditinstitutsCode(record.bankleitzahl).AsStr255()};
}

void WriteTextAuslandszahlungen(CRandomAccessStream_AC& stream, const CHBCIText& text, int32_t width)
{
    CHBCIDTAWriter::WriteAlpha(stream, text.GetValue(), width);
}

void WriteNumAuslandszahlungen(CRandomAccessStream_AC& stream, const CHBCINumber& number, int32_t width)
{
    CHBCIDTAWriter::WriteNumber(stream, DTAZVNumber(number), width);
}

} // namespace

// ---- single orders

CHBCIBaseDTAZVSammelTransfer::CHBCIBaseDTAZVSammelTransfer(CHBCIElement* parent, const char* segmentCode,
                                                           int32_t segmentVersion, const char* sammlerCode,
                                                           const Layout& layout)
    : CHBCITemplateSammelTransfer<CHBCIAuftragsSegment>(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode,
                                                        segmentVersion, 40),
      CHBCIAuftragsSegmentEigenkontoInternational(this, kDEG, kMandatory,
                                                  {.withUnterkonto = layout.withUnterkonto,
                                                   .nationalOnly = layout.nationalOnly,
                                                   .international = !layout.nationalOnly,
                                                   .national = true}),
      fAuftraggeber{{this, kDE, kMandatory, 0, 35},
                    {this, kDE, kOptional, 0, 35},
                    {this, kDE, kOptional, 0, 35},
                    {this, kDE, kOptional, 0, 35}},
      fKontoWaehrung(this, kDE, kMandatory),
      fAusfuehrungsDatum(this, kDE, kOptional),
      fGebuehrenKonto(this, kDEG, kOptional, layout.withUnterkonto),
      fGebuehrenWaehrung(this, kDE, kOptional),
      fBetrag(this, kDEG, kMandatory),
      fBIC(this, kDE, kOptional, 0, 11),
      fBankLand(this, kDE, kOptional, 0, 3),
      fBank{{this, kDE, kOptional, 0, 35},
            {this, kDE, kOptional, 0, 35},
            {this, kDE, kOptional, 0, 35},
            {this, kDE, kOptional, 0, 35}},
      fEmpfaengerLand(this, kDE, kMandatory, 0, 3),
      fEmpfaenger{{this, kDE, kMandatory, 0, 35},
                  {this, kDE, kOptional, 0, 35},
                  {this, kDE, kOptional, 0, 35},
                  {this, kDE, kOptional, 0, 35}},
      fEmpfaengerKonto(this, kDE, kOptional, 0, 34),
      fAuftragsNotiz{{this, kDE, kOptional, 0, 35}, {this, kDE, kOptional, 0, 35}},
      fWeisung{{this, kDE, kOptional, 0, 2},
               {this, kDE, kOptional, 0, 2},
               {this, kDE, kOptional, 0, 2},
               {this, kDE, kOptional, 0, 2}},
      fWeisungZusatz(this, kDE, kOptional, 0, 25),
      fEntgeltRegelung(this, kDE, kOptional, 0, 2),
      fZahlungsart(this, kDE, kMandatory, 0, 2),
      fVariablerText(this, kDE, kOptional, 0, 27),
      fAnsprechpartner(this, kDE, kOptional, 0, 35),
      fMeldeschluessel(this, kDE, kOptional, 0, 1),
      fVerwendungszweck(this, kDEG, kOptional, 0, 4, new CHBCIDTAString(nullptr, kGE, kOptional, 0, 35), 0),
      fKundennummer(this, kDE, kOptional, 0, 10),
      fFirmennummer(this, kDE, kOptional, 0, 8),
      fBundeslandnummer(this, kDE, kOptional, 0, 2),
      fSammlerCode(sammlerCode)
{
    AddMembers();
}

CHBCIBaseDTAZVSammelTransfer::CHBCIBaseDTAZVSammelTransfer(const CHBCIBaseDTAZVSammelTransfer& other)
    : CHBCITemplateSammelTransfer<CHBCIAuftragsSegment>(other),
      CHBCIDTAWriter(other),
      CHBCIAuftragsSegmentEigenkontoInternational(other, this),
      fAuftraggeber{other.fAuftraggeber[0], other.fAuftraggeber[1], other.fAuftraggeber[2], other.fAuftraggeber[3]},
      fKontoWaehrung(other.fKontoWaehrung),
      fAusfuehrungsDatum(other.fAusfuehrungsDatum),
      fGebuehrenKonto(other.fGebuehrenKonto),
      fGebuehrenWaehrung(other.fGebuehrenWaehrung),
      fBetrag(other.fBetrag),
      fBIC(other.fBIC),
      fBankLand(other.fBankLand),
      fBank{other.fBank[0], other.fBank[1], other.fBank[2], other.fBank[3]},
      fEmpfaengerLand(other.fEmpfaengerLand),
      fEmpfaenger{other.fEmpfaenger[0], other.fEmpfaenger[1], other.fEmpfaenger[2], other.fEmpfaenger[3]},
      fEmpfaengerKonto(other.fEmpfaengerKonto),
      fAuftragsNotiz{other.fAuftragsNotiz[0], other.fAuftragsNotiz[1]},
      fWeisung{other.fWeisung[0], other.fWeisung[1], other.fWeisung[2], other.fWeisung[3]},
      fWeisungZusatz(other.fWeisungZusatz),
      fEntgeltRegelung(other.fEntgeltRegelung),
      fZahlungsart(other.fZahlungsart),
      fVariablerText(other.fVariablerText),
      fAnsprechpartner(other.fAnsprechpartner),
      fMeldeschluessel(other.fMeldeschluessel),
      fVerwendungszweck(other.fVerwendungszweck),
      fKundennummer(other.fKundennummer),
      fFirmennummer(other.fFirmennummer),
      fBundeslandnummer(other.fBundeslandnummer),
      fSammlerCode(other.fSammlerCode),
      fMeldedatenVorab(other.fMeldedatenVorab)
{
    // AddElement is given addresses of this object's own members, so a copy has to register its
    // members itself; otherwise its element list would not refer to the copied values.
    AddMembers();
    // The report records are held by unique pointers and cannot be shared, so each one is cloned.
    // AddMeldesatz also makes the copy, not the original, the parent of the clone.
    for (const auto& meldesatz : other.fMeldesaetze)
        AddMeldesatz(meldesatz->CloneMeldesatz());
}

CHBCIBaseDTAZVSammelTransfer::~CHBCIBaseDTAZVSammelTransfer() = default;

// The order of these calls is the order of the fields in the segment, where a value is known by
// its position. Moving a line changes the meaning of the fields after it. The report records are
// not among the elements; they reach the bank through Write only.
void CHBCIBaseDTAZVSammelTransfer::AddMembers()
{
    AddElement(&fEigenkonto);
    for (auto& line : fAuftraggeber)
        AddElement(&line);
    AddElement(&fKontoWaehrung);
    AddElement(&fAusfuehrungsDatum);
    AddElement(&fGebuehrenKonto);
    AddElement(&fGebuehrenWaehrung);
    AddElement(&fBetrag);
    AddElement(&fBIC);
    AddElement(&fBankLand);
    for (auto& line : fBank)
        AddElement(&line);
    AddElement(&fEmpfaengerLand);
    for (auto& line : fEmpfaenger)
        AddElement(&line);
    AddElement(&fEmpfaengerKonto);
    for (auto& line : fAuftragsNotiz)
        AddElement(&line);
    for (auto& key : fWeisung)
        AddElement(&key);
    AddElement(&fWeisungZusatz);
    AddElement(&fEntgeltRegelung);
    AddElement(&fZahlungsart);
    AddElement(&fVariablerText);
    AddElement(&fAnsprechpartner);
    AddElement(&fMeldeschluessel);
    AddElement(&fVerwendungszweck);
    AddElement(&fKundennummer);
    AddElement(&fFirmennummer);
    AddElement(&fBundeslandnummer);
}

// Takes over ownership and makes this order the parent of the record. A null pointer is ignored.
// The records are written in the order in which they were added.
void CHBCIBaseDTAZVSammelTransfer::AddMeldesatz(std::unique_ptr<CHBCIMeldesatz> meldesatz)
{
    if (!meldesatz)
        return;
    meldesatz->SetParent(this);
    fMeldesaetze.push_back(std::move(meldesatz));
}

// Answers the collector's code and not the segment's own: an IHKAUB order names itself HKAUB, an
// IHKSTP order HKSTP.
CStr255_AC CHBCIBaseDTAZVSammelTransfer::GetGeschaeftsvorfallKennung() const
{
    return CStr255_AC(fSammlerCode);
}

// The DTAZV and the EuroSTP single order share this method, so a visitor that must tell them apart
// has to look at the segment itself.
void CHBCIBaseDTAZVSammelTransfer::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitDTAZVSammelTransfer(*this);
}

// A missing payment kind counts as no cheque, and with it the rules for transfers apply.
bool CHBCIBaseDTAZVSammelTransfer::IsScheck() const
{
    return fZahlungsart.IsAvailable() &&
           std::find(kScheckArten.begin(), kScheckArten.end(), fZahlungsart.GetValue()) != kScheckArten.end();
}

// An order without a date answers the null date. CanAddEinzelPosten compares that value like any
// other, so orders without a date can be collected together.
DMYLong CHBCIBaseDTAZVSammelTransfer::GetAusfuehrungsDatum() const
{
    return fAusfuehrungsDatum.IsAvailable() ? fAusfuehrungsDatum.GetDate() : HBCINullDate();
}

// One T record and a short record per report record. Header and trailer are left out, as the
// collector accounts for them in GetHeaderSize and GetTrailerSize. An order with two report
// records counts as one T record plus two short ones.
int32_t CHBCIBaseDTAZVSammelTransfer::GetApproxDataSize() const
{
    return kDTAZVTRecordSize + kShortRecord * GetMeldesatzCount();
}

// Checks the rules that link several fields, most of them chosen by the payment kind. A broken
// rule is reported at its element and the check goes on, so a single call shows all the faults it
// can find. The lambdas record the failure in valid, which is joined with the result of the base
// class at the end.
bool CHBCIBaseDTAZVSammelTransfer::IsValid(bool checkFlag)
{
    bool valid = true;
    const auto notAllowed = [&valid](CHBCIElement& element, const char* parameter) {
        ReportNotAllowed(element, parameter);
        valid = false;
    };
    const auto mustBeEmpty = [&](CHBCIText& text) {
        if (!IsEmptyText(text))
            notAllowed(text, "");
    };
    // Both a missing number and 0 pass. FillDTAZV sets the keys, the charges rule and the report
    // key even when the caller gave 0, so a check for presence alone would refuse every such
    // order.
    const auto zeroIfPresent = [&](CHBCINumber& number) {
        if (IsPresent(number) && number.GetValue() != 0)
            notAllowed(number, "0");
    };
    // A missing kind gets a value that takes part in the comparisons below like a number, so
    // GetValue is not asked of an unset element.
    const int32_t kind = fZahlungsart.IsAvailable() ? fZahlungsart.GetValue() : CHBCINumber::kNotAvailable;
    const bool scheck = IsScheck();

    // Kinds 11 and 13 are pure euro payments: account and amount must be in EUR, and the bank is
    // named by its BIC alone. Its country, its four name lines and the two note lines therefore
    // have to stay empty.
    if (kind == 11 || kind == 13) {
        if (fKontoWaehrung.GetValue() != CStr255_AC("EUR"))
            notAllowed(fKontoWaehrung, "EUR");
        if (IsEmptyText(fBIC))
            notAllowed(fBIC, "ungleich leer");
        mustBeEmpty(fBankLand);
        for (auto& line : fBank)
            mustBeEmpty(line);
        for (auto& line : fAuftragsNotiz)
            mustBeEmpty(line);
        if (fBetrag.fWaehrung.GetValue() != CStr255_AC("EUR"))
            notAllowed(fBetrag.fWaehrung, "EUR");
    } else if (!scheck) {
        // Note lines belong to cheques. For the other kinds WriteTRecord puts blanks in their
        // place, so a filled line would be lost without a word if it were accepted here.
        for (auto& line : fAuftragsNotiz)
            mustBeEmpty(line);
    }
    // Kind 13 leaves no choice about charges: fee account, fee currency, instruction keys, charges
    // rule and report key must all be empty or 0. EuroArgs relies on this and leaves those
    // arguments at their defaults.
    if (kind == 13) {
        mustBeEmpty(fGebuehrenKonto.fKontonummer);
        mustBeEmpty(fGebuehrenKonto.fUnterkontomerkmal);
        zeroIfPresent(fGebuehrenKonto.fKreditInstitut.fCountryCode);
        mustBeEmpty(fGebuehrenWaehrung);
        for (auto& key : fWeisung)
            zeroIfPresent(key);
        mustBeEmpty(fWeisungZusatz);
        zeroIfPresent(fEntgeltRegelung);
        zeroIfPresent(fMeldeschluessel);
    }
    if (kind == 11) {
        if (!IsEmptyText(fGebuehrenWaehrung) && fGebuehrenWaehrung.GetValue() != CStr255_AC("EUR"))
            notAllowed(fGebuehrenWaehrung, "");
        bool key10 = false;
        for (auto& key : fWeisung) {
            const int32_t value = key.IsAvailable() ? key.GetValue() : CHBCINumber::kNotAvailable;
            if (value != 10 && value != 11 && value != 12)
                notAllowed(key, "10, 11, 12");
            key10 = key10 || value == 10;
        }
        // The additional text belongs to instruction key 10. Unless one of the four keys is 10 the
        // text has to be empty.
        if (!key10)
            mustBeEmpty(fWeisungZusatz);
    }
    // A cheque has no payee account, and its first two instruction keys must be 0, which is also
    // what WriteTRecord puts there. Every other kind needs the payee account, a missing payment
    // kind included.
    if (scheck) {
        zeroIfPresent(fWeisung[0]);
        zeroIfPresent(fWeisung[1]);
        mustBeEmpty(fEmpfaengerKonto);
    } else if (IsEmptyText(fEmpfaengerKonto)) {
        notAllowed(fEmpfaengerKonto, "ungleich leer");
    }
    // Report data sent ahead needs the company number and the federal state, which WriteHeader
    // puts into the Q record. A company number of eight zeros and a state of 0 count as missing.
    if (fMeldedatenVorab) {
        if (IsEmptyText(fFirmennummer) || fFirmennummer.GetValue() == CStr255_AC("00000000")) {
            ReportMissing(fFirmennummer);
            valid = false;
        }
        if (!fBundeslandnummer.IsAvailable() || fBundeslandnummer.GetValue() == 0) {
            ReportMissing(fBundeslandnummer);
            valid = false;
        }
    }
    // The base check runs even when a rule above has failed. Writing it straight into the return
    // expression after valid would skip it and hide its reports.
    const bool groups = CHBCITemplateSammelTransfer<CHBCIAuftragsSegment>::IsValid(checkFlag);
    return valid && groups;
}

// Writes one order as a record of fixed width. The first four digits give the length, 768, and the
// widths of all fields below have to add up to it: 53 bytes as far as the fee account, 154 for the
// payee's bank, 143 for country and payee, 105 for notes and account, 313 for the rest. Each
// branch must therefore write as many bytes as its counterpart.
void CHBCIBaseDTAZVSammelTransfer::WriteTRecord(CRandomAccessStream_AC& stream) const
{
    const bool scheck = IsScheck();
    const NationalKonto own = NationalOf(fEigenkonto);
    WriteNumericCString(stream, "0768", 4);
    WriteChar(stream, 'T');
    WriteNumericString(stream, own.bankleitzahl, 8);
    WriteTextAuslandszahlungen(stream, fKontoWaehrung, 3);
    WriteNumericString(stream, own.kontonummer, 10);
    // The execution date travels in the Q record only.
    WriteNumericCString(stream, "000000", 6);
    WriteNumericString(stream, fGebuehrenKonto.fKreditInstitut.GetKreditinstitutsCode().AsStr255(), 8);
    WriteTextAuslandszahlungen(stream, fGebuehrenWaehrung, 3);
    WriteNumericString(stream, CKontonummer(fGebuehrenKonto.fKontonummer.GetValue()).AsStr255(), 10);
    // A cheque has no payee bank. The 154 blanks stand for 11 of the BIC, 3 of the country and 4
    // times 35 of the name, so the fields behind keep their place.
    if (scheck) {
        WriteBlanks(stream, 11 + 3 + 4 * 35);
    } else {
        WriteTextAuslandszahlungen(stream, fBIC, 11);
        WriteTextAuslandszahlungen(stream, fBankLand, 3);
        for (const auto& line : fBank)
            WriteTextAuslandszahlungen(stream, line, 35);
    }
    WriteTextAuslandszahlungen(stream, fEmpfaengerLand, 3);
    for (const auto& line : fEmpfaenger)
        WriteTextAuslandszahlungen(stream, line, 35);
    // Both branches fill 105 bytes. A cheque uses 70 for the notes and leaves 35 blank; a transfer
    // leaves the 70 blank and writes a slash and 34 characters of account.
    if (scheck) {
        for (const auto& line : fAuftragsNotiz)
            WriteTextAuslandszahlungen(stream, line, 35);
        WriteBlanks(stream, 1 + 34);
    } else {
        WriteBlanks(stream, 2 * 35);
        WriteChar(stream, '/');
        WriteTextAuslandszahlungen(stream, fEmpfaengerKonto, 34);
    }
    WriteTextAuslandszahlungen(stream, fBetrag.fWaehrung, 3);
    // The amount is split as a whole number of cents, which keeps floating-point remainders out of
    // the record: 123456 cents become 1234 in the field of 14 and 56 in the field of 2.
    const int64_t cents = DTAZVCents(fBetrag.fWert);
    WriteAmount(stream, cents / 100, 14);
    WriteAmount(stream, cents % 100, 2);
    WriteChar(stream, '0');
    // Four lines of 35 are written whatever the list holds. Missing lines become blanks and lines
    // after the fourth are left out, so the 140 bytes stay constant.
    const auto& lines = fVerwendungszweck.GetList();
    for (int32_t i = 1; i <= 4; ++i) {
        if (i <= lines.GetCount())
            WriteAlpha(stream, TrimmedRightAuslandszahlungen(lines.At(i)->GetValue()), 35);
        else
            WriteBlanks(stream, 35);
    }
    // For a cheque the first two keys are written as 0 without looking at the elements, in step
    // with the rule in IsValid.
    for (int32_t i = 0; i < 4; ++i) {
        if (scheck && i < 2)
            WriteNumber(stream, 0, 2);
        else
            WriteNumAuslandszahlungen(stream, fWeisung[i], 2);
    }
    WriteTextAuslandszahlungen(stream, fWeisungZusatz, 25);
    WriteNumAuslandszahlungen(stream, fEntgeltRegelung, 2);
    WriteNumAuslandszahlungen(stream, fZahlungsart, 2);
    WriteTextAuslandszahlungen(stream, fVariablerText, 27);
    WriteTextAuslandszahlungen(stream, fAnsprechpartner, 35);
    WriteNumAuslandszahlungen(stream, fMeldeschluessel, 1);
    // The last two digits announce how many report records follow. They must agree with what Write
    // appends right after this record.
    WriteBlanks(stream, 51);
    WriteNumber(stream, static_cast<uint32_t>(GetMeldesatzCount()), 2);
}

// The T record comes first, then its report records, which thereby belong to this order in the
// file. The position of the last data is passed through to the report records and is not touched
// here.
void CHBCIBaseDTAZVSammelTransfer::Write(CRandomAccessStream_AC& stream, int32_t& lastDataPosition) const
{
    WriteTRecord(stream);
    for (const auto& meldesatz : fMeldesaetze)
        meldesatz->Write(stream, lastDataPosition);
}

// IHKAUB: sub-account feature from version 5, IBAN and BIC from version 9;
// IHKSTP: national only, always with the sub-account feature.
CHBCIDTAZVSammelUeberweisung::CHBCIDTAZVSammelUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseDTAZVSammelTransfer(parent, kSegmentCode, segmentVersion, SammlerCodeOf(kSegmentCode),
                                   {.withUnterkonto = segmentVersion >= 5, .nationalOnly = segmentVersion <= 8})
{
}
CHBCIDTAZVSammelUeberweisung::CHBCIDTAZVSammelUeberweisung(const CHBCIDTAZVSammelUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIDTAZVSammelUeberweisung)

CHBCIEuroSTPSammelUeberweisung::CHBCIEuroSTPSammelUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBaseDTAZVSammelTransfer(parent, kSegmentCode, segmentVersion, SammlerCodeOf(kSegmentCode),
                                   {.withUnterkonto = true, .nationalOnly = true})
{
}
CHBCIEuroSTPSammelUeberweisung::CHBCIEuroSTPSammelUeberweisung(const CHBCIEuroSTPSammelUeberweisung& other) =
    default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIEuroSTPSammelUeberweisung)

// ---- collectors

CHBCIDTAZVSammlerAuftrag::CHBCIDTAZVSammlerAuftrag(CHBCIElement* parent, const char* segmentCode,
                                                   int32_t segmentVersion, const Layout& layout)
    : CHBCISammlerAuftragDTA(parent, HBCISyntax::kSegmentEnd, kMandatory, segmentCode, segmentVersion, 3,
                             layout.writesKonto, layout.nationalOnly),
      fDTAZVVersion(this, kDE, kMandatory, 4, 4, kDTAZVDefaultVersion),
      fDaten(this, kDE, kMandatory, 0, INT32_MAX),
      fAusfuehrungsDatum(HBCINullDate()),
      fWithDTAZVVersion(layout.withDTAZVVersion)
{
    AddMembers();
}

CHBCIDTAZVSammlerAuftrag::CHBCIDTAZVSammlerAuftrag(const CHBCIDTAZVSammlerAuftrag& other)
    : CHBCISammlerAuftragDTA(other),
      CHBCIDTAWriter(other),
      fDTAZVVersion(other.fDTAZVVersion),
      fDaten(other.fDaten),
      fAusfuehrungsDatum(other.fAusfuehrungsDatum),
      fWithDTAZVVersion(other.fWithDTAZVVersion)
{
    AddMembers();
}

CHBCIDTAZVSammlerAuftrag::~CHBCIDTAZVSammlerAuftrag() = default;

// Which elements take part depends on the segment version, through the two flags. Both must be set
// before this runs, as the initialiser lists of the two constructors do. The account is kept in
// the object even when it is not an element, because CanAddEinzelPosten compares against it.
void CHBCIDTAZVSammlerAuftrag::AddMembers()
{
    if (fWritesKonto)
        AddElement(&fEigenkonto);
    if (fWithDTAZVVersion)
        AddElement(&fDTAZVVersion);
    AddElement(&fDaten);
}

void CHBCIDTAZVSammlerAuftrag::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitDTAZVSammlerAuftrag(*this);
}

// Positions start at 1. A position without an item, or with an item of another class, ends in an
// error, so callers can use the reference without a test.
const CHBCIBaseDTAZVSammelTransfer& CHBCIDTAZVSammlerAuftrag::PostenAt(int32_t index) const
{
    const auto* item = dynamic_cast<const CHBCIBaseDTAZVSammelTransfer*>(GetEinzelPostenAt(index));
    if (item == nullptr)
        ThrowACMemFullError();
    return *item;
}

// Asks the host program for the file's number on first need and keeps the answer, so repeated
// calls while one file is written give the same number. A collector without orders has no account
// to ask for, so it returns the empty value without asking.
CStr255_AC CHBCIDTAZVSammlerAuftrag::GetReferenzNummer()
{
    if (!fReferenz.IsEmpty() || GetEinzelPostenCount() == 0)
        return fReferenz;
    const TKontoverbindungRec konto = PostenAt(1).fEigenkonto.GetKontoData();
    const CHBCIJob* job = GetJob();
    // A collector may stand outside a job, or its job may have no user; the question is then put
    // with an empty user ID.
    const CHBCIUser* user = job != nullptr ? job->GetUser() : nullptr;
    const CStr255_AC kontonummer = CKontonummer(konto.kontonummer).AsStr255();
    CStr255_AC answer;
    const int32_t result = CHBCICallback::GetInstance().GetReferenzNummer(
        konto.laenderkennzeichen, CKreditinstitutsCode(konto.bankleitzahl),
        user != nullptr ? user->GetUserID() : CStr255_AC(), kontonummer, kReferenzArtDTAZV, answer);
    // A failed request leaves the number empty, and because only a filled number is kept, the next
    // call asks again.
    fReferenz = result == 0 ? answer : CStr255_AC();
    return fReferenz;
}

// An order may join only with the same execution date and the same own account, as one Q header
// states both for the whole file. Items of another class are refused. The collector's side of the
// comparison was set by InitFromEinzelPosten, which must have run before.
bool CHBCIDTAZVSammlerAuftrag::CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const
{
    const auto* posten = dynamic_cast<const CHBCIBaseDTAZVSammelTransfer*>(item);
    if (posten == nullptr)
        return false;
    if (posten->GetAusfuehrungsDatum().GetLong() != fAusfuehrungsDatum.GetLong())
        return false;
    // Blanks out the form of the account that is not in use, so that leftovers in the unused IBAN
    // or national fields do not keep two equal accounts apart.
    const auto sides = [](const CHBCIInternationalKontoVerbindungAuftrag& konto) {
        TKontoverbindungRec record = konto.GetKontoData();
        if (!konto.IsInternationalInUse()) {
            record.iban = CStr255_AC();
            record.bic = CStr255_AC();
        }
        if (!konto.IsNationalInUse()) {
            record.kontonummer = CStr255_AC();
            record.unterkontomerkmal = CStr255_AC();
            record.laenderkennzeichen = 0;
            record.bankleitzahl = CStr255_AC();
        }
        return record;
    };
    const TKontoverbindungRec mine = sides(fEigenkonto);
    const TKontoverbindungRec theirs = sides(posten->fEigenkonto);
    // Account number and bank code are compared through their classes and not as text, so two
    // spellings with the same normal form count as one account.
    return mine.iban == theirs.iban && mine.bic == theirs.bic &&
           CKontonummer(mine.kontonummer) == CKontonummer(theirs.kontonummer) &&
           mine.unterkontomerkmal == theirs.unterkontomerkmal &&
           mine.laenderkennzeichen == theirs.laenderkennzeichen &&
           CKreditinstitutsCode(mine.bankleitzahl) == CKreditinstitutsCode(theirs.bankleitzahl);
}

// Makes the collector fit its first order by copying the national account and the execution date.
// From then on CanAddEinzelPosten measures further orders against these values. An item of another
// class ends in an error. The version choice comes last and replaces the one made in the
// constructor.
void CHBCIDTAZVSammlerAuftrag::InitFromEinzelPosten(CHBCIJob* job, CHBCIAuftragsSegment* firstItem)
{
    const auto* posten = dynamic_cast<const CHBCIBaseDTAZVSammelTransfer*>(firstItem);
    if (posten == nullptr)
        ThrowACMemFullError();
    // Comes before the setters, as in SetOwnKonto; CompleteIBANBIC comes after them, when country,
    // bank code and account are in place.
    fEigenkonto.ApplyKontonummerErlaubt(job);
    const TKontoverbindungRec konto = posten->fEigenkonto.GetKontoData();
    fEigenkonto.SetKontonummer(konto.kontonummer);
    fEigenkonto.SetKontountermerkmal(konto.unterkontomerkmal);
    fEigenkonto.SetCountryCode(konto.laenderkennzeichen);
    fEigenkonto.SetKreditinstitutsCode(konto.bankleitzahl);
    fEigenkonto.CompleteIBANBIC(true);
    SetRefCon(this, false);
    fAusfuehrungsDatum = posten->GetAusfuehrungsDatum();
    // The bank's offers are known only once the job is.
    fDTAZVVersion.SetValue(ChooseDTAZVVersion(job));
}

// Has to agree with the number of bytes WriteHeader writes, which is 256.
int32_t CHBCIDTAZVSammlerAuftrag::GetHeaderSize() const
{
    return kShortRecord;
}

int32_t CHBCIDTAZVSammlerAuftrag::GetTrailerSize() const
{
    return kShortRecord;
}

// Writes the Q record of 256 bytes. Name, customer number, company number and federal state are
// taken from the first order and stand for the whole file, so the order of the items matters.
// Without any order there is nothing to take them from, and an error is raised.
void CHBCIDTAZVSammlerAuftrag::WriteHeader(CRandomAccessStream_AC& stream)
{
    if (GetEinzelPostenCount() == 0)
        ThrowACMemFullError();
    const CHBCIBaseDTAZVSammelTransfer& first = PostenAt(1);
    const NationalKonto own = NationalOf(first.fEigenkonto);
    // One order that wants its report data sent ahead is enough to set the mark for the file.
    bool vorab = false;
    for (int32_t index = 1; index <= GetEinzelPostenCount(); ++index)
        vorab = vorab || PostenAt(index).GetMeldedatenVorab();
    // Without an execution date the file is to be carried out on the day it was made, so the
    // creation date is written twice.
    const DMYLong ausfuehrung = fAusfuehrungsDatum.GetLong() == HBCINullDate().GetLong() ? fErstellungsDatum
                                                                                          : fAusfuehrungsDatum;
    WriteNumericCString(stream, "0256", 4);
    WriteChar(stream, 'Q');
    WriteNumericString(stream, own.bankleitzahl, 8);
    // The customer number is optional; the own account number takes its place in the same ten
    // digits.
    WriteNumericString(stream, IsEmptyText(first.fKundennummer) ? own.kontonummer : first.fKundennummer.GetValue(),
                       10);
    for (const auto& line : first.fAuftraggeber)
        WriteTextAuslandszahlungen(stream, line, 35);
    WriteDate(stream, fErstellungsDatum, 6, true);
    // This can call the host program if the number is not known yet, so writing the header may
    // have an effect outside the stream.
    WriteNumericString(stream, GetReferenzNummer(), 2);
    WriteDate(stream, ausfuehrung, 6, true);
    WriteChar(stream, vorab ? 'J' : 'N');
    WriteNumAuslandszahlungen(stream, first.fBundeslandnummer, 2);
    WriteNumericString(stream, first.fFirmennummer.GetValue(), 8);
    WriteBlanks(stream, 68);
}

// Control total of the Z record. Each amount is brought to whole units before it is added, not the
// total afterwards, and the currencies are not looked at: orders in different currencies go into
// one figure.
int64_t CHBCIDTAZVSammlerAuftrag::GetSummeGanzeEinheiten() const
{
    int64_t sum = 0;
    for (int32_t index = 1; index <= GetEinzelPostenCount(); ++index)
        sum += DTAZVWholeUnits(PostenAt(index).fBetrag.fWert);
    return sum;
}

// The sum with decimals, unlike the total of whole units in the trailer. A missing amount adds
// nothing, and nothing is converted between currencies.
double CHBCIDTAZVSammlerAuftrag::GetSummeBetraege() const
{
    double sum = 0;
    for (int32_t index = 1; index <= GetEinzelPostenCount(); ++index) {
        const CHBCIWert& wert = PostenAt(index).fBetrag.fWert;
        sum += wert.IsAvailable() ? wert.GetValue() : 0.0;
    }
    return sum;
}

// The widths are 4, 1, 15, 15 and 221, together 256 as announced in the first field. The count
// covers the orders only; their report records are not included.
void CHBCIDTAZVSammlerAuftrag::WriteTrailer(CRandomAccessStream_AC& stream)
{
    WriteNumericCString(stream, "0256", 4);
    WriteChar(stream, 'Z');
    WriteAmount(stream, GetSummeGanzeEinheiten(), 15);
    WriteAmount(stream, GetEinzelPostenCount(), 15);
    WriteBlanks(stream, 221);
}

namespace {

// Finds the bank's parameter segment by the order code, which works because MapCodes has tied that
// code to the parameter code. Without a segment of the expected class the default version is the
// answer, otherwise the best match between the bank's offers and the own preferences.
template <class Parameter>
int32_t OfferedVersion(CHBCIJob* job, const char* code)
{
    const auto* parameter = dynamic_cast<const Parameter*>(FindBPDParameterForJob(job, CStr255_AC(code)));
    if (parameter == nullptr)
        return kDTAZVDefaultVersion;
    return PreferredDTAZVVersion(parameter->GetDTAZVVersionen());
}

} // namespace

// HKAUB: own account from version 5, DTAZV version element from version 8,
// IBAN and BIC from version 9.
CHBCIDTAZVSammlerUeberweisung::CHBCIDTAZVSammlerUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIDTAZVSammlerAuftrag(parent, kSegmentCode, segmentVersion,
                               {.writesKonto = segmentVersion >= 5,
                                .nationalOnly = segmentVersion <= 8,
                                .withDTAZVVersion = segmentVersion >= 8})
{
    // Done here and not in the base constructor, because during that constructor a virtual call
    // does not reach this class yet. With no job at hand the default results, and
    // InitFromEinzelPosten chooses again.
    fDTAZVVersion.SetValue(ChooseDTAZVVersion(GetJob()));
}
CHBCIDTAZVSammlerUeberweisung::CHBCIDTAZVSammlerUeberweisung(const CHBCIDTAZVSammlerUeberweisung& other) = default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIDTAZVSammlerUeberweisung)

int32_t CHBCIDTAZVSammlerUeberweisung::ChooseDTAZVVersion(CHBCIJob* job) const
{
    // Up to version 7 the segment has no element for the DTAZV version, so a choice could not be
    // told to the bank. The limit must move together with withDTAZVVersion in the constructor.
    if (GetSegmentVersion() <= 7 || job == nullptr)
        return kDTAZVDefaultVersion;
    return OfferedVersion<CHBCIBPDDTAZVSammlerUeberweisung>(job, kSegmentCode);
}

// HKSTP: own account always (national, with sub-account feature), DTAZV
// version element from version 3.
CHBCIEuroSTPSammlerUeberweisung::CHBCIEuroSTPSammlerUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIDTAZVSammlerAuftrag(parent, kSegmentCode, segmentVersion,
                               {.writesKonto = true, .nationalOnly = true, .withDTAZVVersion = segmentVersion >= 3})
{
    // As in the other collector, the choice has to wait for this constructor, since the virtual
    // method of this class is not in force earlier.
    fDTAZVVersion.SetValue(ChooseDTAZVVersion(GetJob()));
}
CHBCIEuroSTPSammlerUeberweisung::CHBCIEuroSTPSammlerUeberweisung(const CHBCIEuroSTPSammlerUeberweisung& other) =
    default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIEuroSTPSammlerUeberweisung)

int32_t CHBCIEuroSTPSammlerUeberweisung::ChooseDTAZVVersion(CHBCIJob* job) const
{
    // Versions 1 and 2 of this segment cannot state a DTAZV version; the limit matches
    // withDTAZVVersion, which begins with version 3.
    if (GetSegmentVersion() <= 2 || job == nullptr)
        return kDTAZVDefaultVersion;
    return OfferedVersion<CHBCIBPDEuroSTPSammlerUeberweisung>(job, kSegmentCode);
}

CHBCIBPDDTAZVVersionen::~CHBCIBPDDTAZVVersionen() = default;

// The own order of preference decides, not the order of the bank's list: with 2007, 2006 and 2005
// on offer the answer is 2006. An empty list, or one with unknown versions only, gives the default
// version.
int32_t PreferredDTAZVVersion(const std::vector<int32_t>& offered)
{
    for (const int32_t preferred : DTAZVPreferences()) {
        if (std::find(offered.begin(), offered.end(), preferred) != offered.end())
            return preferred;
    }
    return kDTAZVDefaultVersion;
}

// ---- parameters

namespace {

// The smallest maximum number of orders over the offers; 1 when that is
// not 1..2147483646 or there is no offer.
template <class Element>
int32_t SmallestMaxAnzahl(const CHBCIElementList<Element>& elements)
{
    // Offers without a maximum are passed over. Maxima of 50 and 20 with a missing one between
    // them give 20, so a collector stays within every offer whichever version is chosen later.
    bool any = false;
    int64_t smallest = 0;
    for (int32_t i = 1; i <= elements.GetCount(); ++i) {
        const CHBCINumber& max = elements.At(i)->fMaxAnzahlAuftraege;
        if (!max.IsAvailable())
            continue;
        if (!any || max.GetValue() < smallest)
            smallest = max.GetValue();
        any = true;
    }
    // Tested on the 64-bit value before it is narrowed. One offer with a maximum of 0 is enough to
    // bring the answer to 1, as it becomes the smallest value.
    if (!any || smallest < 1 || smallest > 2147483646)
        return 1;
    return static_cast<int32_t>(smallest);
}

// Keeps the order and any duplicates of the bank's list. PreferredDTAZVVersion only asks whether a
// version is contained, so neither matters there.
template <class Element>
std::vector<int32_t> VersionsOf(const CHBCIElementList<Element>& elements)
{
    std::vector<int32_t> versions;
    for (int32_t i = 1; i <= elements.GetCount(); ++i) {
        if (elements.At(i)->fDTAZVVersion.IsAvailable())
            versions.push_back(elements.At(i)->fDTAZVVersion.GetValue());
    }
    return versions;
}

// Fixed values of the foreign collective parameters, not read from the bank.
void SetFixedPurposeLines(CHBCIBPDTransfer& parameter)
{
    // Four matches the number of purpose lines that WriteTRecord puts into a T record and that
    // FillDTAZV inserts.
    parameter.fMaxVerwendungszweckzeilen.SetValue(4);
}

} // namespace

// One offer of the bank. VersionsOf reads the version and SmallestMaxAnzahl the maximum; the other
// members are registered too, so that the values of the group keep their places.
CHBCIBPDDTAZVElement::CHBCIBPDDTAZVElement(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCIMVEElement(parent, elementType, status, 7),
      fDTAZVVersion(this, kGE, kMandatory, 0, 4),
      fMaxAnzahlAuftraege(this, kGE, kMandatory, 0, 4),
      fBetrag(this, kGE, kMandatory),
      fZeichen(this, 0, 99, new CHBCIString(nullptr, kGE, kOptional, 0, 1), 0),
      fNummern1(this, 0, 99, new CHBCINumber(nullptr, kGE, kOptional, 0, 3), 0),
      fNummer(this, kGE, kOptional, 0, 1),
      fNummern2(this, 0, 99, new CHBCINumber(nullptr, kGE, kOptional, 0, 3), 0)
{
    AddMembers();
}

CHBCIBPDDTAZVElement::CHBCIBPDDTAZVElement(const CHBCIBPDDTAZVElement& other)
    : CHBCIMVEElement(other),
      fDTAZVVersion(other.fDTAZVVersion),
      fMaxAnzahlAuftraege(other.fMaxAnzahlAuftraege),
      fBetrag(other.fBetrag),
      fZeichen(other.fZeichen),
      fNummern1(other.fNummern1),
      fNummer(other.fNummer),
      fNummern2(other.fNummern2)
{
    AddMembers();
}

CHBCIBPDDTAZVElement::~CHBCIBPDDTAZVElement() = default;

// The sequence is that of the values in the bank's offer, and both constructors depend on it. An
// element must not be left out, or the values behind it are read into the wrong members.
void CHBCIBPDDTAZVElement::AddMembers()
{
    AddElement(&fDTAZVVersion);
    AddElement(&fMaxAnzahlAuftraege);
    AddElement(&fBetrag);
    AddElement(&fZeichen);
    AddElement(&fNummern1);
    AddElement(&fNummer);
    AddElement(&fNummern2);
}

// Security class from version 6 (the FinTS versions).
CHBCIBPDDTAZVSammlerUeberweisung::CHBCIBPDDTAZVSammlerUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDSammelTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                             segmentVersion >= 6, 99, 1),
      CHBCIMinMaxVorlaufzeit(&fParameter, kGE, kOptional, 1, 3),
      fDTAZVElemente(&fParameter, 0, 9999, new CHBCIBPDDTAZVElement(nullptr, kNested, kOptional), 0)
{
    // Purpose lines, line length and lead time are set by the program here. The lead time range
    // runs from 0 to 15. AddParameterMembers then registers just the part that differs between the
    // segment versions.
    SetFixedPurposeLines(*this);
    fMaxCharsPerLine = 35;
    fMinVorlaufzeit.SetValue(0);
    fMaxVorlaufzeit.SetValue(15);
    AddParameterMembers();
}

CHBCIBPDDTAZVSammlerUeberweisung::CHBCIBPDDTAZVSammlerUeberweisung(const CHBCIBPDDTAZVSammlerUeberweisung& other)
    : CHBCIBPDSammelTransfer(other),
      CHBCIMinMaxVorlaufzeit(other, &fParameter),
      CHBCIBPDDTAZVVersionen(other),
      fDTAZVElemente(other.fDTAZVElemente)
{
    AddParameterMembers();
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDDTAZVSammlerUeberweisung)

void CHBCIBPDDTAZVSammlerUeberweisung::AddParameterMembers()
{
    // Before version 8 the bank gives a single maximum, from version 8 a list of offers that each
    // have their own. GetMaxAnzahlEinzelPosten and GetDTAZVVersionen branch at the same version
    // and have to be changed with this.
    if (GetSegmentVersion() < 8)
        fParameter.AddElement(&fMaxAnzahlCSaetze);
    else
        fParameter.AddElement(&fDTAZVElemente);
}

int32_t CHBCIBPDDTAZVSammlerUeberweisung::GetMaxAnzahlEinzelPosten() const
{
    // The list of offers is not part of older segments and stays empty; SmallestMaxAnzahl would
    // answer 1 for it and allow only one order per file.
    if (GetSegmentVersion() < 8)
        return CHBCIBPDSammelTransfer::GetMaxAnzahlEinzelPosten();
    return SmallestMaxAnzahl(fDTAZVElemente);
}

std::vector<int32_t> CHBCIBPDDTAZVSammlerUeberweisung::GetDTAZVVersionen() const
{
    // An empty list for older segments makes PreferredDTAZVVersion fall back to the default
    // version.
    return GetSegmentVersion() < 8 ? std::vector<int32_t>{} : VersionsOf(fDTAZVElemente);
}

// Setting withVersion to false gives the short layout of segment versions 1 and 2, with only the
// maximum and the codes. The flag belongs to the prototype of the list, and the copy constructor
// carries it over so that copies have the same layout.
CHBCIBPDSTPElement::CHBCIBPDSTPElement(CHBCIElement* parent, int32_t elementType, int32_t status, bool withVersion)
    : CHBCIMVEElement(parent, elementType, status, 5),
      fDTAZVVersion(this, kGE, kMandatory, 0, 4),
      fMaxAnzahlAuftraege(this, kGE, kMandatory, 0, 4),
      fBetrag1(this, kGE, kMandatory),
      fBetrag2(this, kGE, kMandatory),
      fCodes(this, 0, 99, new CHBCIString(nullptr, kGE, kOptional, 0, 2), 0),
      fWithVersion(withVersion)
{
    AddMembers();
}

CHBCIBPDSTPElement::CHBCIBPDSTPElement(const CHBCIBPDSTPElement& other)
    : CHBCIMVEElement(other),
      fDTAZVVersion(other.fDTAZVVersion),
      fMaxAnzahlAuftraege(other.fMaxAnzahlAuftraege),
      fBetrag1(other.fBetrag1),
      fBetrag2(other.fBetrag2),
      fCodes(other.fCodes),
      fWithVersion(other.fWithVersion)
{
    AddMembers();
}

CHBCIBPDSTPElement::~CHBCIBPDSTPElement() = default;

void CHBCIBPDSTPElement::AddMembers()
{
    // The version stands before the maximum and the two amounts after it, so the flag is asked
    // twice to keep the sequence. It must be set before this method runs.
    if (fWithVersion)
        AddElement(&fDTAZVVersion);
    AddElement(&fMaxAnzahlAuftraege);
    if (fWithVersion) {
        AddElement(&fBetrag1);
        AddElement(&fBetrag2);
    }
    AddElement(&fCodes);
}

// One offer at most in versions 1 and 2.
CHBCIBPDEuroSTPSammlerUeberweisung::CHBCIBPDEuroSTPSammlerUeberweisung(int32_t segmentVersion,
                                                                       CHBCIElement* parent)
    : CHBCIBPDSammelTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 99, 1),
      fSTPElemente(&fParameter, 0, segmentVersion >= 3 ? 9999 : 1,
                   new CHBCIBPDSTPElement(nullptr, kNested, kOptional, segmentVersion >= 3), 0)
{
    SetFixedPurposeLines(*this);
    fMaxCharsPerLine = 35;
    fParameter.AddElement(&fSTPElemente);
}

CHBCIBPDEuroSTPSammlerUeberweisung::CHBCIBPDEuroSTPSammlerUeberweisung(
    const CHBCIBPDEuroSTPSammlerUeberweisung& other)
    : CHBCIBPDSammelTransfer(other), CHBCIBPDDTAZVVersionen(other), fSTPElemente(other.fSTPElemente)
{
    fParameter.AddElement(&fSTPElemente);
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDEuroSTPSammlerUeberweisung)

int32_t CHBCIBPDEuroSTPSammlerUeberweisung::GetMaxAnzahlEinzelPosten() const
{
    // Works for all versions of this segment, since even the short layout has the maximum. With no
    // offer the answer is 1.
    return SmallestMaxAnzahl(fSTPElemente);
}

std::vector<int32_t> CHBCIBPDEuroSTPSammlerUeberweisung::GetDTAZVVersionen() const
{
    // In segment versions 1 and 2 the version is not among the registered elements and stays
    // unset, so the list comes out empty and the default version is used.
    return VersionsOf(fSTPElemente);
}

// ---- EU standard transfer

CHBCIEuroStandardUeberweisung::CHBCIEuroStandardUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 7),
      fEigeneIBAN(this, kDE, kMandatory, 0, 34),
      fAuftraggeberName(this, kDE, kMandatory, 0, 27),
      fEmpfaengerIBAN(this, kDE, kMandatory, 0, 34),
      fBIC(this, kDE, kMandatory, 0, 11),
      fEmpfaengerName(this, kDE, kMandatory, 0, 35),
      fBetrag(this, kDEG, kMandatory),
      fVerwendungszweck(this, 0, 2, new CHBCIString(nullptr, kDE, kOptional, 0, 35), 0)
{
    AddMembers();
}

CHBCIEuroStandardUeberweisung::CHBCIEuroStandardUeberweisung(const CHBCIEuroStandardUeberweisung& other)
    : CHBCIAuftragsSegment(other),
      fEigeneIBAN(other.fEigeneIBAN),
      fAuftraggeberName(other.fAuftraggeberName),
      fEmpfaengerIBAN(other.fEmpfaengerIBAN),
      fBIC(other.fBIC),
      fEmpfaengerName(other.fEmpfaengerName),
      fBetrag(other.fBetrag),
      fVerwendungszweck(other.fVerwendungszweck)
{
    AddMembers();
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIEuroStandardUeberweisung)

void CHBCIEuroStandardUeberweisung::AddMembers()
{
    // Seven fields in the fixed order of the segment. The purpose is a list of up to two text
    // fields and stands last, so a missing second line does not shift any other field.
    AddElement(&fEigeneIBAN);
    AddElement(&fAuftraggeberName);
    AddElement(&fEmpfaengerIBAN);
    AddElement(&fBIC);
    AddElement(&fEmpfaengerName);
    AddElement(&fBetrag);
    AddElement(&fVerwendungszweck);
}

void CHBCIEuroStandardUeberweisung::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitEuroStandardUeberweisung(*this);
}

CHBCIBPDEuroStandardUeberweisung::CHBCIBPDEuroStandardUeberweisung(int32_t segmentVersion, CHBCIElement* parent)
    : CHBCIBPDTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, true, 99, 1)
{
    // Two lines of 35 characters, the same as the purpose list of the order and the numbers handed
    // to InsertPurposeLines in HBCIAddEuroStandardUeberweisung. The three places belong together.
    fMaxVerwendungszweckzeilen.SetValue(2);
    fMaxCharsPerLine = 35;
}
CHBCIBPDEuroStandardUeberweisung::CHBCIBPDEuroStandardUeberweisung(const CHBCIBPDEuroStandardUeberweisung& other) =
    default;
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDEuroStandardUeberweisung)

// ---- foreign transfer without report part

CHBCIBPDZielLandElement::CHBCIBPDZielLandElement(CHBCIElement* parent, int32_t elementType, int32_t status)
    : CHBCISemicolonMVEElement(parent, elementType, status, 7),
      fLand(this, kGE, kMandatory),
      fMaxEmpfaenger(this, kGE, kMandatory, 0, 3),
      fMaxEmpfaengerBank(this, kGE, kMandatory, 0, 3),
      fMaxAuftraggeber(this, kGE, kMandatory, 0, 3),
      fMaxVerwendungszweck(this, kGE, kMandatory, 0, 3),
      fLimit1(this, kNested, kOptional),
      fLimit2(this, kNested, kOptional)
{
    AddMembers();
}

CHBCIBPDZielLandElement::CHBCIBPDZielLandElement(const CHBCIBPDZielLandElement& other)
    : CHBCISemicolonMVEElement(other),
      fLand(other.fLand),
      fMaxEmpfaenger(other.fMaxEmpfaenger),
      fMaxEmpfaengerBank(other.fMaxEmpfaengerBank),
      fMaxAuftraggeber(other.fMaxAuftraggeber),
      fMaxVerwendungszweck(other.fMaxVerwendungszweck),
      fLimit1(other.fLimit1),
      fLimit2(other.fLimit2)
{
    AddMembers();
}

CHBCIBPDZielLandElement::~CHBCIBPDZielLandElement() = default;

// One target country: its code, four maximum lengths and up to two amount limits. The optional
// limits stand at the end, so leaving them out does not move the mandatory values.
void CHBCIBPDZielLandElement::AddMembers()
{
    AddElement(&fLand);
    AddElement(&fMaxEmpfaenger);
    AddElement(&fMaxEmpfaengerBank);
    AddElement(&fMaxAuftraggeber);
    AddElement(&fMaxVerwendungszweck);
    AddElement(&fLimit1);
    AddElement(&fLimit2);
}

// Security class in version 2 (FinTS 3.0).
CHBCIBPDAuslandsUeberweisungOhneMeldeteil::CHBCIBPDAuslandsUeberweisungOhneMeldeteil(int32_t segmentVersion,
                                                                                     CHBCIElement* parent)
    : CHBCIBPDTransfer(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion,
                       segmentVersion >= 2, 99, 2),
      fFlag(&fParameter, kGE, kMandatory),
      fZiellaender(&fParameter, 0, 99, new CHBCIBPDZielLandElement(nullptr, kNested, kOptional), 0)
{
    // The purpose is one field of up to 140 characters and not a number of lines, which fits
    // fVerwendungszweck in the order. A target country may set another length through
    // ApplyZielLandLimits.
    fMaxVerwendungszweckzeilen.SetValue(1);
    fMaxCharsPerLine = 140;
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fZiellaender);
}

CHBCIBPDAuslandsUeberweisungOhneMeldeteil::CHBCIBPDAuslandsUeberweisungOhneMeldeteil(
    const CHBCIBPDAuslandsUeberweisungOhneMeldeteil& other)
    : CHBCIBPDTransfer(other), fFlag(other.fFlag), fZiellaender(other.fZiellaender)
{
    fParameter.AddElement(&fFlag);
    fParameter.AddElement(&fZiellaender);
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIBPDAuslandsUeberweisungOhneMeldeteil)

const CHBCIBPDZielLandElement* CHBCIBPDAuslandsUeberweisungOhneMeldeteil::FindZielLand(int32_t land) const
{
    // The first entry with this country number wins. Entries without a country are passed over,
    // and null means that the bank states nothing about the country.
    for (int32_t i = 1; i <= fZiellaender.GetCount(); ++i) {
        const CHBCIBPDZielLandElement* element = fZiellaender.At(i);
        if (element->fLand.IsAvailable() && element->fLand.GetValue() == land)
            return element;
    }
    return nullptr;
}

CHBCIAuslandsUeberweisungOhneMeldeteil::CHBCIAuslandsUeberweisungOhneMeldeteil(int32_t segmentVersion,
                                                                               CHBCIElement* parent)
    : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, kMandatory, kSegmentCode, segmentVersion, 9),
      CHBCIAuftragsSegmentEigenkontoNational(this, kDEG, kMandatory, true),
      fAuftraggeber(this, kDE, kMandatory, 0, 140),
      fEmpfaengerKonto(this, kDEG, kOptional, true),
      fEmpfaengerIBAN(this, kDE, kOptional, 0, 34),
      fEmpfaengerBank(this, kDE, kMandatory, 0, 140),
      fEmpfaenger(this, kDE, kMandatory, 0, 140),
      fBetrag(this, kDEG, kMandatory),
      fEntgeltRegelung(this, kDE, kMandatory, 0, 1),
      fVerwendungszweck(this, kDE, kOptional, 0, 140)
{
    AddMembers();
}

CHBCIAuslandsUeberweisungOhneMeldeteil::CHBCIAuslandsUeberweisungOhneMeldeteil(
    const CHBCIAuslandsUeberweisungOhneMeldeteil& other)
    : CHBCIAuftragsSegment(other),
      CHBCIAuftragsSegmentEigenkontoNational(other, this),
      fAuftraggeber(other.fAuftraggeber),
      fEmpfaengerKonto(other.fEmpfaengerKonto),
      fEmpfaengerIBAN(other.fEmpfaengerIBAN),
      fEmpfaengerBank(other.fEmpfaengerBank),
      fEmpfaenger(other.fEmpfaenger),
      fBetrag(other.fBetrag),
      fEntgeltRegelung(other.fEntgeltRegelung),
      fVerwendungszweck(other.fVerwendungszweck)
{
    AddMembers();
}
HBCI_DEFINE_SEGMENT_FACTORY(CHBCIAuslandsUeberweisungOhneMeldeteil)

void CHBCIAuslandsUeberweisungOhneMeldeteil::AddMembers()
{
    // The payee's account stands both as national account and as IBAN, each in its own optional
    // field. Both fields are registered whichever of them is filled, as the ones behind are found
    // by position.
    AddElement(&fEigenkonto);
    AddElement(&fAuftraggeber);
    AddElement(&fEmpfaengerKonto);
    AddElement(&fEmpfaengerIBAN);
    AddElement(&fEmpfaengerBank);
    AddElement(&fEmpfaenger);
    AddElement(&fBetrag);
    AddElement(&fEntgeltRegelung);
    AddElement(&fVerwendungszweck);
}

void CHBCIAuslandsUeberweisungOhneMeldeteil::Accept(CHBCIAuftragsSegmentVisitor& visitor)
{
    visitor.VisitAuslandsUeberweisungOhneMeldeteil(*this);
}

// Looks up the country of the payee's bank in the parameters of the job's bank. Null has several
// causes: no parameter segment, no country in the order, or a country the bank does not list. The
// callers treat all of them as having no special limits.
const CHBCIBPDZielLandElement* CHBCIAuslandsUeberweisungOhneMeldeteil::FindZielLand(const CHBCIJob* job) const
{
    const auto* parameter = dynamic_cast<const CHBCIBPDAuslandsUeberweisungOhneMeldeteil*>(
        FindBPDParameterForJob(job, CStr255_AC(kSegmentCode)));
    const CHBCICountryCode& land = fEmpfaengerKonto.fKreditInstitut.fCountryCode;
    if (parameter == nullptr || !land.IsAvailable())
        return nullptr;
    return parameter->FindZielLand(land.GetValue());
}

// Replaces the maximum lengths of the four text fields by those of the target country. The country
// must already be in the order, since FindZielLand reads it from there. Without an entry for it
// the fields keep the 140 characters of the constructor.
void CHBCIAuslandsUeberweisungOhneMeldeteil::ApplyZielLandLimits(const CHBCIJob* job)
{
    const CHBCIBPDZielLandElement* zielLand = FindZielLand(job);
    if (zielLand == nullptr)
        return;
    const std::pair<const CHBCINumber*, CHBCIText*> limits[] = {
        {&zielLand->fMaxEmpfaenger, &fEmpfaenger},
        {&zielLand->fMaxEmpfaengerBank, &fEmpfaengerBank},
        {&zielLand->fMaxAuftraggeber, &fAuftraggeber},
        {&zielLand->fMaxVerwendungszweck, &fVerwendungszweck},
    };
    for (const auto& [limit, text] : limits) {
        // A length the bank did not state leaves the field's own maximum in force.
        if (limit->IsAvailable())
            text->SetMaxLength(limit->GetValue());
    }
}

// Checks the charges rule and the amount limits of the target country, and then lets the base
// class check the single fields. An order segment that is not filled skips the first part. As in
// the DTAZV order, a fault does not stop the check, so everything is reported together.
bool CHBCIAuslandsUeberweisungOhneMeldeteil::IsValid(bool checkFlag)
{
    bool valid = true;
    if (IsAvailable()) {
        // A missing rule becomes 0 and is refused by the range test, so absence needs no case of
        // its own.
        const int32_t entgelt = fEntgeltRegelung.IsAvailable() ? fEntgeltRegelung.GetValue() : 0;
        if (entgelt < 1 || entgelt > 3) {
            ReportNotAllowed(fEntgeltRegelung, "1, 2, 3");
            valid = false;
        }
        // Without an entry for the country there is no amount limit to check.
        if (const CHBCIBPDZielLandElement* zielLand = FindZielLand(GetJob())) {
            const double betrag = fBetrag.fWert.IsAvailable() ? fBetrag.fWert.GetValue() : 0.0;
            for (const CHBCIBetragElement* limit : {&zielLand->fLimit1, &zielLand->fLimit2}) {
                if (!limit->fWert.IsAvailable())
                    continue;
                // A limit counts only for an amount in its own currency, and reaching it is
                // allowed: with a limit of 50000 EUR an order of 50000 EUR passes and one of
                // 50000.01 EUR is reported. An amount in a currency that neither limit names is
                // not compared.
                if (fBetrag.fWaehrung.GetValue() == limit->fWaehrung.GetValue() && betrag > limit->fWert.GetValue()) {
                    // The limit itself goes into the report as text, so the user can see how much
                    // would have been allowed.
                    fBetrag.ReportElementError(kAmountAboveLimit, limit->fWert.AsString(),
                                               HBCIElementErr::kTextValueNotAllowed);
                    valid = false;
                }
            }
        }
    }
    const bool groups = CHBCIAuftragsSegment::IsValid(checkFlag);
    return valid && groups;
}

// ---- registration

namespace {

struct VersionOf {
    int32_t segmentVersion;
    int32_t hbciVersion;
};

// Registers each class of the list in each version pair. The three classes and seven pairs of the
// first call below give 21 registrations. All classes of one call must therefore exist in the same
// segment versions.
template <class... Classes>
void RegisterAll(std::initializer_list<VersionOf> versions)
{
    for (const VersionOf& v : versions)
        (RegisterSegment(Classes::kSegmentCode, v.segmentVersion, v.hbciVersion, &Classes::Create), ...);
}

// Ties several order codes to one parameter segment, so a lookup with the single order's internal
// code finds the same bank parameters as one with the collector's code.
void MapCodes(std::initializer_list<const char*> orderCodes, const char* parameterCode)
{
    CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
    for (const char* code : orderCodes)
        store.RegisterGeschaeftsVorfallCode(CStr255_AC(code), parameterCode);
}

} // namespace

// Must run before orders are created from segments or bank parameters are looked up. The version
// numbers listed here have to agree with the version tests in the constructors, which decide the
// layout of each segment. Single order, collector and parameter segment go through one call so
// that they stay on the same versions.
void RegisterAuslandszahlungenSegments()
{
    RegisterAll<CHBCIDTAZVSammelUeberweisung, CHBCIDTAZVSammlerUeberweisung, CHBCIBPDDTAZVSammlerUeberweisung>(
        {{3, kHBCI201}, {4, kHBCI210}, {5, kHBCI220}, {9, kHBCI300}, {6, kHBCI300}, {7, kHBCI300}, {8, kHBCI300}});
    RegisterAll<CHBCIEuroSTPSammelUeberweisung, CHBCIEuroSTPSammlerUeberweisung, CHBCIBPDEuroSTPSammlerUeberweisung>(
        {{3, kHBCI300}, {1, kHBCI300}, {2, kHBCI300}});
    RegisterAll<CHBCIAuslandsUeberweisungOhneMeldeteil, CHBCIBPDAuslandsUeberweisungOhneMeldeteil>(
        {{1, kHBCI220}, {2, kHBCI300}});
    RegisterAll<CHBCIEuroStandardUeberweisung, CHBCIBPDEuroStandardUeberweisung>({{1, kHBCI300}});
    // Both the internal code of the single order and the code of the collector are tied to the
    // parameter segment. The orders that are not collected need just their own code.
    MapCodes({"IHKAUB", "HKAUB"}, "HIAUBS");
    MapCodes({"HKAOM"}, "HIAOMS");
    MapCodes({"HKESU"}, "HIESUS");
    MapCodes({"IHKSTP", "HKSTP"}, "HISTPS");
    // 2006 before 2007: the bank's 2007 offer is taken only without 2006.
    DTAZVPreferences() = {2013, 2009, 2006, 2007, 2005, 2004};
}

// ---- entries

namespace {

// Put in front of the entry's name to form the name handed to RunOrderEntry and GuardKernelEntry.
constexpr const char* kUnit = "VODARUR/UHBCIAuslandszahlungen ";

// Gives the text as a standard string, so that c_str is at hand. In calls such as
// CText(text).c_str() the pointer lives only to the end of the full expression and must not be
// kept.
std::string CText(const CStr255_AC& text)
{
    return std::string(text.View());
}

// The own account of a foreign order as every entry sets it.
void SetOwnKonto(CHBCIJob* job, CHBCIInternationalKontoVerbindungAuftrag& konto, const unsigned char* kontonummer,
                 int32_t country, const unsigned char* bankCode, const unsigned char* unterkonto)
{
    // The order matters: the rule about account numbers comes first, then the parts, and
    // CompleteIBANBIC last, when account, country and bank code are set. Null texts become empty
    // ones; the temporary behind each pointer lives until the setter has returned.
    konto.ApplyKontonummerErlaubt(job);
    konto.SetKontonummer(CKontonummer(kontonummer != nullptr ? kontonummer : CStr255_AC().Pascal()).AsStr255());
    konto.SetCountryCode(country);
    konto.SetKreditinstitutsCode(CKreditinstitutsCode(bankCode != nullptr ? bankCode : CStr255_AC().Pascal()).AsStr255());
    konto.SetKontountermerkmal(unterkonto != nullptr ? unterkonto : CStr255_AC().Pascal());
    konto.CompleteIBANBIC(true);
}

// Brings the text through DTAZVText, as for every free text here. FillDTAZV passes on null for
// arguments that were not given, so DTAZVText has to accept null.
void SetText(CHBCIText& element, const unsigned char* value)
{
    element.SetValue(DTAZVText(value));
}

// Everything a DTAZV or EuroSTP single order takes from an entry.
struct DTAZVArgs {
    // The text members only point to the caller's strings; nothing is copied. Those strings have
    // to live until AddDTAZVEntry has returned. Null, 0 and false stand for arguments that an
    // entry does not have, which is how the EU and EuroSTP entries leave most members untouched.
    const unsigned char* ownAccountNumber = nullptr;
    int32_t ownCountry = 0;
    const unsigned char* ownBankCode = nullptr;
    const unsigned char* ownName[4] = {};
    const unsigned char* ownSubAccount = nullptr;
    const unsigned char* accountCurrency = nullptr;
    const unsigned char* customerNumber = nullptr;
    const unsigned char* companyNumber = nullptr;
    const unsigned char* feesAccountNumber = nullptr;
    const unsigned char* feesBankCode = nullptr;
    const unsigned char* feesCurrency = nullptr;
    const unsigned char* payeeAccount = nullptr;
    const unsigned char* bic = nullptr;
    const unsigned char* payee[4] = {};
    const unsigned char* payeeCountry = nullptr;
    const unsigned char* bank[4] = {};
    const unsigned char* bankCountry = nullptr;
    const unsigned char* note[2] = {};
    int32_t instruction[4] = {};
    const unsigned char* instructionInfo = nullptr;
    int32_t chargesRule = 0;
    int32_t paymentKind = 0;
    const unsigned char* variableText = nullptr;
    const unsigned char* contactPerson = nullptr;
    int32_t reportKey = 0;
    int32_t federalState = 0;
    bool forwardReportData = false;
    double amount = 0;
    const unsigned char* currency = nullptr;
    const unsigned char* purpose = nullptr;
    DMYLong executionDate;
};

// Tests the length byte, so a null pointer and a string of length 0 mean the same.
bool IsEmptyArg(const unsigned char* text)
{
    return text == nullptr || text[0] == 0;
}

// The only place where arguments become elements, shared by the DTAZV and the EuroSTP entries.
// Numbers are set even when they are 0, and the checks in IsValid allow for that. Rules between
// fields are not tested here.
void FillDTAZV(CHBCIJob* job, CHBCIBaseDTAZVSammelTransfer& order, const DTAZVArgs& a)
{
    SetOwnKonto(job, order.fEigenkonto, a.ownAccountNumber, a.ownCountry, a.ownBankCode, a.ownSubAccount);
    for (int i = 0; i < 4; ++i) {
        SetText(order.fAuftraggeber[i], a.ownName[i]);
        SetText(order.fBank[i], a.bank[i]);
        SetText(order.fEmpfaenger[i], a.payee[i]);
        order.fWeisung[i].SetValue(a.instruction[i]);
    }
    SetText(order.fKontoWaehrung, a.accountCurrency);
    SetText(order.fKundennummer, a.customerNumber);
    SetText(order.fFirmennummer, a.companyNumber);
    // The fee account is touched only if a number or a bank code was given. The country would
    // otherwise stand in it alone, and IsValid refuses a country there for kind 13. It is taken to
    // be in the own account's country, as the entries have no argument for another.
    if (!IsEmptyArg(a.feesAccountNumber) || !IsEmptyArg(a.feesBankCode)) {
        CHBCIKontoVerbindungElement& fees = order.fGebuehrenKonto;
        if (!IsEmptyArg(a.feesAccountNumber))
            fees.fKontonummer.SetValue(CKontonummer(a.feesAccountNumber).AsStr255());
        if (!IsEmptyArg(a.feesBankCode))
            fees.fKreditInstitut.fBankCode.SetValue(CKreditinstitutsCode(a.feesBankCode).AsStr255());
        fees.fKreditInstitut.fCountryCode.SetValue(a.ownCountry);
    }
    SetText(order.fGebuehrenWaehrung, a.feesCurrency);
    SetText(order.fEmpfaengerKonto, a.payeeAccount);
    SetText(order.fBIC, a.bic);
    SetText(order.fEmpfaengerLand, a.payeeCountry);
    SetText(order.fBankLand, a.bankCountry);
    SetText(order.fAuftragsNotiz[0], a.note[0]);
    SetText(order.fAuftragsNotiz[1], a.note[1]);
    SetText(order.fWeisungZusatz, a.instructionInfo);
    order.fEntgeltRegelung.SetValue(a.chargesRule);
    order.fZahlungsart.SetValue(a.paymentKind);
    SetText(order.fVariablerText, a.variableText);
    SetText(order.fAnsprechpartner, a.contactPerson);
    order.fMeldeschluessel.SetValue(a.reportKey);
    order.fBundeslandnummer.SetValue(a.federalState);
    order.SetMeldedatenVorab(a.forwardReportData);
    order.fBetrag.fWert.SetValue(a.amount);
    SetText(order.fBetrag.fWaehrung, a.currency);
    // The list is emptied before the purpose goes in, so the new lines do not come after old ones.
    // Four is the number of lines a T record has room for.
    order.fVerwendungszweck.GetList().Reset();
    order.fVerwendungszweck.Insert(CText(DTAZVText(a.purpose)).c_str(), 4);
    // A null date leaves the element unset. GetAusfuehrungsDatum then answers the null date, and
    // the file header uses the creation date instead.
    if (a.executionDate.GetLong() != HBCINullDate().GetLong())
        order.fAusfuehrungsDatum.SetDate(a.executionDate);
}

// The template argument decides between the DTAZV and the EuroSTP segment and so, through the code
// of that segment, which collector the order goes to. The arguments are captured by reference,
// which holds because the order is filled before this call returns.
template <class Order>
int32_t AddDTAZVEntry(const char* name, CHBCIJob* job, void* refCon, const DTAZVArgs& args)
{
    return RunOrderEntry(name, [&] { AddFilledOrder<Order>(job, refCon, [&](Order& order) { FillDTAZV(job, order, args); }); });
}

// The first two characters of an IBAN (transliterated as every text).
CStr255_AC IBANCountry(const unsigned char* iban)
{
    // An IBAN beginning with FR gives FR. A text of two characters or fewer is returned as it is,
    // so an empty IBAN gives an empty country.
    CStr255_AC text = DTAZVText(iban);
    if (text.Length() > 2)
        text.SetLength(2);
    return text;
}

// The DTAZV or EuroSTP single order of the job with that reference; -32511
// when there is none.
CHBCIBaseDTAZVSammelTransfer& RequireDTAZVOrder(CHBCIJob* job, void* refCon)
{
    if (job == nullptr)
        ThrowACMemFullError();
    // The reference must be the one used when the order was added. An order of another kind under
    // that reference fails the cast and is treated like a missing one, because report records can
    // only hang on a DTAZV or EuroSTP order.
    auto* order = dynamic_cast<CHBCIBaseDTAZVSammelTransfer*>(job->FindAuftragsSegment(refCon, true, 1));
    if (order == nullptr)
        ThrowACError(kNoSuchOrder);
    return *order;
}

} // namespace

// Adds a foreign transfer or cheque with all its details; the payment kind decides which of the
// many arguments are allowed. Mind the sequence of the parameters: the third and fourth name line
// come after the sub-account. The compiler cannot notice two swapped texts, so they are put into
// DTAZVArgs by name.
int32_t HBCIAddAuslandsUeberweisung(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName1, const unsigned char* ownName2,
    const unsigned char* ownSubAccount, const unsigned char* ownName3, const unsigned char* ownName4,
    const unsigned char* accountCurrency, const unsigned char* customerNumber, const unsigned char* companyNumber,
    const unsigned char* feesAccountNumber, const unsigned char* feesBankCode, const unsigned char* feesCurrency,
    const unsigned char* payeeAccount, const unsigned char* bic, const unsigned char* payee1,
    const unsigned char* payee2, const unsigned char* payee3, const unsigned char* payee4,
    const unsigned char* payeeCountry, const unsigned char* bank1, const unsigned char* bank2,
    const unsigned char* bank3, const unsigned char* bank4, const unsigned char* bankCountry,
    const unsigned char* note1, const unsigned char* note2, int32_t instruction1, int32_t instruction2,
    int32_t instruction3, int32_t instruction4, const unsigned char* instructionInfo, int16_t chargesRule,
    int32_t paymentKind, const unsigned char* variableText, const unsigned char* contactPerson, int16_t reportKey,
    int16_t federalState, uint8_t forwardReportData, double amount, const unsigned char* currency,
    const unsigned char* purpose, DMYLong executionDate)
{
    DTAZVArgs a;
    a.ownAccountNumber = ownAccountNumber;
    a.ownCountry = ownCountry;
    a.ownBankCode = ownBankCode;
    a.ownName[0] = ownName1;
    a.ownName[1] = ownName2;
    a.ownName[2] = ownName3;
    a.ownName[3] = ownName4;
    a.ownSubAccount = ownSubAccount;
    a.accountCurrency = accountCurrency;
    a.customerNumber = customerNumber;
    a.companyNumber = companyNumber;
    a.feesAccountNumber = feesAccountNumber;
    a.feesBankCode = feesBankCode;
    a.feesCurrency = feesCurrency;
    a.payeeAccount = payeeAccount;
    a.bic = bic;
    a.payee[0] = payee1;
    a.payee[1] = payee2;
    a.payee[2] = payee3;
    a.payee[3] = payee4;
    a.payeeCountry = payeeCountry;
    a.bank[0] = bank1;
    a.bank[1] = bank2;
    a.bank[2] = bank3;
    a.bank[3] = bank4;
    a.bankCountry = bankCountry;
    a.note[0] = note1;
    a.note[1] = note2;
    // The numbered arguments start at 1 and the array at 0: instruction1 and instruction2 are the
    // two keys that a cheque must leave at 0.
    a.instruction[0] = instruction1;
    a.instruction[1] = instruction2;
    a.instruction[2] = instruction3;
    a.instruction[3] = instruction4;
    a.instructionInfo = instructionInfo;
    a.chargesRule = chargesRule;
    a.paymentKind = paymentKind;
    a.variableText = variableText;
    a.contactPerson = contactPerson;
    a.reportKey = reportKey;
    a.federalState = federalState;
    a.forwardReportData = forwardReportData != 0;
    a.amount = amount;
    a.currency = currency;
    a.purpose = purpose;
    a.executionDate = executionDate;
    return AddDTAZVEntry<CHBCIDTAZVSammelUeberweisung>(
        (std::string(kUnit) + "HBCIAddAuslandsUeberweisung").c_str(), job, refCon, a);
}

namespace {

// What EU and EuroSTP transfers share: a euro payment of kind 13 to an IBAN.
DTAZVArgs EuroArgs(const unsigned char* ownAccountNumber, int32_t ownCountry, const unsigned char* ownBankCode,
                   const unsigned char* ownName1, const unsigned char* ownName2, const unsigned char* ownSubAccount,
                   const unsigned char* ownName3, const unsigned char* ownName4, const unsigned char* customerNumber,
                   const unsigned char* payeeIBAN, const unsigned char* bic, const unsigned char* payee1,
                   const unsigned char* payee2, const unsigned char* payee3, const unsigned char* payee4,
                   const unsigned char* variableText, const unsigned char* contactPerson, double amount,
                   const unsigned char* currency, const unsigned char* purpose, DMYLong executionDate,
                   const CStr255_AC& payeeCountry)
{
    // Static because the arguments keep a bare pointer to the text after this function has
    // returned; a local string would be gone by then.
    static const CStr255_AC kEuro("EUR");
    DTAZVArgs a;
    a.ownAccountNumber = ownAccountNumber;
    a.ownCountry = ownCountry;
    a.ownBankCode = ownBankCode;
    a.ownName[0] = ownName1;
    a.ownName[1] = ownName2;
    a.ownName[2] = ownName3;
    a.ownName[3] = ownName4;
    a.ownSubAccount = ownSubAccount;
    a.accountCurrency = kEuro.Pascal();
    a.customerNumber = customerNumber;
    a.payeeAccount = payeeIBAN;
    a.bic = bic;
    a.payee[0] = payee1;
    a.payee[1] = payee2;
    a.payee[2] = payee3;
    a.payee[3] = payee4;
    // Points into the caller's string, taken by reference, which therefore has to outlive the
    // returned arguments.
    a.payeeCountry = payeeCountry.Pascal();
    a.variableText = variableText;
    a.contactPerson = contactPerson;
    // Kind 13 brings the strict rules of IsValid with it. Fee account, instruction keys and
    // charges rule stay at their defaults here for that reason. The amount's currency is still the
    // caller's, and anything but EUR is refused by the check.
    a.paymentKind = 13;
    a.amount = amount;
    a.currency = currency;
    a.purpose = purpose;
    a.executionDate = executionDate;
    return a;
}

} // namespace

int32_t HBCIAddEUUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                              int32_t ownCountry, const unsigned char* ownBankCode, const unsigned char* ownName1,
                              const unsigned char* ownName2, const unsigned char* ownSubAccount,
                              const unsigned char* ownName3, const unsigned char* ownName4,
                              const unsigned char* customerNumber, const unsigned char* companyNumber,
                              const unsigned char* payeeIBAN, const unsigned char* bic, const unsigned char* payee1,
                              const unsigned char* payee2, const unsigned char* payee3, const unsigned char* payee4,
                              const unsigned char* variableText, const unsigned char* contactPerson, double amount,
                              const unsigned char* currency, const unsigned char* purpose, DMYLong executionDate)
{
    // Kept in a local variable until the order is added, since the arguments only point to it. The
    // payee's country is a mandatory field, and this entry has no argument for it, so the IBAN
    // supplies it.
    const CStr255_AC country = IBANCountry(payeeIBAN);
    DTAZVArgs a = EuroArgs(ownAccountNumber, ownCountry, ownBankCode, ownName1, ownName2, ownSubAccount, ownName3,
                           ownName4, customerNumber, payeeIBAN, bic, payee1, payee2, payee3, payee4, variableText,
                           contactPerson, amount, currency, purpose, executionDate, country);
    // The company number is what this entry has beyond the EuroSTP entry, so it is set apart from
    // the shared arguments.
    a.companyNumber = companyNumber;
    return AddDTAZVEntry<CHBCIDTAZVSammelUeberweisung>((std::string(kUnit) + "HBCIAddEUUeberweisung").c_str(), job,
                                                       refCon, a);
}

int32_t HBCIAddEuroSTPUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber,
                                   int32_t ownCountry, const unsigned char* ownBankCode,
                                   const unsigned char* ownName1, const unsigned char* ownName2,
                                   const unsigned char* ownSubAccount, const unsigned char* ownName3,
                                   const unsigned char* ownName4, const unsigned char* customerNumber,
                                   const unsigned char* payeeIBAN, const unsigned char* bic,
                                   const unsigned char* payee1, const unsigned char* payee2,
                                   const unsigned char* payee3, const unsigned char* payee4,
                                   const unsigned char* variableText, const unsigned char* contactPerson,
                                   double amount, const unsigned char* currency, const unsigned char* purpose,
                                   DMYLong executionDate)
{
    // Has to stay alive as long as the arguments below, which keep a pointer to its text.
    const CStr255_AC country = IBANCountry(payeeIBAN);
    const DTAZVArgs a = EuroArgs(ownAccountNumber, ownCountry, ownBankCode, ownName1, ownName2, ownSubAccount,
                                 ownName3, ownName4, customerNumber, payeeIBAN, bic, payee1, payee2, payee3, payee4,
                                 variableText, contactPerson, amount, currency, purpose, executionDate, country);
    // The same arguments as for an EU transfer, but in the EuroSTP segment, whose orders name the
    // collector HKSTP instead of HKAUB.
    return AddDTAZVEntry<CHBCIEuroSTPSammelUeberweisung>((std::string(kUnit) + "HBCIAddEuroSTPUeberweisung").c_str(),
                                                         job, refCon, a);
}

// Adds a V report record to an order that is already in the job, so the entry that added the order
// must have run with the same reference. Repeated calls add further records, which are written in
// the order of the calls and counted in the T record.
int32_t HBCIAddMeldesatzV(CHBCIJob* job, void* refCon, const unsigned char* text27a, double amount,
                          const unsigned char* text7a, const unsigned char* text2a, int32_t kennzahl, uint8_t flagC,
                          uint8_t flagA, const unsigned char* text27b, double amount2, const unsigned char* text7b,
                          const unsigned char* text2b, int32_t number2a, int32_t number2b, int32_t number2c,
                          uint8_t flagB, const unsigned char* longText)
{
    return RunOrderEntry((std::string(kUnit) + "HBCIAddMeldesatzV").c_str(), [&] {
        // Looked up first: without a matching order the call ends here, before a record is built.
        CHBCIBaseDTAZVSammelTransfer& order = RequireDTAZVOrder(job, refCon);
        // Held by a unique pointer until the order takes it over, so the record is freed if one of
        // the setters throws.
        auto v = std::make_unique<CHBCIMeldesatzV>(nullptr);
        SetText(v->fText27a, text27a);
        v->fBetrag.SetValue(amount);
        SetText(v->fText7a, text7a);
        SetText(v->fText2a, text2a);
        v->fKennzahl.SetValue(kennzahl);
        // Any value other than 0 counts as yes and is stored as J.
        v->fFlagC.SetValue(flagC != 0 ? 'J' : 'N');
        v->fFlagA.SetValue(flagA != 0 ? 'J' : 'N');
        SetText(v->fText27b, text27b);
        v->fBetrag2.SetValue(amount2);
        SetText(v->fText7b, text7b);
        SetText(v->fText2b, text2b);
        v->fNummer2a.SetValue(number2a);
        v->fNummer2b.SetValue(number2b);
        v->fNummer2c.SetValue(number2c);
        v->fFlagB.SetValue(flagB != 0 ? 'J' : 'N');
        SetText(v->fLangtext, longText);
        order.AddMeldesatz(std::move(v));
    });
}

// Adds a W report record under the same conditions as the V record: the order must exist under
// this reference, and it becomes the owner of the record.
int32_t HBCIAddMeldesatzW(CHBCIJob* job, void* refCon, uint8_t kind4, double amount, const unsigned char* text7a,
                          const unsigned char* text2a, int32_t kennzahl, const unsigned char* text7b,
                          const unsigned char* text2b, const unsigned char* longText)
{
    return RunOrderEntry((std::string(kUnit) + "HBCIAddMeldesatzW").c_str(), [&] {
        CHBCIBaseDTAZVSammelTransfer& order = RequireDTAZVOrder(job, refCon);
        auto w = std::make_unique<CHBCIMeldesatzW>(nullptr);
        // The flag knows two cases only; any value other than 0 gives kind 4, and 0 gives kind 2.
        w->fArt.SetValue(kind4 != 0 ? 4 : 2);
        w->fBetrag.SetValue(amount);
        SetText(w->fText7a, text7a);
        SetText(w->fText2a, text2a);
        w->fKennzahl.SetValue(kennzahl);
        SetText(w->fText7b, text7b);
        SetText(w->fText2b, text2b);
        SetText(w->fLangtext, longText);
        order.AddMeldesatz(std::move(w));
    });
}

namespace {

// The purpose of an HKAOM order: carriage returns become blanks.
CStr255_AC WithoutLineBreaks(CStr255_AC text)
{
    // Starts at 1 because byte 0 holds the length, which does not change. The text was taken by
    // value, so the caller's string stays as it is. Each carriage return is replaced and not
    // removed, so words on two lines do not run together.
    for (std::size_t i = 1; i <= text.Length(); ++i) {
        if (text.Pascal()[i] == '\r')
            text.Pascal()[i] = ' ';
    }
    return text;
}

// Turns null into an empty text and leaves the characters as they are. SetText, by contrast,
// passes the text through DTAZVText.
CStr255_AC Given(const unsigned char* text)
{
    return text != nullptr ? CStr255_AC(text) : CStr255_AC();
}

} // namespace

// Adds a foreign transfer without report part, identified by national account, IBAN or both.
// Unlike the DTAZV orders it is filled directly from the parameters.
int32_t HBCIAddAuslandsUeberweisungOhneMeldeteil(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payeeAccountNumber, int32_t payeeCountry, const unsigned char* payeeBankCode,
    const unsigned char* payeeName, const unsigned char* payeeSubAccount, const unsigned char* payeeIBAN,
    const unsigned char* payeeBank, int16_t chargesRule, double amount, const unsigned char* currency,
    const unsigned char* purpose)
{
    using Order = CHBCIAuslandsUeberweisungOhneMeldeteil;
    return RunOrderEntry((std::string(kUnit) + "HBCIAddAuslandsUeberweisungOhneMeldeteil").c_str(), [&] {
        AddFilledOrder<Order>(job, refCon, [&](Order& order) {
            SetKontoVerbindung(order.GetEigenkonto(), ownAccountNumber, ownCountry, ownBankCode, ownSubAccount);
            SetText(order.fAuftraggeber, ownName);
            CHBCIKontoVerbindungElement& payee = order.fEmpfaengerKonto;
            payee.fKontonummer.SetValue(Given(payeeAccountNumber));
            // An empty bank code leaves the optional element unset instead of filling it with an
            // empty text.
            if (!IsEmptyArg(payeeBankCode))
                payee.fKreditInstitut.fBankCode.SetValue(Given(payeeBankCode));
            // The sub-account is set only where the account group has a field for it.
            if (payee.HasUnterkonto())
                payee.fUnterkontomerkmal.SetValue(Given(payeeSubAccount));
            SetText(order.fEmpfaenger, payeeName);
            SetText(order.fEmpfaengerIBAN, payeeIBAN);
            SetText(order.fEmpfaengerBank, payeeBank);
            order.fEntgeltRegelung.SetValue(chargesRule);
            order.fBetrag.fWert.SetValue(amount);
            order.fBetrag.fWaehrung.SetValue(Given(currency));
            // The purpose is one single field here, so line breaks must not remain in it.
            order.fVerwendungszweck.SetValue(WithoutLineBreaks(DTAZVText(purpose)));
            // A country of 0 means that none was given: the element stays unset and the general
            // lengths apply. Otherwise the country has to be set before ApplyZielLandLimits, which
            // reads it back from the order to find the bank's entry.
            if (payeeCountry != 0) {
                payee.fKreditInstitut.fCountryCode.SetValue(payeeCountry);
                order.ApplyZielLandLimits(job);
            }
        });
    });
}

// Derives from the IBAN what the longer entry wants to have separately, the account number and the
// country, and leaves the rest to that entry. The call is therefore run under that entry's name.
int32_t HBCIAddAuslandsUeberweisungOhneMeldeteilIBAN(
    CHBCIJob* job, void* refCon, const unsigned char* ownAccountNumber, int32_t ownCountry,
    const unsigned char* ownBankCode, const unsigned char* ownName, const unsigned char* ownSubAccount,
    const unsigned char* payeeBankCode, const unsigned char* payeeName, const unsigned char* payeeIBAN,
    double amount, const unsigned char* currency, const unsigned char* purpose)
{
    // Asked here already, because GetLandNummer is called while the arguments for the other entry
    // are put together, before that entry starts.
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    const CStr255_AC iban = Given(payeeIBAN);
    // Long IBANs lose their country code and check digits.
    CStr255_AC account = iban;
    // The account is derived from the IBAN by its length: 31 characters lose the first 4 and leave
    // 27, while 30 characters are passed on whole. The complete IBAN is handed over in its own
    // argument in either case.
    if (iban.Length() > 30)
        account = CStr255_AC(iban.View().substr(4));
    CStr255_AC country = iban;
    // The first two characters are the country code, which GetLandNummer turns into the number the
    // order needs. A shorter text is passed on unchanged.
    if (country.Length() > 2)
        country.SetLength(2);
    // The name of the payee's bank is a mandatory field, but this entry has no argument for it, so
    // a fixed word fills it.
    static const CStr255_AC kBank("Bank");
    // The charges rule is fixed at 2, one of the three values that IsValid accepts. The texts made
    // above are passed as pointers and live until this call has returned.
    return HBCIAddAuslandsUeberweisungOhneMeldeteil(job, refCon, ownAccountNumber, ownCountry, ownBankCode, ownName,
                                                    ownSubAccount, account.Pascal(), GetLandNummer(country.Pascal()),
                                                    payeeBankCode, payeeName, CStr255_AC().Pascal(), payeeIBAN,
                                                    kBank.Pascal(), 2, amount, currency, purpose);
}

// Adds an EU standard transfer, in which both sides are given by IBAN. It has its own segment and
// is not written into a DTAZV file, so none of the rules for payment kinds apply.
int32_t HBCIAddEuroStandardUeberweisung(CHBCIJob* job, void* refCon, const unsigned char* ownIBAN,
                                        const unsigned char* ownName, const unsigned char* payeeIBAN,
                                        const unsigned char* bic, const unsigned char* payeeName, double amount,
                                        const unsigned char* currency, const unsigned char* purpose)
{
    using Order = CHBCIEuroStandardUeberweisung;
    return RunOrderEntry((std::string(kUnit) + "HBCIAddEuroStandardUeberweisung").c_str(), [&] {
        AddFilledOrder<Order>(job, refCon, [&](Order& order) {
            SetText(order.fEigeneIBAN, ownIBAN);
            // The sender's name is cut to the length of its field, 27 characters, so a name of 30
            // loses its last three. The limit is read from the element and follows it if the
            // constructor changes. The payee's name is passed on without this step.
            CStr255_AC name = DTAZVText(ownName);
            if (name.Length() > order.fAuftraggeberName.GetMaxLength())
                name.SetLength(static_cast<std::size_t>(order.fAuftraggeberName.GetMaxLength()));
            order.fAuftraggeberName.SetValue(name);
            SetText(order.fEmpfaengerIBAN, payeeIBAN);
            SetText(order.fBIC, bic);
            SetText(order.fEmpfaengerName, payeeName);
            order.fBetrag.fWert.SetValue(amount);
            order.fBetrag.fWaehrung.SetValue(Given(currency));
            // Emptied first so that the purpose starts with line one. Two lines of 35 are what the
            // purpose list of the order can hold.
            order.fVerwendungszweck.Reset();
            InsertPurposeLines(order.fVerwendungszweck, order.fVerwendungszweck,
                               CText(DTAZVText(purpose)).c_str(), 2, 35,
                               [](CHBCIElement& line, const CStr255_AC& value) {
                                   // The cast relies on the purpose list having been built from a
                                   // CHBCIString prototype in the constructor of the order.
                                   // Another element class there needs a change here.
                                   static_cast<CHBCIString&>(line).SetValue(value);
                               });
        });
    });
}

// Copies the bank's rules per target country into plain records for the caller. The search goes
// through the store by country, bank code and HBCI version and needs no job.
int32_t HBCIGetAuslandsUeberweisungZiellaender(int32_t hbciVersion, int32_t countryCode,
                                               const unsigned char* bankCode, int32_t* count,
                                               HBCIZiellandRecord* records)
{
    // Both results are cleared before anything can fail, so the caller finds a count of 0 and
    // empty records after every early return. All kHBCIMaxZiellaender records are overwritten, so
    // the array must have that size even if the bank lists fewer countries.
    if (count != nullptr)
        *count = 0;
    if (records != nullptr)
        std::fill_n(records, kHBCIMaxZiellaender, HBCIZiellandRecord{});
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry((std::string(kUnit) + "HBCIGetAuslandsUeberweisungZiellaender").c_str(), [&] {
        // Tested inside the guarded part, since the error is raised as an exception. The clearing
        // above has tested each pointer for itself and so copes with null.
        if (count == nullptr || records == nullptr)
            ThrowACMemFullError();
        const auto* parameter = dynamic_cast<const CHBCIBPDAuslandsUeberweisungOhneMeldeteil*>(
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfall(
                countryCode, CKreditinstitutsCode(Given(bankCode)), hbciVersion, CStr255_AC("HIAOMS")));
        // A bank without this parameter segment is no error: the lambda returns normally and the
        // count stays 0.
        if (parameter == nullptr)
            return;
        // Countries beyond the size of the caller's array are left out without an error.
        const int32_t n = std::min(parameter->fZiellaender.GetCount(), kHBCIMaxZiellaender);
        // The record is packed: its doubles are assigned, never bound to
        // references.
        struct Limit {
            double value = 0;
            // One byte more than a currency code needs. It starts as zeros and at most three
            // characters are copied in, so the text stays terminated.
            char currency[4] = {};
        };
        const auto limitOf = [](const CHBCIBetragElement& limit) {
            Limit result;
            // A limit the bank did not state comes back as 0 with an empty currency, so 0 is to be
            // read as no limit and not as an amount of zero.
            if (!limit.fWert.IsAvailable())
                return result;
            result.value = limit.fWert.GetValue();
            const CStr255_AC code = limit.fWaehrung.GetValue();
            // The source counts from 1 and the array from 0. A code shorter than three characters
            // ends the loop early and leaves zeros behind it.
            for (std::size_t i = 0; i < 3 && i < code.Length(); ++i)
                result.currency[i] = static_cast<char>(code.CharAt(i + 1));
            return result;
        };
        for (int32_t i = 1; i <= n; ++i) {
            const CHBCIBPDZielLandElement& element = *parameter->fZiellaender.At(i);
            HBCIZiellandRecord& record = records[i - 1];
            // A missing length or country becomes 0, which the caller cannot tell from a stated 0.
            const auto value16 = [](const CHBCINumber& number) {
                return static_cast<int16_t>(number.IsAvailable() ? number.GetValue() : 0);
            };
            record.land = value16(element.fLand);
            record.maxEmpfaenger = value16(element.fMaxEmpfaenger);
            record.maxEmpfaengerBank = value16(element.fMaxEmpfaengerBank);
            record.maxAuftraggeber = value16(element.fMaxAuftraggeber);
            record.maxVerwendungszweck = value16(element.fMaxVerwendungszweck);
            const Limit limit1 = limitOf(element.fLimit1);
            const Limit limit2 = limitOf(element.fLimit2);
            record.limit1 = limit1.value;
            // Copies as many bytes as the field in the record has, so that field must not be
            // longer than the four bytes of the local currency text.
            std::memcpy(record.waehrung1, limit1.currency, sizeof record.waehrung1);
            record.limit2 = limit2.value;
            std::memcpy(record.waehrung2, limit2.currency, sizeof record.waehrung2);
        }
        *count = n;
    });
}
