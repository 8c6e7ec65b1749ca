/*
 * Tests the registry that maps segment codes and versions to factories, and the job logic that
 * packs orders into messages. RegistryTest wires the kernel to a log collector and then registers
 * invented codes whose factories make probe objects. CollectorTest builds on that fixture, puts a
 * fake PIN/TAN medium into the global medium list and drives a LimitedJob whose limits are plain
 * fields. Probe segments count themselves in gLiveSegments, which shows whether a failing path
 * deleted the segment it had made.
 */
#include "UHBCISegmentRegistration.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUser.h"
#include "HBCIGroupTestTools.h"
#include "HBCIKernelWiringTestSupport.h"
#include "UHBCIRueckMeldungen.h"

namespace UHBCISegmentRegistration_test {

using namespace hbcitest;

namespace {

// Raised by both ProbeSegment constructors and lowered by the destructor. Tests compare it with a
// value taken just before the action and not with zero, because a job may still hold earlier
// orders. ProbeSammler objects are not counted.
int gLiveSegments = 0;

// Turns a thrown CException_AC into its error number. Zero means the action ran to its end; an
// exception of another type passes through.
int32_t ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CException_AC& error) {
        return error.GetError();
    }
    return 0;
}

// A small order: one optional text; its approximate size can be set.
class ProbeSegment : public CHBCIAuftragsSegment {
public:
    ProbeSegment(const char* code, int32_t version, CHBCIElement* parent)
        : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, 1, code, version, 1), fText(this, '+', 1, 0, 99)
    {
        // Makes the member known to the base class; the reading test relies on this to find the
        // text filled in.
        AddElement(&fText);
        ++gLiveSegments;
    }
    // The copy registers its own fText, not the one inside other, and counts itself so that the
    // decrement in its destructor is matched. size and sammlerItem start again at their defaults.
    ProbeSegment(const ProbeSegment& other) : CHBCIAuftragsSegment(other), fText(other.fText)
    {
        AddElement(&fText);
        ++gLiveSegments;
    }
    ~ProbeSegment() override { --gLiveSegments; }
    CHBCISegment* Clone() const override { return new ProbeSegment(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    // Set freely by a test and unrelated to the length of fText, so huge orders need no huge text.
    int32_t GetApproxDataSize() const override { return size; }
    bool MustCreateSammler() const override { return sammlerItem; }
    // An item for a collective order answers XKSAM, whatever code it was built with. The
    // collective order's factory is registered under that code, so an item of the unregistered
    // code XKITM still leads to a ProbeSammler.
    CStr255_AC GetGeschaeftsvorfallKennung() const override
    {
        return sammlerItem ? CStr255_AC("XKSAM") : CHBCIAuftragsSegment::GetGeschaeftsvorfallKennung();
    }

    CHBCIString fText;
    int32_t size = 10;
    bool sammlerItem = false;
};

// A collective order that accepts items whose text equals its first item's.
class ProbeSammler : public CHBCISammlerAuftrag {
public:
    ProbeSammler(int32_t version, CHBCIElement* parent)
        : CHBCISammlerAuftrag(parent, HBCISyntax::kSegmentEnd, 0, "XKSAM", version, 0)
    {
    }
    CHBCISegment* Clone() const override { return new ProbeSammler(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    // Takes the grouping key from the first item. The unchecked cast, here and in
    // CanAddEinzelPosten, requires that items of this collective order are ProbeSegment objects.
    void InitFromEinzelPosten(CHBCIJob*, CHBCIAuftragsSegment* first) override
    {
        key = std::string(static_cast<ProbeSegment*>(first)->fText.GetValue().View());
    }
    // Compares only the text; the highest number of items comes from the job's
    // GetMaxSammlerPosten.
    bool CanAddEinzelPosten(const CHBCIAuftragsSegment* item) const override
    {
        return std::string(static_cast<const ProbeSegment*>(item)->fText.GetValue().View()) == key;
    }
    // The share of the collective order without its items: with a first item of 10 a collector
    // starts at 15.
    int32_t GetApproxDataSize() const override { return 5; }
    std::string key;
};

CHBCISegment* MakeProbe(const char* code, int32_t version, CHBCIElement* parent)
{
    return new ProbeSegment(code, version, parent);
}

// A factory receives just the version and the parent, so the code has to be fixed in a separate
// function for each registration.
#define PROBE_FACTORY(name, code) \
    CHBCISegment* name(int32_t version, CHBCIElement* parent) { return MakeProbe(code, version, parent); }
// This factory and the next build the same segment, but their addresses differ, so a test can tell
// which of two competing registrations was kept.
PROBE_FACTORY(MakeXKPRO, "XKPRO")
PROBE_FACTORY(MakeXKPROOther, "XKPRO")
PROBE_FACTORY(MakeXIUPA, "XIUPA")
PROBE_FACTORY(MakeXKFBK, "XKFBK")
PROBE_FACTORY(MakeXKAAA, "XKAAA")
PROBE_FACTORY(MakeXKBBB, "XKBBB")

CHBCISegment* MakeXKSAM(int32_t version, CHBCIElement* parent)
{
    return new ProbeSammler(version, parent);
}

// Stands for a factory that fails to create its segment: the code is registered, yet no object
// comes out.
CHBCISegment* MakeNothing(int32_t, CHBCIElement*)
{
    return nullptr;
}

// The arguments are code, segment version, HBCI version and factory. XKPRO has one segment version
// per HBCI version, XIUPA has two for 300, and XKFBK has none below 300; the version tests build
// on these gaps.
void RegisterProbes()
{
    RegisterSegment("XKPRO", 2, 201, &MakeXKPRO);
    RegisterSegment("XKPRO", 3, 210, &MakeXKPRO);
    RegisterSegment("XKPRO", 4, 300, &MakeXKPRO);
    RegisterSegment("XKPRO", 3, 210, &MakeXKPROOther); // same version twice: the first stays
    // A different HBCI version does not make this a new entry. If it replaced the first one, HBCI
    // version 220 would get segment version 2 instead of 3.
    RegisterSegment("XKPRO", 3, 300, &MakeXKPROOther);
    RegisterSegment("XIUPA", 2, 201, &MakeXIUPA);
    RegisterSegment("XIUPA", 3, 300, &MakeXIUPA);
    RegisterSegment("XIUPA", 4, 300, &MakeXIUPA);
    RegisterSegment("XKFBK", 1, 300, &MakeXKFBK);
    RegisterSegment("XKFBK", 2, 300, &MakeXKFBK);
    RegisterSegment("XKAAA", 1, 201, &MakeXKAAA);
    RegisterSegment("XKBBB", 1, 201, &MakeXKBBB);
    RegisterSegment("XKSAM", 1, 201, &MakeXKSAM);
    RegisterSegment("XKNOS", 1, 201, &MakeNothing);
}

class RegistryTest : public GroupTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, and the probes are registered once the wiring is in place.
        GroupTest::SetUp();
        HBCIKernelHooks hooks = hbcitest::HooksWithErrorLog();
        // The hooks keep a pointer to fLines. The collector is declared before fWiring and
        // therefore outlives it.
        hooks.protokollWriter = &fLines;
        fWiring.emplace(hooks);
        RegisterProbes();
        CHBCIProtokollHandler& log = CHBCIProtokollHandler::GetInstance();
        // The protocol handler is a single shared instance, so its former setting is remembered
        // and put back in TearDown.
        fWasEnabled = log.IsProtokollEnabled();
        log.SetProtokollEnabled(true);
    }
    void TearDown() override
    {
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(fWasEnabled);
        fWiring.reset();
        GroupTest::TearDown();
    }
    // Searches for a part of a line among all lines collected since SetUp, so the text must be
    // specific enough not to match an earlier case.
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : fLines.lines) {
            if (l.find(line) != std::string::npos)
                return true;
        }
        return false;
    }

    hbcitest::ProtokollLineCollector fLines;
    std::optional<hbcitest::KernelWiringScope> fWiring;
    bool fWasEnabled = false;
};

TEST_F(RegistryTest, SegmentVersionForHBCIVersion)
{
    struct Case {
        const char* code;
        int32_t hbciVersion;
        int32_t segmentVersion; // 0: none fits
    };
    // The highest HBCI version not above the requested one wins: 220 takes the XKPRO entry for
    // 210, which is version 3, and 999 takes version 4. For 200 nothing fits, as the lowest entry
    // is 201. When two entries share 300, as with XIUPA, the higher segment version 4 is chosen.
    const Case cases[] = {
        {"XKPRO", 220, 3}, {"XKPRO", 300, 4}, {"XKPRO", 201, 2}, {"XKPRO", 210, 3}, {"XKPRO", 999, 4},
        {"XKPRO", 200, 0}, {"XIUPA", 210, 2}, {"XIUPA", 220, 2}, {"XIUPA", 300, 4}, {"XKFBK", 220, 0},
        {"XNONE", 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.hbciVersion));
        const CHBCISegmentRegistration* found = FindSegmentRegistration(c.code, c.hbciVersion);
        EXPECT_EQ(found != nullptr ? found->segmentVersion : 0, c.segmentVersion);
        CHBCISegment* created = nullptr;
        const int32_t error = ErrorOf([&] { created = CreateSegmentForHBCIVersion(c.code, c.hbciVersion, nullptr); });
        // Owns the new segment from here on, so it is released even when an ASSERT leaves the test
        // early. After an exception created is still null and the holder is empty.
        CRefCountingPtr_AC<CHBCISegment> holder(created);
        if (c.segmentVersion == 0) {
            EXPECT_EQ(error, kHBCIErrSegmentNotRegistered);
            EXPECT_TRUE(Logged("The application doesn't contain the segment " + std::string(c.code) +
                               " for HBCI-Version " + std::to_string(c.hbciVersion) + "."));
        } else {
            ASSERT_TRUE(holder);
            EXPECT_EQ(holder->GetSegmentVersion(), c.segmentVersion);
            EXPECT_EQ(holder->GetSegmentCode().View(), c.code);
        }
    }
}

TEST_F(RegistryTest, DuplicateRegistrationsKeepTheFirst)
{
    int32_t versions = 0;
    // The flag selects the direction: true runs from the lowest segment version upwards, false
    // from the highest downwards.
    CHBCISegmentRegistration::Iterator forward("XKPRO", true);
    std::vector<int32_t> seen;
    while (const CHBCISegmentRegistration* r = forward.Next()) {
        seen.push_back(r->segmentVersion);
        if (r->segmentVersion == 3) {
            // Both duplicates used MakeXKPROOther, so the factory address and the HBCI version 210
            // together show that neither changed the entry.
            EXPECT_EQ(r->factory, &MakeXKPRO);
            EXPECT_EQ(r->hbciVersion, 210);
        }
        ++versions;
    }
    // Five registrations were made for XKPRO, but three versions remain.
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4}));
    CHBCISegmentRegistration::Iterator backward("XKPRO", false);
    seen.clear();
    while (const CHBCISegmentRegistration* r = backward.Next())
        seen.push_back(r->segmentVersion);
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 3, 2}));
    // The code differs from XKPRO in its last letter only; the iterator must not run into the
    // neighbouring entries.
    CHBCISegmentRegistration::Iterator none("XKPRP", true);
    EXPECT_EQ(none.Next(), nullptr);
}

TEST_F(RegistryTest, CreateRegisteredSegmentByExactVersion)
{
    CRefCountingPtr_AC<CHBCISegment> three(CreateRegisteredSegment("XKPRO", 3, nullptr));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->GetSegmentVersion(), 3);
    // Here a missing version gives null and a log line, whereas CreateSegmentForHBCIVersion
    // throws.
    EXPECT_EQ(CreateRegisteredSegment("XKPRO", 5, nullptr), nullptr);
    EXPECT_TRUE(Logged("The application doesn't contain the segment XKPRO Version 5."));
    EXPECT_EQ(CreateRegisteredSegment("XKNOS", 1, nullptr), nullptr);
}

TEST_F(RegistryTest, ReadSegmentSkipsUnknownSegmentsWithBinaryData)
{
    // The unknown version 5 carries binary data with ' and + inside.
    const std::string wire = "XKPRO:1:5+@5@a'b+c+d'XKPRO:2:4+text'HXXXX:3:1+?'x'";
    // The first segment takes bytes 0 to 20, the second 21 to 35 and the third 36 to 49, 50 bytes
    // in all.
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    int32_t start = -1;
    int32_t end = -1;
    const int before = gLiveSegments;
    // ReadSegment handles one segment per call: an unknown one is stepped over and answered with
    // null, but start and end are still set.
    EXPECT_EQ(ReadSegment(stream, start, end, nullptr), nullptr);
    EXPECT_EQ(start, 0);
    // The length in @5@ covers a'b+c, so the quote inside it does not end the segment. Stopping at
    // that quote would give 15; the right end is 21.
    EXPECT_EQ(end, static_cast<int32_t>(wire.find("XKPRO:2")));

    CHBCISegment* segment = ReadNextSegment(stream, start, end, nullptr);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(start, static_cast<int32_t>(wire.find("XKPRO:2")));
    EXPECT_EQ(end, static_cast<int32_t>(wire.find("HXXXX")));
    EXPECT_EQ(segment->GetStatus(), 0);
    // The segment comes back without an owner. The Retain and Release pair below raises the count
    // to one and back to zero, which deletes it.
    EXPECT_EQ(segment->GetRefCount(), 0);
    EXPECT_EQ(segment->GetSegmentNumber(), 2);
    EXPECT_EQ(static_cast<ProbeSegment*>(segment)->fText.GetValue().View(), "text");
    EXPECT_EQ(gLiveSegments, before + 1);
    MRefCountable_AC::Retain(segment);
    MRefCountable_AC::Release(segment);
    EXPECT_EQ(gLiveSegments, before);

    // Only an unknown segment is left: the data end first.
    EXPECT_EQ(ErrorOf([&] { ReadNextSegment(stream, start, end, nullptr); }), ACErr::kEndOfData);
    // The quote after the question mark is escaped, so the skipped segment reaches to byte 50 and
    // not just to that quote.
    EXPECT_EQ(stream.GetPosition(), static_cast<int32_t>(wire.size()));
}

TEST_F(RegistryTest, ReadSegmentDeletesASegmentWhoseReadingFails)
{
    // The length announces nine bytes but three follow. Version 4 is registered, so the segment
    // has already been created when reading runs out of data.
    const std::string wire = "XKPRO:2:4+@9@abc";
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    int32_t start = 0;
    int32_t end = 0;
    const int before = gLiveSegments;
    EXPECT_EQ(ErrorOf([&] { ReadSegment(stream, start, end, nullptr); }), ACErr::kEndOfData);
    // The caller gets an exception and no pointer, so ReadSegment itself has to delete the
    // unfinished segment.
    EXPECT_EQ(gLiveSegments, before);
}

TEST_F(RegistryTest, SegmentNameEntry)
{
    // The output starts with junk before each checked failure, which shows that the function
    // clears it rather than leaving it untouched.
    CStr255_AC name("junk");
    SetKernelStarted(false);
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("XKPRO").Pascal(), name.Pascal()), ACErr::kNotStarted);
    EXPECT_TRUE(name.IsEmpty());

    SetKernelStarted(true);
    name = CStr255_AC("junk");
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("XKPRO").Pascal(), name.Pascal()), 0);
    EXPECT_EQ(name.View(), "XKPRO");
    // The caller may pass no output buffer and just ask whether the code is known.
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("HIRMS").Pascal(), nullptr), 0);
    name = CStr255_AC("junk");
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("XNONE").Pascal(), name.Pascal()), kHBCIErrSegmentNotRegistered);
    EXPECT_TRUE(name.IsEmpty());
    name = CStr255_AC("junk");
    // XKNOS is registered, but its factory returns null, which is reported as a memory error and
    // not as a missing registration.
    EXPECT_EQ(HBCIGetSegmentName(CStr255_AC("XKNOS").Pascal(), name.Pascal()), ACErr::kMemFull);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(HBCIGetSegmentName(nullptr, nullptr), kHBCIErrSegmentNotRegistered);
}

// A PIN/TAN medium with a TAN budget; orders with code XKBBB need a TAN.
class FakePinTanMedium : public CHBCIInternSicherheitsMedium, public CHBCIPINTANMediumQueries {
public:
    CStr255_AC GetKundenSystemID() override { return CStr255_AC("0"); }
    // The code alone decides; the version is ignored.
    bool NeedsTANForSegment(const CStr255_AC& code, int32_t) const override { return code.View() == "XKBBB"; }
    int32_t GetAvailableTANCount(int32_t) const override { return available; }
    void AddUsedTANs(int32_t count) override { used += count; }
    int32_t available = 10;
    int32_t used = 0;
};

class FakeMediumRegistry : public CHBCIInternSicherheitsMedienList {
public:
    // Answers the same medium for every user and number, so a test can set the budget and read the
    // use in one place.
    CHBCIInternSicherheitsMedium* FindSicherheitsMediumForUser(const CHBCIUser&, int32_t) override
    {
        return &medium;
    }
    FakePinTanMedium medium;
};

// Replaces the limits that the job asks for by fields a test sets before collecting. A bankVersion
// of 0 means that the bank names no version.
class LimitedJob : public CHBCIAuftragsJob {
public:
    explicit LimitedJob(int32_t version) : CHBCIAuftragsJob(version) {}
    int32_t GetMaxNachrichtenGroesse() const override { return sizeLimit; }
    int32_t GetMaxAuftraege(const CHBCIAuftragsSegment&) const override { return maxOrders; }
    int32_t GetMaxSammlerPosten(const CHBCISammlerAuftrag&) const override { return maxItems; }
    int32_t BankSegmentVersion(const CStr255_AC&) const override { return bankVersion; }
    int32_t sizeLimit = 1000;
    int32_t maxOrders = 995;
    int32_t maxItems = 995;
    int32_t bankVersion = 0;
};

class CollectorTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // The medium is a member and must not be deleted by its reference count. This extra
        // reference, which the fixture does not give back, keeps the count above zero.
        MRefCountable_AC::Retain(&fMediumMarker.medium);
        CHBCIInternSicherheitsMedienList::SetInstance(&fMediumMarker);
    }
    void TearDown() override
    {
        // The list is reached through a global pointer, which must not outlive the fixture member
        // it points to.
        CHBCIInternSicherheitsMedienList::SetInstance(nullptr);
        RegistryTest::TearDown();
    }
    // Gives the job a user with the fake medium attached. In these tests procedure 32 makes the
    // job ask the medium about TANs, while 1 does not.
    void GiveAccess(CHBCIJob& job, uint16_t procedure)
    {
        CRefCountingPtr_AC<CHBCIUser> user(
            new CHBCIUser(280, CKreditinstitutsCode("10020030"), CStr255_AC("u"), CStr255_AC(), procedure));
        user->AttachSicherheitsMedium(0);
        job.SetUser(user.Get());
    }
    // Hands the order to the job and returns the bare pointer for later checks; callers do not
    // delete it.
    ProbeSegment* AddOrder(CHBCIJob& job, const char* code, int32_t size, const char* text = "")
    {
        auto* segment = new ProbeSegment(code, 1, nullptr);
        segment->size = size;
        segment->fText.SetValue(CStr255_AC(text).Pascal());
        job.AddAuftragsSegment(segment);
        return segment;
    }
    FakeMediumRegistry fMediumMarker;
};

// The first segment is always taken; a further one only while the sum
// stays below the limit, the count below the maximum and the code equal.
TEST_F(CollectorTest, OrderCollectorLimits)
{
    struct Case {
        int32_t sizeLimit;
        int32_t maxOrders;
        int32_t firstSize;
        const char* code;
        int32_t size;
        bool taken;
    };
    // The sum must stay below the limit: 900 + 100 is refused at 1000, 900 + 99 is taken. The
    // first order of 500 stays despite a limit of 100. Two orders of 2147479000 add up to
    // 4294958000, which would wrap to -9296 in 32 bits and look small, so the collector must not
    // add them that way.
    const Case cases[] = {
        {1000, 995, 900, "XKAAA", 100, false}, {1000, 995, 900, "XKAAA", 99, true},
        {1000, 1, 10, "XKAAA", 10, false},     {1000, 995, 10, "XKBBB", 10, false},
        {100, 995, 500, "XKAAA", 1, false},    {2147479552, 995, 2147479000, "XKAAA", 2147479000, false},
        {1000, 2, 10, "XKAAA", 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sizeLimit) + "/" + std::to_string(c.size));
        LimitedJob job(300);
        job.maxOrders = c.maxOrders;
        ProbeSegment* first = AddOrder(job, "XKAAA", c.firstSize);
        // The first order is already counted on construction, before any call to Collect.
        CHBCIAuftragsSegmentCollector collector(job, c.sizeLimit, first);
        EXPECT_EQ(collector.GetCount(), 1);
        EXPECT_EQ(collector.GetSizeTotal(), c.firstSize);
        EXPECT_EQ(collector.GetMaxCount(), c.maxOrders);
        ProbeSegment* next = AddOrder(job, c.code, c.size);
        EXPECT_EQ(collector.Collect(next, c.size), c.taken);
        EXPECT_EQ(collector.GetCount(), c.taken ? 2 : 1);
        EXPECT_FALSE(collector.Collect(nullptr, 0));
    }
}

TEST_F(CollectorTest, LimitsFromTheBanksValues)
{
    struct Case {
        int32_t bank;
        int32_t size;
        int32_t orders;
    };
    // The size is the bank's value times 1024 less 3072: 4 gives 4096 - 3072 = 1024, and 1 gives
    // -2048. Zero and negative values mean no limit and yield the maxima. 2097151 is the largest
    // value whose product still fits in 32 bits; greater ones are capped to the same 2147479552.
    // The number of orders is capped at 995.
    const Case cases[] = {
        {0, 2147479552, 995},       {-5, 2147479552, 995},        {INT32_MIN, 2147479552, 995},
        {1, -2048, 1},              {4, 1024, 4},                 {1000, 1024000 - 3072, 995},
        {996, 1016832, 995},        {2097151, 2147479552, 995},   {INT32_MAX, 2147479552, 995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        EXPECT_EQ(HBCIMessageSizeLimitFromKB(c.bank), c.size);
        EXPECT_EQ(HBCIMaxAuftraegeFromBank(c.bank), c.orders);
    }
}

TEST_F(CollectorTest, EveryOrderThatNeedsATANGetsAMessageOfItsOwn)
{
    LimitedJob job(300);
    GiveAccess(job, 32);
    for (const char* code : {"XKAAA", "XKBBB", "XKAAA", "XKBBB", "XKAAA"})
        AddOrder(job, code, 10);
    CHBCIAuftragsJob::CollectorList collectors;
    job.CollectAuftragsSegmente(collectors);
    // The three XKAAA orders share one message although XKBBB orders lie between them; the two
    // XKBBB orders get one each.
    ASSERT_EQ(collectors.size(), 3u);
    EXPECT_EQ(collectors[0]->GetSegmentCode().View(), "XKAAA");
    EXPECT_EQ(collectors[0]->GetCount(), 3);
    EXPECT_FALSE(collectors[0]->IsTANPerAuftrag());
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(collectors[i]->GetSegmentCode().View(), "XKBBB");
        EXPECT_EQ(collectors[i]->GetCount(), 1);
        EXPECT_TRUE(collectors[i]->IsTANPerAuftrag());
    }
    // One TAN is booked for each of the two XKBBB messages and none for the XKAAA message.
    EXPECT_EQ(fMediumMarker.medium.used, 2);

    // Without PIN/TAN the medium is not asked.
    LimitedJob keyJob(300);
    GiveAccess(keyJob, 1);
    for (const char* code : {"XKBBB", "XKBBB"})
        AddOrder(keyJob, code, 10);
    CHBCIAuftragsJob::CollectorList keyCollectors;
    keyJob.CollectAuftragsSegmente(keyCollectors);
    ASSERT_EQ(keyCollectors.size(), 1u);
    EXPECT_EQ(keyCollectors[0]->GetCount(), 2);
}

TEST_F(CollectorTest, TooFewTANsFailTheJob)
{
    LimitedJob job(300);
    GiveAccess(job, 32);
    // Two orders need a TAN but one is left. The budget is checked before anything is booked, so
    // used stays 0 although one order could have been served.
    fMediumMarker.medium.available = 1;
    AddOrder(job, "XKBBB", 10);
    AddOrder(job, "XKBBB", 10);
    CHBCIAuftragsJob::CollectorList collectors;
    EXPECT_EQ(ErrorOf([&] { job.CollectAuftragsSegmente(collectors); }), kHBCIErrNotEnoughTANs);
    EXPECT_TRUE(CHBCIElementErrorLog::Contains(9900));
    EXPECT_EQ(fMediumMarker.medium.used, 0);
}

TEST_F(CollectorTest, ItemsGoIntoCollectiveOrdersWithinTheirLimits)
{
    LimitedJob job(300);
    job.maxItems = 2;
    std::vector<ProbeSegment*> items;
    for (const char* key : {"a", "a", "a", "b", "a"}) {
        ProbeSegment* item = AddOrder(job, "XKITM", 10, key);
        // The flag has to be set before collecting, since it decides whether the order becomes an
        // item of a collective order.
        item->sammlerItem = true;
        items.push_back(item);
    }
    AddOrder(job, "XKSAM", 10);
    CHBCIAuftragsJob::CollectorList collectors;
    job.CollectAuftragsSegmente(collectors);
    // Collective orders: [a a] [a a] [b] (the fifth item joins the second);
    // with the plain XKSAM order they
    // make one message of code XKSAM.
    ASSERT_EQ(collectors.size(), 1u);
    const auto& segments = collectors[0]->GetSegmente();
    // Positions count from 1. The plain XKSAM order is at 1, and the three new collective orders
    // follow it in the order they were opened.
    ASSERT_EQ(segments.GetCount(), 4);
    const auto* first = dynamic_cast<ProbeSammler*>(segments.At(2));
    const auto* second = dynamic_cast<ProbeSammler*>(segments.At(3));
    const auto* third = dynamic_cast<ProbeSammler*>(segments.At(4));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->GetEinzelPostenCount(), 2);
    EXPECT_EQ(second->GetEinzelPostenCount(), 2);
    EXPECT_EQ(third->GetEinzelPostenCount(), 1);
    EXPECT_EQ(third->key, "b");
    // The fifth item, "a", finds the first collective order full with two items and [b]
    // unsuitable, so it fills the second.
    EXPECT_EQ(second->GetEinzelPostenAt(2), items[4]);
    // Collecting moves an item from the job to its collective order, while the collective order
    // gets the job as parent.
    EXPECT_EQ(items[0]->GetParent(), first);
    EXPECT_EQ(items[0]->GetSammlerAuftrag(), first);
    EXPECT_EQ(first->GetParent(), &job);
}

TEST_F(CollectorTest, SammlerCollectorNeedsACollectiveOrder)
{
    LimitedJob job(300);
    EXPECT_EQ(ErrorOf([&] { CHBCISammlerCollector collector(job, 1000, nullptr); }), ACErr::kMemFull);
    ProbeSegment* item = AddOrder(job, "XKAAA", 10);
    // XKAAA is a plain order, not a collective one.
    const int before = gLiveSegments;
    // The registry does deliver a segment for XKAAA, but it is not a collective order. It must be
    // deleted before the exception leaves, or the live count would stay one too high.
    EXPECT_EQ(ErrorOf([&] { CHBCISammlerCollector collector(job, 1000, item); }), ACErr::kMemFull);
    EXPECT_EQ(gLiveSegments, before);

    item->sammlerItem = true;
    CHBCISammlerCollector collector(job, 100, item);
    // The collective order's own 5 plus 10 for the first item. With a limit of 100, another 85
    // would reach exactly 100 and is refused; 84 gives 99 and fits.
    EXPECT_EQ(collector.GetSizeTotal(), 15);
    ProbeSegment* big = AddOrder(job, "XKITM", 85);
    big->sammlerItem = true;
    EXPECT_FALSE(collector.Collect(big, 85));
    EXPECT_TRUE(collector.Collect(big, 84));
}

TEST_F(CollectorTest, NewAuftragsSegmentFallsBackThroughTheVersions)
{
    struct Case {
        const char* code;
        int32_t hbciVersion;
        int32_t bankVersion;
        int32_t expected; // 0: none
    };
    // The bank's version wins if it is registered, so 4 is used even for HBCI version 220. An
    // unregistered 7 falls back to the choice by HBCI version. XKFBK has nothing for 220 and takes
    // its newest version, 2. HIRMS is known to the registry but is not an order, so the result is
    // empty.
    const Case cases[] = {
        {"XKPRO", 220, 0, 3}, {"XKPRO", 220, 4, 4}, {"XKPRO", 220, 7, 3},
        {"XKFBK", 220, 0, 2}, {"XNONE", 300, 0, 0}, {"HIRMS", 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.bankVersion));
        LimitedJob job(c.hbciVersion);
        job.bankVersion = c.bankVersion;
        CRefCountingPtr_AC<CHBCIAuftragsSegment> segment(job.NewAuftragsSegment(CStr255_AC(c.code)));
        if (c.expected == 0) {
            EXPECT_FALSE(segment);
            continue;
        }
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->GetSegmentVersion(), c.expected);
        EXPECT_EQ(segment->GetParent(), &job);
        EXPECT_EQ(segment->GetStatus(), 0);
        EXPECT_EQ(segment->GetJob(), &job);
    }
}

TEST_F(CollectorTest, JobFilesItsOwnReturnMessages)
{
    LimitedJob job(300);
    job.AddGlobalRueckmeldung(nullptr);
    EXPECT_EQ(job.GetJobHIRMG(), nullptr);
    job.AddGlobalRueckmeldung(new CHBCIRueckmeldung(nullptr, 9900, CStr255_AC("a"), CStr255_AC()));
    job.AddSegmentRueckmeldung(new CHBCIRueckmeldung(nullptr, 9110, CStr255_AC("b"), CStr255_AC()), 3);
    job.AddSegmentRueckmeldung(new CHBCIRueckmeldung(nullptr, 9120, CStr255_AC("c"), CStr255_AC()), 3);
    job.AddSegmentRueckmeldung(new CHBCIRueckmeldung(nullptr, 9130, CStr255_AC("d"), CStr255_AC()), 4);
    job.AddSegmentRueckmeldung(new CHBCIRueckmeldung(nullptr, 9140, CStr255_AC("e"), CStr255_AC()),
                               kHBCISegmentNumberNotAvailable);
    auto* hirmg = dynamic_cast<CHBCIRueckmeldungNachricht*>(job.GetJobHIRMG());
    ASSERT_NE(hirmg, nullptr);
    // The null message was ignored, and 9140 came without a usable segment number, so it joins
    // 9900 among the global messages.
    EXPECT_EQ(hirmg->GetRueckmeldungCount(), 2);
    EXPECT_EQ(hirmg->GetParent(), &job);
    EXPECT_EQ(job.GetJobHIRMSCount(), 2);
    // The argument is the segment number the messages refer to, not a position: 3 and 4 have a
    // segment, 5 has none.
    auto* hirms = dynamic_cast<CHBCIRueckmeldungSegment*>(job.GetJobHIRMS(3));
    ASSERT_NE(hirms, nullptr);
    EXPECT_EQ(hirms->GetRueckmeldungCount(), 2);
    EXPECT_EQ(hirms->GetBezugsSegmentNumber(), 3);
    EXPECT_EQ(job.GetJobHIRMS(5), nullptr);
}

TEST_F(CollectorTest, OrdersAreFoundByTheirReference)
{
    LimitedJob job(300);
    // Just the addresses of these variables serve as references; their values do not matter.
    int a = 0;
    int b = 0;
    ProbeSegment* first = AddOrder(job, "XKAAA", 1);
    ProbeSegment* second = AddOrder(job, "XKAAA", 1);
    first->SetRefCon(&a, true);
    second->SetRefCon(&b, false);
    EXPECT_EQ(job.FindAuftragsSegment(&a, true, 1), first);
    // The flag belongs to the reference, so the same address with the other flag finds nothing.
    EXPECT_EQ(job.FindAuftragsSegment(&a, false, 1), nullptr);
    EXPECT_EQ(job.FindAuftragsSegment(&b, false, 1), second);
    EXPECT_EQ(job.FindAuftragsSegment(&b, false, 2), nullptr);
    // With no answers counted the order was found for 1 but not for 2; after two increments it is
    // found for 2 as well.
    second->IncrementAntwortCounter();
    second->IncrementAntwortCounter();
    EXPECT_EQ(job.FindAuftragsSegment(&b, false, 2), second);
    // Raising the counter adds no answer segment, so there is still nothing to find here.
    EXPECT_EQ(job.FindAntwortForRefCon(&b, false, 2), nullptr);
    // This job was never given a user, hence it is not valid, has no medium and does not use
    // PIN/TAN.
    EXPECT_FALSE(job.IsValid(true));
    EXPECT_EQ(job.GetSicherheitsMedium().Get(), nullptr);
    EXPECT_FALSE(job.UsesPINTAN());
}

} // namespace

}  // namespace UHBCISegmentRegistration_test

#undef PROBE_FACTORY
