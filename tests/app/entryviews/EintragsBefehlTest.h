// What the entry command tests share: the download fixture's file database
// and list, a list view selecting rows of that list, stored pending entries
// of an own account, and a scripted user answering the commands' alerts and
// dialogs, who keeps what was shown.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DownloadTestFixture.h"
#include "UEigenkonto.h"
#include "UEntityView.h"
#include "UFailure.h"
#include "UKontoeintrag.h"
#include "UMarkAsCommand.h"
#include "ui/Events.h"
#include "ui/Views.h"

namespace eintragsbefehltest {

// The scripted user: alerts answer from a queue (1 when it runs out),
// dialogs take the values a test puts in and confirm unless told not to.
struct Benutzer {
    std::vector<std::pair<int16_t, std::array<std::string, 4>>> alerts;
    std::deque<int16_t> answers;
    int32_t progressOpened = 0;
    int32_t progressSteps = 0;
    int32_t progressClosed = 0;
    std::vector<BuchungsAngaben> bookingShown;
    bool confirmBooking = true;
    std::vector<SaldoAngaben> balanceShown;
    bool confirmBalance = true;
    // The 'DMbt' value the user types; unset: leaves the shown one.
    double typedNewBalance = 0;
    bool typeNewBalance = false;
    DMYLong typedBalanceDate = 0;
    std::vector<bool> bankAsked;
    bool answerAtBank = true;
    bool useStoredIDs = false;
    bool confirmBank = true;
    KategorieAngaben category;
    bool confirmCategory = true;
    std::vector<int16_t> AlertIDs() const {
        std::vector<int16_t> ids;
        for (const auto& [id, texts] : alerts)
            ids.push_back(id);
        return ids;
    }
};

inline Benutzer*& AktuellerBenutzer() {
    static Benutzer* user = nullptr;
    return user;
}

inline EintragsBefehlsFragen SkriptFragen() {
    EintragsBefehlsFragen f;
    f.alert = [](int16_t id, TWindow*, const std::array<std::string, 4>& texts) -> int16_t {
        Benutzer& u = *AktuellerBenutzer();
        u.alerts.emplace_back(id, texts);
        if (u.answers.empty())
            return 1;
        const int16_t answer = u.answers.front();
        u.answers.pop_front();
        return answer;
    };
    f.booking = [](BuchungsAngaben& values, TWindow*) {
        Benutzer& u = *AktuellerBenutzer();
        u.bookingShown.push_back(values);
        return u.confirmBooking;
    };
    f.balance = [](SaldoAngaben& values, TWindow*) {
        Benutzer& u = *AktuellerBenutzer();
        u.balanceShown.push_back(values);
        if (u.typeNewBalance)
            values.newBalance = u.typedNewBalance;
        if (u.typedBalanceDate != 0)
            values.balanceDate = u.typedBalanceDate;
        return u.confirmBalance;
    };
    f.deleteAtBank = [](bool& atBank, bool& storedIDs, TWindow*) {
        Benutzer& u = *AktuellerBenutzer();
        u.bankAsked.push_back(atBank);
        atBank = u.answerAtBank;
        storedIDs = u.useStoredIDs;
        return u.confirmBank;
    };
    f.category = [](KategorieAngaben& values, TWindow*) {
        Benutzer& u = *AktuellerBenutzer();
        values = u.category;
        return u.confirmCategory;
    };
    f.openProgress = [](const std::string&, int32_t) -> void* {
        ++AktuellerBenutzer()->progressOpened;
        return AktuellerBenutzer();
    };
    f.advanceProgress = [](void*) { ++AktuellerBenutzer()->progressSteps; };
    f.closeProgress = [](void*) { ++AktuellerBenutzer()->progressClosed; };
    return f;
}

inline constexpr DMYLong kHeute = downloadtest::kTag; // a Wednesday

class EintragsBefehlFixture : public downloadtest::DownloadFixture {
public:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ui::InitEventCore();
        ui::InitApplication();
    }
    void SetUp() override {
        DownloadFixture::SetUp();
        if (IsSkipped())
            return;
        AktuellerBenutzer() = &fBenutzer;
        fVorher = SetEintragsBefehlsFragen(SkriptFragen());
        fAccount = new TEigenkonto();
        fAccount->IEigenkonto(0, nullptr);
        fAccount->PrepareNew();
        fAccount->SetBezeichnung("Girokonto");
        fAccount->Save(nullptr, 0);
    }
    void TearDown() override {
        if (fListView) {
            fListView->fEntityList = nullptr;
            fListView->Free();
        }
        fListView = nullptr;
        if (AktuellerBenutzer() == &fBenutzer) {
            SetEintragsBefehlsFragen(fVorher);
            AktuellerBenutzer() = nullptr;
        }
        if (fAccount)
            ReleaseEntity(fAccount);
        fAccount = nullptr;
        DownloadFixture::TearDown();
    }
    // A stored pending entry of the account, in the list unless told not
    // to; the test keeps one use.
    TKontoeintrag* Pending(int32_t id, int16_t kind, int64_t cents, DMYLong date = kHeute, bool inList = true) {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, id, kind);
        entry->PrepareNew();
        entry->SetID(id);
        entry->SetEigenkontoID(fAccount->GetID());
        entry->SetBetragInWaehrung(kWaehrungEUR, static_cast<double>(cents));
        entry->fErfassungsdatum = date;
        entry->fBuchungsdatum = date;
        entry->fKontobuchDatum = date;
        entry->fAusfuehrungsdatum = date;
        entry->Save(nullptr, 0);
        if (inList)
            fDownloads->AddEntry(entry);
        fHeld.push_back(entry);
        return entry;
    }
    // A list view over the list with the given rows selected (all: 0).
    TEntityTextGridView* Select(std::vector<int16_t> rows) {
        if (!fListView) {
            fListView = downloadtest::NewListViewOver(fDownloads);
        }
        if (rows.empty())
            for (int16_t row = 1; row <= fDownloads->GetSize(); ++row)
                rows.push_back(row);
        for (int16_t row : rows)
            fListView->SelectRow(row, true, false, false);
        return fListView;
    }
    // The row of an entry in the list (sorted as the list sorts).
    int16_t RowOf(TKontoeintrag* entry) { return static_cast<int16_t>(fDownloads->IdentityIndexOf(entry)); }
    // Runs the command; a failure fails the test with its codes.
    static void Run(TCommand* command) {
        try {
            command->DoIt();
        } catch (...) {
            const TMAException failure = CaughtFailure(std::current_exception());
            ADD_FAILURE() << "failed with " << failure.error << "/" << failure.message;
        }
    }
    // The ids of the stored pending entries ('KNTA'), as the store has them.
    std::set<int32_t> StoredIDs() {
        std::set<int32_t> ids;
        for (const std::string& row : fDatabase->Rows("Kontobuch", 2, 4)) {
            const uint32_t v = static_cast<uint32_t>(std::stoul(row, nullptr, 16));
            // Little-endian bytes read as one hexadecimal number.
            ids.insert(static_cast<int32_t>(((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) |
                                            (v >> 24)));
        }
        return ids;
    }

    Benutzer fBenutzer;
    EintragsBefehlsFragen fVorher;
    TEigenkonto* fAccount = nullptr;
    TEntityTextGridView* fListView = nullptr;
};

} // namespace eintragsbefehltest
