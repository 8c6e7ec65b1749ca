// A reader with a bank card in memory (DDV or SECCOS): it answers SELECT,
// READ and UPDATE RECORD of EF_ID, the bank records, the MAC file, the
// counter and EF 0037, the key search, VERIFY with a retry counter, CHANGE
// REFERENCE DATA, RESET RETRY COUNTER, PUT DATA and the MAC commands of both
// DDV card types, and records every command it was sent.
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
    // SECCOS: the PUK of RESET RETRY COUNTER, the answer of the key search
    // and the records of EF 0037.
    std::string puk = "12345678";
    std::vector<uint8_t> keySearchAnswer;
    std::vector<std::vector<uint8_t>> ef0037;
    uint16_t selectedFID = 0;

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
            if (p1 == 0x02 && aid.size() == 2)
                selectedFID = static_cast<uint16_t>((aid[0] << 8) | aid[1]);
            if (p1 != 0x04 || std::find(aids.begin(), aids.end(), aid) != aids.end())
                return WithSW({}, 0x9000);
            return WithSW({}, 0x6A82);
        }
        if (ins == 0xB2 && cla == 0x08)
            return WithSW(macAnswer, 0x9000);
        if (ins == 0xA2)
            return WithSW(keySearchAnswer, 0x9000);
        if (ins == 0xB2 && sfi == 0 && selectedFID == 0x0037)
            return p1 >= 1 && p1 <= ef0037.size() ? WithSW(ef0037[p1 - 1], 0x9000) : WithSW({}, 0x6A83);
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
        if (ins == 0x24) {
            // The characters after the old PIN are the new one.
            const std::vector<uint8_t> data = Data(apdu);
            if (changeAnswer == 0x9000 && p2 == 0x03 && data.size() > pin.size())
                pin.assign(data.begin() + static_cast<long>(pin.size()), data.end());
            return WithSW({}, changeAnswer);
        }
        if (ins == 0x2C) {
            const std::vector<uint8_t> data = Data(apdu);
            if (data.size() > puk.size() && std::equal(puk.begin(), puk.end(), data.begin())) {
                pin.assign(data.begin() + static_cast<long>(puk.size()), data.end());
                tries = 3;
                return WithSW({}, 0x9000);
            }
            return WithSW({}, 0x63C1);
        }
        if (ins == 0x20) {
            if (verifyAnswer != 0)
                return WithSW({}, verifyAnswer);
            if (tries == 0)
                return WithSW({}, 0x6983);
            // Reference 81 takes a format-2 block, any other the characters.
            const HBCISecByteBlock expected =
                p2 == 0x81 ? BuildFormat2PINBlock(CSecureStr255_AC(pin.c_str()))
                           : HBCISecByteBlock(reinterpret_cast<const unsigned char*>(pin.data()),
                                              static_cast<uint32_t>(pin.size()));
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

