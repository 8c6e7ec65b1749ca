// A SECCOS card through a real smart-card daemon (tests/cards/pcscd_rig.sh)
// with the Python test card and RSA keys made by openssl genrsa: detection
// makes the notepad and signature applications, a notepad record is read
// and a PSS signature of the card verifies with openssl. Without the daemon,
// or under another reader name, the test skips with a message.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CryptoTestTools.h"
#include "DDVCardReader.h"
#include "PCSCRigSupport.h"
#include "PCSCTestSupport.h"
#include "UHBCICryptCommon.h"
#include "UHBCISmartCardAppNotepad.h"
#include "UHBCISmartCardAppSign.h"

namespace {

class PCSCRigSECCOS : public PCSCFixture<RecordingService> {
protected:
    void SetUp() override
    {
        if (const std::string reason = RigSkipReason(kPlainName); !reason.empty())
            GTEST_SKIP() << reason;
        SKIP_WITHOUT_OPENSSL();
        PCSCFixture::SetUp();
    }
};

TEST_F(PCSCRigSECCOS, TheNotepadIsReadAndTheCardSignsThroughTheDaemon)
{
    cryptotest::TempFolder keys;
    for (const char* name : {"sign", "decipher"})
        ASSERT_EQ(cryptotest::RunTool("openssl genrsa -out " + keys.File(std::string(name) + ".pem") + " 2048"), 0);
    setenv("ZENTAVO_CARD_KEYS", keys.Path().c_str(), 1);
    CardProcess card(kPort0, "seccos_sign");
    EventReader& reader = NewReader(kReader0);
    reader.SetCardPresent(false);
    registry.AddReader(reader.GetKeyName(), &reader);
    ASSERT_EQ(reader.StartEvents(), 0);
    ASSERT_TRUE(card.Started());
    ASSERT_EQ(reader.WaitForEvents(1).size(), 1u);
    reader.SetClassFlags(CHBCISCReader::kClass1);
    CHBCISmartCard& detected = reader.GetOrDetectCard();

    auto* notepad = dynamic_cast<CHBCISmartCardAppNotepad*>(detected.FindApplicationOfType(Chipkarte::kNotepad));
    ASSERT_NE(notepad, nullptr);
    notepad->GetPIN()->SetVerified(true);
    CardBankVerbindung verbindung;
    NotepadRecordValues values;
    bool empty = false;
    bool invalid = true;
    ReadBankverbindung(*notepad, 1, 1, verbindung, values, empty, invalid);
    EXPECT_TRUE(empty);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(notepad->GetRecordLength(), 180);

    auto* sign = dynamic_cast<CHBCISmartCardAppSign*>(detected.GetApplication(MakeAIDName(CardAID::kSignature)));
    ASSERT_NE(sign, nullptr);
    const HBCISecByteBlock message(reinterpret_cast<const unsigned char*>("durch den Dienst"), 16);
    const std::unique_ptr<HBCISecByteBlock> signature = sign->SignData(message, 19, 3);
    const std::unique_ptr<HBCISecByteBlock> hash(HashBlock(message, 3));
    cryptotest::WriteFile(keys.File("hash"), cryptotest::ToBytes(*hash));
    cryptotest::WriteFile(keys.File("signature"), cryptotest::ToBytes(*signature));
    EXPECT_EQ(cryptotest::RunTool("openssl pkeyutl -verify -inkey " + keys.File("sign.pem") + " -sigfile " +
                                  keys.File("signature") + " -in " + keys.File("hash") +
                                  " -pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256"),
              0);
    EXPECT_EQ(sign->GetCardChallenge()->size(), 8u);
}

} // namespace
