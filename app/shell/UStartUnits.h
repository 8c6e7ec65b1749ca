// The units the start runs, one table per stage, each in its fixed order.
// A unit that is not built yet keeps its place with an empty start, so that
// the order stays visible and the unit, once built, fills its own slot.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include <string_view>

// What the units tell the start while they run.
struct StartUnitState {
    bool numbersStarted = true;
    bool checkDigitLibrary = true;
};

struct StartUnit {
    const char* name;
    void (*start)(StartUnitState& state); // null: not built yet
};

// The framework units the main block starts before the application object.
std::span<const StartUnit> FrameworkStartUnits();
// The units of the application's own start, after the preferences.
std::span<const StartUnit> ZentavoStartUnits();
// The units of the statement-retrieval application, after the shell's start.
std::span<const StartUnit> AbrufStartUnits();

// Fills the slot of the unit named so in whichever table holds it, for the
// units that lie above the shell and are started through it; false when no
// table names the unit.
bool FillStartUnit(std::string_view name, void (*start)(StartUnitState& state));

// Runs the units in order; a failure passes on and stops the rest.
void RunStartUnits(std::span<const StartUnit> units, StartUnitState& state);

// The program's start names the service members its units left empty; the
// shell asks once its last unit has run. Without a check installed (a test
// that starts a part of the program) nothing is asked.
void SetUnfilledServicesCheck(std::vector<std::string> (*check)());
// Asks the installed check: every empty member is written to the system
// log, and a debug build ends at once, so that no run of the program (and
// no test of it) goes on with a service that does nothing.
void CheckStartFilledEveryService();
