// A reader with a smartTAN card in memory: the TAN application, its EF_ID,
// the PIN (reference 80, a format-2 block), PIN1 (reference 81, the block
// made from the card number) with retry counters, CHANGE REFERENCE DATA of
// the PIN and the RESET RETRY COUNTER that unblocks PIN1. Records every
// command.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AnsweringCardReader.h"
#include "UHBCISmartCardPIN.h"

class SmartTANCardReader : public AnsweringCardReader {
public:
    explicit SmartTANCardReader(uint16_t classFlags = 1) : AnsweringCardReader("TAN Reader", classFlags) {}

    // Card number 12345678901 from byte 4; bytes 2 to 7 make PIN1.
    std::vector<uint8_t> cid = FromHex("67 20 00 00 12 34 56 78 90 1F 00 00 00 00 00 02 80 45 55 52 01 00 00 00");
    std::string pin = "12345";
    int pinTries = 3;
    // PIN1: blocked until the retry counter is reset.
    int pin1Tries = 0;
    // The answer to the transport PIN at reference 81, once replaced.
    uint16_t transportAnswer = 0x6984;
    // When set: the answer to every PIN1 VERIFY.
    uint16_t pin1Answer = 0;
    bool pinVerified = false;

    std::string PIN1Block() const
    {
        return "2C" + ToHex(cid.data() + 2, 6) + "FF";
    }

private:
    std::string PINBlock() const { return ToHex(BuildFormat2PINBlock(CSecureStr255_AC(pin.c_str()))); }

    static uint16_t Compare(bool same, int& tries)
    {
        if (tries == 0)
            return 0x6983;
        if (same) {
            tries = 3;
            return 0x9000;
        }
        --tries;
        return static_cast<uint16_t>(0x63C0 | tries);
    }

    std::vector<uint8_t> Answer(const std::vector<uint8_t>& apdu) override
    {
        const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
        if (ins == 0xA4) {
            if (p1 == 0x04 && Data(apdu) != "D27600002554440100")
                return WithSW({}, 0x6A82);
            return WithSW({}, 0x9000);
        }
        if (ins == 0xB2 && (p2 >> 3) == 0x17 && p1 == 1)
            return WithSW(cid, 0x9000);
        if (ins == 0x20 && p2 == 0x80) {
            const uint16_t sw = Compare(Data(apdu) == PINBlock(), pinTries);
            pinVerified = sw == 0x9000;
            return WithSW({}, sw);
        }
        if (ins == 0x20 && p2 == 0x81) {
            if (Data(apdu) == ToHex(BuildFormat2PINBlock(CSecureStr255_AC("31415"))))
                return WithSW({}, transportAnswer);
            if (pin1Answer != 0)
                return WithSW({}, pin1Answer);
            return WithSW({}, Compare(Data(apdu) == PIN1Block(), pin1Tries));
        }
        if (ins == 0x24 && p2 == 0x80) {
            const std::string data = Data(apdu);
            if (data.size() != 32)
                return WithSW({}, 0x6700);
            const uint16_t sw = Compare(data.substr(0, 16) == PINBlock(), pinTries);
            if (sw == 0x9000) {
                const std::string block = data.substr(16);
                pin = block.substr(2, static_cast<size_t>(block[1] - '0'));
            }
            return WithSW({}, sw);
        }
        if (ins == 0x2C && p1 == 0x03 && p2 == 0x81) {
            if (!pinVerified)
                return WithSW({}, 0x6982);
            pin1Tries = 3;
            return WithSW({}, 0x9000);
        }
        return WithSW({}, 0x6D00);
    }
};
