/*
 * Exercises HBCI user objects, named and anonymous, against a fake registry and fake security
 * media. The fixture installs the registry as the global instance, and a user asks it for a medium
 * when told to attach one. From then on the user holds its own reference, which the tests follow
 * through the reference counts. Calls made before the first attach have defined answers too, and
 * these differ between the two kinds of user.
 */
#include "CHBCIUser.h"

#include <gtest/gtest.h>

#include <string>

#include "CException_AC.h"

namespace CHBCIUser_test {

namespace {

// Gives out a fixed system ID and counts the resets, so a test can tell which medium answered and
// how often a job end reached it.
class FakeMedium : public CHBCIInternSicherheitsMedium {
public:
    explicit FakeMedium(const char* systemID) : fSystemID(systemID) {}
    CStr255_AC GetKundenSystemID() override { return fSystemID; }
    void ResetSessionState() override { ++fJobEnds; }

    CStr255_AC fSystemID;
    int fJobEnds = 0;
};

// Hands out the medium it holds (keeping its own reference, as the real
// registry does), nothing, or a failure.
class FakeRegistry : public CHBCIInternSicherheitsMedienList {
public:
    CHBCIInternSicherheitsMedium* FindSicherheitsMediumForUser(const CHBCIUser& user, int32_t version) override
    {
        // The arguments are recorded before the failure is thrown, so they show the latest request
        // even when it fails.
        fLastProcedure = user.GetSecurityProcedure();
        fLastVersion = version;
        if (fFailure != 0)
            ThrowACError(fFailure);
        // Hands out a bare pointer while fMedium keeps its reference. A user that wants to keep
        // the medium must take a reference of its own.
        return fMedium.Get();
    }

    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fMedium;
    int32_t fFailure = 0;
    int32_t fLastProcedure = -1;
    int32_t fLastVersion = -1;
};

class HBCIUserTest : public ::testing::Test {
protected:
    // The instance pointer is global and fRegistry lives only as long as one test, so TearDown
    // must clear it or the next lookup would use a destroyed object.
    void SetUp() override { CHBCIInternSicherheitsMedienList::SetInstance(&fRegistry); }
    void TearDown() override { CHBCIInternSicherheitsMedienList::SetInstance(nullptr); }

    FakeRegistry fRegistry;
};

// Returns 0 when the action does not throw, so an expected code must be non-zero to prove a
// failure. Exceptions of other types pass through and fail the test.
int32_t ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

TEST_F(HBCIUserTest, IdentificationsAreStoredAndTheCustomerDefaultsToTheUser)
{
    // A user ID of 40 characters is kept whole, but the customer ID derived from it is cut to 31.
    const std::string longUser(40, 'U');
    CHBCIUser user(280, CKreditinstitutsCode("123 456 78"), CStr255_AC(std::string_view(longUser)), CStr255_AC(), 33);
    EXPECT_EQ(std::string(user.GetKundenID().View()), std::string(31, 'U'));
    EXPECT_EQ(std::string(user.GetUserID().View()), longUser);
    EXPECT_EQ(user.GetBankCode(), CKreditinstitutsCode("12345678"));
    EXPECT_EQ(user.GetCountryCode(), 280);
    EXPECT_FALSE(user.IsAnonym());

    CHBCIUser withCustomer(280, CKreditinstitutsCode("10020030"), CStr255_AC("user"), CStr255_AC("customer"), 10);
    EXPECT_EQ(std::string(withCustomer.GetKundenID().View()), "customer");

    CHBCIUserAnonym anonym(280, CKreditinstitutsCode("10020030"), 0);
    EXPECT_TRUE(anonym.IsAnonym());
    EXPECT_EQ(std::string(anonym.GetUserID().View()), "999999999999999999999999999999");
    EXPECT_EQ(std::string(anonym.GetKundenID().View()), "9999999999");
}

TEST_F(HBCIUserTest, ProcedureClasses)
{
    // The codes fall into three classes: neither property, both, or a system ID without RDH. Close
    // neighbours are listed on purpose: 203 and 205 are RDH while 204 is not, and 101 needs a
    // system ID while 100 and 102 do not.
    struct Case {
        uint16_t procedure;
        bool needsSystemID;
        bool rdh;
    } cases[] = {
        {1, false, false},    {100, false, false},  {102, false, false}, {10, true, true},   {11, true, true},
        {20, true, true},     {150, true, true},    {152, true, true},   {160, true, true},  {170, true, true},
        {203, true, true},    {205, true, true},    {209, true, true},   {227, true, true},  {229, true, true},
        {204, true, false},   {228, true, false},   {32, true, false},   {43, true, false},  {5000, true, false},
        {6000, true, false},  {0, true, false},     {101, true, false},  {65535, true, false},
    };
    for (const Case& c : cases) {
        CHBCIUser user(280, CKreditinstitutsCode("10020030"), CStr255_AC("u"), CStr255_AC(), c.procedure);
        EXPECT_EQ(user.NeedsKundenSystemID(), c.needsSystemID) << c.procedure;
        EXPECT_EQ(user.IsRDHProcedure(), c.rdh) << c.procedure;
    }
}

TEST_F(HBCIUserTest, AttachingHoldsOneReferenceAndReplacesTheMedium)
{
    // The bare pointer holds no reference. Assigning it to the registry takes the first one, so
    // the count is 1 before the user attaches.
    auto* first = new FakeMedium("SYS1");
    fRegistry.fMedium = first;
    {
        CRefCountingPtr_AC<CHBCIUser> user(new CHBCIUser(280, CKreditinstitutsCode("10020030"), CStr255_AC("u"),
                                                         CStr255_AC(), 209));
        // Before a medium is attached the system ID reads "0" and the reset does nothing, but
        // asking for the medium itself throws.
        EXPECT_EQ(std::string(user->GetKundenSystemID().View()), "0");
        user->ResetMediumAfterJob();
        EXPECT_EQ(ErrorOf([&] { user->GetSicherheitsMedium(); }), kHBCIErrNoSicherheitsMedium);

        user->AttachSicherheitsMedium(300);
        EXPECT_EQ(fRegistry.fLastVersion, 300);
        EXPECT_EQ(fRegistry.fLastProcedure, 209);
        EXPECT_EQ(first->GetRefCount(), 2);
        // Attaching the same medium again must not add a reference: the count stays at 2, one for
        // the registry and one for the user.
        user->AttachSicherheitsMedium(0);
        EXPECT_EQ(first->GetRefCount(), 2);
        EXPECT_EQ(user->GetSicherheitsMedium(), first);
        EXPECT_EQ(std::string(user->GetKundenSystemID().View()), "SYS1");
        user->ResetMediumAfterJob();
        EXPECT_EQ(first->fJobEnds, 1);

        // Failures of the registry leave the attached medium in place.
        fRegistry.fFailure = -32502;
        EXPECT_EQ(ErrorOf([&] { user->AttachSicherheitsMedium(300); }), -32502);
        EXPECT_EQ(user->GetSicherheitsMedium(), first);
        fRegistry.fFailure = 0;

        // No medium: -32500, the old one stays.
        fRegistry.fMedium = nullptr;
        EXPECT_EQ(first->GetRefCount(), 1);
        EXPECT_EQ(ErrorOf([&] { user->AttachSicherheitsMedium(300); }), kHBCIErrNoSicherheitsMedium);
        EXPECT_EQ(user->GetSicherheitsMedium(), first);

        // A different medium replaces it and the old reference goes.
        auto* second = new FakeMedium("SYS2");
        fRegistry.fMedium = second;
        // The registry has already let go of the first medium, so the user holds its last
        // reference. Without this extra one the replacement would destroy it and the count check
        // below would read freed memory.
        CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> keepFirst(first);
        user->AttachSicherheitsMedium(300);
        EXPECT_EQ(first->GetRefCount(), 1);
        EXPECT_EQ(second->GetRefCount(), 2);
        EXPECT_EQ(user->GetSicherheitsMedium(), second);
    }
    // The user's reference went with the user.
    EXPECT_EQ(fRegistry.fMedium->GetRefCount(), 1);
}

TEST_F(HBCIUserTest, WithoutRegistryThereIsNoMedium)
{
    // Undoes what SetUp installed; TearDown then merely sets null again.
    CHBCIInternSicherheitsMedienList::SetInstance(nullptr);
    CHBCIUser user(280, CKreditinstitutsCode("10020030"), CStr255_AC("u"), CStr255_AC(), 33);
    EXPECT_EQ(ErrorOf([&] { user.AttachSicherheitsMedium(0); }), kHBCIErrNoSicherheitsMedium);
}

TEST_F(HBCIUserTest, AnonymousUserAnswersWithoutMediumQuietly)
{
    CHBCIUserAnonym anonym(280, CKreditinstitutsCode("10020030"), 0);
    // Where a named user throws, the anonymous one returns null, so its callers must check the
    // pointer.
    EXPECT_EQ(anonym.GetSicherheitsMedium(), nullptr);
    EXPECT_EQ(std::string(anonym.GetKundenSystemID().View()), "0");
    auto* medium = new FakeMedium("SYS");
    fRegistry.fMedium = medium;
    anonym.AttachSicherheitsMedium(0);
    EXPECT_EQ(anonym.GetSicherheitsMedium(), medium);
}

} // namespace

}  // namespace CHBCIUser_test
