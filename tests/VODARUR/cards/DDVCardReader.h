// A reader with a DDV card in memory: it answers SELECT by AID, READ and
// UPDATE RECORD of EF_ID, the bank records, the MAC file and the counter,
// VERIFY of the PIN with a retry counter, PUT DATA and the MAC commands of
// both card types, and records every command it was sent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "HBCIFakeHost.h"
#include "UHBCISmartCardPIN.h"

class DDVCardReader : public CHBCISCReaderShLib {
public:
    explicit DDVCardReader(uint16_t classFlags = 1) : CHBCISCReaderShLib(CStr255_AC("DDV Reader"))
    {
        SetClassFlags(classFlags);
        SetConnected(true);
    }
    ~DDVCardReader() override { ReleaseCard(); }

    int32_t ConnectReader() override
    {
        SetConnected(true);
        return 0;
    }
    std::unique_ptr<CATR> GetATR() override { return nullptr; }

    // --- the card -------------------------------------------------------
    std::vector<std::vector<uint8_t>> aids;      // selectable AIDs
    std::vector<uint8_t> cid;                    // record 1 of EF_ID
    uint8_t cidSFI = 0x19;
    std::vector<std::vector<uint8_t>> records;   // bank records 1..n
    uint16_t counter = 0;
    std::string pin = "12345";                   // format-2 block compared
    int tries = 3;
    uint16_t verifyAnswer = 0;                   // when set: the VERIFY answer
    uint16_t changeAnswer = 0x9000;              // the CHANGE REFERENCE DATA answer
    std::vector<uint8_t> macAnswer;              // READ RECORD answer of the MAC file
    std::vector<uint8_t> macFile;                // what UPDATE RECORD wrote to it

    std::vector<std::string> commands;
    int CountOf(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                              [&](const std::string& c) { return c.starts_with(prefix); }));
    }

protected:
    int32_t TransmitBytes(const uint8_t* command, uint32_t length, uint8_t* receive, uint32_t& receiveLength,
                          int32_t, bool) override
    {
        commands.push_back(ToHex(command, length));
        const std::vector<uint8_t> apdu(command, command + length);
        std::vector<uint8_t> answer = Answer(apdu);
        std::copy(answer.begin(), answer.end(), receive);
        receiveLength = static_cast<uint32_t>(answer.size());
        return 0;
    }

private:
    static std::vector<uint8_t> WithSW(std::vector<uint8_t> data, uint16_t sw)
    {
        data.push_back(static_cast<uint8_t>(sw >> 8));
        data.push_back(static_cast<uint8_t>(sw));
        return data;
    }
    std::vector<uint8_t> Data(const std::vector<uint8_t>& apdu) const
    {
        if (apdu.size() < 5)
            return {};
        return {apdu.begin() + 5, apdu.begin() + 5 + apdu[4]};
    }

    std::vector<uint8_t> Answer(const std::vector<uint8_t>& apdu)
    {
        const uint8_t cla = apdu[0], ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
        const uint8_t sfi = static_cast<uint8_t>(p2 >> 3);
        if (ins == 0xA4) {
            const std::vector<uint8_t> aid = Data(apdu);
            if (p1 != 0x04 || std::find(aids.begin(), aids.end(), aid) != aids.end())
                return WithSW({}, 0x9000);
            return WithSW({}, 0x6A82);
        }
        if (ins == 0xB2 && cla == 0x08)
            return WithSW(macAnswer, 0x9000);
        if (ins == 0xB2) {
            if (sfi == cidSFI && p1 == 1)
                return WithSW(cid, 0x9000);
            if (sfi == 0x1A)
                return p1 >= 1 && p1 <= records.size() ? WithSW(records[p1 - 1], 0x9000) : WithSW({}, 0x6A83);
            if (sfi == 0x1B)
                return WithSW(macAnswer, 0x9000);
            if (sfi == 0x1C)
                return WithSW({static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)}, 0x9000);
            return WithSW({}, 0x6A83);
        }
        if (ins == 0xDC) {
            const std::vector<uint8_t> data = Data(apdu);
            if (sfi == 0x1A && p1 >= 1 && p1 <= records.size())
                records[p1 - 1] = data;
            else if (sfi == 0x1B)
                macFile = data;
            else if (sfi == 0x1C && data.size() == 2)
                counter = static_cast<uint16_t>((data[0] << 8) | data[1]);
            else
                return WithSW({}, 0x6A83);
            return WithSW({}, 0x9000);
        }
        if (ins == 0x24)
            return WithSW({}, changeAnswer);
        if (ins == 0x20) {
            if (verifyAnswer != 0)
                return WithSW({}, verifyAnswer);
            if (tries == 0)
                return WithSW({}, 0x6983);
            const HBCISecByteBlock expected = BuildFormat2PINBlock(CSecureStr255_AC(pin.c_str()));
            const std::vector<uint8_t> data = Data(apdu);
            if (data.size() == expected.size() && std::equal(data.begin(), data.end(), expected.begin())) {
                tries = 3;
                return WithSW({}, 0x9000);
            }
            --tries;
            return WithSW({}, static_cast<uint16_t>(0x63C0 | tries));
        }
        return WithSW({}, 0x9000);
    }
};

// A euro DDV card's CID: 24 bytes, 67, BCD 2x, card number at byte 4,
// country 0280 at 15, "EUR" at 17, 01 at 20.
inline std::vector<uint8_t> EuroCID()
{
    return FromHex("67 20 00 00 12 34 56 78 90 1F 00 00 00 00 00 02 80 45 55 52 01 00 00 00");
}

// A host that answers the PIN prompts from a list (then a fixed PIN), keeps
// one saved PIN and records prompts, alerts and keypad notices.
class PINHost : public FakeHBCIHost {
public:
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetSecureText) {
            prompts.push_back(r.secureText.saveOption);
            const std::string pin = answers.empty() ? fallback : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            if (pin == kCancel)
                return 400;
            r.secureText.secret[0] = static_cast<uint8_t>(pin.size());
            std::copy(pin.begin(), pin.end(), r.secureText.secret + 1);
        } else if (r.kind == kHBCICallbackDeleteSavedSecureText) {
            ++deletes;
        } else if (r.kind == kHBCICallbackGetSavedSecureText) {
            if (!saved.empty()) {
                r.secureText.secret[0] = static_cast<uint8_t>(saved.size());
                std::copy(saved.begin(), saved.end(), r.secureText.secret + 1);
            }
        } else if (r.kind == kHBCICallbackUpdateSavedSecureText) {
            updated.emplace_back(CStr255_AC(r.secureText.secret).View());
        } else if (r.kind == kHBCICallbackVerifyClass2) {
            keypadModes.push_back(r.verifyClass2.notificationMode);
        } else if (r.kind == kHBCICallbackInsertSavedSecureText) {
            inserted.emplace_back(CStr255_AC(r.secureText.savedKey2).View());
        }
        return 0;
    }
    int32_t Alert(const HBCIAlertRequest& alert) override
    {
        alerts.push_back(std::string(alert.text.View()));
        return 0;
    }
    // An answer that cancels the prompt.
    static constexpr const char* kCancel = "<cancel>";
    std::vector<std::string> answers;
    std::string fallback = "12345";
    std::string saved;
    std::vector<int16_t> prompts;
    std::vector<std::string> alerts;
    std::vector<std::string> inserted;
    std::vector<int16_t> keypadModes;
    std::vector<std::string> updated;
    int deletes = 0;
};

