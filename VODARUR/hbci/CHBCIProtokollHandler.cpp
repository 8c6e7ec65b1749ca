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

// One element of a segment and where it stands.
struct SegmentElement {
    HBCIWire::Tokenizer::Element token;
    int dataElement;
    int groupElement;
};

// A signature end is read as the segment grammar has it: the head, the
// security control reference, the signature value and the user-defined
// signature (PIN and TAN), every element but the head and the last without
// group elements. One that does not fit cannot be told apart safely, so
// none of its bytes is trusted to be no secret.
bool IsReadableSignatureEnd(const std::vector<SegmentElement>& elements)
{
    for (const SegmentElement& e : elements) {
        if (e.dataElement > kPINTANDataElement)
            return false;
        if (e.dataElement == kPINTANDataElement ? e.groupElement > kTANGroupElement
                                                 : (e.dataElement != 1 && e.groupElement > 1))
            return false;
    }
    return true;
}

template <class Emit>
void EmitFill(unsigned char fill, std::size_t count, Emit& emit)
{
    static constexpr std::size_t kPiece = 1024;
    unsigned char piece[kPiece];
    std::memset(piece, fill, sizeof piece);
    while (count > 0) {
        const std::size_t n = std::min(count, kPiece);
        emit(std::span<const unsigned char>(piece, n));
        count -= n;
    }
}

HBCISecByteBlock MaskedCopy(std::span<const unsigned char> message, int depth);

// The encrypted-data segment of a message that is not encrypted yet (PIN/TAN
// dialogs send theirs so) carries the signed segments, signature ends
// included, in its binary data: that data is masked as a message of its
// own, under a length of its own. Nesting stops at a few levels.
constexpr std::string_view kCryptDataCode = "HNVSD";
constexpr int kMaxCryptDataNesting = 3;

template <class Emit>
void EmitCryptData(std::span<const unsigned char> message, const std::vector<SegmentElement>& elements, Emit& emit,
                   int depth)
{
    for (const SegmentElement& e : elements) {
        const HBCIWire::BinarySpan& binary = e.token.binary;
        const auto data = message.subspan(binary.dataStart, binary.found ? binary.length : 0);
        const HBCISecByteBlock inner = binary.found ? MaskedCopy(data, depth + 1) : HBCISecByteBlock();
        // Data that masking leaves as it is keeps its length field as written.
        if (binary.found && (inner.size() != data.size() || !std::equal(data.begin(), data.end(), inner.begin()))) {
            char head[32];
            const int headLength = std::snprintf(head, sizeof head, "@%zu@", inner.size());
            emit(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(head),
                                                static_cast<std::size_t>(headLength)));
            emit(std::span<const unsigned char>(inner.data(), inner.size()));
            if (binary.End() < e.token.end)
                emit(message.subspan(binary.End(), e.token.end - binary.End()));
        } else {
            emit(message.subspan(e.token.begin, e.token.end - e.token.begin));
        }
        if (e.token.separator != 0)
            emit(message.subspan(e.token.end, 1));
    }
}

// Orders that carry a secret of their own outside the signature end: the
// new PIN of the PIN change and the generator's TAN of its synchronisation.
struct SecretElement {
    std::string_view code;
    int dataElement;
    std::string_view mask;
};
constexpr SecretElement kSecretElements[] = {
    {"HKPAE", 2, CHBCIProtokollHandler::kMaskedPIN},
    {"DKPAE", 2, CHBCIProtokollHandler::kMaskedPIN},
    {"HKTSY", 4, CHBCIProtokollHandler::kMaskedTAN},
    {"DKTSY", 4, CHBCIProtokollHandler::kMaskedTAN},
};

const SecretElement* FindSecretElement(std::string_view code)
{
    for (const SecretElement& secret : kSecretElements)
        if (secret.code == code)
            return &secret;
    return nullptr;
}

// The segment with every non-empty part of the secret's data element
// replaced by the mask.
template <class Emit>
void EmitWithSecretMasked(std::span<const unsigned char> message, const std::vector<SegmentElement>& elements,
                          const SecretElement& secret, Emit& emit)
{
    for (const SegmentElement& e : elements) {
        const auto bytes = message.subspan(e.token.begin, e.token.end - e.token.begin);
        if (e.dataElement == secret.dataElement && !bytes.empty())
            emit(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(secret.mask.data()),
                                                secret.mask.size()));
        else
            emit(bytes);
        if (e.token.separator != 0)
            emit(message.subspan(e.token.end, 1));
    }
}

// Hands the masked form of one segment to `emit`.
template <class Emit>
void EmitSegment(std::span<const unsigned char> message, const std::vector<SegmentElement>& elements, Emit& emit,
                 int depth)
{
    if (elements.empty())
        return;
    const auto& first = elements.front().token;
    const auto& last = elements.back().token;
    const std::size_t segmentEnd = last.end + (last.separator != 0 ? 1 : 0);
    const bool signatureEnd =
        std::string_view(reinterpret_cast<const char*>(message.data() + first.begin), first.end - first.begin) ==
        kSignatureEndCode;
    if (!signatureEnd) {
        const std::string_view code(reinterpret_cast<const char*>(message.data() + first.begin), first.end - first.begin);
        if (code == kCryptDataCode && depth < kMaxCryptDataNesting)
            EmitCryptData(message, elements, emit, depth);
        else if (const SecretElement* secret = FindSecretElement(code))
            EmitWithSecretMasked(message, elements, *secret, emit);
        else
            emit(message.subspan(first.begin, segmentEnd - first.begin));
        return;
    }
    if (!IsReadableSignatureEnd(elements)) {
        // The head stays; everything after it up to the segment end becomes "x".
        std::size_t headEnd = first.begin;
        for (const SegmentElement& e : elements)
            if (e.dataElement == 1)
                headEnd = e.token.end + (e.token.separator != 0 ? 1 : 0);
        emit(message.subspan(first.begin, headEnd - first.begin));
        const std::size_t dataEnd = last.separator == HBCISyntax::kSegmentEnd ? last.end : segmentEnd;
        if (dataEnd > headEnd)
            EmitFill('x', dataEnd - headEnd, emit);
        if (segmentEnd > dataEnd)
            emit(message.subspan(dataEnd, segmentEnd - dataEnd));
        return;
    }
    for (const SegmentElement& e : elements) {
        const auto bytes = message.subspan(e.token.begin, e.token.end - e.token.begin);
        if (e.dataElement == kPINTANDataElement && !bytes.empty()) {
            const std::string_view mask = e.groupElement == kPINGroupElement ? CHBCIProtokollHandler::kMaskedPIN
                                                                             : CHBCIProtokollHandler::kMaskedTAN;
            emit(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(mask.data()), mask.size()));
        } else {
            emit(bytes);
        }
        if (e.token.separator != 0)
            emit(message.subspan(e.token.end, 1));
    }
}

// Hands the masked form of `message` to `emit` piece by piece, one segment
// at a time.
template <class Emit>
void ForEachMaskedPiece(std::span<const unsigned char> message, Emit&& emit, int depth)
{
    int dataElement = 1;
    int groupElement = 1;
    std::vector<SegmentElement> segment;
    HBCIWire::Tokenizer tokens(message);
    while (!tokens.AtEnd()) {
        const HBCIWire::Tokenizer::Element element = tokens.Next();
        segment.push_back({element, dataElement, groupElement});
        if (element.separator == 0)
            break;
        if (element.separator == HBCISyntax::kSegmentEnd) {
            EmitSegment(message, segment, emit, depth);
            segment.clear();
            dataElement = 1;
            groupElement = 1;
        } else if (element.separator == HBCISyntax::kElementEnd) {
            ++dataElement;
            groupElement = 1;
        } else {
            ++groupElement;
        }
    }
    EmitSegment(message, segment, emit, depth);
}

} // namespace

namespace {

HBCISecByteBlock MaskedCopy(std::span<const unsigned char> message, int depth)
{
    // Measured first, so that the copy is made in one block and no partial
    // copy is left behind in freed memory.
    uint64_t size = 0;
    ForEachMaskedPiece(message, [&](std::span<const unsigned char> piece) { size += piece.size(); }, depth);
    if (size > UINT32_MAX)
        ThrowACError(ACErr::kBadLength);
    HBCISecByteBlock out(static_cast<uint32_t>(size));
    std::size_t at = 0;
    ForEachMaskedPiece(
        message,
        [&](std::span<const unsigned char> piece) {
            if (!piece.empty())
                std::memcpy(out.data() + at, piece.data(), piece.size());
            at += piece.size();
        },
        depth);
    return out;
}

} // namespace

HBCISecByteBlock MaskPINTANInSignatureEnds(std::span<const unsigned char> message)
{
    return MaskedCopy(message, 0);
}

void CHBCIProtokollWriter::BeginSection(const char* name, int32_t number)
{
    char head[300];
    std::snprintf(head, sizeof head, "<BEGIN %s:%ld>", name != nullptr ? name : "", static_cast<long>(number));
    WriteLine(head, kFrameLevel, false);
}

void CHBCIProtokollWriter::EndSection()
{
    WriteLine("<END>", kFrameLevel, false);
}

void CHBCIProtokollWriter::WriteKeyRecord(const char* name, int32_t number, std::span<const unsigned char> cryptogram)
{
    BeginSection(name, number);
    WriteLine(std::string_view(reinterpret_cast<const char*>(cryptogram.data()), cryptogram.size()), kFrameLevel,
              false);
    EndSection();
}

void CHBCIProtokollWriter::WritePlainBytes(std::span<const unsigned char> bytes)
{
    WriteLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kFrameLevel, false);
}

namespace {

using ByteView = std::span<const unsigned char>;

// First place of `pattern` in [from, limit) of `bytes`, or npos.
std::size_t FindIn(ByteView bytes, std::string_view pattern, std::size_t from, std::size_t limit)
{
    if (limit > bytes.size() || from > limit || pattern.size() > limit - from)
        return std::string_view::npos;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), limit);
    const std::size_t at = text.find(pattern, from);
    return at != std::string_view::npos && at + pattern.size() <= limit ? at : std::string_view::npos;
}

// An element's contents: from after the ">" of its opening tag to its
// closing tag, both found before `limit`; false when it is not there.
bool FindElementContents(ByteView bytes, std::string_view name, std::size_t from, std::size_t limit,
                         std::size_t& begin, std::size_t& end)
{
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name);
    std::size_t at = FindIn(bytes, open, from, limit);
    // "<Username" must not be found as the start of "<UsernameX".
    while (at != std::string_view::npos) {
        const std::size_t after = at + open.size();
        if (after < limit && (bytes[after] == '>' || bytes[after] == ' ' || bytes[after] == '/' ||
                              bytes[after] == '\t' || bytes[after] == '\r' || bytes[after] == '\n'))
            break;
        at = FindIn(bytes, open, at + 1, limit);
    }
    if (at == std::string_view::npos)
        return false;
    const std::size_t tagEnd = FindIn(bytes, ">", at, limit);
    if (tagEnd == std::string_view::npos)
        return false;
    const std::size_t closing = FindIn(bytes, close, tagEnd + 1, limit);
    if (closing == std::string_view::npos)
        return false;
    begin = tagEnd + 1;
    end = closing;
    return true;
}

} // namespace

HBCISecByteBlock MaskPayPalCredentials(std::span<const unsigned char> request)
{
    HBCISecByteBlock out(request.data(), static_cast<uint32_t>(request.size()));
    const ByteView bytes(out.data(), out.size());
    auto fill = [&](std::size_t begin, std::size_t end) {
        if (end > begin)
            std::memset(out.data() + begin, 'x', end - begin);
    };
    std::size_t credentialsBegin = 0;
    std::size_t credentialsEnd = 0;
    if (FindElementContents(bytes, "RequesterCredentials", 0, bytes.size(), credentialsBegin, credentialsEnd)) {
        std::size_t begin = 0;
        std::size_t end = 0;
        if (FindElementContents(bytes, "Credentials", credentialsBegin, credentialsEnd, begin, end)) {
            for (const char* name : {"Username", "Password", "Signature"}) {
                std::size_t valueBegin = 0;
                std::size_t valueEnd = 0;
                if (FindElementContents(bytes, name, begin, end, valueBegin, valueEnd))
                    fill(valueBegin, valueEnd);
            }
        }
        return out;
    }
    for (const char* name : {"USER=", "PWD=", "SIGNATURE="}) {
        // A field name counts at the start or after "&" only ("XUSER=" is another field).
        std::size_t at = FindIn(bytes, name, 0, bytes.size());
        while (at != std::string_view::npos && at != 0 && bytes[at - 1] != '&')
            at = FindIn(bytes, name, at + 1, bytes.size());
        if (at == std::string_view::npos)
            continue;
        const std::size_t valueBegin = at + std::strlen(name);
        std::size_t valueEnd = FindIn(bytes, "&", valueBegin, bytes.size());
        if (valueEnd == std::string_view::npos)
            valueEnd = bytes.size();
        fill(valueBegin, valueEnd);
    }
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
        EndSectionLocked(false);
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
    const CStr255_AC text = GetHBCIErrorText(exception.GetError());
    const std::string description(text.View());
    LogException(description.c_str(), exception.GetError(), exception.GetSubCode(), sourceFile, line);
}

void CHBCIProtokollHandler::LogException(const char* text, int32_t code, int32_t messageNumber,
                                         const char* sourceFile, int32_t line)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked())
        return;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s Caught: type: %d, msg:%ld caught at:%s, Line:%d",
                  text != nullptr ? text : "", static_cast<int>(code), static_cast<long>(messageNumber),
                  sourceFile != nullptr ? sourceFile : "", static_cast<int>(line));
    fWriter->WriteLine(buffer, kFrameLevel, false);
}

void CHBCIProtokollHandler::BeginCryptedSection(const char* name, int32_t number)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked())
        return;
    // A section the thread still holds is finished first.
    EndSectionLocked(true);
    try {
        fWriter->BeginSection(name, number);
    } catch (...) {
        return; // the log never disturbs the dialog it records
    }
    // Held until EndCryptedSection, so the section stays together.
    fMutex.lock();
    fInSection = true;
}

void CHBCIProtokollHandler::EndSectionLocked(bool writeEnd)
{
    if (!fInSection)
        return;
    fInSection = false;
    if (writeEnd && fWriter != nullptr) {
        try {
            fWriter->EndSection();
        } catch (...) {
        }
    }
    fMutex.unlock();
}

void CHBCIProtokollHandler::WriteCryptedStream(CRandomAccessStream_AC& stream)
{
    WriteCryptedStreamWith(stream, Masking::kNone);
}

void CHBCIProtokollHandler::WriteCryptedStreamMasked(CRandomAccessStream_AC& stream, bool mask)
{
    WriteCryptedStreamWith(stream, mask ? Masking::kSignatureEnds : Masking::kNone);
}

void CHBCIProtokollHandler::WriteCryptedPayPalRequest(CRandomAccessStream_AC& stream, bool mask)
{
    WriteCryptedStreamWith(stream, mask ? Masking::kPayPal : Masking::kNone);
}

void CHBCIProtokollHandler::WriteCryptedStreamWith(CRandomAccessStream_AC& stream, Masking masking)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked() || !fInSection)
        return;
    try {
        CopyStreamIntoSection(stream, masking);
    } catch (...) {
        // The log never disturbs the dialog it records.
    }
}

void CHBCIProtokollHandler::WritePlainStream(CRandomAccessStream_AC& stream)
{
    std::lock_guard lock(fMutex);
    if (!IsLoggingOnLocked() || !fWriterOpen)
        return;
    try {
        const int32_t saved = stream.GetPosition();
        const int32_t size = stream.GetSize();
        if (size > 0) {
            HBCISecByteBlock bytes(static_cast<uint32_t>(size));
            stream.SetPosition(0);
            stream.Read(bytes.data(), size);
            fWriter->WritePlainBytes(std::span<const unsigned char>(bytes.data(), bytes.size()));
        }
        stream.SetPosition(saved);
    } catch (...) {
    }
}

void CHBCIProtokollHandler::CopyStreamIntoSection(CRandomAccessStream_AC& stream, Masking masking)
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
    if (masking == Masking::kNone) {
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
    const std::span<const unsigned char> bytes(whole.data(), whole.size());
    const HBCISecByteBlock masked =
        masking == Masking::kPayPal ? MaskPayPalCredentials(bytes) : MaskPINTANInSignatureEnds(bytes);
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
    EndSectionLocked(true);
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
        // The record is written in one piece under the mutex so that lines
        // of another thread never split it.
        fWriter->WriteKeyRecord(name, number,
                                std::span<const unsigned char>(cryptogram->data(), cryptogram->size()));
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
        EndSectionLocked(true);
        fWriterOpen = false;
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
