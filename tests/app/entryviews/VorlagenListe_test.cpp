// The template list of the application's command 2552, which reaches the
// entry units through the shell's neighbours: made with the stored
// templates and shown in its own window the first time, brought forward
// afterwards; the window owns its list and, closing, frees it and clears
// the program's template list. Its alternate window comes from the
// program's resources too.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "EintragsFensterTest.h"
#include "UKontobuchNachbarn.h"
#include "UKontoeintragArten.h"
#include "UKontoeintragKarteiView.h"
#include "UKontoeintragListen.h"
#include "UVorlageKontoeintrag.h"
#include "UWindow.h"
#include "UZentavoCommandNeighbours.h"

namespace vorlagenlistetest {

using namespace entrytest;

// Stores templates and opens their list in real windows, by the command or directly. The open list
// is known through the global `gVorlagenFensterListe`, which outlives a single test, so it is
// cleared both before and after each one.
class VorlagenListe : public eintragsfenstertest::EintragsFensterTest {
public:
    void SetUp() override
    {
        EintragsFensterTest::SetUp();
        if (IsSkipped())
            return;
        eintragsfenstertest::StartEintragsFenster();
        // A pointer left from another test would make the command bring a window forward instead
        // of opening one. Only the pointer is cleared; no list is freed here.
        gVorlagenFensterListe = nullptr;
    }
    void TearDown() override
    {
        gVorlagenFensterListe = nullptr;
        EintragsFensterTest::TearDown();
    }
    // Stores a template for the fixture's account. The object is released after saving, because
    // the list gets its templates from the database and not from here.
    void StoreVorlage(const char* name)
    {
        TVorlageKontoeintrag* vorlage = NewVorlageKontoeintrag(kArtUeberweisung);
        vorlage->SetEigenkontoEntity(fAccount);
        vorlage->SetName(name);
        vorlage->PrepareNew();
        vorlage->Save(nullptr, 0);
        ReleaseEntity(vorlage);
    }
};

// The second round shows that closing the window leaves nothing behind: the command has to make a
// new list and window just as it did the first time.
TEST_F(VorlagenListe, TheCommandOpensOneOwnedWindowWhichClearsTheListWhenItCloses)
{
    StoreVorlage("Strom");
    StoreVorlage("Miete");
    // The neighbours are a setting of the whole program. The earlier ones are remembered here and
    // put back at the end for the tests that follow.
    ZentavoCommandNeighbours* previous = SetZentavoCommandNeighbours(nullptr);
    InstallKontobuchNeighbours();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        try {
            CommandNeighbours().ShowVorlageList();
        } catch (...) {
            ADD_FAILURE() << "the window does not open: " << CaughtFailure(std::current_exception()).error;
            // Leaves the loop but not the test, so that the neighbours are still put back.
            break;
        }
        TEntityList* list = gVorlagenFensterListe;
        // A dynamic_cast of a null pointer is null, so this also catches a command that set no
        // list at all.
        ASSERT_NE(dynamic_cast<TVorlageKartei*>(list), nullptr) << "the command made no template list";
        auto* view = dynamic_cast<TVorlageKarteiView*>(list->fListView);
        ASSERT_NE(view, nullptr) << "the list shows in no window of its own";
        // The view owns the list, which is why closing the window further down is enough to free
        // it.
        EXPECT_TRUE(view->fOwnsList);
        ASSERT_EQ(list->GetSize(), 2);
        // "Strom" was stored first, so "Miete" in row 1 shows that the list sorts and does not
        // keep the order of storing.
        EXPECT_EQ(view->GetTypeSelectText(1), "Miete") << "the templates in the order of their names";
        auto* window = dynamic_cast<TWindow*>(view->GetWindow());
        ASSERT_NE(window, nullptr);
        std::string title;
        window->GetTitle(title);
        EXPECT_EQ(title, "Vorlagen");
        EXPECT_EQ(view->fColumnCount, 5) << "name, menu mark, counter-party, amount and note";
        // Run again while the window is open, the command must leave both the list and its view as
        // they are.
        CommandNeighbours().ShowVorlageList();
        EXPECT_EQ(gVorlagenFensterListe, list) << "an open template window only comes forward";
        EXPECT_EQ(list->fListView, view);
        // From here on `list`, `view` and `window` must not be used: closing frees the list along
        // with its window. Only the global pointer can still be looked at.
        window->Close();
        EXPECT_EQ(gVorlagenFensterListe, nullptr) << "the closed window left its list behind";
    }
    SetZentavoCommandNeighbours(previous);
}

// The list's alternate window shows the templates too.
TEST_F(VorlagenListe, TheAlternateWindowShowsTheTemplates)
{
    StoreVorlage("Miete");
    // Made directly and not by the command, so the program's global list is not involved and the
    // test has to look after ownership itself.
    auto* list = new TVorlageKartei();
    list->InitVorlageKartei(nullptr);
    list->Refresh();
    try {
        list->OpenListWindow("", true, nullptr);
    } catch (...) {
        // Without a window nobody else owns the list, so it is freed here.
        list->Free();
        FAIL() << "the alternate window does not open: " << CaughtFailure(std::current_exception()).error;
    }
    auto* view = dynamic_cast<TVorlageKarteiView*>(list->fListView);
    ASSERT_NE(view, nullptr);
    // Hands the list to its view once that is known to exist. Closing the window below then frees
    // the list, and the test must not free it as well.
    view->fOwnsList = true;
    EXPECT_EQ(view->GetTypeSelectText(1), "Miete");
    dynamic_cast<TWindow*>(view->GetWindow())->Close();

}

} // namespace vorlagenlistetest
