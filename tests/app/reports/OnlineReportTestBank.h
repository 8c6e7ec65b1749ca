// The online reports' kernel services run against the scripted test bank
// on loopback: the kernel started whole, the banks' parameter segments
// taken from recorded answers (../shared/data/fints, read in place), and
// every job the report makes built, sent and answered for real. Each job
// goes out in a dialog of its own at the address its account's access
// names (the test bank's), as an anonymous customer of the access's bank:
// the bank checks the orders, not the signature.
//
//     onlinereporttest::TestBankKernel kernel;
//     kernel.AddParameter("12030000", recordedHISALS);
//     OnlineBerichtKernel k = ...;  kernel.Install(k);
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIDialogController.h"
#include "CHBCIJob.h"
#include "HBCICryptSettings.h"
#include "HBCISecByteBlockStream.h"
#include "HBCITestBank.h"
#include "UFinanzStatus.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCIDialogTCP.h"
#include "UHBCIJob.h"
#include "UHBCISegmentRegistration.h"
#include "ZentavoKernelTestSupport.h"
#include "ZentavoTestPaths.h"

extern bool gHBCIOperationRunning;

namespace onlinereporttest {

inline constexpr int32_t kLand = 280;

inline std::string RecordedFile(const std::string& name)
{
    return testbank::HBCITestBank::RecordedDataFolder() + "/" + name;
}

// The segment "code:n:version..." of a recorded message with its end mark;
// empty when the file or the segment is missing.
inline std::string RecordedSegment(const std::string& file, const std::string& code, int version)
{
    std::ifstream in(RecordedFile(file), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string message = buffer.str();
    std::smatch match;
    if (!std::regex_search(message, match, std::regex(code + ":[0-9]+:" + std::to_string(version) + "(:[0-9]+)?\\+")))
        return {};
    for (auto i = static_cast<std::size_t>(match.position(0)); i < message.size(); ++i) {
        if (message[i] == '?')
            ++i;
        else if (message[i] == '\'')
            return message.substr(static_cast<std::size_t>(match.position(0)),
                                  i + 1 - static_cast<std::size_t>(match.position(0)));
    }
    return {};
}

// `text` with the first `from` replaced by `to`; empty when it is not there.
inline std::string Edited(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        return {};
    return text.replace(at, from.size(), to);
}

inline std::string PascalText(const unsigned char* text)
{
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

class TestBankKernel {
public:
    TestBankKernel()
    {
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fKernel.emplace(hbcitest::AppWithErrorLog());
        AllocateElementReadBuffer(kElementReadBufferCapacity);
        fPreviousFactory = SetHBCIDialogFactory(&NewTCPHBCIDialog);
        SetHBCIProductIdentification(CStr255_AC("Zentavo"), CStr255_AC("1.0"));
    }
    ~TestBankKernel()
    {
        FreeJobs();
        ClearParameters();
        SetHBCIProductIdentification(CStr255_AC(), CStr255_AC());
        SetHBCIDialogFactory(fPreviousFactory);
        FreeElementReadBuffer();
        fKernel.reset();
        HBCICryptSetConfigurationFolder(fOldConfig);
    }
    TestBankKernel(const TestBankKernel&) = delete;
    TestBankKernel& operator=(const TestBankKernel&) = delete;

    // A parameter segment of the bank (wire form) into its parameter data.
    void AddParameter(const std::string& bank, const std::string& segmentText)
    {
        CHBCIBPDListElementList& list = CHBCIBPDListElementList::GetInstance();
        if (fBanks.insert(bank).second)
            list.Add(new CHBCIBPDListElement(kLand, CKreditinstitutsCode(bank.c_str()), 300, 300));
        HBCIReadStream stream(segmentText.data(), static_cast<int32_t>(segmentText.size()));
        int32_t start = 0, end = 0;
        CRefCountingPtr_AC<CHBCISegment> segment(ReadNextSegment(stream, start, end, nullptr));
        auto* parameter = dynamic_cast<CHBCIBPDGeschaeftsVorfall*>(segment.Get());
        ASSERT_NE(parameter, nullptr) << segmentText;
        list.FindBank(kLand, CKreditinstitutsCode(bank.c_str()), 300)->AddGeschaeftsVorfall(parameter);
    }

    // Forgets the parameter data of every bank added.
    void ClearParameters()
    {
        for (const std::string& bank : fBanks)
            CHBCIBPDListElementList::GetInstance().RemoveBank(kLand, CKreditinstitutsCode(bank.c_str()), 300);
        fBanks.clear();
    }

    // The kernel part of a report's services: jobs at the test bank.
    void Install(OnlineBerichtKernel& k)
    {
        k.kernelReset = [this](bool) {
            resets += 1;
            FreeJobs();
            return 0;
        };
        k.kernelExecute = [this](int16_t) {
            ++executions;
            busyDuringRun = gHBCIOperationRunning;
            for (CHBCIJob* job : fQueue) {
                if (!job->Prepare())
                    return int32_t{-32000};
                job->PrepareDialogInitNachricht();
                job->SignAll();
                CHBCIDialogController controller({job});
                controller.Run();
                job->ReportAuftragsStatus(0);
            }
            return int32_t{0};
        };
        k.mapError = [](int32_t code) { return code; };
        k.jobCreate = [this](int32_t version, const unsigned char* address) -> CHBCIJob* {
            fJobs.push_back(std::make_unique<CHBCIAnonymJob>(version, CStr255_AC(PascalText(address).c_str())));
            return fJobs.back().get();
        };
        k.jobAddUser = [this](CHBCIJob* job, int32_t country, const unsigned char* bank, const unsigned char* user,
                              const unsigned char*, int16_t, bool) {
            users.push_back(PascalText(bank) + " " + PascalText(user));
            static_cast<CHBCIAnonymJob*>(job)->SetAnonymUser(country, CKreditinstitutsCode(PascalText(bank).c_str()),
                                                             10);
            return int32_t{0};
        };
        k.jobQueue = [this](CHBCIJob* job) {
            fQueue.push_back(job);
            return int32_t{0};
        };
    }

    CHBCIJob* FindJob(int32_t refCon) const
    {
        for (const auto& job : fJobs)
            if (job->FindAuftragsSegment(KernelRefCon(refCon), true, 1) != nullptr)
                return job.get();
        return nullptr;
    }

    std::vector<std::string> users;
    int executions = 0;
    int resets = 0;
    bool busyDuringRun = false;

private:
    void FreeJobs()
    {
        fQueue.clear();
        fJobs.clear();
    }

    testfiles::TempFolder fConfig;
    std::string fOldConfig;
    std::optional<hbcitest::ZentavoKernelScope> fKernel;
    HBCIDialogFactory fPreviousFactory = nullptr;
    std::set<std::string> fBanks;
    std::vector<std::unique_ptr<CHBCIAnonymJob>> fJobs;
    std::vector<CHBCIJob*> fQueue;
};

// One anonymous dialog at the bank `bankCode`: opening, the one order
// message, the end; the order step is the caller's to fill.
inline testbank::Step& OneDialog(testbank::Script& script, const std::string& bankCode,
                                 const std::vector<std::string>& orders)
{
    script.AddAnonymousInit("init", bankCode).GiveDialogId("D1");
    testbank::Step& orderStep = script.Add("orders").Segments(orders).MessageNumber(2);
    script.AddDialogEnd("end", 3);
    return orderStep;
}

} // namespace onlinereporttest
