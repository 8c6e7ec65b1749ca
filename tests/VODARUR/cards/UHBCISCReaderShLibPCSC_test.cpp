// The service's card reader on a scripted service and a clock the test
// moves: result mapping, connection and transmission retries, recovery from
// a vanished service, and that every service call runs on the reader's own
// worker thread.
#include <gtest/gtest.h>

#include <thread>

#include "CardTestSupport.h"
#include "HBCIFakeHost.h"
#include "PCSCTestSupport.h"

namespace {

struct MapCase {
    pcsc::Result result;
    int32_t code;
};

class MapPCSCErrorTest : public testing::TestWithParam<MapCase> {};

TEST_P(MapPCSCErrorTest, GivesTheKernelCode)
{
    EXPECT_EQ(CHBCISCReaderShLibPCSC::MapPCSCError(GetParam().result, "test", false), GetParam().code);
}

// The kernel codes do not follow the order of the service's results, so they cannot be computed
// from an offset: 0x80100001 gives -32606 but 0x80100002 gives -32596. Three results, 0x80100018,
// 0x80100020 and 0x8010006B, share -32632. A result of 0 stays 0.
INSTANTIATE_TEST_SUITE_P(
    PCSCReader, MapPCSCErrorTest,
    testing::Values(MapCase{0, 0}, MapCase{0x80100001, -32606}, MapCase{0x80100002, -32596},
                    MapCase{0x80100003, -32600}, MapCase{0x80100004, -32601}, MapCase{0x80100005, -32602},
                    MapCase{0x80100006, -32604}, MapCase{0x80100007, -32608}, MapCase{0x80100008, -32598},
                    MapCase{0x80100009, -32609}, MapCase{0x8010000A, -32610}, MapCase{0x8010000B, -32611},
                    MapCase{0x8010000C, -32564}, MapCase{0x8010000D, -32613}, MapCase{0x8010000E, -32597},
                    MapCase{0x8010000F, -32614}, MapCase{0x80100010, -32615}, MapCase{0x80100011, -32603},
                    MapCase{0x80100012, -32616}, MapCase{0x80100013, -32605}, MapCase{0x80100014, -32607},
                    MapCase{0x80100015, -32599}, MapCase{0x80100016, -32617}, MapCase{0x80100017, -32618},
                    MapCase{0x80100018, -32632}, MapCase{0x80100019, -32626}, MapCase{0x8010001A, -32627},
                    MapCase{0x8010001B, -32628}, MapCase{0x8010001C, -32629}, MapCase{0x8010001D, -32630},
                    MapCase{0x8010001E, -32631}, MapCase{0x8010001F, -32625}, MapCase{0x80100020, -32632},
                    MapCase{0x80100065, -32619}, MapCase{0x80100066, -32620}, MapCase{0x80100067, -32621},
                    MapCase{0x80100068, -32622}, MapCase{0x80100069, -32623}, MapCase{0x8010006A, -32624},
                    MapCase{0x8010006B, -32632}),
    [](const testing::TestParamInfo<MapCase>& info) {
        // Test names allow only letters, digits and underscores. An x, eight hex digits and the
        // end mark take 10 of the 16 bytes.
        char name[16];
        std::snprintf(name, sizeof name, "x%08X", info.param.result);
        return std::string(name);
    });

// Waits between retries run on this clock, so pauses of seconds cost the test no time and can be
// measured to the tick.
class PCSCReaderTest : public PCSCFixture<> {
protected:
    SteppingClock clock;
    ClockInstalled clockScope{clock};
};

struct RetryCase {
    const char* name;
    pcsc::Result failure;
    size_t connects; // the first try and the retries
    int32_t code;
};

class ConnectRetryTest : public PCSCReaderTest, public testing::WithParamInterface<RetryCase> {};

// Each attempt is noted with the clock's time as it reaches the service. Two seconds are 120
// ticks, and every gap between neighbours must be exactly that, with no pause growing from try to
// try.
TEST_P(ConnectRetryTest, RetriesTwoSecondsApartWithinItsBudget)
{
    const RetryCase& c = GetParam();
    // 20 failures are more than the largest budget of 11 attempts, so the retries end because the
    // budget is spent and not because a connection succeeded.
    service.connectResults.assign(20, c.failure);
    std::vector<uint32_t> times;
    service.onConnect = [&] { times.push_back(clock.Now()); };
    EventReader& reader = NewReader("Reader A");
    EXPECT_EQ(reader.SCConnect(pcsc::kShareExclusive, pcsc::kResetCard, 2), c.code);
    // Must stop the test on a mismatch, as the loop below relies on the number of entries.
    ASSERT_EQ(times.size(), c.connects);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 120u) << "retry " << i;
}

// Three groups of failures: a shared or unresponsive card gets ten retries, 20 seconds in all; an
// unknown or unavailable reader gets six, 12 seconds in all; a missing card or a communication
// error gets none. The code returned is the mapped one of the last failure.
INSTANTIATE_TEST_SUITE_P(PCSCReader, ConnectRetryTest,
                         testing::Values(RetryCase{"SharingViolation", 0x8010000B, 11, -32611},
                                         RetryCase{"UnresponsiveCard", 0x80100066, 11, -32620},
                                         RetryCase{"UnknownReader", 0x80100009, 7, -32609},
                                         RetryCase{"ReaderUnavailable", 0x80100017, 7, -32618},
                                         RetryCase{"NoSmartcard", 0x8010000C, 1, -32564},
                                         RetryCase{"CommError", 0x80100013, 1, -32605}),
                         [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// Two failures and a success make three attempts; the earlier failures leave no trace in the
// result.
TEST_F(PCSCReaderTest, AConnectionThatFailsAFewTimesSucceedsOnARetry)
{
    service.connectResults = {0x8010000B, 0x8010000B, 0};
    EventReader& reader = NewReader("Reader A");
    EXPECT_EQ(reader.SCConnect(pcsc::kShareExclusive, pcsc::kResetCard, 2), 0);
    EXPECT_EQ(service.CountOf("Connect"), 3u);
    EXPECT_NE(reader.GetCardHandle(), 0);
}

// Losing the service is handled apart from the timed retries: a context from the dead service is
// useless, so a repeat on it could not succeed.
TEST_F(PCSCReaderTest, NoServiceDropsTheContextsAndConnectsOnceMore)
{
    service.connectResults = {pcsc::kNoService};
    EventReader& reader = NewReader("Reader A");
    EXPECT_EQ(reader.SCConnect(pcsc::kShareExclusive, pcsc::kResetCard, 2), 0);
    EXPECT_EQ(service.CountOf("Connect"), 2u);
    // The dead context is given up and a new one established for the retry.
    EXPECT_EQ(service.CountOf("EstablishContext"), 2u);
    // The registry hears of the loss once, with the mapped code, although the connection succeeds
    // in the end.
    EXPECT_EQ(registry.lost, std::vector<int32_t>{-32630});
}

struct TransmitCase {
    const char* name;
    pcsc::Result failure;
    // What the caller allows. Some failures are repeated even when it is false.
    bool retry;
    // Counts the first transmission too.
    size_t transmits;
    size_t reconnects;
    int32_t code;
};

class TransmitRetryTest : public PCSCReaderTest, public testing::WithParamInterface<TransmitCase> {};

TEST_P(TransmitRetryTest, RetriesAsTheFailureAsks)
{
    const TransmitCase& c = GetParam();
    EventReader& reader = NewReader("Reader A");
    ASSERT_EQ(reader.SCConnect(pcsc::kShareExclusive, pcsc::kResetCard, 2), 0);
    // Set only after the connection stands, so the failures hit nothing but transmissions, and 20
    // of them outlast every budget in the table.
    service.transmitResults.assign(20, c.failure);
    const uint8_t command[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    // Room for 256 bytes of data and the two status bytes.
    uint8_t answer[258];
    uint32_t length = sizeof answer;
    EXPECT_EQ(reader.MarshalTransmit(command, sizeof command, answer, length, 2, c.retry), c.code);
    EXPECT_EQ(service.CountOf("Transmit"), c.transmits);
    EXPECT_EQ(service.CountOf("Reconnect"), c.reconnects);
}

// A reset card is repeated six times with a reconnect for each, so 7 transmissions and 6
// reconnects; a protocol mismatch is repeated as often but without reconnecting. Both ignore the
// caller's flag. A communication error or a failed transaction is repeated four times, the former
// shown to need the caller's leave. An invalid value is not repeated even when the caller allows
// it.
INSTANTIATE_TEST_SUITE_P(
    PCSCReader, TransmitRetryTest,
    testing::Values(TransmitCase{"ResetCardReconnectsSixTimes", 0x80100068, false, 7, 6, -32622},
                    TransmitCase{"ProtocolMismatchWithoutReconnect", 0x8010000F, false, 7, 0, -32614},
                    TransmitCase{"CommErrorWithRetry", 0x80100013, true, 5, 0, -32605},
                    TransmitCase{"CommErrorWithoutRetry", 0x80100013, false, 1, 0, -32605},
                    TransmitCase{"NotTransactedWithRetry", 0x80100016, true, 5, 0, -32617},
                    TransmitCase{"InvalidValueNotRetried", 0x80100011, true, 1, 0, -32603}),
    [](const testing::TestParamInfo<TransmitCase>& info) { return std::string(info.param.name); });

// The missing handle is noticed in the reader itself: each call answers -32001, and the sum of
// zero shows that none got as far as the service.
TEST_F(PCSCReaderTest, OperationsWithoutCardHandleFail)
{
    EventReader& reader = NewReader("Reader A");
    bool present = true;
    EXPECT_EQ(reader.SCStatus(present, nullptr), -32001);
    uint8_t out[4];
    uint32_t returned = 0;
    EXPECT_EQ(reader.SCControl(0x42000D48, nullptr, 0, out, sizeof out, returned), -32001);
    uint32_t length = sizeof out;
    EXPECT_EQ(reader.SCGetAttrib(0x10100, out, length), -32001);
    EXPECT_EQ(service.CountOf("Status") + service.CountOf("Control") + service.CountOf("GetAttrib"), 0u);
}

// Runs the reader through every kind of call, then examines the service's record of which thread
// made each one.
TEST_F(PCSCReaderTest, EveryServiceCallOfAReaderRunsOnItsWorkerThread)
{
    service.controlAnswers[0x42000D48] = {0x12, 0x04, 0x42, 0x00, 0x00, 0x01, 0x90, 0x00};
    service.attributes[0x10100] = {'Z', 'V'};
    service.transmitAnswer = {0x01, 0x02, 0x90, 0x00};
    EventReader& reader = NewReader("Reader A");
    ASSERT_EQ(reader.ConnectReader(), 0);
    HBCISecByteBlock response;
    uint16_t sw = 0;
    const std::vector<uint8_t> command = FromHex("00B2010C00");
    ASSERT_EQ(reader.Transmit(HBCISecByteBlock(command.data(), 5), response, sw, true), 0);
    EXPECT_EQ(sw, 0x9000);
    // The last two bytes of the answer are split off as the status word: 01 02 90 00 becomes the
    // data 0102 and the status 9000.
    EXPECT_EQ(ToHex(response), "0102");
    EXPECT_NE(reader.GetATR(), nullptr);
    EXPECT_NE(reader.GetAttribute(0x10100), nullptr);
    uint16_t controlSW = 0;
    HBCISecByteBlock controlAnswer;
    EXPECT_EQ(reader.ControlTransmit(0x42000D48, nullptr, 0, &controlAnswer, controlSW), 0);
    EXPECT_EQ(controlSW, 0x9000);
    // The reader has to be shut down before the record is read, because Disconnect and
    // ReleaseContext are expected in it too.
    reader.StopEvents();
    // The card status watch that the connection started has a context of its own.
    auto* watch = CHBCISCReaderShLibPCSC::CSCardThreadPollChanges::PeekInstance();
    // Must be asked for before the watch is ended. Without a watch it is 0.
    const pcsc::Context watchContext = watch != nullptr ? watch->GetWatchContext() : 0;
    EndStatusWatch();

    std::vector<ScriptedPCSC::Call> calls = service.Calls();
    // Takes out the calls of the watch, which run on a thread of their own. Calls with context 0
    // are kept, so a watchContext of 0 removes nothing.
    std::erase_if(calls, [&](const ScriptedPCSC::Call& call) {
        return call.context != 0 && call.context == watchContext;
    });
    ASSERT_FALSE(calls.empty());
    // The first call left names the worker. It must not be the test's thread; all the others are
    // compared with it.
    const std::thread::id worker = calls.front().thread;
    EXPECT_NE(worker, std::this_thread::get_id());
    for (const ScriptedPCSC::Call& call : calls) {
        EXPECT_EQ(call.thread, worker) << call.name;
        EXPECT_EQ(call.threadName, "zv.SCReader") << call.name;
    }
    // Guards against an empty proof: the thread check above says nothing about a call that never
    // took place.
    for (const char* name : {"EstablishContext", "Connect", "Status", "Transmit", "Control", "GetAttrib",
                             "Disconnect", "ReleaseContext"})
        EXPECT_GT(service.CountOf(name), 0u) << name;
    EXPECT_EQ(service.OpenContexts(), 0);
}

// A name of 64 characters could overflow a fixed name buffer in the status call; as no name is
// asked for, the length plays no part.
TEST_F(PCSCReaderTest, StatusAsksForNoReaderNameSoLongNamesDoNotFailIt)
{
    const std::string longName(64, 'L');
    EventReader& reader = NewReader(longName.c_str());
    ASSERT_EQ(reader.SCConnect(pcsc::kShareExclusive, pcsc::kResetCard, 2), 0);
    bool present = false;
    HBCISecByteBlock atr;
    EXPECT_EQ(reader.SCStatus(present, &atr), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(ToHex(atr), "3B00");
}

TEST_F(PCSCReaderTest, ControlTransmitRefusesOverlongCommandsBeforeSending)
{
    EventReader& reader = NewReader("Reader A");
    ASSERT_EQ(reader.ConnectReader(), 0);
    // One byte over the limit, the shortest command that has to be refused.
    std::vector<uint8_t> command(CHBCISCReaderShLib::kMaxCommandLength + 1);
    uint16_t sw = 0;
    EXPECT_EQ(reader.ControlTransmit(0x42000D48, command.data(), static_cast<uint32_t>(command.size()), nullptr, sw),
              100);
    EXPECT_EQ(service.CountOf("Control"), 0u);
}

// A removed card is final: even with retry allowed the error comes back, and the reader gives up
// handle and connected state, so a new connection is needed before the next command.
TEST_F(PCSCReaderTest, ARemovedCardLetsGoOfTheHandle)
{
    EventReader& reader = NewReader("Reader A");
    ASSERT_EQ(reader.ConnectReader(), 0);
    service.transmitResults = {0x80100069};
    uint8_t answer[16];
    uint32_t length = sizeof answer;
    const uint8_t command[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    EXPECT_EQ(reader.MarshalTransmit(command, sizeof command, answer, length, 2, true), -32623);
    EXPECT_EQ(reader.GetCardHandle(), 0);
    EXPECT_FALSE(reader.IsConnected());
}

} // namespace

namespace {

struct SecoderInfoCase {
    const char* name;
    const char* answer; // the reader's answer to the boxed info command
    // Class flags are bits: 3 stands for the classes 1 and 2 together.
    uint16_t classesBefore;
    int32_t code;
    bool present;
    uint16_t version;
    uint16_t classes;
    // 0 when the answer lists no such application.
    uint16_t chipTAN;
};

class SecoderInfoTest : public PCSCReaderTest, public testing::WithParamInterface<SecoderInfoCase> {};

// The classes are set before the information is read, because reading it may add or remove some of
// them.
TEST_P(SecoderInfoTest, ReadsVersionsAndApplications)
{
    const SecoderInfoCase& c = GetParam();
    service.transmitAnswer = FromHex(c.answer);
    EventReader& reader = NewReader("Kartenleser 00 00");
    reader.SetClassFlags(c.classesBefore);
    EXPECT_EQ(reader.ReadSecoderInfo(), c.code);
    EXPECT_EQ(reader.IsSecoderPresent(), c.present);
    EXPECT_EQ(reader.GetSecoderVersion(), c.version);
    EXPECT_EQ(reader.GetClassFlags(), c.classes);
    EXPECT_EQ(reader.GetChipTANVersion(), c.chipTAN);
    // The boxed form: FF 91 00 00, extended Lc 00 00 01, the data 00, Le 00 00.
    ASSERT_FALSE(service.sent.empty());
    EXPECT_EQ(ToHex(service.sent.back().data(), service.sent.back().size()), "FF910000000001000000");
}

// A version 112 reader gains class 4, so 3 becomes 7. With version 120 the reader gains 8 instead,
// and 3 becomes 11; an answer with both versions counts as 120. Without the A0 entry, the third
// case, the classes 1 and 2 are lost and only 8 is left. Another family gives the error -32563,
// whereas a refused command, 6D00, is an ordinary answer with code 0; both leave the classes at 3.
INSTANTIATE_TEST_SUITE_P(
    PCSCReader, SecoderInfoTest,
    testing::Values(
        SecoderInfoCase{"Version112AddsClass4", "4007536563 6F646572 8005312E312E32 9000", 3, 0, true, 112, 7, 0},
        SecoderInfoCase{"Version120WithAutAndCtn",
                        "4007536563 6F646572 8005312E312E32 8005312E322E30 A0054003617574 A008400363746E840133 9000",
                        3, 0, true, 120, 11, 3},
        SecoderInfoCase{"Version120WithoutAutLosesSignatureClasses",
                        "4007636869 7054414E 8005312E322E30 A008400363746E840132 9000", 3, 0, true, 120, 8, 2},
        SecoderInfoCase{"AnotherFamilyIsNoSecoder", "4005 4F74686572 8005312E322E30 9000", 3, -32563, false, 0, 3, 0},
        SecoderInfoCase{"AFailingStatusIsNoSecoder", "6D00", 3, 0, false, 0, 3, 0}),
    [](const testing::TestParamInfo<SecoderInfoCase>& info) { return std::string(info.param.name); });

} // namespace
