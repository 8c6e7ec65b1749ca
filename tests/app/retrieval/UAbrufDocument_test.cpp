// The retrieval document: its numbered variables as one table, the ring
// buffer and text list behind the write-only ones, the user variables, the
// fields of a real kernel statement object (whose file path and write
// function stay out of reach), the protocol of script runs through a
// scripted engine, and the account operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "AbrufDocumentTestSupport.h"
#include "UDataStreams.h"
#include "UGenericObjects.h"
#include "UNumbers.h"
#include <unistd.h>

// The statement layer's object factories, registered as the kernel's start
// does; declared here so that these tests need none of the kernel's
// statement headers.
void InstallSWIFTObjectFactories();

namespace abrufdocvariabletest {

using namespace abrufdoctest;

// One document serves the whole table, so the rows depend on their order. A "starts at" row such
// as 124 or 164 only holds because no earlier row writes that number, and two rows on one number,
// such as 129, see each other's values.
TEST_F(AbrufDocumentTest, VariablesReadAndWriteAsTheTableSays)
{
    TAbrufDocument& doc = *fDocument;
    // The dates go straight into the fields because the table only reads them through 18, 41, 158
    // and 159. The row that writes "01.01.20" to 18 must still read 05.03.24.
    doc.fEarliestDate = MakeDMYLong(2024, 3, 5);
    doc.fLatestDate = MakeDMYLong(2024, 12, 31);
    // A reference rather than a copy, so that the rows see what the writes leave in the record.
    // They look here when reading the variable would hide the effect: 14 reads empty although its
    // digits are stored.
    const AbrufUmsatzRecord& record = doc.fRecord;
    // The read is a callable because it must run after the row's write, not while the table is
    // built. It may look at another place than the one written, such as a record field, or 163
    // after writing 142.
    struct Case {
        const char* what;
        int32_t number;
        const char* written; // nullptr: read only
        std::function<std::string()> read;
        std::string expected;
    };
    // The table keeps only the pointer from c_str(), so this string has to live as long as the
    // table does.
    const std::string sixty(60, 'x');
    // The inner lambda outlives the call that makes it, so it copies the number; a reference to
    // the parameter would dangle by the time the row is read.
    auto variable = [&](int32_t n) { return [&doc, n] { return doc.GetVariable(n); }; };
    // Two kinds of number input stand side by side. 121 gives 0 for "12a" as a whole, while 67
    // first drops what is no digit, so that "0a5b1" becomes 051 and is stored as 51. The amount
    // parts stay text and keep a leading zero: "0a7" gives "07".
    const Case cases[] = {
        {"104 below its range stores 1", 104, "0", variable(104), "1"},
        {"104 above its range stores 8", 104, "9", variable(104), "8"},
        {"104 within its range", 104, "5", variable(104), "5"},
        {"a 16-bit number is clamped", 55, "70000", variable(55), "32767"},
        {"a number that is no number reads 0", 121, "12a", variable(121), "0"},
        {"a number with blanks and a sign", 122, " - 4 2", variable(122), "-42"},
        {"13 turns line feeds into blanks", 13, "Anna\nMeier\nGmbH", variable(13), "Anna Meier GmbH"},
        {"13 is cut to 54", 13, sixty.c_str(), variable(13), std::string(54, 'x')},
        {"11 is cut to 11", 11, "DEUTDEFF500XYZ", variable(11), "DEUTDEFF500"},
        {"a flag takes TRUE in capitals", 129, "TRUE", variable(129), "true"},
        {"a flag takes true in any case", 24, "tRuE", variable(24), "true"},
        {"a flag reads false for any other text", 129, "yes", variable(129), "false"},
        {"the debit flag is the record's", 78, "True", [&] { return std::string(record.debit ? "1" : "0"); }, "1"},
        {"14 drops non-digits", 14, "1.234,- EUR", [&] { return record.amountDigits; }, "1234"},
        {"14 reads empty", 14, "77", variable(14), ""},
        {"144 is the same field", 144, "x9y", [&] { return record.amountDigits; }, "9"},
        {"15 drops non-digits", 15, ",5 0", [&] { return record.amountDecimals; }, "50"},
        {"146 drops non-digits", 146, "-99.", [&] { return record.euroDigits; }, "99"},
        {"147 drops non-digits", 147, "0a7", [&] { return record.euroDecimals; }, "07"},
        {"67 drops non-digits before the number", 67, "0a5b1",
         [&] { return std::to_string(record.textKeyExtension); }, "51"},
        {"18 is the earliest date, short", 18, nullptr, variable(18), "05.03.24"},
        {"41 is the latest date, short", 41, nullptr, variable(41), "31.12.24"},
        {"158 is the earliest date, long", 158, nullptr, variable(158), "05.03.2024"},
        {"159 is the latest date, long", 159, nullptr, variable(159), "31.12.2024"},
        {"18 is read-only", 18, "01.01.20", variable(18), "05.03.24"},
        {"52 reads false", 52, "true", variable(52), "false"},
        {"100 reads empty and ignores writing", 100, "abc", variable(100), ""},
        {"96 is the booking text", 96, "Lastschrift", variable(96), "Lastschrift"},
        {"writing 96 marks the booking text as given", 96, "Scheck",
         [&] { return std::string(record.bookingTextGiven ? "given" : "open"); }, "given"},
        {"9 is write-only", 9, "TAN1", variable(9), ""},
        {"9 is the first transaction text", 9, "ABCDEFGHIJKLMNOPQ", [&] { return record.transactionTexts[0]; },
         "ABCDEFGHIJKLMNO"},
        {"130 keeps ten characters", 130, "123456789012", variable(130), "1234567890"},
        {"180 is the constant false", 180, "true", variable(180), "false"},
        {"181 is the empty text", 181, "x", variable(181), ""},
        {"183 tells the turnover run mode", 183, nullptr, variable(183), "true"},
        {"124 starts at 1000", 124, nullptr, variable(124), "1000"},
        {"164 starts at 7", 164, nullptr, variable(164), "7"},
        {"200 starts at 2", 200, nullptr, variable(200), "2"},
        {"53 starts as 36 ones", 53, nullptr, variable(53), std::string(36, '1')},
        {"108 starts as the PIN text", 108, nullptr, variable(108), "2. PIN"},
        {"196 allows the import profile", 196, nullptr, variable(196), "true"},
        {"198 starts as Plain", 198, nullptr, variable(198), "Plain"},
        {"34 is a general text", 34, "Konto 4", variable(34), "Konto 4"},
        {"70 is a short text of 15", 70, "12345678901234567", variable(70), "123456789012345"},
        {"202 is the EREF", 202, "E2E-1", [&] { return record.eref; }, "E2E-1"},
        {"208 is the purpose code", 208, "SALA", [&] { return record.purp; }, "SALA"},
        {"199 is the business code", 199, "166", [&] { return std::to_string(record.businessCode); }, "166"},
        {"142 parses a date", 142, "01.02.2023", variable(163), "01.02.2023"},
        {"142 reads it short", 142, "15.06.2022", variable(142), "15.06.22"},
        {"46 is false without an HBCI access", 46, nullptr, variable(46), "false"},
        {"141 is the account's currency", 141, nullptr, variable(141), "EUR"},
    };
    // The account has to be set before the loop, since 141 reads its currency. The row for 46
    // shows that an account alone does not turn that flag to true.
    doc.SetAccount(fAccount);
    for (const Case& c : cases) {
        // A null pointer skips the write altogether. Rows for variables that refuse writing still
        // pass a text, as 52 and 180 do, to show that the value stays as it was.
        if (c.written != nullptr)
            doc.SetVariable(c.number, c.written);
        EXPECT_EQ(c.read(), c.expected) << c.what;
    }
    // The typed getters are checked against what the table left behind: 24 was last written as
    // "tRuE" and 122 as " - 4 2". A later row that wrote either number would change these results.
    EXPECT_TRUE(doc.GetVariableFlag(24));
    EXPECT_EQ(doc.GetVariableNumber(122), -42);
}

TEST_F(AbrufDocumentTest, WritingVariable109RefillsTheRingBuffer)
{
    TRingBuffer* buffer = fDocument->GetRingBuffer();
    ASSERT_NE(buffer, nullptr);
    // Looks at the buffer without leaving it empty: the bytes fetched with Get are put back with
    // PutGrowing. The next write therefore meets old content, and the check that it is cleared
    // first means something.
    auto contents = [buffer] {
        std::string bytes(static_cast<size_t>(buffer->Count()), '\0');
        // With an empty buffer there is nothing to fetch or put back, and the empty string is the
        // result.
        if (!bytes.empty()) {
            buffer->Get(reinterpret_cast<uint8_t*>(bytes.data()), buffer->Count());
            buffer->PutGrowing(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
        }
        return bytes;
    };
    fDocument->SetVariable(109, "Kontoauszug");
    EXPECT_EQ(contents(), "Kontoauszug");
    // Without the clearing, the buffer would now hold "KontoauszugNr 2".
    fDocument->SetVariable(109, "Nr 2");
    EXPECT_EQ(contents(), "Nr 2") << "the buffer is cleared before the text goes in";
    // An empty text still clears the buffer; it just puts nothing in afterwards.
    fDocument->SetVariable(109, "");
    EXPECT_EQ(buffer->Count(), 0);
    EXPECT_EQ(fDocument->GetVariable(109), "") << "109 is write-only";
}

TEST_F(AbrufDocumentTest, Variable134AppendsUpperCasedAndEmptiesOnAnEmptyText)
{
    fDocument->SetVariable(134, "gutschrift");
    // Mac Roman: 0x9F is u umlaut, 0x86 its capital.
    fDocument->SetVariable(134, "\x9f" "berweisung mit sehr langem Namen dahinter");
    // The second entry is cut to 31 characters, the umlaut and 30 more, so "NAMEN" ends as "NAM".
    // The literals are split after the escape because B and E are hexadecimal digits and would
    // otherwise be read as part of it.
    EXPECT_EQ(fDocument->GetTextList(),
              (std::vector<std::string>{"GUTSCHRIFT", "\x86" "BERWEISUNG MIT SEHR LANGEM NAM"}));
    // The empty text is no entry of its own: it removes both entries collected so far.
    fDocument->SetVariable(134, "");
    EXPECT_TRUE(fDocument->GetTextList().empty());
}

TEST_F(AbrufDocumentTest, UserVariablesAreFoundByExactNameAndCountedNegative)
{
    TAbrufDocument& doc = *fDocument;
    // The result is the variable's number: 0 for not found, otherwise minus its position in order
    // of creation, so the first is -1 and the second -2. These numbers then work in GetVariable
    // and SetVariable.
    EXPECT_EQ(doc.FindUserVariable("Saldo", false), 0);
    EXPECT_EQ(doc.CountUserVariables(), 0) << "a lookup without create adds nothing";
    EXPECT_EQ(doc.FindUserVariable("Saldo", true), -1);
    EXPECT_EQ(doc.FindUserVariable("Betrag", true), -2);
    EXPECT_EQ(doc.FindUserVariable("Saldo", true), -1) << "an existing name is not added again";
    EXPECT_EQ(doc.FindUserVariable("saldo", false), 0) << "names compare exactly";
    // The name is cut to 31 characters when it is added, so a search for just those 31 finds the
    // same variable, the third.
    const std::string longName(40, 'n');
    EXPECT_EQ(doc.FindUserVariable(longName, true), -3);
    EXPECT_EQ(doc.FindUserVariable(longName.substr(0, 31), false), -3) << "names keep 31 characters";
    // Only the second variable changes; the first one, never written, still reads empty.
    doc.SetVariable(-2, "12,50");
    EXPECT_EQ(doc.GetVariable(-2), "12,50");
    EXPECT_EQ(doc.GetVariable(-1), "");
    // Three variables exist, so -4 is the first number outside the range. Writing there is ignored
    // rather than creating a fourth.
    doc.SetVariable(-4, "lost");
    EXPECT_EQ(doc.GetVariable(-4), "") << "below minus the count reads empty";
    EXPECT_EQ(doc.CountUserVariables(), 3) << "writing beyond the count adds nothing";
    // A value is cut to 255 characters, here from 300.
    doc.SetVariable(-1, std::string(300, 'v'));
    EXPECT_EQ(doc.GetVariable(-1).size(), 255u);
}

// Takes a snapshot of a directory tree that can be compared with a later one. A new file or
// directory shows as an extra key, and a truncated or rewritten file as a changed value.
std::map<std::string, std::string> TreeContents(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        // A fresh stream for each item matters: copying from an empty file sets the stream's fail
        // bit, which would block output for the items after it. Directories keep an empty text.
        std::ostringstream bytes;
        if (item.is_regular_file())
            bytes << std::ifstream(item.path(), std::ios::binary).rdbuf();
        files[item.path().lexically_relative(root).string()] = bytes.str();
    }
    return files;
}

TEST_F(AbrufDocumentTest, GenericObjectFieldsAreVariablesButTheFileWriterIsOutOfReach)
{
    // The factories must be registered before the statement object is created below.
    InstallSWIFTObjectFactories();
    const GOHandle statement = GONewObject(GOCodeOf("m940"), GOCodeOf("m940"), 0);
    TAbrufDocument& doc = *fDocument;
    // The four-letter field codes are plain 32-bit numbers, so they can be passed to SetVariable
    // and GetVariable like any variable number.
    const int32_t kred = GOCodeOf("kred"), kont = GOCodeOf("kont");

    doc.SetVariable(kred, "10020030");
    EXPECT_EQ(doc.GetVariable(kred), "") << "without a current object nothing is read";
    EXPECT_EQ(GOGetString(statement, kred), "") << "without a current object nothing is written";

    // 193 selects the object that field codes refer to from here on. The handle travels as decimal
    // text and must not be clamped to 16 bits the way 55 is, or it would name a different object.
    doc.SetVariable(193, std::to_string(statement));
    EXPECT_EQ(doc.GetVariable(193), std::to_string(statement)) << "the handle keeps all its bits";
    doc.SetVariable(kred, "10020030");
    doc.SetVariable(kont, "1234567");
    EXPECT_EQ(GOGetString(statement, kred), "10020030");
    EXPECT_EQ(doc.GetVariable(kont), "1234567");
    EXPECT_EQ(doc.GetVariable(GOCodeOf("zzzz")), "") << "a field the object lacks reads empty";

    // A temporary tree with one file that a script might aim at.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("abruf-watched-" + std::to_string(getpid()));
    // The process id in the name keeps runs at the same time apart; removing the tree first clears
    // what an earlier process with the same id may have left.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "sub");
    std::ofstream(root / "sub" / "konto.txt") << "stored bookings";
    // The stream above is a temporary, closed at the end of its statement, so the snapshot already
    // includes the written text.
    const auto before = TreeContents(root);
    const std::string target = (root / "sub" / "konto.txt").string();
    const std::string fresh = (root / "neu.sta").string();

    // Writing the path through the variable is checked on the object itself, since reading it back
    // through the variable gives an empty text in any case.
    doc.SetVariable(GOCodeOf("fipa"), target);
    EXPECT_EQ(GOGetString(statement, GOCodeOf("fipa")), "") << "the file path is never written through variables";
    // Even with a path set by the program itself, reading the write
    // function through a variable must not run it.
    GOSetText(statement, GOCodeOf("fipa"), fresh);
    EXPECT_EQ(doc.GetVariable(GOCodeOf("fipa")), "") << "the file path reads empty";
    EXPECT_EQ(doc.GetVariable(GOCodeOf("writ")), "");
    // The path now names the existing file. With the fresh path above a write would have created a
    // file, and with this one it would replace "stored bookings"; the snapshot comparison catches
    // both.
    doc.SetVariable(GOCodeOf("writ"), "1");
    GOSetText(statement, GOCodeOf("fipa"), target);
    EXPECT_EQ(doc.GetVariable(GOCodeOf("writ")), "");
    EXPECT_EQ(TreeContents(root), before) << "no file was created or truncated";
    // The control: read directly, the same field does write the file.
    GOSetText(statement, GOCodeOf("fipa"), fresh);
    // Without this control the unchanged tree would prove little, as the field might simply do
    // nothing. The value is ignored; reading it is what writes the file.
    GOGetString(statement, GOCodeOf("writ"));
    EXPECT_TRUE(std::filesystem::exists(fresh)) << "the object writes itself when 'writ' is read";

    std::filesystem::remove_all(root);
    // The document lets go of the handle before the object is deleted, so that 193 does not go on
    // naming an object that is gone.
    doc.SetVariable(193, "0");
    GODeleteObject(statement);
}

TEST_F(AbrufDocumentTest, ScriptStatusesGiveTheProtocolLevelsAndTexts)
{
    ScriptedEngine engine;
    SetAbrufScriptEngine(&engine);
    const std::string announced = ItemWith(kAbrufMessages, 10, "Import");
    struct Case {
        int16_t status;
        int16_t level;
        int16_t errorItem; // 0: the announcement alone
    };
    // Each row gives the engine's status, the protocol level and the number of the status text.
    // Status 2 reports text 2 at level 3, -128 borrows text 13, and 1 repeats the announcement at
    // level 1 without a status text.
    const Case cases[] = {
        {1, 1, 0}, {2, 3, 2}, {14, 3, 14}, {-128, 3, 13}, {21, 3, 21}, {23, 2, 23}, {12, 1, 12}, {37, 2, 37},
    };
    for (const Case& c : cases) {
        engine.status = c.status;
        EXPECT_EQ(fDocument->RunScriptFile("Import", 0, false, false), c.status);
        const std::string result =
            c.errorItem == 0 ? announced : res::GetIndString(kAbrufStatusTexts, c.errorItem) + " bei " + announced;
        // A run that is not quiet leaves exactly two items: the announcement at level 0 and then
        // the result. TakeProtocol has to empty the list, or the items of earlier rows would show
        // up here.
        EXPECT_EQ(TakeProtocol(), (std::vector<ProtocolLine>{{0, announced}, {c.level, result}}))
            << "status " << c.status;
    }
    // There is no listed text for 40, so the number itself is reported, at level 3.
    engine.status = 40;
    fDocument->RunScriptFile("Import", 0, false, false);
    EXPECT_EQ(TakeProtocol().back(), (ProtocolLine{3, "Fehler 40 bei " + announced}));
}

TEST_F(AbrufDocumentTest, QuietRunsReportOnlyFailures)
{
    ScriptedEngine engine;
    SetAbrufScriptEngine(&engine);
    const std::string quiet = ItemWith(kAbrufMessages, 11, "Profil");
    engine.status = 1;
    EXPECT_EQ(fDocument->RunScriptFile("Profil", 0, true, false), 1);
    EXPECT_TRUE(TakeProtocol().empty()) << "a quiet run that succeeds adds no item";
    // The quiet run still records its text as the last action, although no item reaches the
    // protocol.
    EXPECT_EQ(fDocument->GetLastActionText(), quiet);

    engine.status = 2;
    fDocument->RunScriptFile("Profil", 0, true, false);
    // A failure in a quiet run gives a single item, the result; the announcement at level 0 is
    // left out.
    EXPECT_EQ(TakeProtocol(),
              (std::vector<ProtocolLine>{{3, res::GetIndString(kAbrufStatusTexts, 2) + " bei " + quiet}}));

    // A missing file raised by the engine is status 21; the caller may ask
    // to let it pass in silence.
    engine.status = 1;
    // The status stays at 1, so the result can only come from the raised failure. -43 is turned
    // into the status for a missing script, and only the last argument decides whether an item is
    // added.
    engine.failure = -43;
    EXPECT_EQ(fDocument->RunScriptFile("Fehlt", 0, true, false, true), kScriptNotFound);
    EXPECT_TRUE(TakeProtocol().empty());
    EXPECT_EQ(fDocument->RunScriptFile("Fehlt", 0, true, false, false), kScriptNotFound);
    EXPECT_EQ(TakeProtocol().size(), 1u);
    engine.failure = -32532;
    EXPECT_EQ(fDocument->RunScriptFile("Fehlt", 0, true, false), -32532) << "other failures keep their code";
}

TEST_F(AbrufDocumentTest, ProceduresAndLabelsRunByTheirListedNames)
{
    ScriptedEngine engine;
    SetAbrufScriptEngine(&engine);
    engine.status = 1;
    fDocument->RunProcedure(3);
    // One index serves two lists: the script to run comes from the script names, the text in the
    // protocol from the procedure names.
    EXPECT_EQ(engine.files, std::vector<std::string>{res::GetIndString(kAbrufScriptNames, 3)});
    const auto lines = TakeProtocol();
    // A fatal check, because the next line reads the first item and must not do so on an empty
    // list.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (ProtocolLine{0, ItemWith(kAbrufMessages, 10, res::GetIndString(kAbrufProcedureNames, 3))}));

    // The same status 12 means different things by label: 25 and 28 turn it into a script stop,
    // while 26 passes it on unchanged.
    engine.status = 12;
    EXPECT_EQ(fDocument->RunProfileLabel(25), kScriptStop) << "label 25 ending with 12 is a script stop";
    EXPECT_EQ(fDocument->RunProfileLabel(28), kScriptStop);
    EXPECT_EQ(fDocument->RunProfileLabel(26), 12);
    EXPECT_EQ(engine.labels.front(), res::GetIndString(kAbrufScriptNames, 25));
}

TEST_F(AbrufDocumentTest, TheStartupScriptFailsUnlessItEndsWell)
{
    ScriptedEngine engine;
    SetAbrufScriptEngine(&engine);
    for (int16_t status : {1, 2, 12, 14, 21, 23, -128, 37}) {
        engine.status = status;
        // Besides success, 14 and 21 are let through, so a missing startup script does not stop
        // the start. Each other status here must raise -108, whatever its own number is.
        const bool accepted = status == 1 || status == 14 || status == 21;
        try {
            fDocument->RunStartupScript();
            EXPECT_TRUE(accepted) << "status " << status;
        } catch (const TMAException& failure) {
            EXPECT_FALSE(accepted) << "status " << status;
            EXPECT_EQ(failure.error, -108) << "status " << status;
        }
    }
    EXPECT_EQ(engine.files.back(), res::GetIndString(kAbrufScriptNames, 8));
    // Having no engine at all counts as a missing script, which is one of the accepted results.
    SetAbrufScriptEngine(nullptr);
    EXPECT_NO_THROW(fDocument->RunStartupScript()) << "without an engine the script is missing (21)";
}

TEST_F(AbrufDocumentTest, ErrorTextsAndTheLastAction)
{
    EXPECT_EQ(fDocument->GetErrorText(5), res::GetIndString(kAbrufStatusTexts, 5));
    // Only 1 to 37 are taken from the list, with -128 sharing text 13. The numbers just outside, 0
    // and 38, and negative ones such as -43 give "Fehler" and the number.
    EXPECT_EQ(fDocument->GetErrorText(-128), res::GetIndString(kAbrufStatusTexts, 13));
    EXPECT_EQ(fDocument->GetErrorText(0), "Fehler 0");
    EXPECT_EQ(fDocument->GetErrorText(38), "Fehler 38");
    EXPECT_EQ(fDocument->GetErrorText(-43), "Fehler -43");
    fDocument->AddProtocolItem("Konto vorbereitet", 0, 0);
    EXPECT_EQ(fDocument->GetLastActionText(), "Konto vorbereitet") << "level 0 is the last action";
    // Level 2 adds an item but leaves the last action alone, which the report without a name below
    // relies on.
    fDocument->AddProtocolItem("Warnung", 2, 9010);
    EXPECT_EQ(fDocument->GetLastActionText(), "Konto vorbereitet");
    // With an empty name the report falls back on the last action, hence "bei Konto vorbereitet".
    // The next call has a name and status 1, so its item is the bare name at level 1.
    fDocument->ReportScriptResult("", 23, 0);
    fDocument->ReportScriptResult("Abruf", 1, 0);
    EXPECT_EQ(TakeProtocol(),
              (std::vector<ProtocolLine>{{0, "Konto vorbereitet"},
                                         {2, "Warnung"},
                                         {2, res::GetIndString(kAbrufStatusTexts, 23) + " bei Konto vorbereitet"},
                                         {1, "Abruf"}}));
    // Without a list the item has nowhere to go, and the call must simply return.
    fDocument->SetProtocolList(nullptr);
    EXPECT_NO_THROW(fDocument->AddProtocolItem("ohne Liste", 1, 0));
}

TEST_F(AbrufDocumentTest, TheDocumentIsCurrentWhileItLivesAndHoldsItsAccount)
{
    EXPECT_EQ(GetCurrentAbrufDocument(), fDocument);
    try {
        fDocument->SetAccount(nullptr);
        // This line is reached only if the call above does not throw; without it the test would
        // pass silently in that case.
        ADD_FAILURE() << "no failure without an account";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -32532);
    }
    // Setting the account it already holds must work, and one ReleaseAccount below is enough to
    // leave the document without an account.
    fDocument->SetAccount(fAccount);
    fDocument->SetAccount(fAccount);
    EXPECT_EQ(fDocument->GetAccount(), fAccount);
    // The test creates this entry itself and therefore releases it after the check.
    TKontoeintrag* entry = NewKontoeintrag(kKontobuchEintragType, 0, 7);
    entry->SetWaehrung(kWaehrungEUR);
    EXPECT_EQ(fDocument->CurrencyForEntry(entry), kWaehrungEUR);
    ReleaseEntity(entry);
    fDocument->ReleaseAccount();
    EXPECT_EQ(fDocument->GetAccount(), nullptr);

    // The fixture's pointer is cleared together with the object, so that nothing uses the freed
    // document.
    fDocument->Free();
    fDocument = nullptr;
    EXPECT_EQ(GetCurrentAbrufDocument(), nullptr) << "freeing clears the reference";
    // With no current document the first call makes one; the second must return the same one
    // instead of a new one.
    TAbrufDocument* made = EnsureAbrufDocument();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(EnsureAbrufDocument(), made) << "one document for the program";
    // The new document takes the place of the freed one in the fixture and needs the protocol list
    // set again, since it was made without it.
    fDocument = made;
    fDocument->SetProtocolList(fProtocol);
}

} // namespace abrufdocvariabletest
