// The deletion run over a scripted kernel: which stock queries go out
// (merged per job, class and account), that the deletions take their
// answers and only then are queued and executed, and the runs that stop
// before anything is sent. Dated domestic transfers (HKTUL with its HKTUB
// query) serve as the deletions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedDeletionKernel.h"
#include "UHBCITerminTransfer.h"

namespace UHBCIDeletionWithBestandAbfrage_test {

using namespace orderstest;

namespace {

// A held transfer as the bank lists it (HITUB version 2).
std::string Held(const std::string& date, const std::string& id, const std::string& own = kOwn)
{
    return "HITUB:4:2:3+" + own + "::280:" + kBank + "+" + kPayee + "::280:" + kPayeeBank +
           "+MEIER++100,:EUR+51+000+MIETE+" + date + "+" + id + "'";
}

class DeletionRun : public OrdersTest {
protected:
    void TearDown() override
    {
        fKernel.reset();
        OrdersTest::TearDown();
    }

    void AllowDateRange(char flag)
    {
        AddParameter<CHBCIBPDBestandAbfrageEinzelTerminUeberweisung>(2).fZeitraumErlaubt.SetValue(
            static_cast<unsigned char>(flag));
    }

    CHBCIAuftragsJob& CreatedJob()
    {
        // Anonymous: the query job's access needs no security medium here.
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUserAnonym(kCountry, CKreditinstitutsCode(kBank), 10));
        return Kernel().NewCreatedJob(user.Get());
    }

    void AddDeletion(CHBCIJob& job, int32_t date, const std::string& id, const char* own = kOwn)
    {
        ASSERT_EQ(HBCIAddTerminUeberweisungLoeschung(&job, &fRef, S(own).Pascal(), kCountry, S(kBank).Pascal(),
                                                     nullptr, S(kPayee).Pascal(), kCountry,
                                                     S(kPayeeBank).Pascal(), S("MEIER").Pascal(), 100.0,
                                                     S("EUR").Pascal(), S("51").Pascal(), S("000").Pascal(),
                                                     S("MIETE").Pascal(), date, S(id).Pascal()),
                  0);
    }

    ScriptedDeletionKernel& Kernel()
    {
        if (!fKernel)
            fKernel = std::make_unique<ScriptedDeletionKernel>();
        return *fKernel;
    }

    std::unique_ptr<ScriptedDeletionKernel> fKernel;
    int fRef = 0;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Two deletions 5 and 20 days ahead share one query with the merged range;
// each then goes out with the id of its own held transfer.
TEST_F(DeletionRun, DeletionsOfOneAccountShareOneQueryWithTheMergedRange)
{
    AllowDateRange('J');
    CHBCIAuftragsJob& job = CreatedJob();
    CRefCountingPtr_AC<CHBCIUser> signer(new CHBCIUserAnonym(kCountry, CKreditinstitutsCode(kBank), 10));
    job.AddSigner(signer.Get());
    AddDeletion(job, Date(2027, 1, 20), "");
    AddDeletion(job, Date(2027, 1, 5), "");
    Kernel().answers["HKTUB"] = {Held("20270105", "ID-5"), Held("20270120", "ID-20")};

    EXPECT_EQ(RunDeletions(Kernel(), 3), 0);
    ASSERT_EQ(Kernel().queries.size(), 1U);
    EXPECT_TRUE(Contains(Kernel().queries[0], "+20270105+20270120")) << Kernel().queries[0];
    ASSERT_EQ(Kernel().sent.size(), 2U);
    EXPECT_TRUE(Contains(Kernel().sent[0], "+20270120+ID-20")) << Kernel().sent[0];
    EXPECT_TRUE(Contains(Kernel().sent[1], "+20270105+ID-5")) << Kernel().sent[1];
    EXPECT_EQ(Kernel().modes, (std::vector<int16_t>{3, 3}));
    EXPECT_EQ(Kernel().resets, 1);
    EXPECT_EQ(Kernel().newJobs, 1);
    EXPECT_EQ(Kernel().created.GetCount(), 0);
    // The query ran in a job like the deletions': same access and signers.
    ASSERT_EQ(Kernel().newJobAccesses.size(), 1U);
    EXPECT_EQ(Kernel().newJobAccesses[0].user, job.GetUser());
    EXPECT_EQ(Kernel().newJobAccesses[0].signers, std::vector<CHBCIUser*>{signer.Get()});
    EXPECT_EQ(Kernel().newJobAccesses[0].bankAddress, "bank.example");
}

TEST_F(DeletionRun, KnownIdsAtABankThatWantsNoOrderDataSkipTheQueryRun)
{
    CHBCIAuftragsJob& job = CreatedJob();
    AddDeletion(job, Date(2027, 1, 5), "ID-A");
    AddDeletion(job, Date(2027, 1, 20), "ID-B");

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    EXPECT_TRUE(Kernel().queries.empty());
    EXPECT_EQ(Kernel().newJobs, 0);
    EXPECT_EQ(Kernel().modes.size(), 1U);
    EXPECT_EQ(Kernel().sent.size(), 2U);
}

// Deletions of two accounts, and of two created jobs, each get a query of
// their own; the query jobs of both created jobs run in one execution.
TEST_F(DeletionRun, EveryJobAndAccountGetsItsOwnQuery)
{
    CHBCIAuftragsJob& first = CreatedJob();
    AddDeletion(first, Date(2027, 1, 5), "");
    AddDeletion(first, Date(2027, 1, 5), "", "7777777");
    CHBCIAuftragsJob& second = CreatedJob();
    AddDeletion(second, Date(2027, 1, 5), "");
    Kernel().answers["HKTUB"] = {Held("20270105", "ID-OWN"), Held("20270105", "ID-OTHER", "7777777")};

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    EXPECT_EQ(Kernel().newJobs, 2);
    EXPECT_EQ(Kernel().queries.size(), 3U);
    ASSERT_EQ(Kernel().sent.size(), 3U);
    EXPECT_TRUE(Contains(Kernel().sent[0], "ID-OWN"));
    EXPECT_TRUE(Contains(Kernel().sent[1], "ID-OTHER"));
    EXPECT_TRUE(Contains(Kernel().sent[2], "ID-OWN"));
}

TEST_F(DeletionRun, AnOrderThatIsNoDeletionStopsTheRunBeforeAnythingIsSent)
{
    CHBCIAuftragsJob& job = CreatedJob();
    AddDeletion(job, Date(2027, 1, 5), "");
    ASSERT_EQ(HBCIAddTerminUeberweisung(&job, &fRef, S(kOwn).Pascal(), kCountry, S(kBank).Pascal(), nullptr,
                                        S(kPayee).Pascal(), kCountry, S(kPayeeBank).Pascal(), S("MEIER").Pascal(),
                                        100.0, S("EUR").Pascal(), S("51").Pascal(), S("").Pascal(),
                                        S("MIETE").Pascal(), Date(2027, 1, 15)),
              0);

    EXPECT_EQ(RunDeletions(Kernel(), 0), 100);
    EXPECT_TRUE(Kernel().modes.empty());
    EXPECT_TRUE(Kernel().sent.empty());
    EXPECT_EQ(Kernel().created.GetCount(), 1);
}

TEST_F(DeletionRun, ABusyExecutionListIsRefused)
{
    CHBCIAuftragsJob& job = CreatedJob();
    AddDeletion(job, Date(2027, 1, 5), "");
    Kernel().queued.Add(new CHBCIAuftragsJob(300));

    EXPECT_EQ(RunDeletions(Kernel(), 0), kHBCIErrExecutionListBusy);
    EXPECT_EQ(Kernel().newJobs, 0);
    EXPECT_TRUE(Kernel().modes.empty());
    EXPECT_EQ(Kernel().created.GetCount(), 1);
}

TEST_F(DeletionRun, AFailedQueryRunReturnsItsCodeAndSendsNoDeletion)
{
    CHBCIAuftragsJob& job = CreatedJob();
    AddDeletion(job, Date(2027, 1, 5), "");
    Kernel().results = {9050};

    EXPECT_EQ(RunDeletions(Kernel(), 0), 9050);
    EXPECT_EQ(Kernel().modes.size(), 1U);
    EXPECT_TRUE(Kernel().sent.empty());
    EXPECT_EQ(Kernel().created.GetCount(), 1);
    EXPECT_EQ(Kernel().resets, 0);
}

// A query without an answer that fits leaves the deletion as it was built;
// the bank then decides.
TEST_F(DeletionRun, WithoutAFittingAnswerTheDeletionGoesOutAsBuilt)
{
    CHBCIAuftragsJob& job = CreatedJob();
    AddDeletion(job, Date(2027, 1, 5), "");
    Kernel().answers["HKTUB"] = {Held("20270301", "ID-MARCH")};

    EXPECT_EQ(RunDeletions(Kernel(), 0), 0);
    ASSERT_EQ(Kernel().sent.size(), 1U);
    EXPECT_FALSE(Contains(Kernel().sent[0], "ID-MARCH"));
}

TEST_F(DeletionRun, TheEntryWithoutAKernelSession)
{
    EXPECT_EQ(HBCIDeleteWithBestandAbfrage(0), -32516);
}

} // namespace

}  // namespace UHBCIDeletionWithBestandAbfrage_test
