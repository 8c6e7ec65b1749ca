// The camt reports the SEPA-file job writes are accepted by the official
// camt.052.001.02 schema, or not written at all: accounts without IBAN keep
// their number as the other identification, an empty BIC is left out, names
// longer than the schema takes are cut, a report without bookings and one
// that would break the schema write no file and say why. The shared camt
// samples go through the job's reader and back through its writer.
//
// xmllint and the official schema are outside truth; without either the
// cases report "schema check skipped" and CTest counts them as skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "../xml/XMLTestTools.h"
#include "SepaFileCamtTools.h"
#include "SharedTestData.h"
#include "USepaFileJob.h"

namespace USepaFileCamtSchema_test {

using namespace sepafilecamt;

namespace {

constexpr const char* kSkipped = "schema check skipped: xmllint or the official camt.052.001.02 schema is absent";

// The schema comes with the shared test data: without it the test is marked
// skipped, naming the file.
bool CanCheckSchema()
{
    return shared_data::Have(SchemaPath()) && xmltest::HaveXmlLint();
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// What one generated report is made of; every field as the export command
// hands it over.
struct Report {
    std::string ownAccount = "DE02120300000000202051";
    std::string ownBank = "BYLADEM1001";
    std::string ownName = "Erika Mustermann";
    std::string counterAccount = "DE02100100109307118603";
    std::string counterBank = "PBNKDEFFXXX";
    std::string counterName = "Max Mustermann";
    std::string purpose = "Miete\rWohnung 3";
    std::string purposeCode = "RINP";
    int bookings = 2;
    bool balances = true;
};

HBCIBookingItemRecord BookingRecord(const Report& r, std::string& purpose, int index)
{
    HBCIBookingItemRecord record{};
    SetShort(record.ownAccount, r.ownAccount);
    SetShort(record.ownBank, r.ownBank);
    SetShort(record.ownName, r.ownName);
    SetShort(record.counterAccount, r.counterAccount);
    SetShort(record.counterBank, r.counterBank);
    SetShort(record.counterName, r.counterName);
    record.bookingDate = Packed(2024, 3, 5 + index);
    record.valueDate = record.bookingDate;
    SetShort(record.amounts[0].currency, "EUR");
    // Debits and credits alternate, so that both sides of the parties are
    // written.
    record.amounts[0].amount = index % 2 == 0 ? -12.34 : 500.00;
    purpose = r.purpose;
    record.purposeText = purpose.data();
    record.purposeLength = static_cast<int32_t>(purpose.size());
    record.purposeWritten = record.purposeLength;
    SetShort(record.codes[0], r.purposeCode);
    SetShort(record.codes[1], "NMSC");
    SetShort(record.codes[4], "835");
    record.flags[1] = 1;
    return record;
}

HBCISepaFileBalanceRecord BalanceRecord(const Report& r, double amount, int day)
{
    HBCISepaFileBalanceRecord record{};
    SetShort(record.accountIBAN, r.ownAccount);
    SetShort(record.accountBIC, r.ownBank);
    SetShort(record.accountCurrency, "EUR");
    SetShort(record.balanceCurrency, "EUR");
    record.amount = amount;
    record.date = Packed(2024, 3, day);
    return record;
}

class CamtReportSchema : public OpenedKernelTest {
protected:
    // Writes the report through the job's entries; the job's answer.
    int32_t Write(const Report& r)
    {
        CHBCIJob* job = HBCINewSepaFileJobWithPath(Target().c_str());
        EXPECT_NE(job, nullptr);
        if (r.balances) {
            const HBCISepaFileBalanceRecord opening = BalanceRecord(r, 100.00, 1);
            EXPECT_EQ(HBCISepaFileAddBalance(job, &opening, 1, 0), 0);
        }
        for (int i = 0; i < r.bookings; ++i) {
            std::string purpose;
            const HBCIBookingItemRecord record = BookingRecord(r, purpose, i);
            EXPECT_EQ(HBCISepaFileAddBookingItem(job, 13, &record), 0);
        }
        if (r.balances) {
            const HBCISepaFileBalanceRecord closing = BalanceRecord(r, 75.50, 28);
            EXPECT_EQ(HBCISepaFileAddBalance(job, &closing, 0, 1), 0);
        }
        const int32_t result = HBCISepaFileWriteCamt(job);
        fFindings = CheckText(job);
        HBCIJobDelete(job);
        return result;
    }

    static std::string CheckText(CHBCIJob* job)
    {
        uint32_t length = 0;
        EXPECT_EQ(HBCISepaFileGetCheckText(job, nullptr, 0, &length), 0);
        std::string text(length, '\0');
        if (length > 0)
            EXPECT_EQ(HBCISepaFileGetCheckText(job, reinterpret_cast<unsigned char*>(text.data()), length, &length),
                      0);
        return text;
    }

    // xmllint's complaints about the written file; empty when it accepts it.
    std::string SchemaComplaints() const
    {
        const xmltest::CommandResult lint =
            xmltest::XmlLint(ReadText(Target()), "--noout --schema " + SchemaPath());
        return lint.status == 0 ? std::string() : lint.output;
    }

    std::string fFindings;
};

struct GeneratedCase {
    const char* name;
    Report report;
    // What the reader gives back.
    std::string account;
    std::string bank;
    std::size_t ownNameLength;
    std::size_t counterNameLength;
};

Report With(void (*change)(Report&))
{
    Report r;
    change(r);
    return r;
}

const GeneratedCase kGenerated[] = {
    {"IBAN and BIC", Report{}, "DE02120300000000202051", "BYLADEM1001", 16, 14},
    // The account used to be written as an empty IBAN and lost.
    {"an account without IBAN", With([](Report& r) { r.ownAccount = "0202051"; }), "0202051", "BYLADEM1001", 16,
     14},
    {"a counter-party account without IBAN", With([](Report& r) { r.counterAccount = "9307118603"; }),
     "DE02120300000000202051", "BYLADEM1001", 16, 14},
    // An empty BIC element breaks the schema's pattern.
    {"no BIC of the own bank", With([](Report& r) { r.ownBank.clear(); }), "DE02120300000000202051", "", 16, 14},
    {"no counter-party bank", With([](Report& r) { r.counterBank.clear(); }), "DE02120300000000202051",
     "BYLADEM1001", 16, 14},
    // Names take 140 characters in the report, 255 in the booking item.
    {"names of 255 characters", With([](Report& r) {
         r.ownName = std::string(255, 'E');
         r.counterName = std::string(254, 'M') + "X";
     }),
     "DE02120300000000202051", "BYLADEM1001", 140, 140},
    {"names of exactly 140 characters", With([](Report& r) {
         r.ownName = std::string(140, 'E');
         r.counterName = std::string(140, 'M');
     }),
     "DE02120300000000202051", "BYLADEM1001", 140, 140},
    {"bookings without balances", With([](Report& r) { r.balances = false; }), "DE02120300000000202051",
     "BYLADEM1001", 16, 14},
};

class GeneratedReports : public CamtReportSchema, public ::testing::WithParamInterface<GeneratedCase> {};

} // namespace

TEST_P(GeneratedReports, AreAcceptedByTheOfficialSchemaAndReadBack)
{
    const GeneratedCase& c = GetParam();
    ASSERT_EQ(Write(c.report), 0) << fFindings;
    ASSERT_TRUE(Exists(Target()));

    const std::string bytes = ReadText(Target());
    ReadBack back(bytes);
    ASSERT_NE(back.List(), nullptr);
    CHBCIBookingItemList& list = *back.List();
    EXPECT_EQ(list.fAccount.View(), c.account);
    EXPECT_EQ(list.fBank.View(), c.bank);
    ASSERT_EQ(list.fItems.GetCount(), c.report.bookings);
    // The first booking is a debit: the own name is the debtor's, the
    // counter party the creditor.
    const CHBCIBookingItem& debit = *list.fItems.At(1);
    EXPECT_EQ(debit.fOwnName.Length(), c.ownNameLength);
    EXPECT_EQ(debit.fCounterName.Length(), c.counterNameLength);
    EXPECT_EQ(debit.fCounterName.View(), c.report.counterName.substr(0, c.counterNameLength));
    EXPECT_EQ(debit.fCounterAccount.View(), c.report.counterAccount);
    EXPECT_EQ(debit.fCounterBank.View(), c.report.counterBank);

    if (!CanCheckSchema())
        GTEST_SKIP() << kSkipped;
    EXPECT_EQ(SchemaComplaints(), "");
}

INSTANTIATE_TEST_SUITE_P(CamtReportSchema, GeneratedReports, ::testing::ValuesIn(kGenerated),
                         [](const ::testing::TestParamInfo<GeneratedCase>& info) {
                             std::string name;
                             for (const char c : std::string_view(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A report without bookings has neither header nor report element: the job
// refuses it, writes nothing and leaves a file that was there alone.
TEST_F(CamtReportSchema, AReportWithoutBookingsWritesNothing)
{
    const std::string old = "<old report/>";
    testfiles::WriteFile(Target(), testfiles::Bytes(old.begin(), old.end()));
    for (const bool balances : {false, true}) {
        SCOPED_TRACE(balances ? "balances only" : "nothing at all");
        Report r;
        r.bookings = 0;
        r.balances = balances;
        EXPECT_EQ(Write(r), kSepaFileNothingToWrite);
        EXPECT_EQ(ReadText(Target()), old);
        EXPECT_FALSE(Exists(Target() + ".new"));
    }
}

// Data the schema refuses and that the writer cannot mend without guessing
// is not written: the job answers 717, its check text names the element.
TEST_F(CamtReportSchema, AReportTheSchemaWouldRefuseIsNotWritten)
{
    struct Case {
        const char* name;
        Report report;
        const char* element;
    };
    const Case cases[] = {
        {"a BIC of the wrong form", With([](Report& r) { r.ownBank = "NOBIC"; }), "BIC"},
        {"a purpose code over 4 characters", With([](Report& r) { r.purposeCode = "GEHALT"; }), "Cd"},
        {"no own account", With([](Report& r) { r.ownAccount.clear(); }), "Id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(Target().c_str());
        EXPECT_EQ(Write(c.report), kSepaFileInvalidReport);
        EXPECT_FALSE(Exists(Target()));
        EXPECT_FALSE(Exists(Target() + ".new"));
        EXPECT_NE(fFindings.find(c.element), std::string::npos) << fFindings;
    }
}

// Each shared sample read by the job and written back as one report per
// account list: the official schema accepts what is written, or nothing is
// written and the check text says why.
TEST_F(CamtReportSchema, TheSharedSamplesAreReadAndWrittenBack)
{
    const std::string folder = std::string(ZENTAVO_SHARED_DATA_DIR) + "/camt";
    const char* const samples[] = {"hbci4java-test-camt-parse-05200102.xml", "hbci4java-test-camt-ruecklastschrift.xml",
                                   "genkgo-camt052.v2.xml"};
    ZENTAVO_SKIP_WITHOUT_SHARED_DATA("camt");
    int written = 0;
    for (const char* sample : samples) {
        SCOPED_TRACE(sample);
        CHBCIJob* reader = HBCINewSepaFileJob();
        ASSERT_NE(reader, nullptr);
        int32_t count = 0;
        uint8_t valid = 0;
        int16_t kind = 0;
        ASSERT_EQ(HBCISepaFileReadFile(reader, (folder + "/" + sample).c_str(), &count, &valid, &kind), 0);
        ASSERT_EQ(kind, kSepaFileCamt);
        ASSERT_GT(count, 0);
        CHBCIBookingItemsList* items = dynamic_cast<CSepaFileAuftragsJob&>(*reader).GetBookedBookingItems();
        ASSERT_NE(items, nullptr);
        for (int32_t a = 1; a <= items->fAccounts.GetCount(); ++a) {
            CHBCIBookingItems* account = items->fAccounts.At(a);
            for (int32_t l = 1; l <= account->fLists.GetCount(); ++l) {
                CHBCIBookingItemList* list = account->fLists.At(l);
                ::unlink(Target().c_str());
                CHBCIJob* writer = HBCINewSepaFileJobWithPath(Target().c_str());
                ASSERT_NE(writer, nullptr);
                // Finished lists keep their first and last balance apart.
                std::vector<const CHBCIBookingBalance*> balances;
                for (int32_t b = 1; b <= list->fBalances.GetCount(); ++b)
                    balances.push_back(list->fBalances.At(b));
                if (balances.empty()) {
                    for (const auto* kept : {list->fOpening.get(), list->fClosing.get()})
                        if (kept != nullptr)
                            balances.push_back(kept);
                }
                for (const CHBCIBookingBalance* balance : balances) {
                    HBCISepaFileBalanceRecord record{};
                    SetShort(record.accountIBAN, list->fAccount.View());
                    SetShort(record.accountBIC, list->fBank.View());
                    SetShort(record.accountCurrency, list->fCurrency.View());
                    SetShort(record.balanceCurrency, balance->fCurrency.View());
                    record.amount = static_cast<double>(balance->fAmount) / 100.0;
                    record.date = balance->fDate.GetLong();
                    record.time = balance->fTime.GetLong();
                    EXPECT_EQ(HBCISepaFileAddBalance(writer, &record, balance->fKind == CHBCIBookingBalance::kOpening,
                                                     balance->fKind == CHBCIBookingBalance::kClosing),
                              0);
                }
                static const unsigned char kSeparator[] = {1, '\r'};
                for (int32_t i = 1; i <= list->fItems.GetCount(); ++i) {
                    CHBCIBookingItem* item = list->fItems.At(i);
                    std::vector<char> purpose(8192), info(8192);
                    HBCIBookingItemRecord record{};
                    record.purposeText = purpose.data();
                    record.purposeLength = static_cast<int32_t>(purpose.size());
                    record.infoText = info.data();
                    record.infoLength = static_cast<int32_t>(info.size());
                    item->ExportRecord(kSeparator, record);
                    // The counter-party fields stay empty where they equal
                    // the own account; the own ones are the list's.
                    SetShort(record.ownAccount, list->fAccount.View());
                    SetShort(record.ownBank, list->fBank.View());
                    record.purposeLength = record.purposeWritten;
                    record.infoLength = record.infoWritten;
                    EXPECT_EQ(HBCISepaFileAddBookingItem(writer, '\r', &record), 0);
                }
                const int32_t result = HBCISepaFileWriteCamt(writer);
                const std::string findings = CheckText(writer);
                HBCIJobDelete(writer);
                if (result == kSepaFileInvalidReport) {
                    EXPECT_FALSE(findings.empty());
                    EXPECT_FALSE(Exists(Target()));
                    continue;
                }
                if (list->fItems.GetCount() == 0) {
                    EXPECT_EQ(result, kSepaFileNothingToWrite);
                    EXPECT_FALSE(Exists(Target()));
                    continue;
                }
                ASSERT_EQ(result, 0);
                ++written;
                const std::string bytes = ReadText(Target());
                ReadBack back(bytes);
                ASSERT_NE(back.List(), nullptr);
                EXPECT_EQ(back.List()->fItems.GetCount(), list->fItems.GetCount());
                EXPECT_EQ(back.List()->fAccount, list->fAccount);
                if (CanCheckSchema())
                    EXPECT_EQ(SchemaComplaints(), "");
            }
        }
        HBCIJobDelete(reader);
    }
    EXPECT_GT(written, 0);
    if (!CanCheckSchema())
        GTEST_SKIP() << kSkipped;
}

} // namespace USepaFileCamtSchema_test
