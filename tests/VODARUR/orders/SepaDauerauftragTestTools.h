// Scaffolding of the SEPA standing-order tests of both kinds: standing
// orders as a bank lists them (a pain.001.001.03 credit transfer in an
// HICDB, a pain.008.001.02 direct debit in an HIDDB), recorded answers of
// ../shared/data/fints/ read in place, and what a test needs to tell of each
// kind (its entries, codes, pain formats and answer class).
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedDeletionKernel.h"
#include "SepaOrdersTestTools.h"
#include "UHBCISepaDauerauftragLastschrift.h"
#include "UHBCISepaDauerauftragUeberweisung.h"

namespace sepadauerauftragtest {

using orderstest::Date;
using orderstest::kBank;
using orderstest::kCountry;
using orderstest::S;
using sepaorderstest::kOwnBIC;
using sepaorderstest::kOwnIBAN;

// The other party's account: the payee of a transfer, the debtor of a debit.
inline constexpr const char* kCounterpartIBAN = "DE89370400440532013000";
inline constexpr const char* kCreditorId = "DE98ZZZ09999999999";

inline std::string ReadRecordedFile(const std::string& name)
{
    std::ifstream in(sepaorderstest::RecordedFile(name), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Every segment `code` of segment version `version` in a recorded answer,
// binary data skipped over by their length; none when the file is missing.
inline std::vector<std::string> RecordedSegments(const std::string& file, const std::string& code, int version)
{
    const std::string message = ReadRecordedFile(file);
    std::vector<std::string> segments;
    const std::regex head(code + ":[0-9]+:" + std::to_string(version) + "(:[0-9]+)?\\+");
    for (auto it = std::sregex_iterator(message.begin(), message.end(), head); it != std::sregex_iterator(); ++it) {
        const auto start = static_cast<std::size_t>(it->position(0));
        std::size_t i = start;
        while (i < message.size() && message[i] != '\'') {
            if (message[i] == '?') {
                i += 2;
            } else if (message[i] == '@') {
                const std::size_t close = message.find('@', i + 1);
                i = close + 1 + std::stoul(message.substr(i + 1, close - i - 1));
            } else {
                ++i;
            }
        }
        segments.push_back(message.substr(start, i - start + 1));
    }
    return segments;
}

// A standing order as the bank lists it: its pain message with `count`
// equal transactions, then order id, details and, when given, the
// suspension group. `party` names the payee or the debtor; the listed
// account is the ordering account of the segment (and, for a transfer, the
// debtor account of its message).
struct ListedStandingOrder {
    std::string id;
    std::string party = "Erika Beispiel";
    std::string amount = "12.50";
    std::string accountIBAN = kOwnIBAN;
    std::string details = "20270115:M:1:15";
    std::string suspension;
    int count = 1;
    // Of a direct debit only.
    std::string instrument = "CORE"; // empty: no local instrument
    std::string collection = "1999-01-01";
    std::string msgId = "BANK-MSG";
};

inline std::string TransferPain(const ListedStandingOrder& o)
{
    std::string tx;
    for (int i = 0; i < o.count; ++i)
        tx += "<CdtTrfTxInf><PmtId><EndToEndId>E2E-1</EndToEndId></PmtId><Amt><InstdAmt Ccy=\"EUR\">" + o.amount +
              "</InstdAmt></Amt><CdtrAgt><FinInstnId><BIC>COBADEFF</BIC></FinInstnId></CdtrAgt><Cdtr><Nm>" +
              o.party + "</Nm></Cdtr><CdtrAcct><Id><IBAN>" + kCounterpartIBAN +
              "</IBAN></Id></CdtrAcct><RmtInf><Ustrd>Miete</Ustrd></RmtInf></CdtTrfTxInf>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
           "xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.03\"><CstmrCdtTrfInitn><GrpHdr><MsgId>M1</MsgId>"
           "<CreDtTm>2026-12-01T10:00:00</CreDtTm><NbOfTxs>" +
           std::to_string(o.count) + "</NbOfTxs><CtrlSum>" + o.amount +
           "</CtrlSum><InitgPty><Nm>Max Muster</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId>"
           "<PmtMtd>TRF</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl></PmtTpInf>"
           "<ReqdExctnDt>2027-01-15</ReqdExctnDt><Dbtr><Nm>Max Muster</Nm></Dbtr><DbtrAcct><Id><IBAN>" +
           o.accountIBAN + "</IBAN></Id></DbtrAcct><DbtrAgt><FinInstnId><BIC>" + kOwnBIC +
           "</BIC></FinInstnId></DbtrAgt><ChrgBr>SLEV</ChrgBr>" + tx + "</PmtInf></CstmrCdtTrfInitn></Document>";
}

inline std::string DebitPain(const ListedStandingOrder& o)
{
    std::string tx;
    for (int i = 0; i < o.count; ++i)
        tx += "<DrctDbtTxInf><PmtId><EndToEndId>NOTPROVIDED</EndToEndId></PmtId><InstdAmt Ccy=\"EUR\">" + o.amount +
              "</InstdAmt><DrctDbtTx><MndtRltdInf><MndtId>MANDAT-1</MndtId><DtOfSgntr>2026-01-15</DtOfSgntr>"
              "</MndtRltdInf></DrctDbtTx><DbtrAgt><FinInstnId><BIC>COBADEFF</BIC></FinInstnId></DbtrAgt>"
              "<Dbtr><Nm>" +
              o.party +
              "</Nm><PstlAdr><Ctry>DE</Ctry><AdrLine>Hauptstr. 1</AdrLine><AdrLine>12345 Berlin</AdrLine>"
              "</PstlAdr></Dbtr><DbtrAcct><Id><IBAN>" +
              kCounterpartIBAN + "</IBAN></Id></DbtrAcct><RmtInf><Ustrd>Miete</Ustrd></RmtInf></DrctDbtTxInf>";
    const std::string local = o.instrument.empty() ? "" : "<LclInstrm><Cd>" + o.instrument + "</Cd></LclInstrm>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
           "xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.001.02\"><CstmrDrctDbtInitn><GrpHdr><MsgId>" +
           o.msgId + "</MsgId><CreDtTm>2026-12-01T10:00:00</CreDtTm><NbOfTxs>" + std::to_string(o.count) +
           "</NbOfTxs><InitgPty><Nm>Max Muster</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId>"
           "<PmtMtd>DD</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl>" +
           local + "<SeqTp>RCUR</SeqTp></PmtTpInf><ReqdColltnDt>" + o.collection +
           "</ReqdColltnDt><Cdtr><Nm>Max Muster</Nm></Cdtr><CdtrAcct><Id><IBAN>" + kOwnIBAN +
           "</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BIC>" + kOwnBIC +
           "</BIC></FinInstnId></CdtrAgt><ChrgBr>SLEV</ChrgBr><CdtrSchmeId><Id><PrvtId><Othr><Id>" + kCreditorId +
           "</Id><SchmeNm><Prtry>SEPA</Prtry></SchmeNm></Othr></PrvtId></Id></CdtrSchmeId>" + tx +
           "</PmtInf></CstmrDrctDbtInitn></Document>";
}

// The answer segment `code` around a pain message of `format`.
inline std::string ListedWire(const char* code, const char* format, const std::string& pain,
                              const ListedStandingOrder& o)
{
    return std::string(code) + ":4:1:3+" + o.accountIBAN + ":" + kOwnBIC +
           "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:" + format + "+@" + std::to_string(pain.size()) + "@" + pain +
           "+" + o.id + "+" + o.details + (o.suspension.empty() ? "" : "+" + o.suspension) + "'";
}

inline std::string TransferWire(const ListedStandingOrder& o)
{
    return ListedWire("HICDB", "pain.001.001.03", TransferPain(o), o);
}

inline std::string DebitWire(const ListedStandingOrder& o)
{
    return ListedWire("HIDDB", "pain.008.001.02", DebitPain(o), o);
}

inline ListedStandingOrder Listed(std::string id)
{
    ListedStandingOrder o;
    o.id = std::move(id);
    return o;
}

// The listed order `id` with one field changed.
inline ListedStandingOrder Changed(std::string id, std::string ListedStandingOrder::*field, std::string value)
{
    ListedStandingOrder o = Listed(std::move(id));
    o.*field = std::move(value);
    return o;
}

inline ListedStandingOrder OtherAmount(std::string id)
{
    return Changed(std::move(id), &ListedStandingOrder::amount, "99.00");
}

inline ListedStandingOrder OtherAccount(std::string id)
{
    return Changed(std::move(id), &ListedStandingOrder::accountIBAN, kCounterpartIBAN);
}

// The same standing order with the other party's name written apart: the
// same tolerantly, not exactly.
inline ListedStandingOrder SimilarParty(std::string id)
{
    return Changed(std::move(id), &ListedStandingOrder::party, "Erika-Beispiel");
}

inline ListedStandingOrder Suspended(std::string id)
{
    return Changed(std::move(id), &ListedStandingOrder::suspension, "N:20270201:20270301::5,:EUR");
}

inline ListedStandingOrder OtherDetails(std::string id)
{
    return Changed(std::move(id), &ListedStandingOrder::details, "20270115:M:1:16");
}

// The pain message as it stands in a written segment; empty without.
inline std::string PainIn(const std::string& wire)
{
    const std::size_t at = wire.find("+@");
    if (at == std::string::npos)
        return "";
    const std::size_t close = wire.find('@', at + 2);
    return wire.substr(close + 1, std::stoul(wire.substr(at + 2, close - at - 2)));
}

// The entries of one kind for the standing order every test uses (ordering
// account 1234567 at the test bank, 12.50 EUR "Miete" to or from Erika
// Beispiel, monthly on the 15th from 15 January 2027).
namespace entries {

inline int32_t AddTransfer(CHBCIJob* job, void* ref, const char* deletionId)
{
    if (deletionId == nullptr)
        return HBCIAddSepaDauerauftrag(job, ref, S("1234567").Pascal(), kCountry, S(kBank).Pascal(), S("").Pascal(),
                                       S("Max Muster").Pascal(), S(kCounterpartIBAN).Pascal(),
                                       S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 12.5, S("EUR").Pascal(),
                                       S("Miete").Pascal(), S("E2E-1").Pascal(), S("").Pascal(), Date(2027, 1, 15),
                                       0, S("M").Pascal(), 1, 15);
    return HBCIAddSepaDauerauftragLoeschung(job, ref, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                            S("").Pascal(), S("Max Muster").Pascal(), S(kCounterpartIBAN).Pascal(),
                                            S("COBADEFF").Pascal(), S("Erika Beispiel").Pascal(), 12.5,
                                            S("EUR").Pascal(), S("Miete").Pascal(), S("E2E-1").Pascal(),
                                            S("").Pascal(), Date(2027, 1, 15), 0, S("M").Pascal(), 1, 15,
                                            S(deletionId).Pascal());
}

inline int32_t AddDebit(CHBCIJob* job, void* ref, const char* deletionId)
{
    const CStr255_AC number = S("1234567"), bank = S(kBank), sub = S(""), own = S("Max Muster"),
                     iban = S(kCounterpartIBAN), bic = S("COBADEFF"), name = S("Erika Beispiel"), currency = S("EUR"),
                     purpose = S("Miete"), e2e = S("NOTPROVIDED"), code = S(""), mandate = S("MANDAT-1"),
                     creditor = S(kCreditorId), unit = S("M"), line1 = S("Hauptstr. 1"), line2 = S("12345 Berlin"),
                     land = S("DE");
    if (deletionId == nullptr)
        return HBCIAddSepaDauerauftragLastschrift(
            job, ref, number.Pascal(), kCountry, bank.Pascal(), sub.Pascal(), own.Pascal(), iban.Pascal(),
            bic.Pascal(), name.Pascal(), 12.5, currency.Pascal(), purpose.Pascal(), e2e.Pascal(), code.Pascal(), 1,
            mandate.Pascal(), Date(2026, 1, 15), 2, creditor.Pascal(), Date(2027, 1, 15), 0, unit.Pascal(), 1, 15,
            line1.Pascal(), line2.Pascal(), land.Pascal());
    const CStr255_AC id = S(deletionId);
    return HBCIAddSepaDauerauftragLastschriftLoeschung(
        job, ref, number.Pascal(), kCountry, bank.Pascal(), sub.Pascal(), own.Pascal(), iban.Pascal(), bic.Pascal(),
        name.Pascal(), 12.5, currency.Pascal(), purpose.Pascal(), e2e.Pascal(), code.Pascal(), 1, mandate.Pascal(),
        Date(2026, 1, 15), 2, creditor.Pascal(), Date(2027, 1, 15), 0, unit.Pascal(), 1, 15, id.Pascal(),
        line1.Pascal(), line2.Pascal(), land.Pascal());
}

inline int32_t AddTransferQuery(CHBCIJob* job, void* ref, const char* orderId)
{
    return HBCIAddSepaDauerauftragBestand(job, ref, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                          S("").Pascal(), S(orderId).Pascal());
}

inline int32_t AddDebitQuery(CHBCIJob* job, void* ref, const char* orderId)
{
    return HBCIAddSepaDauerauftragLastschriftBestand(job, ref, S("1234567").Pascal(), kCountry, S(kBank).Pascal(),
                                                     S("").Pascal(), S(orderId).Pascal());
}

// The listed order `index` of the stock answers; its order id into `id`.
inline int32_t ReadTransfer(CHBCIJob* job, void* ref, int32_t index, std::string& id)
{
    HBCISepaKontoverbindungRecord konto{};
    unsigned char text[9][256] = {};
    unsigned char orderId[256] = {0};
    double amount = 0;
    int32_t date = 0, first = 0, last = 0, interval = 0, day = 0;
    const int32_t result =
        HBCIGetSepaDauerauftragBestand(job, ref, index, &konto, text[0], text[1], text[2], text[3], &amount, text[4],
                                       text[5], text[6], text[7], &date, &first, &last, text[8], &interval, &day,
                                       orderId);
    id.assign(reinterpret_cast<const char*>(orderId + 1), orderId[0]);
    return result;
}

inline int32_t ReadDebit(CHBCIJob* job, void* ref, int32_t index, std::string& id)
{
    HBCISepaKontoverbindungRecord konto{};
    unsigned char text[14][256] = {};
    unsigned char orderId[256] = {0};
    double amount = 0;
    int32_t mandateDate = 0, collection = 0, first = 0, last = 0, interval = 0, day = 0;
    int16_t art = 0, sequence = 0;
    const int32_t result = HBCIGetSepaDauerauftragLastschriftBestandAntwort(
        job, ref, index, &konto, text[0], text[1], text[2], text[3], &amount, text[4], text[5], text[6], text[7],
        text[8], &mandateDate, &art, &sequence, text[9], &collection, &first, &last, text[10], &interval, &day,
        orderId, text[11], text[12], text[13]);
    id.assign(reinterpret_cast<const char*>(orderId + 1), orderId[0]);
    return result;
}

inline int32_t ReadTransferWithoutBuffers(CHBCIJob* job, void* ref)
{
    return HBCIGetSepaDauerauftragBestand(job, ref, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
}

inline int32_t ReadDebitWithoutBuffers(CHBCIJob* job, void* ref)
{
    return HBCIGetSepaDauerauftragLastschriftBestandAntwort(
        job, ref, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr);
}

template <class Answer>
const CHBCIAntwortBestandSepaDauerauftragTransfer* AnswerOf(const CHBCISegment* segment)
{
    return dynamic_cast<const Answer*>(segment);
}

template <class Query>
CHBCIBestandAbfrageSepaDauerauftragTransfer* NewQuery()
{
    return new Query(1, nullptr);
}

} // namespace entries

// What the tests tell of one kind of standing order.
struct StandingOrderKind {
    const char* name;
    std::string (*pain)(const ListedStandingOrder&);
    std::string (*wire)(const ListedStandingOrder&);
    const char* queryCode;
    const char* deletionParameterCode;
    const char* painFamily;       // "pain.001" or "pain.008"
    const char* queriedFormat;    // a format the stock query offers with Hispas()
    const char* listedDescriptor; // the descriptor a listed order goes back with
    const char* ownDescriptor;    // the descriptor of the deletion's own message
    const char* ownPainMark;      // a mark of the deletion's own message
    // Set-up (null id) or deletion of the standing order every test uses.
    int32_t (*addOrder)(CHBCIJob* job, void* ref, const char* deletionId);
    int32_t (*addQuery)(CHBCIJob* job, void* ref, const char* orderId);
    int32_t (*readStock)(CHBCIJob* job, void* ref, int32_t index, std::string& id);
    int32_t (*readStockWithoutBuffers)(CHBCIJob* job, void* ref);
    // The segment as this kind's stock answer; null for anything else.
    const CHBCIAntwortBestandSepaDauerauftragTransfer* (*answerOf)(const CHBCISegment* segment);
    // A new stock query of this kind, unadopted, for no job.
    CHBCIBestandAbfrageSepaDauerauftragTransfer* (*newQuery)();
};

inline const StandingOrderKind kCreditTransfers{
    "CreditTransfer",
    &TransferPain,
    &TransferWire,
    "HKCDB",
    "HICDLS",
    "pain.001",
    "pain.001.001.03",
    "xsd?:pain.001.001.03+@",
    "xsd?:pain.001.001.03+@",
    "<Cdtr><Nm>Erika Beispiel</Nm>",
    &entries::AddTransfer,
    &entries::AddTransferQuery,
    &entries::ReadTransfer,
    &entries::ReadTransferWithoutBuffers,
    &entries::AnswerOf<CHBCIAntwortBestandSepaDauerauftragUeberweisung>,
    &entries::NewQuery<CHBCIBestandAbfrageSepaDauerauftragUeberweisung>,
};

inline const StandingOrderKind kDirectDebits{
    "DirectDebit",
    &DebitPain,
    &DebitWire,
    "HKDDB",
    "HIDDLS",
    "pain.008",
    "pain.008.003.02",
    "xsd?:pain.008.001.02+@",
    "xsd?:pain.008.003.02+@",
    "<MndtId>MANDAT-1</MndtId>",
    &entries::AddDebit,
    &entries::AddDebitQuery,
    &entries::ReadDebit,
    &entries::ReadDebitWithoutBuffers,
    &entries::AnswerOf<CHBCIAntwortBestandSepaDauerauftragLastschrift>,
    &entries::NewQuery<CHBCIBestandAbfrageSepaDauerauftragLastschrift>,
};

inline const StandingOrderKind* const kBothKinds[] = {&kCreditTransfers, &kDirectDebits};

// The registrations of both kinds, for a kernel that runs either.
inline std::span<const HBCIKernelRegistration> BothKindsRegistrations()
{
    return sepaorderstest::JoinedRegistrations<&SepaDauerauftragKernelRegistrations,
                                               &SepaDauerauftragLastschriftKernelRegistrations>();
}

// A fixture whose orders are answered with segments given in wire form.
template <class Base>
class WithGivenAnswers : public Base {
protected:
    void TearDown() override
    {
        fAnswers.reset();
        Base::TearDown();
    }

    // The order of `ref` in the job is answered with `wires`.
    void Answer(void* ref, const std::vector<std::string>& wires)
    {
        if (!fAnswers)
            fAnswers.emplace();
        CHBCIAuftragsSegment* order = this->Job().FindAuftragsSegment(ref, true, 1);
        ASSERT_NE(order, nullptr);
        fAnswers->Give(this->Job(), *order, wires);
    }

    std::optional<orderstest::GivenAnswers> fAnswers;
};

// One case of a table for one kind.
template <class Case>
struct KindCase {
    const StandingOrderKind* kind;
    Case c;
};

// The table's cases for each kind that `applies` admits (all by default).
template <class Case, class Applies>
std::vector<KindCase<Case>> ForBothKinds(const std::vector<Case>& cases, Applies applies)
{
    std::vector<KindCase<Case>> all;
    for (const StandingOrderKind* kind : kBothKinds)
        for (const Case& c : cases)
            if (applies(*kind, c))
                all.push_back({kind, c});
    return all;
}

template <class Case>
std::vector<KindCase<Case>> ForBothKinds(const std::vector<Case>& cases)
{
    return ForBothKinds(cases, [](const StandingOrderKind&, const Case&) { return true; });
}

// Failure messages name the kind and the case.
template <class Case>
void PrintTo(const KindCase<Case>& kindCase, std::ostream* os)
{
    *os << kindCase.kind->name << " " << kindCase.c.name;
}

template <class Case>
std::string KindCaseName(const testing::TestParamInfo<KindCase<Case>>& info)
{
    return std::string(info.param.kind->name) + "_" + info.param.c.name;
}

} // namespace sepadauerauftragtest
