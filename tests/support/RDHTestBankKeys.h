// The RDH keys a test shares with the scripted test bank (HBCITestBank.h):
// bank key pairs whose public halves go onto the customer's medium and
// whose private halves go to the bank, the customer's public keys handed to
// the bank, key names as the bank writes them, and what the bank took.
#pragma once

#include <memory>
#include <string>

#include "CHBCIInternSicherheitsMedium.h"
#include "CryptoTestTools.h"
#include "HBCISecByteBlockStream.h"
#include "HBCITestBank.h"
#include "UHBCICryptRDH.h"

namespace rdhtestbank {

// "country:bank:user:kind:number:version", as the test bank names keys.
inline std::string NameText(const CHBCISchluesselName& name)
{
    return std::to_string(name.fBank.fCountryCode.GetValue()) + ":" +
           std::string(name.fBank.GetKreditinstitutsCode().View()) + ":" + std::string(name.fUserID.GetValue().View()) +
           ":" + std::string(1, static_cast<char>(name.fSchluesselArt.GetValue())) + ":" +
           std::to_string(name.fSchluesselNummer.GetValue()) + ":" + std::to_string(name.fSchluesselVersion.GetValue());
}

// A bank key pair: its public part for the customer's medium and its private
// key for the test bank.
struct BankKeyPair {
    HBCISecByteBlock modulus;
    HBCISecByteBlock exponent;
    std::string privateDER;

    explicit BankKeyPair(uint32_t bits)
    {
        static const unsigned char kExponent[] = {0x01, 0x00, 0x01};
        exponent = HBCISecByteBlock(kExponent, sizeof kExponent);
        TempHBCISecByteBlockStream privateKey(100, 100);
        const std::unique_ptr<HBCISecByteBlock> n(GenerateKeyRDH(exponent, privateKey, bits, true));
        modulus = *n;
        privateDER = cryptotest::ToHex(privateKey.GetBuffer(), size_t(privateKey.GetSize()));
    }
};

// The bank's two public keys (`bank` names them) onto a medium of an access
// at that bank, shaped as `shape` (a customer key of the medium).
inline void SetBankKeys(CHBCIInternSicherheitsMedium& medium, const std::string& bank, const CHBCIPublicKey& shape,
                        const BankKeyPair& signing, const BankKeyPair& encryption)
{
    for (char kind : {'S', 'V'}) {
        CHBCISchluesselName name(nullptr, HBCISyntax::kTypeGroupAsElement, 0);
        name.SetSchluesselName(280, CKreditinstitutsCode(bank.c_str()), CStr255_AC(bank.c_str()), kind, 1, 1);
        CHBCIPublicKey key(shape);
        key.fVerwendung.SetValue(CStr255_AC(kind == 'S' ? "6" : "5"));
        const BankKeyPair& pair = kind == 'S' ? signing : encryption;
        key.fModulus.SetBlockCopy(&pair.modulus);
        key.fExponent.SetBlockCopy(&pair.exponent);
        const HBCIBankSchluesselDaten data{&name, &key};
        if (kind == 'S')
            medium.SetBankPublicKeys(nullptr, false, &data, false);
        else
            medium.SetBankPublicKeys(&data, false, nullptr, false);
    }
}

// The medium's active customer keys as the bank's customer keys.
inline void AddCustomerKeys(testbank::Script& script, CHBCIInternSicherheitsMedium& medium)
{
    script.CustomerKey(NameText(medium.GetKundenSignierSchluesselName()),
                       cryptotest::ToHex(*medium.GetKundenSignierSchluessel().fModulus.GetBlock()),
                       cryptotest::ToHex(*medium.GetKundenSignierSchluessel().fExponent.GetBlock()));
    script.CustomerKey(NameText(medium.GetKundenChiffrierSchluesselName()),
                       cryptotest::ToHex(*medium.GetKundenChiffrierSchluessel().fModulus.GetBlock()),
                       cryptotest::ToHex(*medium.GetKundenChiffrierSchluessel().fExponent.GetBlock()));
}

// Whether the bank took a customer key of that name.
inline bool BankTook(const testbank::HBCITestBank& bank, const std::string& name)
{
    for (const testbank::RecordedEvent& event : bank.Events())
        if (event.bytes == "took the customer key " + name)
            return true;
    return false;
}

} // namespace rdhtestbank
