// What the merge and adoption tests share: a file database with the
// currencies, a list of downloaded bookings made in the test, a scripted
// user answering the reconciliation's dialogs and alerts, and the
// release of the shared matching instance the commands make.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoabgleich.h"
#include "UEntityView.h"
#include "UKontoeintrag.h"
#include "UMultiMergeCommand.h"

namespace downloadtest {

inline constexpr DMYLong kTag = MakeDMYLong(2024, 4, 3);

// Answers from a script (cancel when it runs out); what it was shown is
// kept.
struct ScriptedUser : MergeBenutzer {
    std::deque<int16_t> answers;
    std::vector<std::pair<int16_t, std::array<std::string, 4>>> shown;
    bool complainWhenEmpty = true;
    int16_t Next(int16_t id, const std::array<std::string, 4>& texts) {
        shown.emplace_back(id, texts);
        if (answers.empty()) {
            if (complainWhenEmpty)
                ADD_FAILURE() << "unexpected dialog " << id;
            return 2;
        }
        const int16_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    int16_t Dialog(int16_t id, const std::array<std::string, 4>& texts) override { return Next(id, texts); }
    int16_t Alert(int16_t id, const std::array<std::string, 4>& texts) override { return Next(id, texts); }
    std::vector<int16_t> ShownIDs() const {
        std::vector<int16_t> ids;
        for (const auto& [id, texts] : shown)
            ids.push_back(id);
        return ids;
    }
};

// A list view of 200 by 400 points over `list`, nothing selected, as the
// commands find the rows the user chose.
inline TEntityTextGridView* NewListViewOver(TEntityList* list)
{
    auto* view = new TEntityTextGridView();
    TextStyle style;
    RGBColor black;
    SetRGB(black, 0, 0, 0);
    SetTextStyle(style, 0, 0, 12, black);
    view->InitMultiColumnTextListView(nullptr, nullptr, VPoint{}, VPoint{200, 400}, kSizeFixed, kSizeFixed, style,
                                      static_cast<int16_t>(list->GetSize()), 0, 0, 0, false, false, 3, 100, true,
                                      false);
    view->fEntityList = list;
    return view;
}

class DownloadFixture : public entrytest::EntryCurrencyTest {
public:
    void SetUp() override {
        EntryCurrencyTest::SetUp();
        if (IsSkipped())
            return;
        SetTodayForTesting([] { return kTag; });
        SetMergeBenutzer(&fUser);
        fDownloads = new TDownloadKontoeintragKartei();
        fDownloads->InitDownloadKontoeintragKartei();
    }
    void TearDown() override {
        SetMergeBenutzer(nullptr);
        for (TKontoeintrag* entry : fHeld)
            ReleaseEntity(entry);
        fHeld.clear();
        if (fDownloads)
            fDownloads->Free();
        fDownloads = nullptr;
        ReleaseAbgleichHelper();
        EntryCurrencyTest::TearDown();
    }
    // A booked download of the kind with the signed amount, not stored, in
    // the downloads list; the test keeps one use.
    TKontoeintrag* Download(int32_t id, int16_t kind, int64_t signedCents) {
        TKontoeintrag* booking = NewKontoeintrag(kKontobuchEintragType, id, kind);
        booking->PrepareNew();
        booking->SetID(id);
        booking->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(signedCents * booking->GetVorzeichen()));
        booking->fValutaDatum = kTag;
        booking->fGebuchtDatum = kTag;
        booking->fBuchungsdatum = kTag;
        booking->fKontobuchDatum = kTag;
        booking->SetBankText("GUTSCHRIFT");
        fDownloads->AddEntry(booking);
        fHeld.push_back(booking);
        return booking;
    }

    ScriptedUser fUser;
    TDownloadKontoeintragKartei* fDownloads = nullptr;
    std::vector<TKontoeintrag*> fHeld;
};

} // namespace downloadtest
