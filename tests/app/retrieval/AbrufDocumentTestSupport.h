// What the retrieval document's tests share: the document over a database
// with the application's schema and an own account, a scripted stand-in for
// the script engine, and the protocol items a run leaves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../model/entries/EntryTestSupport.h"
#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UAbrufDocument.h"
#include "UEigenkonto.h"
#include "UInStreams.h"
#include "UList.h"
#include "UProtokollHandler.h"
#include "resources/ResourceManager.h"

namespace abrufdoctest {

// Answers every run with the scripted status, or raises the scripted
// failure; remembers what it was asked to run.
class ScriptedEngine : public AbrufScriptEngine {
public:
    int16_t RunFile(TAbrufDocument&, std::string_view name, int16_t, bool) override
    {
        files.emplace_back(name);
        if (failure != 0)
            Failure(failure, 0);
        return status;
    }
    int16_t RunLabel(TAbrufDocument&, std::string_view label) override
    {
        labels.emplace_back(label);
        if (failure != 0)
            Failure(failure, 0);
        return status;
    }
    int16_t status = 1;
    int32_t failure = 0;
    std::vector<std::string> files, labels;
};

// The stored form of a shipped script, as the build scrambles it.
inline std::string Scrambled(std::string_view plain)
{
    std::string stored;
    uint8_t state = kScrambleSeed;
    for (char c : plain) {
        const auto key = static_cast<uint8_t>(kScrambleMultiplier * state + kScrambleAddend);
        const auto byte = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ key);
        stored.push_back(static_cast<char>(byte));
        state = byte;
    }
    return stored;
}

struct ProtocolLine {
    int16_t level;
    std::string text;
    bool operator==(const ProtocolLine&) const = default;
};

inline void PrintTo(const ProtocolLine& line, std::ostream* out) { *out << line.level << ": " << line.text; }

class AbrufDocumentTest : public entrytest::EntryAccountTest {
public:
    void SetUp() override
    {
        // A view test before may have made the fixtures' file the
        // application's resource file; the database reads its schema from
        // the application's own.
        if (GetAppResFile() != 0)
            fSavedResources = UseApplicationResources();
        EntryAccountTest::SetUp();
        if (IsSkipped())
            return;
        fDocument = new TAbrufDocument();
        fDocument->InitAbrufDocument();
        fProtocol = NewList();
        fDocument->SetProtocolList(fProtocol);
    }
    void TearDown() override
    {
        SetAbrufScriptEngine(nullptr);
        if (fDocument != nullptr)
            fDocument->Free();
        fDocument = nullptr;
        if (fProtocol != nullptr) {
            fProtocol->FreeAll();
            fProtocol = nullptr;
        }
        EntryAccountTest::TearDown();
        if (fSavedResources != 0)
            RestoreApplicationResources(fSavedResources);
    }

    std::vector<ProtocolLine> TakeProtocol()
    {
        std::vector<ProtocolLine> lines;
        for (int32_t i = 1; i <= fProtocol->GetSize(); ++i) {
            auto* item = static_cast<THBCIProtokollItem*>(fProtocol->At(i));
            lines.push_back({item->Kind(), item->MacRomanBytes()});
        }
        fProtocol->FreeAllElements();
        return lines;
    }

    TAbrufDocument* fDocument = nullptr;
    TList* fProtocol = nullptr;
    int16_t fSavedResources = 0;
};

// The application a test's windows are made by, for the test's length.
class TestApplication {
public:
    TestApplication()
    {
        fApplication = new TApplication();
        fApplication->InitApplication(ui::FourCC("ZVDB"), ui::FourCC("dflt"), 0);
    }
    ~TestApplication() { fApplication->Free(); }
    TestApplication(const TestApplication&) = delete;
    TestApplication& operator=(const TestApplication&) = delete;

private:
    TApplication* fApplication = nullptr;
};

// A stored own account without entries, of the name, bank code and
// account number; one use for the caller.
inline TEigenkonto* StoreOwnAccount(const std::string& name, const std::string& bank, const std::string& number)
{
    auto* account = new TEigenkonto();
    account->IEigenkonto(0, nullptr);
    account->PrepareNew();
    account->SetBezeichnung(name);
    account->SetBankKennung(bank);
    account->SetKontonummer(number);
    account->Save(nullptr, 0);
    return account;
}

// An item of a list with "^0" replaced.
inline std::string ItemWith(int16_t list, int16_t item, const std::string& parameter)
{
    std::string text = res::GetIndString(list, item);
    const std::size_t at = text.find("^0");
    if (at != std::string::npos)
        text.replace(at, 2, parameter);
    return text;
}

} // namespace abrufdoctest
