// The kernel's requests as the kernel raises them, through its own callback
// object, from the main thread and from a dialog thread, answered by a
// recording output handler; the results the kernel gets back; the
// identifiers of a bank access over a file kept in memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BridgeViewEnvironment.h"
#include "MemoryZugangIDFile.h"
#include "CallbackDialogThread.h"
#include "CException_AC.h"
#include "CHBCICallback.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIKernel.h"
#include "UHBCIOutputHandler.h"
#include "UProtokollHandler.h"
#include "ui/Alerts.h"

// The platform's font library keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace bridge_callback_test {

// How the recording handler answers a request of kind 7.
enum class Answer { kCode, kFrameworkFailure, kForeignException };

// Plays the output handler for the kernel's requests. A test sets answer, code and chosenPath
// before it raises a request and reads the other fields afterwards. Those fields keep their values
// from one request to the next, so a test that loops over cases has to reset whatever it counts.
class TRecordingHandler : public THBCIOutputHandler {
public:
    int32_t GetText(HBCICallbackRecord& request) override
    {
        // Thread and depth are noted before the answer is chosen, so they are recorded even when
        // the request ends in an exception.
        threads.push_back(std::this_thread::get_id());
        depthInside = KernelCallbackDepth();
        // Writes a short string: the length byte 5 and the five letters "Antwo", six bytes
        // together. The literal is split because A is a hex digit and would otherwise be read as
        // part of the \x05 escape.
        std::memcpy(request.getText.value, "\x05" "Antwort", 6);
        switch (answer) {
        // Failure leaves by exception, which is why no break follows. If control ran on into the
        // next case, the kernel would get the answer for a foreign exception and not the converted
        // code.
        case Answer::kFrameworkFailure: Failure(code, 0);
        case Answer::kForeignException: throw std::runtime_error("not the framework's");
        case Answer::kCode: break;
        }
        return code;
    }
    void AfterCallback() override
    {
        // Counted before the inherited work runs. The tests use the count to see which requests
        // end with this turn and which skip it.
        ++afterCallbacks;
        THBCIOutputHandler::AfterCallback();
    }
    int32_t ReportStatus(int32_t orderID, int16_t, bool collective, HBCICallbackText) override
    {
        reportedCollective = collective;
        // Both lookups have to happen here, inside the report, because the collective order can no
        // longer be found once the callback has returned. The neighbouring id shows that the
        // lookup compares ids and does not hand out the current order for just any number.
        collectiveOfReport = ReportedCollectiveOrder(orderID);
        collectiveOfOtherID = ReportedCollectiveOrder(orderID + 1);
        return 0;
    }
    int32_t GetFile(std::string_view, std::string_view, std::string& path, int16_t, int16_t) override
    {
        // The path is passed on at full length and reported as success. Refusing one that is too
        // long is therefore left to the code between this handler and the kernel's caller.
        path = chosenPath;
        return 0;
    }
    int32_t PutFile(std::string_view, std::string_view, std::string_view, std::string& path, bool, bool& replacing,
                    int16_t, std::string_view, int16_t) override
    {
        path = chosenPath;
        replacing = false;
        return 0;
    }
    Answer answer = Answer::kCode;
    int32_t code = 0;
    std::string chosenPath;
    int32_t afterCallbacks = 0;
    // Starts at -1, which no real depth equals, so a handler that was not asked cannot pass for
    // one asked at depth 0.
    int32_t depthInside = -1;
    std::vector<std::thread::id> threads;
    bool reportedCollective = false;
    CHBCISammlerAuftrag* collectiveOfReport = nullptr;
    CHBCISammlerAuftrag* collectiveOfOtherID = nullptr;
};

// A short string that lives for the statement that uses it.
struct Pascal {
    explicit Pascal(const char* text) : value(text) {}
    // Lets a call such as Pascal("0") stand directly where the kernel wants a pointer to a short
    // string. The temporary lives to the end of the full expression, so the pointer must not be
    // kept beyond that statement.
    operator const unsigned char*() { return value.Pascal(); }
    CStr255_AC value;
};

// Puts the recording handler and the bridge's KernelCallback in place for one test and restores
// what was there before. Tests can enter in two ways: Raise calls KernelCallback with a bare
// record, while the CHBCICallback object fills the record itself and goes through the installed
// procedure.
class BridgeCallback : public ::testing::Test {
protected:
    // The protocol's lines are measured with the platform's fonts.
    static void SetUpTestSuite() { bridgetest::StartBridgeViews(); }
    void SetUp() override
    {
        ASSERT_TRUE(bridgetest::MakeBridgeApplication());
        fPrevious = gHBCIOutputHandler;
        fHandler = new TRecordingHandler();
        // The handler is initialised before the global points to it, and the kernel's procedure is
        // set last, so a request coming through the kernel finds a handler that is ready.
        fHandler->InitHBCIOutputHandler();
        gHBCIOutputHandler = fHandler;
        fPreviousProcedure = CHBCICallback::GetInstance().SetHostProcedure(&KernelCallback);
    }
    void TearDown() override
    {
        // Taken down in the reverse order: first the kernel loses the procedure, then the global
        // loses the handler, and only then is the handler freed. Freeing it earlier would leave
        // the global pointing at a dead object.
        CHBCICallback::GetInstance().SetHostProcedure(fPreviousProcedure);
        gHBCIOutputHandler = fPrevious;
        fHandler->Free();
        bridgetest::FreeBridgeApplication();
    }
    static int32_t Raise(int32_t kind)
    {
        // The record is zeroed and only the kind is filled in, so Raise suits requests whose
        // handling needs no bank, user or text. A test that needs those fills a record of its own
        // or calls the kernel object.
        HBCICallbackRecord record{};
        record.kind = kind;
        KernelCallback(&record);
        return record.result;
    }
    TRecordingHandler* fHandler = nullptr;
    THBCIOutputHandler* fPrevious = nullptr;
    HBCICallbackProc fPreviousProcedure = nullptr;
};

// Follows one request per row through KernelCallback and checks two things, the converted result
// and whether AfterCallback ran. For example, -128 from the handler comes back as 400, while
// -32510 comes back unchanged.
TEST_F(BridgeCallback, TheHandlersResultsReachTheKernelConverted)
{
    struct Case {
        const char* what;
        int32_t kind;
        Answer answer;
        int32_t code;
        int32_t expected;
        int32_t afterCallbacks;
    };
    // The rows -32766 and -32500 are the two ends of the range that passes unchanged. Rows in
    // which GetText throws expect no AfterCallback, since the exception skips it; kind 20 skips it
    // without any exception. Codes 11 and -1 are expected in the form HBCIKernelUnmapError gives
    // them.
    const Case cases[] = {
        {"success", 7, Answer::kCode, 0, 0, 1},
        {"the user cancelled", 7, Answer::kCode, -128, 400, 1},
        {"a kernel code stands", 7, Answer::kCode, -32510, -32510, 1},
        {"the lowest kernel code stands", 7, Answer::kCode, -32766, -32766, 1},
        {"the highest kernel code stands", 7, Answer::kCode, -32500, -32500, 1},
        {"a framework failure answers its code", 7, Answer::kFrameworkFailure, -32520, -32520, 0},
        {"a framework failure's cancel", 7, Answer::kFrameworkFailure, -128, 400, 0},
        {"any other failure answers 11", 7, Answer::kForeignException, 0, HBCIKernelUnmapError(11), 0},
        {"kind 0 nobody serves", 0, Answer::kCode, 0, HBCIKernelUnmapError(-1), 1},
        {"kind 49 nobody serves", 49, Answer::kCode, 0, HBCIKernelUnmapError(-1), 1},
        {"kind 40 answers 0", 40, Answer::kCode, 0, 0, 1},
        {"kind 20 without the idle turn", 20, Answer::kCode, 0, 0, 0},
        {"kind 19 with it", 19, Answer::kCode, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fHandler->answer = c.answer;
        fHandler->code = c.code;
        // The handler is shared by all rows, so the count has to start again for each one.
        fHandler->afterCallbacks = 0;
        EXPECT_EQ(Raise(c.kind), c.expected);
        EXPECT_EQ(fHandler->afterCallbacks, c.afterCallbacks);
        // The depth must be back at 0 after the throwing rows too. A level left behind would make
        // the next request look nested.
        EXPECT_EQ(KernelCallbackDepth(), 0);
    }
}

// A chosen file's path reaches the kernel whole, far beyond the 255 bytes
// of a short string, up to what its buffer holds with the terminating zero;
// a longer one is refused as a file name too long, never cut short to name
// another file.
TEST_F(BridgeCallback, ChosenFilePathsReachTheKernelWholeOrAreRefused)
{
    const CKreditinstitutsCode bank("37040044");
    const CStr255_AC user("nutzer");
    const int32_t tooLong = MapErrnoToError(ENAMETOOLONG);
    // Pins the number itself. Comparing only with MapErrnoToError would still pass if the mapping
    // changed and the kernel received a code it does not expect.
    ASSERT_EQ(tooLong, 704) << "the kernel's own code for a file name too long";
    struct Case {
        size_t length;
        bool passes;
    };
    // 255 and 256 lie on either side of the short string's limit. 1023 bytes and the terminating
    // zero fill a buffer of 1024, so 1023 is the last length that passes and 1024 the first that
    // is refused.
    const Case cases[] = {{255, true}, {256, true}, {1023, true}, {1024, false}, {1025, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // A path of folders of 100 bytes, ending in a file name.
        std::string path;
        // A slash is placed at positions 0, 100, 200 and so on, and letters that run through the
        // alphabet fill the rest: position 1 gives b, position 26 gives a again. With 1023 bytes
        // the last slash is at 1000 and a file name of 22 letters follows.
        while (path.size() < c.length)
            path += path.size() % 100 == 0 ? '/' : static_cast<char>('a' + path.size() % 26);
        fHandler->chosenPath = path;
        // A marker that must survive a refusal: when the path is too long, the caller's string
        // stays as it was and receives no part of the path.
        std::string got = "vorher";
        const int32_t read = CHBCICallback::GetInstance().GetFile(280, bank, user, 1, got, 1);
        std::string put = "vorher";
        bool exists = true;
        const int32_t written =
            CHBCICallback::GetInstance().PutFile(280, bank, user, 3, "sepa.xml", put, true, exists, nullptr, 1);
        if (c.passes) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(got, path);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(put, path);
        } else {
            EXPECT_EQ(read, tooLong);
            EXPECT_EQ(got, "vorher");
            EXPECT_EQ(written, tooLong);
            EXPECT_EQ(put, "vorher");
        }
    }
}

// A collective order's status report hands the collective order on to the
// kernel's collective-order readers, for that report's id and only while
// the report is handled; a single order's report has none.
TEST_F(BridgeCallback, AStatusReportOfACollectiveOrderKeepsItsCollectiveForTheReadersDuringTheReport)
{
    // Only the address of this variable matters. It serves as a distinct, non-null handle that the
    // test compares and does not read through.
    int collective = 0;
    auto* const handle = reinterpret_cast<CHBCISammlerAuftrag*>(&collective);
    // The id is the handle's address cut to 32 bits. With 64-bit pointers the handle cannot be
    // rebuilt from it, so the readers depend on the pointer that the record carries separately.
    const int32_t orderID = static_cast<int32_t>(reinterpret_cast<intptr_t>(handle));
    struct Case {
        const char* what;
        uint8_t collective;
        CHBCISammlerAuftrag* expected;
    };
    const Case cases[] = {
        {"collective order", 1, handle},
        {"single order", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HBCICallbackRecord record{};
        record.kind = kHBCICallbackReportStatus;
        record.reportStatus.orderID = orderID;
        record.reportStatus.status = 1;
        record.reportStatus.collective = c.collective;
        record.reportStatus.collectiveOrder = c.collective != 0 ? handle : nullptr;
        KernelCallback(&record);
        EXPECT_EQ(record.result, 0);
        EXPECT_EQ(fHandler->reportedCollective, c.collective != 0);
        EXPECT_EQ(fHandler->collectiveOfReport, c.expected);
        EXPECT_EQ(fHandler->collectiveOfOtherID, nullptr);
        // Asked again after the callback has returned, with the same id that succeeded inside it.
        // The association must be gone, or a later reader could be given an order that the kernel
        // has already released.
        EXPECT_EQ(ReportedCollectiveOrder(orderID), nullptr);
    }
}

TEST_F(BridgeCallback, KindFortyCarriesTheCancelButtonAndAnswersZero)
{
    HBCICallbackRecord record{};
    record.kind = kHBCICallbackCheckCancel;
    KernelCallback(&record);
    // The result is 0 whether or not the user cancelled; the answer itself is in
    // checkCancel.cancel. Code that looked only at the result would miss the cancel.
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(record.checkCancel.cancel, 0);

    fHandler->CreateProtokollHandler();
    fHandler->GetProtokollHandler()->RequestCancel();
    // The first request of this test already counted a turn, so the count is cleared to make the 1
    // below belong to the second request alone.
    fHandler->afterCallbacks = 0;
    KernelCallback(&record);
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(record.checkCancel.cancel, 1);
    EXPECT_EQ(fHandler->afterCallbacks, 1);
    // Through the kernel the cancel is its own code; a new run forgets it.
    EXPECT_EQ(CHBCICallback::GetInstance().CheckCancel(), 400);
    // Beginning a run clears the cancel request, so the same question that gave 400 just before
    // now gives 0.
    EXPECT_EQ(Raise(kHBCICallbackBeginExecution), 0);
    EXPECT_EQ(CHBCICallback::GetInstance().CheckCancel(), 0);
}

TEST_F(BridgeCallback, RequestsFromTheMainAndADialogThreadReachTheHandlerOnTheMainThread)
{
    CHBCICallback& kernel = CHBCICallback::GetInstance();
    const CKreditinstitutsCode bank("12030000");
    CStr255_AC value("Vorschlag");
    fHandler->code = -128;
    // Asked on the main thread first, with a cancel, to show that the conversion from -128 to 400
    // also holds on the way through the kernel object.
    EXPECT_EQ(kernel.GetText(280, bank, CStr255_AC("kennung"), Pascal("Eingabe"), value, false, 0), 400);

    int32_t fromDialog = -1;
    int32_t messageFromDialog = -1;
    fHandler->code = 0;
    // The lambda runs on the dialog thread and writes its results into locals of this test. The
    // checks below rely on both calls having finished when RunControlled returns.
    callbacktest::RunControlled([&] {
        CStr255_AC dialogValue("");
        fromDialog = kernel.GetText(280, bank, CStr255_AC("kennung"), Pascal("Eingabe"), dialogValue, false, 0);
        messageFromDialog = kernel.Message(280, bank, CStr255_AC("kennung"), CStr255_AC("Dialog beendet"), 0);
    });
    EXPECT_EQ(fromDialog, 0);
    EXPECT_EQ(messageFromDialog, 0);
    // Two entries, one for each GetText: the first from the main thread, the second from the
    // dialog thread. Message does not pass through GetText and so adds none. Both entries must
    // name the main thread.
    ASSERT_EQ(fHandler->threads.size(), 2u);
    EXPECT_EQ(fHandler->threads[0], std::this_thread::get_id());
    EXPECT_EQ(fHandler->threads[1], std::this_thread::get_id());
    EXPECT_EQ(fHandler->depthInside, 1);
    ASSERT_NE(fHandler->GetProtokollHandler(), nullptr);
    ASSERT_NE(fHandler->GetProtokollHandler()->GetProtokollView(), nullptr);
    const auto& items = fHandler->GetProtokollHandler()->GetProtokollView()->AllItems();
    // Message alone leaves a line in the protocol; the two text requests leave nothing there.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetTextString(), "Dialog beendet");
}

TEST_F(BridgeCallback, ReturnMessagesBecomeProtocolLinesOfTheirKind)
{
    // The return code decides the kind of line: codes below 1000 give success, 1000 to 8999 a
    // warning and 9000 upwards an error. The cases sit on both sides of each border, 999 and 1000,
    // 8999 and 9000.
    CHBCICallback& kernel = CHBCICallback::GetInstance();
    const CKreditinstitutsCode bank("12030000");
    const struct {
        int32_t code;
        int16_t kind;
    } cases[] = {{10, kProtokollErfolg},    {999, kProtokollErfolg},  {1000, kProtokollWarnung},
                 {3060, kProtokollWarnung}, {8999, kProtokollWarnung}, {9000, kProtokollFehler},
                 {9800, kProtokollFehler}};
    for (const auto& c : cases)
        EXPECT_EQ(kernel.Rueckmeldung(280, bank, CStr255_AC("kennung"), {.fromBank = true, .tolerated = false},
                                      c.code, CStr255_AC("Meldung"), CStr255_AC(""), CStr255_AC(""), CStr255_AC("")),
                  0);
    ASSERT_NE(fHandler->GetProtokollHandler(), nullptr);
    ASSERT_NE(fHandler->GetProtokollHandler()->GetProtokollView(), nullptr);
    const auto& items = fHandler->GetProtokollHandler()->GetProtokollView()->AllItems();
    // One line per message, in the order they were raised. The loop below depends on this when it
    // pairs line i with case i.
    ASSERT_EQ(items.size(), std::size(cases));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(cases[i].code);
        EXPECT_EQ(items[i]->Kind(), cases[i].kind);
        // Searches for the text and does not compare the whole line, so the protocol may put other
        // details around the message.
        EXPECT_NE(items[i]->GetTextString().find("Meldung"), std::string::npos);
    }
}

TEST_F(BridgeCallback, TheEndOfARunHandsTheProtocolOverWhenSomeoneTakesIt)
{
    CHBCICallback& kernel = CHBCICallback::GetInstance();
    const CKreditinstitutsCode bank("12030000");
    EXPECT_EQ(kernel.Message(280, bank, CStr255_AC("kennung"), CStr255_AC("erste Zeile"), 0), 0);
    EXPECT_EQ(Raise(kHBCICallbackEndExecution), 0);
    // Nobody takes it: the handler keeps the view.
    ASSERT_NE(fHandler->GetProtokollHandler()->GetProtokollView(), nullptr);
    EXPECT_TRUE(fHandler->GetProtokollHandler()->IsFinished());

    std::vector<THBCIProtokollView*> taken;
    // The function holds a reference to the local vector, so it has to be removed again before
    // this test ends; otherwise a later end of a run would write into a vector that no longer
    // exists.
    SetProtokollHandOver([&](THBCIProtokollView* view) { taken.push_back(view); });
    EXPECT_EQ(kernel.Message(280, bank, CStr255_AC("kennung"), CStr255_AC("zweite Zeile"), 0), 0);
    // Fetched before the run ends, because after the hand-over the handler no longer has a view to
    // ask for.
    THBCIProtokollView* view = fHandler->GetProtokollHandler()->GetProtokollView();
    EXPECT_EQ(Raise(kHBCICallbackEndExecution), 0);
    SetProtokollHandOver({});
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], view);
    EXPECT_EQ(fHandler->GetProtokollHandler()->GetProtokollView(), nullptr);
    // Two lines, since nobody took the protocol at the end of the first run and the second message
    // was added to the same view.
    EXPECT_EQ(view->AllItems().size(), 2u);
    // Whoever takes the view owns it, so the test has to free it; the handler has already let go
    // of it.
    view->Free();
    // The next line opens a new protocol.
    EXPECT_EQ(kernel.Message(280, bank, CStr255_AC("kennung"), CStr255_AC("neuer Lauf"), 0), 0);
    ASSERT_NE(fHandler->GetProtokollHandler()->GetProtokollView(), nullptr);
    EXPECT_EQ(fHandler->GetProtokollHandler()->GetProtokollView()->AllItems().size(), 1u);
}

using TMemoryZugangIDFile = bridgetest::MemoryZugangIDFile;

// Adds a file of bank access records kept in memory to the callback fixture. The file is a member,
// and the framework builds a new fixture for each test, so no test sees another's records.
class BridgeIdentifiers : public BridgeCallback {
protected:
    void SetUp() override
    {
        BridgeCallback::SetUp();
        fPreviousFile = SetZugangIDFile(&fFile);
    }
    void TearDown() override
    {
        // The previous file is put back while the fixture still exists, because fFile disappears
        // with it and the bridge must not keep a pointer to it.
        SetZugangIDFile(fPreviousFile);
        BridgeCallback::TearDown();
    }
    TMemoryZugangIDFile fFile;
    ZugangIDFile* fPreviousFile = nullptr;
};

// Reads a short string: the first byte is the length and the text follows without a terminating
// zero. The bytes 3, a, b, c give "abc", and a length of 0 gives an empty string.
std::string ShortOf(const uint8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

TEST_F(BridgeIdentifiers, AFirstRequestStoresAndAnswersZero)
{
    CHBCICallback& kernel = CHBCICallback::GetInstance();
    const CKreditinstitutsCode bank("12030000");
    CStr255_AC signaturID;
    ASSERT_EQ(kernel.GetSignaturID(280, bank, CStr255_AC("kennung"), Pascal("0"), signaturID), 0);
    EXPECT_EQ(std::string(signaturID.View()), "0");
    ASSERT_EQ(fFile.records.size(), 1u);
    const ZugangIDRecord& stored = fFile.records[0];
    EXPECT_EQ(stored.Land(), 280);
    EXPECT_EQ(stored.BLZ(), 12030000);
    EXPECT_EQ(stored.Benutzerkennung(), "kennung");
    EXPECT_EQ(stored.KundenSystemID(), "0");
    EXPECT_EQ(stored.SignaturID(), "0");
    // The record exists by now, but a customer system id of "0" counts as having none. Only after
    // the bank's real id is stored does the same question answer true.
    EXPECT_FALSE(fHandler->HasKundenSystemID(280, "12030000", "kennung"));

    // The bank's new customer system id rewrites the record found by the
    // first 40 key bytes and empties its signature id.
    ASSERT_EQ(kernel.SetKundenSystemID(280, bank, CStr255_AC("kennung"), Pascal("KSID4711")), 0);
    ASSERT_EQ(fFile.records.size(), 1u);
    EXPECT_EQ(fFile.records[0].KundenSystemID(), "KSID4711");
    EXPECT_EQ(fFile.records[0].SignaturID(), "");
    EXPECT_TRUE(fHandler->HasKundenSystemID(280, "12030000", "kennung"));
    CStr255_AC kundenSystemID;
    ASSERT_EQ(kernel.GetKundenSystemID(280, bank, CStr255_AC("kennung"), kundenSystemID), 0);
    EXPECT_EQ(std::string(kundenSystemID.View()), "KSID4711");

    // The signature id belongs to all 72 key bytes.
    ASSERT_EQ(kernel.SetSignaturID(280, bank, CStr255_AC("kennung"), Pascal("KSID4711"), Pascal("17")), 0);
    ASSERT_EQ(kernel.GetSignaturID(280, bank, CStr255_AC("kennung"), Pascal("KSID4711"), signaturID), 0);
    EXPECT_EQ(std::string(signaturID.View()), "17");
    // Still a single record: the signature id was written into the one that already carried
    // KSID4711.
    EXPECT_EQ(fFile.records.size(), 1u);
}

// An access that has a signature-id record (the kernel counts signatures
// per customer id) besides its customer-system-id record, the former first
// in key order as the database keeps them: the customer system id is read
// and written in its own record, and resetting it before a synchronisation
// leaves the signature counter alone. With only a signature-id record the
// customer system id takes that record over.
TEST_F(BridgeIdentifiers, TheCustomerSystemIdKeepsToItsOwnRecordBesideASignatureCounter)
{
    CHBCICallback& kernel = CHBCICallback::GetInstance();
    const CKreditinstitutsCode bank("12030000");
    // Builds records of one and the same access, with equal country, bank code and user. They
    // differ only in the customer system id and the signature id, the two values this test
    // follows.
    const auto record = [](const char* kundenSystemID, const char* signaturID) {
        ZugangIDRecord r;
        r.SetLand(280);
        r.SetBLZ(12030000);
        r.SetBenutzerkennung("kennung");
        r.SetKundenSystemID(kundenSystemID);
        r.SetSignaturID(signaturID);
        return r;
    };
    // In the counter's record the customer system id field holds the user's own "kennung", and
    // that tells it apart from the other record. Its counter stands at 3, so the next signature id
    // has to be 4; 1 would mean that the reset had wiped it.
    const struct {
        const char* name;
        std::vector<ZugangIDRecord> records;
        const char* kundenSystemID;  // as read before the reset
        const char* nextSignaturID;  // after the reset
    } cases[] = {
        {"both records", {record("kennung", "3"), record("SYSTEMID4711", "")}, "SYSTEMID4711", "4"},
        {"first made with 0", {record("kennung", "3"), record("0", "0")}, "0", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fFile.records = c.records;
        CStr255_AC kundenSystemID;
        ASSERT_EQ(kernel.GetKundenSystemID(280, bank, CStr255_AC("kennung"), kundenSystemID), 0);
        EXPECT_EQ(std::string(kundenSystemID.View()), c.kundenSystemID);

        // Resets the customer system id to "0". This must change the second record only; the
        // request for the next signature id right after it shows that the counter survived.
        ASSERT_EQ(kernel.SetKundenSystemID(280, bank, CStr255_AC("kennung"), Pascal("0")), 0);
        CStr255_AC signaturID;
        ASSERT_EQ(kernel.NextSignaturID(280, bank, CStr255_AC("kennung"), Pascal("kennung"), signaturID), 0);
        EXPECT_EQ(std::string(signaturID.View()), c.nextSignaturID);

        ASSERT_EQ(kernel.SetKundenSystemID(280, bank, CStr255_AC("kennung"), Pascal("SYSTEMID4711")), 0);
        ASSERT_EQ(kernel.GetKundenSystemID(280, bank, CStr255_AC("kennung"), kundenSystemID), 0);
        EXPECT_EQ(std::string(kundenSystemID.View()), "SYSTEMID4711");
        ASSERT_EQ(fFile.records.size(), 2u);
        // Both records are joined into one string, so a failure shows the whole file at once. For
        // the first case it reads "kennung/4 SYSTEMID4711/", with nothing after the last slash
        // because that signature id is empty.
        EXPECT_EQ(fFile.records[0].KundenSystemID() + "/" + fFile.records[0].SignaturID() + " " +
                      fFile.records[1].KundenSystemID() + "/" + fFile.records[1].SignaturID(),
                  std::string("kennung/") + c.nextSignaturID + " SYSTEMID4711/");
    }

    // With the counter's record alone, setting the id adds no second record: "kennung" is replaced
    // by SYSTEMID4711 and the counter 3 is emptied.
    fFile.records = {record("kennung", "3")};
    ASSERT_EQ(kernel.SetKundenSystemID(280, bank, CStr255_AC("kennung"), Pascal("SYSTEMID4711")), 0);
    ASSERT_EQ(fFile.records.size(), 1u);
    EXPECT_EQ(fFile.records[0].KundenSystemID(), "SYSTEMID4711");
    EXPECT_EQ(fFile.records[0].SignaturID(), "");
}

TEST_F(BridgeIdentifiers, TheKeyTakesOnlyBankCodesInTheirRange)
{
    // Valid bank codes run from 10000000 to 89999999. Everything else gives 0: a number just
    // outside either end, an empty text, a letter among the digits, or nine digits.
    const struct {
        const char* text;
        int32_t number;
    } cases[] = {{"12030000", 12030000}, {"10000000", 10000000}, {"89999999", 89999999}, {"90000000", 0},
                 {"09999999", 0},        {"", 0},                {"1203000A", 0},        {"123456789", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fHandler->GetZugangFromRequest(c.text), c.number);
    }
    HBCICallbackRecord record{};
    // The length byte stands in a literal of its own because the digits after it would otherwise
    // be taken into the hex escape. The record stores only pointers to these arrays, so they must
    // outlive the callback.
    const uint8_t bank[] = "\x08" "12030000";
    const uint8_t user[] = "\x07" "kennung";
    record.countryCode = 280;
    record.bankCode = bank;
    record.userID = user;
    record.kind = kHBCICallbackGetKundenSystemID;
    KernelCallback(&record);
    EXPECT_EQ(record.result, 0);
    // This test has put no record into the file, so the access is new and its customer system id
    // is answered as "0", with result 0.
    EXPECT_EQ(ShortOf(record.kundenSystemID.kundenSystemID), "0");
}

} // namespace bridge_callback_test
