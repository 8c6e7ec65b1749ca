/*
 * Converts between camt.052.001.02 account reports and booking item lists, in both directions.
 * BuildRootElement turns one list of balances and items into an element tree; ReadDocument parses
 * and validates a document and adds one list for each report in it. Items hold signed cents, while
 * the document holds an absolute value with a DBIT or CRDT indicator, so both paths translate the
 * sign. On reading, the values of an entry go into the item first and those of a transaction are
 * laid over them, so the order of these steps decides which value wins. NewCamtAnswerReader puts a
 * creator behind the reader interface and answers null for other formats.
 */
#include "CHBCISepaCamtDocumentCreator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBaseElements.h"
#include "CHBCIBookingDaysCreator.h"
#include "CHBCIElement.h"
#include "CXMLDocument.h"
#include "HBCISecByteBlockStream.h"
#include "SepaCamt_052_001_02.h"

using vodarur::DMYLong;
using vodarur::TimeLong;

using namespace SepaCamt_052_001_02;
namespace F = CamtItemField;

namespace {

// Handed to ReportXMLValidationLines with the validation text: this code when the document
// validates, the next one when it does not.
constexpr int32_t kRueckmeldungValid = 3900;
constexpr int32_t kRueckmeldungInvalid = 9210;
constexpr std::string_view kVersion = "052.001.02";

// ---- texts

// The element's value (UTF-8) as a kernel text, at most `width` characters.
CStr255_AC TextOf(CXMLValue* element, int32_t width = CPascalStr_AC::kMaxLength)
{
    CStr255_AC text = element->GetValueStr255();
    if (text.Length() > width)
        text.SetLength(static_cast<std::size_t>(width));
    return text;
}

// Works on a copy, so the item keeps its full text when only the report needs it shorter.
CStr255_AC Cut(const CStr255_AC& text, int32_t width)
{
    CStr255_AC cut = text;
    if (cut.Length() > width)
        cut.SetLength(static_cast<std::size_t>(width));
    return cut;
}

// Leaves the element untouched for an empty text, which is how optional elements stay without a
// value.
void SetIfAny(CXMLValue* element, const CStr255_AC& text)
{
    if (!text.IsEmpty())
        element->SetValueStr255(text);
}

// Names of parties take at most 140 characters in the report; the booking
// item keeps up to 255, and a longer name is cut rather than making the
// whole report invalid.
constexpr int32_t kNameWidth = 140;

void SetNameIfAny(CXMLValue* element, const CStr255_AC& name)
{
    SetIfAny(element, Cut(name, kNameWidth));
}

// A localized text of the kernel's table, in the kernel's character set;
// empty when the table has none for the key.
CStr255_AC LocalizedText(std::string_view key)
{
    // An answer equal to the key counts as a miss. ReadReturnInformation relies on the empty
    // result to leave out the parentheses for a reason that has no text.
    const std::string text = GetXMLLocalizedText(key);
    if (text == key)
        return {};
    return CStr255_AC::FromUTF8CString(text.c_str());
}

// The parts are only views. Temporaries in the argument list may be passed, since they live until
// the end of the full expression that contains the call.
CStr255_AC Joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text += part;
    return CStr255_AC(std::string_view(text));
}

void AddLine(CHBCIBookingLines& lines, const CStr255_AC& line)
{
    lines.push_back(line);
}

// ---- amounts, dates

int64_t Cents(double value)
{
    // Rounds rather than truncates, because most decimal fractions are not exact in a double: 1.15
    // * 100.0 gives 114.99999999999999, which becomes 115 here and would become 114 in a plain
    // cast.
    return std::llround(value * 100.0);
}

// Anything but the exact text DBIT counts as credit, so an amount with an unknown indicator keeps
// its positive sign.
bool IsDebit(CXMLValue* indicator)
{
    return indicator->GetValue() == "DBIT";
}

// Writes an amount: the absolute value in units, two fraction digits.
template <class Amount>
void SetAmount(Amount* amount, int64_t cents, const CStr255_AC& currency)
{
    // The sign is dropped here, so the direction has to be told by a separate indicator. Integer
    // arithmetic keeps the cents exact: -12305 gives 123.05, and 7 gives 0.07 thanks to the padded
    // fraction.
    const long long units = std::llabs(cents);
    // Even the largest 64-bit value takes only 20 characters and the terminating null.
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", units / 100, units % 100);
    amount->SetValueCString(text);
    amount->Ccy->SetValueStr255(currency);
}

// A zero date writes nothing at all, whatever the time. A zero time selects the plain date
// alternative, which ReadDateAndTime reads back as the same date with a default time.
void SetDateAndTime(CSepaDateAndDateTimeChoice* choice, const DMYLong& date, const TimeLong& time)
{
    if (date.GetLong() == 0)
        return;
    if (time.GetLong() != 0)
        choice->GetDtTm()->SetDateTime(date, time);
    else
        choice->GetDt()->SetDate(date);
}

// The date alternative with 00:00:00; else date and time of the other one.
void ReadDateAndTime(CSepaDateAndDateTimeChoice* choice, DMYLong& date, TimeLong& time)
{
    // Both results are reset first, so a choice with neither alternative does not leave values of
    // an earlier use. The date and time alternative is asked only when the plain date gave
    // nothing.
    date = choice->GetDt()->IsPresent() ? choice->GetDt()->GetDate() : DMYLong();
    time = TimeLong();
    if (date.GetLong() == 0 && choice->GetDtTm()->IsPresent())
        choice->GetDtTm()->GetDateTime(date, time);
}

// ---- the proprietary transaction code

CStr255_AC JoinedTransactionCode(const CHBCIBookingItem& item)
{
    // Joins the four parts in the order in which SplitCamtTransactionCode takes them apart, then
    // drops trailing plus signs. NTRF, 116, 9310 and no extension give NTRF+116+9310, while a gap
    // in the middle keeps its sign, as in NTRF++9310. If all four parts are empty, so is the
    // result.
    std::string code;
    for (const int part : {F::kTransactionType, F::kBusinessCode, F::kPrimaNota, F::kTextKeyExtension}) {
        code += item.fCodes[part].View();
        code += '+';
    }
    while (!code.empty() && code.back() == '+')
        code.pop_back();
    return CStr255_AC(std::string_view(code));
}

// Codes of other issuers are ignored, as only these two are taken to use the layout with plus
// signs. ReadDocument calls this for the entry and ReadTransaction again for the transaction; an
// accepted code there replaces all four parts, also by empty ones.
void ReadProprietaryCode(CSepaBankTransactionCodeStructure4* code, CHBCIBookingItem& item)
{
    CSepaProprietaryBankTransactionCodeStructure1* proprietary = code->GetPrtry();
    if (!proprietary->IsPresent())
        return;
    const std::string issuer = proprietary->GetIssr()->GetValue();
    if (issuer == "ZKA" || issuer == "DK")
        SplitCamtTransactionCode(proprietary->GetCd()->GetValue(), item);
}

// Business transaction codes of returned payments.
bool IsReturnCode(const CStr255_AC& code)
{
    // Compared as text, leading zeros included. A match makes ReadTransaction swap the roles of
    // the two parties just as the reversal flag does.
    for (const char* returnCode : {"009", "059", "108", "109", "110", "159"}) {
        if (code.View() == returnCode)
            return true;
    }
    return false;
}

// ---- accounts and banks

// Two capital letters, two digits, then capital letters or digits, 5 to 34
// characters once blanks are gone.
CStr255_AC WithoutBlanks(const CStr255_AC& text)
{
    std::string joined;
    for (const char c : text.View()) {
        if (c != ' ')
            joined += c;
    }
    return CStr255_AC(std::string_view(joined));
}

// Tests the shape only; check digits are not computed. DE12 3456 7890 1234 5678 90 passes with 22
// characters once the blanks are out, while an account number such as 1234567 fails at its first
// character.
bool HasIBANSyntax(const CStr255_AC& text)
{
    const CStr255_AC joined = WithoutBlanks(text);
    const std::string_view iban = joined.View();
    if (iban.size() < 5 || iban.size() > 34)
        return false;
    for (std::size_t i = 0; i < iban.size(); ++i) {
        const char c = iban[i];
        const bool letter = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        // The index decides what is allowed: 0 and 1 take letters, 2 and 3 digits, the rest
        // either. Lower-case letters fail everywhere, so WriteAccount puts such a text into the
        // other identification.
        if ((i < 2 && !letter) || (i >= 2 && i < 4 && !digit) || (i >= 4 && !letter && !digit))
            return false;
    }
    return true;
}

// The length alone would not do, since a BIC can have eight characters too; the digits decide.
bool IsGermanBankCode(const CStr255_AC& text)
{
    if (text.Length() != 8)
        return false;
    for (const char c : text.View()) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The report's own account and a counter-party account alike: an account
// that is no IBAN keeps its number as the other identification.
template <class Account>
void WriteAccount(Account* account, const CStr255_AC& text)
{
    // Without this return an empty account would fail the IBAN test and be written as an empty
    // other identification.
    if (text.IsEmpty())
        return;
    // The schema's IBAN has no blanks: a grouped IBAN is written joined.
    if (HasIBANSyntax(text))
        account->GetId()->GetIBAN()->SetValueStr255(WithoutBlanks(text));
    else
        account->GetId()->GetOthr()->GetId()->SetValueStr255(text);
}

void WriteAgent(CSepaBranchAndFinancialInstitutionIdentification4* agent, const CStr255_AC& bank)
{
    if (bank.IsEmpty())
        return;
    CSepaFinancialInstitutionIdentification7* id = agent->GetFinInstnId();
    // A national bank code goes out as a clearing member id under DEBLZ, the code that ReadAgent
    // looks for. Any other text is written to the BIC as it stands.
    if (IsGermanBankCode(bank)) {
        id->GetClrSysMmbId()->GetClrSysId()->GetCd()->SetValueCString("DEBLZ");
        id->GetClrSysMmbId()->GetMmbId()->SetValueStr255(bank);
    } else {
        id->GetBIC()->SetValueStr255(bank);
    }
}

// The IBAN wins when both identifications are filled. Being a template, it serves the report's
// account and the counter-party accounts alike.
template <class Account>
CStr255_AC ReadAccount(Account* account)
{
    const CStr255_AC iban = TextOf(account->GetId()->GetIBAN(), HBCIBookingWidth::kAccount);
    return iban.IsEmpty() ? TextOf(account->GetId()->GetOthr()->GetId(), HBCIBookingWidth::kAccount) : iban;
}

CStr255_AC ReadAgent(CSepaBranchAndFinancialInstitutionIdentification4* agent)
{
    CSepaFinancialInstitutionIdentification7* id = agent->GetFinInstnId();
    // The BIC comes first. A clearing member id counts only under DEBLZ, so ids of other clearing
    // systems read as no bank.
    const CStr255_AC bic = TextOf(id->GetBIC(), HBCIBookingWidth::kBank);
    if (!bic.IsEmpty())
        return bic;
    if (id->GetClrSysMmbId()->GetClrSysId()->GetCd()->GetValue() == "DEBLZ")
        return TextOf(id->GetClrSysMmbId()->GetMmbId(), HBCIBookingWidth::kBank);
    return {};
}

// ---- writing

void WriteTransaction(CSepaEntryTransaction2* transaction, const CHBCIBookingItem& item, bool debit)
{
    // The caller passes the direction because it has already derived it from the sign of the
    // item's amount. References without a text are skipped one by one.
    CSepaTransactionReferences2* refs = transaction->GetRefs();
    SetIfAny(refs->GetMndtId(), item.fReferences[F::kMandateId]);
    SetIfAny(refs->GetEndToEndId(), item.fReferences[F::kEndToEndId]);
    SetIfAny(refs->GetAcctSvcrRef(), item.fReferences[F::kServicerReference]);
    SetIfAny(refs->GetPmtInfId(), item.fReferences[F::kPaymentInformationId]);
    SetIfAny(refs->GetMsgId(), item.fReferences[F::kMessageId]);
    // BuildRootElement writes no NtryRef, so the item's entry reference goes out as TxId.
    // ReadTransaction takes it back from there when the entry brought no reference of its own.
    SetIfAny(refs->GetTxId(), item.fReferences[F::kEntryReference]);
    SetIfAny(refs->GetChqNb(), item.fReferences[F::kChequeNumber]);
    if (!item.fReferences[F::kCreditorId].IsEmpty()) {
        CSepaPersonIdentification5* person = transaction->GetRltdPties()->GetCdtr()->GetId()->GetPrvtId();
        CSepaGenericPersonIdentification1* other = CSepaPersonIdentification5::NewOthr();
        person->AddOthr(other);
        other->GetId()->SetValueStr255(item.fReferences[F::kCreditorId]);
    }

    // An empty code would make the report invalid (Cd needs a character):
    // an item without code parts writes no proprietary code.
    if (const CStr255_AC joined = JoinedTransactionCode(item); !joined.IsEmpty()) {
        CSepaProprietaryBankTransactionCodeStructure1* code = transaction->GetBkTxCd()->GetPrtry();
        // ReadProprietaryCode checks this issuer; without it the code below would be ignored when
        // the report is read again.
        code->GetIssr()->SetValueCString("DK");
        code->GetCd()->SetValueStr255(joined);
    }

    CSepaTransactionParty2* parties = transaction->GetRltdPties();
    CSepaTransactionAgents2* agents = transaction->GetRltdAgts();
    // The parties keep the roles of the original payment. The owner is the debtor of a debit, and
    // also of a credit flagged as reversal, because that gives back an earlier debit. When both
    // values are true, or both false, the owner is the creditor.
    const bool ownSideDebtor = debit != item.fFlags[CHBCIBookingItem::kReversalFlag];
    if (ownSideDebtor) {
        // Of the own side only the names are written here; its account and bank stand once in the
        // report, taken from the first item.
        SetNameIfAny(parties->GetDbtr()->GetNm(), item.fOwnName);
        SetNameIfAny(parties->GetUltmtDbtr()->GetNm(), item.fOwnUltimateName);
        WriteAccount(parties->GetCdtrAcct(), item.fCounterAccount);
        WriteAgent(agents->GetCdtrAgt(), item.fCounterBank);
        SetNameIfAny(parties->GetCdtr()->GetNm(), item.fCounterName);
        SetNameIfAny(parties->GetUltmtCdtr()->GetNm(), item.fCounterUltimateName);
    } else {
        SetNameIfAny(parties->GetCdtr()->GetNm(), item.fOwnName);
        SetNameIfAny(parties->GetUltmtCdtr()->GetNm(), item.fOwnUltimateName);
        WriteAccount(parties->GetDbtrAcct(), item.fCounterAccount);
        WriteAgent(agents->GetDbtrAgt(), item.fCounterBank);
        SetNameIfAny(parties->GetDbtr()->GetNm(), item.fCounterName);
        SetNameIfAny(parties->GetUltmtDbtr()->GetNm(), item.fCounterUltimateName);
    }
    SetIfAny(transaction->GetPurp()->GetCd(), item.fCodes[F::kPurposeCode]);

    // The currency tells whether there is an instructed amount at all, so one of 0 cents with a
    // currency is still written.
    const CHBCIBookingItem::Amount& instructed = item.fAmounts[F::kInstructed];
    if (!instructed.currency.IsEmpty()) {
        // Debits keep negative cents; the document wants the amount itself.
        SetAmount(transaction->GetAmtDtls()->GetInstdAmt()->GetAmt(), debit ? -instructed.cents : instructed.cents,
                  instructed.currency);
    }
    // An empty line still gets an element of its own, only without a value, so that the lines
    // after it keep their position.
    for (const CStr255_AC& line : item.fPurposeLines) {
        CSepaMax140Text* text = CSepaRemittanceInformation5::NewUstrd();
        transaction->GetRmtInf()->AddUstrd(text);
        if (!line.IsEmpty())
            text->SetValueStr255(line);
    }
}

// ---- reading

struct ReportContext {
    // Values of the report's account, gathered once per report. ReadDocument copies the account,
    // bank and owner name into each entry's item; the currency is what charges and transaction
    // amounts are compared with.
    CStr255_AC account;
    CStr255_AC bank;
    CStr255_AC ownerName;
    CStr255_AC currency;
};

// Charges and interest: the amount counts towards the charges total when
// it is in the report's currency; either way an extra line tells it.
void ReadChargeOrInterest(CHBCIBookingItem& item, const ReportContext& report, const char* key,
                          CSepaActiveOrHistoricCurrencyAndAmount* amount, CXMLValue* indicator,
                          const CStr255_AC& bic)
{
    // Charges count as positive cost: a credit lowers the total, anything else raises it, an
    // absent indicator included. In the report's currency, a charge of 2.50 and a credited one of
    // 0.50 together add 200 cents.
    const bool credit = indicator->IsPresent() && indicator->GetValue() == "CRDT";
    const CStr255_AC currency = Cut(amount->Ccy->GetValueStr255(), HBCIBookingWidth::kCurrency);
    if (currency == report.currency) {
        CHBCIBookingItem::Amount& charges = item.fAmounts[F::kCharges];
        charges.currency = currency;
        const int64_t cents = Cents(amount->GetDouble());
        charges.cents += credit ? -cents : cents;
    }
    // The minus sign of a credit matches the one used for the total. Amounts in a foreign currency
    // appear in this line only, since cents of different currencies cannot be added up.
    std::string line = std::string(LocalizedText(key).View()) + " " + std::string(currency.View()) + " " +
                       (credit ? "-" : "") + std::string(amount->GetFormattedStr255(2, ',').View());
    if (!bic.IsEmpty())
        line += " (" + std::string(bic.View()) + ")";
    AddLine(item.fInformationLines, CStr255_AC(std::string_view(line)));
}

// Serves both entries and transactions, which offer the same two lists. An entry with a single
// transaction calls it twice on the same item, so the charges of both levels add up there. Each
// loop ends at the first index that answers null.
template <class Holder>
void ReadChargesAndInterest(Holder* holder, CHBCIBookingItem& item, const ReportContext& report)
{
    for (int32_t i = 1; CSepaChargesInformation6* charge = holder->GetChrgs(i); ++i)
        ReadChargeOrInterest(item, report, "Charges", charge->GetAmt(), charge->GetCdtDbtInd(),
                             TextOf(charge->GetPty()->GetFinInstnId()->GetBIC()));
    for (int32_t i = 1; CSepaTransactionInterest2* interest = holder->GetIntrst(i); ++i)
        ReadChargeOrInterest(item, report, "Interests", interest->GetAmt(), interest->GetCdtDbtInd(), CStr255_AC());
}

void ReadAddress(CHBCIBookingItem& item, CSepaPostalAddress6* address)
{
    // The localized prefix introduces the address once: in front of the first structured line that
    // has content, or on a line of its own when there are only free address lines. The remaining
    // lines start with a blank instead.
    CStr255_AC prefix = LocalizedText("Address");
    bool prefixWritten = false;
    const auto joined = [](std::initializer_list<CXMLValue*> elements) {
        std::string line;
        bool first = true;
        for (CXMLValue* element : elements) {
            if (element->IsPresent()) {
                if (!first)
                    line += ' ';
                line += TextOf(element).View();
            }
            first = false;
        }
        // Only the joining blanks of present elements: a missing first one
        // leaves the blank in front of the second.
        return line;
    };
    const std::string lines[] = {
        joined({address->GetDept(), address->GetSubDept()}),
        joined({address->GetStrtNm(), address->GetBldgNb()}),
        joined({address->GetCtry(), address->GetPstCd(), address->GetTwnNm(), address->GetCtrySubDvsn()}),
    };
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        AddLine(item.fInformationLines, Joined({prefixWritten ? std::string_view() : prefix.View(), " ", line}));
        prefixWritten = true;
    }
    // The prefix is still unwritten here only if all three structured lines were empty.
    for (int32_t i = 1; CSepaMax70Text* line = address->GetAdrLine(i); ++i) {
        if (!prefixWritten) {
            AddLine(item.fInformationLines, prefix);
            prefixWritten = true;
        }
        AddLine(item.fInformationLines, Joined({" ", TextOf(line).View()}));
    }
}

void ReadReturnInformation(CHBCIBookingItem& item, CSepaReturnReasonInformation10* returned)
{
    // The originator only fills gaps; a bank or name found with the transaction's parties stays.
    // This relies on ReadTransaction having stored the counter party before it calls this
    // function.
    if (item.fCounterBank.IsEmpty())
        item.fCounterBank = TextOf(returned->GetOrgtr()->GetId()->GetOrgId()->GetBICOrBEI(), HBCIBookingWidth::kBank);
    if (item.fCounterName.IsEmpty())
        item.fCounterName = TextOf(returned->GetOrgtr()->GetNm());
    // The coded reason is preferred to the proprietary one. Whichever is found also serves as the
    // key of its explanation, so a code such as AC04 is followed by a text in parentheses if the
    // table has one.
    CStr255_AC reason = TextOf(returned->GetRsn()->GetCd());
    if (reason.IsEmpty())
        reason = TextOf(returned->GetRsn()->GetPrtry());
    const CStr255_AC prefix = LocalizedText("ReturnInfo");
    // Makes sure the prefix appears once. Without a reason, the first additional information puts
    // it on a line of its own.
    bool prefixUsed = false;
    if (!reason.IsEmpty()) {
        const CStr255_AC reasonText = LocalizedText(reason.View());
        AddLine(item.fInformationLines,
                reasonText.IsEmpty() ? Joined({prefix.View(), " ", reason.View()})
                                     : Joined({prefix.View(), " ", reason.View(), " (", reasonText.View(), ")"}));
        prefixUsed = true;
    }
    for (int32_t i = 1; CSepaMax105Text* info = returned->GetAddtlInf(i); ++i) {
        if (!prefixUsed) {
            AddLine(item.fInformationLines, prefix);
            prefixUsed = true;
        }
        AddLine(item.fInformationLines, Joined({"  ", TextOf(info).View()}));
    }
}

void ReadTransaction(CSepaEntryTransaction2* transaction, CHBCIBookingItem& item, bool debit,
                     const ReportContext& report)
{
    // Lays one transaction over an item that already holds values: the entry's own item for a
    // single transaction, a sub-item otherwise. Some fields are replaced in any case, even by an
    // empty text, as the mandate and end-to-end ids here; others change only when the transaction
    // brings a text.
    CSepaTransactionReferences2* refs = transaction->GetRefs();
    constexpr int32_t kRef = HBCIBookingWidth::kReference;
    item.fReferences[F::kMandateId] = TextOf(refs->GetMndtId(), kRef);
    item.fReferences[F::kEndToEndId] = TextOf(refs->GetEndToEndId(), kRef);
    // These three may already hold a value of the entry or its batch, which an empty element must
    // not wipe out. The casts give the pairs one common type, as the initializer list needs.
    for (const auto& [field, element] : {std::pair{F::kServicerReference, static_cast<CXMLValue*>(refs->GetAcctSvcrRef())},
                                         std::pair{F::kPaymentInformationId, static_cast<CXMLValue*>(refs->GetPmtInfId())},
                                         std::pair{F::kMessageId, static_cast<CXMLValue*>(refs->GetMsgId())}}) {
        const CStr255_AC text = TextOf(element, kRef);
        if (!text.IsEmpty())
            item.fReferences[field] = text;
    }
    item.fReferences[F::kChequeNumber] = TextOf(refs->GetChqNb(), kRef);
    if (item.fReferences[F::kEntryReference].IsEmpty())
        item.fReferences[F::kEntryReference] = TextOf(refs->GetTxId(), kRef);

    CSepaTransactionParty2* parties = transaction->GetRltdPties();
    CSepaPersonIdentification5* person = parties->GetCdtr()->GetId()->GetPrvtId();
    // A creditor id is accepted only if there is exactly one such identification. With none or
    // several, the item's value stays as it is.
    if (person->GetOthr(1) != nullptr && person->GetOthr(2) == nullptr)
        item.fReferences[F::kCreditorId] = TextOf(person->GetOthr(1)->GetId(), kRef);

    // Has to come before the return test below, which looks at the business code that this call
    // may set.
    ReadProprietaryCode(transaction->GetBkTxCd(), item);

    // Follows the same rule as WriteTransaction, but a return code counts here as well as the
    // flag. A credit that returns an earlier payment has debit false and isReturn true, so the
    // counter party is the creditor and the owner the debtor.
    const bool isReturn = item.fFlags[CHBCIBookingItem::kReversalFlag] || IsReturnCode(item.fCodes[F::kBusinessCode]);
    CSepaTransactionAgents2* agents = transaction->GetRltdAgts();
    // The counter party is the creditor of a payment the owner made.
    const bool counterIsCreditor = debit != isReturn;
    CSepaPartyIdentification32* own = counterIsCreditor ? parties->GetDbtr() : parties->GetCdtr();
    CSepaPartyIdentification32* counter = counterIsCreditor ? parties->GetCdtr() : parties->GetDbtr();
    CSepaPartyIdentification32* ownUltimate = counterIsCreditor ? parties->GetUltmtDbtr() : parties->GetUltmtCdtr();
    CSepaPartyIdentification32* counterUltimate = counterIsCreditor ? parties->GetUltmtCdtr() : parties->GetUltmtDbtr();
    const CStr255_AC ownName = TextOf(own->GetNm());
    // An entry's item starts with the owner name of the report and keeps it when the transaction
    // names nobody.
    if (!ownName.IsEmpty())
        item.fOwnName = ownName;
    item.fOwnUltimateName = TextOf(ownUltimate->GetNm());
    item.fCounterName = TextOf(counter->GetNm());
    item.fCounterAccount = ReadAccount(counterIsCreditor ? parties->GetCdtrAcct() : parties->GetDbtrAcct());
    item.fCounterBank = ReadAgent(counterIsCreditor ? agents->GetCdtrAgt() : agents->GetDbtrAgt());
    item.fCounterUltimateName = TextOf(counterUltimate->GetNm());
    if (counter->GetPstlAdr()->IsPresent())
        ReadAddress(item, counter->GetPstlAdr());

    item.fCodes[F::kPurposeCode] = TextOf(transaction->GetPurp()->GetCd(), HBCIBookingWidth::kCode);

    CSepaAmountAndCurrencyExchange3* amounts = transaction->GetAmtDtls();
    // An amount already in the item takes precedence: TxAmt is used only while the currency is
    // empty. The sign comes from the entry's direction.
    if (amounts->GetTxAmt()->IsPresent() && item.fAmounts[F::kAmount].currency.IsEmpty()) {
        CSepaActiveOrHistoricCurrencyAndAmount* amount = amounts->GetTxAmt()->GetAmt();
        const int64_t cents = Cents(amount->GetDouble());
        item.fAmounts[F::kAmount] = {Cut(amount->Ccy->GetValueStr255(), HBCIBookingWidth::kCurrency),
                                     debit ? -cents : cents};
    }
    if (amounts->GetInstdAmt()->IsPresent()) {
        CSepaActiveOrHistoricCurrencyAndAmount* amount = amounts->GetInstdAmt()->GetAmt();
        const int64_t cents = Cents(amount->GetDouble());
        item.fAmounts[F::kInstructed] = {Cut(amount->Ccy->GetValueStr255(), HBCIBookingWidth::kCurrency),
                                         debit ? -cents : cents};
    }
    // The exchange is kept as readable text only; no amount is converted with the rate.
    if (amounts->GetCntrValAmt()->GetCcyXchg()->IsPresent()) {
        CSepaCurrencyExchange5* exchange = amounts->GetCntrValAmt()->GetCcyXchg();
        AddLine(item.fInformationLines,
                Joined({LocalizedText("Exchange").View(), " ", TextOf(exchange->GetSrcCcy()).View(), " - ",
                        TextOf(exchange->GetTrgtCcy()).View(), " = ", TextOf(exchange->GetXchgRate()).View()}));
    }

    CSepaRemittanceInformation5* remittance = transaction->GetRmtInf();
    for (int32_t i = 1; CSepaMax140Text* line = remittance->GetUstrd(i); ++i)
        item.fPurposeLines.push_back(TextOf(line));
    // Only the creditor's reference is taken from structured remittance data. It goes into a list
    // of its own, apart from the free purpose lines.
    for (int32_t i = 1; CSepaStructuredRemittanceInformation7* structured = remittance->GetStrd(i); ++i) {
        const CStr255_AC reference = TextOf(structured->GetCdtrRefInf()->GetRef());
        if (!reference.IsEmpty())
            item.fStructuredPurposeLines.push_back(reference);
    }
    if (transaction->GetRtrInf()->IsPresent())
        ReadReturnInformation(item, transaction->GetRtrInf());
    ReadChargesAndInterest(transaction, item, report);

    // An amount in another currency than the account's is what was instructed.
    CHBCIBookingItem::Amount& amount = item.fAmounts[F::kAmount];
    // In a EUR report, a credit of 100.00 USD ends as an instructed amount of 10000 cents in USD
    // and an amount of 0 in EUR. This replaces what InstdAmt may have supplied, so it has to stay
    // after that step.
    if (!amount.currency.IsEmpty() && !(amount.currency == report.currency)) {
        item.fAmounts[F::kInstructed] = amount;
        amount = {report.currency, 0};
    }
}

// The UTF-8 text in pieces of at most `characters` characters each.
std::vector<std::string> SplitUTF8Characters(std::string_view text, std::size_t characters)
{
    std::vector<std::string> pieces;
    // Starting as if a piece were full lets the first character open the first piece. An empty
    // text therefore gives no pieces at all.
    std::size_t counted = characters;
    for (const char c : text) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a character of
        // several bytes stays within one piece.
        const bool startsCharacter = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (startsCharacter && counted == characters) {
            pieces.emplace_back();
            counted = 0;
        }
        if (startsCharacter)
            ++counted;
        pieces.back() += c;
    }
    return pieces;
}

// Up to 255 characters are the item's additional information; a longer text
// becomes two extra lines of its first 510 characters.
void ReadAdditionalEntryInfo(const std::string& info, CHBCIBookingItem& item)
{
    // An empty text gives no pieces and changes nothing. A text of 300 characters becomes two
    // lines of 255 and 45; one of 600 gives three pieces, of which the last, with 90 characters,
    // is dropped.
    const std::vector<std::string> pieces = SplitUTF8Characters(info, CPascalStr_AC::kMaxLength);
    if (pieces.size() == 1) {
        item.fAdditionalEntryInfo = CStr255_AC::FromUTF8CString(pieces.front().c_str());
        return;
    }
    for (std::size_t i = 0; i < pieces.size() && i < 2; ++i)
        AddLine(item.fInformationLines, CStr255_AC::FromUTF8CString(pieces[i].c_str()));
}

} // namespace

// ---- the creator base

CHBCISepaCamtDocumentCreator* CHBCISepaCamtDocumentCreator::NewDocumentCreator(
    const std::string& formatName, CHBCIBookingDaysCreator* bookingDaysCreator)
{
    // Null means that the format is not supported, so callers have to test the answer. A new
    // creator belongs to the caller.
    if (!IsCamt_052_001_02(formatName.data(), static_cast<int32_t>(formatName.size())))
        return nullptr;
    return new CHBCISepaCamt_052_001_02_DocumentCreator(formatName, bookingDaysCreator);
}

namespace {

// Connects the reader interface to a creator that it owns. It passes the context as message
// element each time, so ReadDocument reports the validation result there and does not keep it in
// the creator.
class CamtAnswerReader : public CHBCICamtDocumentReader {
public:
    explicit CamtAnswerReader(std::unique_ptr<CHBCISepaCamtDocumentCreator> creator) : fCreator(std::move(creator)) {}
    void ReadDocument(CHBCISegment& context, std::span<const uint8_t> document, CHBCIBookingItemsList& items) override
    {
        fCreator->ReadDocument(&context, document.data(), static_cast<int32_t>(document.size()), items);
    }

private:
    std::unique_ptr<CHBCISepaCamtDocumentCreator> fCreator;
};

} // namespace

// The reader asks the given creator for a new item for each entry it reads, so that object must
// outlive the reader.
std::unique_ptr<CHBCICamtDocumentReader> NewCamtAnswerReader(std::string_view formatName,
                                                             CHBCIBookingDaysCreator& creator)
{
    std::unique_ptr<CHBCISepaCamtDocumentCreator> reader(
        CHBCISepaCamtDocumentCreator::NewDocumentCreator(std::string(formatName), &creator));
    if (reader == nullptr)
        return nullptr;
    return std::make_unique<CamtAnswerReader>(std::move(reader));
}

CHBCISepaCamtDocumentCreator::CHBCISepaCamtDocumentCreator(const std::string& formatName,
                                                           CHBCIBookingDaysCreator* bookingDaysCreator)
    : fFormatName(formatName), fBookingDaysCreator(bookingDaysCreator)
{
}

CHBCISepaCamtDocumentCreator::~CHBCISepaCamtDocumentCreator() = default;

// A missing creator and a null answer both end in the memory-full error, so ReadDocument uses the
// result without a test of its own. The new item belongs to the caller.
CHBCIBookingItem* CHBCISepaCamtDocumentCreator::NewBookingItem()
{
    CHBCIBookingItem* item = fBookingDaysCreator != nullptr ? fBookingDaysCreator->NewBookingItem() : nullptr;
    if (item == nullptr)
        ThrowACMemFullError();
    return item;
}

// Makes the sub-items for the transactions of an entry; as it stands, they are of the same kind as
// the entries' items.
CHBCIBookingItem* CHBCISepaCamtDocumentCreator::NewDetailBookingItem()
{
    return NewBookingItem();
}

// The version may stand anywhere in the text, so camt.052.001.02 matches, and so does a longer
// name around it. A null text or a length of zero or less is no match.
bool IsCamt_052_001_02(const char* text, int32_t length)
{
    if (text == nullptr || length <= 0)
        return false;
    return std::string_view(text, static_cast<std::size_t>(length)).find(kVersion) != std::string_view::npos;
}

// The text contains the version that IsCamt_052_001_02 searches for, so the two must change
// together.
std::unique_ptr<CHBCIText> GetDefaultCamtFormat()
{
    return std::make_unique<CHBCIText>(nullptr, HBCIElementArgs::kDE, HBCIElementArgs::kOptional, 0, 256,
                                       "camt.052.001.02");
}

// Counterpart of JoinedTransactionCode. All four fields are assigned on each call, so parts that
// are missing clear what the item held before. NTRF+116+9310 fills the first three and leaves the
// extension empty.
void SplitCamtTransactionCode(std::string_view code, CHBCIBookingItem& item)
{
    struct Part {
        int field;
        std::size_t width;
    };
    constexpr Part kParts[] = {{F::kTransactionType, 4}, {F::kBusinessCode, 3}, {F::kPrimaNota, 10},
                               {F::kTextKeyExtension, 3}};
    std::string_view rest = code;
    for (std::size_t i = 0; i < std::size(kParts); ++i) {
        std::string_view part = rest;
        // The last field takes the whole rest, further plus signs included.
        if (i + 1 < std::size(kParts)) {
            const std::size_t plus = rest.find('+');
            part = rest.substr(0, plus);
            rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
        }
        // A part that is too long is dropped as a whole, since a shortened code would be a
        // different code. A business code of 1166 exceeds its three characters and leaves the
        // field empty.
        item.fCodes[kParts[i].field] = part.size() > kParts[i].width ? CStr255_AC() : CStr255_AC(part);
    }
}

// ---- building

CXMLBaseType* CHBCISepaCamt_052_001_02_DocumentCreator::BuildRootElement(CHBCIBookingItemList& list)
{
    // The unique_ptr frees the tree if a later step throws; at the end the caller takes over the
    // released root. A list without items gives a document without a report, even if it holds
    // balances.
    std::unique_ptr<CSepaDocument> document(CSepaDocument::NewDocument());
    if (list.fItems.GetCount() == 0)
        return document.release();
    // The first item stands for the whole list: the message id, account, currency, owner name and
    // bank of the report are taken from it. Lists are 1-based.
    CHBCIBookingItem* first = list.fItems.At(1);
    if (first == nullptr)
        ThrowACMemFullError();

    // Taken once, so that the header and the report carry the same creation time.
    const DMYLong today = DMYLong::Today();
    const TimeLong now = TimeLong::Now();
    CSepaBankToCustomerAccountReportV02* message = document->GetBkToCstmrAcctRpt();
    CSepaGroupHeader42* header = message->GetGrpHdr();
    header->GetMsgPgntn()->GetPgNb()->SetValueCString("1");
    header->GetMsgPgntn()->GetLastPgInd()->SetBool(true);
    header->GetCreDtTm()->SetDateTime(today, now);
    // Without a message id in the first item, one is made from the creation time and a fixed
    // suffix. CreDtTm must therefore be set before this point. The report's own id below repeats
    // the result.
    const CStr255_AC& messageId = first->fReferences[F::kMessageId];
    if (!messageId.IsEmpty())
        header->GetMsgId()->SetValueStr255(messageId);
    else
        header->GetMsgId()->SetValueCString((header->GetCreDtTm()->GetValue() + "-Zentavo").c_str());

    CSepaAccountReport11* report = CSepaBankToCustomerAccountReportV02::NewRpt();
    message->AddRpt(report);
    report->GetId()->SetValueCString(header->GetMsgId()->GetValue().c_str());
    report->GetCreDtTm()->SetDateTime(today, now);
    WriteAccount(report->GetAcct(), first->fOwnAccount);
    SetIfAny(report->GetAcct()->GetCcy(), first->GetCurrency());
    SetNameIfAny(report->GetAcct()->GetOwnr()->GetNm(), first->fOwnName);
    // An empty BIC element is invalid; without a BIC the servicer is left out.
    SetIfAny(report->GetAcct()->GetSvcr()->GetFinInstnId()->GetBIC(), first->fOwnBank);

    for (int32_t i = 1; i <= list.fBalances.GetCount(); ++i) {
        CHBCIBookingBalance* balance = list.fBalances.At(i);
        if (balance == nullptr)
            ThrowACMemFullError();
        CSepaCashBalance3* bal = CSepaAccountReport11::NewBal();
        report->AddBal(bal);
        SetAmount(bal->GetAmt(), balance->fAmount, balance->fCurrency);
        bal->GetCdtDbtInd()->SetValueCString(balance->fAmount < 0 ? "DBIT" : "CRDT");
        SetDateAndTime(bal->GetDt(), balance->fDate, balance->fTime);
        // The kind is used as an index: 0 gives PRCD, 1 ITBD and 2 CLBD. ReadDocument maps these
        // to kOpening, kOther and kClosing, so the order here has to agree with those constants. A
        // kind outside this range leaves the balance without a type.
        static const char* const kTypes[] = {"PRCD", "ITBD", "CLBD"};
        if (balance->fKind >= 0 && balance->fKind <= 2)
            bal->GetTp()->GetCdOrPrtry()->GetCd()->SetValueCString(kTypes[balance->fKind]);
    }

    for (int32_t i = 1; i <= list.fItems.GetCount(); ++i) {
        CHBCIBookingItem* item = list.fItems.At(i);
        if (item == nullptr)
            ThrowACMemFullError();
        // The sign of the amount decides the direction, and an amount of zero goes out as a
        // credit. WriteTransaction gets the same value, so the parties agree with the indicator.
        const bool debit = item->GetAmount() < 0;
        CSepaReportEntry2* entry = CSepaAccountReport11::NewNtry();
        report->AddNtry(entry);
        SetAmount(entry->GetAmt(), item->GetAmount(), item->GetCurrency());
        entry->GetCdtDbtInd()->SetValueCString(debit ? "DBIT" : "CRDT");
        if (item->fFlags[CHBCIBookingItem::kReversalFlag])
            entry->GetRvslInd()->SetBool(true);
        entry->GetSts()->SetValueCString(item->IsBooked() ? "BOOK" : "PDNG");
        SetDateAndTime(entry->GetBookgDt(), item->fBookingDate, item->fBookingTime);
        SetDateAndTime(entry->GetValDt(), item->fValueDate, item->fValueTime);
        // The schema requires this element in each entry, although the code itself is written in
        // the transaction below.
        entry->GetBkTxCd()->MarkPresent();
        // Each item is written as one details element with one transaction, the shape that
        // ReadDocument folds back into a single item.
        CSepaEntryDetails1* details = CSepaReportEntry2::NewNtryDtls();
        entry->AddNtryDtls(details);
        CSepaEntryTransaction2* transaction = CSepaEntryDetails1::NewTxDtls();
        details->AddTxDtls(transaction);
        WriteTransaction(transaction, *item, debit);
    }
    return document.release();
}

// ---- reading

void CHBCISepaCamt_052_001_02_DocumentCreator::ReadDocument(CHBCIElement* messageElement, const void* bytes,
                                                            int32_t length, CHBCIBookingItemsList& container)
{
    static const unsigned char kNoBytes = 0;
    CXMLDocument document("1.0", "UTF-8");
    // The typed root is set before reading; the static_cast to CSepaDocument further down relies
    // on it.
    document.SetRootElement(CSepaDocument::NewDocument());
    {
        HBCIReadStream stream(bytes != nullptr && length > 0 ? bytes : &kNoBytes, length > 0 ? length : 0);
        document.Read(stream);
    }
    fResultText.clear();
    fValid = document.Validate(fResultText);
    // With a message element the outcome is reported there and the creator's own state is reset to
    // valid. Without one, fValid and fResultText keep the outcome. An invalid document does not
    // end the function: the elements that are there are still turned into items.
    if (messageElement != nullptr) {
        ReportXMLValidationLines(*messageElement, fValid ? kRueckmeldungValid : kRueckmeldungInvalid, fResultText);
        fValid = true;
        fResultText.clear();
    }

    auto* root = static_cast<CSepaDocument*>(document.GetRootElement());
    CSepaBankToCustomerAccountReportV02* message = root->GetBkToCstmrAcctRpt();
    // Each report becomes one list in the container, also when it has no entries.
    for (int32_t r = 1; CSepaAccountReport11* rpt = message->GetRpt(r); ++r) {
        CSepaCashAccount20* acct = rpt->GetAcct();
        ReportContext report;
        report.account = ReadAccount(acct);
        report.bank = TextOf(acct->GetSvcr()->GetFinInstnId()->GetBIC(), HBCIBookingWidth::kBank);
        report.ownerName = TextOf(acct->GetOwnr()->GetNm());
        report.currency = TextOf(acct->GetCcy(), HBCIBookingWidth::kCurrency);
        // An account without a currency takes that of the first entry, and EUR if that gives none
        // either. It must not stay empty, because ReadTransaction treats an amount in any other
        // currency as a foreign one.
        if (report.currency.IsEmpty() && rpt->GetNtry(1) != nullptr)
            report.currency = TextOf(rpt->GetNtry(1)->GetAmt()->Ccy, HBCIBookingWidth::kCurrency);
        if (report.currency.IsEmpty())
            report.currency = CStr255_AC("EUR");
        auto list = std::make_unique<CHBCIBookingItemList>(report.account, report.bank, report.currency);

        for (int32_t b = 1; CSepaCashBalance3* bal = rpt->GetBal(b); ++b) {
            const std::string type = bal->GetTp()->GetCdOrPrtry()->GetCd()->GetValue();
            // Stays -1 for a balance type without a counterpart in the lists, and such a balance
            // is skipped. PRCD and OPBD both count as opening.
            int32_t kind = -1;
            if (type == "CLBD")
                kind = CHBCIBookingBalance::kClosing;
            else if (type == "ITBD")
                kind = CHBCIBookingBalance::kOther;
            else if (type == "PRCD" || type == "OPBD")
                kind = CHBCIBookingBalance::kOpening;
            if (kind < 0)
                continue;
            auto balance = std::make_unique<CHBCIBookingBalance>();
            balance->fKind = kind;
            balance->fCurrency = Cut(bal->GetAmt()->Ccy->GetValueStr255(), HBCIBookingWidth::kCurrency);
            const int64_t cents = Cents(bal->GetAmt()->GetDouble());
            balance->fAmount = IsDebit(bal->GetCdtDbtInd()) ? -cents : cents;
            ReadDateAndTime(bal->GetDt(), balance->fDate, balance->fTime);
            balance->fMarker = 1;
            list->fBalances.Add(balance.release());
        }

        for (int32_t n = 1; CSepaReportEntry2* entry = rpt->GetNtry(n); ++n) {
            // The smart pointer owns the item until AddItem takes it at the end of the loop, so an
            // exception while reading does not leak it. Balances, sub-items and the list itself
            // are handled the same way.
            std::unique_ptr<CHBCIBookingItem> item(NewBookingItem());
            item->fOwnAccount = report.account;
            item->fOwnBank = report.bank;
            item->fOwnName = report.ownerName;
            item->fReferences[F::kEntryReference] = TextOf(entry->GetNtryRef(), HBCIBookingWidth::kReference);
            const bool debit = IsDebit(entry->GetCdtDbtInd());
            const int64_t cents = Cents(entry->GetAmt()->GetDouble());
            item->fAmounts[F::kAmount] = {Cut(entry->GetAmt()->Ccy->GetValueStr255(), HBCIBookingWidth::kCurrency),
                                          debit ? -cents : cents};
            // An XML boolean may be written as true or 1. Any other value means no reversal.
            const std::string reversal = entry->GetRvslInd()->GetValue();
            item->fFlags[CHBCIBookingItem::kReversalFlag] = reversal == "true" || reversal == "1";
            item->SetBooked(entry->GetSts()->GetValue() == "BOOK");
            ReadDateAndTime(entry->GetBookgDt(), item->fBookingDate, item->fBookingTime);
            ReadDateAndTime(entry->GetValDt(), item->fValueDate, item->fValueTime);
            item->fReferences[F::kServicerReference] = TextOf(entry->GetAcctSvcrRef(), HBCIBookingWidth::kReference);
            ReadProprietaryCode(entry->GetBkTxCd(), *item);
            if (entry->GetAddtlInfInd()->IsPresent())
                item->fReferences[F::kMessageId] =
                    TextOf(entry->GetAddtlInfInd()->GetMsgId(), HBCIBookingWidth::kReference);
            ReadChargesAndInterest(entry, *item, report);

            // Filled from a batch element only; it decides below which of the two batch texts is
            // used.
            CStr255_AC batchCount;
            int32_t detailsCount = 0;
            while (entry->GetNtryDtls(detailsCount + 1) != nullptr)
                ++detailsCount;
            // Batch data are read before any transaction, so the flag and both ids are in the item
            // when sub-items are made from it. If several details carry a batch, the last one
            // wins.
            for (int32_t d = 1; d <= detailsCount; ++d) {
                CSepaEntryDetails1* details = entry->GetNtryDtls(d);
                if (details->GetBtch()->IsPresent()) {
                    CSepaBatchInformation2* batch = details->GetBtch();
                    item->fFlags[F::kBatchFlag] = true;
                    item->fReferences[F::kPaymentInformationId] =
                        TextOf(batch->GetPmtInfId(), HBCIBookingWidth::kReference);
                    item->fReferences[F::kMessageId] = TextOf(batch->GetMsgId(), HBCIBookingWidth::kReference);
                    batchCount = TextOf(batch->GetNbOfTxs());
                }
            }
            // Exactly one transaction in a single details element is merged into the entry's item.
            // Otherwise each transaction becomes a sub-item: two details with one transaction each
            // give two. An entry without transactions gets none, and is a batch only if a batch
            // element said so.
            if (detailsCount == 1 && entry->GetNtryDtls(1)->GetTxDtls(1) != nullptr &&
                entry->GetNtryDtls(1)->GetTxDtls(2) == nullptr) {
                ReadTransaction(entry->GetNtryDtls(1)->GetTxDtls(1), *item, debit, report);
            } else {
                for (int32_t d = 1; d <= detailsCount; ++d) {
                    CSepaEntryDetails1* details = entry->GetNtryDtls(d);
                    for (int32_t t = 1; CSepaEntryTransaction2* transaction = details->GetTxDtls(t); ++t) {
                        item->fFlags[F::kBatchFlag] = true;
                        std::unique_ptr<CHBCIBookingItem> detail(NewDetailBookingItem());
                        // Has to come before ReadTransaction, which lays the transaction's values
                        // over those already in the sub-item and looks at its reversal flag, codes
                        // and amount.
                        detail->CopyHeader(*item);
                        ReadTransaction(transaction, *detail, debit, report);
                        item->fSubItems.Add(detail.release());
                    }
                }
            }

            ReadAdditionalEntryInfo(entry->GetAddtlNtryInf()->GetValue(), *item);

            // The purpose lines of a batch's transactions go to the sub-items, so the entry itself
            // may be left without any and gets a localized text instead. A merged single
            // transaction that brought its own lines keeps them.
            if (item->fFlags[F::kBatchFlag] && item->fPurposeLines.empty() && item->fStructuredPurposeLines.empty()) {
                if (!batchCount.IsEmpty()) {
                    std::string text(LocalizedText("BatchItemTextw").View());
                    // The count replaces the first ^1, which is two characters long; a text
                    // without this mark is used as it is.
                    if (const std::size_t at = text.find("^1"); at != std::string::npos)
                        text.replace(at, 2, batchCount.View());
                    item->fPurposeLines.push_back(CStr255_AC(std::string_view(text)));
                } else {
                    item->fPurposeLines.push_back(LocalizedText("BatchItemTextwo"));
                }
            }
            list->AddItem(item.release());
        }
        container.AddItemList(list.release());
    }
}
