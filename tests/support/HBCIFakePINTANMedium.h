// A PIN/TAN medium for the kernel's tests: answers what the message loop,
// the order assembly and the evaluation of an opening answer ask, and
// counts what they tell it. One-step, no TAN needed unless set.
#pragma once

#include <algorithm>
#include <string>

#include "CHBCIPINTANHelper.h"
#include "UHBCIAntwortNachricht_test_support.h"

namespace answer_test {

// Answers the PIN/TAN questions from public fields that a test sets beforehand, and keeps in other
// fields what it is told, so a test can run kernel code and then read the outcome. The two sides
// are not linked: using TANs does not lower the available count, and forgetting the PIN does not
// change whether a TAN is needed. Texts are held as copies, while the TAN segment is only pointed
// to and must outlive its use here.
class FakePINTANMedium : public TestMedium, public CHBCIPINTANHelper {
public:
    bool NeedsTAN(const CHBCINachricht&) override { return needsTAN; }
    bool NeedsTANForSegment(const CStr255_AC&, int32_t) const override { return needsTAN; }
    int32_t GetAvailableTANCount(int32_t) const override { return availableTANs; }
    // A negative count gives TANs back, but the total stops at zero: with 2 used, -3 leaves 0, not
    // -1.
    void AddUsedTANs(int32_t count) override { usedTANs = std::max(0, usedTANs + count); }
    bool IsTwoStepActive(int32_t) override { return false; }
    bool IsTANProzess1(int32_t) override { return false; }
    bool IsTANProzess2(int32_t) override { return false; }
    int32_t GetSicherheitsfunktion(int32_t) override { return 999; }
    CStr255_AC GetTANListennummer(int32_t, bool) override { return CStr255_AC(tanListennummer); }
    CStr255_AC GetTANMediumName(int32_t, bool) override { return CStr255_AC(tanMediumName); }
    CStr255_AC GetAuftragsreferenz() override { return CStr255_AC(auftragsreferenz); }
    // Null drops the remembered segment, and the recorded need is then false even if tanNeeded is
    // true; the answer is still tanNeeded as passed.
    bool SetTANSegment(CHBCITAN2SchrittSegment* hktan, bool tanNeeded) override
    {
        currentTANSegment = hktan;
        tanSegmentNeedsTAN = hktan != nullptr && tanNeeded;
        return tanNeeded;
    }
    CHBCITAN2SchrittSegment* GetTANSegment() override { return currentTANSegment; }
    bool IsLimitedToHKTANBelow5() const override { return limitedToHKTANBelow5; }
    void SetPIN(const CSecureStr255_AC& newPIN) override
    {
        pin = std::string(newPIN.View());
        ++pinsSet;
    }
    void ForgetPIN() override
    {
        // The counter lets a test tell a forgotten PIN from one that was set to an empty text.
        pin.clear();
        ++forgotten;
    }

    void ResetKundenSystemID() override { ++systemIDResets; }
    void SetKundenSystemID(const CStr255_AC& systemID) override { kundenSystemID = std::string(systemID.View()); }
    void SetSignaturID(const CStr255_AC& id) override { signaturID = std::string(id.View()); }

    bool needsTAN = false;
    int32_t availableTANs = 100;
    int32_t usedTANs = 0;
    std::string pin = "12345";
    // Counts calls only, so it starts at 0 although a PIN is already there.
    int pinsSet = 0;
    int forgotten = 0;
    int systemIDResets = 0;
    std::string kundenSystemID;
    std::string signaturID;
    std::string tanListennummer;
    std::string tanMediumName;
    std::string auftragsreferenz;
    CHBCITAN2SchrittSegment* currentTANSegment = nullptr;
    bool tanSegmentNeedsTAN = false;
    bool limitedToHKTANBelow5 = false;
};

} // namespace answer_test
