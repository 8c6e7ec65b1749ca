// A card reader for tests that plays the part of vpcd on loopback: it
// listens on a free port, starts our test card program (tests/cards/
// testcard.py) for each inserted card and exchanges vpcd's messages with it
// (two-byte length, then the payload; controls 1 power on and 4 ATR).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"

class TestCardReader : public CHBCISCReaderShLib {
public:
    TestCardReader(const char* name, uint16_t classFlags);
    ~TestCardReader() override;

    // Starts the card process with the profile tests/data/cards/<profile>.json
    // and waits for it to connect; false when it does not.
    bool InsertCard(const std::string& profile);
    // Ends the card process.
    void PullCard();
    // Every command the card received since the card was inserted, in hex.
    std::vector<std::string> CommandsSent() const;

    int32_t ConnectReader() override;
    std::unique_ptr<CATR> GetATR() override;
    int32_t GetConnectCount() const { return fConnects; }

protected:
    int32_t TransmitBytes(const uint8_t* command, uint32_t commandLength, uint8_t* receive, uint32_t& receiveLength,
                          int32_t protocol, bool retry) override;

private:
    bool SendMessage(const uint8_t* bytes, uint32_t length);
    bool ReceiveMessage(std::vector<uint8_t>& message);

    int fListener = -1;
    uint16_t fPort = 0;
    int fCard = -1;
    int fPid = -1;
    std::string fLogPath;
    std::vector<uint8_t> fATR;
    int32_t fConnects = 0;
};
