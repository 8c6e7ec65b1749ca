// A host for key-file tests: answers the file choosers with a path, the
// password prompts from a queue (cancel when it is empty), keeps signature
// and customer system ids, and records alerts and saved-secret requests.
#pragma once

#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CryptoTestTools.h"
#include "HBCIFakeHost.h"
#include "HBCIKernelWiringTestSupport.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCICryptCommon.h"

namespace keyfiletest {

// The code a body throws; 0 when it returns.
template <class Body>
int32_t ErrorOf(Body&& body)
{
    try {
        body();
    } catch (const CException_AC& failure) {
        return failure.GetError();
    }
    return 0;
}

class KeyFileHost : public FakeHBCIHost {
public:
    std::string filePath;                 // GetFile and PutFile answers; empty: cancel
    std::deque<std::string> passwords;    // one per prompt; empty: cancel (or the card PIN)
    std::string cardPIN;                  // answers prompts once `passwords` is empty
    std::string cardReader;               // the reader named when a card is asked for
    int32_t choiceAnswer = 0;             // the answer to alerts with cancel
    std::vector<std::string> alerts;
    int32_t passwordPrompts = 0;
    int32_t deletedSavedSecrets = 0;
    int32_t updatedSavedSecrets = 0;
    int32_t getFileRequests = 0;
    std::string signaturID = "0";
    std::string systemID = "SYSID1";
    int32_t iniHashAnswer = 0;
    int32_t iniHashRequests = 0;

    std::vector<std::string> messages;    // texts of the Message callback
    // Called first for every callback that Other answers (to look at the
    // state of the media while the kernel asks).
    std::function<void(const HBCICallbackRecord&)> observe;

    int32_t Message(const HBCIMessageRequest& request) override
    {
        messages.emplace_back(request.text.View());
        return 0;
    }

    int32_t Alert(const HBCIAlertRequest& request) override
    {
        alerts.emplace_back(request.text.View());
        return request.withCancel ? choiceAnswer : 0;
    }

    int32_t Other(HBCICallbackRecord& r) override
    {
        if (observe)
            observe(r);
        switch (r.kind) {
        case kHBCICallbackGetFile:
        case kHBCICallbackPutFile:
            if (r.kind == kHBCICallbackGetFile)
                ++getFileRequests;
            if (filePath.empty())
                return 400;
            return PutHBCIFilePath(r.file, filePath) ? 0 : 704;
        case kHBCICallbackGetSecureText:
            ++passwordPrompts;
            if (passwords.empty()) {
                if (cardPIN.empty())
                    return 400;
                SetShort(r.secureText.secret, cardPIN);
                return 0;
            }
            SetShort(r.secureText.secret, passwords.front());
            passwords.pop_front();
            return 0;
        case kHBCICallbackGetChipCard:
            if (!cardReader.empty())
                SetShort(r.chipCard.chosenReader, cardReader);
            return 0;
        case kHBCICallbackGetSignaturID:
            SetShort(r.signaturID.signaturID, signaturID);
            return 0;
        case kHBCICallbackSetSignaturID:
            signaturID.assign(reinterpret_cast<const char*>(r.signaturID.signaturID + 1), r.signaturID.signaturID[0]);
            return 0;
        case kHBCICallbackGetKundenSystemID:
            SetShort(r.kundenSystemID.kundenSystemID, systemID);
            return 0;
        case kHBCICallbackSetKundenSystemID:
            systemID.assign(reinterpret_cast<const char*>(r.kundenSystemID.kundenSystemID + 1),
                            r.kundenSystemID.kundenSystemID[0]);
            return 0;
        case kHBCICallbackVerifyIniHash:
            ++iniHashRequests;
            return iniHashAnswer;
        case kHBCICallbackDeleteSavedSecureText:
            ++deletedSavedSecrets;
            return 0;
        case kHBCICallbackUpdateSavedSecureText:
            ++updatedSavedSecrets;
            return 0;
        default:
            return 0;
        }
    }

private:
    static void SetShort(uint8_t* target, const std::string& text)
    {
        const size_t n = text.size() > 255 ? 255 : text.size();
        target[0] = static_cast<uint8_t>(n);
        std::memcpy(target + 1, text.data(), n);
    }
};

// A key file of record 200 holding `contents` encrypted under the
// password's file key, as the key-file media write it.
inline void WriteEncryptedKeyFile(const std::string& path, CRandomAccessStream_AC& contents,
                                  const std::string& password)
{
    const HBCISecByteBlock characters(reinterpret_cast<const unsigned char*>(password.data()),
                                      uint32_t(password.size()));
    const std::unique_ptr<HBCISecByteBlock> digest(HashBlock(characters, HBCIHashCode::kRIPEMD160));
    const std::unique_ptr<HBCISecByteBlock> key(DeriveKeyFileKey(*digest));
    CHBCIInternFileListItem item(kHBCIKeyFileRecordEncrypted, kHBCIKeyFileItemVersion,
                                 EncryptDESEDE2(contents.GetBuffer(), uint32_t(contents.GetSize()), *key));
    TempHBCISecByteBlockStream file(0, 1024);
    int32_t last = 0;
    item.Write(file, last);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.GetBuffer()), std::streamsize(file.GetSize()));
}

// The kernel started with the key-file host installed, the element read
// buffer allocated and a scratch folder; the key aliases are emptied after
// each test. The core alone, as a medium's own tests need no other layer;
// hbcitest::WholeKernel over it starts the whole kernel.
class KeyFileHostTest : public hbcitest::WiredKernelTest {
protected:
    HBCIKernelHooks Hooks() override
    {
        HBCIKernelHooks hooks = hbcitest::HooksWithErrorLog();
        hooks.hostProcedure = &FakeHBCIHost::Procedure;
        return hooks;
    }
    void SetUp() override
    {
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        hbcitest::WiredKernelTest::SetUp();
        fPrevious = FakeHBCIHost::Install(&fHost);
    }
    void TearDown() override
    {
        FakeHBCIHost::Install(fPrevious);
        CHBCIInternSchluesselAliasList::GetInstance().FreeAll();
        hbcitest::WiredKernelTest::TearDown();
        FreeElementReadBuffer();
        CHBCIElementErrorLog::Clear();
    }

    // A new key file at `path` for (280, bank, user) with active customer
    // keys whose numbers are the profile; a failure is reported.
    CRefCountingPtr_AC<CHBCIInternRDHFile> MakeKeyFile(const std::string& path, int16_t procedure, int32_t profile,
                                                       const char* password = "geheim123",
                                                       const char* bank = "10020030", const char* user = "kunde1")
    {
        CRefCountingPtr_AC<CHBCIInternRDHFile> medium(
            new CHBCIInternRDHFile(280, CKreditinstitutsCode(bank), CStr255_AC(user), procedure));
        fHost.filePath = path;
        const int32_t failure = ErrorOf([&] {
            medium->CreateFile(CSecureStr255_AC(password), path.c_str(), true);
            medium->CreateKundenSignierSchluessel(1, profile);
            medium->ActivateNeuerKundenSignierSchluessel(2);
            medium->CreateKundenChiffrierSchluessel(1, profile);
            medium->ActivateNeuerKundenChiffrierSchluessel(2);
        });
        if (failure != 0)
            ADD_FAILURE() << "making the key file failed with " << failure;
        return medium;
    }

    KeyFileHost fHost;
    FakeHBCIHost* fPrevious = nullptr;
    cryptotest::TempFolder fFolder;
};

} // namespace keyfiletest
