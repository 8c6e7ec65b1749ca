#include "CHBCIProtokollHandler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <cryptopp/filters.h>
#include <cryptopp/rsa.h>

#include "CStr255_AC.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlock.h"
#include "UHBCICryptRDH.h"
#include "UHBCIText.h"

namespace {

// Section frames and traced failures are written at the level of ordinary
// protocol lines.
constexpr int32_t kFrameLevel = 1;

// The signature end and where its PIN and TAN stand: data element 4 (after
// head, security control reference and signature value), group elements 1
// and 2.
constexpr std::string_view kSignatureEndCode = "HNSHA";
constexpr int kPINTANDataElement = 4;
constexpr int kPINGroupElement = 1;
constexpr int kTANGroupElement = 2;

// Length of the binary data announced by "@digits@" at `pos`, and the index
// of its first data byte. False when the bytes there are no well-formed
// announcement or the data run past the end.
bool ParseBinaryAnnouncement(std::span<const unsigned char> bytes, std::size_t pos, std::size_t& dataStart,
                             std::size_t& length)
{
    std::size_t i = pos + 1;
    std::size_t value = 0;
    std::size_t digits = 0;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
        if (digits >= 9)
            return false;
        value = value * 10 + static_cast<std::size_t>(bytes[i] - '0');
        ++digits;
        ++i;
    }
    if (digits == 0 || i >= bytes.size() || bytes[i] != '@')
        return false;
    ++i;
    if (value > bytes.size() - i)
        return false;
    dataStart = i;
    length = value;
    return true;
}

// A DER public key of 2048 bits is under 300 bytes; anything far larger is
// not one and is not read.
constexpr std::streamsize kMaxPublicKeyFileSize = 4096;
constexpr uint32_t kPublicExponent = 65537;
// Message keys are enciphered with PKCS #1 v1.5 padding (operation mode 18);
// the algorithm code plays no part in the encipherment.
constexpr int32_t kKeyRecordOperationMode = 18;
constexpr int32_t kKeyRecordAlgorithm = 0;

} // namespace

bool DecodeProtocolPublicKey(std::span<const unsigned char> der, HBCISecByteBlock& modulus,
                             HBCISecByteBlock& exponent)
{
    try {
        CryptoPP::ArraySource source(der.data(), der.size(), true);
        CryptoPP::RSAFunction key;
        key.BERDecode(source);
        if (source.MaxRetrievable() != 0)
            return false;
        const CryptoPP::Integer& n = key.GetModulus();
        if (n.BitCount() != kProtocolPublicKeyBits || !n.IsOdd() || key.GetPublicExponent() != kPublicExponent)
            return false;
        HBCISecByteBlock modulusBytes(kProtocolPublicKeyBits / 8);
        n.Encode(modulusBytes.data(), modulusBytes.size());
        const unsigned char exponentBytes[] = {0x01, 0x00, 0x01};
        modulus = std::move(modulusBytes);
        exponent = HBCISecByteBlock(exponentBytes, sizeof exponentBytes);
        return true;
    } catch (...) {
        return false;
    }
}

bool ReadProtocolPublicKey(HBCISecByteBlock& modulus, HBCISecByteBlock& exponent)
{
    try {
        const std::string path = HBCICryptGetConfigurationFolder() + "/" + kProtocolPublicKeyFileName;
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return false;
        std::vector<unsigned char> der(static_cast<std::size_t>(kMaxPublicKeyFileSize) + 1);
        file.read(reinterpret_cast<char*>(der.data()), static_cast<std::streamsize>(der.size()));
        const std::streamsize length = file.gcount();
        if (file.bad() || length <= 0 || length > kMaxPublicKeyFileSize)
            return false;
        der.resize(static_cast<std::size_t>(length));
        return DecodeProtocolPublicKey(der, modulus, exponent);
    } catch (...) {
        return false;
    }
}

std::vector<unsigned char> MaskPINTANInSignatureEnds(std::span<const unsigned char> message)
{
    std::vector<unsigned char> out;
    out.reserve(message.size() + 16);

    int dataElement = 1;
    int groupElement = 1;
    bool inSignatureEnd = false;
    std::size_t elementStart = 0;

    // Emits the element message[elementStart, end): masked when it is a
    // non-empty PIN or TAN of a signature end, else as it stands.
    auto emitElement = [&](std::size_t end) {
        const auto element = message.subspan(elementStart, end - elementStart);
        if (inSignatureEnd && dataElement == kPINTANDataElement && !element.empty() &&
            (groupElement == kPINGroupElement || groupElement == kTANGroupElement)) {
            const std::string_view mask = groupElement == kPINGroupElement ? CHBCIProtokollHandler::kMaskedPIN
                                                                           : CHBCIProtokollHandler::kMaskedTAN;
            out.insert(out.end(), mask.begin(), mask.end());
            return;
        }
        if (dataElement == 1 && groupElement == 1)
            inSignatureEnd = std::string_view(reinterpret_cast<const char*>(element.data()), element.size()) ==
                             kSignatureEndCode;
        out.insert(out.end(), element.begin(), element.end());
    };

    std::size_t i = 0;
    while (i < message.size()) {
        const unsigned char c = message[i];
        if (c == '?') {
            i = std::min(message.size(), i + 2);
            continue;
        }
        if (c == '@' && i == elementStart) {
            std::size_t dataStart = 0;
            std::size_t length = 0;
            i = ParseBinaryAnnouncement(message, i, dataStart, length) ? dataStart + length : i + 1;
            continue;
        }
        if (c == '\'' || c == '+' || c == ':') {
            emitElement(i);
            out.push_back(c);
            if (c == '\'') {
                dataElement = 1;
                groupElement = 1;
                inSignatureEnd = false;
            } else if (c == '+') {
                ++dataElement;
                groupElement = 1;
            } else {
                ++groupElement;
            }
            elementStart = ++i;
            continue;
        }
        ++i;
    }
    emitElement(message.size());
    return out;
}

CHBCIProtokollHandler& CHBCIProtokollHandler::GetInstance()
{
    // Never destroyed: dialog threads may still log while exit handlers run.
    static CHBCIProtokollHandler* instance = new CHBCIProtokollHandler();
    return *instance;
}

void CHBCIProtokollHandler::SetProtokollEnabled(bool enabled)
{
    std::lock_guard lock(fMutex);
    fEnabled = enabled;
}

bool CHBCIProtokollHandler::IsProtokollEnabled() const
{
    std::lock_guard lock(fMutex);
    return fEnabled;
}

CHBCIProtokollWriter* CHBCIProtokollHandler::SetWriter(CHBCIProtokollWriter* writer)
{
    std::lock_guard lock(fMutex);
    CHBCIProtokollWriter* previous = fWriter;
    if (previous != writer) {
        fInSection = false;
        fWriterOpen = false;
    }
    fWriter = writer;
    return previous;
}

bool CHBCIProtokollHandler::IsLoggingOn() const
{
    std::lock_guard lock(fMutex);
    return IsLoggingOnLocked();
}

void CHBCIProtokollHandler::WriteCString(const char* line, int32_t level, bool systemLog)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked() || line == nullptr)
        return;
    fWriter->WriteLine(line, level, systemLog);
}

void CHBCIProtokollHandler::LogCException(const CException_AC& exception, const char* sourceFile, int32_t line)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked())
        return;
    const CStr255_AC text = GetHBCIErrorText(exception.GetError());
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*s (%ld, %ld) at %s:%ld", static_cast<int>(text.Length()), text.Chars(),
                  static_cast<long>(exception.GetError()), static_cast<long>(exception.GetSubCode()),
                  sourceFile != nullptr ? sourceFile : "", static_cast<long>(line));
    fWriter->WriteLine(buffer, kFrameLevel, false);
}

void CHBCIProtokollHandler::BeginCryptedSection(const char* name, int32_t number)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked())
        return;
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, "<BEGIN %s:%ld>", name != nullptr ? name : "", static_cast<long>(number));
    fWriter->WriteLine(buffer, kFrameLevel, false);
    fInSection = true;
}

void CHBCIProtokollHandler::WriteCryptedStream(CRandomAccessStream_AC& stream)
{
    WriteCryptedStreamMasked(stream, false);
}

void CHBCIProtokollHandler::WriteCryptedStreamMasked(CRandomAccessStream_AC& stream, bool mask)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked() || !fInSection)
        return;
    try {
        CopyStreamIntoSection(stream, mask);
    } catch (...) {
        // The log never disturbs the dialog it records.
    }
}

void CHBCIProtokollHandler::CopyStreamIntoSection(CRandomAccessStream_AC& stream, bool mask)
{
    const int32_t savedPosition = stream.GetPosition();
    // Puts the stream back however the copy ends.
    struct PositionRestorer {
        CRandomAccessStream_AC& stream;
        int32_t position;
        ~PositionRestorer()
        {
            try {
                stream.SetPosition(position);
            } catch (...) {
            }
        }
    } restorer{stream, savedPosition};

    const int32_t size = stream.GetSize();
    if (size <= 0)
        return;
    stream.SetPosition(0);
    if (!mask) {
        HBCISecByteBlock chunk(static_cast<uint32_t>(std::min(size, kCopyChunkSize)));
        for (int32_t done = 0; done < size;) {
            const int32_t count = std::min(size - done, kCopyChunkSize);
            stream.Read(chunk.data(), count);
            fWriter->WriteCryptedBytes(std::span<const unsigned char>(chunk.data(), static_cast<std::size_t>(count)));
            done += count;
        }
        return;
    }

    // The whole message is needed to find the signature ends; it may hold a
    // PIN and a TAN in the clear, so it lives in a wiped block.
    HBCISecByteBlock whole(static_cast<uint32_t>(size));
    stream.Read(whole.data(), size);
    std::vector<unsigned char> masked =
        MaskPINTANInSignatureEnds(std::span<const unsigned char>(whole.data(), whole.size()));
    for (std::size_t done = 0; done < masked.size();) {
        const std::size_t count = std::min(masked.size() - done, static_cast<std::size_t>(kCopyChunkSize));
        fWriter->WriteCryptedBytes(std::span<const unsigned char>(masked.data() + done, count));
        done += count;
    }
    FillMemoryBytes(masked.data(), masked.size(), 0);
}

void CHBCIProtokollHandler::EndCryptedSection()
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked())
        return;
    fInSection = false;
    fWriter->WriteLine("<END>", kFrameLevel, false);
}

bool CHBCIProtokollHandler::IsInCryptedSection() const
{
    std::lock_guard lock(fMutex);
    return fInSection;
}

void CHBCIProtokollHandler::WriteOutgoingSessionKey(int32_t number, const HBCISecByteBlock* key)
{
    WriteSessionKeyRecord("OSKE", number, key);
}

void CHBCIProtokollHandler::WriteIncomingSessionKey(int32_t number, const HBCISecByteBlock* key)
{
    WriteSessionKeyRecord("ISKE", number, key);
}

void CHBCIProtokollHandler::WriteSessionKeyRecord(const char* name, int32_t number, const HBCISecByteBlock* key)
{
    std::lock_guard lock(fMutex);
    // Only into an open protocol: outside a scope there is no file the
    // record could belong to.
    if (key == nullptr || key->empty() || !IsLoggingOnLocked() || !fWriterOpen)
        return;
    try {
        HBCISecByteBlock modulus;
        HBCISecByteBlock exponent;
        if (!ReadProtocolPublicKey(modulus, exponent))
            return;
        const std::unique_ptr<HBCISecByteBlock> cryptogram(
            EncryptKeyRDH(kKeyRecordAlgorithm, kKeyRecordOperationMode, *key, modulus, exponent));
        char head[300];
        std::snprintf(head, sizeof head, "<BEGIN %s:%ld>", name, static_cast<long>(number));
        // The record is written in one piece under the mutex so that lines
        // of another thread never split it.
        fWriter->WriteLine(head, kFrameLevel, false);
        fWriter->WriteLine(std::string_view(reinterpret_cast<const char*>(cryptogram->data()), cryptogram->size()),
                           kFrameLevel, false);
        fWriter->WriteLine("<END>", kFrameLevel, false);
    } catch (...) {
        // The log never disturbs the dialog it records.
    }
}

void CHBCIProtokollHandler::OpenProtokoll()
{
    std::lock_guard lock(fMutex);
    ++fNestingLevel;
    if (fNestingLevel == 1 && IsLoggingOnLocked() && !fWriterOpen) {
        fWriter->Open();
        fWriterOpen = true;
    }
}

void CHBCIProtokollHandler::CloseProtokoll()
{
    std::lock_guard lock(fMutex);
    if (fNestingLevel > 0)
        --fNestingLevel;
    if (fNestingLevel == 0 && fWriterOpen) {
        fWriterOpen = false;
        fInSection = false;
        if (fWriter != nullptr)
            fWriter->Close();
    }
}

int32_t CHBCIProtokollHandler::GetNestingLevel() const
{
    std::lock_guard lock(fMutex);
    return fNestingLevel;
}

CHBCIProtokollScope::CHBCIProtokollScope(CHBCIProtokollHandler& handler) : fHandler(handler)
{
    fHandler.OpenProtokoll();
}

CHBCIProtokollScope::~CHBCIProtokollScope()
{
    fHandler.CloseProtokoll();
}
