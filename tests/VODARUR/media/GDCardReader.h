// A reader with a GD signature card in memory (GD23, GD22 or VR-NetWorld):
// binary files by identifier (the key information A602 or A002, the
// public-key file B300, the certificate C001), records by short identifier
// (16 the signature counters, 18 the bank records, 24 the record texts),
// SELECT, READ and UPDATE BINARY and RECORD, VERIFY, GET CHALLENGE from a
// queue, and the security operations answered from fields the test sets.
// A signature raises the counter of the record whose key signed, as the GD
// cards do. Every command is recorded in hex.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "../cards/AnsweringCardReader.h"
#include "UHBCISmartCardAppGD.h"

class GDCardReader : public AnsweringCardReader {
public:
    explicit GDCardReader(ChipkartenTyp type = Chipkarte::kGD23, uint8_t version = 0x35)
        : AnsweringCardReader("GD Reader"), type(type), version(version)
    {
        cid = FromHex("D2 76 00 01 44 80 00 12 34 56 78 90");
        if (type == Chipkarte::kVRNetWorld)
            aid.assign(std::begin(CardAID::kVRNetWorld), std::end(CardAID::kVRNetWorld));
        else
            aid.assign(std::begin(CardAID::kGD), std::end(CardAID::kGD));
    }

    // Makes the card and its application as detection would.
    CHBCISmartCardAppGD23* InsertCard()
    {
        card = new CHBCISmartCard();
        card->SetUnmanaged(true);
        AttachCard(card);
        if (type == Chipkarte::kVRNetWorld)
            MakeVRNetWorldApplication(*card);
        else if (type == Chipkarte::kGD22)
            MakeGD22Application(*card);
        else
            MakeGD23Application(*card);
        commands.clear();
        return dynamic_cast<CHBCISmartCardAppGD23*>(card->FindApplicationOfType(Chipkarte::kGD23));
    }

    // The commands since the last call whose hex starts with `prefix`.
    std::vector<std::string> Sent(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& c : commands)
            if (c.starts_with(prefix))
                found.push_back(c);
        return found;
    }

    // READ RECORD commands of the bank records (short identifier 18).
    int BankRecordReads() const
    {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
            return c.starts_with("00B2") && c.substr(6, 2) == "94";
        }));
    }

    ChipkartenTyp type;
    uint8_t version;
    CHBCISmartCard* card = nullptr;
    std::vector<uint8_t> aid;
    std::vector<uint8_t> cid;
    std::map<uint16_t, std::vector<uint8_t>> files;
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> records; // by short identifier, record 1 first
    std::deque<std::vector<uint8_t>> challenges;
    std::vector<uint8_t> signature = FromHex("5151515151515151");
    std::vector<uint8_t> encipherAnswer;
    uint16_t encipherSW = 0x9000;
    std::vector<uint8_t> decipherAnswer;
    uint16_t verifySW = 0x9000;
    uint16_t verifyPINSW = 0x9000; // the answer to VERIFY
    int signatures = 0;
    uint16_t selected = 0;

protected:
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& apdu) override
    {
        const uint8_t cla = apdu[0];
        const uint8_t ins = apdu[1];
        const uint8_t p1 = apdu[2];
        const uint8_t p2 = apdu[3];
        const std::vector<uint8_t> data = FromHex(Data(apdu));
        const size_t le = apdu.size() == 5 ? (apdu[4] == 0 ? 256 : apdu[4])
                                           : (apdu.size() > 5u + apdu[4] ? apdu.back() : 256);
        if (cla == 0x80 && ins == 0xF6)
            return WithSW({0x00, 0x00, version}, 0x9000);
        if (cla == 0xF0 && ins == 0x47)
            return MoveKey(p2, data);
        switch (ins) {
        case 0xA4:
            if (p1 == 0x04)
                return WithSW({}, data == aid ? 0x9000 : 0x6A82);
            if (data.size() == 2) {
                selected = static_cast<uint16_t>((data[0] << 8) | data[1]);
                return WithSW({}, selected == 0x3F00 || files.contains(selected) ? 0x9000 : 0x6A82);
            }
            return WithSW({}, 0x9000);
        case 0xB0: {
            if ((p1 & 0x80) != 0)
                return WithSW(Slice(cid, p2, le), 0x9000);
            auto file = files.find(selected);
            const size_t offset = (size_t{p1} << 8) | p2;
            if (file == files.end())
                return WithSW({}, 0x6A82);
            if (offset >= file->second.size())
                return WithSW({}, 0x6B00);
            return WithSW(Slice(file->second, offset, le), 0x9000);
        }
        case 0xD6: {
            auto file = files.find(selected);
            if (file == files.end())
                return WithSW({}, 0x6A82);
            const size_t offset = (size_t{p1} << 8) | p2;
            if (file->second.size() < offset + data.size())
                file->second.resize(offset + data.size());
            std::copy(data.begin(), data.end(), file->second.begin() + static_cast<std::ptrdiff_t>(offset));
            return WithSW({}, 0x9000);
        }
        case 0xB2:
        case 0xDC: {
            auto file = records.find(static_cast<uint8_t>(p2 >> 3));
            if (file == records.end())
                return WithSW({}, 0x6A82);
            if (p1 == 0 || p1 > file->second.size())
                return WithSW({}, 0x6A83);
            std::vector<uint8_t>& record = file->second[p1 - 1];
            if (ins == 0xB2)
                return WithSW(Slice(record, 0, le), 0x9000);
            record = data;
            return WithSW({}, 0x9000);
        }
        case 0x20:
            return WithSW({}, verifyPINSW);
        case 0x24:
            return WithSW({}, 0x9000);
        case 0x84: {
            if (challenges.empty())
                return WithSW({}, 0x6985);
            std::vector<uint8_t> next = challenges.front();
            challenges.pop_front();
            return WithSW(next, 0x9000);
        }
        case 0x22:
            if (p2 == 0xB6 && data.size() >= 3 && data[0] == 0x84)
                signingKey = data[2];
            return WithSW({}, 0x9000);
        case 0x46:
            return WithSW(std::vector<uint8_t>(96, 0x11), 0x9000);
        case 0x2A:
            return Operation(p1, p2);
        default:
            return WithSW({}, 0x6D00);
        }
    }

private:
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t count)
    {
        if (offset >= bytes.size())
            return {};
        const size_t end = std::min(bytes.size(), offset + count);
        return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }

    std::vector<uint8_t> Operation(uint8_t p1, uint8_t p2)
    {
        if (p1 == 0x9E && p2 == 0x9A) {
            ++signatures;
            // The GD cards count their own signatures per record.
            const size_t index = signingKey >= 0x81 ? signingKey - 0x81u : 0u;
            auto counters = records.find(0x10);
            if (type != Chipkarte::kVRNetWorld && counters != records.end() && index < counters->second.size()) {
                std::vector<uint8_t>& counter = counters->second[index];
                for (size_t i = counter.size(); i-- > 0;)
                    if (++counter[i] != 0)
                        break;
            }
            return WithSW(signature, 0x9000);
        }
        if (p1 == 0x86 && p2 == 0x80)
            return WithSW(encipherAnswer, encipherSW);
        if (p1 == 0x80 && p2 == 0x86)
            return WithSW(decipherAnswer, 0x9000);
        if (p1 == 0x00 && p2 == 0xA8)
            return WithSW({}, verifySW);
        return WithSW({}, 0x9000);
    }

    // The new key takes the current key's place: its entry takes the data.
    std::vector<uint8_t> MoveKey(uint8_t place, const std::vector<uint8_t>& info)
    {
        std::vector<uint8_t>& keyInfo = files[0xA602];
        const size_t entry = place >= 0x86 ? 4u * (place - 0x86u) : 4u * (place - 0x81u) + 1;
        if (info.size() != 8 || keyInfo.size() < 1 + 8 * (entry + 1))
            return WithSW({}, 0x6A80);
        std::copy(info.begin(), info.end(), keyInfo.begin() + static_cast<std::ptrdiff_t>(1 + 8 * entry));
        return WithSW({}, 0x9000);
    }

    uint8_t signingKey = 0;
};
