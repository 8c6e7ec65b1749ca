// What the statement-export tests share: an own account with its entries
// stored in a database with the application's schema, a fake account book
// over those real entries with a chosen order and selection, a progress
// window that counts its steps and can cancel at a chosen one, and the
// kernel opened in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../entries/EntryTestSupport.h"
#include "ExportKernelTestSupport.h"
#include "TestFiles.h"
#include "UEigenkonto.h"
#include "UIndicator.h"
#include "UKontobuchExport.h"
#include "UKontoeintrag.h"
#include "UKontoeintragArten.h"
#include "files/FileSpecs.h"
#include "files/SafeFile.h"

namespace exporttest {

constexpr DMYLong Day(int day) { return MakeDMYLong(2024, 6, day); }

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The entries of the book in its order; `selected` marks the selected rows.
class FakeKontobuch : public ExportKontobuch {
public:
    TEigenkonto* GetEigenkonto() override { return account; }
    bool IsNewestFirst() override { return newestFirst; }
    int32_t GetSize() override { return static_cast<int32_t>(entries.size()); }
    bool HasListView() override { return hasView; }
    int32_t CountSelectedRows() override
    {
        int32_t count = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            count += IsSelected(i) ? 1 : 0;
        return count;
    }
    bool IsSelectionContiguous() override
    {
        int blocks = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            blocks += IsSelected(i) && (i == 0 || !IsSelected(i - 1)) ? 1 : 0;
        return blocks <= 1;
    }
    void EachEntry(bool selectedOnly, bool backwards, const std::function<void(TKontoeintrag&)>& visit) override
    {
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const std::size_t i = backwards ? entries.size() - 1 - n : n;
            if (!selectedOnly || IsSelected(i))
                visit(*entries[i]);
        }
    }
    bool IsSelected(std::size_t i) const { return i < selected.size() && selected[i]; }

    TEigenkonto* account = nullptr;
    std::vector<TKontoeintrag*> entries;
    std::vector<bool> selected;
    bool newestFirst = false;
    bool hasView = true;
};

// Counts the steps; cancels once `cancelAt` steps were made (0: never).
class CountingProgress : public TIndicatorEvtHandler {
    MA_DECLARE_CLASS(CountingProgress)
public:
    void SetMessage(const std::string& text, bool) override { message = text; }
    void SetMaximum(int32_t maximum, bool) override { fMaximum = maximum; }
    int32_t GetMaximum() override { return fMaximum; }
    void ShowProgressWindow() override { shown = true; }
    void CloseProgressWindow() override { closed = true; }
    void StepForward(bool) override { ++steps; }
    bool IsCancelled() override { return cancelAt != 0 && steps >= cancelAt; }
    void Free() override { TEvtHandler::Free(); }

    std::string message;
    int32_t steps = 0;
    int32_t cancelAt = 0;
    bool shown = false;
    bool closed = false;
};

// What one run of an export saw of its progress window.
struct ProgressRecord {
    int32_t steps = 0;
    int32_t maximum = 0;
    bool closed = false;
};

class ExportTest : public entrytest::EntryAccountTest {
public:
    void SetUp() override
    {
        entrytest::EntryAccountTest::SetUp();
        if (IsSkipped())
            return;
        fAccount->fIBAN = "DE02120300000000202051";
        fAccount->fBIC = "BYLADEM1001";
        fAccount->SetInhaber("Erika Mustermann");
        fBook.account = fAccount;
        fKernel = std::make_unique<KernelSession>(fKernelFolder.Path());
        ASSERT_TRUE(fKernel->Opened());
    }
    void TearDown() override
    {
        files::SetWriteStepHook({});
        for (TKontoeintrag* entry : fEntries)
            ReleaseEntity(entry);
        fEntries.clear();
        fKernel.reset();
        entrytest::EntryAccountTest::TearDown();
    }

    // A stored, booked account-book entry of the account, added to the book.
    TKontoeintrag* Book(int16_t kind, DMYLong date, double cents, std::string purpose = {}, double saldo = 0)
    {
        TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, kind);
        entry->PrepareNew();
        entry->SetEigenkontoEntity(fAccount);
        entry->fBuchungsdatum = date;
        entry->fGebuchtDatum = date;
        entry->fValutaDatum = date + 1;
        entry->fBetragEUR = cents;
        entry->fBetragDM = cents * 2;
        entry->fSaldoEUR = saldo;
        entry->fSaldoDM = saldo * 2;
        entry->fVerwendungszweck = std::move(purpose);
        entry->Save(nullptr, 0);
        fEntries.push_back(entry);
        fBook.entries.push_back(entry);
        return entry;
    }

    files::FSSpec Target()
    {
        files::FSSpec spec{};
        // -43: the file is not there yet, and the record names it all the same.
        const files::OSErr made = files::MakeFSSpecForNewName(fFiles.Path(), "export.xml", spec);
        EXPECT_TRUE(made == 0 || made == -43) << made;
        return spec;
    }
    std::string TargetPath() const { return fFiles.File("export.xml"); }

    std::vector<TKontoeintrag*> fEntries;
    FakeKontobuch fBook;
    testfiles::TempFolder fFiles;
    testfiles::TempFolder fKernelFolder;
    std::unique_ptr<KernelSession> fKernel;
};

} // namespace exporttest
