// What the sum-window tests share: a list view that hands out a fixed
// selection (as the entry and account lists hand out their selected rows),
// the rows of a row list as plain records, and python3 run once per table.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../support/ProgramOutput.h"
#include "UEntityView.h"
#include "UKategorieReport.h"
#include "USummeCommand.h"
#include "resources/ResourceManager.h"
#include "ui/Events.h"

namespace summetest {

// Hands out its fixed entities, one new use each, as a selection does.
class TSelectionView : public TEntityTextGridView {
public:
    TList* GetSelectedEntities() override
    {
        TList* list = NewList();
        for (TEntity* entity : selection) {
            entity->Retain();
            list->InsertLast(entity);
        }
        return list;
    }
    std::vector<TEntity*> selection;
};

inline TSelectionView* NewSelectionView()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::InitEventCore();
    auto* view = new TSelectionView();
    view->InitEntityTextGridView(nullptr, nullptr, VPoint{}, VPoint{300, 200}, kSizeFixed, kSizeFixed, TextStyle{},
                                 0, 16, 0, 2, 50, false, false, false);
    return view;
}

// The resource file that was current when a test began is current again
// when it ends: the database fixtures put the application's file on top.
class ResFileKeeper {
public:
    ResFileKeeper() : fFile(res::CurResFile()) {}
    ~ResFileKeeper()
    {
        if (fFile > 0)
            res::UseResFile(fFile);
    }
    ResFileKeeper(const ResFileKeeper&) = delete;
    ResFileKeeper& operator=(const ResFileKeeper&) = delete;

private:
    int16_t fFile;
};

struct Zeile {
    int level = 0;
    bool kopf = false; // a name row without amounts
    std::string name;
    int count = 0;
    double dem = 0, eur = 0, skontoDEM = 0, skontoEUR = 0, gesperrtDEM = 0, gesperrtEUR = 0;
};

inline std::vector<Zeile> Zeilen(TEntityList* rows)
{
    std::vector<Zeile> result;
    for (int32_t i = 1; rows && i <= rows->GetSize(); ++i) {
        auto* item = static_cast<TSummeItem*>(rows->At(i));
        Zeile z;
        z.level = item->fLevel;
        z.name = item->fName;
        if (auto* a = dynamic_cast<TSummeAnzahlItem*>(item))
            z.count = a->fCount;
        else
            z.kopf = true;
        if (auto* b = dynamic_cast<TSummeBetragItem*>(item)) {
            z.dem = b->fDEM;
            z.eur = b->fEUR;
        }
        if (auto* s = dynamic_cast<TSummeBetragMitSkontoItem*>(item)) {
            z.skontoDEM = s->fSkontoDEM;
            z.skontoEUR = s->fSkontoEUR;
        }
        if (auto* g = dynamic_cast<TSummeGesperrtItem*>(item)) {
            z.gesperrtDEM = g->fGesperrtDEM;
            z.gesperrtEUR = g->fGesperrtEUR;
        }
        result.push_back(z);
    }
    return result;
}

// The script's standard output over the input text; empty when python3
// cannot run.
inline std::string RunPython(const std::string& script, const std::string& input)
{
    const auto folder = std::filesystem::temp_directory_path() / ("summe-py-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "s.py") << script;
    std::ofstream(folder / "in.txt") << input;
    std::string output = OutputOf("/usr/bin/python3 " + (folder / "s.py").string() + " " +
                                  (folder / "in.txt").string() + " 2>&1");
    std::filesystem::remove_all(folder);
    return output;
}

} // namespace summetest
