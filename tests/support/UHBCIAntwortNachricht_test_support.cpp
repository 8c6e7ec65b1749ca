/*
 * Gives tests answer segments under codes of their choice and a fixture that reads wire messages
 * as the reply to an order. A code passed to RegisterTestAnswer takes a slot, and the slot's
 * factory enters the kernel's segment registry through RegisterTestSegment, which also notes it
 * for later removal. The fixture starts the kernel wiring and registers a basic set of codes; a
 * test then calls MakeOrderMessage before ReadAnswer, because the answer object is created by the
 * order. Slots last as long as the program, registrations only until RemoveTestRegistrations.
 */
#include "UHBCIAntwortNachricht_test_support.h"

#include <array>
#include <deque>
#include <mutex>
#include <utility>

namespace answer_test {

namespace {

// The registry takes plain factories, so every registered code gets a
// factory of its own that knows its slot.
constexpr std::size_t kMaxTestCodes = 1024;
std::deque<std::string>& InternedCodes()
{
    // A deque, because push_back leaves its existing strings in place: gSlotCodes and the registry
    // keep pointers into them.
    static std::deque<std::string> codes;
    return codes;
}
std::array<const char*, kMaxTestCodes> gSlotCodes{};

template <std::size_t I>
CHBCISegment* MakeTestAnswer(int32_t segmentVersion, CHBCIElement* parent)
{
    return new TestAnswer(gSlotCodes[I], segmentVersion, parent);
}

template <std::size_t... I>
constexpr std::array<HBCISegmentFactory, sizeof...(I)> MakeFactories(std::index_sequence<I...>)
{
    return {&MakeTestAnswer<I>...};
}
constexpr auto kFactories = MakeFactories(std::make_index_sequence<kMaxTestCodes>{});

struct TestRegistration {
    std::string code;
    int32_t segmentVersion;
    HBCISegmentFactory factory;
};
std::vector<TestRegistration>& TestRegistrations()
{
    static std::vector<TestRegistration> registrations;
    return registrations;
}

bool IsRegistered(const char* code, int32_t segmentVersion)
{
    CHBCISegmentRegistration::Iterator registrations(code, true);
    while (const CHBCISegmentRegistration* registration = registrations.Next()) {
        if (registration->segmentVersion == segmentVersion)
            return true;
    }
    return false;
}

} // namespace

// A code and version already registered keep their present factory. Such an entry is not noted
// here either, so the clean-up leaves it alone.
void RegisterTestSegment(const char* code, int32_t segmentVersion, HBCISegmentFactory factory)
{
    if (IsRegistered(code, segmentVersion))
        return;
    RegisterSegment(code, segmentVersion, 201, factory);
    TestRegistrations().push_back({code, segmentVersion, factory});
}

void RemoveTestRegistrations()
{
    CHBCIRegisteredSegments& registry = CHBCIRegisteredSegments::Get();
    for (const TestRegistration& mine : TestRegistrations()) {
        // Counts down from the end of the 1-based list, so a removal shifts only entries already
        // looked at.
        for (int32_t i = registry.GetCount(); i >= 1; --i) {
            const CHBCISegmentRegistration* entry = registry.At(i);
            if (entry->factory == mine.factory && entry->segmentVersion == mine.segmentVersion &&
                mine.code == entry->segmentCode)
                registry.RemoveElementsAt(i, 1);
        }
    }
    TestRegistrations().clear();
}

void RegisterTestAnswer(const std::string& code, int32_t segmentVersion)
{
    // A known code gets its old slot back, also for another version or after the registrations
    // were removed, so the limit counts distinct codes over the whole program.
    std::deque<std::string>& codes = InternedCodes();
    std::size_t slot = 0;
    while (slot < codes.size() && codes[slot] != code)
        ++slot;
    if (slot == codes.size()) {
        ASSERT_LT(slot, kMaxTestCodes) << "too many test answer codes";
        codes.push_back(code);
        gSlotCodes[slot] = codes.back().c_str();
    }
    RegisterTestSegment(gSlotCodes[slot], segmentVersion, kFactories[slot]);
}

std::string WrapMessage(const std::string& body, int32_t endNumber, int32_t hbciVersion)
{
    const std::string headVersion = hbciVersion >= 220 ? "3" : "2";
    const std::string end = "HNHBS:" + std::to_string(endNumber) + ":1+1'";
    auto head = [&](std::size_t size) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%012zu", size);
        return "HNHBK:1:" + headVersion + "+" + digits + "+" + std::to_string(hbciVersion) + "+0+1'";
    };
    // The size field is always padded to 12 digits, so a head made with 0 is as long as the final
    // one. With an empty body, end number 2 and version 300, 31 + 0 + 12 gives 000000000043.
    const std::size_t size = head(0).size() + body.size() + end.size();
    return head(size) + body + end;
}

void AnswerTestBase::SetUp()
{
    AllocateElementReadBuffer(kElementReadBufferCapacity);
    // The core alone: the stand-in answers take codes that the upper layers
    // would register first.
    HBCIKernelHooks hooks;
    FakeHBCIHost::Install(&host);
    hooks.hostProcedure = &FakeHBCIHost::Procedure;
    ASSERT_TRUE(StartHBCIKernelWiring(hooks)) << "the kernel's wiring was already started";
    for (const char* code : {"HIUEB", "HITAN", "HIKAZ", "HIQTG", "HISAL"})
        RegisterTestAnswer(code, 1);
    medium = new TestMedium;
}

void AnswerTestBase::TearDown()
{
    // The order was built on a raw pointer to the job, so it goes first.
    order.reset();
    job.reset();
    RemoveTestRegistrations();
    StopHBCIKernelWiring();
    FakeHBCIHost::Install(nullptr);
    FreeElementReadBuffer();
}

// Procedure 0 leaves the job without a user. Segments are numbered only once all are added.
void AnswerTestBase::MakeOrderMessage(std::vector<CHBCISegment*> orders, uint16_t procedure, bool encrypt)
{
    order.reset();
    job = std::make_unique<TestJob>(encrypt);
    if (procedure != 0) {
        CRefCountingPtr_AC<CHBCIUser> user(new TestUser(procedure, medium.Get()));
        job->SetUser(user.Get());
    }
    order = std::make_unique<TestOrderMessage>(300, job.get());
    order->GetKopf()->SetDialogID(CStr255_AC("0"));
    for (CHBCISegment* segment : orders)
        order->AddSegment(segment, true);
    order->NumberSegments(0);
    order->SetState(HBCINachrichtState::kWritten);
}

CHBCIAntwortNachricht& AnswerTestBase::ReadAnswer(const std::string& wire)
{
    CHBCIAntwortNachricht* answer = order->CreateAntwortNachricht();
    TempHBCISecByteBlockStream stream(wire.data(), static_cast<int32_t>(wire.size()), 64);
    answer->Read(stream);
    return *answer;
}

} // namespace answer_test
