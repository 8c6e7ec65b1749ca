// Test doubles shared by the message tests: order segments, a medium that
// signs with a checksum (or with PIN and TAN) and encrypts by XOR, and
// helpers that take the wire apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIJob.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISegment.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlock.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCICryptEnvelope.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"

namespace zentavo_test_messages {

// XOR with one fixed byte is its own inverse, so a single function serves both directions: 'A'
// (0x41) becomes 0x1B, and 0x1B ^ 0x5A is 0x41 again.
inline constexpr unsigned char kXorKey = 0x5A;

// Works on its by-value copy, so the caller's bytes stay as they are. The length never changes,
// and zero bytes in the text are treated like any other.
inline std::string Xor(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kXorKey);
    return text;
}

// An order with one text element.
class TestOrder : public CHBCIAuftragsSegment {
public:
    // MessageFixture registers Create under this same constant, so the code an order writes and
    // the code a reader looks up cannot drift apart.
    static constexpr const char* kCode = "HKTST";
    TestOrder(int32_t version, CHBCIElement* parent, const std::string& text = std::string())
        : CHBCIAuftragsSegment(parent, HBCISyntax::kSegmentEnd, 0, kCode, version, 1)
        , fText(this, HBCISyntax::kElementEnd, 1, 0, 255)
    {
        AddElement(&fText);
        // An empty text leaves the element untouched instead of setting a value of length 0.
        if (!text.empty())
            fText.SetData(text.data(), static_cast<int32_t>(text.size()));
    }
    CHBCISegment* Clone() const override
    {
        // AddElement was given the address of this object's own fText, so the clone is constructed
        // afresh and adds its own element; only the value is then carried over. The clone has no
        // parent.
        auto* copy = new TestOrder(GetSegmentVersion(), nullptr);
        copy->fText.SetValue(fText.GetValue());
        return copy;
    }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    // Has the shape the segment registry calls. No text is passed, so the element starts empty and
    // gets its content from reading.
    static CHBCISegment* Create(int32_t version, CHBCIElement* parent) { return new TestOrder(version, parent); }

    CHBCIText fText;
};

// An order whose code nobody registers: a reader skips it.
class TestUnknownSegment : public CHBCIAuftragsSegment {
public:
    TestUnknownSegment()
        : CHBCIAuftragsSegment(nullptr, HBCISyntax::kSegmentEnd, 0, "HKZQX", 1, 1)
        , fText(this, HBCISyntax::kElementEnd, 1, 0, 255, "skip me")
    {
        AddElement(&fText);
    }
    // Rebuilds the fixed content from the constructor; a value set on fText later is not carried
    // into the clone.
    CHBCISegment* Clone() const override { return new TestUnknownSegment(); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    CHBCIString fText;
};

// A segment that is not an order.
class TestPlainSegment : public CHBCISegment {
public:
    TestPlainSegment(int32_t version, CHBCIElement* parent)
        : CHBCISegment(parent, HBCISyntax::kSegmentEnd, 0, "HXPLN", version, 0)
    {
    }
    CHBCISegment* Clone() const override { return new TestPlainSegment(GetSegmentVersion(), nullptr); }
};

// An order with an ordering account given by IBAN and BIC.
class TestAccountOrder : public CHBCIAuftragsSegment, public CHBCIAuftragsSegmentEigenkonto {
public:
    // Both strings are copied into members, so the pointers passed in need not outlive the call.
    // Clone relies on this when it hands over its own c_str().
    TestAccountOrder(const char* iban, const char* bic)
        : CHBCIAuftragsSegment(nullptr, HBCISyntax::kSegmentEnd, 0, "HKTSA", 1, 0)
        , fIBAN(iban)
        , fBIC(bic)
    {
    }
    CHBCISegment* Clone() const override { return new TestAccountOrder(fIBAN.c_str(), fBIC.c_str()); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    TKontoverbindungRec GetEigenkontoData() const override
    {
        // Value-initialised first, so whatever the record holds besides IBAN and BIC stays at its
        // default.
        TKontoverbindungRec record{};
        record.iban = CStr255_AC(fIBAN.c_str());
        record.bic = CStr255_AC(fBIC.c_str());
        return record;
    }

private:
    std::string fIBAN;
    std::string fBIC;
};

// Copies the half-open range [from, to) out of the stream's buffer: from 3 to 7 gives four bytes.
// A missing buffer or a range outside the stream yields an empty string, not an error, so a wrong
// range shows up as missing text in the test that asked for it.
inline std::string StreamBytes(CRandomAccessStream_AC& stream, int32_t from, int32_t to)
{
    const unsigned char* buffer = stream.GetBuffer();
    if (buffer == nullptr || from < 0 || to < from || to > stream.GetSize())
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer) + from, static_cast<size_t>(to - from));
}

// Hashes byte by byte, so the order of the bytes counts, and lets the 64-bit product wrap.
// Multiplying by an odd number is reversible modulo 2^64, hence altering a single byte is certain
// to alter the result.
inline std::string Checksum(const std::string& bytes)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    // The shift runs 60, 56, ... 0, so the highest four bits come first. Leading zeros are kept
    // and the text is always 16 digits long.
    for (int i = 0; i < 16; ++i)
        text += digits[(hash >> (60 - 4 * i)) & 0xF];
    return text;
}

// Signs with a checksum over the kept head bytes and the body range (or, as
// PIN/TAN, with PIN and TAN) and encrypts by XOR (or, as PIN/TAN does, not
// at all).
class FakeMedium : public CHBCIInternSicherheitsMedium, public CHBCINachrichtenMedium {
public:
    // Switches SignNachricht and CheckSignatur only. Encryption follows identityCrypt, which
    // MakeJob does not set; a PIN/TAN test that wants readable bytes inside the envelope has to
    // set that flag too.
    bool pinTan = false;
    bool identityCrypt = false;
    bool hasBankKey = true;
    // 0 lets decryption work; any other value is the error code DecryptNachricht throws.
    int32_t decryptFailure = 0;
    std::string pin = "12345";
    std::string tan = "654321";
    // The two counters are the only trace the Complete... calls leave, so a test can tell whether
    // and how often a head was completed.
    int completedSignatureHeads = 0;
    int completedCryptHeads = 0;

    CStr255_AC GetKundenSystemID() override { return CStr255_AC("0"); }

    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser&, int32_t signatureNumber) override
    {
        // The number makes the references of several signatures differ: signature 1 gets "REF1",
        // signature 2 "REF2".
        header.fSicherheitskontrollReferenz.SetValue(CStr255_AC(("REF" + std::to_string(signatureNumber)).c_str()));
        header.fBereich.SetValue(CStr255_AC("1"));
        header.fRolle.SetValue(CStr255_AC("1"));
    }
    void CompleteSignaturKopf(CHBCISignatureHeader&, int32_t, const HBCIKopfZertifikat&) override
    {
        ++completedSignatureHeads;
    }
    void FillVerschluesselungsKopf(CHBCISegment&) override {}
    void CompleteVerschluesselungsKopf(CHBCISegment&, int32_t, const HBCIKopfZertifikat&) override
    {
        ++completedCryptHeads;
    }
    void EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override
    {
        // The parts are appended in the order of the span. Since XOR treats each byte on its own,
        // the output equals the encryption of all parts joined together, which is why
        // DecryptNachricht can undo it in one pass without knowing where a part ended.
        for (CRandomAccessStream_AC* part : parts) {
            std::string bytes = StreamBytes(*part, 0, part->GetSize());
            if (!identityCrypt)
                bytes = Xor(bytes);
            output.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        }
    }
    void DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC& output, CRandomAccessStream_AC& data) override
    {
        // Thrown before anything is written, so the output stays as it was handed in.
        if (decryptFailure != 0)
            ThrowACError(decryptFailure);
        std::string bytes = StreamBytes(data, 0, data.GetSize());
        if (!identityCrypt)
            bytes = Xor(bytes);
        output.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    bool HasBankChiffrierSchluesselDaten() override { return hasBankKey; }

    // Takes a start and a length, whereas CheckSignatur takes a start and an end. The bytes signed
    // with (100, 50) are checked with (100, 150), and both calls must cover the same range for the
    // sums to agree.
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override
    {
        CHBCISignatureFooter* footer = signature.GetSignatureFooter();
        // PIN and TAN go into the footer's user-defined signature, and the validation result is
        // left unset.
        if (pinTan) {
            footer->fBenutzerdefinierteSignatur.fPIN.SetValue(CStr255_AC(pin.c_str()));
            footer->fBenutzerdefinierteSignatur.fTAN.SetValue(CStr255_AC(tan.c_str()));
            return;
        }
        // Head bytes first, then the body range; CheckSignatur joins them in the same order.
        const std::string sum = Checksum(HeadBytes(signature) + StreamBytes(body, start, start + length));
        footer->fValidierungsresultat.SetData(sum.data(), static_cast<int32_t>(sum.size()));
    }
    void DiscardSignature(CHBCISignature&) override {}
    bool CheckSignatur(CHBCISignature& signature, CRandomAccessStream_AC& stream, int32_t start,
                       int32_t end) override
    {
        // PIN and TAN are not compared, so a test that cares about them has to look at the footer
        // itself.
        if (pinTan)
            return true;
        const std::string sum = Checksum(HeadBytes(signature) + StreamBytes(stream, start, end));
        return signature.GetSignatureFooter()->fValidierungsresultat.GetValue().View() == sum;
    }

private:
    // A signature that kept no head bytes contributes an empty string. If only one of signing and
    // checking sees the head, the sums differ and the check fails.
    static std::string HeadBytes(CHBCISignature& signature)
    {
        return signature.HasHeaderBytes()
                   ? StreamBytes(*signature.GetHeaderStream(), signature.GetHeaderStart(), signature.GetHeaderEnd())
                   : std::string();
    }
};

// Holds the medium by plain pointer and does not keep it alive, so the medium must outlive the
// user. The fixture's fMediumRef sees to that.
class TestUser : public CHBCIUser {
public:
    TestUser(uint16_t procedure, CHBCIInternSicherheitsMedium* medium)
        : CHBCIUser(280, CKreditinstitutsCode("12345678"), CStr255_AC("user1"), CStr255_AC(""), procedure)
        , fMedium(medium)
    {
    }
    CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const override
    {
        // A user built with a null medium reports the missing medium as an error, so a caller
        // never gets a null pointer back.
        if (fMedium == nullptr)
            ThrowACError(kHBCIErrNoSicherheitsMedium);
        return fMedium;
    }

private:
    CHBCIInternSicherheitsMedium* fMedium;
};

// A received message that takes every segment into its body.
class TestAnswer : public CHBCINachricht {
public:
    TestAnswer(int32_t version, CHBCIElement* parent, CHBCINachricht* order)
        : CHBCINachricht(version, parent)
    {
        // Ties the answer to the order it replies to, as the base class does not learn of it
        // through its constructor.
        SetAuftragsNachricht(order);
    }
    bool IsSegmentAllowed(CHBCISegment*) override { return true; }
};

// A stream already filled with the given bytes, ready to be read as a received message. The length
// comes from the string's size, so zero bytes inside encrypted data are kept.
class StringStream : public TempHBCISecByteBlockStream {
public:
    explicit StringStream(const std::string& bytes)
        : TempHBCISecByteBlockStream(bytes.data(), static_cast<int32_t>(bytes.size()), 1024)
    {
    }
};

// Fails with 521 once more than `limit` bytes would have been written.
class FailingStream : public TempHBCISecByteBlockStream {
public:
    explicit FailingStream(int32_t limit)
        : TempHBCISecByteBlockStream(0, 1024)
        , fLimit(limit)
    {
    }
    void Write(const void* buffer, int32_t length) override
    {
        // Checked before writing, so a refused write leaves nothing behind, not even the part that
        // would have fitted. With a limit of 10 and 8 bytes present, 2 more pass and 3 throw. Each
        // write is counted as growth, even one that would overwrite.
        if (GetSize() + length > fLimit)
            ThrowACError(ACErr::kReadOnly);
        TempHBCISecByteBlockStream::Write(buffer, length);
    }

private:
    int32_t fLimit;
};

// Diverts the process-wide protocol into a string for as long as the object lives. Several of them
// must end in the reverse order of their creation, since each one restores the writer and the
// enabled state it found.
class CaptureLog : public CHBCIProtokollWriter {
public:
    CaptureLog()
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        fWasEnabled = handler.IsProtokollEnabled();
        handler.SetProtokollEnabled(true);
        fPrevious = handler.SetWriter(this);
    }
    ~CaptureLog() override
    {
        CHBCIProtokollHandler& handler = CHBCIProtokollHandler::GetInstance();
        handler.SetWriter(fPrevious);
        handler.SetProtokollEnabled(fWasEnabled);
    }
    void Open() override {}
    void Close() override {}
    // Lines get a newline each, while WriteCryptedBytes appends its bytes bare, so a search across
    // both kinds has to allow for the difference.
    void WriteLine(std::string_view line, int32_t, bool) override
    {
        fText.append(line);
        fText += '\n';
    }
    void WriteCryptedBytes(std::span<const unsigned char> bytes) override
    {
        fText.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string& Text() const { return fText; }

private:
    std::string fText;
    CHBCIProtokollWriter* fPrevious = nullptr;
    bool fWasEnabled = false;
};

// Counts without overlap, as the search resumes behind each hit: "aa" occurs twice in "aaaa". The
// part must not be empty, because the position would then never advance.
inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Gives the code of a thrown CException_AC, or 0 when the call returns normally. Exceptions of
// other types pass through to the test framework.
template <class F>
int32_t ErrorOf(F&& f)
{
    try {
        f();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

// The wire split into segments (terminator included), honouring escapes and
// binary data.
inline std::vector<std::string> SplitSegments(const std::string& wire)
{
    std::vector<std::string> segments;
    size_t begin = 0;
    for (size_t i = 0; i < wire.size(); ++i) {
        const char c = wire[i];
        // The character after an escape is skipped, so the quote in "?'" does not end a segment
        // and "?@" does not open binary data.
        if (c == '?') {
            ++i;
        } else if (c == '@') {
            const size_t close = wire.find('@', i + 1);
            if (close == std::string::npos)
                break;
            // Jumps to the last payload byte, and the loop's own step then moves past it. In
            // "@5@ab'cd" the closing @ is at index 2, so i becomes 7, and the quote at index 5 is
            // never seen as a terminator.
            i = close + std::stoul(wire.substr(i + 1, close - i - 1));
        } else if (c == '\'') {
            segments.push_back(wire.substr(begin, i + 1 - begin));
            begin = i + 1;
        }
    }
    // Bytes behind the last terminator are not returned, so a cut-off message lacks its final
    // segment here.
    return segments;
}

// "CODE:number" of every segment.
inline std::vector<std::string> SegmentKeys(const std::string& wire)
{
    std::vector<std::string> keys;
    for (const std::string& segment : SplitSegments(wire)) {
        const size_t first = segment.find(':');
        // The number ends at a colon, a plus or the terminator, whichever comes first:
        // "HKTST:3:1+text'" gives "HKTST:3".
        const size_t second = segment.find_first_of(":+'", first + 1);
        keys.push_back(segment.substr(0, second));
    }
    return keys;
}

// The size element follows the ten characters "HNHBK:1:3+" and is twelve digits wide, so a wire
// under 22 bytes cannot hold it and gives 0.
inline size_t DeclaredSize(const std::string& wire)
{
    return wire.size() >= 22 ? std::stoul(wire.substr(10, 12)) : 0;
}

// Cuts by the declared length, so quotes and @ signs inside the payload do no harm: "+@4@a@'b'"
// yields "a@'b". The segment must contain binary data, and its length mark must be the first @ in
// it.
inline std::string BinaryPayload(const std::string& segment)
{
    const size_t open = segment.find('@');
    const size_t close = segment.find('@', open + 1);
    const size_t length = std::stoul(segment.substr(open + 1, close - open - 1));
    return segment.substr(close + 1, length);
}

// The message with its size element (after "HNHBK:1:3+") set to its length.
inline std::string WithSize(std::string wire)
{
    std::string size = std::to_string(wire.size());
    // Padded to the full twelve digits, the size replaces its placeholder without changing the
    // length just measured: 187 bytes become "000000000187". The wire must already carry twelve
    // characters in that place.
    size.insert(0, 12 - size.size(), '0');
    wire.replace(10, 12, size);
    return wire;
}

// The kernel started as it starts itself, element errors kept in the
// thread's error log, and the test order registered. The core alone: the
// message layer is tested with a fake medium and an order of its own.
class MessageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        AllocateElementReadBuffer(kElementReadBufferCapacity); // what the kernel does at start-up
        // When this fails, SetUp ends here and the test body is not run, so no test meets the null
        // fMedium.
        ASSERT_TRUE(StartHBCIKernelWiring(hbcitest::HooksWithErrorLog()));
        RegisterSegment(TestOrder::kCode, 1, 201, &TestOrder::Create);
        // The log belongs to the thread and outlasts a test; without this, errors of an earlier
        // test would be counted in the next one.
        CHBCIElementErrorLog::Clear();
        // fMediumRef keeps the medium alive, and fMedium is the plain pointer through which tests
        // set its switches.
        fMediumRef = new FakeMedium();
        fMedium = fMediumRef.Get();
    }
    void TearDown() override { StopHBCIKernelWiring(); }

    // A job whose bank access uses the fake medium: PIN/TAN (procedure 42)
    // or a key medium (procedure 10).
    std::unique_ptr<CHBCIJob> MakeJob(bool pinTan)
    {
        // The medium is shared by all jobs of one test, so a second MakeJob with the other value
        // also changes how the first job's messages are signed.
        fMedium->pinTan = pinTan;
        fUser = new TestUser(pinTan ? 42 : 10, fMedium);
        auto job = std::make_unique<CHBCIJob>(300);
        job->SetUser(fUser.Get());
        return job;
    }

    // Gives the complete wire of a message, ready for SplitSegments, SegmentKeys or a
    // StringStream.
    static std::string WriteToString(CHBCINachricht& message)
    {
        TempHBCISecByteBlockStream output(0, 1024);
        message.WriteMessage(output);
        return StreamBytes(output, 0, output.GetSize());
    }

    // Declared before fUser and therefore destroyed after it, which keeps the medium valid for the
    // user's plain pointer.
    CRefCountingPtr_AC<FakeMedium> fMediumRef;
    FakeMedium* fMedium = nullptr;
    CRefCountingPtr_AC<TestUser> fUser;
};

} // namespace zentavo_test_messages
