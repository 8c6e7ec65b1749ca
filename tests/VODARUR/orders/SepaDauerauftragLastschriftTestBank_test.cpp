// SEPA direct-debit standing orders in whole dialogs against the scripted
// test bank on loopback, the host completing IBAN and BIC of the ordering
// account: set-up, the stock query and its reading, and a deletion without
// identification, driven as the deletion command drives it (its stock
// query in a job of its own first, then the deletion with the
// identification and the bank's own pain message).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HBCITestBank.h"
#include "HeldOrdersTestBankTools.h"
#include "OrdersAnswerTools.h"
#include "SepaOrdersTestTools.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"
#include "UHBCISepaDauerauftragLastschrift.h"

namespace SepaDauerauftragLastschriftTestBank_test {

using namespace orderstest;
using namespace sepaorderstest;
using testbank::HBCITestBank;
using testbank::Script;
using heldorderstestbank::OneDialog;

namespace {

// Used both in the listed message and in AddOrder, so the order the bank lists and the order a
// test enters name the same debtor.
constexpr const char* kDebtorIBAN = "DE89370400440532013000";

// The standing order as the bank lists it, with its own message id.
std::string ListedPain()
{
    // Amount, purpose, mandate, signature date, creditor id and debtor repeat what AddOrder
    // passes, so both describe one standing order; change a value here and there together. The
    // message id BANK-MSG-9 is the mark by which the deletion test recognises this message when it
    // comes back.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document "
           "xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.003.02\"><CstmrDrctDbtInitn><GrpHdr><MsgId>BANK-MSG-9"
           "</MsgId><CreDtTm>2026-12-01T10:00:00</CreDtTm><NbOfTxs>1</NbOfTxs><CtrlSum>12.50</CtrlSum><InitgPty><Nm>"
           "Max Muster</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId><PmtMtd>DD</PmtMtd><NbOfTxs>1"
           "</NbOfTxs><CtrlSum>12.50</CtrlSum><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl><LclInstrm><Cd>CORE</Cd>"
           "</LclInstrm><SeqTp>RCUR</SeqTp></PmtTpInf><ReqdColltnDt>1999-01-01</ReqdColltnDt><Cdtr><Nm>Max Muster"
           "</Nm></Cdtr><CdtrAcct><Id><IBAN>" +
           std::string(kOwnIBAN) + "</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BIC>" + kOwnBIC +
           "</BIC></FinInstnId></CdtrAgt><ChrgBr>SLEV</ChrgBr><CdtrSchmeId><Id><PrvtId><Othr><Id>DE98ZZZ09999999999"
           "</Id><SchmeNm><Prtry>SEPA</Prtry></SchmeNm></Othr></PrvtId></Id></CdtrSchmeId><DrctDbtTxInf><PmtId>"
           "<EndToEndId>NOTPROVIDED</EndToEndId></PmtId><InstdAmt Ccy=\"EUR\">12.50</InstdAmt><DrctDbtTx>"
           "<MndtRltdInf><MndtId>MANDAT-1</MndtId><DtOfSgntr>2026-01-15</DtOfSgntr></MndtRltdInf></DrctDbtTx>"
           "<DbtrAgt><FinInstnId><BIC>COBADEFFXXX</BIC></FinInstnId></DbtrAgt><Dbtr><Nm>Erika Beispiel</Nm></Dbtr>"
           "<DbtrAcct><Id><IBAN>" +
           kDebtorIBAN + "</IBAN></Id></DbtrAcct><RmtInf><Ustrd>Miete</Ustrd></RmtInf></DrctDbtTxInf></PmtInf>"
                         "</CstmrDrctDbtInitn></Document>";
}

// The parameter `code` ends up as the last number of the segment head, which in FinTS names the
// request segment being answered; both callers pass "3". The text carries no closing apostrophe,
// as with the other segments given to AnswerSegment here.
std::string ListedAnswer(const std::string& code)
{
    // Kept in one string so that the length between the @ signs and the bytes after it cannot
    // disagree. Inside such a counted block the colons and plus signs of the XML need no escaping,
    // whereas those in the descriptor are written as ?:.
    const std::string pain = ListedPain();
    // The tail is the order id and then the details: first on 15 January 2027, unit M, every 1, on
    // day 15.
    return "HIDDB:3:1:" + code + "+" + kOwnIBAN + ":" + kOwnBIC +
           "+urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.008.003.02+@" + std::to_string(pain.size()) + "@" + pain +
           "+ID-BANK+20270115:M:1:15";
}

class SepaDauerLastschriftAgainstTestBank : public SepaOrderTest<&SepaDauerauftragLastschriftKernelRegistrations> {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the settings below are made and
        // undone while it is in place.
        SepaOrderTest::SetUp();
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
        // The setter hands back the factory it replaces, which TearDown needs to put the earlier
        // one back.
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
        // IBAN and BIC only, as the bank lists the account.
        AddBankSegment(Hispas('N'));
    }
    void TearDown() override
    {
        // The dialog factory is set outside the fixture object, so without this later tests would
        // go on opening TCP dialogs.
        SetHBCIDialogFactory(fPreviousFactory);
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        SepaOrderTest::TearDown();
    }

    static std::unique_ptr<CHBCIAnonymJob> NewJob(const HBCITestBank& bank)
    {
        return heldorderstestbank::NewAnonymousJob(bank);
    }
    static void Run(CHBCIJob& job) { heldorderstestbank::RunJob(job); }

    // Set-up (null id) or deletion of the standing order the bank lists.
    static int32_t AddOrder(CHBCIJob* job, void* ref, const char* deletionId)
    {
        // `none` fills the text arguments this order leaves empty, among them the debtor's address
        // lines and country.
        const CStr255_AC number = S("1234567"), bank = S(kBank), none = S(""), own = S("Max Muster"),
                         iban = S(kDebtorIBAN), bic = S("COBADEFFXXX"), name = S("Erika Beispiel"), eur = S("EUR"),
                         purpose = S("Miete"), e2e = S("NOTPROVIDED"), mandate = S("MANDAT-1"),
                         creditor = S("DE98ZZZ09999999999"), unit = S("M");
        // The test is for a null pointer, not for empty text: nullptr enters a set-up, "" a
        // deletion without an identification, and "ID-BANK" would enter a deletion with one.
        if (deletionId == nullptr)
            return HBCIAddSepaDauerauftragLastschrift(
                job, ref, number.Pascal(), kCountry, bank.Pascal(), none.Pascal(), own.Pascal(), iban.Pascal(),
                bic.Pascal(), name.Pascal(), 12.5, eur.Pascal(), purpose.Pascal(), e2e.Pascal(), none.Pascal(), 1,
                mandate.Pascal(), Date(2026, 1, 15), 2, creditor.Pascal(), Date(2027, 1, 15), 0, unit.Pascal(), 1, 15,
                none.Pascal(), none.Pascal(), none.Pascal());
        const CStr255_AC id = S(deletionId);
        // Takes the same arguments as the set-up, with the identification inserted after the
        // execution day and before the address fields.
        return HBCIAddSepaDauerauftragLastschriftLoeschung(
            job, ref, number.Pascal(), kCountry, bank.Pascal(), none.Pascal(), own.Pascal(), iban.Pascal(),
            bic.Pascal(), name.Pascal(), 12.5, eur.Pascal(), purpose.Pascal(), e2e.Pascal(), none.Pascal(), 1,
            mandate.Pascal(), Date(2026, 1, 15), 2, creditor.Pascal(), Date(2027, 1, 15), 0, unit.Pascal(), 1, 15,
            id.Pascal(), none.Pascal(), none.Pascal(), none.Pascal());
    }

    HBCIDialogFactory fPreviousFactory = nullptr;
};

TEST_F(SepaDauerLastschriftAgainstTestBank, SetUpGoesOutWithItsDebitAndDetails)
{
    // OneDialog points this at the step for the order, and the expectations are added through it
    // before the bank is built from the script.
    testbank::Step* order = nullptr;
    Script script = OneDialog({"HKDDE"}, order);
    order->Value("HKDDE:1:1", kOwnIBAN)
        .Value("HKDDE:1:2", kOwnBIC)
        .Matches("HKDDE:2", ".*pain\\.008\\.003\\.02")
        .Matches("HKDDE:3", "(?s).*<MndtId>MANDAT-1</MndtId>.*<Nm>Erika Beispiel</Nm>.*")
        .Value("HKDDE:4:1", "20270115")
        .Value("HKDDE:4:2", "M")
        .Value("HKDDE:4:4", "15")
        .AnswerSegment("HIDDE:3:1:3+ID-NEW");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    auto job = NewJob(bank);
    // Only the address matters: it is the key under which the order is entered and its answer
    // found again.
    int reference = 0;
    ASSERT_EQ(AddOrder(job.get(), &reference, nullptr), 0);
    Run(*job);
    bank.ExpectNoDeviation();
    // The cast gives null both when no answer was found and when it is of another class, so the
    // check below covers both and must stop the test before the pointer is used.
    const auto* answer =
        dynamic_cast<const CHBCIAntwortSepaDauerauftragLastschrift*>(job->FindAntwortForRefCon(&reference, true, 1));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(T(answer->GetAuftragsIdentifikation()), "ID-NEW");
}

TEST_F(SepaDauerLastschriftAgainstTestBank, StockQueryReadsTheListedOrder)
{
    testbank::Step* query = nullptr;
    Script script = OneDialog({"HKDDB"}, query);
    query->Value("HKDDB:1:1", kOwnIBAN).Matches("HKDDB:2", ".*pain\\.008\\.003\\.02").AnswerSegment(
        ListedAnswer("3"));
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    auto job = NewJob(bank);
    int reference = 0;
    // The empty last argument is the order id, so the query names no particular order.
    ASSERT_EQ(HBCIAddSepaDauerauftragLastschriftBestand(job.get(), &reference, S("1234567").Pascal(), kCountry,
                                                        S(kBank).Pascal(), S("").Pascal(), S("").Pascal()),
              0);
    Run(*job);
    bank.ExpectNoDeviation();
    HBCISepaKontoverbindungRecord konto{};
    // Each row is a Pascal string: a length byte followed by up to 255 characters, without relying
    // on a terminator.
    unsigned char text[15][256] = {};
    double amount = 0;
    // `collection` starts at -1 because 0 is the expected result; a call that left it untouched
    // would fail the check.
    int32_t mandateDate = 0, collection = -1, first = 0, last = 0, interval = 0, day = 0;
    int16_t art = 0, sequence = 0;
    ASSERT_EQ(HBCIGetSepaDauerauftragLastschriftBestandAntwort(
                  job.get(), &reference, 1, &konto, text[0], text[1], text[2], text[3], &amount, text[4], text[5],
                  text[6], text[7], text[8], &mandateDate, &art, &sequence, text[9], &collection, &first, &last,
                  text[10], &interval, &day, text[11], text[12], text[13], text[14]),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text[3] + 1), text[3][0]), "Erika Beispiel");
    EXPECT_DOUBLE_EQ(amount, 12.5);
    // CORE in the listed message reads back as 1, the value AddOrder passes for the same order.
    EXPECT_EQ(art, 1);
    // The listed collection date 1999-01-01 comes back as 0, not as a date.
    EXPECT_EQ(collection, 0);
    EXPECT_EQ(first, Date(2027, 1, 15));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text[11] + 1), text[11][0]), "ID-BANK");
}

TEST_F(SepaDauerLastschriftAgainstTestBank, DeletionWithoutIdQueriesFirstAndSendsTheBanksPainBack)
{
    testbank::Step* queryStep = nullptr;
    Script queryScript = OneDialog({"HKDDB"}, queryStep);
    queryStep->Value("HKDDB:1:1", kOwnIBAN).Absent("HKDDB:3").AnswerSegment(ListedAnswer("3"));
    HBCITestBank queryBank(queryScript);
    ASSERT_TRUE(queryBank.Running());

    auto deletions = NewJob(queryBank);
    int reference = 0;
    // The empty identification makes this a deletion that needs a stock query first.
    ASSERT_EQ(AddOrder(deletions.get(), &reference, ""), 0);
    PlannedQueries plan = PlanQueries(*deletions);
    // Must stop the test on failure, since queries[0] is used next.
    ASSERT_EQ(plan.queries.size(), 1U);
    auto queryJob = NewJob(queryBank);
    queryJob->AddAuftragsSegment(plan.queries[0].Get());
    Run(*queryJob);
    queryBank.ExpectNoDeviation();
    // Each deletion carries the index of its query in plan.queries. This has to come after the
    // query job has run, when the answer is there, and before the deletion job runs, which sends
    // what was taken from it.
    for (auto& [deletion, slot] : plan.deletions)
        deletion->ApplyBestandAbfrage(*plan.queries[slot]);

    testbank::Step* deletionStep = nullptr;
    Script deletionScript = OneDialog({"HKDDL"}, deletionStep);
    // AddOrder supplied neither BANK-MSG-9 nor ID-BANK, so both can only have come from the stock
    // answer.
    deletionStep->Value("HKDDL:1:1", kOwnIBAN)
        .Matches("HKDDL:2", ".*pain\\.008\\.003\\.02")
        .Matches("HKDDL:3", "(?s).*<MsgId>BANK-MSG-9</MsgId>.*")
        .Value("HKDDL:5", "ID-BANK")
        .Value("HKDDL:6:1", "20270115");
    HBCITestBank deletionBank(deletionScript);
    ASSERT_TRUE(deletionBank.Running());
    // The job was created for the query bank, so it must be pointed at the second bank before it
    // runs.
    deletions->SetBankAddress(CStr255_AC(deletionBank.URL().c_str()));
    Run(*deletions);
    deletionBank.ExpectNoDeviation();
}

} // namespace

}  // namespace SepaDauerauftragLastschriftTestBank_test
