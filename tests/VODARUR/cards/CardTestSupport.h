// Small helpers of the card tests: hex conversion, a reader whose exchange is
// scripted in memory, and card applications that only answer their type.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "HBCISecByteBlock.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"
#include "UHBCISmartCardApp.h"

// Hex with blanks between groups allowed.
inline std::vector<uint8_t> FromHex(std::string text)
{
    std::erase(text, ' ');
    return cryptotest::FromHex(text);
}

inline std::string ToHex(const uint8_t* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

inline std::string ToHex(const HBCISecByteBlock& block)
{
    return ToHex(block.data(), block.size());
}

// The code a kernel failure of `action` carries; 0 when it succeeds.
inline int32_t CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

// Records every command and answers from a queue (90 00 when it is empty).
class ScriptedReader : public CHBCISCReaderShLib {
public:
    explicit ScriptedReader(uint16_t classFlags = 3, const char* name = "Scripted Reader")
        : CHBCISCReaderShLib(CStr255_AC(name))
    {
        SetClassFlags(classFlags);
        // Connected from the start: a first command must not run a detection.
        SetConnected(true);
    }
    ~ScriptedReader() override { ReleaseCard(); }

    int32_t ConnectReader() override
    {
        SetConnected(true);
        return 0;
    }
    std::unique_ptr<CATR> GetATR() override { return nullptr; }

    std::vector<std::string> commands;
    std::deque<std::string> answers;
    int transmits = 0;

protected:
    int32_t TransmitBytes(const uint8_t* command, uint32_t length, uint8_t* receive, uint32_t& receiveLength,
                          int32_t, bool) override
    {
        ++transmits;
        commands.push_back(ToHex(command, length));
        std::vector<uint8_t> answer = FromHex("9000");
        if (!answers.empty()) {
            answer = FromHex(answers.front());
            answers.pop_front();
        }
        std::copy(answer.begin(), answer.end(), receive);
        receiveLength = static_cast<uint32_t>(answer.size());
        return 0;
    }
};

// An application that answers only its type; the key name is free.
class TypedTestApp : public CHBCISmartCardApp {
public:
    TypedTestApp(CHBCISmartCard& card, const CStr255_AC& key, ChipkartenTyp type)
        : CHBCISmartCardApp(card, key, nullptr), fKey(key), fType(type)
    {
    }
    CStr255_AC GetAID() const override { return fKey; }
    ChipkartenTyp GetType() const override { return fType; }
    bool IsType(ChipkartenTyp type) const override { return type == fType; }
    bool CheckCID() override { return true; }
    uint64_t GetCardNumber() override { return 0; }
    void SelectMF() override {}

private:
    CStr255_AC fKey;
    ChipkartenTyp fType;
};

// Puts a detection row's maker back at the end of a scope.
class MakerScope {
public:
    MakerScope(CardAppRow row, CardAppMaker maker) : fRow(row), fPrevious(SetCardAppMaker(row, maker)) {}
    ~MakerScope() { SetCardAppMaker(fRow, fPrevious); }
    MakerScope(const MakerScope&) = delete;
    MakerScope& operator=(const MakerScope&) = delete;

private:
    CardAppRow fRow;
    CardAppMaker fPrevious;
};
