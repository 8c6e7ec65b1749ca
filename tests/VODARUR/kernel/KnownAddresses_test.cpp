// Known bank addresses: a job whose address the user has not seen for the
// bank access leads to one question; accepted addresses are remembered in
// the key-alias list, refused ones are replaced by the bank's published
// address, and a bank that publishes a new address starts a new list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCIInternKnownInternetAddressCenter.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIKeyAliasAccess.h"
#include "KernelTestSession.h"
#include "UHBCIKernel.h"

namespace KnownAddresses_test {

namespace {

using kernel_test::CountKind;
using kernel_test::KernelSession;

// Adds bank accesses to jobs in an open kernel session and checks what becomes of each job's
// address and how often the user is asked. The tests go through AddressAfterAddUser, which creates
// a job, adds the access and reads the address back. MemoryAliases supplies and keeps the
// remembered lists, ReadPublished takes the bank's address from the segment that Publish put into
// the bank parameter store, and the answer to question 46 plays the user. Store, reader and alias
// access are shared by the whole process, so whatever a test installs has to be taken out again.
constexpr int32_t kAddressQuestion = 46;
const CKreditinstitutsCode kBank("12030000");

// Key-alias entries in memory: payloads by access and kind.
class MemoryAliases : public CHBCIKeyAliasAccess {
public:
    using Key = std::tuple<int32_t, std::string, std::string, int32_t>;
    // Installs itself and keeps the access that was there before; the destructor puts that one
    // back. Nested instances must therefore end in reverse order of their creation.
    MemoryAliases() : fPrevious(SetHBCIKeyAliasAccess(this)) {}
    ~MemoryAliases() override { SetHBCIKeyAliasAccess(fPrevious); }
    bool FindPayload(int32_t country, const CKreditinstitutsCode& bank, const CStr255_AC& user, int32_t kind,
                     std::vector<uint8_t>& payload) const override
    {
        // The key order is country, bank, user, kind, the same as in StorePayload and in the
        // literal keys of the tests, such as {280, "12030000", "kunde", 81}.
        const auto it = entries.find({country, std::string(bank.View()), std::string(user.View()), kind});
        // Without an entry the caller's payload stays as it was; only the result tells that
        // nothing was found.
        if (it == entries.end())
            return false;
        payload = it->second;
        return true;
    }
    void StorePayload(int32_t country, const CKreditinstitutsCode& bank, const CStr255_AC& user, int32_t kind,
                      std::span<const uint8_t> payload) override
    {
        // Creates the entry when the key is new and otherwise replaces its whole payload, so a
        // list that is stored again does not grow out of the old bytes.
        entries[{country, std::string(bank.View()), std::string(user.View()), kind}].assign(payload.begin(),
                                                                                          payload.end());
    }
    bool HasAliasForProcedure(int32_t, const CKreditinstitutsCode&, const CStr255_AC&, int32_t) const override
    {
        // No procedure has an alias here; the tests look at stored payloads only.
        return false;
    }
    void RemoveAliasForProcedure(int32_t, const CKreditinstitutsCode&, const CStr255_AC&, int32_t) override {}
    std::map<Key, std::vector<uint8_t>> entries;

private:
    CHBCIKeyAliasAccess* fPrevious;
};

// A HIKOM segment that carries its two addresses as plain strings. The kernel sees only the base
// class, and ReadPublished casts back to reach them.
class PublishedAddresses : public CHBCIBPDSegment {
public:
    PublishedAddresses(std::string tcp, std::string https)
        : CHBCIBPDSegment(nullptr, HBCISyntax::kSegmentEnd, 1, "HIKOM", 4, 0), fTCP(std::move(tcp)),
          fHTTPS(std::move(https))
    {
    }
    // Copies the full type. A clone of the base alone would fail the cast in ReadPublished and
    // look like a bank without an address.
    CHBCISegment* Clone() const override { return new PublishedAddresses(*this); }
    std::string fTCP;
    std::string fHTTPS;
};

// Installed as the kernel's address reader. Any service other than HTTPS gets the TCP address, and
// a segment of another type gives an empty one.
CStr255_AC ReadPublished(const CHBCIBPDSegment& segment, int32_t service)
{
    const auto* published = dynamic_cast<const PublishedAddresses*>(&segment);
    if (published == nullptr)
        return CStr255_AC();
    return CStr255_AC((service == HBCIKommunikationsDienst::kHTTPS ? published->fHTTPS : published->fTCP).c_str());
}

class KnownAddresses : public KernelSession {
protected:
    void SetUp() override
    {
        KernelSession::SetUp();
        ASSERT_EQ(Open(), 0);
        fPreviousReader = SetKommunikationsAdresseReader(&ReadPublished);
        Publish("hbci.bank.example", "https://bank.example/");
        // The answer reads accept and hostAnswer when the question comes, so a test can set them
        // after SetUp.
        kernel_test::gAnswers[kAddressQuestion] = [this](HBCICallbackRecord* record) {
            ++questions;
            // The address is a Pascal string: byte 0 holds the length and the text starts at byte
            // 1. The resize then cuts the copy to the counted length.
            lastOld = reinterpret_cast<const char*>(record->addressChanged.oldAddress + 1);
            lastOld.resize(record->addressChanged.oldAddress[0]);
            // useOld tells whether the job keeps its address, while result reports whether the
            // question itself went well. A nonzero result ends adding the access whatever useOld
            // says.
            record->addressChanged.useOld = accept ? 1 : 0;
            record->result = hostAnswer;
        };
    }
    void TearDown() override
    {
        // The store is a singleton, so an entry left behind would give the next test a published
        // address.
        CHBCIBPDListElementList::GetInstance().RemoveBank(280, kBank, 300);
        SetKommunikationsAdresseReader(fPreviousReader);
        KernelSession::TearDown();
    }
    // Called again within a test, this puts a new segment in place of the old one, as when a bank
    // moves. FindBank's result is used at once, so the entry for version 300 must exist by then.
    void Publish(const char* tcp, const char* https)
    {
        CHBCIBPDListElementList& store = CHBCIBPDListElementList::GetInstance();
        store.SetHBCIVersionInUse(280, kBank, 300, 300);
        CRefCountingPtr_AC<PublishedAddresses> hikom(new PublishedAddresses(tcp, https));
        store.FindBank(280, kBank, 300)->SetKommunikation(hikom.Get());
    }
    // The job's address after its bank access was added, and the entry's result.
    std::string AddressAfterAddUser(const char* address, int16_t procedure, int32_t* result = nullptr)
    {
        CHBCIJob* job = HBCIJobCreate(300, CStr255_AC(address));
        const int32_t added = HBCIJobAddUser(job, 280, CStr255_AC("12030000"), CStr255_AC("kunde"), CStr255_AC(""),
                                             procedure, true);
        // A caller that does not ask for the result expects success, so an unexpected refusal
        // shows up in each such test.
        if (result != nullptr)
            *result = added;
        else
            EXPECT_EQ(added, 0);
        // The text is copied into a string before the job is deleted.
        const std::string after(job->GetBankAddress().View());
        HBCIJobDelete(job);
        return after;
    }

    // Being a member, it is installed before SetUp opens the kernel and removed after TearDown.
    MemoryAliases aliases;
    HBCIKommunikationsAdresseReader fPreviousReader = nullptr;
    int questions = 0;
    // False by default, so a test that does not set it plays a user who refuses.
    bool accept = false;
    int32_t hostAnswer = 0;
    std::string lastOld;
};

// The procedure decides which published address counts: the cases with 32 are compared with the
// HTTPS one, those with 10 with the TCP one.
struct SameServerCase {
    const char* name;
    const char* address;
    int16_t procedure;
    bool asked;
};

class SameServer : public KnownAddresses, public ::testing::WithParamInterface<SameServerCase> {};

TEST_P(SameServer, OnlyAnotherServerIsAskedFor)
{
    const SameServerCase& c = GetParam();
    // With every question accepted the job keeps its address in all cases, so only the number of
    // questions tells a known server from a foreign one.
    accept = true;
    EXPECT_EQ(AddressAfterAddUser(c.address, c.procedure), c.address); // accepted or kept
    EXPECT_EQ(questions, c.asked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    KnownAddressCases, SameServer,
    ::testing::Values(SameServerCase{"Published", "https://bank.example/", 32, false},
                      SameServerCase{"HostCaseDefaultPortTrailingSlash", "https://BANK.Example:443", 32, false},
                      SameServerCase{"OtherHost", "https://evil.example/fints", 32, true},
                      SameServerCase{"OtherPort", "https://bank.example:8443/", 32, true},
                      SameServerCase{"TCPPublished", "hbci.bank.example", 10, false},
                      SameServerCase{"TCPDefaultPort", "HBCI.bank.example:3000", 10, false},
                      SameServerCase{"TCPOtherHost", "hbci.other.example", 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KnownAddresses, AnAcceptedAddressIsRememberedAndNotAskedAgain)
{
    accept = true;
    EXPECT_EQ(AddressAfterAddUser("https://new.bank.example/", 32), "https://new.bank.example/");
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(lastOld, "https://new.bank.example/");
    EXPECT_EQ(aliases.entries.count({280, "12030000", "kunde", 81}), 1U);
    // Without its slash the address still matches the remembered one, and the job keeps its own
    // spelling.
    EXPECT_EQ(AddressAfterAddUser("https://new.bank.example", 32), "https://new.bank.example");
    EXPECT_EQ(questions, 1);
    const CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> stored =
        CHBCIInternKnownInternetAddressCenter::GetInstance().Load(*registry.media[32].Get());
    ASSERT_NE(stored.Get(), nullptr);
    // Addresses count from 1. The published one comes first and the accepted one is appended.
    ASSERT_EQ(stored->GetAddressCount(), 2);
    EXPECT_EQ(stored->GetAddressAt(1).View(), "https://bank.example/");
    EXPECT_EQ(stored->GetAddressAt(2).View(), "https://new.bank.example/");

    // The bank publishes another address: the list starts anew and the
    // address accepted before is asked for again.
    Publish("hbci.bank.example", "https://moved.bank.example/fints");
    EXPECT_EQ(AddressAfterAddUser("https://new.bank.example/", 32), "https://new.bank.example/");
    EXPECT_EQ(questions, 2);
}

TEST_F(KnownAddresses, ARefusedAddressIsReplacedByThePublishedOne)
{
    EXPECT_EQ(AddressAfterAddUser("https://evil.example/fints", 32), "https://bank.example/");
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(lastOld, "https://evil.example/fints");
    // A refusal is not remembered: the same address leads to a second question.
    EXPECT_EQ(AddressAfterAddUser("https://evil.example/fints", 32), "https://bank.example/");
    EXPECT_EQ(questions, 2);
}

TEST_F(KnownAddresses, TheHostsFailureEndsAddingTheAccess)
{
    hostAnswer = 400;
    int32_t result = 0;
    // Passing &result switches off the expectation of 0 in AddressAfterAddUser, since the host's
    // 400 must come back unchanged.
    AddressAfterAddUser("https://evil.example/fints", 32, &result);
    EXPECT_EQ(result, 400);
}

TEST_F(KnownAddresses, WithoutBankParametersNothingIsAsked)
{
    // Takes away what SetUp published. With nothing to compare against, the foreign address stays,
    // and no list is stored either.
    CHBCIBPDListElementList::GetInstance().RemoveBank(280, kBank, 300);
    EXPECT_EQ(AddressAfterAddUser("https://evil.example/fints", 32), "https://evil.example/fints");
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(aliases.entries.empty());
}

TEST_F(KnownAddresses, AnUnreadableStoredListIsMadeAnew)
{
    // The stored bytes break off after "IURLS:1". The new list then holds just the published
    // address, which is also the job's, so there is no question.
    aliases.entries[{280, "12030000", "kunde", 81}] = {'I', 'U', 'R', 'L', 'S', ':', '1'};
    EXPECT_EQ(AddressAfterAddUser("https://bank.example/", 32), "https://bank.example/");
    EXPECT_EQ(questions, 0);
    const CRefCountingPtr_AC<CHBCIInternKnownInternetAddressSegment> stored =
        CHBCIInternKnownInternetAddressCenter::GetInstance().Load(*registry.media[32].Get());
    ASSERT_NE(stored.Get(), nullptr);
    EXPECT_EQ(stored->GetAddressCount(), 1);
}

} // namespace

}  // namespace KnownAddresses_test
