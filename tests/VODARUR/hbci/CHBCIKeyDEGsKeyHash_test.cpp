/*
 * Checks that hashing a public key held in a key group gives the same digest as hashing its bare
 * modulus and exponent bytes. Each case fills a group, hashes it both ways and compares the hex
 * texts, so the byte variant is the yardstick and no digest is written down here. Failing calls go
 * through a helper that turns the thrown exception into its code.
 */
#include "CHBCIKeyDEGs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CException_AC.h"
#include "CryptoTestTools.h"
#include "UHBCICryptRDH.h"

namespace CHBCIKeyDEGsKeyHash_test {

using namespace cryptotest;

namespace {
// Returns the code of the CException_AC thrown by f, or 0 when f returns normally. Another
// exception type passes through and fails the test.
int32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CException_AC& e) {
        return e.GetError();
    }
    return 0;
}

TEST(KeyHash, PublicKeyGroupHashesItsModulusAndExponent)
{
    const Bytes e = FromHex("010001");
    const Bytes n128(128, 0xC3), n256(256, 0xA5);
    auto keyGroup = [](const Bytes& modulus, const Bytes& exponent) {
        auto key = std::make_unique<CHBCIPublicKey>(nullptr, '(', 0);
        if (!modulus.empty())
            key->fModulus.SetData(modulus.data(), int32_t(modulus.size()));
        // A new group carries the standard exponent; an empty one removes it.
        if (exponent.empty())
            key->fExponent.SetBlock(nullptr);
        else
            key->fExponent.SetData(exponent.data(), int32_t(exponent.size()));
        return key;
    };
    const Bytes e3 = FromHex("03");
    struct Case {
        const Bytes* modulus;
        const Bytes* exponent;
        int32_t hbciVersion;
        int32_t profile;
        bool sha256;
    };
    for (const Case& c : {Case{&n128, &e, 220, 0, false}, Case{&n256, &e, 300, 10, false},
                          Case{&n256, &e, 300, 7, true}, Case{&n256, &e, 300, 7, false},
                          Case{&n256, &e3, 300, 10, false}}) {
        const auto key = keyGroup(*c.modulus, *c.exponent);
        // The result is a raw pointer owned by the caller, hence the unique_ptr here and the
        // delete in the error cases below.
        const std::unique_ptr<HBCISecByteBlock> fromGroup(
            ComputePublicKeyHashRDH(*key, c.hbciVersion, c.profile, c.sha256));
        const std::unique_ptr<HBCISecByteBlock> fromBytes(
            ComputeKeyHashRDH(Block(*c.modulus), Block(*c.exponent), c.hbciVersion, c.profile, c.sha256));
        EXPECT_EQ(ToHex(*fromGroup), ToHex(*fromBytes)) << c.hbciVersion << "/" << c.profile;
    }

    // Missing parts must give code 100. The delete is reached only if nothing was thrown; CodeOf
    // then yields 0 and the check fails.
    EXPECT_EQ(CodeOf([&] { delete ComputePublicKeyHashRDH(*keyGroup({}, e), 300, 10, false); }), 100);
    EXPECT_EQ(CodeOf([&] { delete ComputePublicKeyHashRDH(*keyGroup(n256, {}), 300, 10, false); }), 100);
    EXPECT_EQ(CodeOf([&] { delete ComputePublicKeyHashRDH(*keyGroup({}, {}), 300, 10, false); }), 100);
    // With both parts present the hash's own rules apply.
    EXPECT_EQ(CodeOf([&] { delete ComputePublicKeyHashRDH(*keyGroup(n256, e), 300, 4, false); }), -32001);
}

} // namespace

}  // namespace CHBCIKeyDEGsKeyHash_test
