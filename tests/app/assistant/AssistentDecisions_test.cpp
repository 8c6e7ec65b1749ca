// The decisions of the set-up pages as tables: the page that continues a
// set-up per procedure group and stage, the medium family and card-type
// pages, the id fields' blanks, the synchronisation kinds and the version
// popup over the answers of the stored bank parameter data.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "UKontoAssistentHandler.h"
#include "UZentavoAssistent.h"
#include "ui/Events.h"

namespace assistent_decisions_test {

// The continue-page table, row by row: procedures, then the page of the
// stages 10, 20, 30, 40, 50, 60, 70, 75, 80 (-1 for none).
struct StageRow {
    // The procedures of one row share its nine pages, so a new procedure of a known group only
    // needs adding here.
    std::vector<int32_t> procedures;
    // Entry i belongs to kStages[i]. A new stage needs a value at the same position in every row,
    // and a value left out at the end would become 0, not the -1 that stands for no page.
    std::array<int16_t, 9> pages;
};
const std::array<int32_t, 9> kStages{10, 20, 30, 40, 50, 60, 70, 75, 80};
// The table holds with the option key off. Procedure 33 at stage 30, for example, takes the third
// entry of the fifth row, 3466, and at stage 40 gets -1.
const std::vector<StageRow> kStageTable{
    {{1, 100, 102}, {-1, -1, -1, -1, -1, -1, 3383, -1, 3357}},
    {{10, 150, 152, 160, 170}, {3351, 3361, 3352, 3361, 3361, 3355, 3327, 3390, 3357}},
    {{11}, {-1, -1, -1, -1, -1, -1, 3356, 3390, 3357}},
    {{20, 203, 205, 206, 207, 208, 209, 227, 229}, {-1, -1, -1, -1, -1, 3396, 3581, 3580, 3357}},
    {{32, 33, 34, 35}, {3462, 3464, 3466, -1, -1, -1, -1, -1, 3357}},
    {{40, 41}, {3462, 3464, -1, -1, 3470, -1, -1, -1, 3357}},
    {{42, 43}, {3462, 3464, 3466, -1, 3466, -1, -1, -1, 3357}},
};

TEST(AssistentStages, EveryProcedureGroupContinuesAtItsStagePage)
{
    for (const StageRow& row : kStageTable)
        for (int32_t procedure : row.procedures)
            for (size_t i = 0; i < kStages.size(); ++i)
                EXPECT_EQ(StagePanelID(procedure, kStages[i], false), row.pages[i])
                    << "procedure " << procedure << " stage " << kStages[i];
}

// Several of these procedures lie right beside or between members of a group (12 after 11, 204
// between 203 and 205, 228 between 227 and 229), so a lookup by range instead of by exact number
// would fail here.
TEST(AssistentStages, OtherProceduresAndStagesHaveNoPage)
{
    for (int32_t procedure : {0, 2, 12, 21, 36, 44, 151, 204, 228, 5000})
        for (int32_t stage : kStages)
            EXPECT_EQ(StagePanelID(procedure, stage, false), -1) << procedure << " " << stage;
    // Procedure 150 has a page at each stage of the table, so a -1 here can only come from the
    // stage; 79 and 81 must not be taken for 80.
    for (int32_t stage : {0, 1, 15, 79, 81, 90})
        EXPECT_EQ(StagePanelID(150, stage, false), -1) << stage;
}

TEST(AssistentStages, TheOptionKeyChangesOnlyTheCardActivationOfSecureCards)
{
    EXPECT_EQ(StagePanelID(203, 75, false), 3580);
    EXPECT_EQ(StagePanelID(203, 75, true), 3581);
    // Stage 70 gives 3581 without the key too, so the key makes stage 75 of procedure 203 lead to
    // the same page as stage 70.
    EXPECT_EQ(StagePanelID(203, 70, true), 3581);
    EXPECT_EQ(StagePanelID(150, 75, true), 3390);
    EXPECT_EQ(StagePanelID(11, 75, true), 3390);
    // The key adds no page where the table has none.
    EXPECT_EQ(StagePanelID(32, 75, true), -1);
}

TEST(AssistentChoices, TheMediumFamilyLeadsToItsPagesAndAKeyFileTakesProcedure150)
{
    struct Case {
        uint32_t choice;
        int16_t page;
        int16_t verfahren;
    };
    for (const Case& c : {Case{ui::FourCC("HBCC"), 3380, 7}, Case{ui::FourCC("HBCD"), 3313, 150},
                          Case{ui::FourCC("HBCT"), 3700, 7}, Case{ui::FourCC("    "), -1, 7},
                          Case{ui::FourCC("HBCX"), -1, 7}}) {
        // Set anew for each case because the call may write to it. 7 is in no procedure group of
        // the stage table, so finding it afterwards shows that the choice left the procedure
        // alone.
        int16_t verfahren = 7;
        EXPECT_EQ(MediumFamilyPanel(c.choice, verfahren), c.page) << c.choice;
        EXPECT_EQ(verfahren, c.verfahren) << c.choice;
    }
}

TEST(AssistentChoices, CardTypesLeadToTheirFamilyAndTheKindPageRefusesSome)
{
    // Type 0 is left out because it stands for no card type chosen: the loop below expects it to
    // be refused with either flag.
    const std::map<int16_t, int16_t> pages{{1, 3382}, {2, 3382}, {6, 3382}, {3, 3370}, {4, 3370},
                                           {5, 3370}, {7, 3391}, {8, 3391}, {9, 3391}, {10, 3391}};
    for (const auto& [type, page] : pages)
        EXPECT_EQ(ChipcardTypePanel(type), page) << type;
    for (int16_t type = 0; type <= 10; ++type) {
        EXPECT_EQ(CheckChipcardType(type, false), type == 0 ? -32533 : 0) << type;
        // Types 7 and 9 are refused only with the flag set, although they share page 3391 with 8
        // and 10, which pass.
        EXPECT_EQ(CheckChipcardType(type, true), type == 0 || type == 7 || type == 9 ? -32533 : 0) << type;
    }
}

TEST(AssistentChoices, IdsLoseTheirBlanksAndKeepANonBreakingSpaceAsABlank)
{
    // The cast is needed because 202 does not fit a signed char; the string holds this single
    // byte.
    const std::string nbsp(1, static_cast<char>(202));
    struct Case {
        std::string typed, clean;
    };
    // The last case fixes the order: plain blanks go first and the special byte becomes a blank
    // afterwards. The other way round, its blank would be removed too and the result would be
    // empty.
    for (const Case& c : {Case{" 1234 5678 ", "12345678"}, Case{"abc", "abc"}, Case{"", ""},
                          Case{"Max" + nbsp + "Muster", "Max Muster"}, Case{" " + nbsp + " ", " "}})
        EXPECT_EQ(CleanZugangID(c.typed), c.clean) << c.typed;
}

TEST(AssistentChoices, TheSynchronisationKindLeadsToItsPage)
{
    EXPECT_EQ(SynchKindPanel(ui::FourCC("SBPD")), 3413);
    EXPECT_EQ(SynchKindPanel(ui::FourCC("SKID")), 3415);
    EXPECT_EQ(SynchKindPanel(ui::FourCC("SSID")), 3414);
    EXPECT_EQ(SynchKindPanel(ui::FourCC("    ")), -1);
}

// The version popup over what the stored bank parameter data answer.
struct VersionCase {
    const char* name;
    bool offerAll;
    bool dataCentre;
    std::map<int32_t, int32_t> answers; // version -> 0 supported, 1 not, else the failure
    int32_t assistantVersion;
    // In the order 2.01, 2.10, 2.20, 3.00, while selected counts the same items from 1, so 220 is
    // item 3.
    std::array<bool, 4> enabled;
    int16_t selected;
    bool hintBefore;
    bool hintAfter;
};

TEST(AssistentVersionPopup, EnablesAndSelectsByTheStoredParameterData)
{
    const std::map<int32_t, int32_t> only22And30{{201, 1}, {210, 1}, {220, 0}, {300, 0}};
    // With -32503 for each version nothing is known, so all items stay enabled and the hint keeps
    // its earlier state.
    const std::map<int32_t, int32_t> none{{201, -32503}, {210, -32503}, {220, -32503}, {300, -32503}};
    const std::map<int32_t, int32_t> only30{{201, 1}, {210, 1}, {220, 1}, {300, 0}};
    // A failure other than -32503 disables its version. Only 210 is left, so item 2 is selected.
    const std::map<int32_t, int32_t> failing{{201, -32000}, {210, 0}, {220, -32000}, {300, -32000}};
    // The assistant's version is selected if its item is enabled; otherwise these cases expect the
    // highest enabled one. With 2.2 and 3.0 stored, 220 selects item 3, but 201 falls back to item
    // 4.
    const std::vector<VersionCase> cases{
        {"2.2 and 3.0 stored", false, false, only22And30, 0, {false, false, true, true}, 4, false, true},
        {"2.2 and 3.0, the assistant on 2.2", false, false, only22And30, 220, {false, false, true, true}, 3, false,
         true},
        {"the assistant on a version not offered", false, false, only22And30, 201, {false, false, true, true}, 4,
         false, true},
        {"only 3.0", false, false, only30, 0, {false, false, false, true}, 4, false, true},
        {"nothing stored", false, false, none, 0, {true, true, true, true}, 4, true, true},
        {"nothing stored keeps the hint hidden", false, false, none, 0, {true, true, true, true}, 4, false, false},
        {"failures disable", false, false, failing, 0, {false, true, false, false}, 2, true, true},
        {"all versions offered", true, false, only30, 0, {true, true, true, true}, 4, true, false},
        {"all versions offered with the assistant on 2.01", true, false, only30, 201, {true, true, true, true}, 1,
         true, false},
        {"a data-centre server", false, true, only22And30, 220, {false, false, false, true}, 4, true, true},
    };
    for (const VersionCase& c : cases) {
        int asked = 0;
        const VersionPopupState state = DecideVersionPopup(
            c.offerAll, c.dataCentre,
            [&](int32_t version, bool& supported) {
                // Counted before the answer is looked up, so failing queries count as well.
                ++asked;
                // at() throws for a version missing from the map, so a query for an unexpected
                // version fails the test instead of passing as supported.
                const int32_t answer = c.answers.at(version);
                supported = answer == 0;
                // "Not supported" is a successful answer: it returns 0 with supported false.
                // Passing the 1 on would make it look like a failure code.
                return answer == 1 ? 0 : answer;
            },
            c.assistantVersion, c.hintBefore);
        EXPECT_EQ(state.enabled, c.enabled) << c.name;
        EXPECT_EQ(state.selected, c.selected) << c.name;
        EXPECT_EQ(state.hintShown, c.hintAfter) << c.name;
        EXPECT_EQ(asked, c.offerAll || c.dataCentre ? 0 : 4) << c.name << ": only the stored data are asked";
    }
}

} // namespace assistent_decisions_test
