// Shared scaffolding of the answer-message tests: a recording host, an order
// and an answer segment that stand in for the job subsystems' segments, a
// medium for the dialog's security expectations, and wire builders that wrap
// body segments into a complete plain message with the right size.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "HBCIFakeHost.h"
#include "CHBCIElement.h"
#include "CHBCIJob.h"
#include "CHBCISegment.h"
#include "CHBCISignature.h"
#include "CHBCIUser.h"
#include "HBCIKernelWiring.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"

namespace answer_test {

struct Recorded {
    std::vector<HBCIRueckmeldungRequest> rueckmeldungen;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> bankMessages;
    // What the host was told of its orders, in order.
    std::vector<HBCIReportStatusRequest> statuses;
};

class RecordingHost : public FakeHBCIHost {
public:
    int32_t Rueckmeldung(const HBCIRueckmeldungRequest& request) override
    {
        rec.rueckmeldungen.push_back(request);
        return 0;
    }
    int32_t Message(const HBCIMessageRequest& request) override
    {
        rec.messages.emplace_back(request.text.View());
        return 0;
    }
    int32_t BankMessage(const HBCIBankMessageRequest& request) override
    {
        rec.bankMessages.emplace_back(std::string(request.subject.View()),
                                      request.text);
        return 0;
    }
    int32_t ReportStatus(const HBCIReportStatusRequest& request) override
    {
        rec.statuses.push_back(request);
        return 0;
    }

    // The codes reported as coming from the bank, in order.
    std::vector<int32_t> BankCodes() const
    {
        std::vector<int32_t> codes;
        for (const auto& r : rec.rueckmeldungen)
            if (r.fromBank)
                codes.push_back(r.code);
        return codes;
    }

    Recorded rec;
};

// A continuable order (a statement query, say) that may stand for a
// collective order's single item named `itemName` in 3210/3220 parameters.
class TestOrder : public CHBCIAufsetzSegment {
public:
    TestOrder(const char* code, CHBCIElement* parent, const char* itemName = "")
        : CHBCIAufsetzSegment(parent, HBCISyntax::kSegmentEnd, 0, code, 1, 0), fItemName(itemName)
    {
        AddAufsetzElements();
    }
    TestOrder(const TestOrder& other) : CHBCIAufsetzSegment(other), fItemName(other.fItemName)
    {
        AddAufsetzElements();
    }
    CHBCISegment* Clone() const override { return new TestOrder(*this); }
    void Accept(CHBCIAuftragsSegmentVisitor&) override {}
    bool IsEinzelPostenInSammlerForRueckmeldungsParameter(const CStr255_AC& parameter) const override
    {
        return !fItemName.empty() && parameter.View() == fItemName;
    }

private:
    std::string fItemName;
};

// An answer segment whose content is not looked at: reads its head and skips
// the rest. It can ask for an acknowledgement and counts its deliveries.
class TestAnswer : public CHBCIAntwortSegment {
public:
    TestAnswer(const char* code, int32_t version, CHBCIElement* parent)
        : CHBCIAntwortSegment(parent, HBCISyntax::kSegmentEnd, 1, code, version, 0)
    {
    }
    TestAnswer(const TestAnswer&) = default;
    CHBCISegment* Clone() const override { return new TestAnswer(*this); }
    void Read(CRandomAccessStream_AC& stream) override
    {
        fHeader.Read(stream);
        SkipRestOfElement(HBCISyntax::kSegmentEnd, stream);
    }
    bool NeedsAcknowledgement() const override { return GetSegmentCode().View() == "HIQTG"; }
    CHBCIAuftragsSegment* CreateFollowUpSegment() override
    {
        return GetSegmentCode().View() == "HIQTG" ? new TestOrder("HKQTG", nullptr) : nullptr;
    }
    void Finish(CHBCIJob* job) override
    {
        ++finished;
        finishedWith = job;
    }

    int finished = 0;
    CHBCIJob* finishedWith = nullptr;
};

// Registers TestAnswer for a code and segment version under every HBCI
// version. The registry keeps the code pointer, so codes are interned here.
// A code and version the registry knows already keep their registration.
void RegisterTestAnswer(const std::string& code, int32_t segmentVersion);
// Registers a segment for the duration of the test (as RegisterSegment).
void RegisterTestSegment(const char* code, int32_t segmentVersion, HBCISegmentFactory factory);
// Takes every registration made through the two functions above out of the
// process-wide registry again, so that other tests find it as it was.
void RemoveTestRegistrations();

// A medium that holds the bank's keys, checks every signature as valid and
// "decrypts" by copying.
class TestMedium : public CHBCIInternSicherheitsMedium, public CHBCINachrichtenMedium {
public:
    CStr255_AC GetKundenSystemID() override { return CStr255_AC("SYSID"); }
    bool CheckSignatur(CHBCISignature&, CRandomAccessStream_AC&, int32_t, int32_t) override { return true; }
    void FillSignaturKopf(CHBCISignatureHeader&, CHBCIUser&, int32_t) override {}
    void CompleteSignaturKopf(CHBCISignatureHeader&, int32_t, const HBCIKopfZertifikat&) override {}
    void FillVerschluesselungsKopf(CHBCISegment&) override {}
    void CompleteVerschluesselungsKopf(CHBCISegment&, int32_t, const HBCIKopfZertifikat&) override {}
    void EncryptNachricht(CHBCISegment&, std::span<CRandomAccessStream_AC* const>,
                          CRandomAccessStream_AC&) override
    {
    }
    void DecryptNachricht(CHBCISegment&, CRandomAccessStream_AC&, CRandomAccessStream_AC&) override {}
    bool HasBankChiffrierSchluesselDaten() override { return hasBankKeys; }
    void DiscardSignature(CHBCISignature&) override { ++discarded; }

    bool hasBankKeys = true;
    int discarded = 0;
};

class TestUser : public CHBCIUser {
public:
    TestUser(uint16_t procedure, CHBCIInternSicherheitsMedium* medium)
        : CHBCIUser(280, CKreditinstitutsCode("12030000"), CStr255_AC("kunde"), CStr255_AC(), procedure),
          fTestMedium(medium)
    {
    }
    CHBCIInternSicherheitsMedium* GetSicherheitsMedium() const override { return fTestMedium.Get(); }

private:
    CRefCountingPtr_AC<CHBCIInternSicherheitsMedium> fTestMedium;
};

// A job that may leave its messages unencrypted (as a dialog before the
// bank's keys are known does).
class TestJob : public CHBCIAuftragsJob {
public:
    TestJob(bool encrypt) : CHBCIAuftragsJob(300), fEncrypt(encrypt) {}
    bool MustEncrypt(const CHBCINachricht& message) const override
    {
        return fEncrypt && CHBCIAuftragsJob::MustEncrypt(message);
    }

private:
    bool fEncrypt;
};

// An answer that keeps what it handed to the host: the host callback itself
// marks some codes tolerated on its own, so the answer's decision is only
// seen here.
class RecordingAnswer : public CHBCIAntwortNachricht {
public:
    using CHBCIAntwortNachricht::CHBCIAntwortNachricht;
    int32_t ReportRueckmeldung(HBCIRueckmeldungArt art, int32_t code, const CStr255_AC& text,
                               const CStr255_AC& fieldName, const CStr255_AC& elementText,
                               const CStr255_AC& parameters) override
    {
        reported.push_back({code, art.tolerated});
        return CHBCIAntwortNachricht::ReportRueckmeldung(art, code, text, fieldName, elementText, parameters);
    }

    struct Reported {
        int32_t code;
        bool tolerated;
    };
    std::vector<Reported> reported;
};

class TestOrderMessage : public CHBCIAuftragsNachricht {
public:
    using CHBCIAuftragsNachricht::CHBCIAuftragsNachricht;
    CHBCIAntwortNachricht* NewAntwortNachricht() override
    {
        return new RecordingAnswer(GetHBCIVersion(), GetParent(), this);
    }
};

// "HNHBK...'" + body + "HNHBS...'" with the size element filled in. The
// dialog id "0" matches an order message that has none yet.
std::string WrapMessage(const std::string& body, int32_t endNumber, int32_t hbciVersion = 300);

// Starts the kernel's wiring with the recording host, adds the segment
// registrations the tests read with, and stops the wiring afterwards.
class AnswerTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A job for `procedure` (0: no bank access) with an order message in
    // state "written" holding `orders` (numbered from 2 on, as in an
    // unsigned message).
    void MakeOrderMessage(std::vector<CHBCISegment*> orders, uint16_t procedure = 0, bool encrypt = true);
    // The order message's answer, read from `wire`. Read failures pass.
    CHBCIAntwortNachricht& ReadAnswer(const std::string& wire);

    RecordingHost host;
    std::unique_ptr<TestJob> job;
    std::unique_ptr<CHBCIAuftragsNachricht> order;
    CRefCountingPtr_AC<TestMedium> medium;

private:
};

} // namespace answer_test
