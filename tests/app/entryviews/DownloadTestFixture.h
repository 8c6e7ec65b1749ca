// What the merge and adoption tests share: a file database with the
// currencies, a list of downloaded bookings made in the test, a scripted
// user answering the reconciliation's dialogs and alerts, and the
// release of the shared matching instance the commands make.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "PythonScripts.h"
#include "UDownloadKontoeintragKartei.h"
#include "UKontoabgleich.h"
#include "UEntityView.h"
#include "UKontoeintrag.h"
#include "UKontoeintragListen.h"
#include "UMultiMergeCommand.h"

namespace downloadtest {

// Every record of every member of the file, as Python's sqlite3 reads it:
// "member hex" per line, in member and image order.
inline std::string StoredRecords(const std::string& path) {
    return RunPythonScript(R"PY(
import sqlite3, sys
db = sqlite3.connect('file:' + sys.stdin.read().strip() + '?mode=ro', uri=True)
# The id counters are left out: ids are never drawn twice, so an undone
# merge leaves the counter of the split entry it made moved on.
names = [n for (n,) in db.execute("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'd:%' "
                                  "AND name != 'd:Counters' ORDER BY name")]
# A record written back by an undo gets a new place in its member: the
# records are compared as a set.
for name in names:
    for image in sorted(image.hex() for (image,) in db.execute('SELECT image FROM "%s"' % name)):
        print(name, image)
)PY",
                           path);
}

inline bool HasPythonSqlite() { return PythonHasModule("sqlite3"); }

// Where two dumps differ: per differing line its member, and the first
// differing byte offsets (at most 8).
inline std::string Difference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string l, r, out;
    int line = 0;
    while (true) {
        const bool more = static_cast<bool>(std::getline(x, l));
        const bool more2 = static_cast<bool>(std::getline(y, r));
        if (!more && !more2)
            break;
        ++line;
        if (l == r)
            continue;
        out += "line " + std::to_string(line) + " " + l.substr(0, 12) + "/" + r.substr(0, 12) + ":";
        int shown = 0;
        for (size_t i = 12; i < std::min(l.size(), r.size()) && shown < 8; i += 2)
            if (l.compare(i, 2, r, i, 2) != 0) {
                out += " " + std::to_string((i - 12) / 2) + "(" + l.substr(i, 2) + "/" + r.substr(i, 2) + ")";
                ++shown;
            }
        if (l.size() != r.size())
            out += " sizes " + std::to_string(l.size()) + "/" + std::to_string(r.size());
        out += "\n";
    }
    return out;
}

// The account's stored entries (collectors' members aside), one use each
// for the caller.
inline std::vector<TKontoeintrag*> StoredEntries(int32_t account) {
    std::vector<TKontoeintrag*> out;
    auto* range = new TSubRangeKontoeintragKartei();
    range->InitSubRangeKontoeintragKartei(kKontobuchEintragType, kKontoeintragKeyKontoSammlerDatum, 12);
    std::vector<uint8_t> low(kKontoeintragRecordLength, 0), high(kKontoeintragRecordLength, 0);
    MakeKontoSammlerDatumKey(low.data(), account, 0, 0, 0);
    MakeKontoSammlerDatumKey(high.data(), account, 0, 0x7FFFFFFF, 0);
    range->SetBereich(low.data(), high.data());
    range->EachEintrag(
        [](TEntity* entity, void* context) {
            if (auto* e = dynamic_cast<TKontoeintrag*>(entity)) {
                e->Retain();
                static_cast<std::vector<TKontoeintrag*>*>(context)->push_back(e);
            }
        },
        &out);
    range->Free();
    return out;
}
inline void ReleaseEntries(std::vector<TKontoeintrag*>& entries) {
    for (TKontoeintrag* e : entries)
        if (e)
            ReleaseEntity(e);
    entries.clear();
}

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
