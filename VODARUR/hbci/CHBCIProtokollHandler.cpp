#include "CHBCIProtokollHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <cryptopp/filters.h>
#include <cryptopp/rsa.h>

#include "CHBCIElement.h"
#include "CStr255_AC.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlock.h"
#include "HBCIWireTokenizer.h"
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

namespace {

// Hands the masked form of `message` to `emit` piece by piece: each element
// (or its mask), then its separator.
template <class Emit>
void ForEachMaskedPiece(std::span<const unsigned char> message, Emit&& emit)
{
    int dataElement = 1;
    int groupElement = 1;
    bool inSignatureEnd = false;
    HBCIWire::Tokenizer tokens(message);
    while (!tokens.AtEnd()) {
        const HBCIWire::Tokenizer::Element element = tokens.Next();
        const auto bytes = message.subspan(element.begin, element.end - element.begin);
        if (inSignatureEnd && dataElement == kPINTANDataElement && !bytes.empty() &&
            (groupElement == kPINGroupElement || groupElement == kTANGroupElement)) {
            const std::string_view mask = groupElement == kPINGroupElement ? CHBCIProtokollHandler::kMaskedPIN
                                                                           : CHBCIProtokollHandler::kMaskedTAN;
            emit(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(mask.data()), mask.size()));
        } else {
            if (dataElement == 1 && groupElement == 1)
                inSignatureEnd =
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == kSignatureEndCode;
            emit(bytes);
        }
        if (element.separator == 0)
            break;
        emit(message.subspan(element.end, 1));
        if (element.separator == HBCISyntax::kSegmentEnd) {
            dataElement = 1;
            groupElement = 1;
            inSignatureEnd = false;
        } else if (element.separator == HBCISyntax::kElementEnd) {
            ++dataElement;
            groupElement = 1;
        } else {
            ++groupElement;
        }
    }
}

} // namespace

HBCISecByteBlock MaskPINTANInSignatureEnds(std::span<const unsigned char> message)
{
    // Measured first, so that the copy is made in one block and no partial
    // copy is left behind in freed memory.
    uint64_t size = 0;
    ForEachMaskedPiece(message, [&](std::span<const unsigned char> piece) { size += piece.size(); });
    if (size > UINT32_MAX)
        ThrowACError(ACErr::kBadLength);
    HBCISecByteBlock out(static_cast<uint32_t>(size));
    std::size_t at = 0;
    ForEachMaskedPiece(message, [&](std::span<const unsigned char> piece) {
        if (!piece.empty())
            std::memcpy(out.data() + at, piece.data(), piece.size());
        at += piece.size();
    });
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
    const HBCISecByteBlock masked =
        MaskPINTANInSignatureEnds(std::span<const unsigned char>(whole.data(), whole.size()));
    for (std::size_t done = 0; done < masked.size();) {
        const std::size_t count = std::min(masked.size() - done, static_cast<std::size_t>(kCopyChunkSize));
        fWriter->WriteCryptedBytes(std::span<const unsigned char>(masked.data() + done, count));
        done += count;
    }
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
