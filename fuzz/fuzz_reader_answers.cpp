// What a card reader tells about itself: its part 10 feature list, its TLV
// properties and a Secoder's information answer. The first input byte picks
// which answer the rest of the input is; a scripted smart-card service hands
// it to a fresh reader, which must come out with classes and fields or a
// clear code, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "UHBCISCReaderShLibPCSC.h"

namespace {

// Stands in for the smart-card service. Opening, status and closing calls succeed with fixed
// values, while the three vectors carry the scripted answers that Transmit and Control copy out
// through Give. The vectors must be filled before the reader makes its calls.
class AnsweringService : public pcsc::Service {
public:
    std::vector<uint8_t> features;
    std::vector<uint8_t> properties;
    std::vector<uint8_t> transmitAnswer;

    pcsc::Result EstablishContext(uint32_t, pcsc::Context* context) override
    {
        *context = 1;
        return 0;
    }
    pcsc::Result ReleaseContext(pcsc::Context) override { return 0; }
    pcsc::Result ListReaders(pcsc::Context, char*, unsigned long* size) override
    {
        *size = 0;
        return 0;
    }
    pcsc::Result Connect(pcsc::Context, const char*, uint32_t, uint32_t, pcsc::Handle* handle,
                         uint32_t* active) override
    {
        *handle = 7;
        *active = pcsc::kProtocolT1;
        return 0;
    }
    pcsc::Result Reconnect(pcsc::Handle, uint32_t, uint32_t, uint32_t, uint32_t*) override { return 0; }
    pcsc::Result Disconnect(pcsc::Handle, uint32_t) override { return 0; }
    // An answer-to-reset length of zero is reported and its buffer is left unwritten.
    pcsc::Result Status(pcsc::Handle, char*, unsigned long*, uint32_t* state, uint32_t*, uint8_t*,
                        unsigned long* atrLength) override
    {
        *state = 6;
        *atrLength = 0;
        return 0;
    }
    pcsc::Result Transmit(pcsc::Handle, uint32_t, const uint8_t*, unsigned long, uint8_t* receive,
                          unsigned long* receiveLength) override
    {
        return Give(transmitAnswer, receive, *receiveLength, receiveLength);
    }
    // Any code but the feature request gets the properties, whichever control code the feature
    // list announced.
    pcsc::Result Control(pcsc::Handle, uint32_t code, const uint8_t*, unsigned long, uint8_t* output,
                         unsigned long outputSize, unsigned long* returned) override
    {
        return Give(code == pcsc::kFeatureRequest ? features : properties, output, outputSize, returned);
    }
    pcsc::Result GetAttrib(pcsc::Handle, uint32_t, uint8_t*, unsigned long*) override { return pcsc::kUnexpected; }
    // Answers at once without waiting, so a run never blocks on a card event.
    pcsc::Result GetStatusChange(pcsc::Context, uint32_t, pcsc::ReaderState*, uint32_t) override
    {
        return pcsc::kTimeout;
    }
    pcsc::Result Cancel(pcsc::Context) override { return 0; }

private:
    // An answer larger than the caller's buffer is refused whole, with nothing copied and the
    // returned length untouched.
    static pcsc::Result Give(const std::vector<uint8_t>& answer, uint8_t* out, unsigned long size,
                             unsigned long* returned)
    {
        if (answer.size() > size)
            return pcsc::kInsufficientBuffer;
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!answer.empty())
            std::memcpy(out, answer.data(), answer.size());
        *returned = answer.size();
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Static because SetService receives its address and the same object serves all later inputs.
    static AnsweringService service;
    // The comma expression lets a static initialiser do the installing, so it runs just once.
    static pcsc::Service* installed = (pcsc::SetService(&service), &service);
    (void)installed;
    const std::vector<uint8_t> rest(data + 1, data + size);
    // Answers left from the previous input are dropped, so a result depends on the current bytes
    // alone.
    service.features.clear();
    service.properties.clear();
    service.transmitAnswer = {0x6D, 0x00};
    CHBCISCReaderShLibPCSC reader(CStr255_AC("Fuzz Reader 00 00"));
    // A first byte of 4 gives 4 % 3 = 1 and so picks the properties.
    switch (data[0] % 3) {
    case 0:
        service.features = rest;
        reader.ReadManufacturerData();
        reader.DetermineReaderClass();
        break;
    case 1:
        // Properties come at the control code of feature 0x12.
        service.features = {0x12, 0x04, 0x42, 0x33, 0x00, 0x01};
        // The feature list above is fixed and well formed, one entry of tag, length 4 and four
        // value bytes, so that the input varies only the properties.
        service.properties = rest;
        reader.ReadManufacturerData();
        break;
    default:
        service.transmitAnswer = rest;
        // The success status word is appended, so the input supplies the data before it; a
        // one-byte input leaves just 90 00.
        service.transmitAnswer.insert(service.transmitAnswer.end(), {0x90, 0x00});
        reader.ReadSecoderInfo();
        break;
    }
    return 0;
}
