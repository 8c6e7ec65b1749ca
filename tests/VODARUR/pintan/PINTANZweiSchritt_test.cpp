// Two-step TAN in the media: active only for a chosen procedure the bank
// offers, the heads' profile and function, the TAN only in the announced
// step with the bank's challenge, indexed TANs from the host or the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "CHBCIChallengeParameterHHD13.h"
#include "CHBCIIntern2SchrittTANFile.h"
#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCIJob.h"
#include "CHBCISignature.h"
#include "CHBCITAN2SchrittParameter.h"
#include "CHBCIUser.h"
#include "HBCIFlickerCode.h"
#include "HBCISecByteBlockStream.h"
#include "PINTANTestHost.h"
#include "UHBCINachricht.h"

namespace PINTANZweiSchritt_test {

namespace {

using namespace pintantest;

// The bank's two-step data as a test sets them.
class FakeLeser : public CHBCITAN2SchrittLeser {
public:
    // Answers only for the test access at version 300 and a function in the map. Otherwise it
    // returns false and leaves `verfahren` as the caller passed it. The fixed version is why the
    // same choice is two-step at 300 but not at 220.
    bool FindVerfahren(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion,
                       int32_t function, HBCITAN2SchrittVerfahren& verfahren) const override
    {
        const auto found = verfahrenByFunction.find(function);
        if (countryCode != kCountry || !(bankCode == kBank) || hbciVersion != 300 || found == verfahrenByFunction.end())
            return false;
        verfahren = found->second;
        return true;
    }
    // The step is matched by address, not by content, so an answer exists only for the very
    // segment the fixture announced, and only once a test has set `hasAntwort`.
    bool GetAntwort(const CHBCITAN2SchrittSegment& hktan, HBCITAN2SchrittAntwort& out) const override
    {
        if (&hktan != step || !hasAntwort)
            return false;
        out = antwort;
        return true;
    }

    std::map<int32_t, HBCITAN2SchrittVerfahren> verfahrenByFunction;
    // Not owned. The fixture's `fStep` holds the reference and outlives the use of this pointer.
    const CHBCITAN2SchrittSegment* step = nullptr;
    bool hasAntwort = false;
    HBCITAN2SchrittAntwort antwort;
};


class ZweiSchritt : public PINTANHostTest {
protected:
    // The base fixture goes first, because the media, the bank parameters and the host belong to
    // it. After that the reader is filled and installed, so a test only has to choose a function
    // and set an answer.
    void SetUp() override
    {
        PINTANHostTest::SetUp();
        HBCITAN2SchrittVerfahren verfahren;
        verfahren.sicherheitsfunktion = 920;
        verfahren.tanProzess = 2;
        verfahren.name = CStr255_AC("chipTAN optisch");
        verfahren.maxTANLaenge = 6;
        verfahren.numerisch = true;
        verfahren.rueckgabeText = CStr255_AC("TAN");
        fLeser.verfahrenByFunction[920] = verfahren;
        // The same struct is reused, so 900 differs from 920 in nothing but its function and its
        // TAN process. A different result for the two therefore comes from the process.
        verfahren.sicherheitsfunktion = 900;
        verfahren.tanProzess = 1;
        fLeser.verfahrenByFunction[900] = verfahren;
        fLeser.step = Step();
        // The setter hands back the reader that was installed before, which TearDown needs to
        // restore the global state.
        fPrevious = SetTAN2SchrittLeser(&fLeser);
        // Puts HKUEB under TAN and exempts HKTAN. HKSAL is not listed, so the tests can use it as
        // the order that needs no TAN.
        AddPINTANBPD({"HIPINS:4:1:3+1+1+0+5:6:6:::HKUEB:J:HKTAN:N'"});
        fPINTANHost.pins = {"12345"};
    }
    // The installed reader is a member of this fixture and is destroyed with it. It is taken out
    // before the base tears down, so the global pointer does not outlast the object.
    void TearDown() override
    {
        SetTAN2SchrittLeser(fPrevious);
        PINTANHostTest::TearDown();
    }

    // The current TAN step as the medium keeps it.
    CHBCITAN2SchrittSegment* Step() { return fStep.Get(); }

    // Goes through the registry instead of creating a medium. Tests call it repeatedly with one
    // code and rely on getting the medium on which they chose the function before.
    CHBCIInternSicherheitsMedium* Medium(int16_t procedure)
    {
        return CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kBank, kUser,
                                                                                         procedure, 0);
    }

    // The PIN/TAN layer is a template over the medium's base, so the base must be named to reach
    // its setters. The result is null when the medium stands on another base.
    template <class Base>
    static CHBCIPINTANMedium<Base>* AsPINTAN(CHBCIInternSicherheitsMedium* medium)
    {
        return dynamic_cast<CHBCIPINTANMedium<Base>*>(medium);
    }

    // Chooses the function on whichever base the medium stands.
    static void Choose(CHBCIInternSicherheitsMedium* medium, int32_t function)
    {
        // The manual and the file media have no common type here that offers the setter, so both
        // bases are tried in turn. A medium that fits neither is left unchanged without an error.
        if (auto* manual = AsPINTAN<CHBCIInternRDHMedium>(medium))
            manual->SetZweiSchrittSicherheitsfunktion(function);
        else if (auto* file = AsPINTAN<CHBCIInternFile>(medium))
            file->SetZweiSchrittSicherheitsfunktion(function);
    }


    FakeLeser fLeser;
    CHBCITAN2SchrittLeser* fPrevious = nullptr;
    // Segment version 5 without a job, since these tests need the step only as an identity for the
    // reader and as the argument of SetTANSegment.
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> fStep{new CHBCITAN2SchrittSegment(5, nullptr)};
};

// One procedure code with the function chosen on it and the answers expected at version 300.
// `function` is what the signature head should carry: the chosen one when two-step is active, 999
// when it is not.
struct ActiveRow {
    const char* name;
    int16_t procedure;
    int32_t chosen;
    bool active;
    bool prozess2;
    int32_t function;
};

class ZweiSchrittActive : public ZweiSchritt, public ::testing::WithParamInterface<ActiveRow> {};

// Checks the helper's answers against each other as well as against the row. A medium that is not
// active must deny both processes, and its function and profile must fall back together.
TEST_P(ZweiSchrittActive, OnlyAChosenProcedureTheBankOffersIsActive)
{
    const ActiveRow& row = GetParam();
    CHBCIInternSicherheitsMedium* medium = Medium(row.procedure);
    Choose(medium, row.chosen);
    auto* helper = dynamic_cast<CHBCIPINTANHelper*>(medium);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->IsTwoStepActive(300), row.active);
    EXPECT_EQ(helper->IsTANProzess2(300), row.prozess2);
    // Process 1 has no column of its own, as it follows from the other two. Code 41 with 900 is
    // active without process 2, so process 1 is expected; with nothing chosen both are false.
    EXPECT_EQ(helper->IsTANProzess1(300), row.active && !row.prozess2);
    EXPECT_EQ(helper->GetSicherheitsfunktion(300), row.function);
    EXPECT_FALSE(helper->IsTwoStepActive(220)); // the bank offers it for 3.0 only
    // An active two-step procedure raises the profile version to 2. Otherwise the version must be
    // the one that belongs to the plain procedure code.
    EXPECT_EQ(medium->GetVerfahrenVersion(2, 300), row.active ? 2 : GetVerfahrenVersion(row.procedure));
}

// The last three rows reach 999 by different ways: no function chosen, 944 missing from the
// reader's map, and code 32, which stays one-step although the reader does offer 920.
INSTANTIATE_TEST_SUITE_P(
    Procedures, ZweiSchrittActive,
    ::testing::Values(ActiveRow{"ManualProcess2", 40, 920, true, true, 920},
                      ActiveRow{"ManualKeyBasedProcess1", 41, 900, true, false, 900},
                      ActiveRow{"FileProcess2", 42, 920, true, true, 920},
                      ActiveRow{"FileKeyBased", 43, 920, true, true, 920},
                      ActiveRow{"NothingChosen", 40, 0, false, false, 999},
                      ActiveRow{"NotOfferedByTheBank", 40, 944, false, false, 999},
                      ActiveRow{"OneStepCodeStaysOneStep", 32, 920, false, false, 999}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one medium through a whole step: order, unannounced HKTAN, announced HKTAN, end of the
// signature. SignOrder yields "PIN/TAN", so an empty part after the slash means that no TAN was
// put in.
TEST_F(ZweiSchritt, TheTANGoesOnlyWithTheAnnouncedStepAskedWithTheBanksChallenge)
{
    auto* medium = Medium(40);
    Choose(medium, 920);
    auto* helper = dynamic_cast<CHBCIPINTANHelper*>(medium);
    fLeser.hasAntwort = true;
    fLeser.antwort.auftragsreferenz = CStr255_AC("REF-4711");
    fLeser.antwort.challenge = "Bitte geben Sie die TAN ein";
    // The length is given explicitly because these are raw bytes, not text.
    fLeser.antwort.hhdDaten = HBCISecByteBlock(reinterpret_cast<const unsigned char*>("\x0f\x04\x80"), 3);
    // Just one TAN is supplied, and the request count below confirms that the four signatures
    // asked for just one.
    fPINTANHost.tans = {"654321"};

    // The order message itself (process 4 before the TAN step) goes without,
    // though the loop learns that its order needs a TAN, before any step.
    EXPECT_EQ(SignOrder(*medium, "HKUEB"), "12345/");
    for (const auto& [code, needs] : {std::pair{"HKUEB", true}, std::pair{"HKSAL", false}}) {
        CHBCINachricht order(300, nullptr);
        order.AddSegment(new OrderSegment(code), true);
        EXPECT_EQ(helper->NeedsTAN(order), needs) << code;
    }
    // With false the step is not announced, so the HKTAN that follows is signed without a TAN. The
    // segment code alone does not release one.
    EXPECT_FALSE(helper->SetTANSegment(Step(), false));
    EXPECT_EQ(SignOrder(*medium, "HKTAN"), "12345/");
    // Announcing the step makes the bank's answer available, which is why the order reference can
    // be read before anything is signed.
    EXPECT_TRUE(helper->SetTANSegment(Step(), true));
    EXPECT_EQ(helper->GetAuftragsreferenz().View(), "REF-4711");
    EXPECT_EQ(SignOrder(*medium, "HKTAN"), "12345/654321");
    // A fatal assertion, because the next line takes a reference to the first element.
    ASSERT_EQ(fPINTANHost.tanRequests.size(), 1u);
    const TANRequest& asked = fPINTANHost.tanRequests[0];
    EXPECT_EQ(asked.kind, kHBCICallbackGetTAN);
    // Asked directly, with a TAN to type: the application's dialog for the
    // TAN (mode 1 would only show the challenge while a reader polls).
    EXPECT_EQ(asked.mode, 0);
    EXPECT_TRUE(asked.entryWanted);
    EXPECT_EQ(asked.challenge, "Bitte geben Sie die TAN ein");
    EXPECT_EQ(asked.hhd, std::string("\x0f\x04\x80", 3));
    EXPECT_EQ(asked.verfahren, "chipTAN optisch");
    // Ending the signature uses up the announcement. Without this call the last check would still
    // concern the announced step; a further TAN needs a new SetTANSegment.
    medium->AfterSignatur(false);
    EXPECT_EQ(SignOrder(*medium, "HKTAN"), "12345/"); // the step is spent
}

// Runs the same index through both kinds of media. The manual one has to ask the host with the
// index, while the file looks the TAN up in its own list and marks it as used.
TEST_F(ZweiSchritt, AnIndexedTANIsAskedByIndexOrTakenFromTheFilesList)
{
    fLeser.hasAntwort = true;
    fLeser.antwort.tanIndex = 11;
    auto* manual = Medium(40);
    Choose(manual, 920);
    dynamic_cast<CHBCIPINTANHelper*>(manual)->SetTANSegment(Step(), true);
    fPINTANHost.tans = {"110011"};
    EXPECT_EQ(SignOrder(*manual, "HKTAN"), "12345/110011");
    ASSERT_EQ(fPINTANHost.tanRequests.size(), 1u);
    EXPECT_EQ(fPINTANHost.tanRequests[0].kind, kHBCICallbackGetTANIndex);
    EXPECT_EQ(fPINTANHost.tanRequests[0].index, 11);

    // The cast to a reference throws if the registry gives another type, so the lines below need
    // no null check.
    auto& file = dynamic_cast<CHBCIIntern2SchrittTANFile&>(*Medium(42));
    fPINTANHost.filePath = fFolder.File("tans42");
    file.CreateFile(CSecureStr255_AC("dateipass1"), fPINTANHost.filePath.c_str(), true);
    CHBCITANListe list;
    list.activated = true;
    list.number = CStr255_AC("L-77");
    // The index counts from `firstIndex`, not from zero. The bank's index 11 gives position 11 -
    // 10 = 1, hence 100011 and the used flag checked on `tans[1]`.
    list.firstIndex = 10;
    list.tans = {{CSecureStr255_AC("100010"), false}, {CSecureStr255_AC("100011"), false}};
    file.SetTANListe(1, list);
    file.SetZweiSchrittSicherheitsfunktion(920);
    file.SetTANSegment(Step(), true);
    fLeser.antwort.tanListennummer = CStr255_AC("L-77");
    // The file is a second medium that needs a PIN of its own, so the host's list is filled again
    // before the first signature with it.
    fPINTANHost.pins = {"12345"};
    EXPECT_EQ(SignOrder(file, "HKTAN"), "12345/100011");
    // The single request is the one left from the manual medium above.
    EXPECT_EQ(fPINTANHost.tanRequests.size(), 1u); // the file answered, not the host
    EXPECT_TRUE(file.GetTANListe(1).tans[1].used);
    EXPECT_EQ(keyfiletest::ErrorOf([&] { SignOrder(file, "HKTAN"); }), -32518); // index 11 is spent
    fLeser.antwort.tanListennummer = CStr255_AC("L-99");
    // Index 10 is still unused in L-77. With it the spent TAN cannot be the cause of the error,
    // which leaves the unknown list number.
    fLeser.antwort.tanIndex = 10;
    EXPECT_EQ(keyfiletest::ErrorOf([&] { SignOrder(file, "HKTAN"); }), -32518); // no such list
    // The list number reported is that of the list in the file, even while the bank's answer names
    // L-99.
    EXPECT_EQ(file.GetTANListennummer(300, true).View(), "L-77");
}

TEST_F(ZweiSchritt, TheTANMediumNameIsTheChosenOne)
{
    // The manual type is needed here because SetTANMediumName is called on it directly. The name
    // is empty until one is set, and a manual medium has no TAN list whose number it could report.
    auto& medium = dynamic_cast<CHBCIIntern2SchrittTANManuell&>(*Medium(40));
    EXPECT_TRUE(medium.GetTANMediumName(300, false).IsEmpty());
    medium.SetTANMediumName(CStr255_AC("Mein Handy"));
    EXPECT_EQ(medium.GetTANMediumName(300, true).View(), "Mein Handy");
    EXPECT_TRUE(medium.GetTANListennummer(300, false).IsEmpty());
    EXPECT_FALSE(medium.IsLimitedToHKTANBelow5());
}

// One procedure and one bank answer, with what the host should see. The three procedure texts go
// into the reader's entry for 920, the field and the challenge into its answer.
struct FlickerRow {
    const char* name;
    const char* verfahren;   // the procedure's name
    const char* dkVerfahren;
    const char* dkVersion;
    const char* hhdField;    // the HITAN's HHD field
    const char* challenge;
    const char* flickerHex;  // shown through kind 29; empty: nothing shown
    const char* asked;       // the challenge the TAN request carries
};

// The optical challenge goes to the host as the flicker code's bytes before
// the TAN is asked; the embedded form leaves the user's text for the TAN
// request; other procedures and unreadable codes show nothing.
const FlickerRow kFlickerRows[] = {
    {"HHD14FromTheField", "chipTAN comfort", "HHDOPT1", "1.4", "0248A0120452019980812345678", "Bitte TAN",
     "0D85012045201998041234567855", "Bitte TAN"},
    {"HHD13FromTheChallenge", "chipTAN", "HHDOPT1", "1.3.2", "",
     "CHLGUC 002624088715131306389726041,00CHLGTEXT0244 Sie haben", "0F04871513130338972614312C30303B",
     "Sie haben"},
    {"ManualProcedureShowsNoCode", "chipTAN manuell", "HHD", "1.4", "0248A0120452019980812345678", "Bitte TAN", "",
     "Bitte TAN"},
    {"UnreadableCode", "chipTAN optisch", "HHDOPT1", "1.4", "0248A01204", "Bitte TAN", "", "Bitte TAN"},
};

class ZweiSchrittFlicker : public ZweiSchritt, public ::testing::WithParamInterface<FlickerRow> {};

// The host records its requests in order, so the sequence itself is under test: first the display
// of the code, if there is one, then the TAN request.
TEST_P(ZweiSchrittFlicker, TheOpticalChallengeIsShownBeforeTheTANIsAsked)
{
    const FlickerRow& row = GetParam();
    // A reference into the map, so the changes below reach the medium through the reader when it
    // looks up 920.
    HBCITAN2SchrittVerfahren& verfahren = fLeser.verfahrenByFunction[920];
    verfahren.name = CStr255_AC(row.verfahren);
    verfahren.dkVerfahren = CStr255_AC(row.dkVerfahren);
    verfahren.dkVerfahrensversion = CStr255_AC(row.dkVersion);
    fLeser.hasAntwort = true;
    fLeser.antwort.challenge = row.challenge;
    const std::string field = row.hhdField;
    fLeser.antwort.hhdDaten = HBCISecByteBlock(reinterpret_cast<const unsigned char*>(field.data()), field.size());
    auto* medium = Medium(40);
    Choose(medium, 920);
    dynamic_cast<CHBCIPINTANHelper*>(medium)->SetTANSegment(Step(), true);
    fPINTANHost.tans = {"654321"};
    EXPECT_EQ(SignOrder(*medium, "HKTAN"), "12345/654321");

    const std::string expected = row.flickerHex;
    const auto& requests = fPINTANHost.tanRequests;
    // Two requests when a code is shown, one when the row expects none. It is fatal because
    // `requests[0]` and `back()` are read afterwards.
    ASSERT_EQ(requests.size(), expected.empty() ? 1u : 2u);
    if (!expected.empty()) {
        EXPECT_EQ(requests[0].kind, kHBCICallbackShowHHD);
        EXPECT_EQ(requests[0].kindText, "HBCI/HHDOpt");
        // The host receives the code as bytes, so they are turned into hex to compare them with
        // the row's readable form.
        EXPECT_EQ(FlickerCodeHex(std::span(reinterpret_cast<const uint8_t*>(requests[0].hhd.data()),
                                           requests[0].hhd.size())),
                  expected);
    }
    EXPECT_EQ(requests.back().kind, kHBCICallbackGetTAN);
    // For the code embedded in the challenge only the user's part remains: the row beginning with
    // CHLGUC is expected to ask with "Sie haben". The other rows pass their challenge on
    // unchanged.
    EXPECT_EQ(requests.back().challenge, row.asked);
    // The TAN request carries the field as the bank sent it, not the converted flicker bytes. When
    // the code came in the challenge, the field is empty here too.
    EXPECT_EQ(requests.back().hhd, field);
}

INSTANTIATE_TEST_SUITE_P(Challenges, ZweiSchrittFlicker, ::testing::ValuesIn(kFlickerRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A TAN is ready at the host, yet it must not be fetched once the display has failed. The host's
// -108 comes out of the signing unchanged, and the display stays the sole request.
TEST_F(ZweiSchritt, AFailureOfTheOpticalChallengeEndsTheStepWithoutATAN)
{
    HBCITAN2SchrittVerfahren& verfahren = fLeser.verfahrenByFunction[920];
    verfahren.dkVerfahren = CStr255_AC("HHDOPT1");
    verfahren.dkVerfahrensversion = CStr255_AC("1.4");
    fLeser.hasAntwort = true;
    const std::string field = "0248A0120452019980812345678";
    fLeser.antwort.hhdDaten = HBCISecByteBlock(reinterpret_cast<const unsigned char*>(field.data()), field.size());
    auto* medium = Medium(40);
    Choose(medium, 920);
    dynamic_cast<CHBCIPINTANHelper*>(medium)->SetTANSegment(Step(), true);
    fPINTANHost.tans = {"654321"};
    fPINTANHost.showHHDResult = -108;
    EXPECT_EQ(keyfiletest::ErrorOf([&] { SignOrder(*medium, "HKTAN"); }), -108);
    ASSERT_EQ(fPINTANHost.tanRequests.size(), 1u);
    EXPECT_EQ(fPINTANHost.tanRequests[0].kind, kHBCICallbackShowHHD);
}

// The HKTAN's challenge class follows the HHD form of the procedure its
// job's medium uses.
TEST_F(ZweiSchritt, TheChallengeClassFillerFollowsTheProceduresHHDForm)
{
    // The access's user with the registry's medium of code 40.
    class AccessUser : public CHBCIUser {
    public:
        // Takes the medium from outside and keeps the pointer without owning it.
        explicit AccessUser(CHBCIInternSicherheitsMedium* medium)
            : CHBCIUser(kCountry, kBank, kUser, CStr255_AC(), 40), fOwnMedium(medium)
        {
        }
        // The filler gets from the segment to the job, its user and that user's medium. The
        // override makes this path end at the medium on which the test chose 920.
        CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const override { return fOwnMedium; }

    private:
        CHBCIInternSicherheitsMedium* fOwnMedium;
    };
    Choose(Medium(40), 920);
    CRefCountingPtr_AC<CHBCIUser> user(new AccessUser(Medium(40)));
    CHBCIJob job(300);
    job.SetUser(user.Get());
    // The job is passed in so that the segment can reach the user; the fixture's own step has
    // none.
    CRefCountingPtr_AC<CHBCITAN2SchrittSegment> hktan(new CHBCITAN2SchrittSegment(5, &job));
    for (const auto& [dkVersion, hhd14] : {std::pair{"1.4", true}, std::pair{"1.3.2", false}}) {
        fLeser.verfahrenByFunction[920].dkVerfahrensversion = CStr255_AC(dkVersion);
        // Made anew in each pass, because the version in the reader's entry has just changed and
        // the form is picked when the filler is made.
        const std::unique_ptr<CHBCIChallengeKlasseFiller> filler = MakeChallengeParameterFiller(*hktan);
        // This cast succeeds for both versions, so a filler for 1.4 also counts as an HHD13 one.
        // Only the next check tells the two apart.
        EXPECT_NE(dynamic_cast<CHBCIChallengeParameterHHD13*>(filler.get()), nullptr) << dkVersion;
        EXPECT_EQ(dynamic_cast<CHBCIChallengeParameterHHD14*>(filler.get()) != nullptr, hhd14) << dkVersion;
    }
}

// The reader over the bank's HITANS of recorded bank parameters: the
// procedure comes from the highest version (1 to 6) that lists it; version 7
// is passed over.
struct BankRow {
    // An expected lookup in one recorded file. When `found` is false, the columns after it are not
    // compared and stay 0 or empty.
    const char* name;
    const char* file;
    int32_t function;
    bool found;
    int32_t prozess;
    const char* verfahren;
    const char* label;
};

class BankLeser : public PINTANHostTest, public ::testing::WithParamInterface<BankRow> {
protected:
    // Every HITANS of versions 1 to 6 in the recorded answer, as the bank's
    // parameters for HBCI 3.0; false when the file is missing.
    bool LoadRecordedHITANS(const std::string& file)
    {
        // Opened before the bank entry is created, so a missing file leaves the global parameter
        // list as it was.
        std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/" + file, std::ios::binary);
        if (!in)
            return false;
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        // The entry is handed to the global list first and filled through the raw pointer
        // afterwards, so the list and this function work on the same object.
        auto* entry = new CHBCIBPDListElement(kCountry, kBank, 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(entry);
        for (size_t at = all.find("HITANS:"); at != std::string::npos; at = all.find("HITANS:", at + 1)) {
            // Cuts out one segment including its closing quote, hence the + 1.
            const std::string wire = all.substr(at, all.find('\'', at) - at + 1);
            // The search starts behind "HITANS:", which is 7 characters long, and finds the colon
            // after the segment number. In a head such as "HITANS:169:6:4" that colon is at 10, so
            // the version starts at 11; atoi stops at the next colon.
            const size_t v = wire.find(':', 7) + 1;
            const int32_t version = std::atoi(wire.c_str() + v);
            if (version < kHBCITAN2SchrittMinVersion || version > kHBCITAN2SchrittMaxVersion)
                continue;
            // The segment class depends on the version, so the version is read from the text
            // before the segment is created and parsed.
            CRefCountingPtr_AC<CHBCISegment> segment(CHBCIBPDTAN2SchrittSegment::Create(version, nullptr));
            HBCIReadStream stream(wire.data(), int32_t(wire.size()));
            segment->Read(stream);
            entry->AddGeschaeftsVorfall(dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get()));
        }
        return true;
    }
};

// Uses the real reader over the loaded parameters instead of the fake one. A missing recording
// skips the test, as it says nothing about the reader.
TEST_P(BankLeser, TheRecordedParametersGiveTheProcedure)
{
    const BankRow& row = GetParam();
    if (!LoadRecordedHITANS(row.file))
        GTEST_SKIP() << "recorded answer " << row.file << " not found under " << ZENTAVO_SHARED_DATA_DIR;
    HBCITAN2SchrittVerfahren verfahren;
    const bool found = GetTAN2SchrittBankLeser().FindVerfahren(kCountry, kBank, 300, row.function, verfahren);
    ASSERT_EQ(found, row.found);
    if (!found)
        return;
    EXPECT_EQ(verfahren.sicherheitsfunktion, row.function);
    EXPECT_EQ(verfahren.tanProzess, row.prozess);
    EXPECT_EQ(verfahren.name.View(), row.verfahren);
    // Length 6 and numeric input hold for the procedures found in these rows, so they have no
    // columns.
    EXPECT_EQ(verfahren.maxTANLaenge, 6);
    EXPECT_TRUE(verfahren.numerisch);
    EXPECT_EQ(verfahren.rueckgabeText.View(), row.label);
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, BankLeser,
    ::testing::Values(
        BankRow{"NeumarktSmsTANInVersion3", "hbci4java-spk-neumarkt-01-response.txt", 920, true, 2, "smsTAN",
                "TAN-Nummer"},
        BankRow{"NeumarktChipTANOnlyInVersion3", "hbci4java-spk-neumarkt-01-response.txt", 911, true, 2,
                "chipTAN optisch", "TAN-Nummer"},
        BankRow{"NeumarktUnknownFunction", "hbci4java-spk-neumarkt-01-response.txt", 999, false, 0, "", ""},
        BankRow{"FrankenMobileTANInVersion5", "hbci4java-vb-franken-01-response.txt", 942, true, 1, "mobile TAN",
                "SMS"},
        BankRow{"FrankenIndexTANInVersion4", "hbci4java-vb-franken-01-response.txt", 912, true, 1, "iTAN", "Index"},
        BankRow{"MuldentalChipTANInVersion6", "hbci4java-spk-muldental-03-response.txt", 911, true, 2,
                "chipTAN optisch", "TAN-Nummer"},
        BankRow{"MuldentalDecoupledOnlyInVersion7", "hbci4java-spk-muldental-03-response.txt", 922, false, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

}  // namespace PINTANZweiSchritt_test
