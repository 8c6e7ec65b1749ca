// A whole kernel opened in a folder of its own with the key-file host, for
// the PayPal tests; credentials made at random for every run, so that no
// fixture or log of a test ever holds a real one and a search for them
// finds only what the code under test left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "HBCIKeyFileTestHost.h"
#include "KernelFolderTestSupport.h"
#include "UPayPal.h"
#include "UPayPalSicherheitsMedium.h"
#include "ZentavoKernelTestSupport.h"

namespace paypaltest {

// `length` letters and digits from the system's random source.
inline std::string RandomText(size_t length)
{
    static const char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, sizeof kCharacters - 2);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += kCharacters[pick(source)];
    return text;
}

// The secrets of every set of credentials the running test made: its end
// looks for them in what the test printed.
inline std::vector<std::string>& SecretsOfTheTest()
{
    static std::vector<std::string> secrets;
    return secrets;
}

// One access's credentials as the set-up assistant hands them over.
struct Credentials {
    Credentials() { SecretsOfTheTest().insert(SecretsOfTheTest().end(), {signature, password, mediumPassword}); }

    std::string user = "api." + RandomText(10);
    std::string signature = RandomText(56);
    std::string password = RandomText(16);
    std::string mediumPassword = RandomText(12);
};

// A short string buffer of 256 bytes holding `text`.
struct ShortString {
    explicit ShortString(const std::string& text)
    {
        bytes[0] = static_cast<unsigned char>(text.size());
        std::memcpy(bytes + 1, text.data(), text.size());
    }
    bool IsWiped() const
    {
        for (unsigned char byte : bytes)
            if (byte != 0)
                return false;
        return true;
    }
    unsigned char bytes[256] = {};
};

// Everything a test prints on its standard output and error, its own
// messages, the kernel's and those of the programs it starts included, is
// kept while it runs; at its end it is printed as it came and searched for
// the test's credentials, none of which may be in it.
class PayPalKernelTest : public hbcitest::WholeKernel<keyfiletest::KeyFileHostTest> {
protected:
    void SetUp() override
    {
        SecretsOfTheTest().clear();
        std::fflush(stdout);
        std::fflush(stderr);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        fCapturing = true;
        hbcitest::WholeKernel<keyfiletest::KeyFileHostTest>::SetUp();
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fFolder.Path()), 0);
    }
    void TearDown() override
    {
        HBCIKernelClose();
        CHBCIInternSicherheitsMedienRegistry::GetRegistry().RemoveAll();
        for (bool live : {false, true})
            for (bool signature : {false, true})
                SetPayPalEndpoint(live, signature, CStr255_AC());
        hbcitest::WholeKernel<keyfiletest::KeyFileHostTest>::TearDown();
        ExpectNoSecretPrinted();
    }

    void ExpectNoSecretPrinted()
    {
        if (!fCapturing)
            return;
        fCapturing = false;
        std::fflush(stdout);
        std::fflush(stderr);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fwrite(err.data(), 1, err.size(), stderr);
        for (const std::string& secret : SecretsOfTheTest()) {
            EXPECT_EQ(out.find(secret), std::string::npos) << "a credential of the test is on its standard output";
            EXPECT_EQ(err.find(secret), std::string::npos) << "a credential of the test is on its standard error";
        }
        SecretsOfTheTest().clear();
    }

private:
    bool fCapturing = false;

protected:

    // Creates the medium through the kernel entry; its result.
    int32_t Create(const Credentials& c, int32_t procedure = kPayPalSignatureProcedure)
    {
        ShortString signature(c.signature), password(c.password), mediumPassword(c.mediumPassword);
        return HBCIPayPalMediumCreate(CStr255_AC(c.user).Pascal(), signature.bytes, password.bytes, procedure,
                                      mediumPassword.bytes, nullptr);
    }

    // The medium of the access, opened with `mediumPassword` from the host.
    CPayPalSicherheitsMedium* Opened(const Credentials& c, const std::string& mediumPassword,
                                     int32_t procedure = kPayPalSignatureProcedure)
    {
        fHost.passwords = {mediumPassword};
        if (HBCIPayPalMediumOpen(CStr255_AC(c.user).Pascal(), procedure) != 0)
            return nullptr;
        return dynamic_cast<CPayPalSicherheitsMedium*>(
            CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
                kPayPalCountryCode, CKreditinstitutsCode(kPayPalBankCode), CStr255_AC(c.user),
                static_cast<int16_t>(procedure), 0));
    }
};

} // namespace paypaltest
