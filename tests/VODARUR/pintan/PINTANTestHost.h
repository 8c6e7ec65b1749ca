// A host for the PIN/TAN media's tests: the key-file host (file choosers,
// file passwords, signature and system ids, saved-secret counters) that
// also answers PIN prompts and TAN requests from queues of their own and
// records what it was asked.
#pragma once

#include <cstring>
#include <fstream>
#include <sstream>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIPINTANBPD.h"
#include "HBCIKeyFileTestHost.h"
#include "CHBCISignature.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCINachricht.h"
#include "UHBCIPINTAN.h"
#include "UHBCITANMedien.h"

namespace pintantest {

inline const CKreditinstitutsCode kBank("10020030");
inline const CStr255_AC kUser("kunde1");
constexpr int32_t kCountry = 280;

// HIPINS or DIPINS (by the code the text starts with) read from wire text.
inline CRefCountingPtr_AC<CHBCIPINTANBPD> ReadPINTANParameters(const std::string& wire)
{
    const bool hipins = wire.rfind("HIPINS", 0) == 0;
    CRefCountingPtr_AC<CHBCIPINTANBPD> segment(static_cast<CHBCIPINTANBPD*>(
        hipins ? CHBCIPINTANBPD::CreateHIPINS(1, nullptr) : CHBCIPINTANBPD::CreateDIPINS(1, nullptr)));
    HBCIReadStream stream(wire.data(), static_cast<int32_t>(wire.size()));
    segment->Read(stream);
    return segment;
}

// The first segment with `code` in a recorded message (answer or request); empty when the file
// or the segment is missing.
inline std::string RecordedSegment(const std::string& file, const std::string& code)
{
    std::ifstream in(std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints/" + file, std::ios::binary);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find(code + ":");
    if (start == std::string::npos)
        return {};
    const size_t end = all.find('\'', start);
    return end == std::string::npos ? std::string() : all.substr(start, end - start + 1);
}

inline std::string ShortText(const uint8_t* text)
{
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// An order segment of any code.
class OrderSegment : public CHBCISegment {
public:
    explicit OrderSegment(const char* code) : CHBCISegment(nullptr, HBCISyntax::kSegmentEnd, 0, code, 1, 0), fCode(code)
    {
    }
    CHBCISegment* Clone() const override { return new OrderSegment(fCode); }

private:
    const char* fCode;
};

// Signs a message of one order segment through the medium and answers the
// signature's PIN and TAN as "PIN/TAN".
inline std::string SignOrder(CHBCIInternSicherheitsMedium& medium, const char* orderCode)
{
    CHBCINachricht message(300, nullptr);
    message.AddSegment(new OrderSegment(orderCode), true);
    CHBCISignature signature(&message);
    const CRefCountingPtr_AC<CHBCISignatureFooter> footer(new CHBCISignatureFooter(2, nullptr));
    signature.SetSignatureFooter(footer.Get());
    TempHBCISecByteBlockStream body(0, 16);
    medium.SignNachricht(signature, body, 0, 0);
    const CHBCIPINTAN& pintan = footer->fBenutzerdefinierteSignatur;
    return std::string(pintan.fPIN.GetSecureValue().View()) + "/" + std::string(pintan.fTAN.GetSecureValue().View());
}

struct TANRequest {
    int32_t kind = 0;
    int16_t mode = 0;
    bool entryWanted = false; // the first byte of the layout
    int32_t index = 0;
    std::string challenge;
    std::string hhd;
    std::string verfahren;
    std::string kindText; // kind 29: the sixth text
};

class PINTANHost : public keyfiletest::KeyFileHost {
public:
    std::deque<std::string> pins;  // answers to the PIN prompt; empty: cancel
    std::deque<std::string> tans;  // answers to TAN requests; empty: cancel
    int32_t pinPrompts = 0;
    std::string lastSavedKey2;     // the second saved-secret key of the last PIN prompt
    std::vector<TANRequest> tanRequests;

    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetSecureText && ShortText(r.secureText.prompt) == "PIN") {
            ++pinPrompts;
            lastSavedKey2 = ShortText(r.secureText.savedKey2);
            return Answer(pins, r.secureText.secret);
        }
        if (r.kind == kHBCICallbackGetTAN || r.kind == kHBCICallbackGetTANIndex) {
            TANRequest request;
            request.kind = r.kind;
            request.mode = r.tan.mode;
            request.entryWanted = r.tan.byte1 != 0;
            request.index = r.kind == kHBCICallbackGetTANIndex ? r.tan.index : 0;
            if (r.tan.data1 != nullptr && r.tan.data1Length > 0)
                request.challenge.assign(reinterpret_cast<const char*>(r.tan.data1), size_t(r.tan.data1Length));
            if (r.tan.data2 != nullptr && r.tan.data2Length > 0)
                request.hhd.assign(reinterpret_cast<const char*>(r.tan.data2), size_t(r.tan.data2Length));
            request.verfahren = ShortText(r.tan.text1);
            tanRequests.push_back(request);
            return Answer(tans, r.tan.tan);
        }
        if (r.kind == kHBCICallbackShowHHD) {
            TANRequest request;
            request.kind = r.kind;
            request.kindText = ShortText(r.tan.text6);
            if (r.tan.data2 != nullptr && r.tan.data2Length > 0)
                request.hhd.assign(reinterpret_cast<const char*>(r.tan.data2), size_t(r.tan.data2Length));
            tanRequests.push_back(request);
            return showHHDResult;
        }
        return keyfiletest::KeyFileHost::Other(r);
    }
    int32_t showHHDResult = 0; // what the host answers to kind 29

private:
    static int32_t Answer(std::deque<std::string>& queue, uint8_t* target)
    {
        if (queue.empty())
            return 400;
        const std::string text = queue.front();
        queue.pop_front();
        target[0] = static_cast<uint8_t>(text.size());
        std::memcpy(target + 1, text.data(), text.size());
        return 0;
    }
};

// An access's two-step TAN data as the user-parameter layer keeps it: the
// media in one version, copied in.
class KeptTANMedien : public CHBCIUPD2SchrittTANMedien {
public:
    void SetTANMediaVersion(int32_t version) override
    {
        fVersion = version;
        fMedien.clear();
    }
    int32_t GetTANMediaVersion() const override { return fVersion; }
    void AppendTANMedium(const CHBCITANMediumInfo& medium) override
    {
        fMedien.push_back(std::make_unique<CHBCITANMediumInfo>(medium));
    }
    int32_t GetTANMediumCount() const override { return static_cast<int32_t>(fMedien.size()); }
    const CHBCITANMediumInfo* GetTANMediumAt(int32_t index) const override
    {
        return index >= 1 && index <= GetTANMediumCount() ? fMedien[static_cast<size_t>(index - 1)].get() : nullptr;
    }

    int32_t fVersion = 5;
    std::vector<std::unique_ptr<CHBCITANMediumInfo>> fMedien;
};

// The kernel started with the PIN/TAN host and the PIN/TAN media in the
// registry's factory table (the table is put back afterwards).
class PINTANHostTest : public keyfiletest::KeyFileHostTest {
protected:
    void SetUp() override
    {
        keyfiletest::KeyFileHostTest::SetUp();
        FakeHBCIHost::Install(&fPINTANHost);
        for (HBCISicherheitsMediumKind kind : kKinds)
            fSavedFactories.push_back(SetSicherheitsMediumFactory(kind, nullptr));
        InstallPINTANManuellFactories();
        InstallPINTANFileFactories();
    }
    void TearDown() override
    {
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        CHBCIBPDListElementList::GetInstance().FreeAll();
        for (size_t i = 0; i < std::size(kKinds); ++i)
            SetSicherheitsMediumFactory(kKinds[i], fSavedFactories[i]);
        keyfiletest::KeyFileHostTest::TearDown();
    }

    // Parameter data of the test bank for HBCI 3.0 holding the given
    // HIPINS or DIPINS texts.
    void AddPINTANBPD(std::initializer_list<const char*> wires)
    {
        auto* entry = new CHBCIBPDListElement(kCountry, kBank, 300, 300);
        CHBCIBPDListElementList::GetInstance().Add(entry);
        for (const char* wire : wires)
            entry->AddGeschaeftsVorfall(ReadPINTANParameters(wire).Get());
    }

    static constexpr HBCISicherheitsMediumKind kKinds[] = {
        HBCISicherheitsMediumKind::kTANManuell, HBCISicherheitsMediumKind::kTANFile,
        HBCISicherheitsMediumKind::kTANSmartTAN, HBCISicherheitsMediumKind::kTANRSAChipkarte,
        HBCISicherheitsMediumKind::k2SchrittTANManuell,
        HBCISicherheitsMediumKind::k2SchrittTANFile};

    PINTANHost fPINTANHost;
    std::vector<HBCISicherheitsMediumFactory> fSavedFactories;
};

} // namespace pintantest
