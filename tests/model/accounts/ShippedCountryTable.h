// The kernel started with the country table the program ships, for the
// account routines that ask it. Kept apart from the tests, which need none
// of the kernel's headers.
#pragma once

// Starts the kernel's wiring and loads the built country file into the
// kernel's table; false when that file was not built (the caller skips).
bool StartKernelWithShippedCountryTable();
// Empties the table and stops the wiring.
void StopKernelWithShippedCountryTable();
