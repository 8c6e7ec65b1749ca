// A reader whose card is played in memory by a subclass: every command is
// recorded in hex and answered by Answer (data followed by the status word).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CardTestSupport.h"

// Replaces the transport beneath CHBCISCReaderShLib: what the base class sends arrives in
// TransmitBytes, is recorded, and goes to the subclass's Answer.
class AnsweringCardReader : public CHBCISCReaderShLib {
public:
    // Connected from the start, so a test can send commands without calling ConnectReader first.
    explicit AnsweringCardReader(const char* name, uint16_t classFlags = 1) : CHBCISCReaderShLib(CStr255_AC(name))
    {
        SetClassFlags(classFlags);
        SetConnected(true);
    }
    ~AnsweringCardReader() override { ReleaseCard(); }

    int32_t ConnectReader() override
    {
        SetConnected(true);
        return 0;
    }
    std::unique_ptr<CATR> GetATR() override { return nullptr; }

    std::vector<std::string> commands;
    // The prefix must be written the way ToHex writes, since the comparison is on text.
    int CountOf(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                              [&](const std::string& c) { return c.starts_with(prefix); }));
    }

protected:
    // Gets the whole APDU with its header and must end its reply with the two status bytes; WithSW
    // appends them.
    virtual std::vector<uint8_t> Answer(const std::vector<uint8_t>& apdu) = 0;

    // High byte first, as cards send it: 0x9000 becomes 90 00.
    static std::vector<uint8_t> WithSW(std::vector<uint8_t> data, uint16_t sw)
    {
        data.push_back(static_cast<uint8_t>(sw >> 8));
        data.push_back(static_cast<uint8_t>(sw));
        return data;
    }
    // The command data of a short APDU, in hex.
    static std::string Data(const std::vector<uint8_t>& apdu)
    {
        // Four header bytes and the length byte come before the data, so fewer than 6 bytes carry
        // none. For 00 A4 04 00 02 3F 00 00 the length is 2 and the result is 3F 00; the trailing
        // Le is left out. A length beyond the end is cut to what is there.
        if (apdu.size() < 6)
            return {};
        return ToHex(apdu.data() + 5, std::min<size_t>(apdu[4], apdu.size() - 5));
    }

    int32_t TransmitBytes(const uint8_t* command, uint32_t length, uint8_t* receive, uint32_t& receiveLength,
                          int32_t, bool) override
    {
        // Recorded before Answer runs, so a subclass that counts commands there already finds the
        // current one.
        commands.push_back(ToHex(command, length));
        const std::vector<uint8_t> answer = Answer(std::vector<uint8_t>(command, command + length));
        std::copy(answer.begin(), answer.end(), receive);
        receiveLength = static_cast<uint32_t>(answer.size());
        return 0;
    }
};
