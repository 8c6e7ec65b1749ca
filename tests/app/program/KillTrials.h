// What the trials that kill the started program (SIGKILL) share: the
// steady clock the parent and child both read, SQLite's own verdict on
// each database a killed run left, the account books as a child read them,
// and the trials' settings and case names (two trials to a case).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramOutput.h"
#include "StatementRetrieval.h"
#include "TestFiles.h"

namespace programuser {

inline long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each SQLite database under the home after SQLite's own verdict on it
// ("ok" when it opens and is whole).
constexpr const char* kIntegrity = R"PY(
import os, sqlite3, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        with open(path, 'rb') as f:
            if f.read(16) != b'SQLite format 3\x00':
                continue
        try:
            verdict = sqlite3.connect(path).execute('PRAGMA integrity_check').fetchone()[0]
        except sqlite3.Error as e:
            verdict = 'does not open: %s' % e
        print(verdict, os.path.relpath(path, sys.argv[1]))
)PY";

// The integrity script written into the folder; its path.
inline std::string WriteIntegrityScript(const std::string& folder)
{
    const std::string script = folder + "/integrity.py";
    std::ofstream(script) << kIntegrity;
    return script;
}

// Every database under the home opens and is whole, by python3's sqlite3.
inline void ExpectDatabasesWhole(const std::string& integrityScript, const std::string& home)
{
    const std::string integrity = OutputOf("/usr/bin/python3 '" + integrityScript + "' '" + home + "'");
    EXPECT_NE(integrity, "") << "no database under the home";
    std::istringstream verdicts(integrity);
    for (std::string line; std::getline(verdicts, line);)
        EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
}

// One account's book as the child read it in a run (its "book <run>"
// lines).
struct Book {
    std::vector<std::string> rows;
    std::string sums;
};

inline Book BookOf(const std::string& output, int run, const std::string& number)
{
    Book book;
    book.rows = LinesAfter(output, "book " + std::to_string(run) + " " + number + " row: ");
    const std::vector<std::string> sums = LinesAfter(output, "book " + std::to_string(run) + " " + number + ": ");
    if (sums.size() == 1)
        book.sums = sums[0];
    return book;
}

// The amount of a book's row ("1.000,00+" in its fifth column) in cents; a
// row of the bank's balance shows that balance there and books nothing.
inline long long AmountOfRow(const std::string& row)
{
    if (row.rfind("Saldo der Bank | ", 0) == 0)
        return 0;
    std::vector<std::string> columns;
    for (size_t at = 0;;) {
        const size_t end = row.find(" | ", at);
        columns.push_back(row.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            break;
        at = end + 3;
    }
    if (columns.size() < 5 || columns[4].empty())
        return 0;
    long long cents = 0;
    for (char c : columns[4])
        if (c >= '0' && c <= '9')
            cents = cents * 10 + (c - '0');
    return columns[4].back() == '-' ? -cents : cents;
}

// The balance under the book is the sum of its rows.
inline void ExpectBalanceOfRows(const Book& book)
{
    long long cents = 0;
    for (const std::string& row : book.rows)
        cents += AmountOfRow(row);
    EXPECT_NE(book.sums.find("Saldo " + BookAmount(cents) + " EUR"), std::string::npos)
        << book.sums << "\n" << Joined(book.rows);
}

// No row of the book shows more often than in the uninterrupted run's
// book, and each is one of that book's.
inline void ExpectNoRowTwice(const Book& found, const std::vector<std::string>& whole)
{
    for (const std::string& row : found.rows) {
        EXPECT_LE(std::count(found.rows.begin(), found.rows.end(), row), std::count(whole.begin(), whole.end(), row))
            << "twice: " << row;
        EXPECT_NE(std::find(whole.begin(), whole.end(), row), whole.end()) << "not the statement's: " << row;
    }
}

// The home a set-up left, kept for the trials with what they count. The
// program keeps the database's path in its settings, so every run starts
// over the set-up's own folder, filled afresh from the kept copy.
struct KeptHome {
    testfiles::TempFolder root;
    std::string before = root.Path() + "/before";
    std::string pristine = root.Path() + "/pristine";
    std::string integrityScript = WriteIntegrityScript(root.Path());
    std::vector<long long> delays; // the trials' kill moments from the start
    std::string failure;
    int trialsRun = 0, foundBefore = 0, foundAfter = 0, foundPartly = 0;

    // The set-up's folder kept as it is now.
    void Keep() { std::filesystem::copy(before, pristine, std::filesystem::copy_options::recursive); }
    std::string CopyOfBefore()
    {
        std::filesystem::remove_all(before);
        std::filesystem::copy(pristine, before, std::filesystem::copy_options::recursive);
        return before;
    }
};

// A setting of the trials from the environment.
inline int Setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The trials of a case: two to each, the last case with one when their
// number is odd.
inline int FirstTrialOf(int caseIndex) { return 2 * caseIndex + 1; }
inline int LastTrialOf(int caseIndex, int trials) { return std::min(2 * caseIndex + 2, trials); }
inline int CasesOf(int trials) { return (trials + 1) / 2; }
inline std::string TrialsCaseName(int caseIndex, int trials)
{
    const int first = FirstTrialOf(caseIndex);
    const int last = LastTrialOf(caseIndex, trials);
    return last == first ? "Trial" + std::to_string(first)
                         : "Trials" + std::to_string(first) + "And" + std::to_string(last);
}

} // namespace programuser
