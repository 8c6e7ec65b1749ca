// The import script language: compilation as a table of texts and the
// failures they give, each command's edge cases as rows of a run, the
// generic-object commands against the kernel's objects, hostile scripts
// against a watched temporary tree, and re-entry through a field hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "AbrufDocumentTestSupport.h"
#include "UAbrufScripts.h"
#include "UDataStreams.h"
#include "UGenericObjects.h"
#include "UInStreams.h"
#include "UNumbers.h"
#include "files/FileSpecs.h"

void InstallSWIFTObjectFactories();

namespace abrufscripttest {

using namespace abrufdoctest;

// The failure code a compilation raises; 0 when it compiles.
int32_t CompileError(TAbrufDocument* document, const std::string& text)
{
    // A failure thrown by the compiler leaves no script to free here, so only the path that
    // compiled calls Free.
    try {
        TAbrufScript* script = CompileScriptText(document, "Test", text);
        script->Free();
        return 0;
    } catch (...) {
        return CaughtFailure(std::current_exception()).error;
    }
}

// Collects what "send" and "sendvar" offer.
class TSink : public TDataStream {
public:
    // Bytes of successive calls are appended, and count is left as it came in.
    void Write(const uint8_t* data, int32_t& count) override
    {
        fBytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    }
    std::string fBytes;
};

class ScriptTest : public AbrufDocumentTest {
public:
    // Compiles and runs the text from its start; the run's status.
    int16_t Run(const std::string& text, const std::string& label = {})
    {
        // An exception is recorded as a test failure and gives -1, so a caller that compares the
        // status fails as well. A cancelled run does not come this way: it returns normally with
        // -128.
        try {
            TAbrufScript* script = CompileScriptText(fDocument, "Test", text);
            script->fOutput = fSink;
            const int16_t status = script->RunFromLabel(label, 0);
            script->Free();
            return status;
        } catch (...) {
            ADD_FAILURE() << "failure " << CaughtFailure(std::current_exception()).error << " in " << text;
            return -1;
        }
    }
    void SetUp() override
    {
        AbrufDocumentTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before anything is set up further.
        if (IsSkipped())
            return;
        fSink = new TSink();
        fSink->InitDataStream(0);
    }
    void TearDown() override
    {
        // The sink is still null when SetUp was skipped, because TearDown runs in that case too.
        if (fSink != nullptr)
            fSink->Free();
        fSink = nullptr;
        AbrufDocumentTest::TearDown();
    }
    TSink* fSink = nullptr;
};

TEST_F(ScriptTest, CompilationTable)
{
    const struct {
        const char* what;
        std::string text;
        // Expected result of CompileError: 0 for a text that compiles, else the failure number. In
        // the row with numbered keywords, the first "weiter" is the jump operand and the second
        // defines that label, the same shape as a name used by goto and defined further on.
        int32_t error;
    } cases[] = {
        {"keywords in capitals", "SET Text1 \"a\" RETURN Fertig", 0},
        {"keywords as numbers", "0 Text1 \"a\" 6 1 1 \"\" weiter weiter 5 Fertig", 0},
        {"a label and the same with an asterisk", "oben *oben set Text1 \"x\"", 0},
        {"a forward goto", "goto unten set Text1 \"x\" unten return Fertig", 0},
        {"a missing label", "goto nirgends", 2},
        {"a label followed by a colon", "name: set Text1 \"x\"", 3},
        {"a 65-character operand", "set " + std::string(65, 'a') + " \"x\"", -108},
        {"a 64-character unknown name", "set " + std::string(64, 'a') + " \"x\"", -108},
        {"escapes in strings", "set Text1 \"a\\#b\\*c\\Ad\\\"e\"", 0},
        {"a missing quote", "set Text1 abc", -108},
        {"a string never closed", "set Text1 \"abc", -108},
        {"a newer program asked for", "set 101 \"9.9.9\"", 14},
        {"this program's version", "set 101 \"0.1.0\"", 0},
        {"an unknown status name", "return Irgendwas", -108},
        {"a status name in other case", "return fertig", -108},
        {"no separator before an operand", "set\"x\"", 3},
        {"a comment between operands", "set Text1 // note\r \"x\"", 0},
        {"a number out of range", "read Text1 25 1 1", -108},
        {"sendvar length beyond 40", "sendvar Text1 1 41", -108},
        {"an unknown comparison", "compare Text1 Text2 ! x x", -108},
        {"an unknown appendvar mode", "appendvar Text1 Text2 X", -108},
        {"a negative pause", "pause -1", -108},
        {"a delimiter where a statement starts", "(", 3},
        {"an empty text", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompileError(fDocument, c.text), c.error) << c.what;
}

TEST_F(ScriptTest, StringEscapesGiveTheirBytes)
{
    ASSERT_EQ(Run("set Text1 \"a\\#b\\*c\\Ad\\zz\\\"e\\\\\""), 1);
    // The literal is split after \x1C, \x13 and \x01 because a C++ hex escape swallows every hex
    // digit that follows: "\x1Cb" would be read as one escape. The z after \x1A is no hex digit
    // and needs no split.
    EXPECT_EQ(fDocument->GetVariable(30), std::string("a\x1C" "b\x13" "c\x01" "d\x1Az\"e\\"));
}

TEST_F(ScriptTest, LabelsJumpsAndReturns)
{
    // The run jumps forward to b, sets Text2, jumps back to a, sets Text1 and returns there with
    // Fertig, which is status 1.
    EXPECT_EQ(Run("goto b a set Text1 \"a\" return Fertig b set Text2 \"b\" goto a"), 1);
    EXPECT_EQ(fDocument->GetVariable(30), "a");
    EXPECT_EQ(fDocument->GetVariable(31), "b");
    EXPECT_EQ(Run("set Text3 \"x\""), 1) << "running past the last command";
    // An unknown start label is an ordinary status 2 of the run, not an exception; Run would have
    // reported an exception as -1.
    EXPECT_EQ(Run("set Text3 \"y\"", "fehlt"), 2) << "a label that is not there";
    EXPECT_EQ(Run("start set Text3 \"z\" return Warnung", "START"), 24) << "labels ignore case";
    // gosub continues after itself; return of 1 at the top level ends.
    EXPECT_EQ(Run("gosub unter set Text4 \"nach\" return Fertig unter set Text5 \"in\" return Fertig"), 1);
    EXPECT_EQ(fDocument->GetVariable(33), "nach");
    EXPECT_EQ(fDocument->GetVariable(34), "in");
    // Every status name ends the run with its number.
    for (int16_t s = 2; s <= kAbrufStatusCount; ++s) {
        // The position in the name list is the status number. The name has to be taken over
        // exactly, since status names, unlike labels, are matched with their case.
        const std::string name = res::GetIndString(kAbrufStatusNames, s);
        // Status 13 comes back as -128, the same value a run gives when a command raises failure
        // 13.
        EXPECT_EQ(Run("return " + name), s == 13 ? -128 : s) << name;
    }
    // A loop ends when a command ends it.
    EXPECT_EQ(Run("set Text2 \"50\" set Text1 \"0\" oben inc Text1 compare Text1 Text2 = fertig goto oben "
                  "fertig return Hinweis"),
              28);
    // The counter is raised before it is compared, so the loop starting at "0" leaves on its
    // fiftieth pass with exactly 50 in Text1.
    EXPECT_EQ(fDocument->GetVariable(30), "50");
}

TEST_F(ScriptTest, SendvarAndWritevarFormats)
{
    fDocument->SetVariable(30, "abc");
    const struct {
        // First the start position, then an optional mode and the width. L fills with blanks on
        // the left, R on the right and 0 with zeros on the left, so "010" is mode 0 with width 10.
        // Mode # adds the byte 0x1C only when the text is shorter than the width: "#10" adds it to
        // "abc", "#3" does not. Width 0 without a mode means up to the end, so "2 0" sends "bc". A
        // start behind the text leaves nothing, which "4 L5" still pads to five blanks.
        const char* operands;
        std::string sent;
    } cases[] = {
        {"1 L10", std::string(7, ' ') + "abc"}, {"1 l10", std::string(7, ' ') + "abc"},
        {"1 R10", "abc" + std::string(7, ' ')}, {"1 010", "0000000abc"},
        {"1 #10", "abc\x1C"},                    {"1 2", "ab"},
        {"2 0", "bc"},                           {"1 #3", "abc"},
        {"4 L5", "     "},
    };
    for (const auto& c : cases) {
        // The sink goes on collecting over all runs of a test, so it is emptied before each row.
        fSink->fBytes.clear();
        ASSERT_EQ(Run(std::string("sendvar Text1 ") + c.operands), 1) << c.operands;
        EXPECT_EQ(fSink->fBytes, c.sent) << c.operands;
    }
    fSink->fBytes.clear();
    ASSERT_EQ(Run("send \"roh\\#\""), 1);
    EXPECT_EQ(fSink->fBytes, "roh\x1C");
    // Without an output stream nothing is sent and the run goes on.
    TAbrufScript* script = CompileScriptText(fDocument, "Test", "send \"x\" sendvar Text1 1 3 set Text2 \"ok\"");
    // This script is compiled directly because Run would give it the sink as its output.
    EXPECT_EQ(script->RunFromLabel({}, 0), 1);
    script->Free();
    EXPECT_EQ(fDocument->GetVariable(31), "ok");
    // Without a padding mode an empty text stays empty, even with a width of 40.
    EXPECT_EQ(FormatScriptText("", 1, 40, 0), "");
}

TEST_F(ScriptTest, AddAndSubOnDatesAndNumbersAgainstPython)
{
    // The dates python's datetime gives for each move.
    const struct {
        const char* value;
        const char* command;
        int days;
    } cases[] = {
        {"31.12.2024", "add", 1},   {"01.01.2025", "sub", 1},   {"28.02.2024", "add", 1},
        {"01.03.2023", "sub", 1},   {"15.06.2024", "add", 400}, {"31.01.2024", "sub", -30},
    };
    std::string program = "import datetime\n";
    for (const auto& c : cases) {
        // The sign is applied on top of the row's own, so "sub" with -30 moves thirty days
        // forward: 31.01.2024 becomes 01.03.2024 across the leap day.
        const int sign = std::string(c.command) == "add" ? 1 : -1;
        program += "d=datetime.datetime.strptime('" + std::string(c.value) +
                   "','%d.%m.%Y')+datetime.timedelta(days=" + std::to_string(sign * c.days) +
                   ")\nprint(d.strftime('%d.%m.%Y'))\n";
    }
    // The shell receives the program in double quotes, so the python text may contain only single
    // quotes and nothing the shell would expand there.
    FILE* pipe = popen(("/usr/bin/python3 -c \"" + program + "\"").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64];
    std::vector<std::string> expected;
    // A date as dd.mm.yyyy has ten characters; cutting there drops the line end.
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        expected.emplace_back(std::string(line).substr(0, 10));
    ASSERT_EQ(pclose(pipe), 0);
    // The loop below indexes expected by the row number, so a missing line must stop the test
    // here.
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        fDocument->SetVariable(30, cases[i].value);
        ASSERT_EQ(Run(std::string(cases[i].command) + " Text1 " + std::to_string(cases[i].days)), 1);
        EXPECT_EQ(fDocument->GetVariable(30), expected[i]) << cases[i].value << " " << cases[i].command;
    }
    // A date without a year is completed and written with two digits.
    SetTodayForTesting([] { return MakeDMYLong(2024, 12, 20); });
    fDocument->SetVariable(30, "31.12.");
    EXPECT_EQ(Run("add Text1 1"), 1);
    EXPECT_EQ(fDocument->GetVariable(30), "01.01.25");
    fDocument->SetVariable(30, "31.12.24");
    EXPECT_EQ(Run("add Text1 1"), 1);
    EXPECT_EQ(fDocument->GetVariable(30), "01.01.25");
    // The fixed day is taken back. The checks since it was set are EXPECTs, so this line is
    // reached even when one of them fails.
    SetTodayForTesting({});
    // Numbers, and numbers from variables.
    const struct {
        // A text that is no number counts as 0, so "abc" plus 3 gives "3". The variable forms take
        // their amount from Text2, which holds 7: 10 becomes 17 or 3.
        const char* value;
        const char* script;
        const char* result;
    } numbers[] = {
        {"41", "add Text1 1", "42"},   {"5", "sub Text1 7", "-2"},       {"abc", "add Text1 3", "3"},
        {"10", "addvar Text1 Text2", "17"}, {"10", "subvar Text1 Text2", "3"}, {"-4", "inc Text1", "-3"},
    };
    fDocument->SetVariable(31, "7");
    for (const auto& c : numbers) {
        fDocument->SetVariable(30, c.value);
        ASSERT_EQ(Run(c.script), 1) << c.script;
        EXPECT_EQ(fDocument->GetVariable(30), c.result) << c.script;
    }
    EXPECT_EQ(CompileError(fDocument, "add Text1 12345678901234567"), -108) << "an amount of 17 characters";
}

TEST_F(ScriptTest, CompareEveryOperatorOnDatesNumbersAndTexts)
{
    // Each of these operators is a single byte outside ASCII. They are built as one-character
    // strings because such a byte is not valid UTF-8 on its own.
    const std::string ne(1, '\xAD'), le(1, '\xB2'), ge(1, '\xB3');
    const struct {
        const char* a;
        const char* b;
        // The kind of comparison follows from both values. "9" is less than "10" as a number
        // though not as text, and 01.02.2024 is later than 31.01.2024 as a date. A number against
        // a text is never taken as equal through 0: "0" differs from "x" and from "". Texts ignore
        // case and trailing blanks, and Ä sorts with A, yet ü is not the same as ue.
        std::string op;
        bool jumps;
    } cases[] = {
        {"9", "10", "<", true},            {"10", "9", "<", false},         {"abc", "abd", "<", true},
        {"01.02.2024", "31.01.2024", ">", true}, {"01.02.24", "01.02.2024", "=", true},
        {"5", "5", le, true},              {"5", "4", le, false},           {"5", "5", ge, true},
        {"4", "5", ge, false},             {"4", "5", ne, true},            {"4", "4", ne, false},
        {"ABC", "abc", "=", true},         {"ABC", "abc", ne, false},       {"abc  ", "abc", "=", true},
        {"0", "x", "=", false},            {"0", "", "=", false},           {"Äpfel", "Birnen", "<", true},
        {"Zebra", "Äpfel", ">", true},     {"Müller", "Mueller", "=", false},
    };
    for (const auto& c : cases) {
        fDocument->SetVariable(30, c.a);
        fDocument->SetVariable(31, c.b);
        // The label "ja" stands behind "return Warnung", so a comparison that jumps ends with
        // Hinweis (28) and one that falls through ends with Warnung (24). The condition tests
        // further down read their results the same way.
        ASSERT_EQ(Run("compare Text1 Text2 " + c.op + " ja return Warnung ja return Hinweis"), c.jumps ? 28 : 24)
            << c.a << " " << c.op << " " << c.b;
    }
}

TEST_F(ScriptTest, TextCommands)
{
    const struct {
        const char* before;
        const char* second;
        // Positions count from 1, with R from the right end, but the removal always runs to the
        // right and stops at the end of the text. In "abcdef", "R2 1" removes the e, and R with 2
        // and a count of 4 removes only "ef". The row for replace shows that inserted text is not
        // searched again, and the one for replacevar that only the first match is changed. With
        // appendvar, L puts a return between the texts unless the target is empty, S strips
        // blanks, and C wins over L.
        std::string script;
        const char* after;
    } cases[] = {
        {"", "neu", "appendvar Text1 Text2 L", "neu"},
        {"alt", "neu", "appendvar Text1 Text2 L", "alt\rneu"},
        {"alt", "neu", "appendvar Text1 Text2 C", "altneu"},
        {"alt", "  neu  ", "appendvar Text1 Text2 S", "altneu"},
        {"alt", "  neu  ", "appendvar Text1 Text2 LS", "alt\rneu"},
        {"alt", "neu", "appendvar Text1 Text2 LC", "altneu"},
        {"alt", "   ", "appendvar Text1 Text2 S", "alt"},
        {"abcdef", "", "omit Text1 2 3", "aef"},
        {"abcdef", "", "omit Text1 L2 3", "aef"},
        {"abcdef", "", "omit Text1 R2 1", "abcdf"},
        {"abcdef", "", "omit Text1 5 10", "abcd"},
        {"abcdef", "", "omit Text1 1 0", "abcdef"},
        {"abcdef", "2", "omitvar Text1 Text2 Text3", "af"},
        {"abcdef", "2", "omitvar Text1 RText2 Text3", "abcd"},
        {"a-b-c", "", "replace Text1 \"-\" \"--\"", "a--b--c"},
        {"a-b-c", "-", "replacevar Text1 Text2 Text3", "a4b-c"},
        {"abc", "", "copy Text1 Text2 length Text2 Text1", "3"},
        {"xyz", "", "read Text1 1 1 5", ""},
        {"xyz", "", "append Text1 1 1 5", "xyz"},
    };
    for (const auto& c : cases) {
        fDocument->SetVariable(30, c.before);
        fDocument->SetVariable(31, c.second);
        // Text3 serves two rows: as the count 4 of omitvar and as the replacement text "4" of
        // replacevar.
        fDocument->SetVariable(32, "4");
        ASSERT_EQ(Run(c.script), 1) << c.script;
        EXPECT_EQ(fDocument->GetVariable(30), c.after) << c.script;
    }
}

TEST_F(ScriptTest, ConditionsOnThePageAndOnVariables)
{
    fDocument->SetVariable(30, "xAbx");
    EXPECT_EQ(Run("searchvar Text1 \"ab\" ja return Warnung ja return Hinweis"), 28);
    // The search ignores case and leaves the position of the match in variable 116: "ab" starts at
    // the second character of "xAbx".
    EXPECT_EQ(fDocument->GetVariable(116), "2");
    EXPECT_EQ(Run("searchvarnot Text1 \"ab\" ja return Warnung ja return Hinweis"), 24);
    EXPECT_EQ(Run("searchvar Text1 \"q\" ja return Warnung ja return Hinweis"), 24);
    EXPECT_EQ(Run("ifvar Text1 \"XABX\" ja return Warnung ja return Hinweis"), 28);
    EXPECT_EQ(Run("ifvarnot Text1 \"XABX\" ja return Warnung ja return Hinweis"), 24);
    // The page is empty: nothing is found on it.
    EXPECT_EQ(Run("search \"x\" ja return Warnung ja return Hinweis"), 24);
    EXPECT_EQ(Run("searchnot \"x\" ja return Warnung ja return Hinweis"), 28);
    // An empty text matches even on the empty page, so "if" jumps here, while "ifnot" in the next
    // check jumps because "x" is not there.
    EXPECT_EQ(Run("if 1 1 \"\" ja return Warnung ja return Hinweis"), 28);
    EXPECT_EQ(Run("ifnot 1 1 \"x\" ja return Warnung ja return Hinweis"), 28);
    // Both ways through, jumping to x or passing over echo and break, end at Hinweis, so the
    // result does not depend on what waitpage finds.
    EXPECT_EQ(Run("waitpage 5 x echo Text1 1 1 1 L5 break x return Hinweis"), 28);
    EXPECT_EQ(Run("pause 0 pause 2 set Text2 \"weiter\""), 1);
    EXPECT_EQ(fDocument->GetVariable(31), "weiter");
}

TEST_F(ScriptTest, SetWithLongTextAndCompileTimeVariables)
{
    const std::string longText(300, 'r');
    ASSERT_EQ(Run("set Ringpuffer \"" + longText + "\" set Text1 \"" + longText + "\""), 1);
    EXPECT_EQ(fDocument->GetRingBuffer()->Count(), 300) << "variable 109 takes the long text whole";
    EXPECT_EQ(fDocument->GetVariable(30), "") << "other variables ignore a long text";
    ASSERT_EQ(Run("set 100 \"Skriptkennung-lang\" copy 100 Text2"), 1);
    // Variable 100 keeps the first 15 characters of what it is given, unlike the text variables
    // above, which drop a text that is too long altogether.
    EXPECT_EQ(fDocument->GetVariable(31), "Skriptkennung-l");
    // Names are resolved while the text is compiled, so define has to stand before the first use
    // of the name.
    EXPECT_EQ(Run("define Meins set Meins \"wert\" copy Meins Text3"), 1);
    EXPECT_EQ(fDocument->GetVariable(32), "wert");
    EXPECT_EQ(CompileError(fDocument, "set Unbekannt \"x\""), -108) << "only define makes a user variable";
}

class GenericObjectScriptTest : public ScriptTest {
public:
    void SetUp() override
    {
        ScriptTest::SetUp();
        if (IsSkipped())
            return;
        InstallSWIFTObjectFactories();
    }
};

TEST_F(GenericObjectScriptTest, NewParentDeleteAgainstTheKernel)
{
    const GOHandle parent = GONewObject(GOCodeOf("m940"), GOCodeOf("m940"), 0);
    const GOHandle sibling = GONewObject(GOCodeOf("m940"), GOCodeOf("m940"), parent);
    fDocument->SetVariable(30, std::to_string(parent));
    fDocument->SetVariable(31, "1");
    // The comma and the semicolon separate operands just as blanks do, and the comment reaches up
    // to the \r, after which copy is read again. Text1 carries the parent's handle as a decimal
    // number and Text2 the position among its children.
    ASSERT_EQ(Run("gonew m940, m940 // ein Auszug\r copy Objekt Text3 gosetparent Text1;Text2"), 1);
    const GOHandle made = fDocument->fGenericObject;
    ASSERT_NE(made, 0u);
    EXPECT_EQ(fDocument->GetVariable(32), std::to_string(made));
    ASSERT_EQ(GOCountChildren(parent), 2);
    EXPECT_EQ(GOGetChild(parent, 1), made) << "placed at the first position";
    EXPECT_EQ(GOGetChild(parent, 2), sibling);
    // The second godelete finds no current object and the run still ends with 1.
    ASSERT_EQ(Run("godelete godelete"), 1);
    EXPECT_EQ(fDocument->fGenericObject, 0u);
    EXPECT_EQ(GOCountChildren(parent), 1) << "the object is gone from its parent";
    ASSERT_EQ(Run("gonew zzzz zzzz"), 1);
    EXPECT_EQ(fDocument->fGenericObject, 0u) << "a class the kernel refuses leaves no object";
    GODeleteObject(parent);

    const struct {
        // Class codes must have exactly four characters: "m94", "m9400" and "m940x" are all
        // refused with -108. A missing operand or a missing separator gives 3 instead.
        const char* text;
        int32_t error;
    } cases[] = {
        {"gonew m94 m940", -108}, {"gonew m9400 m940", -108}, {"gonew(m940 m940", 3},
        {"gonew m940 m940x", -108}, {"gosetparent Text1", 3}, {"godelete", 0},
        {"gosetparent Text1 Nichtda", -108},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompileError(fDocument, c.text), c.error) << c.text;
}

// Directories and symbolic links are entered with empty contents, so a new or vanished name
// changes the map as much as changed bytes do. Paths are kept relative to the root.
std::map<std::string, std::string> TreeContents(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        std::ostringstream bytes;
        if (item.is_regular_file() && !item.is_symlink())
            bytes << std::ifstream(item.path(), std::ios::binary).rdbuf();
        files[item.path().lexically_relative(root).string()] = bytes.str();
    }
    return files;
}

TEST_F(GenericObjectScriptTest, HostileScriptsReachNoFile)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("abruf-hostile-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "sub");
    std::ofstream(root / "sub" / "konto.txt") << "stored bookings";
    const auto before = TreeContents(root);
    const std::string target = (root / "sub" / "konto.txt").string();
    // A script may also name a variable by number, so the same fields are tried once by name and
    // once by their code written in decimal.
    const std::string fipa = std::to_string(GOCodeOf("fipa")), writ = std::to_string(GOCodeOf("writ"));
    const struct {
        std::string text;
        int32_t error;
    } cases[] = {
        {"gonew m940 m940 set _fipa \"" + target + "\" copy _writ Text1", -108},
        {"gonew m940 m940 copy Text1 _fipa", -108},
        {"gonew m940 m940 copy _writ Text1", -108},
        {"gonew m940 m940 set " + fipa + " \"" + target + "\"", -108},
        {"gonew m940 m940 copy " + writ + " Text1", -108},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompileError(fDocument, c.text), c.error) << c.text;
    // The scripting channel reaches the same variables by number.
    ASSERT_EQ(Run("gonew m940 m940"), 1);
    // These calls go to the document directly and pass no compiler, so the field has to stay
    // without effect here as well while an object is current.
    fDocument->SetVariable(GOCodeOf("fipa"), target);
    EXPECT_EQ(fDocument->GetVariable(GOCodeOf("writ")), "");
    ASSERT_EQ(Run("godelete"), 1);
    EXPECT_EQ(TreeContents(root), before);
    std::filesystem::remove_all(root);
}

// A command that calls the field hook while it runs, as the stream reader
// does when a script reads a statement.
class THookingCommand : public TScriptCommand {
public:
    int32_t Execute(TAbrufScript* script) override
    {
        fHooked = script->fDocument->RunFieldHook(1, 5);
        fCounterAfter = script->fProgramCounter;
        // The next command is worked out from the counter as it stands after the hook. If the hook
        // left its own position behind, the outer run would go on inside the hook's commands.
        return script->fProgramCounter + 1;
    }
    bool fHooked = false;
    int32_t fCounterAfter = -1;
};

TEST_F(ScriptTest, AFieldHookReentersTheRunningScriptAndItsFrameIsRestored)
{
    const std::string text = "gosub unter set Text2 \"nach\" return Fertig "
                             "unter set Text1 \"in\" break return Fertig "
                             "_MT940Feld86_05 gosub tief set Text3 \"hook\" return Fertig "
                             "tief set Text4 \"tief\" return Fertig";
    TAbrufScript* script = CompileScriptText(fDocument, "Profil", text);
    // Labels are not commands, so the text yields eleven entries, and index 4 is the break in the
    // subroutine "unter". The check guards the replacement below against a changed text.
    ASSERT_EQ(script->fCommands.size(), 11u);
    auto* hooking = new THookingCommand();
    hooking->InitScriptCommand(nullptr, 0);
    hooking->fScript = script;
    script->fCommands[4]->Free();
    script->fCommands[4] = hooking;
    // The hook looks for its label in the profile script, and that is the very script now running,
    // which makes the call re-entrant.
    fDocument->fProfileScript = script;
    fDocument->SetVariable(135, "true");
    EXPECT_EQ(script->RunFromLabel({}, 0), 1);
    EXPECT_TRUE(hooking->fHooked);
    EXPECT_EQ(hooking->fCounterAfter, 4) << "the program counter is back after the hook";
    // The order of commands is 0, 3, 4, then in the hook 6, 9, 10, 7, 8, and after it 5, 1, 2. The
    // hook's own gosub returns to 7, and its last return ends only the hook; the return at 5 must
    // still find the frame of the first gosub to reach 1.
    EXPECT_EQ(fDocument->GetVariable(30), "in");
    EXPECT_EQ(fDocument->GetVariable(33), "tief");
    EXPECT_EQ(fDocument->GetVariable(32), "hook");
    EXPECT_EQ(fDocument->GetVariable(31), "nach") << "the outer return found its own frame";
    const auto lines = TakeProtocol();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (ProtocolLine{0, "Lese MT940-Feld 86, Unterfeld 05"}));
    // The document's pointer is cleared before the script is freed so that it does not outlive it.
    fDocument->fProfileScript = nullptr;
    script->Free();
}

// A command that raises the failure it was given.
class TFailingCommand : public TScriptCommand {
public:
    int32_t Execute(TAbrufScript*) override { Failure(fError, 0); }
    // Set anew between runs, so one compiled script can be tried with several failures.
    int32_t fError = 0;
};

TEST_F(ScriptTest, FailuresInARunCancelOrPassOnAndTheScriptRunsAgain)
{
    TAbrufScript* script = CompileScriptText(fDocument, "Test",
                                             "set Text1 \"a\" break return Fertig "
                                             "weiter set Text2 \"b\" return Warnung");
    ASSERT_EQ(script->fCommands.size(), 5u);
    auto* failing = new TFailingCommand();
    failing->InitScriptCommand(nullptr, 0);
    script->fCommands[1]->Free();
    script->fCommands[1] = failing;
    // Failures 13 and -128 both end the run as cancelled, with status -128 and no exception; -36
    // below leaves RunFromLabel as an exception.
    for (const auto& [error, status] : {std::pair<int32_t, int32_t>{13, -128}, {-128, -128}}) {
        failing->fError = error;
        EXPECT_EQ(script->RunFromLabel({}, 0), status) << error;
    }
    failing->fError = -36;
    try {
        script->RunFromLabel({}, 0);
        ADD_FAILURE() << "the failure was not passed on";
    } catch (...) {
        EXPECT_EQ(CaughtFailure(std::current_exception()).error, -36);
    }
    // The document must forget the running script even when the run is left by an exception.
    EXPECT_EQ(fDocument->fRunningScript, nullptr);
    // The start at "weiter" is behind the failing command, so this run reaches Warnung (24).
    EXPECT_EQ(script->RunFromLabel("weiter", 0), 24) << "the script runs again after a failure";
    EXPECT_EQ(fDocument->GetVariable(31), "b");
    script->Free();
}

TEST_F(ScriptTest, BreakSpeaksOnlyInDebugMode)
{
    // Static storage lets the lambda count without a capture. The value survives the test body, so
    // it is set to 0 again for a repeated run in the same process.
    static int beeps = 0;
    beeps = 0;
    SetApplicationBeep([](int16_t) { ++beeps; });
    EXPECT_EQ(Run("break"), 1);
    EXPECT_EQ(beeps, 0);
    // Variable 113 switches debug mode on; from then on each break beeps once, and the label
    // before them adds nothing.
    fDocument->SetVariable(113, "true");
    EXPECT_EQ(Run("marke break break"), 1);
    EXPECT_EQ(beeps, 2);
    SetApplicationBeep(nullptr);
}

} // namespace abrufscripttest
