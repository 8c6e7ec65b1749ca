// The reader registry on a scripted service: discovery with class labels
// and secondary interfaces, the six lists and their changed flag, lookups,
// the poll interval and the registry's entries. The lookups from four
// threads while discovery runs also run under ThreadSanitizer (preset tsan).
#include <gtest/gtest.h>

#include <thread>

#include "CException_AC.h"
#include "CKreditinstitutsCode.h"
#include "CardTestSupport.h"
#include "HBCIFakeHost.h"
#include "KernelEntry.h"
#include "PCSCTestSupport.h"
#include "UHBCISCReaderHandler.h"
#include "UHBCIText.h"

namespace {

// Plain strings let a whole list be compared with literals in one expectation and be printed when
// it differs.
std::vector<std::string> Texts(const std::vector<CStr255_AC>& list)
{
    std::vector<std::string> texts;
    for (const CStr255_AC& entry : list)
        texts.emplace_back(entry.View());
    return texts;
}

// Labels, separators and device families are read from the kernel's own text table, so names built
// here match whatever wording the registry looks for.
std::string Text(int16_t group, int16_t index)
{
    return std::string(GetHBCIText(group, index).View());
}

// Gives each test a registry of its own on a scripted service and a clock moved by hand, and
// installs it as the current one. Tests add readers to the service and then have to call
// RefreshReaders or Poll before the registry knows them.
class ReaderRegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Cards in these readers answer no Secoder command.
        service.transmitAnswer = {0x6D, 0x00};
        registry = std::make_unique<CHBCISCReaderHandler>();
        fPrevious = SetSCReaderRegistry(registry.get());
    }
    void TearDown() override
    {
        registry.reset();
        // Put back so that nothing running later meets a pointer to the registry destroyed above.
        SetSCReaderRegistry(fPrevious);
    }
    std::vector<std::string> List(uint16_t kind) { return Texts(registry->GetReaderList(kind)); }

    // The order of these members counts: each scope refers to the object declared before it, and
    // destruction in reverse takes the scope down before its service or clock.
    FakeHBCIHostScope<FakeHBCIHost> host;
    ScriptedPCSC service;
    PCSCScope serviceScope{service};
    SteppingClock clock;
    ClockInstalled clockScope{clock};
    std::unique_ptr<CHBCISCReaderHandler> registry;

private:
    CHBCISCReaderRegistry* fPrevious = nullptr;
};

// Only the label is cut out. The blanks on both sides of it stay, which is why the expected name
// has two blanks before 00 00.
TEST_F(ReaderRegistryTest, AReaderNamedWithAClassLabelIsCreatedWithoutIt)
{
    const std::string labelled = "Kartenleser " + Text(9003, 58) + " 00 00";
    service.AddReader(labelled);
    registry->RefreshReaders(false);
    EXPECT_TRUE(registry->IsKnownReader(CStr255_AC("Kartenleser  00 00")));
    EXPECT_EQ(registry->GetReader(CStr255_AC("Kartenleser  00 00")).GetReaderName().View(), "Kartenleser  00 00");
    EXPECT_EQ(List(1), std::vector<std::string>{"Kartenleser  00 00"});
}

// The two slots share the family name and differ only in the last number. As a pair they become
// secondary interfaces: they vanish from the lists 1 to 16 and appear in list 32 under their
// secondary names, followed by the ordinary reader with a suffix of its own.
TEST_F(ReaderRegistryTest, TwoSecoderSlotsOfOneDeviceAreSecondaryAndOnlyInList32)
{
    const std::string family = Text(9017, 1);
    service.AddReader(family + " 00 00");
    service.AddReader(family + " 00 01");
    service.AddReader("Kartenleser 00 00");
    registry->RefreshReaders(false);
    CHBCISCReader& first = registry->GetReader(CStr255_AC((family + " 00 00").c_str()));
    CHBCISCReader& second = registry->GetReader(CStr255_AC((family + " 00 01").c_str()));
    // The class flag stays 8 although list 8 is empty below, so it is the secondary mark and not
    // the class that keeps the slots out.
    EXPECT_EQ(first.GetClassFlags(), CHBCISCReader::kClass8);
    EXPECT_TRUE(first.IsSecondaryInterface());
    EXPECT_TRUE(second.IsSecondaryInterface());
    EXPECT_EQ(List(1), std::vector<std::string>{"Kartenleser 00 00"});
    EXPECT_TRUE(List(2).empty());
    EXPECT_TRUE(List(4).empty());
    EXPECT_TRUE(List(8).empty());
    EXPECT_TRUE(List(16).empty());
    const std::vector<std::string> expected = {std::string(first.GetSecondaryName().View()),
                                               std::string(second.GetSecondaryName().View()),
                                               "Kartenleser 00 00" + Text(9003, 61)};
    EXPECT_EQ(List(32), expected);
}

// The counterpart of the pair above: without a second slot the device is listed under 8 and 16,
// and list 32 stays empty.
TEST_F(ReaderRegistryTest, ASingleSecoderSlotStaysAPrimaryTANReader)
{
    const std::string family = Text(9017, 1);
    service.AddReader(family + " 00 00");
    registry->RefreshReaders(false);
    EXPECT_EQ(List(8).size(), 1u);
    EXPECT_EQ(List(16).size(), 1u);
    EXPECT_TRUE(List(32).empty());
}

TEST_F(ReaderRegistryTest, TheChangedFlagFollowsTheLists)
{
    service.AddReader("Kartenleser 00 00");
    registry->RefreshReaders(false);
    EXPECT_TRUE(registry->HasChanged());
    registry->ClearChangedFlag();
    // Discovers the same reader again. Only a difference in the lists may raise the flag, not the
    // mere fact that discovery ran.
    registry->RefreshReaders(false);
    EXPECT_FALSE(registry->HasChanged());
    service.AddReader("Kartenleser 01 00");
    registry->RefreshReaders(false);
    EXPECT_TRUE(registry->HasChanged());
    EXPECT_EQ(List(1).size(), 2u);
}

// The text between reader and card marks where a card description begins, and a lookup ignores
// everything from there on. The failures differ: -32001 for an empty name, -32609 for a name not
// in the registry and 101 for a list kind beyond the six bits 1 to 32.
TEST_F(ReaderRegistryTest, LookupsNormaliseAndFailClearly)
{
    service.AddReader("Kartenleser 00 00");
    registry->RefreshReaders(false);
    const std::string withCard = "Kartenleser 00 00" + Text(9003, 52) + "Bankkarte";
    EXPECT_TRUE(registry->IsKnownReader(CStr255_AC(withCard.c_str())));
    EXPECT_EQ(CodeOf([&] { registry->GetReader(CStr255_AC("")); }), -32001);
    EXPECT_EQ(CodeOf([&] { registry->GetReader(CStr255_AC("Unbekannt")); }), -32609);
    EXPECT_EQ(CodeOf([&] { registry->GetReaderList(64); }), 101);
    uint16_t readerClass = 0;
    registry->GetReaderAndClass(CStr255_AC("Kartenleser 00 00"), readerClass);
    EXPECT_EQ(readerClass, CHBCISCReader::kClass1);
}

struct ChooseCase {
    const char* name;
    // Decides which reader classes are acceptable.
    int16_t application;
    const char* given;
    bool current;       // the reader is the current one
    const char* chosen; // the name offered
};

class ChooseReaderTest : public ReaderRegistryTest, public testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseReaderTest, OffersAReaderOfTheApplicationsClasses)
{
    service.AddReader("Kartenleser 00 00");
    registry->RefreshReaders(false);
    // Has to follow the refresh, since GetReader throws for a reader not yet discovered.
    if (GetParam().current)
        registry->SetCurrentReader(&registry->GetReader(CStr255_AC("Kartenleser 00 00")));
    EXPECT_EQ(registry->ChooseReaderName(GetParam().application, CStr255_AC(GetParam().given)).View(),
              GetParam().chosen);
}

// Application 250 accepts the class 1 reader, either by its name or, with an empty name, as the
// current reader. Application 35 finds no reader of a TAN class, so the same reader is refused
// there although it is both named and current, and the offered name is empty.
INSTANTIATE_TEST_SUITE_P(
    ReaderRegistry, ChooseReaderTest,
    testing::Values(ChooseCase{"NamedSignatureReader", 250, "Kartenleser 00 00", false, "Kartenleser 00 00"},
                    ChooseCase{"CurrentReaderWithoutName", 250, "", true, "Kartenleser 00 00"},
                    ChooseCase{"NoTANClassForTheTANApplication", 35, "Kartenleser 00 00", true, ""},
                    ChooseCase{"UnknownNameWithoutCurrent", 250, "Unbekannt", false, ""}),
    [](const testing::TestParamInfo<ChooseCase>& info) { return std::string(info.param.name); });

struct PollCase {
    const char* name;
    bool signatureReader;
    // In ticks, 60 to the second: 30 are half a second, 240 four seconds.
    uint32_t advance;
    bool pollsAgain;
};

class PollIntervalTest : public ReaderRegistryTest, public testing::WithParamInterface<PollCase> {};

// The first poll runs discovery and reports a change only if it found a reader. The second one
// finds nothing new in either case, so its changed flag stays false and only the count of
// ListReaders calls shows whether it asked the service.
TEST_P(PollIntervalTest, PollsOnlyOnceTheIntervalHasPassed)
{
    if (GetParam().signatureReader)
        service.AddReader("Kartenleser 00 00");
    bool changed = false;
    EXPECT_EQ(registry->Poll(changed), 0);
    EXPECT_EQ(changed, GetParam().signatureReader);
    // Taken after the first poll, so the comparison below sees only what the second poll adds.
    const size_t listed = service.CountOf("ListReaders");
    clock.Advance(GetParam().advance);
    registry->Poll(changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(service.CountOf("ListReaders") > listed, GetParam().pollsAgain);
}

// The interval depends on whether a reader was found. The last case shows it: 100 ticks are far
// more than the 30 that suffice with a reader, yet too few without one, where 240 are needed.
INSTANTIATE_TEST_SUITE_P(ReaderRegistry, PollIntervalTest,
                         testing::Values(PollCase{"HalfASecondWithReaders", true, 30, true},
                                         PollCase{"SoonerWithReaders", true, 5, false},
                                         PollCase{"FourSecondsWithout", false, 240, true},
                                         PollCase{"HalfASecondWithoutIsTooSoon", false, 100, false}),
                         [](const testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

// Readers are looked up by reference while discovery changes the lists under them, so a reference
// must stay usable across a poll. Four threads share three names; threads 0 and 3 ask for the same
// one.
TEST_F(ReaderRegistryTest, ReaderRegistryThreadsLookUpWhileDiscoveryRuns)
{
    for (int i = 0; i < 3; ++i)
        service.AddReader("Kartenleser 0" + std::to_string(i) + " 00");
    registry->RefreshReaders(false);
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::vector<std::thread> lookups;
    for (int t = 0; t < 4; ++t) {
        lookups.emplace_back([&, t] {
            const CStr255_AC name(("Kartenleser 0" + std::to_string(t % 3) + " 00").c_str());
            while (!stop.load()) {
                if (registry->IsKnownReader(name) && registry->GetReader(name).GetReaderName() == name)
                    ++found;
                registry->GetReaders();
            }
        });
    }
    // Each round moves the clock by 30 ticks, the interval with readers present, so that every
    // poll is due. The reader added in round 10 makes the lists grow in the middle of the lookups.
    for (int i = 0; i < 20; ++i) {
        if (i == 10)
            service.AddReader("Kartenleser 09 00");
        clock.Advance(30);
        bool changed = false;
        registry->Poll(changed);
    }
    // The threads loop until told to stop, so the flag must be set before the joins.
    stop.store(true);
    for (std::thread& thread : lookups)
        thread.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_TRUE(registry->IsKnownReader(CStr255_AC("Kartenleser 09 00")));
}

// For the exported entry functions, which refuse to work until the kernel counts as started.
class ReaderEntriesTest : public ReaderRegistryTest {
protected:
    void SetUp() override
    {
        ReaderRegistryTest::SetUp();
        // The entries work on the process's registry; its readers register there.
        SetSCReaderRegistry(&CHBCISCReaderHandler::GetInstance());
        SetKernelStarted(true);
    }
    void TearDown() override
    {
        SetKernelStarted(false);
        ReaderRegistryTest::TearDown();
    }
};

// The calls pass usable arguments, so -32516 can only come from the kernel not being started.
TEST_F(ReaderEntriesTest, AnswerNotStartedBeforeTheKernelIsOpen)
{
    SetKernelStarted(false);
    unsigned char name[256] = {};
    int16_t count = 0;
    const unsigned char* names = nullptr;
    EXPECT_EQ(HBCIReaderRefresh(), -32516);
    EXPECT_EQ(HBCIReaderGetList(1, &count, &names), -32516);
    EXPECT_EQ(HBCIReaderChoose(250, name), -32516);
    EXPECT_EQ(HBCIReaderNormalizeName(name), -32516);
    int16_t readerClass = 0;
    int16_t best = 0;
    EXPECT_EQ(HBCIReaderGetClass(name, 250, &readerClass, &best), -32516);
    unsigned char changed = 0;
    EXPECT_EQ(HBCIReaderPoll(&changed, name), -32516);
}

TEST_F(ReaderEntriesTest, ListsOfAnUnknownKindAnswer101)
{
    int16_t count = 0;
    const unsigned char* names = nullptr;
    EXPECT_EQ(HBCIReaderGetList(64, &count, &names), 101);
    // A known kind without readers is no error: the answer is 0 with a count of 0.
    EXPECT_EQ(HBCIReaderGetList(1, &count, &names), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(ReaderEntriesTest, GetClassAnswersClassOneWhenTheLookupFails)
{
    unsigned char name[256] = {};
    CStr255_AC::AssignCString(name, "Unbekannter Leser");
    // Starts at 0, so the 1 expected below must have been written by the failing call; a caller
    // that ignores the error still has a class to work with.
    int16_t readerClass = 0;
    int16_t best = 7;
    EXPECT_EQ(HBCIReaderGetClass(name, 250, &readerClass, &best), -32609);
    EXPECT_EQ(readerClass, 1);
}

TEST_F(ReaderEntriesTest, ChooseWithoutNameAnswers100)
{
    EXPECT_EQ(HBCIReaderChoose(250, nullptr), 100);
}

TEST_F(ReaderEntriesTest, NormalizeCutsTheCardDescription)
{
    unsigned char name[256] = {};
    // The entry shortens the name in the caller's own buffer.
    CStr255_AC::AssignCString(name, ("Leser 1" + Text(9003, 52) + "Karte").c_str());
    EXPECT_EQ(HBCIReaderNormalizeName(name), 0);
    EXPECT_EQ(CStr255_AC(name).View(), "Leser 1");
}

TEST_F(ReaderEntriesTest, PollWaitsFourSecondsWithoutSignatureReaders)
{
    unsigned char changed = 0;
    unsigned char text[256] = {};
    EXPECT_EQ(HBCIReaderPoll(&changed, text), 0);
    const size_t listed = service.CountOf("ListReaders");
    clock.Advance(100);
    EXPECT_EQ(HBCIReaderPoll(&changed, text), 0);
    EXPECT_EQ(service.CountOf("ListReaders"), listed);
    // 100 and 140 ticks add up to the 240 needed since the first poll. The early poll must not
    // restart the interval, or 140 would be too few.
    clock.Advance(140);
    EXPECT_EQ(HBCIReaderPoll(&changed, text), 0);
    EXPECT_GT(service.CountOf("ListReaders"), listed);
    EXPECT_EQ(HBCIReaderPoll(nullptr, text), 100);
}

} // namespace

namespace {

// The first pointer is read again after a second discovery and before the list is asked for anew,
// because that is the moment at which a list tied to the registry's current state would already be
// gone.
TEST_F(ReaderEntriesTest, AListHandedOutOutlivesTheNextDiscovery)
{
    service.AddReader("Entryleser 00 00");
    ASSERT_EQ(HBCIReaderRefresh(), 0);
    int16_t count = 0;
    const unsigned char* names = nullptr;
    ASSERT_EQ(HBCIReaderGetList(1, &count, &names), 0);
    ASSERT_EQ(count, 1);
    service.AddReader("Entryleser 01 00");
    ASSERT_EQ(HBCIReaderRefresh(), 0);
    // The application still shows the list it got; discovery must not have freed it.
    EXPECT_EQ(CStr255_AC(names).View(), "Entryleser 00 00");
    ASSERT_EQ(HBCIReaderGetList(1, &count, &names), 0);
    ASSERT_EQ(count, 2);
    // The names lie one after another in fields of 256 bytes, so the second begins at names + 256.
    EXPECT_EQ(CStr255_AC(names + 256).View(), "Entryleser 01 00");
    // Ends the watch while the scripted service is still installed; the fixture takes the service
    // away afterwards.
    EndStatusWatch();
}

} // namespace

namespace {

// A class 1 reader is listed, so the error does not come from an empty registry. It is the same
// -32564 that a reader without a card gives.
TEST_F(ReaderRegistryTest, AChoiceWithoutReaderNameIsNoCard)
{
    service.AddReader("Kartenleser 00 00");
    registry->RefreshReaders(false);
    uint16_t readerClass = 0;
    EXPECT_EQ(CodeOf([&] {
                  registry->ChooseReaderForCard(280, CKreditinstitutsCode(), CStr255_AC("Kunde"), 0, 0,
                                                CStr255_AC("Karte"), nullptr, 0, 0, readerClass);
              }),
              -32564);
}

} // namespace
