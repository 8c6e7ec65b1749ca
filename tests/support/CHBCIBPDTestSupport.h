// Shared scaffolding of the bank parameter data tests: parameter segments
// that stand in for the job units' segments, and a host that records what
// the store tells the user.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCICallback.h"
#include "HBCIFakeHost.h"
#include "UHBCIText.h"
#include "CHBCISepaLastschriftWahl.h"

namespace bpd_test {

// A parameter segment with one text parameter; its status for the init
// answer can be set, standing in for the checks of a real answer message.
class TestParameter : public CHBCIBPDGeschaeftsVorfall {
public:
    TestParameter(const char* code, int32_t version, CHBCIElement* parent = nullptr)
        : CHBCIBPDGeschaeftsVorfall(parent, HBCISyntax::kSegmentEnd, 1, code, version, true, 1),
          fText(&fParameter, HBCISyntax::kGroupElementEnd, 0, 0, 35)
    {
        fParameter.AddElement(&fText);
        fMaxAuftraege.SetValue(1);
        fMinSignaturen.SetValue(1);
        fSicherheitsklasse.SetValue(0);
    }
    TestParameter(const TestParameter& other) : CHBCIBPDGeschaeftsVorfall(other), fText(other.fText), fStatus(other.fStatus)
    {
        fParameter.AddElement(&fText);
    }
    CHBCISegment* Clone() const override { return new TestParameter(*this); }
    int32_t GetInternExecutionStatus() const override { return fStatus; }

    CHBCIString fText;
    int32_t fStatus = 1;
};

// A dated SEPA debit parameter segment whose lead-time answers are set by
// the test.
class TestDebit : public CHBCIBPDGeschaeftsVorfall, public CHBCIBPDSepaTerminLastschriftQueries {
public:
    TestDebit(const char* code, int32_t version, Auftragsart art, bool core, bool cor1, bool pain)
        : CHBCIBPDGeschaeftsVorfall(nullptr, HBCISyntax::kSegmentEnd, 1, code, version, true, 0),
          fArt(art), fCORE(core), fCOR1(cor1), fPain(pain)
    {
    }
    TestDebit(const TestDebit&) = default;
    CHBCISegment* Clone() const override { return new TestDebit(*this); }
    Auftragsart GetTerminLastschriftAuftragsart() const override { return fArt; }
    bool IsLastschriftArtAllowed(int32_t art) const override
    {
        return (art == HBCISepaLastschriftArt::kCORE && fCORE) || (art == HBCISepaLastschriftArt::kCOR1 && fCOR1);
    }
    bool SupportsPain00800102() const override { return fPain; }

    Auftragsart fArt;
    bool fCORE;
    bool fCOR1;
    bool fPain;
};

// An HIBPA whose status for the init answer can be set.
class TestAllgemein : public CHBCIBPDAllgemein {
public:
    explicit TestAllgemein(int32_t status, int32_t bpdVersion = 7, std::vector<int32_t> versions = {300})
        : CHBCIBPDAllgemein(3, nullptr), fStatus(status)
    {
        fBPDVersion.SetValue(bpdVersion);
        fKreditInstitut.fCountryCode.SetValue(280);
        fKreditInstitut.fBankCode.SetValue(CStr255_AC(std::string_view("10020030")).Pascal());
        fBankName.SetValue(CStr255_AC(std::string_view("Testbank")).Pascal());
        fMaxGeschaeftsvorfallArten.SetValue(3);
        for (int32_t v : {1})
            fSprachen.GetList().AddMember(new CHBCINumber(nullptr, HBCISyntax::kGroupElementEnd, 1, 0, 3, v));
        for (int32_t v : versions)
            fHBCIVersionen.GetList().AddMember(new CHBCINumber(nullptr, HBCISyntax::kGroupElementEnd, 1, 0, 3, v));
    }
    int32_t GetInternExecutionStatus() const override { return fStatus; }
    int32_t fStatus;
};

class RecordingHost : public FakeHBCIHost {
public:
    int32_t Message(const HBCIMessageRequest& request) override
    {
        messages.emplace_back(request.text.View());
        return 0;
    }
    int32_t Alert(const HBCIAlertRequest& request) override
    {
        alerts.emplace_back(request.text.View());
        return 0;
    }
    std::vector<std::string> messages;
    std::vector<std::string> alerts;
};

// The alert text the store shows for a failure: its text with "^0"
// replaced by the failure's error text.
inline std::string StoreAlertText(int16_t textIndex, int32_t code)
{
    CStr255_AC text = GetHBCIText(HBCIBPDText::kAlertGroup, textIndex);
    ReplacePlaceholder(text.Pascal(), GetHBCIErrorText(code), "^0");
    return std::string(text.View());
}

// Installs a recording host for the scope.
class HostScope {
public:
    HostScope() : fPrevious(FakeHBCIHost::Install(&host)) {}
    ~HostScope() { FakeHBCIHost::Install(fPrevious); }
    RecordingHost host;

private:
    FakeHBCIHost* fPrevious;
};

inline CStr255_AC S(std::string_view text)
{
    return CStr255_AC(text);
}

} // namespace bpd_test
