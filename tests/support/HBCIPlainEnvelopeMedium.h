// A key medium for the kernel's tests whose messages a scripted bank can
// read: the encryption envelope carries the message in plain (as with PIN
// procedures), answers are taken out of their envelope by copying, every
// signature of the bank counts as valid, and the medium records the key
// operations asked of it so that a test can see which keys stayed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIKeyDEGs.h"
#include "CHBCISignature.h"
#include "DMYLong.h"
#include "UHBCICryptEnvelope.h"
#include "HBCISecByteBlock.h"
#include "UHBCIAntwortNachricht_test_support.h"

namespace answer_test {

// `Base` is TestMedium or one of its test subclasses.
template <class Base>
class PlainEnvelopeMedium : public Base {
public:
    using Base::Base;

    void EncryptNachricht(CHBCISegment& header, std::span<CRandomAccessStream_AC* const> parts,
                          CRandomAccessStream_AC& output) override
    {
        // A message key the bank does not need: the data are plain.
        auto key = std::make_unique<HBCISecByteBlock>(96u);
        std::fill(key->data(), key->data() + key->size(), 0);
        dynamic_cast<CHBCICryptHeader&>(header).GetSchluessel().SetBlock(key.release());
        for (CRandomAccessStream_AC* part : parts) {
            part->SetPosition(0);
            std::vector<unsigned char> bytes(static_cast<size_t>(part->GetSize()));
            if (!bytes.empty())
                part->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
            output.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        }
    }
    void DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC& output, CRandomAccessStream_AC& input) override
    {
        input.SetPosition(0);
        std::vector<unsigned char> bytes(static_cast<size_t>(input.GetSize()));
        if (!bytes.empty())
            input.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        output.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    // As a key file fills its heads: the profile and algorithms of the
    // procedure, key names, the customer system id, date and time.
    void FillSignaturKopf(CHBCISignatureHeader& header, CHBCIUser& user, int32_t controlReference) override
    {
        CHBCIInternSicherheitsMedium::FillSignaturKopf(header, user, controlReference);
        header.fSchluesselName = GetKundenSignierSchluesselName();
        header.SetRDHSignatur(this->GetKundenSystemID(), true);
        header.SetSicherheitsdatum(vodarur::DMYLong::Today(), vodarur::TimeLong::Now());
        header.fSicherheitskontrollReferenz.SetValue(CStr255_AC::FromLong(controlReference));
        header.fSicherheitsreferenzNummer.SetValue(NextSignaturID());
        header.fRolle.SetValue(CStr255_AC("1").Pascal());
    }
    void FillVerschluesselungsKopf(CHBCISegment& segment) override
    {
        CHBCIInternSicherheitsMedium::FillVerschluesselungsKopf(segment);
        auto& header = dynamic_cast<CHBCICryptHeader&>(segment);
        header.SetPublicKeyIdentification(this->GetKundenSystemID(), true);
        header.SetSicherheitsdatum(vodarur::DMYLong::Today(), vodarur::TimeLong::Now());
        header.fSchluesselName = Named(fBankName, 'V');
    }
    void SignNachricht(CHBCISignature& signature, CRandomAccessStream_AC& body, int32_t start,
                       int32_t length) override
    {
        CHBCISignatureHeader* header = signature.GetSignatureHeader();
        CHBCISignatureFooter* footer = signature.GetSignatureFooter();
        if (header == nullptr || footer == nullptr)
            ThrowACMemFullError();
        footer->fValidierungsresultat.SetBlock(Sign(body, start, length).release());
        footer->fSicherheitskontrollReferenz.SetValue(header->fSicherheitskontrollReferenz.GetValue());
    }
    // The signature id, as a key file keeps it through the host.
    CStr255_AC GetSignaturID() override { return CStr255_AC(signaturID.c_str()); }
    void SetSignaturID(const CStr255_AC& id) override { signaturID = std::string(id.View()); }
    CStr255_AC NextSignaturID() override { return GetSignaturID(); }
    bool IsAccessible() override { return true; }
    bool IsVerified() override { return true; }
    CHBCISchluesselName& GetKundenSignierSchluesselName() override { return Named(fSignierName, 'S'); }
    CHBCISchluesselName& GetKundenChiffrierSchluesselName() override { return Named(fChiffrierName, 'V'); }
    CHBCISchluesselName& GetNeuerKundenSignierSchluesselName() override
    {
        Record("name new S");
        if (!hasNewSignatureKey)
            ThrowACError(HBCIMediumErr::kKundenSchluesselMissing);
        return Named(fSignierName, 'S');
    }
    CHBCISchluesselName& GetNeuerKundenChiffrierSchluesselName() override
    {
        Record("name new V");
        return Named(fChiffrierName, 'V');
    }
    CHBCIPublicKey& GetKundenSignierSchluessel() override { return Key(); }
    CHBCIPublicKey& GetKundenChiffrierSchluessel() override { return Key(); }
    CHBCIPublicKey& GetNeuerKundenSignierSchluesselWithModus(int32_t, int32_t) override { return Key(); }
    CHBCIPublicKey& GetNeuerKundenChiffrierSchluesselWithModus(int32_t, int32_t) override { return Key(); }
    void ActivateNeuerKundenSignierSchluessel(int32_t status) override
    {
        Record("activate S " + std::to_string(status));
    }
    void ActivateNeuerKundenChiffrierSchluessel(int32_t status) override
    {
        Record("activate V " + std::to_string(status));
    }
    void ResetNeuerKundenSignierSchluessel() override { Record("reset new S"); }
    void ResetNeuerKundenChiffrierSchluessel() override { Record("reset new V"); }
    void ResetKundenSignierSchluessel() override { Record("reset S"); }
    void ResetKundenChiffrierSchluessel() override { Record("reset V"); }
    void FinishSchluesselAenderung() override { Record("finish"); }
    void ResetKundenSystemID() override {}
    int32_t GetVerfahrenVersion(int32_t purpose, int32_t hbciVersion) override
    {
        return profileVersion > 0 ? profileVersion : Base::GetVerfahrenVersion(purpose, hbciVersion);
    }

    // The operations since the last Clear, in order.
    std::vector<std::string> calls;
    // The profile version the medium reports; 0: the procedure's own.
    int32_t profileVersion = 0;
    // Whether a new signature key is there (its name is asked for).
    bool hasNewSignatureKey = true;
    void Clear() { calls.clear(); }

    std::string signaturID = "1";
    // The access the key names carry.
    int32_t countryCode = 280;
    std::string bankCode = "12030000";
    std::string userID = "kunde";

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
    CHBCISchluesselName& Named(CHBCISchluesselName& name, unsigned char kind)
    {
        name.SetSchluesselName(countryCode, CStr255_AC(bankCode.c_str()).Pascal(),
                               CStr255_AC(userID.c_str()).Pascal(), kind, 1, 1);
        return name;
    }
    // The signature over the signed bytes: for now a checksum block.
    std::unique_ptr<HBCISecByteBlock> Sign(CRandomAccessStream_AC& body, int32_t start, int32_t length)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(length));
        body.SetPosition(start);
        if (length > 0)
            body.Read(bytes.data(), length);
        auto block = std::make_unique<HBCISecByteBlock>(96u);
        std::fill(block->data(), block->data() + block->size(), 0);
        for (size_t i = 0; i < bytes.size(); ++i)
            block->data()[i % block->size()] ^= bytes[i];
        return block;
    }
    // A public key of the right shape; its modulus is no real one.
    CHBCIPublicKey& Key()
    {
        fKey.fVerwendung.SetValue(CStr255_AC("6").Pascal());
        fKey.fOperationsmodus.SetValue(16);
        fKey.fCipher.SetValue(CStr255_AC("10").Pascal());
        auto modulus = std::make_unique<HBCISecByteBlock>(96u);
        std::fill(modulus->data(), modulus->data() + modulus->size(), 0xA5);
        fKey.fModulus.SetBlock(modulus.release());
        fKey.fModulusMarker.SetValue(CStr255_AC("12").Pascal());
        auto exponent = std::make_unique<HBCISecByteBlock>(3u);
        exponent->data()[0] = 1;
        exponent->data()[1] = 0;
        exponent->data()[2] = 1;
        fKey.fExponent.SetBlock(exponent.release());
        fKey.fExponentMarker.SetValue(CStr255_AC("13").Pascal());
        return fKey;
    }

    CHBCISchluesselName fBankName{nullptr, HBCISyntax::kTypeGroupAsElement, 0};
    CHBCISchluesselName fSignierName{nullptr, HBCISyntax::kTypeGroupAsElement, 0};
    CHBCISchluesselName fChiffrierName{nullptr, HBCISyntax::kTypeGroupAsElement, 0};
    CHBCIPublicKey fKey{nullptr, HBCISyntax::kTypeGroupAsElement, 0};
};

} // namespace answer_test
