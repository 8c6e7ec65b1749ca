// The transaction search: the merge of its pages as a table of the edge
// cases, the record of one transaction, and whole runs against the loopback
// service, whose paging model answers random transaction sets (fixed seeds,
// many sharing a second) newest first in pages; the list handed out must be
// the set sorted oldest first as python3 computes it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HBCIUmsatzRecords.h"
#include "PayPalServiceTestSupport.h"
#include "ProgramOutput.h"
#include "UHBCIKernel.h"
#include "UPayPalGetBalance.h"
#include "UPayPalTransactionSearch.h"

namespace UPayPalTransactionSearch_test {

namespace {

using PayPalEBLBaseComponents::CPayPalPaymentTransactions;
using paypaltest::Credentials;

// ---------------------------------------------------------------------------
// The merge of pages.

// A transaction "id@hh:mm" at that time of 5 January 2026, the other fields
// fixed; `net` changes the currency of the net amount only.
std::unique_ptr<CPayPalPaymentTransactions> Transaction(const std::string& spec, const char* netCurrency = "EUR")
{
    // A spec such as "A@10:00" is cut at the '@': the id is "A", and the time becomes
    // "2026-01-05T10:00:00Z". Seconds are fixed at 00, so two specs with the same hh:mm share the
    // very same second, which is what the boundary cases of the merge need.
    auto made = std::make_unique<CPayPalPaymentTransactions>();
    const std::string id = spec.substr(0, spec.find('@'));
    const std::string time = spec.substr(spec.find('@') + 1);
    made->GetTimestamp()->SetValueCString(("2026-01-05T" + time + ":00Z").c_str());
    made->GetTimezone()->SetValueCString("GMT");
    made->GetType()->SetValueCString("Payment");
    made->GetPayer()->SetValueCString("payer@example.org");
    made->GetPayerDisplayName()->SetValueCString("Payer");
    made->GetTransactionID()->SetValueCString(id.c_str());
    made->GetStatus()->SetValueCString("Completed");
    // The net amount is picked out by comparing pointers, so a USD transaction differs from the
    // EUR one in a single currency attribute while its three values stay "1.00".
    for (auto* amount : {made->GetGrossAmount(), made->GetFeeAmount(), made->GetNetAmount()}) {
        amount->SetValueCString("1.00");
        amount->GetCurrencyID()->SetValueCString(amount == made->GetNetAmount() ? netCurrency : "EUR");
    }
    return made;
}

// Each row feeds its pages to one result list in the order they would arrive and then reads the
// list back by index. The expected order is the pages read one after the other, without repeats,
// and then turned round.
TEST(PayPalPageMerge, PagesBecomeOneListOldestFirstWithoutDuplicates)
{
    // Traced for the shared second: the first page leaves A, B, C; of the follow-up, B and C are
    // known already, so F and D are added behind them. Newest first that is A, B, C, F, D, and the
    // list hands out D, F, C, B, A. Two transactions at 09:00 with different ids are therefore
    // both kept; the time alone does not make a duplicate.
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> pages; // each newest first
        std::vector<std::string> list;               // oldest first
    } rows[] = {
        {"a first page", {{"A@10:00", "B@09:00", "C@08:00"}}, {"C", "B", "A"}},
        {"a follow-up that repeats the boundary transaction",
         {{"A@10:00", "B@09:00", "C@08:00"}, {"C@08:00", "D@07:00", "E@06:00"}},
         {"E", "D", "C", "B", "A"}},
        // Before, the whole page went in when its first element was new, and
        // C was handed out twice.
        {"a follow-up that starts with a transaction not yet listed",
         {{"A@10:00", "B@09:00", "C@08:00"}, {"X@08:00", "C@08:00", "D@07:00"}},
         {"D", "X", "C", "B", "A"}},
        {"a boundary second shared by several",
         {{"A@10:00", "B@09:00", "C@09:00"}, {"B@09:00", "C@09:00", "F@09:00", "D@08:00"}},
         {"D", "F", "C", "B", "A"}},
        {"an empty follow-up", {{"A@10:00", "B@09:00"}, {}}, {"B", "A"}},
        {"an empty first page", {{}, {"A@10:00", "B@09:00"}}, {"B", "A"}},
        {"a page repeated whole", {{"A@10:00", "B@09:00"}, {"A@10:00", "B@09:00"}}, {"B", "A"}},
    };
    for (const auto& row : rows) {
        // The pages hold bare pointers, so this vector keeps the transactions alive until the ids
        // have been read. Being declared before the list, it is also destroyed after it.
        std::vector<std::unique_ptr<CPayPalPaymentTransactions>> owned;
        CPayPalPaymentTransactionResultList list;
        for (const auto& specs : row.pages) {
            std::vector<CPayPalPaymentTransactions*> page;
            for (const std::string& spec : specs) {
                owned.push_back(Transaction(spec));
                page.push_back(owned.back().get());
            }
            list.MergePage(page);
        }
        std::vector<std::string> ids;
        // The list counts from 1 to GetCount() inclusive. Index 0 and the index after the last
        // give a null pointer, in the rows with an empty page as well.
        for (int32_t i = 1; i <= list.GetCount(); ++i)
            ids.push_back(list.At(i)->GetTransactionID()->GetValue());
        EXPECT_EQ(ids, row.list) << row.name;
        EXPECT_EQ(list.At(0), nullptr) << row.name;
        EXPECT_EQ(list.At(list.GetCount() + 1), nullptr) << row.name;
    }
}

// The ten fields are the time stamp, time zone, type, payer, display name, id, status and the
// three amounts. Three of them are varied here one at a time, against a copy that is equal but a
// separate object, so comparing addresses would not pass.
TEST(PayPalPageMerge, TransactionsAreEqualOnlyInAllTenFields)
{
    const auto a = Transaction("A@10:00");
    EXPECT_TRUE(ArePayPalTransactionsEqual(a.get(), Transaction("A@10:00").get()));
    EXPECT_FALSE(ArePayPalTransactionsEqual(a.get(), Transaction("B@10:00").get())) << "another TransactionID";
    EXPECT_FALSE(ArePayPalTransactionsEqual(a.get(), Transaction("A@10:01").get())) << "another time";
    // The net value is "1.00" on both sides; the currency alone has to make the difference.
    EXPECT_FALSE(ArePayPalTransactionsEqual(a.get(), Transaction("A@10:00", "USD").get())) << "another currency";
    // A missing transaction equals nothing, not even another missing one. Code that compares with
    // the result of an index out of range thus gets false.
    EXPECT_FALSE(ArePayPalTransactionsEqual(a.get(), nullptr));
    EXPECT_FALSE(ArePayPalTransactionsEqual(nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Whole runs.

// What python3 computes of the service's model: the set's ids oldest
// first, and whether the paging meets a boundary second of more than a page.
nlohmann::json ModelExpectation(int seed, int count, int seconds, int page)
{
    // The four numbers go to the script by position: seed, count, seconds, page. They must be the
    // same ones the test puts into the service's "model" entry, or the two sides would describe
    // different sets.
    const std::string output = OutputOf("/usr/bin/python3 " + paypaltest::kServiceScript + " --model " +
                                        std::to_string(seed) + " " + std::to_string(count) + " " +
                                        std::to_string(seconds) + " " + std::to_string(page));
    // With exceptions switched off, output that is no JSON gives a discarded value instead of a
    // throw. The callers check is_object() before they look up "ids" or "stuck", so a script that
    // did not run shows up as a failed assertion.
    return nlohmann::json::parse(output, nullptr, false);
}

// The record's strings carry their length in the first byte and the characters after it: the bytes
// 2, 'T', '2' read as "T2", and a leading 0 as the empty string.
std::string Field(const unsigned char* field)
{
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

// One access is created for every test, so a test starts with the service's script. The searches
// then go through Search() and HandedOut(), except where a test needs the calls one by one.
class PayPalSearch : public paypaltest::PayPalServiceTest {
protected:
    void SetUp() override
    {
        paypaltest::PayPalServiceTest::SetUp();
        // A fatal failure or a skip in the base SetUp leaves only that function, not this one.
        // Without the check the access would be created on a fixture that is not set up.
        if (HasFatalFailure() || IsSkipped())
            return;
        fHost.filePath = fFolder.File("search.paypal");
        ASSERT_EQ(Create(fCredentials), 0);
    }

    // A job with one search from 1 January 2026, run to its end.
    CHBCIJob* Search()
    {
        // Each call makes a new job, so the same fSearch can be used again without meeting the
        // answers of an earlier run. The checks are EXPECT because gtest's ASSERT macros need a
        // function that returns void.
        CHBCIJob* job = NewJob(fCredentials);
        EXPECT_EQ(HBCIAddPayPalTransactionSearch(job, &fSearch, vodarur::DMYLong(int16_t(2026), 1, 1).GetLong(),
                                                 vodarur::TimeLong(0, 0, 0).GetLong()),
                  0);
        return RunJob(job);
    }

    // The ids of every transaction handed out, index 1 on until -32511.
    std::vector<std::string> HandedOut(CHBCIJob* job)
    {
        // The number of transactions is not asked for; the loop relies on -32511 for the first
        // index behind the last. Any other code than 0 is reported, but the loop goes on, so the
        // list that is compared still shows where it went wrong.
        std::vector<std::string> ids;
        HBCIPayPalTransactionRecord record;
        for (int32_t index = 1;; ++index) {
            const int32_t result = HBCIGetPayPalTransaction(job, &fSearch, index, &record);
            if (result == -32511)
                break;
            EXPECT_EQ(result, 0) << index;
            ids.push_back(Field(record.transactionID));
            // A stop for the case that -32511 never comes; otherwise the test would run without
            // end.
            if (index > 10000)
                break;
        }
        return ids;
    }

    Credentials fCredentials;
    // The address of this field is what links a request with its answers: it is given when the
    // search is added and again when transactions or answer segments are looked up. The balance
    // has a field of its own, so one job can hold both.
    int fSearch = 7;
    int fBalance = 8;
};

TEST_F(PayPalSearch, TheRecordHoldsTheTransactionAndTellsWhatDidNotRead)
{
    // The reply is newest first, as the service sends it. T2 has a time with an offset and amounts
    // with a thousands comma, T1 a fee whose currency is "CustomCode", and T0 a time and a net
    // amount that cannot be read.
    Script(R"([{"ack": "Success", "transactions": [
        {"Timestamp": "2026-01-05T11:00:00-08:00", "Timezone": "GMT", "Type": "Payment", "Payer": "b@example.org",
         "PayerDisplayName": "Bea", "TransactionID": "T2", "Status": "Completed",
         "GrossAmount": ["1,234.56", "EUR"], "FeeAmount": ["-0.50", "EUR"], "NetAmount": ["1,234.06", "EUR"]},
        {"Timestamp": "2026-01-05T10:00:00Z", "Timezone": "GMT", "Type": "Currency Conversion",
         "Payer": "a@example.org", "PayerDisplayName": "Ann", "TransactionID": "T1", "Status": "Completed",
         "GrossAmount": ["12.00", "USD"], "FeeAmount": ["0.00", "CustomCode"], "NetAmount": ["12.00", "USD"]},
        {"Timestamp": "not a time", "Timezone": "GMT", "Type": "Fee", "Payer": "c@example.org",
         "PayerDisplayName": "Cem", "TransactionID": "T0", "Status": "Completed",
         "GrossAmount": ["1.00", "EUR"], "FeeAmount": ["0.00", "EUR"], "NetAmount": ["abc", "EUR"]}]}])");
    CHBCIJob* job = Search();
    HBCIPayPalTransactionRecord record;
    // Oldest first: the reply's last one is the first.
    EXPECT_EQ(HBCIGetPayPalTransaction(job, &fSearch, 1, &record), 600) << "neither time nor net amount read";
    // The code 600 does not mean an empty record: what could be read is filled in. T0 comes first
    // although its time is unreadable, so the order follows from the place in the reply and not
    // from the time stamps.
    EXPECT_EQ(Field(record.transactionID), "T0");
    EXPECT_EQ(record.datum, 0);
    EXPECT_EQ(Field(record.type), "Fee");
    EXPECT_DOUBLE_EQ(record.grossAmount, 1.0);
    // The reply names EUR here, but as the value "abc" does not read, the currency is left empty
    // too.
    EXPECT_EQ(Field(record.netCurrency), "");

    EXPECT_EQ(HBCIGetPayPalTransaction(job, &fSearch, 2, &record), 600) << "a CustomCode fee";
    EXPECT_EQ(Field(record.transactionID), "T1");
    EXPECT_DOUBLE_EQ(record.grossAmount, 12.0);
    EXPECT_EQ(Field(record.grossCurrency), "USD");
    EXPECT_DOUBLE_EQ(record.netAmount, 12.0);
    EXPECT_EQ(Field(record.netCurrency), "USD");
    // Only the fee is affected; the gross and net amounts of the same transaction keep value and
    // currency.
    EXPECT_EQ(Field(record.feeCurrency), "");

    ASSERT_EQ(HBCIGetPayPalTransaction(job, &fSearch, 3, &record), 0);
    // Time as written, not converted to another zone.
    EXPECT_EQ(record.datum, vodarur::DMYLong(int16_t(2026), 1, 5).GetLong());
    // The stamp is 11:00 with the offset -08:00. Converted to GMT it would be 19:00, so this line
    // catches a conversion.
    EXPECT_EQ(record.zeit, vodarur::TimeLong(11, 0, 0).GetLong());
    EXPECT_EQ(Field(record.timezone), "GMT");
    EXPECT_EQ(Field(record.type), "Payment");
    EXPECT_EQ(Field(record.payer), "b@example.org");
    EXPECT_EQ(Field(record.payerDisplayName), "Bea");
    EXPECT_EQ(Field(record.transactionID), "T2");
    EXPECT_EQ(Field(record.status), "Completed");
    EXPECT_DOUBLE_EQ(record.grossAmount, 1234.56);
    EXPECT_DOUBLE_EQ(record.feeAmount, -0.5);
    EXPECT_DOUBLE_EQ(record.netAmount, 1234.06);
    for (const unsigned char* currency : {record.grossCurrency, record.feeCurrency, record.netCurrency})
        EXPECT_EQ(Field(currency), "EUR");

    // With three transactions the valid indexes are 1 to 3; these lie just outside at both ends.
    // Filling the record with 0x55 first shows that the call clears all of it, so a caller cannot
    // take the previous transaction for the one asked for.
    for (int32_t index : {0, 4, -1}) {
        std::memset(&record, 0x55, sizeof record);
        EXPECT_EQ(HBCIGetPayPalTransaction(job, &fSearch, index, &record), -32511) << index;
        const HBCIPayPalTransactionRecord zero{};
        EXPECT_EQ(std::memcmp(&zero, &record, sizeof record), 0) << index;
    }
    // A reference no request was added with gives the same -32511 as an index out of range,
    // whereas a null job is a wrong call and gives 100.
    int other = 99;
    EXPECT_EQ(HBCIGetPayPalTransaction(job, &other, 1, &record), -32511);
    EXPECT_EQ(HBCIGetPayPalTransaction(nullptr, &fSearch, 1, &record), 100);
    EXPECT_EQ(HBCIAddPayPalTransactionSearch(nullptr, &fSearch, 0, 0), 100);
}

// The model answers pages of at most P, newest first, with 11002 while more
// remain; each follow-up asks up to the oldest time stamp of the page before.
TEST_F(PayPalSearch, PagesOfARandomSetAreHandedOutAsTheWholeSetOldestFirst)
{
    // The sizes are chosen to differ: seed 4 has 25 transactions and a page of 25, so one page can
    // hold them all, while seed 5 needs at least eight pages for 64 transactions at 9 a page.
    const struct {
        int seed, count, seconds, page;
    } models[] = {
        {1, 40, 9, 10}, {2, 57, 20, 8}, {3, 30, 30, 7}, {4, 25, 12, 25}, {5, 64, 16, 9}, {6, 12, 2, 5}, {7, 9, 1, 4},
    };
    size_t stuckSeen = 0;
    for (const auto& m : models) {
        const std::string name = "seed " + std::to_string(m.seed);
        const nlohmann::json expected = ModelExpectation(m.seed, m.count, m.seconds, m.page);
        ASSERT_TRUE(expected.is_object()) << name;
        const std::vector<std::string> ids = expected["ids"].get<std::vector<std::string>>();
        const bool stuck = expected["stuck"].get<bool>();

        // The log grows over all models of the loop, so the requests of this run are the entries
        // from this index on.
        const size_t postsBefore = Logged().size();
        // A single entry serves the whole run: the model answers the first request and all its
        // follow-ups.
        Script(nlohmann::json::array({{{"model", {{"seed", m.seed}, {"count", m.count}, {"seconds", m.seconds},
                                                  {"page", m.page}}}}})
                   .dump());
        CHBCIJob* job = Search();
        const std::vector<std::string> handed = HandedOut(job);
        // Checked apart from the order, so that a duplicate is named as such, and in the stuck
        // case too.
        const std::set<std::string> distinct(handed.begin(), handed.end());
        EXPECT_EQ(distinct.size(), handed.size()) << name << ": a transaction was handed out twice";
        if (!stuck) {
            EXPECT_EQ(handed, ids) << name;
        } else {
            // More than a page in the boundary second: the search cannot
            // advance (601); what was read is the newest part of the set.
            ++stuckSeen;
            // This has to be an ASSERT: with more ids handed out than exist, the iterator below
            // would lie before the beginning of the vector. As the ids are oldest first, the
            // newest part is the tail; 4 read of 9 must be the last 4.
            ASSERT_LE(handed.size(), ids.size()) << name;
            EXPECT_EQ(handed, std::vector<std::string>(ids.end() - static_cast<std::ptrdiff_t>(handed.size()),
                                                       ids.end()))
                << name;
            EXPECT_NE(Protocol().find("type: 601"), std::string::npos) << name;
        }
        // One POST per page; every follow-up carries an end, the first none.
        const std::vector<nlohmann::json> logged = Logged();
        // At least one new request is needed before logged[postsBefore] may be read.
        ASSERT_GT(logged.size(), postsBefore) << name;
        EXPECT_FALSE(logged[postsBefore]["request"].contains("EndDate")) << name;
        for (size_t i = postsBefore + 1; i < logged.size(); ++i) {
            EXPECT_TRUE(logged[i]["request"].contains("EndDate")) << name;
            // Paging moves the end only. A follow-up with another start would silently change the
            // period that was asked for.
            EXPECT_EQ(logged[i]["request"]["StartDate"], logged[postsBefore]["request"]["StartDate"]) << name;
        }
        // One answer segment is expected per POST, found under the search's reference by a page
        // index from 1, and none behind the last.
        const size_t pages = logged.size() - postsBefore;
        for (size_t index = 1; index <= pages; ++index)
            EXPECT_NE(dynamic_cast<CPayPalSoapTransactionSearchResponseSegment*>(
                          job->FindAntwortForRefCon(&fSearch, true, static_cast<int32_t>(index))),
                      nullptr)
                << name << ": page " << index;
        EXPECT_EQ(job->FindAntwortForRefCon(&fSearch, true, static_cast<int32_t>(pages) + 1), nullptr) << name;
    }
    // These two make sure that both branches above were taken; if the script's sets change, the
    // test fails instead of quietly covering one branch.
    EXPECT_GT(stuckSeen, 0u) << "no model ran into a full boundary second";
    EXPECT_LT(stuckSeen, std::size(models)) << "every model ran into a full boundary second";
}

TEST_F(PayPalSearch, AFollowUpForAnAnswerWithoutTransactionsFailsWith1027)
{
    // The code 11002 says there is more, but without a transaction there is no oldest time stamp
    // to end the next request at. The run has to stop after one POST instead of sending the same
    // request again.
    Script(R"([{"ack": "SuccessWithWarning", "errors": [["11002", "truncated"]], "transactions": []}])");
    CHBCIJob* job = Search();
    EXPECT_EQ(Logged().size(), 1u);
    EXPECT_NE(Protocol().find("type: 1027"), std::string::npos);
    HBCIPayPalTransactionRecord record;
    EXPECT_EQ(HBCIGetPayPalTransaction(job, &fSearch, 1, &record), -32511);
}

// As the program runs it: the job queued in the kernel and executed there.
TEST_F(PayPalSearch, ABalanceAndAPagedSearchRunInOneKernelExecution)
{
    // The entries are used in order: the first answers the balance, the second all pages of the
    // search. Its numbers must match those given to ModelExpectation below.
    Script(R"([{"ack": "Success", "balance": ["99.00", "EUR"], "stamp": "2026-01-06T08:00:00Z"},
               {"model": {"seed": 11, "count": 23, "seconds": 40, "page": 6}}])");
    const nlohmann::json expected = ModelExpectation(11, 23, 40, 6);
    ASSERT_TRUE(expected.is_object());
    // The last check wants the complete set, which a search that cannot advance would not give.
    ASSERT_FALSE(expected["stuck"].get<bool>());

    CHBCIJob* job = NewJob(fCredentials);
    ASSERT_EQ(HBCIAddPayPalGetBalance(job, &fBalance), 0);
    ASSERT_EQ(HBCIAddPayPalTransactionSearch(job, &fSearch, vodarur::DMYLong(int16_t(2026), 1, 1).GetLong(),
                                             vodarur::TimeLong(0, 0, 0).GetLong()),
              0);
    // Here the job goes through the queue and HBCIKernelExecute, where the other tests use RunJob.
    // The protocol scope covers the execution only and is closed before the log is read.
    ASSERT_EQ(HBCIJobQueue(job), 0);
    {
        const CHBCIProtokollScope scope(CHBCIProtokollHandler::GetInstance());
        EXPECT_EQ(HBCIKernelExecute(0), 0);
    }
    const std::vector<nlohmann::json> logged = Logged();
    // 23 transactions in pages of 6 with the boundary repeated: 5 or more.
    ASSERT_GE(logged.size(), 5u);
    // The requests go out in the order they were added to the job: the balance at index 0, the
    // pages of the search behind it.
    EXPECT_EQ(logged[0]["request"]["kind"], "balance");
    for (size_t i = 1; i < logged.size(); ++i)
        EXPECT_EQ(logged[i]["request"]["kind"], "search") << i;
    HBCISaldoRecord balance;
    ASSERT_EQ(HBCIGetPayPalBalance(job, &fBalance, &balance), 0);
    EXPECT_DOUBLE_EQ(balance.gebuchtSaldo, 99.0);
    EXPECT_EQ(HandedOut(job), expected["ids"].get<std::vector<std::string>>());
    EXPECT_EQ(job->FindAntwortForRefCon(&fBalance, true, 2), nullptr);
    // The page index counts per reference, not per job. With the balance POST taken off, the log
    // has size() - 1 searches, so the indexes run from 1 to size() - 1.
    for (int32_t index = 1; index < static_cast<int32_t>(logged.size()); ++index)
        EXPECT_NE(dynamic_cast<CPayPalSoapTransactionSearchResponseSegment*>(
                      job->FindAntwortForRefCon(&fSearch, true, index)),
                  nullptr)
            << index;
}

} // namespace

} // namespace UPayPalTransactionSearch_test
