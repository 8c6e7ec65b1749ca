// Scaffolding of the SEPA-file run tests: a whole kernel opened in a folder
// of its own, a host that records what the run tells it and answers the
// account, reference, save-dialog and cancel questions, and the orders the
// tests queue through the kernel's own entries.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIJob.h"
#include "HBCICryptSettings.h"
#include "HBCIFakeHost.h"
#include "HBCISepaFileEntries.h"
#include "KernelFolderTestSupport.h"
#include "TestFiles.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCIKernel.h"
#include "UHBCISepaAuftrag.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaSammelTerminUebLast.h"
#include "UHBCISepaSammelUebLast.h"
#include "UHBCIText.h"
#include "USepaFileJob.h"
#include "USepaFileNachricht.h"
#include "ZentavoKernelTestSupport.h"

namespace sepafilerun {

inline std::string SharedData()
{
    return std::string(ZENTAVO_SHARED_DATA_DIR);
}

inline bool HaveSchemas()
{
    return std::ifstream(SharedData() + "/xsd/pain.001.001.03.xsd").good() &&
           std::ifstream(SharedData() + "/xsd/pain.008.001.02.xsd").good();
}

constexpr int32_t Packed(int year, int month, int day)
{
    return (year << 16) | (month << 8) | day;
}

inline std::string Short(const unsigned char* text)
{
    return std::string(reinterpret_cast<const char*>(text) + 1, text[0]);
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the ".xml" files in `folder`, sorted.
inline std::vector<std::string> XmlFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".xml")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The permission bits of the file at `path`; 0 when there is none. A pain
// file holds IBANs and names: only its owner may read it.
inline unsigned FileMode(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<unsigned>(status.st_mode & 07777) : 0u;
}

constexpr const char* kOwnKonto = "0000202051";
constexpr const char* kOwnBank = "12030000";
constexpr const char* kOwnIBAN = "DE02120300000000202051";
constexpr const char* kOwnBIC = "BYLADEM1001";
constexpr const char* kCreditorID = "DE98ZZZ09999999999";
constexpr int32_t kGermany = 280;

struct Payment {
    std::string iban, bic, name, purpose, mandate, amountText;
    double amount;
};

// The n-th payment (1-based) of a small table of real German test IBANs.
inline Payment PaymentNumber(int n)
{
    static const char* const kAccounts[][3] = {
        {"DE02100100109307118603", "PBNKDEFFXXX", "Max Muster"},
        {"DE02300209000106531065", "CMCIDEDD", "Hans Meier"},
        {"DE02500105170137075030", "INGDDEFFXXX", "Anna Schmidt"},
        {"DE02100500000054540402", "BELADEBEXXX", "Eva Berg"},
    };
    const auto& account = kAccounts[(n - 1) % 4];
    Payment p;
    p.iban = account[0];
    p.bic = account[1];
    p.name = account[2];
    p.purpose = "Rechnung " + std::to_string(4700 + n);
    p.mandate = "M-" + std::to_string(n);
    p.amount = 10 * n + 0.25;
    std::ostringstream text;
    text << 10 * n << ".25";
    p.amountText = text.str();
    return p;
}

enum class OrderKind {
    kTransfer,
    kCoreDebit,
    kB2BDebit,
    kDatedTransfer,
    kDatedCor1Debit,
    kCollectiveTransfer,
    kDatedCollectiveTransfer,
};

inline bool IsDebit(OrderKind kind)
{
    return kind == OrderKind::kCoreDebit || kind == OrderKind::kB2BDebit || kind == OrderKind::kDatedCor1Debit;
}

inline const unsigned char* P(const CStr255_AC& text)
{
    return text.Pascal();
}

// Adds one order of `kind` through the kernel's entry for it.
inline int32_t AddOrder(CHBCIJob* job, OrderKind kind, void* ref, const Payment& p, int32_t date = 0)
{
    const CStr255_AC konto(kOwnKonto), none(""), own("Erika Mustermann"), iban(p.iban), bic(p.bic), name(p.name),
        eur("EUR"), purpose(p.purpose), e2e("E2E-" + p.mandate), mandate(p.mandate), creditor(kCreditorID);
    const int32_t mandateDate = Packed(2025, 3, 1);
    switch (kind) {
    case OrderKind::kTransfer:
        return HBCIAddSepaEinzelUeberweisung(job, ref, P(konto), kGermany, kOwnBank, P(none), P(own), P(iban), P(bic),
                                             P(name), p.amount, P(eur), P(purpose), P(e2e), P(none));
    case OrderKind::kCoreDebit:
        return HBCIAddSepaEinzelLastschrift(job, ref, P(konto), kGermany, kOwnBank, P(none), P(own), P(iban), P(bic),
                                            P(name), p.amount, P(eur), P(purpose), P(e2e), P(none), P(mandate),
                                            mandateDate, 1, P(creditor), P(none), P(none), P(none));
    case OrderKind::kB2BDebit:
        return HBCIAddSepaEinzelFirmenLastschrift(job, ref, P(konto), kGermany, kOwnBank, P(none), P(own), P(iban),
                                                  P(bic), P(name), p.amount, P(eur), P(purpose), P(e2e), P(none),
                                                  P(mandate), mandateDate, 1, P(creditor), P(none), P(none),
                                                  P(none));
    case OrderKind::kDatedTransfer:
        return HBCIAddSepaTerminUeberweisung(job, ref, P(konto), kGermany, kOwnBank, P(none), P(own), P(iban), P(bic),
                                             P(name), p.amount, P(eur), P(purpose), P(e2e), P(none), date);
    case OrderKind::kDatedCor1Debit:
        return HBCIAddSepaTerminCor1Lastschrift(job, ref, P(konto), kGermany, kOwnBank, P(none), P(own), P(iban),
                                                P(bic), P(name), p.amount, P(eur), P(purpose), P(e2e), P(none), date,
                                                P(mandate), mandateDate, 1, P(creditor), P(none), P(none), P(none));
    case OrderKind::kCollectiveTransfer:
        return HBCIAddSepaSammelUeberweisung(job, ref, P(konto), kGermany, kOwnBank, P(none), P(own), P(iban), P(bic),
                                             P(name), p.amount, P(eur), P(purpose), P(e2e), P(none), 3);
    case OrderKind::kDatedCollectiveTransfer:
        return HBCIAddSepaTerminSammelUeberweisung(job, ref, P(konto), kGermany, kOwnBank, P(none), P(own), P(iban),
                                                   P(bic), P(name), p.amount, P(eur), P(purpose), P(e2e), P(none),
                                                   date, 3);
    }
    return -1;
}

// Makes the payee's IBAN of a single order one that no pain document
// accepts.
inline void BreakPayeeIBAN(CHBCIAuftragsSegment& order)
{
    auto* data = dynamic_cast<CHBCISepaData*>(&order);
    ASSERT_NE(data, nullptr);
    data->GetSepaAuftragAt(1)->fIBAN.SetValue(CStr255_AC("kein IBAN"));
}

struct PutAnswer {
    std::string path;
    bool replace = false;
    int32_t result = 0;
};

// Records what the run tells the host and answers its questions.
struct RecordingHost : FakeHBCIHost {
    std::vector<std::string> statusLines;
    int writingLines = 0;
    // orderID -> the statuses reported, in order.
    std::map<int32_t, std::vector<int32_t>> statuses;
    // Codes of the return messages the bank's answers carried.
    std::vector<int32_t> bankCodes;
    std::vector<std::string> proposals;
    std::vector<int16_t> purposes;
    std::vector<PutAnswer> putAnswers;
    // Asked when the list above is used up; none: refuse with -128.
    std::function<PutAnswer(int index)> putAnswerFor;
    // The host cancels once the writing status line was shown this often
    // (0: never).
    int cancelFromWritingLine = 0;

    int32_t Message(const HBCIMessageRequest& q) override
    {
        statusLines.emplace_back(q.text.View());
        if (q.text == GetHBCIText(SepaFileText::kGroup, SepaFileText::kWriting))
            ++writingLines;
        return 0;
    }
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& q) override
    {
        if (q.fromBank)
            bankCodes.push_back(q.code);
        return 0;
    }
    int32_t ReportStatus(const HBCIReportStatusRequest& q) override
    {
        statuses[q.orderID].push_back(q.executionStatus);
        return 0;
    }
    HBCICancelAnswer CheckCancel() override
    {
        HBCICancelAnswer answer;
        answer.cancel = cancelFromWritingLine != 0 && writingLines >= cancelFromWritingLine;
        return answer;
    }
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetInternationaleKontoverbindung) {
            Set(r.kontoverbindung.konto.iban, kOwnIBAN);
            Set(r.kontoverbindung.konto.bic, kOwnBIC);
            return 0;
        }
        if (r.kind == kHBCICallbackGetReferenzNummer) {
            Set(r.referenzNummer.referenzNummer, "REF-" + std::to_string(++fReferences));
            return 0;
        }
        if (r.kind == kHBCICallbackPutFile) {
            proposals.emplace_back(r.file.proposal != nullptr ? r.file.proposal : "");
            purposes.push_back(r.file.purpose);
            const int index = static_cast<int>(proposals.size()) - 1;
            PutAnswer answer;
            if (index < static_cast<int>(putAnswers.size()))
                answer = putAnswers[static_cast<std::size_t>(index)];
            else if (putAnswerFor)
                answer = putAnswerFor(index);
            else
                answer.result = -128;
            if (answer.result == 0) {
                if (!PutHBCIFilePath(r.file, answer.path))
                    return 704;
                r.file.fileExists = answer.replace ? 1 : 0;
            }
            return answer.result;
        }
        return 0;
    }
    template <std::size_t N>
    static void Set(uint8_t (&target)[N], const std::string& text)
    {
        target[0] = static_cast<uint8_t>(text.size());
        std::copy(text.begin(), text.end(), target + 1);
    }

private:
    int fReferences = 0;
};

// A whole kernel, opened in a temporary folder, with the recording host.
class SepaFileRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        fOldConfig = HBCICryptGetConfigurationFolder();
        HBCICryptSetConfigurationFolder(fConfig.File("kernel"));
        fKernel.emplace(hbcitest::AppWithErrorLog());
        ASSERT_EQ(hbcitest::OpenKernelInFolder(fConfig.Path()), 0);
        fOpened = true;
        fPrevious = FakeHBCIHost::Install(&fHost);
    }
    void TearDown() override
    {
        if (fOpened)
            HBCIKernelClose();
        FakeHBCIHost::Install(fPrevious);
        fKernel.reset();
        HBCICryptSetConfigurationFolder(fOldConfig);
    }

    static int32_t AddAccess(CHBCIJob* job, const std::string& konto)
    {
        const CStr255_AC bank(kOwnBank), user(konto);
        return HBCIJobAddUser(job, kGermany, bank.Pascal(), user.Pascal(), user.Pascal(), kSepaFileProcedure, true);
    }
    // A job that writes into `folder`, with its SEPA-file access.
    CHBCIJob* NewFolderJob(const std::string& folder, const std::string& konto = kOwnKonto)
    {
        CHBCIJob* job = HBCINewSepaFileJobWithPath(folder.c_str());
        EXPECT_NE(job, nullptr);
        EXPECT_EQ(AddAccess(job, konto), 0);
        return job;
    }
    // Queues the jobs and executes them in `mode`; the result of the run.
    // The run's last reset deletes the jobs: `beforeReset` still sees them.
    static int32_t Execute(const std::vector<CHBCIJob*>& jobs, int16_t mode = 0,
                           const std::function<void()>& beforeReset = {})
    {
        EXPECT_EQ(HBCIKernelReset(false), 0);
        for (CHBCIJob* job : jobs)
            EXPECT_EQ(HBCIJobQueue(job), 0);
        const int32_t result = HBCIKernelExecute(mode);
        if (beforeReset)
            beforeReset();
        HBCIKernelReset(true);
        return result;
    }
    // The last execution status reported for the order with that
    // reference; -1 when none was.
    int32_t FinalStatus(void* ref) const
    {
        const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(ref));
        const auto found = fHost.statuses.find(id);
        return found == fHost.statuses.end() || found->second.empty() ? -1 : found->second.back();
    }

    testfiles::TempFolder fConfig;
    testfiles::TempFolder fOut;
    RecordingHost fHost;
    int fRef[64] = {};

private:
    std::string fOldConfig;
    std::optional<hbcitest::ZentavoKernelScope> fKernel;
    bool fOpened = false;
    FakeHBCIHost* fPrevious = nullptr;
};

} // namespace sepafilerun
