// The two messages of a SEPA-file run. The order message is nothing but the
// pain document of its one order: no head, signature or end goes into the
// file. The answer is made up here, in the form a bank would have sent it,
// so that the kernel's ordinary evaluation marks the order executed (or
// failed) from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CStr255_AC.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCINachricht.h"

class CHBCIAuftragsSegment;
class CHBCIJob;

// Texts of the SEPA-file run in the kernel's text table.
namespace SepaFileText {
inline constexpr int16_t kGroup = 9015;
inline constexpr int16_t kWriting = 1; // status line while a file is written
inline constexpr int16_t kWritten = 2; // the order's file was written
inline constexpr int16_t kFailed = 3;  // the order's file could not be written
} // namespace SepaFileText

// The pain descriptor an order of the job is written in: what the bank's
// parameters of the order's kind name, else the default schema of the
// order's parameter class. -32503 when neither gives one.
CStr255_AC SepaFileFormatDescriptor(CHBCIJob& job, const CHBCIAuftragsSegment& order);

class CSepaFileAuftragsNachricht : public CHBCIAuftragsNachricht {
public:
    CSepaFileAuftragsNachricht(int32_t hbciVersion, CHBCIElement* parent);
    ~CSepaFileAuftragsNachricht() override;

    // Every segment is valid; there is no head, end or signature to check.
    bool IsValid(bool checkFlag) override;
    // The body: the pain payload of every SEPA order segment, each built in
    // the format SepaFileFormatDescriptor names. The signature count is of
    // no use here: nothing is signed.
    void PrepareBody(int32_t signatureCount) override;
    // Copies the body into `output` (state 0 only) and enters state 2; the
    // body is used up either way.
    void WriteMessage(CRandomAccessStream_AC& output) override;
    bool MustBeSigned() const override { return false; }
    bool MustBeEncrypted() const override { return false; }
    CHBCIAntwortNachricht* NewAntwortNachricht() override;

    bool HasSepaBody() const { return fSepaBody != nullptr; }

private:
    std::unique_ptr<TempHBCISecByteBlockStream> fSepaBody;
};

class CSepaFileAntwortNachricht : public CHBCIAntwortNachricht {
public:
    CSepaFileAntwortNachricht(int32_t hbciVersion, CHBCIElement* parent, CHBCINachricht* orderMessage);
    ~CSepaFileAntwortNachricht() override;

    // Reads nothing: fabricates HIRMG 0010 and HIRMS 0020 for the order
    // message's first segment and enters state 4. When that fails, HIRMG
    // 9050 and HIRMS 9010 are filed instead and the failure passes on.
    void Read(CRandomAccessStream_AC& stream) override;
    // Every segment is valid.
    bool IsValid(bool checkFlag) override;

private:
    void Fabricate(int32_t code, int16_t textIndex);
};
