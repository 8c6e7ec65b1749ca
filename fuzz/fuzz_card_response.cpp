// A card reader's answer split into response data and status word. The
// fuzz input is what the reader's exchange hands back; the exchange either
// gives every byte but the last two as data and those two as status word,
// or fails with 301 (no status word) without touching the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CException_AC.h"
#include "UHBCISCReader.h"
#include "UHBCISmartCard.h"

namespace {

class FuzzReader : public CHBCISCReaderShLib {
public:
    FuzzReader() : CHBCISCReaderShLib(CStr255_AC("Fuzz Reader")) {}
    int32_t ConnectReader() override { return 0; }
    std::unique_ptr<CATR> GetATR() override { return nullptr; }

    const uint8_t* answer = nullptr;
    size_t answerSize = 0;

protected:
    int32_t TransmitBytes(const uint8_t*, uint32_t, uint8_t* receive, uint32_t& receiveLength, int32_t,
                          bool) override
    {
        if (answerSize > receiveLength)
            return -32550;
        std::memcpy(receive, answer, answerSize);
        receiveLength = static_cast<uint32_t>(answerSize);
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000)
        return 0;
    static FuzzReader reader;
    reader.answer = data;
    reader.answerSize = size;
    const HBCISecByteBlock command(reinterpret_cast<const unsigned char*>("\x00\xB0\x00\x00\x00"), 5);
    HBCISecByteBlock response(reinterpret_cast<const unsigned char*>("old"), 3);
    uint16_t sw = 0;
    try {
        reader.TransmitRaw(command, response, sw, 2, true);
        if (size < 2 || size > 0xFFFF || response.size() != size - 2 ||
            (size > 2 && std::memcmp(response.data(), data, size - 2) != 0) ||
            sw != ((data[size - 2] << 8) | data[size - 1]))
            std::abort();
    } catch (const CException_AC& e) {
        if (!((e.GetError() == 301 && size < 2) || (e.GetError() == -32550 && size > 0xFFFF)))
            std::abort();
        if (response.size() != 3)
            std::abort();
    }
    return 0;
}
