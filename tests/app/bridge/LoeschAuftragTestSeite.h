// The delete command's side of a cancellation at the bank as the tests
// record it: the entries it hands over, whether ids are searched anew, and
// which entries it keeps and which it deletes at once; and the line the run
// writes for a code.
#pragma once

#include <string>
#include <vector>

#include "UAusfuehrungLoeschen.h"

namespace loeschtest {

class RecordedLoeschAuftrag : public KontoeintragLoeschAuftrag {
public:
    std::vector<TKontoeintrag*> BankAuftragsEintraege() override { return fRegistered; }
    bool SucheAuftragsIDs() override { return fSearch; }
    void KeepEntry(TKontoeintrag* entry) override { fKept.push_back(entry); }
    void DeleteEntryNow(TKontoeintrag* entry) override { fDeleted.push_back(entry); }

    std::vector<TKontoeintrag*> fRegistered, fKept, fDeleted;
    bool fSearch = false;
};

inline std::string ErrorTextOf(int32_t code)
{
    auto* handler = static_cast<THBCIFindDeleteAuftragsIDOutputHandler*>(
        NewObjectOfClass(&THBCIFindDeleteAuftragsIDOutputHandler::ClassRef()));
    handler->InitFindDeleteAuftragsIDOutputHandler(nullptr, false);
    const std::string text = handler->FehlerText(code);
    handler->Free();
    return text;
}

} // namespace loeschtest
