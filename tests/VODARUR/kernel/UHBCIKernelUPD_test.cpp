// The parameter-data queries of the kernel interface on a UPD store shaped
// like a recorded bank answer (two accounts with their allowed jobs, read in
// place from the shared recordings): whether a job is allowed for an
// account and with which limit, finding and reading accounts and their
// jobs, the rating of accounts and the text copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBCIFakeUPDStore.h"
#include "KernelTestSession.h"
#include "UHBCIKernel.h"

namespace UHBCIKernelUPD_test {

namespace {

using kernel_test::KernelSession;

// Only the path is put together here, before any test runs; the file is opened in ReadRecordedUPD,
// again for each test that needs it.
const std::filesystem::path kRecording =
    std::filesystem::path(zentavo_test_paths::SharedDataDir()) / "fints" / "hbci4java-haspa-01-response.txt";

// The elements of one segment's text, split at unescaped '+' and then ':'.
std::vector<std::string> Split(const std::string& text, char separator)
{
    // Starting with one empty part keeps empty elements and their positions: "A++B" gives "A", ""
    // and "B", and an empty text gives one empty part, so index 0 exists in every result.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // '?' makes the next character plain text and is itself dropped: "a?+b+c" split at '+'
        // gives "a+b" and "c". A '?' at the very end has nothing to release and stays as text.
        if (text[i] == '?' && i + 1 < text.size()) {
            parts.back() += text[++i];
            continue;
        }
        if (text[i] == separator)
            parts.emplace_back();
        else
            parts.back() += text[i];
    }
    return parts;
}

// Cuts the message at each unescaped apostrophe and keeps the segments that begin with the wanted
// code, in message order and without the apostrophe. Text after the last apostrophe is not
// returned.
std::vector<std::string> SegmentsOf(const std::string& message, const std::string& code)
{
    std::vector<std::string> found;
    std::string current;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // Unlike in Split, the '?' is kept: an escaped apostrophe must not end the segment here,
        // and Split still has to see the escapes when it takes the segment apart.
        if (message[i] == '?' && i + 1 < message.size()) {
            current += message[i];
            current += message[++i];
            continue;
        }
        if (message[i] == '\'') {
            // Searching backwards from position 0 can match only at the start of the segment. The
            // added colon makes the code match as a whole and not as the beginning of a longer
            // one.
            if (current.rfind(code + ":", 0) == 0)
                found.push_back(current);
            current.clear();
        } else {
            current += message[i];
        }
    }
    return found;
}

// Reads up to four neighbouring parts from first on: kind, amount, currency, days. Without a kind
// there is no limit and the default value goes back; after the kind each part may be missing and
// then keeps its default. An account's limit starts at part 0 of its element, a job's limit at
// part 2, after the code and the number of signatures.
CHBCIUPDLimit LimitOf(const std::vector<std::string>& parts, std::size_t first)
{
    CHBCIUPDLimit limit;
    if (parts.size() <= first || parts[first].empty())
        return limit;
    limit.present = true;
    limit.kind = parts[first][0];
    if (parts.size() > first + 1 && !parts[first + 1].empty())
        limit.amount = std::stod(parts[first + 1]);
    if (parts.size() > first + 2)
        limit.currency = CStr255_AC(parts[first + 2].c_str());
    if (parts.size() > first + 3 && !parts[first + 3].empty())
        limit.days = std::stoi(parts[first + 3]);
    return limit;
}

// The UPD of the recording: HIUPA's usage and every HIUPD (account
// connection, IBAN, customer id, kind, currency, names, product, limit,
// allowed jobs).
bool ReadRecordedUPD(CHBCIUPDDaten& daten)
{
    std::ifstream in(kRecording, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> hiupa = SegmentsOf(text.str(), "HIUPA");
    // The usage applies to the whole UPD, so there has to be exactly one such segment; none or
    // several make the recording unusable.
    if (hiupa.size() != 1)
        return false;
    daten.hasAllgemein = true;
    // Element 0 is the segment's head, so data elements count from 1. A segment that is too short
    // makes at() throw and does not lead to the false return.
    daten.updUsage = std::stoi(Split(hiupa[0], '+').at(3));
    for (const std::string& segment : SegmentsOf(text.str(), "HIUPD")) {
        const std::vector<std::string> de = Split(segment, '+');
        CHBCIUPDKontoDaten konto;
        const std::vector<std::string> ktv = Split(de.at(1), ':');
        konto.kontonummer = CStr255_AC(ktv.at(0).c_str());
        konto.unterkontomerkmal = CStr255_AC(ktv.at(1).c_str());
        konto.countryCode = std::stoi(ktv.at(2));
        konto.bankCode = CKreditinstitutsCode(ktv.at(3).c_str());
        konto.iban = CStr255_AC(de.at(2).c_str());
        konto.kundenID = CStr255_AC(de.at(3).c_str());
        // The flag keeps a missing kind apart from a number: hasKontoart is false for an empty
        // element, and kontoart is then just 0.
        konto.hasKontoart = !de.at(4).empty();
        konto.kontoart = konto.hasKontoart ? std::stoi(de.at(4)) : 0;
        konto.currency = CStr255_AC(de.at(5).c_str());
        konto.name1 = CStr255_AC(de.at(6).c_str());
        konto.name2 = CStr255_AC(de.at(7).c_str());
        konto.produktbezeichnung = CStr255_AC(de.at(8).c_str());
        konto.limit = LimitOf(Split(de.at(9), ':'), 0);
        // Everything from element 10 on is one allowed job each, so the number of jobs follows
        // from the length of the segment.
        for (std::size_t i = 10; i < de.size(); ++i) {
            const std::vector<std::string> job = Split(de[i], ':');
            CHBCIUPDErlaubterVorfall vorfall;
            vorfall.code = CStr255_AC(job.at(0).c_str());
            vorfall.minSignatures = job.size() > 1 && !job[1].empty() ? std::stoi(job[1]) : 0;
            vorfall.limit = LimitOf(job, 2);
            konto.erlaubteVorfaelle.push_back(vorfall);
        }
        daten.konten.push_back(konto);
    }
    // The tests address both accounts by their place, so any other number counts as a recording
    // that does not fit.
    return daten.konten.size() == 2;
}

// These must agree with the key used in Install and Stored, or the queries would find no entry.
const CStr255_AC kBank("20050550");
const CStr255_AC kUser("kunde");

// Gives each test an open kernel session and a fake store filled with the recorded UPD. Tests
// change the stored copy through Stored() and ask through the public queries, while recorded keeps
// the values as read for comparison.
class UPDQueries : public KernelSession {
protected:
    void SetUp() override
    {
        KernelSession::SetUp();
        // An absent recording skips the test and does not fail it; gtest then leaves out the test
        // body, so nothing runs on an empty store.
        if (!ReadRecordedUPD(recorded))
            GTEST_SKIP() << "recorded bank answer not found or not as expected: " << kRecording;
        ASSERT_EQ(Open(), 0);
        Install(recorded);
    }
    // The data are copied into the entry, so later changes in the store do not reach the source.
    // The key is country, bank code, user and HBCI version, while the queries take the version
    // first.
    void Install(const CHBCIUPDDaten& daten)
    {
        answer_test::FakeUPDStore::Entry& entry = upd.entries[{280, "20050550", "kunde", 300}];
        entry.daten = daten;
        entry.text = "UPD text of the access";
    }
    // Returns the data inside the store, so a change is seen by the next query. It needs the entry
    // that SetUp installed: after entries.clear() the index operator would make a new one without
    // data.
    CHBCIUPDDaten& Stored() { return *upd.entries[{280, "20050550", "kunde", 300}].daten; }

    // Asks for an account at the same bank as the access and without a sub-account mark. The flag
    // goes both ways: its value on entry is part of the question, and the call overwrites it.
    int32_t IsAllowed(const char* konto, const char* currency, const char* job, bool& flag,
                      HBCIKontoLimitRecord& limit)
    {
        return HBCIUPDIsJobAllowed(300, 280, kBank, kUser, 280, kBank, CStr255_AC(konto), CStr255_AC(""),
                                   CStr255_AC(currency), CStr255_AC(job), &flag, &limit);
    }

    answer_test::FakeUPDStore upd;
    CHBCIUPDDaten recorded;
};

struct AllowedCase {
    const char* name;
    int32_t usage;   // the UPD's usage indicator for the case
    const char* konto;
    const char* currency;
    const char* job;
    // On entry, whether the caller accepts a job that the UPD merely leave open; on return, true
    // when the answer rests on such an open case and not on a listed job.
    bool flagIn;
    int32_t expected;
    bool flagOut;
};

class JobAllowed : public UPDQueries, public ::testing::WithParamInterface<AllowedCase> {};

// The recording's UPD say 0 (unlisted jobs not allowed); no BPD are stored,
// so the bank's parameters know nothing and leave every job open.
TEST_P(JobAllowed, AnswersFromTheAccountsAllowedJobs)
{
    const AllowedCase& c = GetParam();
    Stored().updUsage = c.usage;
    bool flag = c.flagIn;
    HBCIKontoLimitRecord limit;
    // A value no limit has, so the blank checked below must come from the call; the record is
    // reset for refused jobs as well.
    limit.limitart = 'x';
    EXPECT_EQ(IsAllowed(c.konto, c.currency, c.job, flag, limit), c.expected);
    EXPECT_EQ(flag, c.flagOut);
    EXPECT_EQ(limit.limitart, ' ');
}

// The entry flag decides only in the last two cases: with usage 1 an unlisted job is answered 1
// when it is true and 0 when it is false. The returned flag also shows whether an account was
// matched: "0001000000000" gives false, so the listed job of account 1000000000 was found in spite
// of the leading zeros, while the same account asked in USD gives true, as for an unknown account.
INSTANTIATE_TEST_SUITE_P(
    KernelUPD, JobAllowed,
    ::testing::Values(
        AllowedCase{"ListedJob", 0, "XXXXXXXXXX", "EUR", "HKUEB", true, 1, false},
        AllowedCase{"ListedJobWithoutPermission", 0, "XXXXXXXXXX", "EUR", "HKUEB", false, 1, false},
        AllowedCase{"UnlistedJobUsage0", 0, "XXXXXXXXXX", "EUR", "HKXYZ", true, 0, false},
        AllowedCase{"JobNotListedForTheCashAccount", 0, "1000000000", "EUR", "HKUEB", true, 0, false},
        AllowedCase{"LeadingZerosMatch", 0, "0001000000000", "EUR", "HKSAL", true, 1, false},
        AllowedCase{"OtherCurrencyMatchesNoAccount", 0, "1000000000", "USD", "HKSAL", true, 1, true},
        AllowedCase{"UnknownAccount", 0, "4711", "EUR", "HKUEB", false, 1, true},
        AllowedCase{"UnlistedJobUsage1", 1, "XXXXXXXXXX", "EUR", "HKXYZ", true, 1, true},
        AllowedCase{"UnlistedJobUsage1WithoutPermission", 1, "XXXXXXXXXX", "EUR", "HKXYZ", false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UPDQueries, ALimitComesFromTheAllowedJobOrTheAccount)
{
    CHBCIUPDErlaubterVorfall& ueb = Stored().konten[0].erlaubteVorfaelle[5];
    // The place in the list depends on the recording, so it is confirmed before the limit is
    // written to it.
    ASSERT_EQ(ueb.code.View(), "HKUEB");
    ueb.limit = {true, 'E', 1500.5, CStr255_AC("EURO"), 7};
    // The account gets a different limit, so the values read back show which of the two was used:
    // the job's own comes first.
    Stored().konten[0].limit = {true, 'T', 99, CStr255_AC("EUR"), 0};
    bool flag = true;
    HBCIKontoLimitRecord limit;
    EXPECT_EQ(IsAllowed("XXXXXXXXXX", "EUR", "HKUEB", flag, limit), 1);
    EXPECT_FALSE(flag);
    EXPECT_EQ(limit.limitart, 'E');
    EXPECT_EQ(double{limit.betrag}, 1500.5);
    EXPECT_EQ(limit.waehrung.View(), "EUR"); // at most three characters
    EXPECT_EQ(int16_t{limit.tage}, 7);
    // An unlisted job that the UPD leave open takes the account's limit.
    Stored().updUsage = 1;
    // The call above turned the flag to false, and with usage 1 an unlisted job asked with false
    // would be answered 0.
    flag = true;
    EXPECT_EQ(IsAllowed("XXXXXXXXXX", "EUR", "HKXYZ", flag, limit), 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(limit.limitart, 'T');
    EXPECT_EQ(double{limit.betrag}, 99);
}

TEST_F(UPDQueries, WithoutUPDEveryJobRestsOnTheBanksParameters)
{
    upd.entries.clear();
    bool flag = false;
    HBCIKontoLimitRecord limit;
    // With no entry at all the job stays open even though the flag goes in as false, and the flag
    // comes back true.
    EXPECT_EQ(IsAllowed("XXXXXXXXXX", "EUR", "HKUEB", flag, limit), 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(HBCIUPDExists(300, 280, kBank, kUser), 0);
    // Set to -1 so that the 0 has to come from the call. A missing UPD is no error for the count,
    // while the search for an account answers -32511 and sets the index to 0.
    int16_t count = -1;
    EXPECT_EQ(HBCIUPDGetAccountCount(300, 280, kBank, kUser, &count), 0);
    EXPECT_EQ(count, 0);
    int16_t index = -1;
    EXPECT_EQ(HBCIUPDFindAccount(300, 280, kBank, kUser, 280, kBank, CStr255_AC("1000000000"), CStr255_AC(""),
                                 CStr255_AC("EUR"), 0, &index),
              -32511);
    EXPECT_EQ(index, 0);
}

struct RatingCase {
    const char* name;
    std::vector<const char*> jobs;
    bool hasAllgemein;
    int32_t usage;
    int32_t rating;
};

// RateUPDAccountByJobs works on the data it is given, so no session or store is needed here.
class Rating : public ::testing::TestWithParam<RatingCase> {};

TEST_P(Rating, TheFirstListedJobRatesTheAccount)
{
    const RatingCase& c = GetParam();
    CHBCIUPDDaten daten;
    daten.hasAllgemein = c.hasAllgemein;
    daten.updUsage = c.usage;
    CHBCIUPDKontoDaten konto;
    for (const char* job : c.jobs)
        konto.erlaubteVorfaelle.push_back({CStr255_AC(job), 1, {}});
    EXPECT_EQ(RateUPDAccountByJobs(konto, daten), c.rating);
}

// What counts is the function's own ranking, not the order in the account's list: HKKAZ stands
// before HKCCS, and the rating is still 13 and not 6. HKSAL with HKUEB gives 11, HKSAL alone 3.
// When no listed job has a rating, the general data decide: 2 with usage 1, 0 with usage 0, and 1
// when there are no general data.
INSTANTIATE_TEST_SUITE_P(KernelUPD, Rating,
                         ::testing::Values(RatingCase{"SaldoAndTransfer", {"HKSAL", "HKUEB"}, true, 0, 11},
                                           RatingCase{"SepaTransferFirst", {"HKKAZ", "HKCCS"}, true, 0, 13},
                                           RatingCase{"StatementsOnly", {"HKKAZ", "HKPAE"}, true, 0, 6},
                                           RatingCase{"BalanceOnly", {"HKSAL"}, true, 1, 3},
                                           RatingCase{"NoneUsageOpen", {"HKPAE"}, true, 1, 2},
                                           RatingCase{"NoneUsageClosed", {}, true, 0, 0},
                                           RatingCase{"NoneWithoutGeneralData", {}, false, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UPDQueries, ReadsTheRecordedAccountsAndTheirJobs)
{
    int16_t count = 0;
    ASSERT_EQ(HBCIUPDGetAccountCount(300, 280, kBank, kUser, &count), 0);
    EXPECT_EQ(count, 2);
    HBCIUPDKontoRecord record;
    // Accounts count from 1, so with two accounts 0 and 3 are the nearest wrong numbers.
    for (int16_t wrong : {0, 3, -1})
        EXPECT_EQ(HBCIUPDGetAccount(300, 280, kBank, kUser, wrong, &record), -32511) << wrong;
    ASSERT_EQ(HBCIUPDGetAccount(300, 280, kBank, kUser, 2, &record), 0);
    EXPECT_EQ(int32_t{record.updVerwendung}, 0);
    EXPECT_EQ(record.kontonummer.View(), "1000000000");
    EXPECT_EQ(int32_t{record.laenderkennzeichen}, 280);
    EXPECT_EQ(record.bankleitzahl.View(), "20050550");
    EXPECT_EQ(record.waehrung.View(), "EUR");
    EXPECT_EQ(record.name1.View(), "Muster, Alexander");
    EXPECT_EQ(record.produktbezeichnung.View(), "Cashkonto");
    EXPECT_EQ(int32_t{record.kontoart}, 6);
    EXPECT_EQ(int32_t{record.bewertung}, 13); // HKCCS
    EXPECT_EQ(record.limit.limitart, ' ');
    // The record carries the number of allowed jobs, not the list; the jobs are read one at a time
    // with HBCIUPDGetAccountJob.
    EXPECT_EQ(int16_t{record.erlaubteVorfaelle}, static_cast<int16_t>(recorded.konten[1].erlaubteVorfaelle.size()));

    // Texts longer than a field are cut to its maximum.
    Stored().konten[1].name1 = CStr255_AC("A holder name of more than twenty-seven characters");
    ASSERT_EQ(HBCIUPDGetAccount(300, 280, kBank, kUser, 2, &record), 0);
    // 27 characters remain, the last of them the blank after "than": the cut does not trim.
    EXPECT_EQ(record.name1.View(), "A holder name of more than ");

    HBCIErlaubterVorfallRecord job;
    // Account 1, job 6 is konten[0].erlaubteVorfaelle[5] in the store, because both numbers count
    // from 1 here.
    ASSERT_EQ(HBCIUPDGetAccountJob(300, 280, kBank, kUser, 1, 6, &job), 0);
    EXPECT_EQ(job.geschaeftsvorfall.View(), "HKUEB");
    EXPECT_EQ(int16_t{job.anzahlSignaturen}, 1);
    EXPECT_EQ(job.limit.limitart, ' ');
    EXPECT_EQ(HBCIUPDGetAccountJob(300, 280, kBank, kUser, 1, 0, &job), -32511);
    EXPECT_EQ(HBCIUPDGetAccountJob(300, 280, kBank, kUser, 3, 1, &job), -32511);
    EXPECT_EQ(HBCIUPDGetAccountJobByCode(300, 280, kBank, kUser, 2, CStr255_AC("HKSAL"), &job), 0);
    EXPECT_EQ(job.geschaeftsvorfall.View(), "HKSAL");
    // HKUEB is listed for account 1 but not for account 2; the search by code stays within the
    // account asked for.
    EXPECT_EQ(HBCIUPDGetAccountJobByCode(300, 280, kBank, kUser, 2, CStr255_AC("HKUEB"), &job), -32511);
}

struct FindCase {
    const char* name;
    std::vector<int32_t> kinds; // one account per entry, all with one number; 0: without a kind
    int32_t asked;
    int32_t expectedIndex; // 0: none found (-32511)
};

class FindAccount : public UPDQueries, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindAccount, TheBestScoringAccountWins)
{
    const FindCase& c = GetParam();
    std::vector<CHBCIUPDKontoDaten> konten;
    for (int32_t kind : c.kinds) {
        // Each account is a copy of the same recorded one, with equal number, currency and jobs,
        // so only the kind can make a difference.
        CHBCIUPDKontoDaten konto = recorded.konten[1];
        konto.hasKontoart = kind != 0;
        konto.kontoart = kind;
        konten.push_back(konto);
    }
    Stored().konten = konten;
    int16_t index = -1;
    const int32_t result = HBCIUPDFindAccount(300, 280, kBank, kUser, 280, kBank, CStr255_AC("1000000000"),
                                              CStr255_AC(""), CStr255_AC("EUR"), c.asked, &index);
    EXPECT_EQ(result, c.expectedIndex == 0 ? -32511 : 0);
    EXPECT_EQ(index, c.expectedIndex);
}

// With no kind asked, kind 1 at place 2 beats kind 10 at place 1, and of two equal accounts the
// first stays, so a later one has to be strictly better. An account without a kind is rated by its
// jobs and here beats kind 90, but it is no candidate once a kind is asked for. When nothing fits,
// the index is 0.
INSTANTIATE_TEST_SUITE_P(KernelUPD, FindAccount,
                         ::testing::Values(FindCase{"KindOneBeatsKindTen", {10, 1}, 0, 2},
                                           FindCase{"AskedKindOnly", {1, 10}, 10, 2},
                                           FindCase{"AskedKindMissing", {1, 10}, 5, 0},
                                           FindCase{"EqualScoresKeepTheFirst", {3, 3}, 0, 1},
                                           FindCase{"WithoutKindRatedByJobs", {0, 90}, 0, 1},
                                           FindCase{"WithoutKindSkippedWhenAKindIsAsked", {0}, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UPDQueries, TextCopiesReportTheWholeLength)
{
    const std::string text = "UPD text of the access";
    int32_t size = -1;
    // The filler shows which bytes the call has written.
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // A buffer size of 0 asks for the length alone: size becomes 22 and the buffer stays as it
    // was.
    ASSERT_EQ(HBCIUPDGetText(300, 280, kBank, kUser, buffer, 0, &size), 0);
    EXPECT_EQ(size, static_cast<int32_t>(text.size()));
    EXPECT_EQ(buffer[0], '#');
    ASSERT_EQ(HBCIUPDGetText(300, 280, kBank, kUser, buffer, 5, &size), 0);
    // Five bytes are copied and the sixth is still the filler, so no closing zero is added;
    // callers have to go by the size.
    EXPECT_EQ(std::string(buffer, 6), "UPD t#");
    EXPECT_EQ(HBCIUPDExists(300, 280, kBank, kUser), 1);
    EXPECT_EQ(HBCIBPDExists(300, 280, kBank), 0);
    bool supported = true;
    EXPECT_EQ(HBCIBPDSupportsVersion(280, kBank, 300, &supported), -32503);
    // No BPD are stored, and that leaves the job open, whereas the question about the version
    // above answers with an error.
    EXPECT_EQ(HBCIBPDSupportsJob(300, 280, kBank, CStr255_AC("HKUEB")), 1);
}

} // namespace

}  // namespace UHBCIKernelUPD_test
