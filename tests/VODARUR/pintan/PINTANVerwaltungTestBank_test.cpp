// The PIN/TAN administration entries against the scripted test bank: each
// order goes alone in a dialog of its own (init, order, end) with the
// elements its parameters demand; a refused order answers the failure and
// leaves the medium as it was. Layouts of the orders the syntax data lacks
// (HKTLA, HKTLF, HKPSP, HKPSA, HKTSP, HKTSY) follow the FinTS PIN/TAN
// security procedure's chapter on the PIN/TAN administration orders; HKPAE,
// HKTAZ and HKTAB are checked against ../shared/data/fints-syntax/hbci-300.xml
// in their own tests.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <regex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CHBCIInternTANFile.h"
#include "CHBCIPINTANVerwaltung.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIIntern2SchrittTANManuell.h"
#include "CHBCITAN2SchrittSegment.h"
#include "HBCIFakeUPDStore.h"
#include "HBCIGroupTestTools.h"
#include "HBCITestBank.h"
#include "KernelFolderTestSupport.h"
#include "PINTANTestHost.h"
#include "PythonScripts.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIKernel.h"
#include "UHBCIPINTANVerwaltung.h"
#include "UHBCITANMedien.h"
#include "ZentavoKernelTestSupport.h"

namespace PINTANVerwaltungTestBank_test {

namespace {

using namespace pintantest;
using testbank::HBCITestBank;
using testbank::Script;
using testbank::Transport;

// This PIN is handed to the host as its answer to PIN prompts and is searched for in the protocol,
// so the text must not turn up there for another reason.
constexpr const char* kPIN = "12345";
constexpr const char* kNewPIN = "54321";
// A short string carries its length in the first byte, here 8 for the eight digits. The literal is
// split after the escape because a hex escape takes in every hex digit that follows it, and the
// digits of the bank code would become part of the length.
constexpr const char* kBankCodeText = "\x08"
                                      "10020030";
constexpr const char* kUserText = "\x06"
                                  "kunde1";

// The bank's PIN/TAN parameters: the administration orders need no TAN.
constexpr const char* kHIPINS = "HIPINS:4:1:3+1+1+0+5:6:6:::HKPAE:N:HKTLA:N:HKTLF:N:HKPSP:N:HKPSA:N:HKTSP:N:HKTAZ:N:"
                                "HKTAB:N:HKTSY:N'";
// The older form of a bank that uses the DK codes.
constexpr const char* kDIPINS = "DIPINS:4:1:3+1+1+DKPAE:N:DKTLF:N:DKTSP:N'";

// The cast keeps a null pointer null, which the list lock rows rely on: their null number reaches
// the order as null and stands for all lists.
const unsigned char* Short(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

// The PIN/TAN host that also answers the choices of kind 26 and 37 and the
// generator's TAN and counter of kind 28, recording what it was offered.
class ChoiceHost : public PINTANHost {
public:
    // One entry is used up per choice. A test that makes two choices but queues one answer thereby
    // gets a cancelled second choice.
    std::deque<std::string> choices; // answers to kinds 26 and 37; empty: cancel
    struct Offer {
        int32_t kind;
        std::string current;
        std::vector<std::string> names;
        // Kind 37: class letter, status and name of each medium handed along.
        std::vector<std::string> media;
    };
    // Offers are copied as text, so they can still be examined after the callback has returned and
    // its record is gone.
    std::vector<Offer> offers;
    // The synchronisation test expects this value and the counter below in the HKTSY segment, so a
    // change here has to be made there too.
    std::string generatorTAN = "654321";
    int32_t generatorATC = 42;
    // Counts the requests, so that a test can tell one question to the host from several.
    int32_t atcRequests = 0;

    // Answers three kinds itself and passes the rest to the base host, which therefore still
    // handles its own callbacks. A return of 0 accepts the choice or the TAN, while 400 cancels
    // it.
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGet2SchrittTANVerfahren || r.kind == kHBCICallbackGet2SchrittBezeichnungenTANMedium) {
            Offer offer{r.kind, ShortText(r.choice.current), {}, {}};
            // The names lie in one block of 256-byte slots, each a short string. The third name (i
            // = 2) therefore starts at byte 512, whatever the length of the two before it.
            for (int16_t i = 0; i < r.choice.count; ++i)
                offer.names.push_back(ShortText(r.choice.names + 256 * i));
            // The media are read for kind 37 alone and may be null even then. In that case the
            // offer is still recorded, with an empty media list.
            if (r.kind == kHBCICallbackGet2SchrittBezeichnungenTANMedium && r.tanMedium.media != nullptr)
                for (int16_t i = 0; i < r.tanMedium.count; ++i) {
                    const TANMediumEntry& medium = r.tanMedium.media[i];
                    // The parts are joined with single spaces, so class A, status 1 and name
                    // pushtan give "A 1 pushtan". The media test compares this text with what a
                    // Python script prints, so both formats have to change together.
                    offer.media.push_back(std::string(1, static_cast<char>(medium.klasse)) + " " +
                                          std::to_string(medium.status) + " " + ShortText(medium.bezeichnung));
                }
            // Recording comes before the check for a queued answer, so a cancelled choice is
            // counted among the offers as well.
            offers.push_back(offer);
            if (choices.empty())
                return 400;
            // The answer is not compared with the offered names. A test can thus reply with a name
            // that was not on offer and see how the kernel takes it.
            SetInline(r.choice.chosen, choices.front());
            choices.pop_front();
            return 0;
        }
        if (r.kind == kHBCICallbackGetTANWithATC) {
            ++atcRequests;
            SetInline(r.tan.tan, generatorTAN);
            r.tan.atc = generatorATC;
            return 0;
        }
        return PINTANHost::Other(r);
    }

private:
    // Writes the length byte and then the text without a terminator: "654321" becomes the byte 6
    // and six digits. The text may have at most 255 bytes, and the target needs room for one byte
    // more than the text.
    static void SetInline(uint8_t* target, const std::string& text)
    {
        target[0] = static_cast<uint8_t>(text.size());
        std::memcpy(target + 1, text.data(), text.size());
    }
};

// The recorded segment with `code` of a recorded answer, its reference in
// the head pointed at the request segment `requestCode`; empty when missing.
std::string RecordedAnswer(const std::string& file, const std::string& code, const std::string& requestCode)
{
    // A recorded head such as HITAB:5:4:3+ becomes HITAB:0:4:HKTAB+. The segment number turns into
    // 0, the version stays, and the numeric reference gives way to the code of the request. A head
    // without a numeric reference does not match and is returned unchanged.
    std::string segment = RecordedSegment(file, code);
    // This return has to come before pop_back, which is undefined on an empty string. Callers take
    // the empty result as the sign to skip the test.
    if (segment.empty())
        return {};
    segment.pop_back(); // the segment end
    return std::regex_replace(segment, std::regex(R"(^([A-Z]+):\d+:(\d+):\d+\+)"), "$1:0:$2:" + requestCode + "+",
                              std::regex_constants::format_first_only);
}

// The whole kernel, as the program starts it, against the test bank.
class PINTANVerwaltung : public hbcitest::WholeKernel<PINTANHostTest> {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the kernel is opened in the folder and with the
        // environment it prepares.
        PINTANHostTest::SetUp();
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fFolder.Path()), 0);
        // A failed assertion above leaves SetUp at once, but TearDown still runs. The flag is
        // therefore set after the successful opening, so that TearDown does not undo steps that
        // never happened.
        fOpened = true;
        // From here on callbacks go to fBank instead of the host of the base fixture, so tests
        // queue their answers and read their counters there.
        FakeHBCIHost::Install(&fBank);
        SetHBCIDialogFactory(&NewTCPHBCIDialog);
        // The previous writer is kept for TearDown. The collector is a member of this fixture and
        // must not stay registered beyond its lifetime.
        fPreviousWriter = CHBCIProtokollHandler::GetInstance().SetWriter(&fProtokoll);
        CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(true);
        fBank.pins = {kPIN};
    }
    void TearDown() override
    {
        if (fOpened) {
            // The protocol is switched off and the old writer put back before the kernel closes,
            // so closing writes nothing into the collector.
            CHBCIProtokollHandler::GetInstance().SetProtokollEnabled(false);
            CHBCIProtokollHandler::GetInstance().SetWriter(fPreviousWriter);
            HBCIKernelClose();
            SetHBCIDialogFactory(nullptr);
        }
        PINTANHostTest::TearDown();
    }

    // The bank's parameter data: PIN/TAN parameters and HITABS 4.
    void StoreParameters(std::initializer_list<const char*> pintan)
    {
        // The strings are PIN/TAN parameter segments in wire form. Each test passes the set that
        // decides which order codes the bank knows and whether they need a TAN.
        AddPINTANBPD(pintan);
        CRefCountingPtr_AC<CHBCISegment> hitabs(CHBCIBPDTANMedien::Create(4, nullptr));
        // Version 4 in this head is what makes the media orders go out as HKTAB version 4, which
        // the order rows check.
        hbcitest::ReadWire(*hitabs, "HITABS:9:4:3+1+1+0'");
        // The result of FindBank is used directly, so the parameter data for this bank and version
        // 300 must already be in the list at this point.
        CHBCIBPDListElementList::GetInstance()
            .FindBank(kCountry, kBank, 300)
            ->AddGeschaeftsVorfall(dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(hitabs.Get()));
    }

    // The returned structure points into fAddress and does not own the text. A second call
    // replaces that text, so an earlier access must be finished with before a new one is made, as
    // the TAN information test does with its second bank.
    HBCIPINTANZugang Zugang(const HBCITestBank& bank, int16_t procedure)
    {
        fAddress = CStr255_AC(bank.URL().c_str());
        return HBCIPINTANZugang{300, kCountry, Short(kBankCodeText), Short(kUserText), Short(kUserText), procedure,
                                fAddress.Pascal()};
    }


    std::string Protokoll() const
    {
        // Messages and log lines are joined because a PIN or TAN could show up in either. A search
        // for a secret has to cover both.
        std::string all = fProtokoll.messages;
        for (const std::string& line : fProtokoll.lines)
            all += line + "\n";
        return all;
    }

    // Extends the line collector by the raw message bytes and appends them as plain text, so that
    // a test can search them for a segment code.
    struct ProtokollCollector : hbcitest::ProtokollLineCollector {
        void WriteCryptedBytes(std::span<const unsigned char> bytes) override
        {
            messages.append(bytes.begin(), bytes.end());
        }
        std::string messages;
    };

    CHBCIInternTANFile& MakeTANFile(int16_t procedure)
    {
        // The registry hands out the medium for this access and procedure, the same one the
        // administration calls later work on. The cast fails when the procedure is not kept in a
        // TAN file, and the exception then ends the test, since a reference cannot express
        // absence.
        auto* file = dynamic_cast<CHBCIInternTANFile*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(kCountry, kBank, kUser,
                                                                                     procedure, 0));
        if (file == nullptr)
            throw std::runtime_error("no TAN file medium");
        // The procedure is part of the file name, for example tans-33, which keeps media of
        // different procedures apart in the test folder.
        fHost.filePath = fFolder.File("tans-" + std::to_string(procedure));
        // fBank is the installed host and has to know the path too, so that the kernel finds the
        // file when it asks.
        fBank.filePath = fHost.filePath;
        file->CreateFile(CSecureStr255_AC("dateipass1"), fHost.filePath.c_str(), true);
        return *file;
    }

    static CHBCITANListe ListOf(const char* number, std::initializer_list<const char*> tans, bool activated)
    {
        CHBCITANListe list;
        list.activated = activated;
        list.number = CStr255_AC(number);
        // Each TAN starts out unused, so a used count above zero in a later check comes from the
        // order under test.
        for (const char* tan : tans)
            list.tans.push_back({CSecureStr255_AC(tan), false});
        return list;
    }

    ChoiceHost fBank;
    ProtokollCollector fProtokoll;
    CHBCIProtokollWriter* fPreviousWriter = nullptr;
    CStr255_AC fAddress;
    bool fOpened = false;
};

// One administration order: what the entry sends and how it is called.
struct OrderRow {
    // Serves as the test's name suffix, which limits it to letters and digits and requires it to
    // be unique within the table.
    const char* name;
    const char* code;
    // A path names the segment, the element and, where needed, the component within it. Element 0
    // is the segment head, whose component 3 is the version: HKTAB:0:3 with value 4 demands
    // version 4 of HKTAB.
    std::vector<std::pair<std::string, std::string>> values;
    std::function<int32_t(const HBCIPINTANZugang&)> run;
    // Paths that must be missing from the sent segment. Locking all lists uses this, since the
    // order then has to go out without a list number.
    std::vector<std::string> absent = {};
};

// Rows with the same code differ in what the call puts into the segment. A lock with a number must
// send L-2 in HKTSP:1, while a lock with null must leave that element out. For the media, the
// second argument reappears in HKTAB:1, as 0 for all and 1 for active ones.
const OrderRow kOrders[] = {
    {"PINChange", "HKPAE", {{"HKPAE:0:3", "1"}, {"HKPAE:1", kNewPIN}},
     [](const HBCIPINTANZugang& a) { return HBCIPINTANChangePIN(&a, Short("\x05" "54321")); }},
    {"TANListOrder", "HKTLA", {{"HKTLA:0:3", "1"}}, [](const HBCIPINTANZugang& a) { return HBCIPINTANOrderTANList(&a); }},
    {"PINLock", "HKPSP", {{"HKPSP:0:3", "1"}}, [](const HBCIPINTANZugang& a) { return HBCIPINTANLockPIN(&a); }},
    {"PINUnlock", "HKPSA", {{"HKPSA:0:3", "1"}}, [](const HBCIPINTANZugang& a) { return HBCIPINTANUnlockPIN(&a); }},
    {"TANListLock", "HKTSP", {{"HKTSP:0:3", "1"}, {"HKTSP:1", "L-2"}},
     [](const HBCIPINTANZugang& a) { return HBCIPINTANLockTANList(&a, Short("\x03" "L-2")); }},
    {"TANListLockAll", "HKTSP", {},
     [](const HBCIPINTANZugang& a) { return HBCIPINTANLockTANList(&a, nullptr); }, {"HKTSP:1"}},
    {"TANInformation", "HKTAZ", {{"HKTAZ:0:3", "1"}},
     [](const HBCIPINTANZugang& a) {
         // A null buffer of size 0 is passed because this row checks the order itself. The text of
         // the answer has a test of its own.
         int32_t length = 0;
         return HBCIPINTANGetTANInfo(&a, nullptr, 0, &length);
     }},
    {"TANMediaAll", "HKTAB", {{"HKTAB:0:3", "4"}, {"HKTAB:1", "0"}, {"HKTAB:2", "A"}},
     [](const HBCIPINTANZugang& a) {
         // The count is required by the call but not examined here, as the scripted answer carries
         // no media for this row.
         int32_t count = -1;
         return HBCIPINTANFetchTANMedia(&a, 0, &count, nullptr);
     }},
    {"TANMediaActive", "HKTAB", {{"HKTAB:1", "1"}},
     [](const HBCIPINTANZugang& a) {
         int32_t count = -1;
         return HBCIPINTANFetchTANMedia(&a, 1, &count, nullptr);
     }},
};

class PINTANVerwaltungsAuftraege : public PINTANVerwaltung, public ::testing::WithParamInterface<OrderRow> {};

TEST_P(PINTANVerwaltungsAuftraege, TheOrderGoesAloneInADialogOfItsOwnAndTheBanksVerdictIsTheResult)
{
    const OrderRow& row = GetParam();
    StoreParameters({kHIPINS});
    // Both runs share the kernel opened in SetUp, but each has its own script and bank, so the
    // refusal is tested after a success in the same session.
    for (const bool executed : {true, false}) {
        SCOPED_TRACE(executed ? "executed" : "refused");
        Script script(Transport::kHTTPS);
        // The returned step is a reference into the script. The expectations of the row are added
        // through it before the bank is built from the script.
        testbank::Step& order = testbank::AddSingleOrderDialog(script, row.code, executed);
        for (const auto& [path, value] : row.values)
            order.Value(path, value);
        for (const std::string& path : row.absent)
            order.Absent(path);
        HBCITestBank bank(script);
        ASSERT_TRUE(bank.Running());
        const int32_t result = row.run(Zugang(bank, 32));
        if (executed) {
            EXPECT_EQ(result, 0);
        } else {
            // Which error code a refusal gives is left open; it must merely differ from success.
            EXPECT_NE(result, 0);
        }
        // The return value alone would not reveal a wrong or additional segment. This check
        // compares what was sent with the script.
        bank.ExpectNoDeviation();
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, PINTANVerwaltungsAuftraege, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(PINTANVerwaltung, ABankWhoseParametersListOnlyTheDKCodeGetsTheDKOrderAndTheNewPINSignsFromThenOn)
{
    StoreParameters({kDIPINS});
    // Two dialogs are scripted in the order of the two calls. The change is signed with the old
    // PIN, since the bank does not know the new one until it has executed the order.
    Script script(Transport::kHTTPS);
    testbank::AddSingleOrderDialog(script, "DKPAE").Value("DKPAE:1", kNewPIN).Value("HNSHA:3:1", kPIN);
    // The next order of the access signs with the new PIN without asking.
    testbank::AddSingleOrderDialog(script, "HKPSP").Value("HNSHA:3:1", kNewPIN);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    // One access serves both orders, so the second can use the PIN that the first one changed.
    const HBCIPINTANZugang access = Zugang(bank, 32);
    ASSERT_EQ(HBCIPINTANChangePIN(&access, Short("\x05" "54321")), 0);
    EXPECT_EQ(HBCIPINTANLockPIN(&access), 0);
    // The single prompt belongs to the change. A second one would mean that the new PIN was not
    // carried over to the next order.
    EXPECT_EQ(fBank.pinPrompts, 1);
    bank.ExpectNoDeviation();
    // Neither PIN reaches the protocol.
    const std::string protokoll = Protokoll();
    EXPECT_EQ(protokoll.find(kPIN), std::string::npos);
    EXPECT_EQ(protokoll.find(kNewPIN), std::string::npos);
    // Shows that messages were recorded at all. Without it the two searches above would also
    // succeed on an empty protocol.
    EXPECT_NE(fProtokoll.messages.find("DKPAE"), std::string::npos);
}

} // namespace

namespace {

// The numbers of the medium's lists that hold anything, in order, with
// their activation and used TANs: "L-1 active 1 used".
std::vector<std::string> ListsOf(CHBCIInternTANFile& file)
{
    std::vector<std::string> lists;
    // The medium is read at positions 1 and 2, counted from 1. The position is not part of the
    // result, so a list is recognised by its number alone.
    for (int32_t number = 1; number <= 2; ++number) {
        const CHBCITANListe& list = file.GetTANListe(number);
        // Emptied positions are left out, so a medium that lost all its lists yields an empty
        // vector, as the row for locking every list expects.
        if (list.IsEmpty())
            continue;
        int32_t used = 0;
        for (const HBCITANListeEintrag& tan : list.tans)
            used += tan.used ? 1 : 0;
        lists.push_back(std::string(list.number.View()) + (list.activated ? " active " : " waiting ") +
                        std::to_string(used) + " used");
    }
    return lists;
}

struct ListLockRow {
    const char* name;
    int16_t procedure;
    const char* number; // short string, null for all lists
    bool executed;
    // The expected medium after the order in the format of ListsOf, for instance "L-1 active 0
    // used" when L-2 was locked and dropped.
    std::vector<std::string> after;
};

// Both lists are active at the start. Procedure 33 covers the lock of one list, of all and a
// refusal; procedure 42 repeats the lock on a two-step TAN file and removes L-1, so that the first
// position is covered as well.
const ListLockRow kListLocks[] = {
    {"OneListOfTheFile", 33, "\x03" "L-2", true, {"L-1 active 0 used"}},
    {"EveryListOfTheFile", 33, nullptr, true, {}},
    {"RefusedKeepsBoth", 33, "\x03" "L-2", false, {"L-1 active 0 used", "L-2 active 0 used"}},
    {"TwoStepFileDropsToo", 42, "\x03" "L-1", true, {"L-2 active 0 used"}},
};

class PINTANListenSperre : public PINTANVerwaltung, public ::testing::WithParamInterface<ListLockRow> {};

TEST_P(PINTANListenSperre, TheLockedListLeavesTheMediumOnlyWhenTheBankLockedIt)
{
    const ListLockRow& row = GetParam();
    StoreParameters({kHIPINS});
    // The medium has to exist and hold its lists before the order runs, because the order changes
    // this very object when the bank agrees.
    CHBCIInternTANFile& file = MakeTANFile(row.procedure);
    file.SetTANListe(1, ListOf("L-1", {"100001", "100002"}, true));
    file.SetTANListe(2, ListOf("L-2", {"200001"}, true));
    Script script(Transport::kHTTPS);
    testbank::AddSingleOrderDialog(script, "HKTSP", row.executed);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const HBCIPINTANZugang access = Zugang(bank, row.procedure);
    const int32_t result = HBCIPINTANLockTANList(&access, Short(row.number));
    // One comparison covers both outcomes: the result must be 0 exactly when the script executes
    // the order. The number is printed on failure.
    EXPECT_EQ(result == 0, row.executed) << result;
    // This is the point of the table: after a refusal both lists must still be there, so the
    // medium may not be changed before the bank's answer is known.
    EXPECT_EQ(ListsOf(file), row.after);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(Lists, PINTANListenSperre, ::testing::ValuesIn(kListLocks),
                         [](const auto& info) { return std::string(info.param.name); });

struct ActivationRow {
    const char* name;
    // Chooses whether the formerly active list is dropped after a successful activation. A refusal
    // must keep it even when this is set.
    bool deleteOld;
    bool executed;
    std::vector<std::string> after;
};

// The activation needs a TAN of the active list (the bank's parameters
// say so); a refused run gives it back.
const ActivationRow kActivations[] = {
    {"KeepsTheOldList", false, true, {"L-1 active 1 used", "L-2 active 0 used"}},
    {"DeletesTheOldList", true, true, {"L-2 active 0 used"}},
    {"RefusedRestoresBoth", true, false, {"L-1 active 0 used", "L-2 waiting 0 used"}},
};

class PINTANListenFreischaltung : public PINTANVerwaltung, public ::testing::WithParamInterface<ActivationRow> {};

TEST_P(PINTANListenFreischaltung, TheWaitingListIsNamedAndActiveOnlyAfterTheBanksYes)
{
    const ActivationRow& row = GetParam();
    // HKTLF is marked J here, unlike in the common parameters, so this activation has to be signed
    // with a TAN.
    StoreParameters({"HIPINS:4:1:3+1+1+0+5:6:6:::HKTLF:J'"});
    CHBCIInternTANFile& file = MakeTANFile(33);
    file.SetTANListe(1, ListOf("L-1", {"100001", "100002"}, true));
    // L-2 is stored as not activated. That is how the order finds it, as the call takes no list
    // number.
    file.SetTANListe(2, ListOf("L-2", {"200001"}, false));
    Script script(Transport::kHTTPS);
    // The signature carries the PIN in HNSHA:3:1 and the TAN in HNSHA:3:2. 100001 is the first TAN
    // of the active list L-1; the waiting list's 200001 must not be used. On success L-1 therefore
    // shows one used TAN, unless it is deleted.
    testbank::AddSingleOrderDialog(script, "HKTLF", row.executed).Value("HKTLF:1", "L-2").Value("HNSHA:3:2", "100001");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const HBCIPINTANZugang access = Zugang(bank, 33);
    const int32_t result = HBCIPINTANActivateTANList(&access, row.deleteOld ? 1 : 0);
    EXPECT_EQ(result == 0, row.executed) << result;
    EXPECT_EQ(ListsOf(file), row.after);
    bank.ExpectNoDeviation();
}

INSTANTIATE_TEST_SUITE_P(Lists, PINTANListenFreischaltung, ::testing::ValuesIn(kActivations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PINTANVerwaltung, WithoutAWaitingListNothingIsSent)
{
    StoreParameters({kHIPINS});
    CHBCIInternTANFile& file = MakeTANFile(33);
    file.SetTANListe(1, ListOf("L-1", {"100001"}, true));
    // The script stays empty, so any dialog the call opened would count as a deviation.
    Script script(Transport::kHTTPS);
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const HBCIPINTANZugang access = Zugang(bank, 33);
    // The error comes from the medium's state, not from the bank: L-1 is already active and the
    // second position is empty.
    EXPECT_EQ(HBCIPINTANActivateTANList(&access, 0), HBCITANListErr::kListEmpty);
    EXPECT_EQ(ListsOf(file), std::vector<std::string>{"L-1 active 0 used"});
    bank.ExpectNoDeviation();
}

// The finder below captures nothing and reaches the current fixture's list through this pointer.
// It is set in SetUp and cleared in TearDown, so it does not outlast the list.
KeptTANMedien* gListe = nullptr;

class PINTANMedienWahl : public PINTANVerwaltung {
protected:
    void SetUp() override
    {
        // The kernel is opened first and the finder exchanged afterwards, so that opening cannot
        // replace the test's finder.
        PINTANVerwaltung::SetUp();
        gListe = &fListe;
        fPreviousFinder =
            SetUPD2SchrittTANFinder([](const CHBCIUPDZugang&) -> CHBCIUPD2SchrittTANMedien* { return gListe; });
    }
    void TearDown() override
    {
        // The old finder returns before the pointer is cleared and the kernel closed, so no lookup
        // during closing reaches the fixture's list.
        SetUPD2SchrittTANFinder(fPreviousFinder);
        gListe = nullptr;
        PINTANVerwaltung::TearDown();
    }
    template <class T>
    T& MediumAs(int16_t procedure)
    {
        // Fetches the registry's own medium, so settings made on the returned reference are seen
        // by the kernel calls that follow. A medium of another class ends the test with an
        // exception.
        auto* medium = dynamic_cast<T*>(CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
            kCountry, kBank, kUser, procedure, 0));
        if (medium == nullptr)
            throw std::runtime_error("wrong medium class");
        return *medium;
    }
    // The bank's two-step parameters as recorded (HITANS 6); null when the
    // recorded answer is missing.
    const CHBCIBPDTAN2SchrittSegment* StoreRecordedHITANS()
    {
        // A missing file is not checked here: the text then stays empty, the search finds nothing
        // and the caller gets null.
        std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/phpfints-dkb-01-response.txt",
                         std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::smatch match;
        const std::string text = all.str();
        // The pattern demands version 6, matching the segment object created below, and runs up to
        // the first segment end.
        if (!std::regex_search(text, match, std::regex("HITANS:\\d+:6:[^']*'")))
            return nullptr;
        CRefCountingPtr_AC<CHBCIBPDTAN2SchrittSegment> hitans(new CHBCIBPDTAN2SchrittSegment(6, nullptr));
        hbcitest::ReadWire(*hitans, match.str());
        // Callers go on using the returned pointer after the local reference is gone. They depend
        // on the bank's entry holding the segment.
        CHBCIBPDListElementList::GetInstance().FindBank(kCountry, kBank, 300)->AddGeschaeftsVorfall(hitans.Get());
        return hitans.Get();
    }

    // Takes the media that a fetch stores and is the source of the names offered in a later
    // choice.
    KeptTANMedien fListe;
    HBCIUPD2SchrittTANFinder fPreviousFinder = nullptr;
};

TEST_F(PINTANMedienWahl, TheFetchedMediaAreKeptAndOfferedWithTheCurrentOnePreselected)
{
    // The answer is recorded from a real dialog, and its reference is redirected to HKTAB so that
    // it fits the dialog of this test.
    const std::string hitab = RecordedAnswer("phpfints-dkb-16-response.txt", "HITAB", "HKTAB");
    if (hitab.empty())
        GTEST_SKIP() << "recorded answer not found under " << ZENTAVO_SHARED_DATA_DIR;
    StoreParameters({kHIPINS});
    Script script(Transport::kHTTPS);
    testbank::AddSingleOrderDialog(script, "HKTAB").Value("HKTAB:1", "0").AnswerSegment(hitab).AddReturnCode("0020", "HKTAB");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const HBCIPINTANZugang access = Zugang(bank, 40);
    int32_t count = -1;
    ASSERT_EQ(HBCIPINTANFetchTANMedia(&access, 0, &count, nullptr), 0);
    // The caller's count and the kept list must agree. The count started at -1, so a value that
    // was never written would be noticed.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fListe.GetTANMediaVersion(), 4);
    ASSERT_EQ(fListe.GetTANMediumCount(), 2);
    bank.ExpectNoDeviation();

    auto& medium = MediumAs<CHBCIIntern2SchrittTANManuell>(40);
    // The name is the second of the recorded media, so a preselection that simply took the first
    // one would fail the check on current.
    medium.SetTANMediumName(CStr255_AC("SomePhone1"));
    // One answer for two choices: the first takes pushtan, the second finds the queue empty and is
    // cancelled.
    fBank.choices = {"pushtan"};
    ASSERT_EQ(HBCIPINTANChooseTANMedium(300, kCountry, Short(kBankCodeText), Short(kUserText), 40), 0);
    ASSERT_EQ(fBank.offers.size(), 1u);
    EXPECT_EQ(fBank.offers[0].kind, kHBCICallbackGet2SchrittBezeichnungenTANMedium);
    EXPECT_EQ(fBank.offers[0].current, "SomePhone1");
    EXPECT_EQ(fBank.offers[0].names, (std::vector<std::string>{"pushtan", "SomePhone1"}));
    EXPECT_EQ(medium.GetTANMediumName(300, false).View(), "pushtan");
    // The media go along with their names: class, status and name as a
    // plain reading of the recorded HITAB (version 4) gives them.
    const std::string expected = RunPythonScript(
        "import sys\n"
        "seg = sys.stdin.read().strip().rstrip(\"'\")\n"
        "for deg in seg.split('+')[2:]:\n"
        "    f = deg.split(':')\n"
        "    print(f[0], f[1], f[12])\n",
        hitab);
    // The script skips the head and the first element and prints components 0, 1 and 12 of each
    // medium group, giving class, status and name independently of the kernel's parser. Empty
    // output is rejected, since it would equal an empty offer.
    ASSERT_FALSE(expected.empty());
    std::string offered;
    for (const std::string& line : fBank.offers[0].media)
        offered += line + "\n";
    EXPECT_EQ(offered, expected);

    // A cancelled choice keeps the medium's name.
    EXPECT_EQ(HBCIPINTANChooseTANMedium(300, kCountry, Short(kBankCodeText), Short(kUserText), 40), 400);
    // Still the name from the first choice, so the cancelled one did not clear or reset it.
    EXPECT_EQ(medium.GetTANMediumName(300, false).View(), "pushtan");
}

} // namespace

namespace {

TEST_F(PINTANMedienWahl, TheProcedureIsChosenAmongThoseTheBankOffersAndTheStored3920Allows)
{
    StoreParameters({kHIPINS});
    // Without two-step parameters there is nothing to choose.
    EXPECT_EQ(HBCIPINTANChooseTANVerfahren(300, kCountry, Short(kBankCodeText), Short(kUserText), 40),
              HBCITAN2SchrittErr::kKeineParameter);
    // 7 is neither of the two values the call reports, so the later comparison with 0 or 1 shows
    // that the call wrote its result.
    uint8_t needsName = 7;
    EXPECT_EQ(HBCIPINTANNeedsTANMediumName(300, kCountry, Short(kBankCodeText), Short(kUserText), Short(kUserText),
                                           40, &needsName),
              HBCITAN2SchrittErr::kKeineParameter);

    const CHBCIBPDTAN2SchrittSegment* hitans = StoreRecordedHITANS();
    if (hitans == nullptr)
        GTEST_SKIP() << "recorded answer not found under " << ZENTAVO_SHARED_DATA_DIR;
    std::vector<std::string> offered;
    // The procedures are counted from 1 while the vector starts at 0. The second procedure is
    // therefore offered[1].
    for (int32_t i = 1; i <= hitans->GetVerfahrenCount(); ++i)
        offered.emplace_back(hitans->GetVerfahrenAt(i)->fName.GetValue().View());
    // With at least three procedures the second is neither the first nor the last. Preselection,
    // choice and the later restriction then each point to a distinguishable entry.
    ASSERT_GE(offered.size(), 3u);
    const CHBCITAN2SchrittVerfahrensParameter& second = *hitans->GetVerfahrenAt(2);
    const CHBCITAN2SchrittVerfahrensParameter& last = *hitans->GetVerfahrenAt(hitans->GetVerfahrenCount());

    auto& medium = MediumAs<CHBCIIntern2SchrittTANManuell>(40);
    // Makes the second procedure the current one before the choice, which has to appear as the
    // preselected name.
    medium.SetZweiSchrittSicherheitsfunktion(second.GetSicherheitsfunktion());
    fBank.choices = {offered.back()};
    ASSERT_EQ(HBCIPINTANChooseTANVerfahren(300, kCountry, Short(kBankCodeText), Short(kUserText), 40), 0);
    ASSERT_EQ(fBank.offers.size(), 1u);
    EXPECT_EQ(fBank.offers[0].kind, kHBCICallbackGet2SchrittTANVerfahren);
    EXPECT_EQ(fBank.offers[0].current, offered[1]);
    EXPECT_EQ(fBank.offers[0].names, offered);
    EXPECT_EQ(medium.GetZweiSchrittSicherheitsfunktion(), last.GetSicherheitsfunktion());
    ASSERT_EQ(HBCIPINTANNeedsTANMediumName(300, kCountry, Short(kBankCodeText), Short(kUserText), Short(kUserText),
                                           40, &needsName),
              0);
    // The expected value is read from the chosen procedure's own parameters, so the check follows
    // the recording and does not assume an answer.
    EXPECT_EQ(needsName, last.IsTANMediumRequired() ? 1 : 0);

    // The 3920 the bank sent with the access allows only the second one.
    answer_test::FakeUPDStore store;
    CHBCIUPDZugang zugang{kCountry, kBank, kUser, 300};
    // The stored reply carries the second procedure's function as its parameter. The offer must
    // shrink from the full list to that one name, although the medium is still set to the last
    // procedure.
    store.entries[answer_test::FakeUPDStore::KeyOf(zugang)].rueckmeldung3920 =
        CHBCIUPDRueckmeldung{3920, CStr255_AC("Zugelassene TAN-Verfahren"),
                             {CStr255_AC(std::to_string(second.GetSicherheitsfunktion()).c_str())}};
    // The host accepts this choice with 0, but the name matches no offered procedure. The call
    // must treat that like a cancellation.
    fBank.choices = {"not offered"};
    EXPECT_EQ(HBCIPINTANChooseTANVerfahren(300, kCountry, Short(kBankCodeText), Short(kUserText), 40),
              ACErr::kCancelled);
    ASSERT_EQ(fBank.offers.size(), 2u);
    EXPECT_EQ(fBank.offers[1].names, std::vector<std::string>{offered[1]});
    // The last procedure remains set even though it is no longer among the allowed ones: a choice
    // without a valid result changes nothing.
    EXPECT_EQ(medium.GetZweiSchrittSicherheitsfunktion(), last.GetSicherheitsfunktion());
}

} // namespace

namespace {

struct ListParameterRow {
    const char* name;
    const char* file;
    const HBCIPINTANVerwaltungsCode* code; // of the parameter segment
    // Selects which of the two codes of the parameter segment is read and stored, independently of
    // the form of the job code that is asked about.
    bool dk;
    const char* jobCode;
    // False also covers jobs the stored segment says nothing about: the older form is stored while
    // HKTLF is asked for, or the job is no list order at all.
    bool required;
};

// The list-number flags as recorded banks give them: "J"/"N" in the older
// form, "2"/"1" in the FinTS form.
const ListParameterRow kListParameters[] = {
    {"OlderActivationRequiresTheNumber", "hbci4java-spk-muldental-01-response.txt",
     &HBCIPINTANVerwaltungsCodes::kTANListeFreischaltenParameter, true, "DKTLF", true},
    {"OlderLockDoesNot", "hbci4java-spk-muldental-01-response.txt",
     &HBCIPINTANVerwaltungsCodes::kTANListeSperrenParameter, true, "DKTSP", false},
    {"ActivationRequiresTheNumber", "hbci4java-spk-muldental-01-response.txt",
     &HBCIPINTANVerwaltungsCodes::kTANListeFreischaltenParameter, false, "HKTLF", true},
    {"LockDoesNot", "hbci4java-spk-muldental-01-response.txt",
     &HBCIPINTANVerwaltungsCodes::kTANListeSperrenParameter, false, "HKTSP", false},
    {"ParametersOfTheOtherFormDoNotCount", "hbci4java-spk-muldental-01-response.txt",
     &HBCIPINTANVerwaltungsCodes::kTANListeFreischaltenParameter, true, "HKTLF", false},
    {"NotAListOrder", "hbci4java-spk-muldental-01-response.txt",
     &HBCIPINTANVerwaltungsCodes::kTANListeFreischaltenParameter, true, "DKPAE", false},
};

class PINTANListenParameter : public PINTANVerwaltung, public ::testing::WithParamInterface<ListParameterRow> {};

TEST_P(PINTANListenParameter, TheBanksFlagSaysWhetherTheListNumberIsRequired)
{
    const ListParameterRow& row = GetParam();
    const char* code = row.dk ? row.code->dk : row.code->fints;
    const std::string wire = RecordedSegment(row.file, code);
    if (wire.empty())
        GTEST_SKIP() << "recorded answer " << row.file << " not found under " << ZENTAVO_SHARED_DATA_DIR;
    StoreParameters({kHIPINS});
    // Builds the short string from the job code: DKTLF becomes the byte 5 followed by its five
    // letters.
    const std::string job = std::string(1, static_cast<char>(std::strlen(row.jobCode))) + row.jobCode;
    // Asked once before the parameter segment is stored. The answer must be no, so a yes further
    // down can come from the segment alone.
    EXPECT_FALSE(HBCIPINTANGetTANListActivationParams(300, kCountry, Short(kBankCodeText), Short(job.c_str())));
    CRefCountingPtr_AC<CHBCIBPDTANListenParameter> parameter(new CHBCIBPDTANListenParameter(code, 1, nullptr));
    // An empty text from ReadWire means that the recorded segment was read without complaint.
    EXPECT_EQ(hbcitest::ReadWire(*parameter, wire), "");
    CHBCIBPDListElementList::GetInstance().FindBank(kCountry, kBank, 300)->AddGeschaeftsVorfall(parameter.Get());
    EXPECT_EQ(HBCIPINTANGetTANListActivationParams(300, kCountry, Short(kBankCodeText), Short(job.c_str())),
              row.required);
}

INSTANTIATE_TEST_SUITE_P(Recorded, PINTANListenParameter, ::testing::ValuesIn(kListParameters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PINTANVerwaltung, TheGeneratorIsSynchronisedWithTheTANAndCounterTheHostGivesWhichTheProtocolHides)
{
    StoreParameters({kHIPINS});
    Script script(Transport::kHTTPS);
    // Element 2 is the counter 42 and element 3 the TAN, both as the host supplies them. Element 1
    // must go out empty.
    testbank::AddSingleOrderDialog(script, "HKTSY").Value("HKTSY:1", "").Value("HKTSY:2", "42").Value("HKTSY:3", "654321");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const HBCIPINTANZugang access = Zugang(bank, 40);
    EXPECT_EQ(HBCIPINTANSynchronizeGeneratorWithATC(&access), 0);
    EXPECT_EQ(fBank.atcRequests, 1);
    EXPECT_EQ(Protokoll().find("654321"), std::string::npos);
    // Confirms that the order was recorded, which gives the search for the hidden TAN its meaning.
    EXPECT_NE(fProtokoll.messages.find("HKTSY"), std::string::npos);
    bank.ExpectNoDeviation();
}

TEST_F(PINTANVerwaltung, TheTANInformationIsTheTextOfTheBanksAnswerCutToTheBuffer)
{
    StoreParameters({kHIPINS});
    Script script(Transport::kHTTPS);
    testbank::AddSingleOrderDialog(script, "HKTAZ")
        .AnswerSegment("HITAZ:0:1:HKTAZ+A+L-77+20240101+100+3")
        .AddReturnCode("0020", "HKTAZ");
    HBCITestBank bank(script);
    ASSERT_TRUE(bank.Running());
    const HBCIPINTANZugang access = Zugang(bank, 32);
    // Far larger than the expected text, so the first call delivers it whole and gives the
    // reference for the short buffer.
    std::string text(1024, '\0');
    int32_t length = 0;
    ASSERT_EQ(HBCIPINTANGetTANInfo(&access, text.data(), static_cast<int32_t>(text.size()), &length), 0);
    // More than 8 characters are needed, since the second part offers a buffer of 8 and has to
    // show real cutting.
    ASSERT_GT(length, 8);
    ASSERT_LT(length, static_cast<int32_t>(text.size()));
    // Cuts the string to the reported length, which drops the unused zero bytes behind the text.
    text.resize(static_cast<size_t>(length));
    EXPECT_NE(text.find("L-77"), std::string::npos) << text;
    bank.ExpectNoDeviation();

    // A short buffer gets the beginning and the full length.
    Script again(Transport::kHTTPS);
    testbank::AddSingleOrderDialog(again, "HKTAZ").AnswerSegment("HITAZ:0:1:HKTAZ+A+L-77+20240101+100+3").AddReturnCode("0020", "HKTAZ");
    HBCITestBank second(again);
    ASSERT_TRUE(second.Running());
    // This replaces the address that the first access points to. The first access is not used
    // after this line.
    const HBCIPINTANZugang access2 = Zugang(second, 32);
    // Nine bytes with eight marks and the terminator; 8 is passed as the size, so the last byte
    // lies outside the buffer given to the call.
    char shortText[9] = "########";
    int32_t shortLength = 0;
    ASSERT_EQ(HBCIPINTANGetTANInfo(&access2, shortText, 8, &shortLength), 0);
    // The length reports the full text and not the eight bytes copied, so a caller can tell that
    // the text was cut and how much room it needs.
    EXPECT_EQ(shortLength, length);
    // All eight bytes hold text, so a full buffer has no terminator within its size and must be
    // read by length.
    EXPECT_EQ(std::string(shortText, 8), text.substr(0, 8));
    EXPECT_EQ(shortText[8], '\0');
    second.ExpectNoDeviation();
}

} // namespace

namespace {

struct GeneratorRow {
    const char* name;
    int16_t procedure;
    int32_t function; // the chosen two-step procedure
    // Decides whether HITSYS is stored. The bank must offer the order itself; a chipTAN procedure
    // alone is not enough.
    bool bankOffersHKTSY;
    bool expected;
};

// Functions of the recorded HITANS: 911 is chipTAN optical (HHD1.3.2OPT),
// 920 smsTAN.
const GeneratorRow kGenerators[] = {
    {"ChipTANWhenTheBankOffersIt", 40, 911, true, true},
    {"ChipTANWithoutTheBanksOrder", 40, 911, false, false},
    {"SMSTANHasNoGenerator", 40, 920, true, false},
    {"NoProcedureChosen", 40, 0, true, false},
    {"OneStepPINTAN", 32, 911, true, false},
};

// Derived from the media fixture for its access to the two-step medium and to the recorded HITANS.
class PINTANGenerator : public PINTANMedienWahl, public ::testing::WithParamInterface<GeneratorRow> {};

TEST_P(PINTANGenerator, OnlyAChipTANProcedureOfABankThatOffersHKTSYCanBeSynchronised)
{
    const GeneratorRow& row = GetParam();
    // HKTSY is listed in these parameters for every row, yet the row without HITSYS expects no.
    // The listing alone thus does not count as the bank's offer.
    StoreParameters({kHIPINS});
    if (StoreRecordedHITANS() == nullptr)
        GTEST_SKIP() << "recorded answer not found under " << ZENTAVO_SHARED_DATA_DIR;
    if (row.bankOffersHKTSY) {
        const std::string wire = RecordedSegment("hbci4java-haspa-01-response.txt", "HITSYS");
        if (wire.empty())
            GTEST_SKIP() << "recorded answer not found under " << ZENTAVO_SHARED_DATA_DIR;
        CRefCountingPtr_AC<CHBCIBPDTANGeneratorParameter> hitsys(new CHBCIBPDTANGeneratorParameter(
            HBCIPINTANVerwaltungsCodes::kGeneratorSynchronisierungParameter.fints, 1, nullptr));
        EXPECT_EQ(hbcitest::ReadWire(*hitsys, wire), "");
        CHBCIBPDListElementList::GetInstance().FindBank(kCountry, kBank, 300)->AddGeschaeftsVorfall(hitsys.Get());
    }
    // The one-step row leaves its function 911 unused, because it has no two-step medium to set.
    // It shows that the procedure alone can rule out synchronisation.
    if (row.procedure == 40)
        MediumAs<CHBCIIntern2SchrittTANManuell>(40).SetZweiSchrittSicherheitsfunktion(row.function);
    uint8_t can = 7;
    // The query itself succeeds with 0 in each row; whether synchronisation is possible is
    // reported in the output value. A no is therefore not an error.
    ASSERT_EQ(HBCIPINTANCanSynchronizeGenerator(300, kCountry, Short(kBankCodeText), Short(kUserText), row.procedure,
                                                &can),
              0);
    EXPECT_EQ(can != 0, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Procedures, PINTANGenerator, ::testing::ValuesIn(kGenerators),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PINTANMedienWahl, WithoutTwoStepParametersTheGeneratorQueryIsRefused)
{
    StoreParameters({kHIPINS});
    // Starts at 7 so that the 0 expected below proves the output is cleared even when the call
    // fails.
    uint8_t can = 7;
    EXPECT_EQ(HBCIPINTANCanSynchronizeGenerator(300, kCountry, Short(kBankCodeText), Short(kUserText), 40, &can),
              HBCITAN2SchrittErr::kKeineParameter);
    EXPECT_EQ(can, 0);
}

} // namespace

}  // namespace PINTANVerwaltungTestBank_test
