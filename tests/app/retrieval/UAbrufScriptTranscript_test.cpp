// The transcript of a script offscreen: "open" makes the window (a second
// one replaces the first), "write" and "writevar" add their lines, and
// writevar of the page variables writes an empty line.
#include <gtest/gtest.h>

#include "../../toolkit/ToolkitViewTestSupport.h"
#include "UAbrufDocument.h"
#include "UAbrufScripts.h"
#include "UDataStreams.h"
#include "UTEView.h"

namespace abrufscripttranscripttest {

class ScriptTranscript : public ToolkitViewTest {
protected:
    static void SetUpTestSuite()
    {
        ToolkitViewTest::SetUpTestSuite();
        InitUDataStreams();
    }
    void SetUp() override
    {
        ToolkitViewTest::SetUp();
        fDocument = new TAbrufDocument();
        fDocument->InitAbrufDocument();
    }
    void TearDown() override
    {
        fDocument->Free();
        ToolkitViewTest::TearDown();
    }
    TAbrufDocument* fDocument = nullptr;
};

TEST_F(ScriptTranscript, OpenWriteAndWritevar)
{
    fDocument->SetVariable(30, "abcdef");
    fDocument->SetVariable(9, "verborgen");
    TAbrufScript* script = CompileScriptText(
        fDocument, "Test",
        "write \"vorher\" open \"Erstes\" write \"weg\" open \"Zweites\" write \"Zeile\\#\" writevar Text1 2 R5 "
        "writevar Seite 1 3 writevar Transaktionstext1 1 L4");
    ASSERT_EQ(script->RunFromLabel({}, 0), 1);
    ASSERT_NE(script->fTranscript, nullptr);
    ASSERT_NE(script->fTranscript->fTextView, nullptr);
    // The title stands first, as the transcript shows it.
    EXPECT_EQ(script->fTranscript->fTextView->GetTextString(), "ZweitesZeile\x1C\nbcdef\n\n    \n");
    script->Free();
}

} // namespace abrufscripttranscripttest
