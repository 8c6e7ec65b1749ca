// The PIN/TAN administration's decisions as tables: which task buttons a
// procedure shows, dims or hides; the page each task leads to, with the
// kernel's answers (medium name needed, reader class, orders the bank's
// parameter data know, the activation page) put in by the table; the
// activation page over the stored lists; the card type a chip-card page
// accepts and the card connections the TAN-RSA chooser lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "UZentavoAssistentPINTANAdmin.h"
#include "UZentavoAssistentPINTANChipcard.h"

namespace pintan_admin_decisions_test {

using ui::FourCC;

// Packs the first four characters into one number, the first in the highest byte: "1TAN" becomes
// 0x3154414E. The text must have at least four characters, since no length is checked. The casts
// to uint8_t keep a negative char from spreading its sign bits over the other bytes.
uint32_t TaskId(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// Turns the numbers back into their four characters and joins them, sorted, with single blanks, so
// that a comparison does not depend on the order in which the decision lists its tasks. A task
// listed twice stays twice and fails the comparison; an empty list gives "".
std::string Names(const std::vector<uint32_t>& ids)
{
    std::vector<std::string> names;
    for (const uint32_t id : ids)
        names.push_back({char(id >> 24), char(id >> 16), char(id >> 8), char(id)});
    // Byte order puts digits before letters, so the expected strings of the tables must be written
    // that way, as in "2VER BZTG BZTM".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

TEST(PINTANAdminDecisions, TheTasksOfEachProcedure)
{
    // One procedure with the generator's answer and the three lists expected for it. A task
    // missing from all three columns must be missing from the decision's lists too.
    struct Row {
        int16_t procedure;
        bool canSynchronize;
        const char* shown;
        const char* dimmed;
        const char* hidden;
    };
    // The paired rows for 40 and 41 differ only in the generator's answer, which moves BZTG from
    // dimmed to shown. 42 and 43 show DPIN and dim nothing.
    const Row rows[] = {
        {32, false, "", "1TAN ADEL CPIN TANW", ""},
        {33, false, "DPIN", "", ""},
        {34, false, "CPIN", "", ""},
        {35, false, "CPIN STBL STUN", "TANA", "TANF TANW"},
        {40, false, "2VER BZTM", "ADEL BZTG CPIN TANW", "1TAN"},
        {40, true, "2VER BZTG BZTM", "ADEL CPIN TANW", "1TAN"},
        {41, false, "2VER BKSL BZTM", "ADEL BZTG CPIN TANW", "1TAN"},
        {41, true, "2VER BKSL BZTG BZTM", "ADEL CPIN TANW", "1TAN"},
        {42, false, "2VER BZTM DPIN", "", "1TAN"},
        {43, false, "2VER BKSL BZTM DPIN", "", "1TAN"},
        // Nothing changes below 32, between 36 and 39 and above 43.
        {31, true, "", "", ""},
        {36, true, "", "", ""},
        {39, true, "", "", ""},
        {44, true, "", "", ""},
        {150, true, "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.procedure << " synchronisable " << row.canSynchronize);
        int asked = 0;
        // The answer is passed as a callback, not as a value, so the test can count whether and
        // how often the decision needs it.
        const PINTANTaskStates states = DecidePINTANTasks(row.procedure, [&] {
            ++asked;
            return row.canSynchronize;
        });
        EXPECT_EQ(Names(states.shown), row.shown);
        EXPECT_EQ(Names(states.dimmed), row.dimmed);
        EXPECT_EQ(Names(states.hidden), row.hidden);
        // The generator is asked about for the two-step procedures that
        // type their TANs only.
        EXPECT_EQ(asked, row.procedure == 40 || row.procedure == 41 ? 1 : 0);
    }
}

// The kernel's answers as a table row gives them, each counted.
struct Answers {
    bool needsMediumName = false;
    int16_t readerClass = 1;
    std::set<std::string> jobs; // the orders the parameter data know
    // No row replaces this value, so the TANF row expects 3481 as the page passed through from the
    // activation query.
    int16_t activation = 3481;
    // Each query adds its name here when it is called, so the log keeps both the order and the
    // number of the questions.
    std::vector<std::string> asked;

    // The callbacks hold a pointer to this object, so it must outlive the returned queries and
    // stay where it is.
    PINTANTaskQueries Queries()
    {
        PINTANTaskQueries queries;
        queries.needsMediumName = [this] {
            asked.push_back("medium");
            return needsMediumName;
        };
        queries.readerClass = [this] {
            asked.push_back("reader");
            return readerClass;
        };
        // Either of the two order codes is enough. The callback picks between the two pages its
        // caller passes, so the expected panel also checks that they were not swapped: PINC gives
        // 3488 when DKPAE or HKPAE is known and 3490 when neither is.
        queries.panelForJob = [this](std::string_view d, std::string_view h, int16_t unsupported, int16_t supported) {
            asked.push_back(std::string(d) + "/" + std::string(h));
            return jobs.count(std::string(d)) != 0 || jobs.count(std::string(h)) != 0 ? supported : unsupported;
        };
        queries.activationPanel = [this] {
            asked.push_back("activation");
            return activation;
        };
        return queries;
    }
};

TEST(PINTANAdminDecisions, TheNextPageOfEachTask)
{
    // The columns between procedure and panel are the kernel's answers; the last one is the exact
    // log of questions expected, "" meaning that none was asked.
    struct Row {
        const char* task;
        int16_t procedure;
        bool needsMediumName;
        int16_t readerClass;
        std::set<std::string> jobs;
        int16_t panel;
        const char* asked;
    };
    // The PINC row that knows only HKTAZ shows that an unrelated order does not count. For CPIN,
    // reader class 2 leads to 3568 with procedure 35 and to 3431 with 34, while classes 0 and 1
    // lead to 3418. KEYS stands for a task without a page and gives -1.
    const Row rows[] = {
        {"1TAN", 33, false, 1, {}, 3569, ""},
        {"2VER", 41, true, 1, {}, 3573, "medium"},
        {"2VER", 41, false, 1, {}, 3703, "medium"},
        {"ADEL", 33, false, 1, {}, 3420, ""},
        {"BKSL", 43, false, 1, {}, 3704, ""},
        {"BZTG", 41, false, 1, {}, 3710, ""},
        {"BZTM", 40, true, 1, {}, 3573, "medium"},
        {"BZTM", 40, false, 1, {}, 3575, "medium"},
        {"CHVF", 33, false, 1, {}, 3571, ""},
        {"CPIN", 35, false, 2, {}, 3568, "reader"},
        {"CPIN", 34, false, 2, {}, 3431, "reader"},
        {"CPIN", 35, false, 1, {}, 3418, "reader"},
        {"CPIN", 34, false, 0, {}, 3418, "reader"},
        {"DPIN", 33, false, 1, {}, 3417, ""},
        {"PINC", 33, false, 1, {"HKPAE"}, 3488, "DKPAE/HKPAE"},
        {"PINC", 33, false, 1, {"DKPAE"}, 3488, "DKPAE/HKPAE"},
        {"PINC", 33, false, 1, {"HKTAZ"}, 3490, "DKPAE/HKPAE"},
        {"PINS", 33, false, 1, {"HKPSP"}, 3491, "DKPSP/HKPSP"},
        {"PINS", 33, false, 1, {}, 3493, "DKPSP/HKPSP"},
        {"PINA", 33, false, 1, {"DKPSA"}, 3494, "DKPSA/HKPSA"},
        {"PINA", 33, false, 1, {}, 3496, "DKPSA/HKPSA"},
        {"STBL", 35, false, 1, {}, 3561, ""},
        {"STUN", 35, false, 1, {}, 3562, ""},
        {"TANA", 33, false, 1, {"DKTLA"}, 3473, "DKTLA/HKTLA"},
        {"TANA", 33, false, 1, {}, 3475, "DKTLA/HKTLA"},
        {"TANF", 33, false, 1, {}, 3481, "activation"},
        {"TANI", 33, false, 1, {"HKTAZ"}, 3476, "DKTAZ/HKTAZ"},
        {"TANI", 33, false, 1, {}, 3478, "DKTAZ/HKTAZ"},
        {"TANS", 33, false, 1, {"DKTSP"}, 3485, "DKTSP/HKTSP"},
        {"TANS", 33, false, 1, {}, 3487, "DKTSP/HKTSP"},
        {"TANW", 33, false, 1, {}, 3479, ""},
        {"KEYS", 33, false, 1, {}, -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.task << " " << row.procedure);
        // A fresh object for each row, so that its log holds this row's questions alone.
        Answers answers;
        answers.needsMediumName = row.needsMediumName;
        answers.readerClass = row.readerClass;
        answers.jobs = row.jobs;
        EXPECT_EQ(PINTANTaskPanel(TaskId(row.task), row.procedure, answers.Queries()), row.panel);
        std::string asked;
        for (const std::string& question : answers.asked)
            asked += (asked.empty() ? "" : " ") + question;
        EXPECT_EQ(asked, row.asked);
    }
}

TEST(PINTANAdminDecisions, TheActivationPageLooksAtTheStoredLists)
{
    using assistkernel::TANListHead;
    // What reading one list yields: the call's result and the two fields of the head that the rows
    // vary.
    struct List {
        int32_t result;
        bool activated;
        int32_t count;
    };
    struct Row {
        const char* name;
        bool supported;
        int16_t procedure;
        List lists[2];
        int16_t panel;
    };
    // 3481 is expected for typed TANs, or when a readable list is not activated and still has
    // TANs. The row with -32502 has a head that would qualify, not activated with a count of 4,
    // but its failed result rules it out and the page is 3483.
    const Row rows[] = {
        {"the bank knows neither DKTLF nor HKTLF", false, 33, {{0, false, 5}, {0, false, 5}}, 3484},
        {"typed TANs keep no lists", true, 32, {{-32511, false, 0}, {-32511, false, 0}}, 3481},
        {"two-step typed", true, 40, {{-32511, false, 0}, {-32511, false, 0}}, 3481},
        {"two-step typed with signature", true, 41, {{-32511, false, 0}, {-32511, false, 0}}, 3481},
        {"a second list awaits activation", true, 33, {{0, true, 100}, {0, false, 100}}, 3481},
        {"the first list awaits activation", true, 42, {{0, false, 3}, {-32511, false, 0}}, 3481},
        {"two activated lists", true, 33, {{0, true, 100}, {0, true, 100}}, 3483},
        {"a list not activated but empty", true, 33, {{0, true, 100}, {0, false, 0}}, 3483},
        {"no lists", true, 43, {{-32511, false, 0}, {-32511, false, 0}}, 3483},
        {"a list that cannot be read", true, 33, {{-32502, false, 4}, {0, true, 4}}, 3483},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int32_t> read;
        const int16_t panel =
            ActivationPanel(row.supported, row.procedure, [&](int32_t number, TANListHead& head) {
                read.push_back(number);
                // List numbers start at 1, the array at 0. Numbers other than 1 and 2 would read
                // outside the row.
                const List& list = row.lists[number - 1];
                head.activated = list.activated;
                head.count = list.count;
                // The head is filled in even when the result is a failure, so a decision that
                // ignored the result would be caught.
                return list.result;
            });
        EXPECT_EQ(panel, row.panel);
        // With unsupported orders or typed TANs the lists cannot change the page, so none may be
        // read. For the other rows the reads are not checked.
        if (!row.supported || KeepsNoTANLists(row.procedure))
            EXPECT_TRUE(read.empty()) << "lists read although the page is fixed already";
    }
}

TEST(PINTANAdminDecisions, TheCardPagesTakeOnlyTheirCardAndServiceThree)
{
    struct Row {
        int32_t result;
        int16_t type;
        int16_t expected;
        int32_t answer;
    };
    // A failed read keeps its own code whatever the types are: -128 stays -128 although 4 matches
    // 4, and -32533 is not replaced by the mismatch code. Only after a successful read does a
    // wrong type give -32508.
    for (const Row& row : {Row{0, 4, 4, 0}, Row{0, 7, 4, -32508}, Row{0, 7, 7, 0}, Row{0, 4, 7, -32508},
                           Row{0, 3, 7, -32508}, Row{-32533, 0, 4, -32533}, Row{-128, 4, 4, -128}})
        EXPECT_EQ(CheckPINTANCardType(row.result, row.type, row.expected), row.answer)
            << row.result << " " << row.type << " " << row.expected;

    assistkernel::CardConnection connection;
    // The neighbours 2 and 0 to 1 as well as the distant 99 make sure that exactly 3 is compared,
    // not a range.
    for (const int16_t service : {0, 1, 2, 3, 99}) {
        connection.service = service;
        EXPECT_EQ(IsPINTANCardConnection(connection, false), service == 3) << service;
        // With true as the second argument even service 3 is refused; the page test passes such a
        // flag for an empty card record.
        EXPECT_FALSE(IsPINTANCardConnection(connection, true)) << service;
    }
}

} // namespace pintan_admin_decisions_test
