// Own accounts and pending entries as the execution's tests need them: an
// account that counts its uses and saves and says itself which procedure
// family it has, and an entry whose own account is such an account.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../../model/store/EntityUnitStart.h"
#include "PythonScripts.h"
#include "UEigenkonto.h"
#include "UKontoeintrag.h"

namespace ausfuehrungtest {

class CountedAccount : public TEigenkonto {
public:
    void Retain() override
    {
        ++fRetains;
        TEigenkonto::Retain();
    }
    void Release() override
    {
        ++fReleases;
        TEigenkonto::Release();
    }
    // Gives back the creator's use (the test's).
    void Drop() { TEigenkonto::Release(); }
    void Save(void*, int32_t) override { ++fSaves; }
    bool IsHBCIVerfahren() override { return fHBCI; }
    bool IsPayPalVerfahren() override { return fPayPal; }
    int fRetains = 0;
    int fReleases = 0;
    int fSaves = 0;
    bool fHBCI = true;
    bool fPayPal = false;
};

// An access: bank code, user, customer, procedure, version, address.
struct ZugangWerte {
    int32_t blz = 12030000;
    std::string user = "kunde1";
    std::string kunde = "kunde1";
    int16_t verfahren = 1;
    int32_t version = 300;
    std::string adresse = "https://banking.example/fints";
};

inline CountedAccount* NewCountedAccount(const ZugangWerte& z, const std::string& kontonummer = "1234567",
                                         int32_t kontoBLZ = 12030000)
{
    entitytest::StartEntityUnit();
    auto* account = new CountedAccount();
    account->IEigenkonto(0, nullptr);
    account->fZugangBLZ = z.blz;
    account->fBenutzerkennung = z.user;
    account->fKundenID = z.kunde;
    account->fVerfahren = z.verfahren;
    account->fHBCIVersion = z.version;
    account->fZugangAdresse = z.adresse;
    account->fKontoformat = kKontoFormatNational;
    account->fKontonummer = kontonummer;
    account->fBankKennung = std::to_string(kontoBLZ);
    // The creator's own use is not counted.
    account->fRetains = 0;
    return account;
}

class TestEntry : public TKontoeintrag {
public:
    TEigenkonto* GetEigenkonto() override { return fAccount; }
    // The lock flag only; the entry has no stored record.
    void SetGesperrt(bool locked) override { fGesperrt = locked; }
    TEigenkonto* fAccount = nullptr;
};

inline TestEntry* NewTestEntry(TEigenkonto* account, int16_t kind, int16_t orderType = 0)
{
    entitytest::StartEntityUnit();
    auto* entry = new TestEntry();
    entry->InitKontoeintrag(kKontoeintragType, 0, kind, nullptr);
    entry->fAccount = account;
    entry->fAuftragsart = orderType;
    return entry;
}

// The text split at every `separator`.
inline std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream split(text);
    for (std::string part; std::getline(split, part, separator);)
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Every segment `code` of the recorded bank answers (index.tsv of `folder`),
// read by an independent script: the file's name, then the segment's data
// elements in order (the head first), each with its parts still joined by
// ':'. Escaped characters ("?+", "?:", "?'") stay as they are.
inline std::vector<std::vector<std::string>> RecordedSegments(const std::filesystem::path& folder,
                                                              const std::string& code)
{
    const std::string script = R"(
import sys, os
folder, code = sys.stdin.readline().split()
for row in open(os.path.join(folder, 'index.tsv'), encoding='utf-8'):
    cols = row.rstrip('\n').split('\t')
    if len(cols) < 5 or cols[3] != 'response' or code not in cols[4]:
        continue
    data = open(os.path.join(folder, cols[0]), 'rb').read().decode('latin-1')
    segments, elements, current, i = [], [], '', 0
    while i < len(data):
        c = data[i]
        if c == '?' and i + 1 < len(data):
            current += data[i:i + 2]
            i += 2
            continue
        if c == '+':
            elements.append(current)
            current = ''
        elif c == "'":
            segments.append(elements + [current])
            elements, current = [], ''
        else:
            current += c
        i += 1
    for segment in segments:
        segment[0] = segment[0].strip()
        if segment[0].startswith(code + ':'):
            print('\t'.join([cols[0]] + segment))
)";
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(RunPythonScript(script, folder.string() + " " + code + "\n"));
    for (std::string line; std::getline(lines, line);)
        rows.push_back(SplitAt(line, '\t'));
    return rows;
}

} // namespace ausfuehrungtest
