// A stand-in for the toolkit's icon family, under its class name. A class
// registration lasts as long as the program, so every test that needs the
// family shares this one class and says what it loads.
#pragma once

#include <cstdint>
#include <functional>

#include "UIconFamily.h"

class TIconFamilyFromFile : public TIconFamily {
    MA_DECLARE_CLASS(TIconFamilyFromFile)
public:
    // Counts the load and keeps its resource id, then fills the family by
    // gLoad; without one, with a 16 by 16 image.
    void LoadIcons() override;

    static inline int gLoads = 0;
    static inline int16_t gAskedId = 0;
    static inline std::function<void(TIconFamily&)> gLoad;
};

// Registers the stand-in under "TIconFamilyFromFile" (once per program;
// later registrations of the name change nothing) and starts its counts
// afresh with `load`.
void UseIconFamilyStandIn(std::function<void(TIconFamily&)> load = {});
