// An open kernel session for the tests of the kernel's callable interface:
// temporary data folders, the wiring started with a media registry that
// hands out test media, a host procedure that records the callback kinds
// and can answer chosen kinds, and a dialog factory that records which jobs
// got a dialog (and makes none, so no network is touched).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCIUser.h"
#include "HBCICryptSettings.h"
#include "HBCIKernelWiring.h"
#include "HBCIKernelWiringTestSupport.h"
#include "UHBCIAntwortNachricht_test_support.h"
#include "UHBCIKernel.h"

namespace kernel_test {

// A medium of a given procedure on a named physical medium.
class CodedMedium : public answer_test::TestMedium {
public:
    CodedMedium(int16_t procedure, std::string physical) : fPhysical(std::move(physical))
    {
        SetProcedureField(procedure);
    }
    bool IsSamePhysicalMedium(CHBCIInternSicherheitsMedium& other) override
    {
        auto* coded = dynamic_cast<CodedMedium*>(&other);
        return coded != nullptr && coded->GetSicherheitsverfahren() == GetSicherheitsverfahren() &&
               coded->fPhysical == fPhysical;
    }
    const std::string& Physical() const { return fPhysical; }
    void SetZugang(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID)
    {
        SetZugangFields(countryCode, bankCode, userID);
    }
    bool accessible = true;

private:
    std::string fPhysical;
};

// Hands out one medium per procedure code, made on first use.
class TestRegistry : public CHBCIInternSicherheitsMedienList {
public:
    CHBCIInternSicherheitsMedium* FindSicherheitsMediumForUser(const CHBCIUser& user, int32_t) override
    {
        if (auto other = otherMedia.find(user.GetSecurityProcedure()); other != otherMedia.end())
            return other->second.Get();
        auto& medium = media[user.GetSecurityProcedure()];
        if (medium.Get() == nullptr)
            medium = new CodedMedium(static_cast<int16_t>(user.GetSecurityProcedure()), "card");
        medium->SetZugang(user.GetCountryCode(), user.GetBankCode(), user.GetUserID());
        return medium.Get();
    }
    void RemoveSicherheitsMedium(CHBCIInternSicherheitsMedium& medium) override
    {
        for (auto it = media.begin(); it != media.end(); ++it)
            if (it->second.Get() == &medium) {
                media.erase(it);
                return;
            }
    }
    std::map<int32_t, CRefCountingPtr_AC<CodedMedium>> media;
    // Media of other test classes, handed out as they are.
    std::map<int32_t, CRefCountingPtr_AC<CHBCIInternSicherheitsMedium>> otherMedia;
};

inline std::vector<int32_t> gKinds;
inline std::map<int32_t, std::function<void(HBCICallbackRecord*)>> gAnswers;
inline void RecordingHost(HBCICallbackRecord* record)
{
    gKinds.push_back(record->kind);
    if (auto it = gAnswers.find(record->kind); it != gAnswers.end())
        it->second(record);
}
inline int CountKind(int32_t kind)
{
    return static_cast<int>(std::count(gKinds.begin(), gKinds.end(), kind));
}

inline std::vector<CHBCIJob*> gDialogsFor;
inline CHBCIDialog* RecordingDialogFactory(CHBCIJob& job, const CStr255_AC&)
{
    gDialogsFor.push_back(&job);
    return nullptr;
}

// An opened kernel session over the core alone: the kernel layer's entries
// are tested against the test's registry of coded media.
class KernelSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zentavo-kernel-jobs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRoot = pattern;
        for (const char* folder : {"config", "data", "shared", "protokolle"})
            std::filesystem::create_directories(fRoot / folder);
        fPreviousConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder((fRoot / "config").string());
        gKinds.clear();
        gAnswers.clear();
        gDialogsFor.clear();
        HBCIKernelHooks hooks;
        hooks.sicherheitsMedien = &registry;
        fWiring = std::make_unique<hbcitest::KernelWiringScope>(hooks);
    }
    void TearDown() override
    {
        HBCIKernelClose();
        fWiring.reset();
        SetHBCIDialogFactory(nullptr);
        CHBCIProtokollHandler::GetInstance().SetWriter(nullptr);
        CHBCICallback::GetInstance().SetHostProcedure(nullptr);
        HBCICryptSetConfigurationFolder(fPreviousConfig);
        std::filesystem::remove_all(fRoot);
        gAnswers.clear();
    }

    int32_t Open()
    {
        const int32_t result =
            HBCIKernelOpen(&RecordingHost, CStr255_AC("Zentavo"), CStr255_AC("1.0"), (fRoot / "data").c_str(),
                           (fRoot / "shared").c_str(), nullptr, (fRoot / "protokolle").c_str(), false);
        SetHBCIDialogFactory(&RecordingDialogFactory);
        return result;
    }

    // A created job with the access of `procedure` added as user and signer.
    CHBCIJob* NewJob(int16_t procedure)
    {
        CHBCIJob* job = HBCIJobCreate(300, CStr255_AC("bank.test"));
        EXPECT_NE(job, nullptr);
        EXPECT_EQ(HBCIJobAddUser(job, 280, CStr255_AC("12030000"), CStr255_AC("kunde"), CStr255_AC(""), procedure,
                                 true),
                  0);
        return job;
    }

    std::filesystem::path fRoot;
    std::string fPreviousConfig;
    TestRegistry registry;
    std::unique_ptr<hbcitest::KernelWiringScope> fWiring;
};

} // namespace kernel_test
