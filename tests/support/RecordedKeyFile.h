// A key file whose key generation gives the customer keys of the recorded
// RDH-1 conversation (../shared/data/rdh1-dialog): the recorded answers are
// encrypted for them and its signatures were made with them. Generation is
// random otherwise; all else is the key file's own. Installed as the
// kernel's key-file factory for the time a test replays the recording.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CHBCIInternRDHFile.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "HBCIReplayBank.h"

namespace replaybank {

class RecordedKeyFile : public CHBCIInternRDHFile {
public:
    using CHBCIInternRDHFile::CHBCIInternRDHFile;
    static CHBCIInternSicherheitsMedium* Create(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                const CStr255_AC& userID, int16_t procedure)
    {
        return new RecordedKeyFile(countryCode, bankCode, userID, procedure);
    }
    void CreateKundenSignierSchluessel(int32_t version, int32_t number) override
    {
        CHBCIInternRDHFile::CreateKundenSignierSchluessel(version, number);
        UseRecordedKey(CHBCIInternSchluesselSegment::kNeuerKundenSignier, "nutzer1_S.txt");
    }
    void CreateKundenChiffrierSchluessel(int32_t version, int32_t number) override
    {
        CHBCIInternRDHFile::CreateKundenChiffrierSchluessel(version, number);
        UseRecordedKey(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier, "nutzer1_V.txt");
    }

    // The new signature key's private half swapped for the encryption
    // key's: signatures made with it do not verify with the public half.
    void UseForeignSigningKey()
    {
        Key(CHBCIInternSchluesselSegment::kNeuerKundenSignier).fPrivateKey =
            Key(CHBCIInternSchluesselSegment::kNeuerKundenChiffrier).fPrivateKey;
        WriteFile(true);
    }

private:
    void UseRecordedKey(CHBCIInternSchluesselSegment::Group group, const std::string& file)
    {
        const auto values = RecordedKey(file);
        const std::string modulus = DecimalToBytes(values.at("modulus"));
        const std::string exponent = DecimalToBytes(values.at("pubexponent"));
        const std::string der = RecordedPrivateKeyDER(file);
        ASSERT_FALSE(der.empty()) << "python3 cannot convert the recorded key " << file;
        CHBCIInternSchluessel& key = Key(group);
        key.fPublicKey.fModulus.SetData(reinterpret_cast<const unsigned char*>(modulus.data()),
                                        static_cast<int32_t>(modulus.size()));
        key.fPublicKey.fExponent.SetData(reinterpret_cast<const unsigned char*>(exponent.data()),
                                         static_cast<int32_t>(exponent.size()));
        key.fPrivateKey.SetData(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int32_t>(der.size()));
        WriteFile(true);
    }
};

// The recorded key file as the kernel's key-file factory while it lives.
class RecordedKeyFileFactory {
public:
    explicit RecordedKeyFileFactory(HBCISicherheitsMediumFactory factory = &RecordedKeyFile::Create)
        : fPrevious(SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kRDHFile, factory))
    {
    }
    ~RecordedKeyFileFactory() { SetSicherheitsMediumFactory(HBCISicherheitsMediumKind::kRDHFile, fPrevious); }
    RecordedKeyFileFactory(const RecordedKeyFileFactory&) = delete;
    RecordedKeyFileFactory& operator=(const RecordedKeyFileFactory&) = delete;

private:
    HBCISicherheitsMediumFactory fPrevious;
};

} // namespace replaybank
