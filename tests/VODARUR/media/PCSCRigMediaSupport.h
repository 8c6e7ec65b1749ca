// What the card-media tests against the smart-card daemon share: a host that
// names the rig's first reader when asked for a card, and the wait until the
// reader registry sees the card a test card process put in.
#pragma once

#include <algorithm>
#include <chrono>
#include <iostream>
#include <span>
#include <thread>

#include "../cards/DDVCardReader.h"
#include "../cards/PCSCRigSupport.h"
#include "KernelEntry.h"
#include "UHBCISCReaderHandler.h"

// Answers the reader choice with the rig's first reader.
class RigHost : public PINHost {
public:
    int32_t Other(HBCICallbackRecord& r) override
    {
        if (r.kind == kHBCICallbackGetChipCard) {
            if (++readerQuestions > readersToName)
                return 400;
            const CStr255_AC name(kReader0);
            std::copy(name.Pascal(), name.Pascal() + name.Length() + 1, r.chipCard.chosenReader);
            return 0;
        }
        return PINHost::Other(r);
    }
    int readerQuestions = 0;
    int readersToName = 1;
};

// The daemon reports the card a moment after the card process started; the
// registry is asked until it sees it (a bounded wait, no timing).
inline bool RigCardSeen(CHBCISCReaderHandler& handler)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        handler.RefreshReaders(false);
        if (CodeOf([&] { handler.GetReaderCard(CStr255_AC(kReader0)); }) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// After a card was taken out or put in, the reader's events are handled
// as the program's poll handles them until the reader reports the change
// (a bounded wait): with a card, that it holds the card it detected;
// without, that it holds none.
inline bool RigReaderHoldsCard(CHBCISCReaderHandler& handler, bool card)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        handler.RefreshReaders(false);
        const int32_t code = CodeOf([&] {
            CHBCISCReader& reader = handler.GetReader(CStr255_AC(kReader0));
            bool handled = false;
            reader.ProcessAsyncEvents(0xFFFF, handled);
            if (reader.IsCardPresent() != card || reader.HasCard() != card)
                THROW_AC_ERROR(100);
        });
        if (code == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A detection that ran while the test card process was still starting may
// have missed an application of the card; the card is then detected again
// (a bounded number of times).
inline bool RigCardHasApplication(CHBCISCReaderHandler& handler, std::span<const uint8_t> aid)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int32_t code = CodeOf([&] {
            if (handler.GetReaderCard(CStr255_AC(kReader0)).GetApplication(MakeAIDName(aid)) == nullptr)
                THROW_AC_ERROR(100);
        });
        if (code == 0)
            return true;
        std::cerr << "the card was detected without the application (" << code << "); detecting it again\n";
        CodeOf([&] { handler.GetReader(CStr255_AC(kReader0)).DetectCard(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
