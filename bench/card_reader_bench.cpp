// 1,000 READ RECORD exchanges with our test card through our reader (worker
// thread, call marshalling, lock) beside a bare client of the smart-card
// daemon in the same run. Needs the daemon with its virtual reader: run it
// through tests/cards/pcscd_rig.sh; without it the program says so and ends.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <winscard.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HBCISecByteBlock.h"
#include "UHBCISCReaderShLibPCSC.h"

extern char** environ;

namespace {

constexpr const char* kReader = "Zentavo Virtuell 00 00";
// READ RECORD 1 of the file with short identifier 0x17 (EF_ID).
constexpr uint8_t kReadRecord[] = {0x00, 0xB2, 0x01, 0xBC, 0x00};
constexpr int kExchanges = 1000;

void OurReader(benchmark::State& state)
{
    CHBCISCReaderShLibPCSC reader{CStr255_AC(kReader)};
    const HBCISecByteBlock command(kReadRecord, sizeof kReadRecord);
    HBCISecByteBlock response;
    uint16_t sw = 0;
    for (auto _ : state) {
        if (reader.Transmit(command, response, sw, true) != 0 || sw != 0x9000) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
    reader.StopEvents();
}

void BareClient(benchmark::State& state)
{
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
        SCardConnect(context, kReader, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T1, &card, &protocol) !=
            SCARD_S_SUCCESS) {
        state.SkipWithError("no connection to the virtual reader");
        return;
    }
    uint8_t answer[258];
    for (auto _ : state) {
        DWORD length = sizeof answer;
        if (SCardTransmit(card, SCARD_PCI_T1, kReadRecord, sizeof kReadRecord, nullptr, answer, &length) !=
            SCARD_S_SUCCESS) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
    SCardDisconnect(card, SCARD_UNPOWER_CARD);
    SCardReleaseContext(context);
}

BENCHMARK(OurReader)->Iterations(kExchanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareClient)->Iterations(kExchanges)->Unit(benchmark::kMicrosecond);

// Waits (in the daemon, not in a loop of ours) until the card is in the reader.
bool WaitForCard()
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = kReader;
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    bool present = false;
    for (int round = 0; round < 3 && !present; ++round) {
        if (SCardGetStatusChange(context, 10000, &state, 1) != SCARD_S_SUCCESS)
            break;
        present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        state.dwCurrentState = state.dwEventState;
    }
    SCardReleaseContext(context);
    return present;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("ZENTAVO_PCSC_RIG") == nullptr) {
        std::puts("card_reader_bench: no smart-card daemon; run it through tests/cards/pcscd_rig.sh");
        return 0;
    }
    const std::string program = std::string(ZENTAVO_SOURCE_DIR) + "/tests/cards/testcard.py";
    const std::string profile = std::string(ZENTAVO_SOURCE_DIR) + "/tests/data/cards/seccos.json";
    const char* cardArgs[] = {"/usr/bin/python3", program.c_str(), "--port", "35963", "--profile",
                              profile.c_str(), nullptr};
    pid_t card = -1;
    if (posix_spawn(&card, cardArgs[0], nullptr, nullptr, const_cast<char* const*>(cardArgs), environ) != 0 ||
        !WaitForCard()) {
        std::puts("card_reader_bench: the test card did not come up");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(card, SIGTERM);
    waitpid(card, nullptr, 0);
    return 0;
}
