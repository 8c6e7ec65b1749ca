// The kernel job of every bank access of a run: which accounts share one,
// how each kind of job is made and given its user, what a failure leaves,
// and that the accounts' uses are given back once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "AusfuehrungTestKonten.h"
#include "BridgeKernelSession.h"
#include "CStr255_AC.h"
#include "UHBCIJobsForReuse.h"

namespace bridge_jobs_test {

using ausfuehrungtest::CountedAccount;
using ausfuehrungtest::NewCountedAccount;
using ausfuehrungtest::ZugangWerte;

// Copies the Pascal string out into a std::string, so a recorded call keeps its text after the
// caller's buffer is gone and can be compared with plain literals.
std::string Text(const unsigned char* pascal) { return std::string(CStr255_AC(pascal).View()); }

// A kernel that hands out numbered job handles and records every call.
struct RecordingKernel {
    // One entry per user added, whichever kernel call added it. The kind tells the two calls
    // apart, and fields a PayPal user lacks stay empty, 0 or false.
    struct User {
        std::string kind, bank, user, kunde;
        int32_t country = 0;
        int16_t procedure = 0;
        bool signer = false;
    };
    std::vector<std::string> made; // "hbci 300 <address>", "paypal live", "paypal sandbox", "sepa"
    std::vector<User> users;
    // Returned by both calls that add a user. The call is recorded before it fails, so users grows
    // even when this is not 0.
    int32_t addUserResult = 0;
    bool noJob = false;
    // Handles are only compared, never dereferenced. Each call adds 0x10, so the first handle is
    // 0x1010 and no two calls of one kernel give the same one.
    uintptr_t next = 0x1000;

    CHBCIJob* Next()
    {
        next += 0x10;
        return noJob ? nullptr : reinterpret_cast<CHBCIJob*>(next);
    }
    // The entries capture this, so the recorder must outlive their installation. The fixture
    // therefore puts the previous kernel back in TearDown, before its members are destroyed.
    HBCIJobKernel Kernel()
    {
        HBCIJobKernel k;
        // The call is recorded before the handle is made, so a job refused through noJob still
        // shows up in made.
        k.jobCreate = [this](int32_t version, const unsigned char* address) {
            made.push_back("hbci " + std::to_string(version) + " " + Text(address));
            return Next();
        };
        k.newPayPalJob = [this](bool live) {
            made.push_back(live ? "paypal live" : "paypal sandbox");
            return Next();
        };
        k.newSepaFileJob = [this] {
            made.push_back("sepa");
            return Next();
        };
        // The job handle is ignored here: the tests see how many users were added and with which
        // values, but not to which job.
        k.jobAddUser = [this](CHBCIJob*, int32_t country, const unsigned char* bank, const unsigned char* user,
                              const unsigned char* kunde, int16_t procedure, bool signer) {
            users.push_back({"hbci", Text(bank), Text(user), Text(kunde), country, procedure, signer});
            return addUserResult;
        };
        k.addPayPalUser = [this](CHBCIJob*, const unsigned char* user, int16_t procedure) {
            users.push_back({"paypal", "", Text(user), "", 0, procedure, false});
            return addUserResult;
        };
        // The kernel's cancel code and its "unknown procedure" stand mapped.
        k.mapError = [](int32_t code) { return code == 400 ? -128 : code; };
        return k;
    }
};

class JobsForReuse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setter hands back the kernel installed before, which TearDown needs to undo the
        // exchange for later tests.
        fPrevious = SetHBCIJobKernel(fKernel.Kernel());
        fList = static_cast<THBCIJobsForReuseList*>(NewObjectOfClass(&THBCIJobsForReuseList::ClassRef()));
        fList->InitJobsForReuseList();
    }
    void TearDown() override
    {
        // The list goes first, because it may still hold uses of the accounts and gives them back
        // when freed. Only then are the accounts dropped, which must not happen while the list
        // refers to them.
        fList->Free();
        SetHBCIJobKernel(fPrevious);
        for (CountedAccount* account : fAccounts)
            account->Drop();
    }
    // The bank code given here belongs to the account itself. The one in z belongs to the bank
    // access, and the two may differ, as the signing user test relies on.
    CountedAccount* Account(const ZugangWerte& z, const std::string& number = "1234567", int32_t blz = 12030000)
    {
        fAccounts.push_back(NewCountedAccount(z, number, blz));
        return fAccounts.back();
    }
    // Asks the list for the account's job and checks the result code on the way. The handle starts
    // as null, and a wrong code is reported without ending the test.
    CHBCIJob* Job(CountedAccount* account, bool sepa, bool& reused, int32_t expected = 0)
    {
        CHBCIJob* job = nullptr;
        EXPECT_EQ(fList->GetJobForKonto(account, sepa, reused, job), expected);
        return job;
    }
    RecordingKernel fKernel;
    HBCIJobKernel fPrevious;
    THBCIJobsForReuseList* fList = nullptr;
    std::vector<CountedAccount*> fAccounts;
};

// The table varies six values of the access one at a time. The SEPA file mode, which also
// separates elements, is checked in a test of its own.
TEST_F(JobsForReuse, OneJobPerAccessAndASecondWhenAnyOfTheSevenFieldsDiffers)
{
    const ZugangWerte base;
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing. Each
        // one changes a fresh copy of base, so no change carries over to the next row.
        void (*change)(ZugangWerte&);
        bool shared;
    } cases[] = {
        {"all equal", [](ZugangWerte&) {}, true},
        {"HBCI version", [](ZugangWerte& z) { z.version = 220; }, false},
        {"address", [](ZugangWerte& z) { z.adresse = "https://banking.example/fints2"; }, false},
        {"address case", [](ZugangWerte& z) { z.adresse = "https://Banking.example/fints"; }, false},
        {"access bank code", [](ZugangWerte& z) { z.blz = 12030001; }, false},
        {"user id", [](ZugangWerte& z) { z.user = "kunde2"; }, false},
        {"user id case", [](ZugangWerte& z) { z.user = "Kunde1"; }, false},
        {"customer id", [](ZugangWerte& z) { z.kunde = "kunde1 "; }, false},
        {"procedure", [](ZugangWerte& z) { z.verfahren = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs an empty list. With the job of the row before still there, the first
        // account would find it by its equal access and reused would be true at once.
        fList->ReleaseAll();
        fKernel.made.clear();
        fKernel.users.clear();
        ZugangWerte other = base;
        c.change(other);
        // The second account of the same bank, another account number.
        CountedAccount* first = Account(base, "1111111");
        CountedAccount* second = Account(other, "2222222");
        // Starts as true, so the check for false below passes only if the list really writes the
        // flag.
        bool reused = true;
        CHBCIJob* a = Job(first, false, reused);
        EXPECT_FALSE(reused);
        CHBCIJob* b = Job(second, false, reused);
        EXPECT_EQ(reused, c.shared);
        EXPECT_EQ(a == b, c.shared);
        // With equal access the second account adds neither a job nor a user, so both counts stay
        // at 1. A single difference, even the trailing blank in the customer id, makes both 2.
        EXPECT_EQ(fKernel.made.size(), c.shared ? 1u : 2u);
        EXPECT_EQ(fKernel.users.size(), c.shared ? 1u : 2u);
    }
}

TEST_F(JobsForReuse, AnHBCIJobGetsTheAccessAsSigningUser)
{
    ZugangWerte z;
    // The access has bank code 10020030 while the account below is given 20040050. The user must
    // carry the first, so mixing the two up would show.
    z.blz = 10020030;
    z.user = "U-1";
    z.kunde = std::string(40, 'k');
    z.verfahren = 43;
    bool reused = false;
    ASSERT_NE(Job(Account(z, "555", 20040050), false, reused), nullptr);
    ASSERT_EQ(fKernel.made, (std::vector<std::string>{"hbci 300 https://banking.example/fints"}));
    ASSERT_EQ(fKernel.users.size(), 1u);
    const auto& user = fKernel.users[0];
    EXPECT_EQ(user.bank, "10020030");
    EXPECT_EQ(user.user, "U-1");
    // The kernel takes at most 31 characters of a customer id.
    EXPECT_EQ(user.kunde, std::string(31, 'k'));
    EXPECT_EQ(user.country, 280);
    EXPECT_EQ(user.procedure, 43);
    EXPECT_TRUE(user.signer);
}

TEST_F(JobsForReuse, SepaFileModeMakesOneJobPerAccountWithTheAccountAsUser)
{
    const ZugangWerte z;
    // Both accounts have the same access and bank code, so in HBCI mode they would share a job.
    // Here only their account numbers keep them apart.
    CountedAccount* first = Account(z, "1111111", 12030000);
    CountedAccount* second = Account(z, "2222222", 12030000);
    bool reused = true;
    CHBCIJob* a = Job(first, true, reused);
    EXPECT_FALSE(reused);
    CHBCIJob* b = Job(second, true, reused);
    EXPECT_FALSE(reused);
    EXPECT_NE(a, b);
    EXPECT_EQ(Job(first, true, reused), a);
    EXPECT_TRUE(reused);
    // Three requests were made but only two jobs, as the third one found the element of the first
    // account.
    EXPECT_EQ(fKernel.made, (std::vector<std::string>{"sepa", "sepa"}));
    ASSERT_EQ(fKernel.users.size(), 2u);
    // The account number serves as both user id and customer id, and the bank code is the
    // account's own. The user entries stand in the order of the requests.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& user = fKernel.users[i];
        const std::string number = i == 0 ? "1111111" : "2222222";
        EXPECT_EQ(user.bank, "12030000");
        EXPECT_EQ(user.user, number);
        EXPECT_EQ(user.kunde, number);
        EXPECT_EQ(user.procedure, kSepaDateiVerfahren);
        EXPECT_TRUE(user.signer);
    }
    // The same account in HBCI mode is another element.
    EXPECT_NE(Job(first, false, reused), a);
    EXPECT_FALSE(reused);
}

TEST_F(JobsForReuse, PayPalSandboxOnlyInExactCaseAndNeverASepaFileJob)
{
    // Only the exact text Sandbox selects the sandbox, and a different case, a trailing blank or
    // an empty address gives the live job. The two rows with sepa set show that PayPal wins over
    // the SEPA file mode.
    const struct {
        const char* address;
        bool sepa;
        const char* made;
    } cases[] = {
        {"Sandbox", false, "paypal sandbox"}, {"sandbox", false, "paypal live"}, {"SANDBOX", false, "paypal live"},
        {"Sandbox ", false, "paypal live"},   {"", false, "paypal live"},       {"Sandbox", true, "paypal sandbox"},
        {"live", true, "paypal live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.sepa ? " sepa" : ""));
        fList->ReleaseAll();
        fKernel.made.clear();
        fKernel.users.clear();
        ZugangWerte z;
        z.adresse = c.address;
        z.user = "shop@example.com";
        CountedAccount* account = Account(z);
        // These two flags make the account a PayPal one. They must be set before the job is
        // requested, because the list chooses the kind of job then.
        account->fPayPal = true;
        account->fHBCI = false;
        bool reused = true;
        ASSERT_NE(Job(account, c.sepa, reused), nullptr);
        EXPECT_EQ(fKernel.made, (std::vector<std::string>{c.made}));
        ASSERT_EQ(fKernel.users.size(), 1u);
        EXPECT_EQ(fKernel.users[0].kind, "paypal");
        EXPECT_EQ(fKernel.users[0].user, "shop@example.com");
        // Its element carries the mode it was asked in.
        EXPECT_NE(fList->FindJob(account, c.sepa), nullptr);
        EXPECT_EQ(fList->FindJob(account, !c.sepa), nullptr);
    }
}

TEST_F(JobsForReuse, AFailedUserOrMissingJobIsNotRemembered)
{
    const ZugangWerte z;
    CountedAccount* account = Account(z);
    bool reused = false;
    // A procedure the kernel does not know, and the user's cancel.
    for (const auto& [kernelCode, mapped] : {std::pair{-32502, -32502}, std::pair{400, -128}}) {
        SCOPED_TRACE(kernelCode);
        fKernel.addUserResult = kernelCode;
        // The caller gets the mapped code: 400 comes out as -128, while -32502 passes through
        // unchanged.
        Job(account, false, reused, mapped);
        EXPECT_EQ(fList->FindJob(account, false), nullptr);
        EXPECT_EQ(fList->GetSize(), 0);
        // The account may be retained only once its user was added. A retain on the failing path
        // would never be given back, as no element remembers it.
        EXPECT_EQ(account->fRetains, 0);
    }
    fKernel.addUserResult = 0;
    fKernel.noJob = true;
    // The two failed attempts above were recorded as users too, so the count is compared with its
    // state before the call and not with 0.
    const size_t usersBefore = fKernel.users.size();
    // The recorder's add call would return 0 here, so -32512 is the list's own answer to a null
    // handle.
    Job(account, false, reused, -32512);
    EXPECT_EQ(fKernel.users.size(), usersBefore) << "no user is added to a job never made";
    EXPECT_EQ(fList->GetSize(), 0);
    // Without an account nothing is found.
    EXPECT_EQ(fList->FindJob(nullptr, false), nullptr);
}

TEST_F(JobsForReuse, ReleaseAllGivesBackEachAccountOnceAndForgetsTheJobs)
{
    ZugangWerte z;
    CountedAccount* a = Account(z, "1");
    CountedAccount* b = Account(z, "2");
    z.user = "other";
    CountedAccount* c = Account(z, "3");
    bool reused = false;
    Job(a, false, reused);
    Job(b, false, reused); // reused: b is not remembered
    Job(c, false, reused);
    Job(a, true, reused);
    // Four requests leave three elements: a and c in HBCI mode and a once more in SEPA file mode.
    EXPECT_EQ(fList->GetSize(), 3);
    // The newest element stands first.
    EXPECT_EQ(fList->ElementAt(1).account, a);
    EXPECT_TRUE(fList->ElementAt(1).sepaDatei);
    EXPECT_EQ(fList->ElementAt(2).account, c);
    fList->ReleaseAll();
    EXPECT_EQ(fList->GetSize(), 0);
    // Account a stands in two elements, one per mode, and is retained once for each. Both uses
    // must come back, while b never became an element and stays at 0.
    EXPECT_EQ(a->fRetains, 2);
    EXPECT_EQ(a->fReleases, 2);
    EXPECT_EQ(b->fRetains, 0);
    EXPECT_EQ(b->fReleases, 0);
    EXPECT_EQ(c->fRetains, 1);
    EXPECT_EQ(c->fReleases, 1);
    EXPECT_EQ(fList->FindJob(a, false), nullptr);
    // A second release finds an empty list and must not give anything back again, so the count for
    // a stays at 2.
    fList->ReleaseAll();
    EXPECT_EQ(a->fReleases, 2);
}

// The kernel's own entries: the jobs it makes for the accounts of one access
// and of another, and a procedure it does not know.
TEST(JobsForReuseKernel, TheKernelGivesOneJobPerAccessAndRefusesAnUnknownProcedure)
{
    // The process id in the directory name keeps test processes running at the same time out of
    // each other's kernel data.
    const std::string root =
        (std::filesystem::temp_directory_path() / ("bridge-jobs-" + std::to_string(getpid()))).string();
    ASSERT_TRUE(bridgetest::StartBridgeKernel(root));
    const HBCIJobKernel previous = SetHBCIJobKernel(StandardHBCIJobKernel());
    auto* list = static_cast<THBCIJobsForReuseList*>(NewObjectOfClass(&THBCIJobsForReuseList::ClassRef()));
    list->InitJobsForReuseList();
    ZugangWerte z;
    z.verfahren = 40;
    ZugangWerte other = z;
    other.user = "kunde2";
    ZugangWerte unknown = z;
    unknown.user = "kunde3";
    unknown.verfahren = 255;
    // Accounts 1 and 2 share an access, 3 has another user id, and 4 has a user id of its own with
    // the procedure the kernel refuses.
    std::vector<CountedAccount*> accounts = {NewCountedAccount(z, "1"), NewCountedAccount(z, "2"),
                                             NewCountedAccount(other, "3"), NewCountedAccount(unknown, "4")};
    bool reused = false;
    CHBCIJob* jobs[3] = {};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->GetJobForKonto(accounts[size_t(i)], false, reused, jobs[i]), 0);
        EXPECT_NE(jobs[i], nullptr);
        // Only the second account, at index 1, finds a job already made, which is the one of the
        // first.
        EXPECT_EQ(reused, i == 1);
    }
    EXPECT_EQ(jobs[0], jobs[1]);
    EXPECT_NE(jobs[0], jobs[2]);
    CHBCIJob* refused = nullptr;
    EXPECT_EQ(list->GetJobForKonto(accounts[3], false, reused, refused), -32502);
    EXPECT_EQ(list->FindJob(accounts[3], false), nullptr);
    // Two elements remain, for accounts 1 and 3: account 2 shares the first, and the refused
    // account 4 left none.
    EXPECT_EQ(list->GetSize(), 2);
    // Freeing the list also gives back the uses it holds, so the counts are compared only
    // afterwards and come out equal for all four accounts.
    list->Free();
    for (CountedAccount* account : accounts) {
        EXPECT_EQ(account->fRetains, account->fReleases);
        account->Drop();
    }
    // The previous kernel is put back before the real one stops, so the standard entries are not
    // left installed over a stopped kernel.
    SetHBCIJobKernel(previous);
    bridgetest::StopBridgeKernel();
}

} // namespace bridge_jobs_test
